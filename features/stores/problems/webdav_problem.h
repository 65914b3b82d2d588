#pragma once
// One plain sentence for every way a WebDAV folder can fail to become a store.
#include <exception>
#include <optional>
#include <string>

namespace ombrel {

namespace storage {
struct WebDavProbe;
}
struct WebDavPreset;

enum class WebDavProblem {
  unreachable,
  untrustedCertificate,
  addressNotFound,
  notWebDav,
  loginRefused,
  writeRefused,
  full,
  unavailable,
  holdsOtherFiles,
  otherLibrary,
  unreadableBundle,
  other,
};

// Why the place check refused a folder as a store.
enum class MirrorRejection { sameBucket, unreachable, otherLibrary, unreadableBundle, notEmpty };

// The WebDAV offer the user picked: its name, and its preset when it has one.
struct WebDavOffer {
  std::string name;
  const WebDavPreset* preset = nullptr;
};

// The problem behind a thrown error, a failed probe or a refused place, in that order; none when nothing is
// wrong. An error that is no store error is `other`.
std::optional<WebDavProblem> webDavProblemOf(std::optional<MirrorRejection> check,
                                             const std::exception_ptr& error,
                                             const storage::WebDavProbe* probe);

// The problem behind one store error; `davHeader` as the probe saw it (none without a probe).
WebDavProblem webDavProblemOfError(const std::exception_ptr& error, std::optional<bool> davHeader);

// The user's sentence, worded with the offer's name and preset where there is one.
std::string describeWebDavProblem(WebDavProblem problem, const std::optional<WebDavOffer>& offer);

// The flow's sentence: the problem's, worded for the chosen offer; a place that failed for no known
// reason gets the text of `other`, never silence.
std::string webDavProblemText(std::optional<WebDavProblem> problem, const std::optional<WebDavOffer>& offer);

}  // namespace ombrel
