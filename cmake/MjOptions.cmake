# Compiler options shared by every target: warnings, sanitizers, the fuzz instrumentation.
add_library(mj_options INTERFACE)
target_compile_options(mj_options INTERFACE -Wall -Wextra -Werror=vla)
if(MJ_WERROR)
  target_compile_options(mj_options INTERFACE -Werror)
endif()
if(MJ_SANITIZE OR MJ_FUZZ)
  target_compile_options(mj_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  target_link_options(mj_options INTERFACE -fsanitize=address,undefined)
endif()
if(MJ_FUZZ)
  # Libraries get coverage instrumentation; only harness executables link libFuzzer's main.
  target_compile_options(mj_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# System libraries' process-lifetime allocations that the leak checker must not report; linked into every
# test, fuzzer and benchmark.
add_library(mj_leak_suppressions OBJECT ${PROJECT_SOURCE_DIR}/tests/support/LeakSuppressions.cpp)
# GL pixel tests (label "pixel") and programs that draw through the GL driver run without leak checking.
add_library(mj_pixel_test_options OBJECT ${PROJECT_SOURCE_DIR}/tests/support/PixelTestSanitizerOptions.cpp)

# mj_library(name SOURCES ... DEPS ...): a static library of one subsystem.
function(mj_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC mj_options ${ARG_DEPS})
endfunction()

# mj_header_library(name HEADERS ... DEPS ...): headers only (wire records, templates); the headers are listed so
# that scripts/check-includes knows which library each belongs to.
function(mj_header_library name)
  cmake_parse_arguments(ARG "" "" "HEADERS;DEPS" ${ARGN})
  add_library(${name} INTERFACE ${ARG_HEADERS})
  target_link_libraries(${name} INTERFACE mj_options ${ARG_DEPS})
endfunction()

# mj_test(name SOURCES ... DEPS ... [LABELS ...]): a GoogleTest executable whose cases CTest lists one by one.
function(mj_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mj_options mj_leak_suppressions ${ARG_DEPS} GTest::gtest GTest::gtest_main
                                        GTest::gmock)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "MJ_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if("pixel" IN_LIST ARG_LABELS)
    target_link_libraries(${name} PRIVATE mj_pixel_test_options)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# mj_fuzzer(name SOURCES ... DEPS ...): a libFuzzer harness.
function(mj_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mj_options mj_leak_suppressions ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY MJ_FUZZERS ${name})
endfunction()

# mj_bench(name SOURCES ... DEPS ...): a Google Benchmark executable.
function(mj_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mj_options mj_leak_suppressions ${ARG_DEPS} benchmark::benchmark)
endfunction()

# mj_add_folders(root): adds root/<subsystem> for every subsystem folder that has a CMakeLists.txt.
macro(mj_add_folders root)
  foreach(dir ${MJ_SUBSYSTEMS})
    if(EXISTS ${root}/${dir}/CMakeLists.txt)
      file(RELATIVE_PATH _mj_rel ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${dir})
      add_subdirectory(${root}/${dir} ${CMAKE_CURRENT_BINARY_DIR}/${_mj_rel})
    endif()
  endforeach()
endmacro()
