# Run by ctest through a test program's include file: lists the program's tests once and registers
# each under the name CMake's gtest_discover_tests gives it, labelled by its suite's name
# (...Graph graph, ...Ui ui, ...Integration integration, anything else unit), and unsanitized too
# where its name matches TEST_UNSANITIZED. One listing instead of one per label: every start of a
# test program costs as much as a short test.
#
# Variables: TEST_EXECUTABLE, TEST_EXECUTOR, TEST_WORKING_DIR, TEST_TIMEOUT, TEST_UNSANITIZED,
# CTEST_FILE.

# The text as a bracket argument whose brackets it does not hold.
function(kobu_bracket text out)
  set(eq "==")
  while(text MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

execute_process(
  COMMAND ${TEST_EXECUTOR} "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Error listing the tests of ${TEST_EXECUTABLE} (${result}):\n${output}")
endif()

# Brackets and semicolons of the listing are kept apart from CMake's list syntax while it is split.
string(REPLACE "[" "<kobu-osb>" output "${output}")
string(REPLACE "]" "<kobu-csb>" output "${output}")
string(REPLACE ";" "<kobu-semi>" output "${output}")
string(REPLACE "\n" ";" output "${output}")

set(script "")
set(suite "")
foreach(line IN LISTS output)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^  ")
    # A suite: "Name." or, for a typed suite, "Name/0.  # TypeParam = T".
    string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
    if(line MATCHES "#")
      string(REGEX REPLACE "/.*" "" pretty_suite "${line}")
      string(REGEX REPLACE ".*/[0-9]+[ .#]+TypeParam = (.*)" "\\1" type_parameter "${line}")
      set(type_suffix "<${type_parameter}>")
    else()
      set(pretty_suite "${suite}")
      set(type_suffix "")
    endif()
    string(REGEX REPLACE "^DISABLED_" "" pretty_suite "${pretty_suite}")
    # The order of a first run, which has no times of an earlier one: the longer kinds first, so that
    # the short ones fill the cores at the end instead of one long test running alone.
    if(suite MATCHES "Graph$")
      set(label graph)
      set(cost 2)
    elseif(suite MATCHES "Ui$")
      set(label ui)
      set(cost 3)
    elseif(suite MATCHES "Integration$")
      set(label integration)
      set(cost 4)
    else()
      set(label unit)
      set(cost 1)
    endif()
    continue()
  endif()
  string(STRIP "${line}" test)
  if(test MATCHES "#")
    string(REGEX REPLACE "/[0-9]+[ #]+GetParam\\(\\) = " "/" pretty_test "${test}")
  else()
    set(pretty_test "${test}")
  endif()
  string(REGEX REPLACE "^DISABLED_" "" pretty_test "${pretty_test}")
  string(REGEX REPLACE " +#.*" "" test "${test}")

  set(name "${pretty_suite}.${pretty_test}${type_suffix}")
  foreach(var name suite test)
    string(REPLACE "<kobu-osb>" "[" ${var} "${${var}}")
    string(REPLACE "<kobu-csb>" "]" ${var} "${${var}}")
    string(REPLACE "<kobu-semi>" ";" ${var} "${${var}}")
  endforeach()
  set(labels ${label})
  if(NOT TEST_UNSANITIZED STREQUAL "" AND name MATCHES "${TEST_UNSANITIZED}")
    list(APPEND labels unsanitized)
  endif()
  kobu_bracket("${name}" quoted)
  kobu_bracket("--gtest_filter=${suite}.${test}" filter)
  string(APPEND script
    "add_test(${quoted} ${TEST_EXECUTOR} [==[${TEST_EXECUTABLE}]==] ${filter} --gtest_also_run_disabled_tests)\n"
    "set_tests_properties(${quoted} PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] "
    "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] LABELS [==[${labels}]==] TIMEOUT ${TEST_TIMEOUT} "
    "COST ${cost})\n")
  if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
    string(APPEND script "set_tests_properties(${quoted} PROPERTIES DISABLED TRUE)\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
