# Lists the tests of a GoogleTest program once, right after it is built, and
# writes the CTest file that names each of them. Run as a script:
#   cmake -D PROGRAM=… -D OUTPUT=… -D SETTINGS=… -P list-gtest-tests.cmake
# SETTINGS is a CMake file setting `emulator` (the command list that runs the
# program, Wine here), `wine_env` (the prefix's environment, for ending the
# processes the listing started) and `properties` (of every test).
#
# Listed at test time instead (gtest_discover_tests' PRE_TEST), one silent
# failure of the program under Wine sank a whole run before any test ran.
# Here a failed listing is tried again, twice, each failure shown with the
# program's output, and a listing that never works fails the build, where it
# can be seen and built again.
include(${SETTINGS})

set(attempt 0)
set(code 1)
while(NOT code EQUAL 0 AND attempt LESS 3)
  math(EXPR attempt "${attempt} + 1")
  execute_process(COMMAND ${emulator} ${PROGRAM} --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE code
                  TIMEOUT 180)
  if(NOT code EQUAL 0)
    message(WARNING "listing the tests of ${PROGRAM} failed (attempt ${attempt} of 3, "
                    "status ${code}):\n${listing}\n${errors}")
  endif()
endwhile()
# The listing ran without a display: Wine's desktop process it may have
# started must not be the one the tests later find.
execute_process(COMMAND env ${wine_env} wineserver -k ERROR_QUIET)
execute_process(COMMAND env ${wine_env} wineserver -w ERROR_QUIET)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the tests of ${PROGRAM} could not be listed (3 attempts)")
endif()

string(REPLACE "\r" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(count 0)
set(content "# Written by list-gtest-tests.cmake after ${PROGRAM} was built.\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.$")
    set(suite ${CMAKE_MATCH_1})
  elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)" AND NOT suite STREQUAL "")
    set(name "${suite}.${CMAKE_MATCH_1}")
    if(name MATCHES "(^|\\.)DISABLED_")
      continue()
    endif()
    set(command "")
    foreach(part IN LISTS emulator ITEMS ${PROGRAM} --gtest_filter=${name})
      string(APPEND command " [==[${part}]==]")
    endforeach()
    string(APPEND content "add_test([==[${name}]==]${command})\n"
                          "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} listed no tests:\n${listing}")
endif()
file(WRITE ${OUTPUT}.part "${content}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
