# Helpers every package uses to declare its library, tests, benchmarks and fuzz targets.

# In the sanitized test build the tests' own code is compiled without optimisation: it is glue around
# the packages under test (still at -O1), and optimising it was about half of the build's compile time.
function(ombrel_unoptimised_test_code target)
  if(OMBREL_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

function(ombrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 at -O3 reports these inside libstdc++ (the memmove of std::vector::insert, the copies of
  # std::string concatenation), where its value ranges lose track of the sizes: known false
  # positives. They stay warnings, and only in the -O3/-Os builds.
  target_compile_options(${target} PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release,MinSizeRel>>:-Wno-error=stringop-overflow
      -Wno-error=array-bounds -Wno-error=restrict>)
endfunction()

# ombrel_library(name SOURCES ... DEPS ...): a static package library; includes are written from the repository root.
function(ombrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  ombrel_warnings(${name})
endfunction()

# ombrel_test(name LABEL label SOURCES ... DEPS ...): one GoogleTest executable registered with CTest.
function(ombrel_test name)
  if(NOT OMBREL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  ombrel_warnings(${name})
  ombrel_unoptimised_test_code(${name})
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABEL}" DISCOVERY_TIMEOUT 60)
endfunction()

# ombrel_fuzz(name SOURCES ... DEPS ...): a libFuzzer target, built only with OMBREL_FUZZ.
function(ombrel_fuzz name)
  if(NOT OMBREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  ombrel_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY OMBREL_FUZZ_TARGETS ${name})
endfunction()

# ombrel_bench(name SOURCES ... DEPS ...): a Google Benchmark executable.
function(ombrel_bench name)
  if(NOT OMBREL_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  ombrel_warnings(${name})
endfunction()

# ombrel_qt_test(name LABEL label SOURCES ... DEPS ...): a GoogleTest executable of the application, run
# under a QGuiApplication on the offscreen platform; any Qt warning fails the test.
function(ombrel_qt_test name)
  if(NOT OMBREL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ombrel_qt_testing)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  ombrel_warnings(${name})
  ombrel_unoptimised_test_code(${name})
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABEL}" DISCOVERY_TIMEOUT 60
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
