#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core_base/src/bytes.h"

namespace ombrel::storage {

// Every store failure. `message()` is a short lower-case text for logs; only errorMessage turns it
// into a sentence for the user.
class StoreException : public std::exception {
 public:
  StoreException(std::string message, std::optional<int> status = std::nullopt,
                 std::optional<std::string> code = std::nullopt);

  const std::string& message() const { return message_; }
  const std::optional<int>& status() const { return status_; }
  const std::optional<std::string>& code() const { return code_; }

  virtual const char* className() const { return "StoreException"; }
  // Class name, then " (status)" when there is one.
  std::string brief() const;
  // Class name(message, status N, code).
  std::string toString() const;
  // True when the same request may succeed later (the network or the store's load).
  virtual bool retryable() const { return false; }
  // Throws a copy of this exception with its own class.
  [[noreturn]] virtual void raise() const { throw *this; }

  const char* what() const noexcept override;

 private:
  std::string message_;
  std::optional<int> status_;
  std::optional<std::string> code_;
  mutable std::string text_;
};

#define OMBREL_STORE_EXCEPTION(Name, Base, Retryable)         \
  class Name : public Base {                                  \
   public:                                                    \
    using Base::Base;                                         \
    const char* className() const override { return #Name; }  \
    bool retryable() const override { return Retryable; }     \
    [[noreturn]] void raise() const override { throw *this; } \
  };

OMBREL_STORE_EXCEPTION(StoreFull, StoreException, false)
OMBREL_STORE_EXCEPTION(StoreUnavailable, StoreException, true)
OMBREL_STORE_EXCEPTION(UnsupportedCondition, StoreException, false)
OMBREL_STORE_EXCEPTION(PreconditionFailed, StoreException, false)
OMBREL_STORE_EXCEPTION(ObjectNotFound, StoreException, false)
OMBREL_STORE_EXCEPTION(StoreAuthFailure, StoreException, false)
OMBREL_STORE_EXCEPTION(OAuthRefused, StoreAuthFailure, false)
#undef OMBREL_STORE_EXCEPTION

// The storage could not be reached or the connection broke; `cause` is the underlying failure.
class StoreNetworkFailure : public StoreException {
 public:
  StoreNetworkFailure(std::string message, std::exception_ptr cause = nullptr,
                      std::optional<int> status = std::nullopt,
                      std::optional<std::string> code = std::nullopt);
  const char* className() const override { return "StoreNetworkFailure"; }
  bool retryable() const override { return true; }
  [[noreturn]] void raise() const override { throw *this; }
  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

ObjectNotFound objectNotFound();
PreconditionFailed preconditionFailed();

// A write stopped through its AbortSignal. Not a StoreException.
class WriteAborted : public std::exception {
 public:
  const char* what() const noexcept override { return "WriteAborted"; }
};

// A copy between two stores stopped because it was asked to stop (move and mirror engines).
class CopyStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "CopyStopped"; }
};

// A format error of outside input (JSON, XML, configuration maps).
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Plain HTTP answer of a file-like store to an exception. `key` is empty for store-level requests.
std::unique_ptr<StoreException> httpStoreError(int status, const std::optional<std::string>& key,
                                               std::optional<std::string> code = std::nullopt);
// The same for OneDrive, which names its reason in a JSON body.
std::unique_ptr<StoreException> oneDriveError(int status, ByteView body,
                                              const std::optional<std::string>& key,
                                              bool conditional = false);

// Errors of other subsystems that have a sentence of their own. Their exception classes live with
// their subsystems: those above this package derive from ClassifiedError, the crypto package's are
// recognised by class.
enum class KnownErrorKind {
  unsupportedFileVersion,
  sessionChanged,
  libraryKeysDisposed,
  differentLibrary,
  bundleWriteRefused,
  bundleConflict,
  bundleMismatch,
  bundleUnavailable,
  homeUnfit,
  noLibraryFound,
  libraryAlreadyExists,
  identityMismatch,
  indexUnavailable,
  localIndexClosed,
  kdfMemoryUnavailable,
  invalidRecoveryKey,
  wrongPassphrase,
  cryptoFailure,  // any other failure of the crypto package
  network,        // a socket or HTTP protocol failure of the platform
  invalidInput,   // argument, index, range or format errors
  keychainLocked,
  keychainUnavailable,
  signOutIncomplete,  // `storeWord` holds what stayed behind
};

struct KnownError {
  KnownErrorKind kind;
  std::string storeWord;  // "bucket", "folder", ... for the kinds that name the storage (see above)
};

// Exception classes outside this package implement this to be named by errorMessage.
class ClassifiedError {
 public:
  virtual ~ClassifiedError() = default;
  virtual KnownError knownError() const = 0;
};

std::optional<std::string> knownErrorMessage(const std::exception& error);
std::optional<std::string> knownErrorMessage(const std::exception_ptr& error);
std::string storeErrorMessage(const StoreException& error);
// The finished sentence shown to the user; never empty.
std::string errorMessage(const std::exception& error,
                         const std::optional<std::string>& action = std::nullopt);
std::string errorMessage(const std::exception_ptr& error,
                         const std::optional<std::string>& action = std::nullopt);

}  // namespace ombrel::storage
