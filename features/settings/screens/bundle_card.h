#pragma once

#include <optional>
#include <string>

#include "core/session/session_states.h"

namespace ombrel::settings {

enum class BundleAction { none, switchLibrary, restore, accept };

struct BundleCardFace {
  std::string title;
  std::string text;
  BundleAction action = BundleAction::none;
  std::string actionLabel;
  std::string icon;
  bool operator==(const BundleCardFace&) const = default;
};

// What the card says for the session's comparison; none when the copies agree or nothing was checked.
// `remembersOlder`: the session keeps the bucket's older copy, the one a write-back replaces; without it
// a lower write cannot be written over and the bundle reads as one this key does not open.
std::optional<BundleCardFace> bundleCardFace(const SessionState* state, bool remembersOlder,
                                             const std::string& place);

// The secret the bundle dialog closes with, or the error it shows.
struct BundleSecret {
  std::optional<std::string> passphrase;
  std::optional<std::string> recoveryPhrase;
  std::optional<std::string> error;
};
// `mnemonic`: the recovery-phrase field is the chosen one. Nothing at all for an empty passphrase.
std::optional<BundleSecret> bundleSecretOf(bool mnemonic, const std::string& passphrase,
                                           const std::string& phrase);

}  // namespace ombrel::settings
