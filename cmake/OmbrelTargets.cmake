# Helpers every package uses to declare its library, tests, benchmarks and fuzz targets.

# In the sanitized test build the tests' own code is compiled without optimisation: it is glue around
# the packages under test (still at -O1), and optimising it was about half of the build's compile time.
# So is the test support (the stand-in servers, launchers, fixtures): unoptimised it compiles in about a
# third of the time, and the tests' time is spent in the packages, the real servers and the sanitizers.
function(ombrel_unoptimised_test_code target)
  if(OMBREL_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# In the sanitized test build the test programs' own code (the cases, their fixtures and fakes) has no line
# tables: about a tenth less of its compile. The packages, the application and the test support keep theirs,
# so a sanitizer's report still gives the file and line in the code under test; a frame in a test's own code
# shows its function (the case's name), and UndefinedBehaviorSanitizer's reports carry their place anyway.
# OMBREL_TEST_CODE_LINES=ON gives that code its line tables back, for a debugger.
option(OMBREL_TEST_CODE_LINES "Line tables for the test programs' own code in the sanitized build" OFF)
function(ombrel_test_program_code target)
  if(OMBREL_SANITIZE AND NOT OMBREL_TEST_CODE_LINES)
    target_compile_options(${target} PRIVATE -g0)
  endif()
endfunction()

# Test cases per CTest entry. Each entry is one sanitized process that runs its share of a test
# executable's cases; 0 gives one entry per case (slower: a process per case), for `ctest -R <case>`.
set(OMBREL_TEST_SHARD_CASES 16 CACHE STRING "GoogleTest cases per CTest entry (0: one entry per case)")

# ombrel_register_gtests(target LABEL label [ENVIRONMENT var=value...]): registers a GoogleTest
# executable's cases with CTest, in entries of OMBREL_TEST_SHARD_CASES cases listed after each link.
# A program whose entries take long says so with ombrel_test_cost(target seconds an entry takes):
# CTest starts the costliest entries first, and a fresh tree has no timings of its own yet, so without it
# a long entry defined late runs alone at the end of the run.
function(ombrel_test_cost name seconds)
  if(TARGET ${name})
    set_target_properties(${name} PROPERTIES OMBREL_TEST_COST ${seconds})
  endif()
endfunction()

# BY_GROUP: the program's labels are its groups' (ombrel_test_group), by the file that defines each case,
# which only the listing tells.
function(ombrel_register_gtests name)
  cmake_parse_arguments(ARG "BY_GROUP" "LABEL" "ENVIRONMENT" ${ARGN})
  set(cases "${OMBREL_TEST_SHARD_CASES}")
  set(groups "")
  if(ARG_BY_GROUP)
    if(cases LESS_EQUAL 0)
      set(cases 1)
    endif()
    set(groups -D "GROUPS=$<TARGET_PROPERTY:${name},OMBREL_TEST_GROUPS>")
  endif()
  if(cases LESS_EQUAL 0)
    set(env_property "")
    if(ARG_ENVIRONMENT)
      set(env_property ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABEL}" DISCOVERY_TIMEOUT 60 ${env_property})
    return()
  endif()
  set(shards "${CMAKE_CURRENT_BINARY_DIR}/${name}_shards.cmake")
  string(REPLACE ";" "|" env "${ARG_ENVIRONMENT}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "EXE=$<TARGET_FILE:${name}>" -D "NAME=${name}" -D "LABELS=${ARG_LABEL}"
            -D "RUNNER=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ombrel_test_shard.sh"
            -D "ENVIRONMENT=${env}" -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "CASES=${cases}" -D TIMEOUT=60 -D "OUT=${shards}" ${groups}
            -D "COST=$<TARGET_PROPERTY:${name},OMBREL_TEST_COST>"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/OmbrelTestShards.cmake"
    VERBATIM)
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${include}"
    "if(EXISTS [=[${shards}]=])\n  include([=[${shards}]=])\nelse()\n"
    "  add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()

# Source files per compile unit. Each file alone parses the same headers again and generates the same
# template instances again; a few files in one unit do that once. 0 or 1: each file alone, which also
# checks that every file includes what it uses. Sixteen test files a unit cost 0.56 of four (core_sync's
# tests: 215 to 121 CPU-s), thirty-two 0.9 of sixteen (the five test programs that had more than one unit:
# 213 to 191 CPU-s; 2.2 GB at most for one compile, so two side by side fit a small machine); sixteen
# library files 0.85 of eight (core_sync: 220 to 188 CPU-s). The packages are compiled optimised, where
# most of a unit's time is the back end's, and their units stay small: thirty-two of their files cost 0.64
# to 0.9 of sixteen (the five packages that had more than one unit of sixteen: 242 to 207 CPU-s, 1.1 GB at
# most for one compile). The application's other code too: thirty-two of its files cost 0.94 of two units
# of sixteen (71 against 76 CPU-s, 2.5 GB for the compile, which a small machine holds twice).
set(OMBREL_TEST_UNIT_FILES 32 CACHE STRING "Test source files compiled together as one unit (0: each alone)")
set(OMBREL_PACKAGE_UNIT_FILES 32 CACHE STRING
  "Package library source files compiled together as one unit (0: each alone)")
set(OMBREL_LIBRARY_UNIT_FILES 32 CACHE STRING
  "Source files of the application's other libraries compiled together as one unit (0: each alone)")

# ombrel_units(target files): once every directory has added its sources, the target's files are
# compiled `files` at a time through generated units that include them by their path from the checkout
# (never an absolute path, so the compile cache serves clones in other folders). Generated files (but
# the moc output and QML type registrations, which join the last unit, and qmlcachegen's output, which
# gets a unit of its own), files with their own compile properties, files with a moc class of their own
# and files marked SKIP_UNITY_BUILD_INCLUSION stay alone. The files of one target share its anonymous
# namespace in a unit, so their file-local names must differ.
function(ombrel_units name files)
  set_property(TARGET ${name} PROPERTY OMBREL_UNITS ON)
  if(files LESS_EQUAL 1)
    return()
  endif()
  # Arguments of a deferred call are read when it runs: the values are written into the call now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL ombrel_write_units [[${name}]] [[${files}]])")
endfunction()

# Every other target of the program's own code (the screens' libraries, the benchmarks) is compiled in
# units too, once every folder is read.
function(ombrel_units_for_the_rest)
  ombrel_program_targets(all)
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    get_target_property(done ${target} OMBREL_UNITS)
    if(done OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    set(files "${OMBREL_LIBRARY_UNIT_FILES}")
    if(target MATCHES "_tests$")
      set(files "${OMBREL_TEST_UNIT_FILES}")
    endif()
    if(files GREATER 1)
      ombrel_write_units(${target} "${files}")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL ombrel_units_for_the_rest)

# A program or library that links the application library gets it ahead of its own objects. CMake puts
# it after the package libraries the target names itself (it follows every library that needs it), and
# the linker then copies from those archives what libombrel_app.so already holds: one class twice in one
# process, each copy with its own file-local state, which AddressSanitizer's full check stops at.
function(ombrel_app_library_first)
  if(NOT TARGET ombrel_app)
    return()
  endif()
  # Only the folders this configuration read: a folder left out (the fuzz targets, the benches) has no
  # targets to ask about.
  ombrel_targets_below("${CMAKE_SOURCE_DIR}" all)
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    if(target STREQUAL "ombrel_app" OR NOT type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    ombrel_links_to(${target} ombrel_app linked)
    if(linked)
      target_link_options(${target} BEFORE PRIVATE "$<TARGET_FILE:ombrel_app>")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL ombrel_app_library_first)

# ombrel_app_owns(library...): the application library holds the whole of each package library, not only
# what its own code calls. Two screens' libraries that call the rest copied it from the archive into each of
# themselves, one copy each in one process; with the application library linked first (above) the linker
# finds all of it there and copies nothing.
function(ombrel_app_owns)
  foreach(library IN LISTS ARGN)
    target_link_libraries(ombrel_app PUBLIC ${library})
    target_link_options(ombrel_app PRIVATE "LINKER:--whole-archive,$<TARGET_FILE:${library}>,--no-whole-archive")
  endforeach()
endfunction()

# Whether a file the units leave alone gives moc something to do: a class of its own, or the header beside a
# source. A file made at build time could hold anything.
function(ombrel_file_needs_moc path out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT path MATCHES "\\.(h|hh|hpp|cpp|cc|cxx)$")
    return()
  endif()
  if(NOT EXISTS "${path}")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  set(read "${path}")
  string(REGEX REPLACE "\\.(cpp|cc|cxx)$" ".h" header "${path}")
  if(NOT header STREQUAL path AND EXISTS "${header}")
    list(APPEND read "${header}")
  endif()
  foreach(file IN LISTS read)
    file(STRINGS "${file}" moc REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|\\.moc\"|#include \"moc_")
    if(moc)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

function(ombrel_write_units name files)
  # A target may ask for units of its own size (OMBREL_UNIT_FILES).
  get_target_property(own ${name} OMBREL_UNIT_FILES)
  if(own)
    set(files "${own}")
  endif()
  get_target_property(sources ${name} SOURCES)
  get_target_property(dir ${name} SOURCE_DIR)
  get_target_property(binary_dir ${name} BINARY_DIR)
  string(TOLOWER "${binary_dir}/${name}_qmltyperegistrations.cpp" registrations)
  set(kept "")
  set(grouped "")
  set(moc_headers "")
  set(generated_includes "")
  set(compiled_qml "")
  # AUTOMOC stays on only where a file has something for moc. Its step runs once per target whatever it
  # finds (the compiler asked for its macros, every source read again), and the target's compiles wait
  # for it, which waits for every library the target links: most test programs of the screens have no
  # class of their own for moc. A QML module keeps it, as its type registration reads moc's output.
  get_target_property(automoc ${name} AUTOMOC)
  get_target_property(uri ${name} QT_QML_MODULE_URI)
  set(needs_moc FALSE)
  if(NOT automoc OR uri)
    set(needs_moc TRUE)
  endif()
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE path)
    set(alone FALSE)
    set(read FALSE)
    # qmlcachegen's output, a file per QML file, each naming its code in a namespace of its own, and the
    # loader that lists them: alone, a file's compile was mostly the fixed cost of any compile (the 106
    # files of the 11 modules with more than one: 63 CPU-s alone, 24 in a unit a module; ten loaders
    # joining their units, 3 CPU-s less). They stay listed, so the target still makes them.
    if(path MATCHES "/\\.rcc/qmlcache/(.*_(qml|js|mjs)|[^/]*_qmlcache_loader)\\.cpp$")
      list(APPEND kept "${source}")
      list(APPEND compiled_qml "${path}")
      continue()
    endif()
    # A QML module's type registrations (generated when the target builds) go into the last unit too.
    if(path STREQUAL registrations)
      list(APPEND kept "${source}")
      list(APPEND generated_includes "${path}")
      continue()
    endif()
    if(NOT path MATCHES "\\.cpp$" OR source MATCHES "\\$<")
      set(alone TRUE)
    else()
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" NORMALIZE in_checkout)
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE in_build)
      if(NOT in_checkout OR in_build)
        set(alone TRUE)
      endif()
      foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                       SKIP_UNITY_BUILD_INCLUSION GENERATED)
        get_source_file_property(value "${path}" TARGET_DIRECTORY ${name} ${property})
        if(value)
          set(alone TRUE)
        endif()
      endforeach()
      # A file with a class of its own for moc (or that includes moc's output) stays alone: AUTOMOC reads
      # only the target's own sources.
      if(NOT alone)
        set(read TRUE)
        file(STRINGS "${path}" moc REGEX "Q_OBJECT|Q_GADGET|\\.moc\"|#include \"moc_")
        if(moc)
          set(alone TRUE)
          set(needs_moc TRUE)
        endif()
      endif()
      # AUTOMOC finds a header beside a source it reads; a unit hides that source, so a header that needs
      # moc joins the target's sources itself.
      string(REGEX REPLACE "\\.cpp$" ".h" header "${path}")
      if(NOT alone AND EXISTS "${header}")
        file(STRINGS "${header}" moc REGEX "Q_OBJECT|Q_GADGET")
        if(moc)
          list(APPEND moc_headers "${header}")
          set(needs_moc TRUE)
        endif()
      endif()
    endif()
    if(NOT read AND NOT needs_moc)
      if(source MATCHES "\\$<")
        set(needs_moc TRUE)
      else()
        ombrel_file_needs_moc("${path}" needs_moc)
      endif()
    endif()
    if(alone)
      list(APPEND kept "${source}")
    else()
      file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
      list(APPEND grouped "${relative}")
    endif()
  endforeach()
  ombrel_write_qml_unit(${name} "${compiled_qml}" qml_unit)
  list(LENGTH grouped count)
  # AUTOMOC compiles the moc output of the target's headers in one file of its own, a compile per Qt
  # target that parses the same headers again; so does a QML module's type registration. The last unit
  # includes those files instead (by their path from the unit, so its text is the same in every build
  # folder) and they are not compiled themselves. The unit's compile waits for them as every compile of
  # the target waits for AUTOMOC and for the target's generated sources.
  if(automoc AND NOT needs_moc)
    set_property(TARGET ${name} PROPERTY AUTOMOC OFF)
    set(automoc OFF)
  endif()
  if(automoc)
    get_target_property(autogen_dir ${name} AUTOGEN_BUILD_DIR)
    if(NOT autogen_dir)
      set(autogen_dir "${binary_dir}/${name}_autogen")
    endif()
    list(APPEND generated_includes "${autogen_dir}/mocs_compilation.cpp")
  endif()
  if(count EQUAL 0 OR (count EQUAL 1 AND NOT generated_includes))
    if(qml_unit)
      set_property(TARGET ${name} APPEND PROPERTY SOURCES "${qml_unit}")
    endif()
    return()
  endif()
  set(last_include "")
  foreach(generated IN LISTS generated_includes)
    file(RELATIVE_PATH relative "${binary_dir}/${name}_units" "${generated}")
    string(APPEND last_include "#include \"${relative}\"\n")
    set_source_files_properties("${generated}" TARGET_DIRECTORY ${name} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
  # Files are taken in the order the target lists them, so a new file changes only the last units.
  set(unit 0)
  set(text "")
  set(in_unit 0)
  set(taken 0)
  set(units "")
  foreach(relative IN LISTS grouped)
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR in_unit "${in_unit} + 1")
    math(EXPR taken "${taken} + 1")
    if(in_unit EQUAL files OR taken EQUAL count)
      set(out "${binary_dir}/${name}_units/unit_${unit}.cpp")
      if(taken EQUAL count)
        string(APPEND text "${last_include}")
        # A file taken out of the compile is no longer waited for: the unit that includes the generated
        # files waits for them itself, or a clean build compiles it before they are written.
        if(generated_includes)
          set_source_files_properties("${out}" TARGET_DIRECTORY ${name} PROPERTIES OBJECT_DEPENDS
                                      "${generated_includes}")
        endif()
      endif()
      file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
      list(APPEND units "${out}")
      math(EXPR unit "${unit} + 1")
      set(text "")
      set(in_unit 0)
    endif()
  endforeach()
  set(listed "")
  foreach(source IN LISTS kept)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE path)
    list(APPEND listed "${path}")
  endforeach()
  foreach(header IN LISTS moc_headers)
    if(NOT header IN_LIST listed)
      list(APPEND kept "${header}")
    endif()
  endforeach()
  set_property(TARGET ${name} PROPERTY SOURCES ${kept} ${units} ${qml_unit})
  # In a unit the files are included like headers, where GCC takes a file's own local types inside a
  # header template (a coroutine frame holding a test's lambda) for a header's anonymous namespace.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# ombrel_write_qml_unit(target files out): compiles a target's qmlcachegen output (two files or more) as
# one unit, whose path goes into `out` (empty when the files stay alone). The files are included, not
# compiled, and the unit waits for them.
function(ombrel_write_qml_unit name files out)
  set(${out} "" PARENT_SCOPE)
  list(LENGTH files count)
  if(count LESS 2)
    return()
  endif()
  get_target_property(binary_dir ${name} BINARY_DIR)
  set(text "")
  foreach(generated IN LISTS files)
    file(RELATIVE_PATH relative "${binary_dir}/${name}_units" "${generated}")
    string(APPEND text "#include \"${relative}\"\n")
    set_source_files_properties("${generated}" TARGET_DIRECTORY ${name} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
  set(unit "${binary_dir}/${name}_units/qml_unit.cpp")
  file(CONFIGURE OUTPUT "${unit}" CONTENT "${text}" @ONLY)
  set_source_files_properties("${unit}" TARGET_DIRECTORY ${name} PROPERTIES OBJECT_DEPENDS "${files}")
  set(${out} "${unit}" PARENT_SCOPE)
endfunction()

function(ombrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 at -O3 reports these inside libstdc++ (the memmove of std::vector::insert, the copies of
  # std::string concatenation), where its value ranges lose track of the sizes: known false
  # positives. They stay warnings, and only in the -O3/-Os builds.
  target_compile_options(${target} PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release,MinSizeRel>>:-Wno-error=stringop-overflow
      -Wno-error=array-bounds -Wno-error=restrict>)
  # GCC 12 at -O2 also loses track of std::variant's active member when a DbValue holding a vector is
  # moved: another known false positive, kept as a warning in every optimised build.
  target_compile_options(${target} PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release,MinSizeRel,RelWithDebInfo>>:-Wno-error=maybe-uninitialized>)
endfunction()

# ombrel_library(name SOURCES ... DEPS ...): a static package library, compiled a few files per unit;
# includes are written from the repository root.
function(ombrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES OMBREL_PACKAGE ON)
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  ombrel_warnings(${name})
  ombrel_units(${name} "${OMBREL_PACKAGE_UNIT_FILES}")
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
  ombrel_test_program_code(${name})
  ombrel_units(${name} "${OMBREL_TEST_UNIT_FILES}")
  ombrel_register_gtests(${name} LABEL "${ARG_LABEL}")
endfunction()

# ombrel_fuzz(name SOURCES ... DEPS ...): a libFuzzer target, built only with OMBREL_FUZZ_TARGETS, by the
# target `fuzz_targets` (not by `all`: scripts/test builds and times them apart from the tests).
function(ombrel_fuzz name)
  if(NOT OMBREL_FUZZ_TARGETS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  ombrel_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY OMBREL_FUZZ_TARGETS ${name})
endfunction()

# Called once every fuzz target is declared: the package libraries a fuzz target names are compiled with
# the fuzzer's coverage instrumentation (no libFuzzer itself: the sanitizer runtime every test program
# links answers its calls), so the tests and the fuzz targets share one build of each package. Only the
# named ones: a package reached through them is code the fuzzer does not aim at, and instrumenting
# every package linked cost a quarter of their compile. A fuzz target names each package whose readers it
# fuzzes. Lists the targets in fuzz_targets.txt for scripts/test.
function(ombrel_instrument_for_fuzzing)
  get_property(fuzz_targets GLOBAL PROPERTY OMBREL_FUZZ_TARGETS)
  add_custom_target(fuzz_targets DEPENDS ${fuzz_targets})
  set(seen "")
  set(instrumented "")
  foreach(target IN LISTS fuzz_targets)
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(TARGET "${link}" AND NOT link IN_LIST seen)
        get_target_property(real "${link}" ALIASED_TARGET)
        if(real)
          set(link "${real}")
        endif()
        list(APPEND seen "${link}")
        get_target_property(package "${link}" OMBREL_PACKAGE)
        if(package)
          target_compile_options("${link}" PRIVATE -fsanitize=fuzzer-no-link)
          list(APPEND instrumented "${link}")
        endif()
      endif()
    endforeach()
  endforeach()
  ombrel_use_fuzz_pch(${fuzz_targets} ${instrumented})
  list(JOIN fuzz_targets "\n" text)
  file(WRITE "${CMAKE_BINARY_DIR}/fuzz_targets.txt" "${text}\n")
endfunction()

# ombrel_bench(name SOURCES ... DEPS ...): a Google Benchmark executable.
function(ombrel_bench name)
  if(NOT OMBREL_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  if(OMBREL_SANITIZE)
    # The sanitized build only checks that the benchmarks compile; scripts/bench builds, links and runs
    # them optimised. Their objects are not linked here: 117 sanitized programs took 57 CPU-s to link
    # and tens of MB of disk each, for programs nothing ran.
    add_library(${name} OBJECT ${ARG_SOURCES})
    # Nothing runs them here, so they are compiled without the sanitizers' checks and debug information
    # (with headers precompiled so too), and the compiler stops after reading them: a third less time
    # than making code, for the same compile errors and warnings.
    target_compile_options(${name} PRIVATE -fno-sanitize=all -g0)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_SOURCE_DIR}/cmake/syntax_only.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  ombrel_warnings(${name})
  ombrel_unoptimised_test_code(${name})
endfunction()

# ombrel_qt_test(name LABEL label | LABELS_BY_GROUP, SOURCES ... DEPS ... [ENVIRONMENT var=value...]): a
# GoogleTest executable of the application, run under a QGuiApplication on the offscreen platform; any Qt
# warning fails the test. With LABELS_BY_GROUP its files join it by ombrel_test_group, each with a label.
function(ombrel_qt_test name)
  if(NOT OMBREL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "LABELS_BY_GROUP" "LABEL" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  set(by_group "")
  if(ARG_LABELS_BY_GROUP)
    set(by_group BY_GROUP)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ombrel_qt_testing)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  ombrel_warnings(${name})
  ombrel_unoptimised_test_code(${name})
  ombrel_test_program_code(${name})
  ombrel_units(${name} "${OMBREL_TEST_UNIT_FILES}")
  ombrel_register_gtests(${name} ${by_group} LABEL "${ARG_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                         ${ARG_ENVIRONMENT})
endfunction()

# ombrel_test_sources(program files...): a folder's test files join a test program that a folder above
# declares for the whole feature (a program a folder paid a link and a parse of the same rigs each).
# A file that two folders list (a shared rig) joins once.
function(ombrel_test_sources name)
  if(NOT TARGET ${name})
    return()
  endif()
  get_target_property(listed ${name} SOURCES)
  foreach(file IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE OUTPUT_VARIABLE path)
    if(NOT path IN_LIST listed)
      target_sources(${name} PRIVATE "${path}")
      list(APPEND listed "${path}")
    endif()
  endforeach()
endfunction()

# ombrel_test_group(program GROUP name LABEL label SOURCES files...): test files that join a program declared
# with LABELS_BY_GROUP, one that holds the tests of several labels. The cases of the group's files (by
# the file each case is defined in) run as the entries a program `name` of that label would have had, so
# `ctest -L label` runs them as before, in processes of their own group's cases only.
function(ombrel_test_group program)
  cmake_parse_arguments(ARG "" "GROUP;LABEL" "SOURCES" ${ARGN})
  if(NOT TARGET ${program})
    return()
  endif()
  ombrel_test_sources(${program} ${ARG_SOURCES})
  set(names "")
  foreach(file IN LISTS ARG_SOURCES)
    cmake_path(GET file FILENAME name)
    list(APPEND names "${name}")
  endforeach()
  list(JOIN names "," names)
  set_property(TARGET ${program} APPEND_STRING PROPERTY OMBREL_TEST_GROUPS "${ARG_GROUP}/${ARG_LABEL}/${names}|")
endfunction()

# The precompiled headers' rules are a file of their own: the compile cache's checksum of a precompiled
# header covers the file that makes it, and a change to the other rules here should not make every file
# that uses one miss.
include(${CMAKE_CURRENT_LIST_DIR}/OmbrelPch.cmake)

# Whether `target` links `wanted` (a target name or a prefix ending in "::"), directly or through the
# targets it links.
function(ombrel_links_to target wanted out)
  get_property(known GLOBAL PROPERTY "OMBREL_LINKS_${wanted}_${target}" SET)
  if(known)
    get_property(result GLOBAL PROPERTY "OMBREL_LINKS_${wanted}_${target}")
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY "OMBREL_LINKS_${wanted}_${target}" FALSE)
  set(result FALSE)
  set(links "")
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links interface)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(link STREQUAL wanted OR (wanted MATCHES "::$" AND link MATCHES "^${wanted}"))
      set(result TRUE)
    elseif(TARGET "${link}")
      get_target_property(real "${link}" ALIASED_TARGET)
      if(real)
        set(link "${real}")
      endif()
      ombrel_links_to("${link}" "${wanted}" linked)
      if(linked)
        set(result TRUE)
      endif()
    endif()
    if(result)
      break()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "OMBREL_LINKS_${wanted}_${target}" ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The targets of the program's own folders (core, features, app, host, bench) that this configuration read:
# the benchmarks are an option.
function(ombrel_program_targets out)
  get_property(added DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY SUBDIRECTORIES)
  set(all "")
  foreach(dir core features app host bench)
    if("${CMAKE_SOURCE_DIR}/${dir}" IN_LIST added)
      ombrel_targets_below("${CMAKE_SOURCE_DIR}/${dir}" targets)
      list(APPEND all ${targets})
    endif()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(ombrel_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    ombrel_targets_below("${subdir}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# ombrel_qml_ahead_only_inline_components(files...): of a QML module's files, only those that declare
# inline components are compiled ahead of time; the others are left to the disk cache. Qt 6.4's disk
# cache rejects every file with inline components (a checksum mismatch) and compiles it again on every
# start, while the rest load from the cache after the first start. Cold, qmlcachegen and the compile of
# its output cost about 0.7 CPU-s a file. Call it before qt_add_qml_module, which must not say
# NO_CACHEGEN. A file is read at configure time only: one that gains or loses an inline component later
# still loads, and is sorted again at the next configure.
function(ombrel_qml_ahead_only_inline_components)
  foreach(file IN LISTS ARGN)
    file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/${file}" inline REGEX "^[ \t]*component[ \t]+[A-Z]")
    if(NOT inline)
      set_source_files_properties("${file}" PROPERTIES QT_QML_SKIP_CACHEGEN TRUE)
    endif()
  endforeach()
endfunction()
