# What the targets of ours get in both builds, Linux's (the top-level CMakeLists.txt) and
# the Windows host's (host/src/windows/CMakeLists.txt).

# Our own targets build with warnings as errors; third-party code does not.
function(kelo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror)
endfunction()

# Test programs and their fixtures compile without optimisation, in about half the time:
# they drive the code under test, which keeps the build's own flags. glibc's fortified
# functions need optimisation, so they are off in the test code. (The Windows tests keep
# their optimisation: mingw-w64's linker spent more on the larger unoptimised objects than
# their compiling saved.)
function(kelo_test_code)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -O0 -U_FORTIFY_SOURCE)
  endforeach()
endfunction()
