#pragma once

#include <qcoro/qcorotask.h>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

namespace ombrel {

// Awaits `work` and hands its value to `done`, or its failure to `failed`, on the awaiting thread.
template <class R>
QCoro::Task<> deliver(QCoro::Task<R> work, std::function<void(R)> done,
                      std::function<void(std::exception_ptr)> failed) {
  std::optional<R> value;
  std::exception_ptr error;
  try {
    value.emplace(co_await std::move(work));
  } catch (...) {
    error = std::current_exception();
  }
  if (error)
    failed(error);
  else
    done(std::move(*value));
}

// The type name of a failure, for logs that must not carry its message.
inline std::string errorTypeName(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return typeid(e).name();
  } catch (...) {
  }
  return "unknown";
}

}  // namespace ombrel
