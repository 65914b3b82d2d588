/*
 * Lets a plain test body wait for coroutine results and gives it secrets that live in memory. The
 * await overloads run a task or a shared future on a nested event loop and hand back its value or
 * its exception.
 */
#pragma once

#include <qcoro/qcorotask.h>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "core/container/provider_container.h"
#include "core/providers/core_providers.h"
#include "core/secrets/keychain.h"
#include "core/secrets/secrets_store.h"

namespace ombrel::testing {

// Runs a task to its end on a nested event loop; its exception is rethrown here.
template <class T>
T await(QCoro::Task<T> task) {
  struct Outcome {
    // Optional, so T needs no default constructor and the failure path can leave it empty.
    std::optional<T> value;
    std::exception_ptr error;
  };
  // The exception is caught inside the coroutine and carried out as data, so the task that waitFor
  // runs ends normally. The lambda captures nothing; the task is a parameter and therefore lives
  // in the coroutine's frame.
  auto outcome = QCoro::waitFor([](QCoro::Task<T> inner) -> QCoro::Task<Outcome> {
    Outcome result;
    try {
      result.value.emplace(co_await std::move(inner));
    } catch (...) {
      result.error = std::current_exception();
    }
    co_return result;
  }(std::move(task)));
  if (outcome.error) std::rethrow_exception(outcome.error);
  return std::move(*outcome.value);
}
inline void await(QCoro::Task<> task) {
  struct Outcome {
    std::exception_ptr error;
  };
  auto outcome = QCoro::waitFor([](QCoro::Task<> inner) -> QCoro::Task<Outcome> {
    Outcome result;
    try {
      co_await std::move(inner);
    } catch (...) {
      result.error = std::current_exception();
    }
    co_return result;
  }(std::move(task)));
  if (outcome.error) std::rethrow_exception(outcome.error);
}
template <class T>
T await(SharedFuture<T> future) {
  return await([](SharedFuture<T> f) -> QCoro::Task<T> { co_return co_await f; }(std::move(future)));
}

// A keychain in memory and a secrets store over it, ready to override secretsProvider.
struct MemorySecrets {
  std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
  // Built from keychain, so it must stay declared after it; a test can then change entries beneath
  // the store.
  std::shared_ptr<SecretsStore> store = std::make_shared<SecretsStore>(keychain);
  ProviderOverride override() const { return secretsProvider.overrideWithValue(store); }
};

}  // namespace ombrel::testing
