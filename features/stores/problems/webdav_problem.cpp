#include "features/stores/problems/webdav_problem.h"

#include "core_storage/src/common/http_client.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "features/onboarding/flow/webdav_presets.h"

namespace ombrel {
namespace {

bool isTlsFailure(const std::exception_ptr& cause) {
  if (!cause) return false;
  try {
    std::rethrow_exception(cause);
  } catch (const storage::TransportError& transport) {
    return transport.isTls();
  } catch (...) {
  }
  return false;
}

WebDavProblem problemOfStoreError(const storage::StoreException& error, std::optional<bool> davHeader) {
  if (auto* network = dynamic_cast<const storage::StoreNetworkFailure*>(&error)) {
    return isTlsFailure(network->cause()) ? WebDavProblem::untrustedCertificate : WebDavProblem::unreachable;
  }
  const int status = error.status().value_or(0);
  if (dynamic_cast<const storage::StoreAuthFailure*>(&error)) {
    return status == 403 ? WebDavProblem::writeRefused : WebDavProblem::loginRefused;
  }
  if (dynamic_cast<const storage::StoreUnavailable*>(&error)) return WebDavProblem::unavailable;
  if (davHeader == false) return WebDavProblem::notWebDav;
  const std::string code = error.code().value_or("");
  if (code == "NotWebDav") return WebDavProblem::notWebDav;
  if (code == "BaseMissing") return WebDavProblem::addressNotFound;
  if (dynamic_cast<const storage::StoreFull*>(&error)) return WebDavProblem::full;
  if (status == 404 || status == 409) return WebDavProblem::addressNotFound;
  if ((status >= 300 && status <= 399) || status == 400 || status == 501) return WebDavProblem::notWebDav;
  if (status == 405) return WebDavProblem::writeRefused;
  if (code == "MkcolFailed") return WebDavProblem::writeRefused;
  return WebDavProblem::other;
}

std::string addressNotFoundText(const WebDavPreset* preset) {
  std::string labels;
  if (preset) {
    for (const WebDavField& field : preset->fields) {
      if (field.key == "folder") continue;
      if (!labels.empty()) labels += " and ";
      labels += field.label;
    }
  }
  if (labels.empty()) {
    return "Nothing is at this address. The app makes the last folder, but everything above it has to exist. "
           "Check the address letter by letter.";
  }
  return "Nothing is at this address. The app makes the folder, but what is above it has to exist. Check " +
         labels + ".";
}

std::string notWebDavText(const std::optional<WebDavOffer>& offer) {
  if (offer && offer->preset) {
    WebDavValues hints;
    for (const WebDavField& field : offer->preset->fields)
      hints[field.key] = field.hint;
    if (auto sample = offer->preset->endpointFor(hints)) {
      return "The server answered, but not as WebDAV. At " + offer->name +
             " the address looks like this: " + sample->toString();
    }
  }
  return "The server answered, but not as WebDAV. The WebDAV address is often not the one of the web page; "
         "the "
         "provider's help has it.";
}

std::string loginRefusedText(const std::optional<WebDavOffer>& offer) {
  std::string text = "The server refused the user or the password.";
  const WebDavPreset* preset = offer ? offer->preset : nullptr;
  if (!preset) return text + " If two-factor sign-in is on, try an app password.";
  if (!preset->userHint.empty()) text += " " + preset->userHint;
  const std::string place = webDavPresetSubtitle(preset);
  switch (preset->appPassword) {
    case WebDavAppPassword::always:
      text += " " + offer->name + " takes an app password here, not the account password" + place + ".";
      break;
    case WebDavAppPassword::withTwoFactor:
      text += " With two-factor sign-in on, it takes an app password" + place + ".";
      break;
    case WebDavAppPassword::never:
      break;
  }
  return text;
}

}  // namespace

WebDavProblem webDavProblemOfError(const std::exception_ptr& error, std::optional<bool> davHeader) {
  if (!error) return WebDavProblem::other;
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException& store) {
    return problemOfStoreError(store, davHeader);
  } catch (...) {
  }
  return WebDavProblem::other;
}

std::optional<WebDavProblem> webDavProblemOf(std::optional<MirrorRejection> check,
                                             const std::exception_ptr& error,
                                             const storage::WebDavProbe* probe) {
  if (error) return webDavProblemOfError(error, std::nullopt);
  if (probe && !probe->ok) {
    if (probe->errorPtr) return webDavProblemOfError(probe->errorPtr, probe->dav);
    if (probe->error) return problemOfStoreError(*probe->error, probe->dav);
    return WebDavProblem::other;
  }
  if (!check) return std::nullopt;
  switch (*check) {
    case MirrorRejection::notEmpty:
      return WebDavProblem::holdsOtherFiles;
    case MirrorRejection::otherLibrary:
      return WebDavProblem::otherLibrary;
    case MirrorRejection::unreadableBundle:
      return WebDavProblem::unreadableBundle;
    case MirrorRejection::unreachable:
    case MirrorRejection::sameBucket:
      return WebDavProblem::other;
  }
  return WebDavProblem::other;
}

std::string describeWebDavProblem(WebDavProblem problem, const std::optional<WebDavOffer>& offer) {
  switch (problem) {
    case WebDavProblem::unreachable:
      return "No answer from the server. Check the address and the connection.";
    case WebDavProblem::untrustedCertificate:
      return "The server's certificate is not trusted, so the app sent no password. The server needs a "
             "certificate from a known authority, such as Let's Encrypt.";
    case WebDavProblem::addressNotFound:
      return addressNotFoundText(offer ? offer->preset : nullptr);
    case WebDavProblem::notWebDav:
      return notWebDavText(offer);
    case WebDavProblem::loginRefused:
      return loginRefusedText(offer);
    case WebDavProblem::writeRefused:
      return "The server let you in but refused to write here. Check that this user may write in the folder.";
    case WebDavProblem::full:
      return "The server has no room left, not even for a test file.";
    case WebDavProblem::unavailable:
      return "The server had a problem and asked to try again later.";
    case WebDavProblem::holdsOtherFiles:
      return "This folder holds other files and no library. Name a new folder in the address; the app makes "
             "it.";
    case WebDavProblem::otherLibrary:
      return "This folder holds another library. Two libraries never share one.";
    case WebDavProblem::unreadableBundle:
      return "This folder holds a key bundle that cannot be read. Nothing was written to it.";
    case WebDavProblem::other:
      break;
  }
  return "The server did not take a test file in this folder. Check the address, the user and the password.";
}

std::string webDavProblemText(std::optional<WebDavProblem> problem, const std::optional<WebDavOffer>& offer) {
  return describeWebDavProblem(problem.value_or(WebDavProblem::other), offer);
}

}  // namespace ombrel
