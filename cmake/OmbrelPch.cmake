# Precompiled headers for the application's code (core, features, app, host and the benchmarks): each
# of its files parses the headers of the standard library, the JSON library and, in the tests,
# GoogleTest, and the Qt code also Qt's and QCoro's, about four seconds a file in the test build. Four
# headers, each compiled once (cmake/pch): for the Qt code and for the plain code, each one for the code
# and one for its test programs; and a fifth, with some of the project's own headers, for the test
# programs that link the application library. The libraries a fuzz target names get copies of the code
# headers compiled with the fuzzer's instrumentation, and the packages' libraries and test programs
# copies compiled with their own options. With it off, each file again shows that it includes what it
# uses.
option(OMBREL_PCH "Precompiled headers for the application's code" ON)
# clang reads a precompiled header by its file alone. CMake also names the generated header it was made
# from by its absolute path, which the compile cache hashes as it is, so a clone in another folder missed
# on every file that uses one.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -Xclang -include-pch -Xclang <PCH_FILE>)
endif()

# Called where the application code's compile options are set, before its folders are added: the four
# headers are compiled with exactly those options (a precompiled header serves only compiles with the
# same optimisation, sanitizers and position independence), and once every folder is read each of its
# targets takes one of them: the Qt ones if it links Qt, whose definitions they are compiled with.
function(ombrel_precompile_qt_code)
  if(NOT OMBREL_PCH)
    return()
  endif()
  set(kinds code)
  if(TARGET GTest::gtest)
    list(APPEND kinds tests)
  endif()
  foreach(kind IN LISTS kinds)
    foreach(flavour qt plain)
      ombrel_add_pch(${flavour} ${kind} "")
    endforeach()
  endforeach()
  if(TARGET GTest::gtest)
    ombrel_precompile_app_tests()
  endif()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL ombrel_use_qt_pch)
endfunction()

# One precompiled header: `flavour` qt or plain, `kind` code or tests, `variant` "", one starting with
# "fuzz" (compiled with the fuzzer's coverage instrumentation, which a header must share with each file
# that reads it) or "unchecked" (without the sanitizers and debug information).
function(ombrel_add_pch flavour kind variant)
  # The Qt headers keep their historical target names.
  set(pch ombrel_pch_${kind})
  if(flavour STREQUAL "plain")
    set(pch ombrel_pch_plain_${kind})
  endif()
  if(variant)
    string(APPEND pch _${variant})
  endif()
  add_library(${pch} STATIC "${CMAKE_SOURCE_DIR}/cmake/pch/pch_anchor.cpp")
  target_link_libraries(${pch} PRIVATE nlohmann_json::nlohmann_json)
  if(flavour STREQUAL "qt")
    target_link_libraries(${pch} PRIVATE Qt6::Quick Qt6::Qml Qt6::Gui Qt6::Core QCoro6::Core)
  endif()
  target_include_directories(${pch} PRIVATE "${CMAKE_SOURCE_DIR}")
  # Named from the checkout's root, so the generated file that includes it reads the same in every
  # clone.
  target_precompile_headers(${pch} PRIVATE "<cmake/pch/${flavour}_${kind}.h>")
  # Without its build time inside, the header's compile is the same in every build and the compile
  # cache serves the files that use it.
  target_compile_options(${pch} PRIVATE $<$<CXX_COMPILER_ID:Clang>:-Xclang -fno-pch-timestamp> -pthread)
  if(variant MATCHES "^fuzz")
    target_compile_options(${pch} PRIVATE -fsanitize=fuzzer-no-link)
  elseif(variant STREQUAL "unchecked")
    target_compile_options(${pch} PRIVATE -fno-sanitize=all -g0)
  endif()
  ombrel_pch_checksum(${pch} "${flavour}_${kind}.h")
  if(kind STREQUAL "tests")
    # Qt's test library is named by path, not linked: linking it defines the target's own build folder.
    target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gmock)
  endif()
endfunction()

# The test programs that link the application library parse, beyond Qt's and the test framework's
# headers, the same few of the project's own (the core providers, the library wiring): a fifth header
# holds those too. It is compiled with the application library's usage requirements (its definitions,
# the generated database header, SQLCipher's), which every such program has; the support libraries
# between them keep the tests' header, which asks for none. A change to one of those headers now compiles
# this header again and misses the cache on each of its users, as it missed on most of them already.
function(ombrel_precompile_app_tests)
  set(pch ombrel_pch_app_tests)
  add_library(${pch} STATIC "${CMAKE_SOURCE_DIR}/cmake/pch/pch_anchor.cpp")
  target_link_libraries(${pch} PRIVATE ombrel_app ombrel_testing nlohmann_json::nlohmann_json Qt6::Quick Qt6::Qml
                        Qt6::Gui Qt6::Core QCoro6::Core GTest::gtest GTest::gmock)
  target_include_directories(${pch} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_precompile_headers(${pch} PRIVATE "<cmake/pch/qt_app_tests.h>")
  target_compile_options(${pch} PRIVATE $<$<CXX_COMPILER_ID:Clang>:-Xclang -fno-pch-timestamp> -pthread)
  ombrel_pch_checksum(${pch} "qt_app_tests.h")
endfunction()

# The compile cache hashes this checksum in place of the precompiled header, whose bytes hold the
# checkout's absolute paths. Each file that uses the header already hashes every header the precompiled
# one was made from (the compiler lists them) and its own options, which the header's options match; what
# is left is how the header is made: the compiler, the headers' own lines and the rules in this file.
function(ombrel_pch_checksum pch header)
  file(SHA256 "${CMAKE_SOURCE_DIR}/cmake/pch/${header}" header_sum)
  file(SHA256 "${CMAKE_SOURCE_DIR}/cmake/pch/plain_code.h" plain_sum)
  file(SHA256 "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" rules_sum)
  file(SHA256 "${CMAKE_SOURCE_DIR}/CMakeLists.txt" top_sum)
  set(text "${pch} ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_BUILD_TYPE}\n")
  string(APPEND text "${header} ${header_sum}\nplain_code.h ${plain_sum}\nrules ${rules_sum}\ntop ${top_sum}\n")
  string(APPEND text "Qt ${Qt6_VERSION} QCoro ${QCoro6_VERSION} GTest ${GTest_VERSION}\n")
  # The name clang's precompiled header gets beside the generated header that includes it.
  file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${pch}.dir/cmake_pch.hxx.pch.sum"
       CONTENT "${text}")
endfunction()

function(ombrel_use_qt_pch)
  ombrel_program_targets(all)
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    # A target compiled with options of its own (the fuzzer's coverage, another optimisation) cannot
    # use the headers compiled without them.
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options MATCHES "-O[1-3s]")
      continue()
    endif()
    # The libraries a fuzz target names carry the fuzzer's coverage instrumentation: they read headers
    # compiled with it. Without theirs, each of their units parsed the standard library's and the JSON
    # library's headers again, a third of a unit's time.
    set(variant "")
    if(options MATCHES "fuzzer-no-link")
      set(variant fuzz)
    elseif(options MATCHES "fuzzer")
      continue()
    elseif(options MATCHES "-fno-sanitize=all")
      # The benchmarks of the test build, compiled only to be checked.
      set(variant unchecked)
    endif()
    ombrel_links_to(${target} "Qt6::" qt)
    set(flavour "")
    if(NOT qt)
      # The plain headers serve C++ targets only: a precompiled header serves one language.
      get_target_property(sources ${target} SOURCES)
      if(NOT sources MATCHES "\\.cpp(;|$)" OR sources MATCHES "\\.c(;|$)")
        continue()
      endif()
      set(flavour "plain_")
    endif()
    set(kind code)
    if(TARGET ombrel_pch_tests)
      ombrel_links_to(${target} "GTest::gtest" tests)
      if(tests)
        set(kind tests)
      endif()
    endif()
    # Most of the code is compiled with threads on; the headers are, so every user is too.
    target_compile_options(${target} PRIVATE -pthread)
    # The headers are position independent as the libraries are (Qt asks the same of its users, so the
    # Qt code already is): a program's own files are compiled so too, instead of as PIE.
    if(type STREQUAL "EXECUTABLE")
      target_compile_options(${target} PRIVATE -fPIC)
    endif()
    set(pch ombrel_pch_${flavour}${kind})
    if(type STREQUAL "EXECUTABLE" AND qt AND kind STREQUAL "tests")
      ombrel_links_to(${target} ombrel_app app)
      if(app)
        set(pch ombrel_pch_app_tests)
      endif()
    endif()
    if(variant AND pch STREQUAL "ombrel_pch_app_tests")
      continue()
    elseif(variant)
      # Made on first use: only a fuzz build has such libraries, only the test build such benchmarks.
      if(NOT TARGET ${pch}_${variant})
        set(header_flavour qt)
        if(flavour)
          set(header_flavour plain)
        endif()
        ombrel_add_pch(${header_flavour} ${kind} ${variant})
      endif()
      string(APPEND pch _${variant})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endforeach()
endfunction()

# The fuzz programs and the package libraries they name, compiled at the packages' optimisation with the
# fuzzer's instrumentation, parsed the standard library's and the JSON library's headers in each file:
# about three quarters of a fuzz program's compile. Called from the fuzz folder, whose options are the
# packages' own, it makes the plain code's header with those options.
function(ombrel_precompile_fuzz_code)
  if(OMBREL_PCH)
    ombrel_add_pch(plain code fuzz_packages)
  endif()
endfunction()

# Once every fuzz target is known: `targets` (the fuzz programs and the packages they name) read that
# header, unless they have an optimisation of their own, link Qt or have C files.
function(ombrel_use_fuzz_pch)
  if(NOT TARGET ombrel_pch_plain_code_fuzz_packages)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options MATCHES "-O[0-3s]" OR NOT options MATCHES "fuzzer-no-link")
      continue()
    endif()
    ombrel_links_to(${target} "Qt6::" qt)
    get_target_property(sources ${target} SOURCES)
    if(qt OR sources MATCHES "\\.c(;|$)")
      continue()
    endif()
    # The header's own: threads on, position independent.
    target_compile_options(${target} PRIVATE -pthread -fPIC)
    target_precompile_headers(${target} REUSE_FROM ombrel_pch_plain_code_fuzz_packages)
  endforeach()
endfunction()

# The packages' code outside the fuzz build's reach and their test programs (their options are the
# packages' own, the tests unoptimised in the test build), which parsed the standard library's, the JSON
# library's and the test framework's headers in each unit. Called before the packages' folders are added,
# so the headers get their options, not the application code's.
function(ombrel_precompile_package_tests)
  if(NOT OMBREL_PCH)
    return()
  endif()
  ombrel_add_pch(plain code packages)
  if(TARGET GTest::gtest)
    ombrel_add_pch(plain tests packages)
    ombrel_unoptimised_test_code(ombrel_pch_plain_tests_packages)
  endif()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL ombrel_use_package_tests_pch)
endfunction()

function(ombrel_use_package_tests_pch)
  set(all "")
  foreach(dir core_base core_crypto core_media core_storage core_sync core_links core_chats testing)
    ombrel_targets_below("${CMAKE_SOURCE_DIR}/${dir}" targets)
    list(APPEND all ${targets})
  endforeach()
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    ombrel_links_to(${target} "GTest::gtest" tests)
    ombrel_links_to(${target} "Qt6::" qt)
    get_target_property(sources ${target} SOURCES)
    if(qt OR NOT sources MATCHES "\\.cpp(;|$)" OR sources MATCHES "\\.c(;|$)" OR options MATCHES "fuzzer")
      continue()
    endif()
    # The test programs are unoptimised as their header is; the rest keeps the packages' optimisation.
    if(tests AND type STREQUAL "EXECUTABLE" AND TARGET ombrel_pch_plain_tests_packages)
      set(pch ombrel_pch_plain_tests_packages)
      if(options MATCHES "-O[1-3s]")
        continue()
      endif()
    elseif(NOT tests AND NOT type STREQUAL "EXECUTABLE")
      # Libraries only: the tools among them generate sources, which a changed compile would make again.
      set(pch ombrel_pch_plain_code_packages)
      if(options MATCHES "-O0" AND NOT options MATCHES "-O[1-3s]" AND TARGET ombrel_pch_plain_code)
        # The test support, unoptimised as the tests are, takes the application code's header, compiled so
        # (its one other option, leaving out clang's check of calls through function pointers, is not one a
        # header has to share).
        set(pch ombrel_pch_plain_code)
      elseif(options MATCHES "-O[0-3s]")
        continue()
      endif()
    else()
      continue()
    endif()
    target_compile_options(${target} PRIVATE -pthread -fPIC)
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endforeach()
endfunction()
