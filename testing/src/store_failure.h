#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core_storage/src/common/store_errors.h"

namespace ombrel::testing {

// What a store failure said, kept with its own class name, so a test can compare it after the throw.
struct StoreFailure {
  std::string text;
  std::string kind;
  std::string messageText;
  std::optional<int> statusValue;
  std::optional<std::string> codeValue;
  const std::string& toString() const { return text; }
  const char* className() const { return kind.c_str(); }
  const std::string& message() const { return messageText; }
  const std::optional<int>& status() const { return statusValue; }
  const std::optional<std::string>& code() const { return codeValue; }
};

template <typename F>
StoreFailure failureOf(F&& f) {
  try {
    f();
  } catch (const storage::StoreException& e) {
    return {e.toString(), e.className(), e.message(), e.status(), e.code()};
  }
  ADD_FAILURE() << "no StoreException";
  return {};
}

}  // namespace ombrel::testing
