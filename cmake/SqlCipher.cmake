# SQLCipher compiled from the amalgamation that scripts/setup fetched. Target: ombrel::sqlcipher.
set(SQLCIPHER_DIR "${OMBREL_DEPS_DIR}/sqlcipher/deps/sqlcipher-amalgamation")
if(NOT EXISTS "${SQLCIPHER_DIR}/sqlite3.c")
  message(FATAL_ERROR "SQLCipher amalgamation missing at ${SQLCIPHER_DIR}: run scripts/setup")
endif()
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

add_library(sqlcipher STATIC EXCLUDE_FROM_ALL "${SQLCIPHER_DIR}/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${SQLCIPHER_DIR}")
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE SQLCIPHER_CRYPTO_OPENSSL SQLITE_ENABLE_FTS5 SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=1
          SQLITE_EXTRA_INIT=sqlcipher_extra_init SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown _GNU_SOURCE)
# Third-party code: optimised, uninstrumented and quiet, whatever the rest of the build uses.
target_compile_options(sqlcipher PRIVATE -include stdint.h -O2 -w -fno-sanitize=all)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
add_library(ombrel::sqlcipher ALIAS sqlcipher)
