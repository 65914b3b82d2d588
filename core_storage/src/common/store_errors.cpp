/*
 * Turns failures into typed store exceptions and those exceptions into sentences for the user.
 * httpStoreError and oneDriveError map an HTTP answer to an exception class that keeps the status
 * and a code. On the way out, errorMessage asks knownErrorMessage, which looks through wrappers
 * and sends store errors to storeErrorMessage and other errors through classify and sentenceOf.
 * Both directions test from the specific to the general, so the order of the branches decides the
 * result. An error that nothing recognises ends in a general sentence.
 */
#include "core_storage/src/common/store_errors.h"

#include "core_crypto/src/crypto_failure.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "core_base/src/json.h"
#include "core_base/src/utf16.h"

namespace ombrel::storage {

StoreException::StoreException(std::string message, std::optional<int> status,
                               std::optional<std::string> code)
    : message_(std::move(message)), status_(status), code_(std::move(code)) {}

// Leaves out the message and the code, for places where only the kind of error and its status are
// wanted.
std::string StoreException::brief() const {
  std::string text = className();
  if (status_) text += " (" + std::to_string(*status_) + ")";
  return text;
}

// A 404 with a code reads like "(object not found, status 404, NoSuchKey)" after the class name.
// Parts that are not set are left out.
std::string StoreException::toString() const {
  std::string text = std::string(className()) + "(" + message_;
  if (status_) text += ", status " + std::to_string(*status_);
  if (code_) text += ", " + *code_;
  return text + ")";
}

const char* StoreException::what() const noexcept {
  try {
    // The text is kept in a member because the caller receives a bare pointer. That pointer holds
    // only until the next what() call on this object or until the object is destroyed, so copy the
    // text if it is needed for longer.
    text_ = toString();
    // Building the text can fail for lack of memory, and an exception that leaves a noexcept
    // function ends the program. The handler below returns a literal instead, which needs no
    // allocation.
    return text_.c_str();
  } catch (...) {
    return "StoreException";
  }
}

// The cause is an exception_ptr, which keeps the original exception alive for as long as this one
// exists.
StoreNetworkFailure::StoreNetworkFailure(std::string message, std::exception_ptr cause,
                                         std::optional<int> status, std::optional<std::string> code)
    : StoreException(std::move(message), status, std::move(code)), cause_(std::move(cause)) {}

// One fixed status and code for every missing object, so callers see the same error whichever
// store reported it.
ObjectNotFound objectNotFound() {
  return ObjectNotFound("object not found", 404, "NoSuchKey");
}

PreconditionFailed preconditionFailed() {
  return PreconditionFailed("precondition failed", 412, "PreconditionFailed");
}

// Chooses the exception class from the status and returns it without throwing. Only the presence
// of key matters: with a key, a 404 or 412 concerns one object and gets its own class, while
// without one it falls through to a plain StoreException.
std::unique_ptr<StoreException> httpStoreError(int status, const std::optional<std::string>& key,
                                               std::optional<std::string> code) {
  // Without a code from the provider, the status becomes one, so a 418 is recorded as "Http418".
  std::string c = code.value_or("Http" + std::to_string(status));
  if (status == 401 || status == 403) {
    return std::make_unique<StoreAuthFailure>("the server refused the credentials", status, c);
  }
  if (status == 404 && key) return std::make_unique<ObjectNotFound>(objectNotFound());
  if (status == 412 && key) return std::make_unique<PreconditionFailed>(preconditionFailed());
  // This has to come before the test for 500 and above, which would otherwise report a full store
  // as one to try again later.
  if (status == 507) return std::make_unique<StoreFull>("not enough space", status, c);
  if (status == 423 || status == 429 || status >= 500) {
    return std::make_unique<StoreUnavailable>("the server asked to try again", status, c);
  }
  return std::make_unique<StoreException>("request failed", status, c);
}

// Works like httpStoreError, but first looks for the provider's own code in the body. Whatever
// fails on the way, such as an empty body, invalid UTF-8, broken JSON or a missing field, leaves
// the status as the only evidence.
std::unique_ptr<StoreException> oneDriveError(int status, ByteView body,
                                              const std::optional<std::string>& key, bool conditional) {
  std::optional<std::string> providerCode;
  std::string text = ombrel::toString(body);
  if (!text.empty() && isValidUtf8(text)) {
    if (auto json = parseJson(text); json && json->is_object()) {
      auto error = json->find("error");
      if (error != json->end() && error->is_object()) {
        auto code = error->find("code");
        // A body of {"error":{"code":"quotaLimitReached"}} yields "quotaLimitReached". A code that
        // is not a string is ignored.
        if (code != error->end() && code->is_string()) providerCode = code->get<std::string>();
      }
    }
  }
  std::string c = providerCode.value_or("Http" + std::to_string(status));
  if (status == 401 || status == 403) {
    return std::make_unique<StoreAuthFailure>("OneDrive refused access", status, c);
  }
  if (status == 404 && key) return std::make_unique<ObjectNotFound>(objectNotFound());
  // A 409 means a lost race only if the write carried a condition. An unconditional 409 falls
  // through to the general exception below.
  if ((status == 412 && key) || (status == 409 && key && conditional)) {
    return std::make_unique<PreconditionFailed>(preconditionFailed());
  }
  // The code counts here as well as the status. A 429 with "quotaLimitReached" becomes StoreFull,
  // because this test runs before the one for busy servers.
  if (status == 507 || c == "quotaLimitReached" || c == "insufficientStorage") {
    return std::make_unique<StoreFull>("not enough space", status, c);
  }
  if (status == 429 || status >= 500) {
    return std::make_unique<StoreUnavailable>("OneDrive asked to try again", status, c);
  }
  return std::make_unique<StoreException>("request failed", status, c);
}

namespace {

std::optional<KnownError> classify(const std::exception& error) {
  using namespace ombrel::crypto;
  // Errors that know their own kind answer for themselves, including the store word used in some
  // sentences. The kinds assigned below leave that word empty, which works because their sentences
  // do not use it.
  if (auto* classified = dynamic_cast<const ClassifiedError*>(&error)) return classified->knownError();
  // The crypto package sits below this one, so its errors are recognised here by class.
  if (dynamic_cast<const WrongPassphrase*>(&error)) return KnownError{KnownErrorKind::wrongPassphrase, {}};
  if (dynamic_cast<const InvalidRecoveryKey*>(&error))
    return KnownError{KnownErrorKind::invalidRecoveryKey, {}};
  if (dynamic_cast<const KdfMemoryUnavailable*>(&error)) {
    return KnownError{KnownErrorKind::kdfMemoryUnavailable, {}};
  }
  // dynamic_cast also matches derived classes, so a class derived from CryptoFailure has to be
  // tested above this line to keep its own sentence.
  if (dynamic_cast<const CryptoFailure*>(&error)) return KnownError{KnownErrorKind::cryptoFailure, {}};
  if (dynamic_cast<const LibraryKeysDisposed*>(&error))
    return KnownError{KnownErrorKind::libraryKeysDisposed, {}};
  // Errors from bad arguments and unreadable data share one kind. For example, the
  // std::invalid_argument that buildPostPolicy throws for maxBytes 0 ends as "The input is not
  // valid."
  if (dynamic_cast<const std::invalid_argument*>(&error) || dynamic_cast<const std::out_of_range*>(&error) ||
      dynamic_cast<const std::length_error*>(&error) || dynamic_cast<const std::domain_error*>(&error) ||
      dynamic_cast<const FormatError*>(&error) || dynamic_cast<const nlohmann::json::exception*>(&error)) {
    return KnownError{KnownErrorKind::invalidInput, {}};
  }
  return std::nullopt;
}

// The store word is inserted as it stands, so "bucket" gives "No library found in this bucket." It
// has to fit in the middle of a sentence.
std::string sentenceOf(const KnownError& known) {
  const std::string& x = known.storeWord;
  // There is no default case, so compilers that warn about unhandled enumerators can point out a
  // new kind that has no sentence yet. The return after the switch covers values outside the
  // cases.
  switch (known.kind) {
    case KnownErrorKind::unsupportedFileVersion:
      return "This file was saved by a newer version of the app. Update to open it.";
    case KnownErrorKind::sessionChanged:
    case KnownErrorKind::libraryKeysDisposed:
      return "The session was locked or signed out in the meantime. Try again.";
    case KnownErrorKind::differentLibrary:
      return "That unlocks a different library in the " + x +
             ". To move this device to it, use \"Switch this device to the library in the " + x +
             "\" in Settings.";
    case KnownErrorKind::bundleWriteRefused:
      return "The storage refused to replace the key bundle, although nothing else had changed it. Nothing "
             "was written and the passphrase is as it was. Try again in a minute; if it keeps happening, the "
             "log under Settings has the storage's answer.";
    case KnownErrorKind::bundleConflict:
      return "The passphrase was changed on another device. Unlock with the new passphrase first.";
    case KnownErrorKind::bundleMismatch:
      return "The " + x + " holds a different key bundle than this device.";
    case KnownErrorKind::bundleUnavailable:
      return "The key bundle could not be loaded. Check the connection and try again.";
    case KnownErrorKind::homeUnfit:
      return "This store cannot be the home: it does not refuse a write when another device wrote first, so "
             "two devices could overwrite each other's keys and history. Nothing was written.";
    case KnownErrorKind::noLibraryFound:
      return "No library found in this " + x + ".";
    case KnownErrorKind::libraryAlreadyExists:
      return "A library is already there. Join it instead, or pick another place.";
    case KnownErrorKind::identityMismatch:
      return "This local index belongs to another library or device. Sign out of this device to start fresh.";
    case KnownErrorKind::indexUnavailable:
      return "The local index could not be opened. Nothing was changed. Try again, or restart the app.";
    case KnownErrorKind::localIndexClosed:
      return "The library is locked.";
    case KnownErrorKind::kdfMemoryUnavailable:
      return "This device does not have enough free memory to unlock with the passphrase. Use the recovery "
             "phrase, or change the passphrase from another device.";
    case KnownErrorKind::invalidRecoveryKey:
      return "That recovery phrase does not unlock this library.";
    case KnownErrorKind::wrongPassphrase:
      return "Wrong passphrase.";
    case KnownErrorKind::cryptoFailure:
      return "The key material is damaged.";
    case KnownErrorKind::network:
      return "Network error. Check the endpoint and the connection.";
    case KnownErrorKind::invalidInput:
      return "The input is not valid.";
    case KnownErrorKind::keychainLocked:
      return "The keyring that keeps this device's keys is locked. Unlock it, then try again.";
    case KnownErrorKind::keychainUnavailable:
      return "The keyring that keeps this device's keys did not answer. Check that a keyring service such as "
             "GNOME Keyring or KWallet is running, then try again.";
    case KnownErrorKind::signOutIncomplete:
      // Here the word names what was left behind on the device, not a kind of store.
      return "This device is signed out, but " + x + " could not be removed from it.";
  }
  return "The input is not valid.";
}

}  // namespace

// Access errors come first, then the other exception classes, then codes and statuses for what
// remains. An optional without a value never equals a literal, so a missing status or code simply
// fails these comparisons.
std::string storeErrorMessage(const StoreException& e) {
  const auto& s = e.status();
  const auto& c = e.code();
  bool auth = dynamic_cast<const StoreAuthFailure*>(&e) != nullptr;
  // The specific codes have to be tested before the status and the general access sentence. A 403
  // with this code would otherwise be blamed on missing permissions, although only the clock is
  // wrong.
  if (auth && c == "RequestTimeTooSkewed") {
    return "This device's clock is too far off for the storage to accept it. Set the date and time to "
           "automatic, then try again.";
  }
  if (auth && (c == "InvalidAccessKeyId" || c == "SignatureDoesNotMatch")) {
    return "The storage did not accept the access key or the secret key. If they were changed or revoked at "
           "the provider, this needs the new ones.";
  }
  // A 401 points at the sign-in itself, while other access errors, such as a 403, fall to the
  // sentence about permissions below.
  if (auth && s == 401) {
    return "The storage did not accept the sign-in or the password. If it was revoked or changed at the "
           "provider, this needs a new one.";
  }
  if (auth) {
    return "The storage refused access. The keys may lack a permission this needs, or a policy on the bucket "
           "blocks it.";
  }
  if (dynamic_cast<const StoreFull*>(&e)) {
    return "The storage is full. Make room there or raise its limit, then try again.";
  }
  if (dynamic_cast<const StoreUnavailable*>(&e)) {
    return "The storage is busy or having trouble right now. Try again in a few minutes.";
  }
  if (dynamic_cast<const StoreNetworkFailure*>(&e)) {
    return "The storage could not be reached. Check the connection and try again.";
  }
  if (dynamic_cast<const UnsupportedCondition*>(&e)) {
    return "This storage cannot make sure nothing changed in between before it writes, which this needs. "
           "Nothing was written.";
  }
  if (dynamic_cast<const PreconditionFailed*>(&e)) {
    return "This changed in the storage at the same moment, probably on another device, so nothing was "
           "written over it. Try again.";
  }
  if (dynamic_cast<const ObjectNotFound*>(&e)) {
    return "The storage no longer has what this needs. Another device may have just removed it; try again "
           "after a sync.";
  }
  // From here on the class says nothing more, so the code and the status decide. A 404 passed to
  // httpStoreError without a key but with the code "NoSuchBucket" stays a plain StoreException and
  // gets its sentence here.
  if (c == "NoSuchBucket") return "The bucket does not exist. Check the bucket name and the region.";
  if (c == "ProbeListFailed") {
    return "These keys cannot list the bucket. Check the keys, the bucket name and the region.";
  }
  if (c == "ProbeWriteFailed")
    return "These keys can list the bucket but not write to it. Check that they may write.";
  if (s == 413 || c == "EntityTooLarge") return "The storage refused this as too large.";
  if (s == 405 || s == 501 || c == "NotImplemented" || c == "NotSupported") {
    return "The storage does not do what this needs.";
  }
  // With neither a status nor a code there is no answer to quote, so the sentence says that the
  // reply was not as expected instead of calling it a refusal.
  if (!s && !c)
    return "The storage did not answer the way the app needs. The log under Settings has the details.";
  return "The storage refused this. The log under Settings has its answer.";
}

std::optional<std::string> knownErrorMessage(const std::exception& error) {
  // A wrapper around a provider's error is looked through.
  if (auto* nested = dynamic_cast<const std::nested_exception*>(&error); nested && nested->nested_ptr()) {
    // Once something is nested, the outer error is not considered any more, even if the inner one
    // turns out to be unknown. The two overloads call each other until the innermost error is
    // reached.
    return knownErrorMessage(nested->nested_ptr());
  }
  // Kinds of other subsystems come first: some of them are StoreExceptions' neighbours.
  if (!dynamic_cast<const StoreException*>(&error)) {
    if (auto known = classify(error)) return sentenceOf(*known);
    return std::nullopt;
  }
  // The cast needs no further check, because the dynamic_cast above has already shown the type.
  // Store errors always get a sentence, so an empty result can come only from other errors.
  return storeErrorMessage(static_cast<const StoreException&>(error));
}

std::optional<std::string> knownErrorMessage(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so it has to be caught here.
  if (!error) return std::nullopt;
  try {
    // Rethrowing is the standard way to reach the object behind an exception_ptr. Something thrown
    // that is not a std::exception carries no readable type here and counts as unknown.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return knownErrorMessage(e);
  } catch (...) {
    return std::nullopt;
  }
}

// The action must be a verb phrase without a final full stop: "rename the folder" gives "Could not
// rename the folder." It is used only when the error itself has no known sentence.
std::string errorMessage(const std::exception& error, const std::optional<std::string>& action) {
  if (auto known = knownErrorMessage(error)) return *known;
  if (action) return "Could not " + *action + ".";
  return "That did not work.";
}

// A null pointer is accepted and treated like an unknown error, so it yields the action sentence
// or the general one.
std::string errorMessage(const std::exception_ptr& error, const std::optional<std::string>& action) {
  if (auto known = knownErrorMessage(error)) return *known;
  if (action) return "Could not " + *action + ".";
  return "That did not work.";
}

}  // namespace ombrel::storage
