#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ombrel {

// The state of a value that comes later: loading, a value, or an error. Loading and error states carry
// the value from before (when there was one), so a screen can keep showing it.
template <class T>
class AsyncValue {
 public:
  static AsyncValue loading(std::optional<T> previous = std::nullopt) {
    return AsyncValue(true, std::move(previous), nullptr);
  }
  static AsyncValue data(T value) { return AsyncValue(false, std::move(value), nullptr); }
  static AsyncValue failure(std::exception_ptr error, std::optional<T> previous = std::nullopt) {
    return AsyncValue(false, std::move(previous), std::move(error));
  }

  bool isLoading() const { return loading_; }
  bool hasError() const { return static_cast<bool>(error_); }
  bool hasData() const { return !loading_ && !error_ && value_.has_value(); }
  // The value, or the one carried over while loading or failed.
  const std::optional<T>& value() const { return value_; }
  std::exception_ptr error() const { return error_; }
  // The current value; rethrows the error, and fails while loading without a value.
  const T& requireValue() const {
    if (error_) std::rethrow_exception(error_);
    if (!value_) throw std::logic_error("value is still loading");
    return *value_;
  }

 private:
  AsyncValue(bool loading, std::optional<T> value, std::exception_ptr error)
      : loading_(loading), value_(std::move(value)), error_(std::move(error)) {}

  bool loading_ = true;
  std::optional<T> value_;
  std::exception_ptr error_;
};

}  // namespace ombrel
