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

function(kobu_library target)
  cmake_parse_arguments(K "SHARED" "" "EXCLUDE;DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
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
#   change to a test source forms them again.
option(KOBU_UNITY_TESTS "Compile the test sources of a test program in unity groups" ON)
function(kobu_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  if(NOT KOBU_UNITY_TESTS OR NOT ARGN)
    return()
  endif()
  execute_process(COMMAND ${KOBU_ROOT}/scripts/unity-groups 8 ${ARGN}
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
  # A test's fixture class in its file's anonymous namespace is no header's: no warning for it.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN} ${KOBU_ROOT}/scripts/unity-groups)
endfunction()

function(kobu_tests target)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT tsrcs)
    return()
  endif()
  set(exe ${target}_tests)
  add_executable(${exe} ${tsrcs})
  target_link_libraries(${exe} PRIVATE ${target} kobu_testmain kobu_fixtures ${K_DEPS})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  kobu_test_code(${exe} ${tsrcs})
  set(common DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${exe} ${common} TEST_FILTER "*Graph.*"
                       PROPERTIES LABELS graph TIMEOUT 600)
  gtest_discover_tests(${exe} ${common} TEST_FILTER "*Ui.*"
                       PROPERTIES LABELS ui TIMEOUT 600)
  gtest_discover_tests(${exe} ${common} TEST_FILTER "*Integration.*"
                       PROPERTIES LABELS integration TIMEOUT 600)
  gtest_discover_tests(${exe} ${common} TEST_FILTER "-*Graph.*:*Ui.*:*Integration.*"
                       PROPERTIES LABELS unit TIMEOUT 600)
endfunction()

# kobu_display_tests(<target> NAME <test> FILTER <gtest filter> [SCREEN <width>x<height>])
#   Runs the test program of <target> once more under a virtual X server (xvfb-run), for the tests
#   that need a real display: there they fail instead of skipping (KOBU_REQUIRE_DISPLAY). SCREEN
#   gives the server's screen size (xvfb-run's own otherwise).
find_program(KOBU_XVFB_RUN xvfb-run)
function(kobu_display_tests target)
  cmake_parse_arguments(K "" "NAME;FILTER;SCREEN" "" ${ARGN})
  if(NOT TARGET ${target}_tests OR NOT KOBU_XVFB_RUN)
    return()
  endif()
  set(screen)
  if(K_SCREEN)
    set(screen -s "-screen 0 ${K_SCREEN}x24")
  endif()
  add_test(NAME ${K_NAME} COMMAND ${KOBU_XVFB_RUN} -a ${screen} $<TARGET_FILE:${target}_tests> --gtest_filter=${K_FILTER})
  # Many tests in one run: started first, so that a parallel run does not end waiting for it alone.
  set_tests_properties(${K_NAME} PROPERTIES LABELS ui TIMEOUT 600 COST 1000
                       ENVIRONMENT "QT_QPA_PLATFORM=xcb;KOBU_REQUIRE_DISPLAY=1")
endfunction()

# A program of the system: the given sources plus the listed libraries.
function(kobu_program target)
  cmake_parse_arguments(K "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${K_SOURCES})
  target_include_directories(${target} PRIVATE ${KOBU_ROOT} ${KOBU_ROOT}/platform)
  target_link_libraries(${target} PRIVATE ${K_DEPS})
endfunction()

# kobu_fuzz_target(<name> SOURCES <file>... DEPS <target>... [CORPUS <dir>])
#   A target defining LLVMFuzzerTestOneInput (the SOURCES in a fuzz/ folder) over the parsers among
#   the other SOURCES. With KOBU_BUILD_FUZZ (clang) the parsers are compiled into it, so that
#   libFuzzer instruments them, and it becomes a libFuzzer program for long runs by hand. Otherwise
#   it links the parsers from its DEPS as every program does, with a plain driver, and is registered
#   as a unit test that runs every file of its seed corpus once (CORPUS, relative to the build tree,
#   filled by the tests that make the fixtures, or to the source tree).
function(kobu_fuzz_target name)
  cmake_parse_arguments(K "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  set(exe fuzz_${name})
  if(KOBU_BUILD_FUZZ)
    add_executable(${exe} ${K_SOURCES})
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    set(harness ${K_SOURCES})
    list(FILTER harness INCLUDE REGEX "(^|/)fuzz/[^/]+$")
    add_executable(${exe} ${harness})
    target_link_libraries(${exe} PRIVATE kobu_fuzz_driver)
  endif()
  target_link_libraries(${exe} PRIVATE ${K_DEPS})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(NOT KOBU_BUILD_FUZZ AND K_CORPUS)
    add_test(NAME fuzz.${name}.corpus COMMAND ${exe} ${K_CORPUS})
    set_tests_properties(fuzz.${name}.corpus PROPERTIES LABELS unit TIMEOUT 600)
  endif()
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
#   Called once, after every folder has made its targets.
option(KOBU_PCH "Precompile the standard library headers most sources include" ON)
function(kobu_precompile_standard_headers)
  if(NOT KOBU_PCH OR KOBU_BUILD_FUZZ)
    return()
  endif()
  add_library(kobu_standard_headers STATIC ${KOBU_ROOT}/cmake/StandardHeaders.cpp)
  target_precompile_headers(kobu_standard_headers PRIVATE
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio>
    <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <iterator> <limits> <map> <memory>
    <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <utility> <vector>)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
         AND NOT target STREQUAL kobu_standard_headers)
        target_precompile_headers(${target} REUSE_FROM kobu_standard_headers)
      endif()
    endforeach()
  endwhile()
endfunction()
