/*
 * Reduces a session state to its kind or bundle, parses stored bytes into a bundle copy, and
 * builds the errors that carry data. Store objects and raw bytes go through the same parser, and
 * its failure leaves no copy behind. Counts and leftover parts go into both the error text and
 * fields that handlers can read.
 */
#include "core/session/session_states.h"

#include <sodium.h>

namespace ombrel {

SessionStateKind kindOf(const SessionState& state) {
  if (std::holds_alternative<Locked>(state)) return SessionStateKind::Locked;
  if (std::holds_alternative<Unlocked>(state)) return SessionStateKind::Unlocked;
  // A state type added to the variant without a branch above would also be reported as NeedsSetup.
  return SessionStateKind::NeedsSetup;
}

BundlePtr bundleOf(const SessionState& state) {
  if (auto* locked = std::get_if<Locked>(&state)) return locked->bundle;
  if (auto* unlocked = std::get_if<Unlocked>(&state)) return unlocked->bundle;
  return nullptr;
}

BundleCopy BundleCopy::fromBytes(Bytes bytes, std::optional<std::string> etag) {
  // Parsing must read the bytes before the next line moves them away.
  auto bundle = std::make_shared<const crypto::KeyBundleV1>(crypto::KeyBundleV1::parse(bytes));
  return BundleCopy{std::move(bundle), std::move(bytes), std::move(etag)};
}

BundleCopy BundleCopy::fromObject(storage::ObjectData object) {
  return fromBytes(std::move(object.bytes), std::move(object.info.etag));
}

SessionException::SessionException(std::string message, std::optional<std::string> place)
    : std::runtime_error("SessionException: " + message),
      message_(std::move(message)),
      place_(std::move(place)) {}

UnsentWork::UnsentWork(int64_t operations, int64_t uploads)
    : SessionException("unsent work: " + std::to_string(operations) + " operations, " +
                       std::to_string(uploads) + " uploads"),
      operations_(operations),
      uploads_(uploads) {}

namespace {

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    // With three parts, i = 1 adds ", " and i = 2 adds " and "; an empty list gives an empty text.
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace

// The base class is initialised first, so listed(left) reads the parts before they move into
// left_.
SignOutIncomplete::SignOutIncomplete(std::vector<std::string> left, std::exception_ptr cause)
    : SessionException("sign-out left " + listed(left)), left_(std::move(left)), cause_(std::move(cause)) {}

storage::KnownError SignOutIncomplete::knownError() const {
  return {storage::KnownErrorKind::signOutIncomplete, listed(left_)};
}

LibraryCreatedUnopened::LibraryCreatedUnopened(std::string recoveryPhrase)
    : SessionException("library created but not opened on this device"),
      phrase_(new std::string(std::move(recoveryPhrase)), [](std::string* phrase) {
        // Runs once, when the last shared_ptr to the phrase goes; freeing alone would not clear
        // the bytes.
        if (!phrase->empty()) sodium_memzero(phrase->data(), phrase->size());
        delete phrase;
      }) {
  if (!recoveryPhrase.empty()) sodium_memzero(recoveryPhrase.data(), recoveryPhrase.size());
}

}  // namespace ombrel
