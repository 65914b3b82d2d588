#pragma once

// The session's states, the copies of the key bundle it runs on, and its errors.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/session/session_state.h"
#include "core_base/src/bytes.h"
#include "core_crypto/src/key_bundle.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel {

using BundlePtr = std::shared_ptr<const crypto::KeyBundleV1>;
using KeysPtr = std::shared_ptr<crypto::LibraryKeys>;

// How the home store's keys/bundle.v1 compares with the bundle the session runs on.
enum class BucketBundleStatus { unchecked, matches, missing, differs };

struct NeedsSetup {};

struct Locked {
  BundlePtr bundle;
  BucketBundleStatus bucketStatus = BucketBundleStatus::unchecked;
  // The app lock locked the session and the master key is still stored.
  bool appLocked = false;
  // Uploads or a folder scan were waiting when the session locked.
  bool workWaiting = false;
  BundlePtr bucketBundle;
};

struct Unlocked {
  BundlePtr bundle;
  KeysPtr keys;
  BucketBundleStatus bucketStatus = BucketBundleStatus::unchecked;
  BundlePtr bucketBundle;
};

using SessionState = std::variant<NeedsSetup, Locked, Unlocked>;

SessionStateKind kindOf(const SessionState& state);
// The bundle of a Locked or Unlocked state; none for NeedsSetup.
BundlePtr bundleOf(const SessionState& state);

// One copy of the key bundle: parsed, with the exact bytes it was read from or written as, and the store's
// entity tag for those bytes.
struct BundleCopy {
  BundlePtr bundle;
  Bytes bytes;
  std::optional<std::string> etag;

  // CryptoFailure "key bundle is not valid JSON" / "key bundle is not a JSON object" / the bundle's own.
  static BundleCopy fromBytes(Bytes bytes, std::optional<std::string> etag);
  static BundleCopy fromObject(storage::ObjectData object);
  bool sameBytes(const std::optional<Bytes>& other) const { return other && *other == bytes; }
};

// ---- Errors. Every session error is a SessionException; its text form is "SessionException: " + message.

class SessionException : public std::runtime_error {
 public:
  explicit SessionException(std::string message, std::optional<std::string> place = std::nullopt);
  const std::string& message() const { return message_; }
  // The store word of the store the error names, where it names one.
  const std::optional<std::string>& place() const { return place_; }

 private:
  std::string message_;
  std::optional<std::string> place_;
};

#define OMBREL_SESSION_ERROR(Name, Text, Kind)                                         \
  class Name : public SessionException, public storage::ClassifiedError {              \
   public:                                                                             \
    explicit Name(std::optional<std::string> place = std::nullopt)                     \
        : SessionException(Text, std::move(place)) {}                                  \
    storage::KnownError knownError() const override {                                  \
      return storage::KnownError{storage::KnownErrorKind::Kind, place().value_or("")}; \
    }                                                                                  \
  };

OMBREL_SESSION_ERROR(SessionChanged, "session changed", sessionChanged)
OMBREL_SESSION_ERROR(NoLibraryFound, "no library in bucket", noLibraryFound)
OMBREL_SESSION_ERROR(DifferentLibrary, "bucket holds a different library", differentLibrary)
OMBREL_SESSION_ERROR(BundleMismatch, "bundle in bucket differs", bundleMismatch)
OMBREL_SESSION_ERROR(BundleUnavailable, "bundle unavailable", bundleUnavailable)
OMBREL_SESSION_ERROR(BundleConflict, "bundle changed on another device", bundleConflict)
OMBREL_SESSION_ERROR(BundleWriteRefused, "conditional bundle write refused", bundleWriteRefused)
OMBREL_SESSION_ERROR(HomeUnfit, "store cannot be a home", homeUnfit)
OMBREL_SESSION_ERROR(LibraryAlreadyExists, "library already exists", libraryAlreadyExists)
#undef OMBREL_SESSION_ERROR

// Sign-out would delete operations or uploads that never reached the home store; the caller may sign out
// anyway by choosing to discard them.
class UnsentWork : public SessionException {
 public:
  UnsentWork(int64_t operations, int64_t uploads);
  int64_t operations() const { return operations_; }
  int64_t uploads() const { return uploads_; }

 private:
  int64_t operations_;
  int64_t uploads_;
};

// Sign-out went through (the state is NeedsSetup) but some of what the device kept stayed behind: `left`
// names each part in the user's words, `cause` is the first failure.
class SignOutIncomplete : public SessionException, public storage::ClassifiedError {
 public:
  SignOutIncomplete(std::vector<std::string> left, std::exception_ptr cause);
  const std::vector<std::string>& left() const { return left_; }
  const std::exception_ptr& cause() const { return cause_; }
  storage::KnownError knownError() const override;

 private:
  std::vector<std::string> left_;
  std::exception_ptr cause_;
};

// The new library's bundle is in the store, but this device could not take the library up (the failure is
// the nested exception). The recovery phrase is then the only way in, so it travels with the error; its
// text is wiped when the last copy of the error goes, and it never appears in the error's message.
class LibraryCreatedUnopened : public SessionException, public std::nested_exception {
 public:
  // Only inside a handler of the failure, which it nests.
  explicit LibraryCreatedUnopened(std::string recoveryPhrase);
  const std::string& recoveryPhrase() const { return *phrase_; }

 private:
  std::shared_ptr<std::string> phrase_;
};

}  // namespace ombrel
