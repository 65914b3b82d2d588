/*
 * Macros that run a statement and check both the type of exception it throws and its exact text.
 * Each uses non-fatal checks, so the test carries on after a mismatch. An exception of another
 * type is not caught here and leaves the macro. The do/while wrapper makes each use a single
 * statement, so it fits under an unbraced if.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core_crypto/src/crypto_failure.h"

// Expects `statement` to throw `Type` whose message() is exactly `text`.
#define EXPECT_FAILS_WITH(Type, statement, text)                             \
  do {                                                                       \
    try {                                                                    \
      statement;                                                             \
      ADD_FAILURE() << "no " #Type " thrown, expected \"" << (text) << "\""; \
    } catch (const Type& e) {                                                \
      EXPECT_EQ(e.message(), std::string(text));                             \
    }                                                                        \
  } while (false)

// The leading :: lets the macro work from whatever namespace the test is in.
#define EXPECT_CRYPTO_FAILURE(statement, text) \
  EXPECT_FAILS_WITH(::ombrel::crypto::CryptoFailure, statement, text)

// Expects std::invalid_argument whose text names the argument.
#define EXPECT_ARGUMENT_ERROR(statement, text)             \
  do {                                                     \
    try {                                                  \
      statement;                                           \
      ADD_FAILURE() << "no argument error thrown";         \
    } catch (const std::invalid_argument& e) {             \
      EXPECT_EQ(std::string(e.what()), std::string(text)); \
    }                                                      \
  } while (false)
