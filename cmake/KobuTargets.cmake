# Helpers that turn a folder into one library with one test program.
#
# kobu_library(<target> [SHARED] [EXCLUDE <file>...] [DEPS <target>...])
#   Builds every .cpp of the current folder (but the excluded ones) into <target>, and every
#   .cpp of its tests/ subfolder into <target>_tests.
#
# Tests are labelled by the name of their test suite:
#   ...Graph  -> graph        (runs a media graph)
#   ...Ui     -> ui           (offscreen windows)
#   ...Integration -> integration (runs the programs)
#   anything else -> unit

set(KOBU_ROOT ${CMAKE_SOURCE_DIR})

# The folders' source lists (file(GLOB ${KOBU_GLOB_CHECK} ...)) are checked again at every build, so
# that a new source joins without a new configure; not in the fuzz tree, which scripts/fuzz-run
# configures before it builds, where the check only delayed every ninja call.
if(KOBU_BUILD_FUZZ)
  set(KOBU_GLOB_CHECK)
else()
  set(KOBU_GLOB_CHECK CONFIGURE_DEPENDS)
endif()

function(kobu_library target)
  cmake_parse_arguments(K "SHARED" "" "EXCLUDE;DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs ${KOBU_GLOB_CHECK} ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(x ${K_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(srcs)
    if(K_SHARED)
      add_library(${target} SHARED ${srcs})
    else()
      add_library(${target} STATIC ${srcs})
    endif()
    target_include_directories(${target} PUBLIC ${KOBU_ROOT} ${KOBU_ROOT}/platform)
    target_link_libraries(${target} PUBLIC ${K_DEPS})
    if(KOBU_UNITY)
      # A registration object stays alone, so that a program links it only when asked to.
      set(grouped ${srcs})
      list(FILTER grouped EXCLUDE REGEX "Registration\\.cpp$")
      kobu_unity_groups(${target} ${grouped})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${KOBU_ROOT} ${KOBU_ROOT}/platform)
    target_link_libraries(${target} INTERFACE ${K_DEPS})
  endif()
  kobu_tests(${target} DEPS ${K_TEST_DEPS})
endfunction()

# kobu_test_code(<target> <source>...)
#   Test code is built for a quick build where the libraries it tests are built as shipped: its own
#   run time is small beside theirs, its compile time is most of the build. It is optimized for
#   debugging (-Og), and its sources are compiled in unity groups of up to eight (KOBU_UNITY_TESTS),
#   which scripts/unity-groups forms so that each file means in its group what it means alone; a
#   change to a test source forms them again. Under the sanitizers a test program's own code is not
#   optimized at all (-O0): instrumented, clang takes two to three times as long to optimize it,
#   for no run time worth having, even where the libraries under it are built optimized.
option(KOBU_UNITY_TESTS "Compile the test sources of a test program in unity groups" ON)
option(KOBU_UNITY "Compile the sources of a library in unity groups" ON)
function(kobu_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  get_target_property(type ${target} TYPE)
  if(KOBU_SANITIZE AND type STREQUAL "EXECUTABLE")
    target_compile_options(${target} PRIVATE -O0)
    set_target_properties(${target} PROPERTIES KOBU_UNOPTIMIZED ON)
  endif()
  if(NOT KOBU_UNITY_TESTS OR NOT ARGN)
    return()
  endif()
  kobu_unity_groups(${target} ${ARGN})
  # A test's fixture class in its file's anonymous namespace is no header's: no warning for it.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# kobu_hot_sources(<source>...)
#   The few sources whose loops touch every pixel of every frame (text drawing, alpha masks, picture
#   conversion). The sanitizer build is otherwise unoptimized, for its compile time; these stay
#   optimized there (-O1), or the burn-in and picture tests spend most of their run in them. Each
#   compiles alone, since the shared precompiled header is an unoptimized one.
function(kobu_hot_sources)
  if(KOBU_SANITIZE)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O1 SKIP_UNITY_BUILD_INCLUSION ON
                                SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# kobu_unity_groups(<target> <source>...)
#   Compiles the sources (relative to the current source folder, or absolute) in the unity groups
#   that scripts/unity-groups forms.
function(kobu_unity_groups target)
  if(NOT ARGN)
    return()
  endif()
  list(TRANSFORM ARGN REPLACE "^([^/])" "${CMAKE_CURRENT_SOURCE_DIR}/\\1" OUTPUT_VARIABLE srcs)
  execute_process(COMMAND ${KOBU_ROOT}/scripts/unity-groups 8 ${srcs}
                  OUTPUT_VARIABLE groups RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "scripts/unity-groups failed for ${target}")
  endif()
  string(REPLACE "\n" ";" groups "${groups}")
  foreach(line IN LISTS groups)
    if(line MATCHES "^(.+)\t(.+)$")
      set_source_files_properties(${CMAKE_MATCH_1} PROPERTIES UNITY_GROUP ${target}_${CMAKE_MATCH_2})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${srcs} ${KOBU_ROOT}/scripts/unity-groups)
endfunction()

# KOBU_TEST_STAGE: which tests the test programs hold. CI runs the media-graph, integration and
# unsanitized tests in the default build and the others under the sanitizers (.ci/run); each of its
# builds compiles only the test sources that hold tests it runs (and those holding none: helpers).
#   all      every test (a developer's build)
#   default  tests of suites ...Graph and ...Integration, and those named unsanitized
#   asan     the others
set(KOBU_TEST_STAGE all CACHE STRING "Which tests the test programs hold: all, default or asan")
set_property(CACHE KOBU_TEST_STAGE PROPERTY STRINGS all default asan)
if(NOT KOBU_TEST_STAGE MATCHES "^(all|default|asan)$")
  message(FATAL_ERROR "KOBU_TEST_STAGE is all, default or asan, not ${KOBU_TEST_STAGE}")
endif()

# kobu_test_names(<file> <out>)
#   The names a test source's tests are listed under, as far as the source tells them:
#   "Suite.Test", "any/Suite.Test/any" for a parameterized test, "Suite/any.Test" for a typed one.
function(kobu_test_names file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Z_]+)[ \t]*\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+)")
      set(macro "${CMAKE_MATCH_1}")
      set(suite "${CMAKE_MATCH_2}")
      set(test "${CMAKE_MATCH_3}")
      string(REGEX REPLACE "^DISABLED_" "" suite "${suite}")
      string(REGEX REPLACE "^DISABLED_" "" test "${test}")
      if(macro STREQUAL "TEST_P")
        list(APPEND names "any/${suite}.${test}/any")
      elseif(macro MATCHES "^TYPED_TEST")
        list(APPEND names "${suite}/any.${test}")
      else()
        list(APPEND names "${suite}.${test}")
      endif()
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# kobu_stage_test_sources(<out> <any> <source>...)
#   The sources the stage's test program is built from: those holding a test the stage runs (by the
#   label its suite gives it) or no test at all. <any>: whether one of them holds a test.
function(kobu_stage_test_sources out any)
  set(kept)
  set(tests OFF)
  foreach(file IN LISTS ARGN)
    kobu_test_names(${file} names)
    set(keep OFF)
    if(KOBU_TEST_STAGE STREQUAL "all" OR NOT names)
      set(keep ON)
    endif()
    foreach(name IN LISTS names)
      string(REGEX REPLACE "[./].*" "" suite "${name}")
      if(name MATCHES "^any/")
        string(REGEX REPLACE "^any/([^.]*)\\..*" "\\1" suite "${name}")
      endif()
      if(suite MATCHES "(Graph|Integration)$")
        set(media ON)
      else()
        set(media OFF)
      endif()
      if((KOBU_TEST_STAGE STREQUAL "default" AND media) OR (KOBU_TEST_STAGE STREQUAL "asan" AND NOT media))
        set(keep ON)
      endif()
    endforeach()
    if(keep)
      list(APPEND kept ${file})
      if(names)
        set(tests ON)
      endif()
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
  set(${any} ${tests} PARENT_SCOPE)
endfunction()

# kobu_stage_needs_tests(<test program> <stage> <regex>)
#   In the given stage's build the program holds the tests whose names match: sources left out for
#   their suites' labels join it (compiled alone), and a program left out of the build for holding
#   no test of the stage is built after all.
function(kobu_stage_needs_tests exe stage regex)
  if(NOT KOBU_TEST_STAGE STREQUAL stage)
    return()
  endif()
  get_target_property(all ${exe} KOBU_TEST_SOURCES)
  get_target_property(held ${exe} SOURCES)
  get_target_property(idle ${exe} EXCLUDE_FROM_ALL)
  foreach(file IN LISTS all)
    kobu_test_names(${file} names)
    foreach(name IN LISTS names)
      if(name MATCHES "${regex}")
        if(NOT file IN_LIST held)
          target_sources(${exe} PRIVATE ${file})
          list(APPEND held ${file})
        endif()
        if(idle)
          set_target_properties(${exe} PROPERTIES EXCLUDE_FROM_ALL OFF)
          kobu_discover_tests(${exe})
          set(idle OFF)
        endif()
        break()
      endif()
    endforeach()
  endforeach()
endfunction()

# kobu_gtest_filter_regex(<filter> <out>)
#   A regular expression for the names a --gtest_filter's positive patterns select.
function(kobu_gtest_filter_regex filter out)
  string(REGEX REPLACE "-.*" "" positive "${filter}")
  string(REPLACE "." "\\." positive "${positive}")
  string(REPLACE "*" ".*" positive "${positive}")
  string(REPLACE "?" "." positive "${positive}")
  string(REPLACE ":" "$|^" positive "${positive}")
  set(${out} "^${positive}$" PARENT_SCOPE)
endfunction()

# kobu_filtered_test_sources(<test program> <gtest filter> <labels>)
#   For a test that runs the program's tests the filter selects once more, under other conditions:
#   the build of the stage that runs it (by its labels) holds them.
function(kobu_filtered_test_sources exe filter labels)
  kobu_gtest_filter_regex("${filter}" regex)
  if(labels MATCHES "unsanitized|graph|integration")
    kobu_stage_needs_tests(${exe} default "${regex}")
  else()
    kobu_stage_needs_tests(${exe} asan "${regex}")
  endif()
endfunction()

function(kobu_tests target)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB tsrcs ${KOBU_GLOB_CHECK} ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT tsrcs)
    return()
  endif()
  set(exe ${target}_tests)
  kobu_stage_test_sources(held any ${tsrcs})
  if(any)
    add_executable(${exe} ${held})
  else()
    # No test of this stage: the program stays out of the build and of ctest (but still exists, for
    # the folder's settings of it).
    set(held ${tsrcs})
    add_executable(${exe} EXCLUDE_FROM_ALL ${held})
  endif()
  set_target_properties(${exe} PROPERTIES KOBU_TEST_SOURCES "${tsrcs}")
  target_link_libraries(${exe} PRIVATE ${target} kobu_testmain kobu_fixtures ${K_DEPS})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  kobu_test_code(${exe} ${held})
  if(any)
    kobu_discover_tests(${exe})
  endif()
endfunction()

# kobu_discover_tests(<test program>)
#   Registers each test of the program with ctest when ctest starts (and the program is newer than
#   the list it made), under gtest_discover_tests' names, labelled by suite (cmake/KobuAddTests.cmake):
#   one listing per program.
function(kobu_discover_tests exe)
  # Sanitized, each test's run is forked by a waiting copy of its program (tests/ZygoteSocket.h).
  if(KOBU_SANITIZE)
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/bin/kobu_test_launcher)
    add_dependencies(${exe} kobu_test_launcher)
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_tests.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${exe}>]==])
  if(NOT EXISTS [==[${ctest_file}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${exe}>]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE})
    set(TEST_EXECUTABLE [==[$<TARGET_FILE:${exe}>]==])
    set(TEST_EXECUTOR [==[$<TARGET_PROPERTY:${exe},CROSSCOMPILING_EMULATOR>]==])
    set(TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(TEST_TIMEOUT 600)
    set(TEST_UNSANITIZED [==[$<JOIN:$<TARGET_PROPERTY:${exe},KOBU_UNSANITIZED>,|>]==])
    set(CTEST_FILE [==[${ctest_file}]==])
    include([==[${KOBU_ROOT}/cmake/KobuAddTests.cmake]==])
  endif()
  include([==[${ctest_file}]==])
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# kobu_unsanitized_tests(<library> <regex>)
#   The tests of the library's test program whose names match are labelled unsanitized as well:
#   CI runs them in the default build only. Say why beside the call.
function(kobu_unsanitized_tests target regex)
  set_property(TARGET ${target}_tests APPEND PROPERTY KOBU_UNSANITIZED "${regex}")
  kobu_stage_needs_tests(${target}_tests default "${regex}")
endfunction()

# kobu_display_tests(<target> NAME <test> FILTER <gtest filter> [SCREEN <width>x<height>] [UNSANITIZED])
#   Runs the test program of <target> once more under a virtual X server (xvfb-run), for the tests
#   that need a real display: there they fail instead of skipping (KOBU_REQUIRE_DISPLAY). SCREEN
#   gives the server's screen size (xvfb-run's own otherwise); UNSANITIZED labels the run so that CI
#   runs it in the default build only.
find_program(KOBU_XVFB_RUN xvfb-run)
find_program(KOBU_OPENBOX openbox)
find_program(KOBU_WMCTRL wmctrl)
function(kobu_display_tests target)
  cmake_parse_arguments(K "UNSANITIZED;WINDOW_MANAGER" "NAME;FILTER;SCREEN" "" ${ARGN})
  if(NOT TARGET ${target}_tests OR NOT KOBU_XVFB_RUN)
    return()
  endif()
  set(screen)
  if(K_SCREEN)
    set(screen -s "-screen 0 ${K_SCREEN}x24")
  endif()
  # WINDOW_MANAGER: openbox manages the windows (tests/with-window-manager), driven by wmctrl.
  set(wm)
  if(K_WINDOW_MANAGER)
    if(NOT KOBU_OPENBOX OR NOT KOBU_WMCTRL)
      message(WARNING "${K_NAME} needs openbox and wmctrl (scripts/setup installs them): not registered")
      return()
    endif()
    set(wm ${KOBU_ROOT}/tests/with-window-manager)
  endif()
  add_test(NAME ${K_NAME} COMMAND ${KOBU_XVFB_RUN} -a ${screen} ${wm} $<TARGET_FILE:${target}_tests> --gtest_filter=${K_FILTER})
  # Many tests in one run: started first, so that a parallel run does not end waiting for it alone.
  set(labels ui)
  if(K_UNSANITIZED)
    list(APPEND labels unsanitized)
  endif()
  kobu_filtered_test_sources(${target}_tests "${K_FILTER}" "${labels}")
  set_tests_properties(${K_NAME} PROPERTIES LABELS "${labels}" TIMEOUT 600 COST 1000
                       ENVIRONMENT "QT_QPA_PLATFORM=xcb;KOBU_REQUIRE_DISPLAY=1")
endfunction()

# A program of the system: the given sources plus the listed libraries.
function(kobu_program target)
  cmake_parse_arguments(K "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${K_SOURCES})
  target_include_directories(${target} PRIVATE ${KOBU_ROOT} ${KOBU_ROOT}/platform)
  target_link_libraries(${target} PRIVATE ${K_DEPS})
endfunction()

# kobu_fuzz_target(<name> SOURCES <file>... DEPS <target>... [CORPUS <dir>] [SEEDS <test>])
#   A target defining LLVMFuzzerTestOneInput (its SOURCES, all in the folder's fuzz/) over the
#   parsers of its DEPS, which it links as every program does: never a second copy of a library's
#   source, which the library's unity object defines too. With KOBU_BUILD_FUZZ (clang, the whole tree
#   instrumented) it is a libFuzzer program for long runs by hand. Otherwise it is the same objects
#   with a plain main that runs each input once (tests/FuzzDriver.cpp), registered as a unit test
#   over every file of its seed corpus (CORPUS, in the build tree or the source tree; SEEDS: the
#   test of kobu_fuzz_seeds that writes it): CI's sanitizer stage builds and runs it, so a target
#   that no longer links or crashes on a seed stops a submission.
add_custom_target(fuzzers)
function(kobu_fuzz_target name)
  cmake_parse_arguments(K "" "CORPUS;SEEDS" "SOURCES;DEPS" ${ARGN})
  set(exe fuzz_${name})
  foreach(src IN LISTS K_SOURCES)
    if(NOT src MATCHES "^fuzz/[^/]+$")
      message(FATAL_ERROR "${exe}: ${src} is not in fuzz/: a fuzz target takes its parsers from its DEPS")
    endif()
  endforeach()
  add_executable(${exe} ${K_SOURCES})
  if(KOBU_BUILD_FUZZ)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${exe} PRIVATE kobu_fuzz_driver)
  endif()
  target_link_libraries(${exe} PRIVATE ${K_DEPS})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${exe})
  # Its corpus run is a unit test: the default stage's build does not run it.
  if(KOBU_TEST_STAGE STREQUAL "default")
    set_target_properties(${exe} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  if(NOT KOBU_BUILD_FUZZ AND K_CORPUS)
    add_test(NAME fuzz.${name}.corpus COMMAND ${exe} ${K_CORPUS})
    set_tests_properties(fuzz.${name}.corpus PROPERTIES LABELS unit TIMEOUT 600)
    if(K_SEEDS)
      set_tests_properties(fuzz.${name}.corpus PROPERTIES FIXTURES_REQUIRED ${K_SEEDS})
    endif()
  endif()
endfunction()

# kobu_fuzz_seeds(<test> <library> <gtest filter>)
#   The unit test that writes fuzz targets' seed corpora from the fixtures (the tests of the
#   library's test program that the filter selects) into the fixture cache, before the corpus runs
#   of the targets that name it as their SEEDS. Target fuzzers builds its program.
function(kobu_fuzz_seeds test library filter)
  if(KOBU_BUILD_FUZZ)
    return()
  endif()
  add_test(NAME ${test} COMMAND ${library}_tests --gtest_filter=${filter})
  set_tests_properties(${test} PROPERTIES FIXTURES_SETUP ${test} LABELS unit TIMEOUT 600
                       ENVIRONMENT KOBU_FIXTURE_CACHE=${CMAKE_BINARY_DIR}/fixture-cache)
  kobu_filtered_test_sources(${library}_tests "${filter}" unit)
  add_dependencies(fuzzers ${library}_tests)
endfunction()

# kobu_registration_anchor(<library> <symbol>)
#   The library's components register themselves from a static object that nothing refers to; every
#   program linking the library keeps that object (and with it the libraries the components use),
#   unless the program says it builds no graphs (kobu_without_graphs).
function(kobu_registration_anchor library symbol)
  target_link_options(${library} INTERFACE
                      "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KOBU_WITHOUT_GRAPHS>>>:LINKER:--undefined=${symbol}>")
endfunction()

# kobu_without_graphs(<target>...)
#   Programs that create no graph or system component: they keep none of the registrations and load
#   only the shared libraries their code refers to, so they start sooner.
function(kobu_without_graphs)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES KOBU_WITHOUT_GRAPHS ON)
    target_link_options(${target} PRIVATE "LINKER:--as-needed")
  endforeach()
endfunction()

# kobu_precompile_standard_headers()
#   Every C++ target of the tree reuses one precompiled header of the standard library headers most
#   sources include: parsing them is most of the time of compiling a source of the libraries
#   (KOBU_PCH; not with libFuzzer, whose clang checks the instrumentation of a precompiled header).
#   A library whose every source includes the same Qt headers names them in its property
#   KOBU_PCH_EXTRA and gets a header of its own, made with its own options.
#   Called once, after every folder has made its targets.
option(KOBU_PCH "Precompile the standard library headers most sources include" ON)
function(kobu_precompile_standard_headers)
  if(NOT KOBU_PCH OR KOBU_BUILD_FUZZ)
    return()
  endif()
  set(headers
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio>
    <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <iterator> <limits> <map> <memory>
    <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <utility> <vector>)
  add_library(kobu_standard_headers STATIC ${KOBU_ROOT}/cmake/StandardHeaders.cpp)
  target_precompile_headers(kobu_standard_headers PRIVATE ${headers})
  # The unoptimized test programs' own: a header made with optimization is refused without it
  # (not needed where the whole build is unoptimized).
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  if(KOBU_SANITIZE AND NOT " ${CMAKE_CXX_FLAGS_${config}} " MATCHES " -O0 ")
    add_library(kobu_standard_headers_unoptimized STATIC ${KOBU_ROOT}/cmake/StandardHeaders.cpp)
    target_compile_options(kobu_standard_headers_unoptimized PRIVATE -O0)
    target_precompile_headers(kobu_standard_headers_unoptimized PRIVATE ${headers})
  endif()
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      # A target that hides its symbols or leaves out sanitizer checks compiles with other options
      # than the header was made with: clang refuses the first and takes the header's checks for the
      # second.
      get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
      get_target_property(options ${target} COMPILE_OPTIONS)
      get_target_property(extra ${target} KOBU_PCH_EXTRA)
      if(extra)
        target_precompile_headers(${target} PRIVATE ${headers} ${extra})
      elseif(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
         AND NOT target MATCHES "^kobu_standard_headers" AND NOT visibility
         AND NOT options MATCHES "-fno-sanitize=")
        get_target_property(unoptimized ${target} KOBU_UNOPTIMIZED)
        if(unoptimized AND TARGET kobu_standard_headers_unoptimized)
          target_precompile_headers(${target} REUSE_FROM kobu_standard_headers_unoptimized)
        else()
          target_precompile_headers(${target} REUSE_FROM kobu_standard_headers)
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()
