# Writes the engine's protocol vocabulary header from protocol/vocabulary.json:
#   cmake -DVOCABULARY=<vocabulary.json> -DOUTPUT=<vocabulary.hpp> -P vocabulary.cmake
# One enum per list, each with a text() that gives the word the protocol sends, so that the
# engine names a code as an enum value and cannot send one the vocabulary lacks. Error codes
# the page makes for itself (ENGINE_EXITED) are left out: the engine never sends them.
cmake_minimum_required(VERSION 3.19)

file(READ "${VOCABULARY}" json)

# "already_absent" -> AlreadyAbsent, "check-updates" -> CheckUpdates, "DISK_SPACE" -> DiskSpace.
function(camel word out)
  string(REGEX MATCHALL "[^-_]+" parts "${word}")
  set(name "")
  foreach(part IN LISTS parts)
    string(TOLOWER "${part}" part)
    string(SUBSTRING "${part}" 0 1 first)
    string(SUBSTRING "${part}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND name "${first}${rest}")
  endforeach()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# The words of one list; `member` names the field of an object entry, `only` keeps entries
# whose "madeBy" is that value.
function(words list member only out)
  string(JSON count LENGTH "${json}" ${list})
  math(EXPR last "${count} - 1")
  set(result "")
  foreach(i RANGE ${last})
    if(member)
      string(JSON word GET "${json}" ${list} ${i} ${member})
      if(only)
        string(JSON by GET "${json}" ${list} ${i} madeBy)
        if(NOT by STREQUAL only)
          continue()
        endif()
      endif()
    else()
      string(JSON word GET "${json}" ${list} ${i})
    endif()
    list(APPEND result "${word}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(text "// Made by the build from protocol/vocabulary.json (engine/tools/vocabulary.cmake): edit\n")
string(APPEND text "// that file, not this one.\n#pragma once\n\n#include <string_view>\n\nnamespace kelo {\n")

function(add_enum type comment list member only)
  words(${list} "${member}" "${only}" all)
  set(enumerators "")
  set(cases "")
  foreach(word IN LISTS all)
    camel("${word}" name)
    list(APPEND enumerators "${name}")
    string(APPEND cases "        case ${type}::${name}:\n            return \"${word}\";\n")
  endforeach()
  list(JOIN enumerators ", " joined)
  string(APPEND text "\n// ${comment}\nenum class ${type} { ${joined} };\n")
  string(APPEND text "[[nodiscard]] constexpr std::string_view text(${type} value) {\n")
  string(APPEND text "    switch (value) {\n${cases}    }\n    return {};\n}\n")
  set(text "${text}" PARENT_SCOPE)
endfunction()

add_enum(RecordType "The types of the records on standard output." recordTypes "" "")
add_enum(Status "The statuses that end an app's part of a run." statuses "" "")
add_enum(Stage "The stages an app enters during a run." stages "" "")
add_enum(DetailCode "What an app is doing now, in its progress records." detailCodes "" "")
add_enum(Capability "What an engine may say it can do, in \"hello\"." capabilities "" "")
add_enum(ErrorCode "Why an app or a verb failed: the codes this engine makes." errorCodes code engine)

string(APPEND text "\n// Where an app's bar stands as its run reaches each step.\n")
string(JSON count LENGTH "${json}" milestones)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON key MEMBER "${json}" milestones ${i})
  string(JSON value GET "${json}" milestones ${key})
  camel("${key}" name)
  string(APPEND text "inline constexpr int kProgress${name} = ${value};\n")
endforeach()

string(APPEND text "\n}  // namespace kelo\n")
file(WRITE "${OUTPUT}" "${text}")
