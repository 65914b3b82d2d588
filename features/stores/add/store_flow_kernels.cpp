/*
 * Turns the state of the add and change flow into step lists, headings, names, records, field
 * problems and sentences. The functions keep no state and wait for nothing: the caller passes in
 * what it knows and gets a value back. flowSteps() is the base for both moving between steps and
 * the numbers in stepHeading(). A suggested name comes from defaultStoreName() and
 * storePlaceName(), is made distinct by distinctStoreName() and settled by finalStoreName(). The
 * validators answer with a message, or with nothing when the value will do.
 */
#include "features/stores/add/store_flow_kernels.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/container/provider_container.h"
#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "features/onboarding/flow/pasted_endpoint.h"
#include "features/stores/mirror/mirror_controller.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

using storage::StoreKind;
using storage::StoreRole;

// The order here is the order of the flow, since steps are found by their position in this list.
// S3 and WebDAV have six steps; Dropbox, OneDrive and an unset kind have five.
std::vector<FlowStep> flowSteps(std::optional<StoreKind> kind) {
  std::vector<FlowStep> steps{FlowStep::kind};
  if (kind == StoreKind::s3 || kind == StoreKind::webdav) steps.push_back(FlowStep::provider);
  steps.insert(steps.end(), {FlowStep::connect, FlowStep::name, FlowStep::holds, FlowStep::contents});
  return steps;
}

// The switch has no default, so a compiler can warn when a new kind is not handled; the last
// return covers a value outside the enumerators.
std::string kindLabel(std::optional<StoreKind> kind) {
  if (!kind) return "store";
  switch (*kind) {
    case StoreKind::s3:
      return "S3 bucket";
    case StoreKind::webdav:
      return "WebDAV";
    case StoreKind::dropbox:
      return "Dropbox";
    case StoreKind::onedrive:
      return "OneDrive";
  }
  return "store";
}

StoreRole startingRole(StoreKind kind) {
  return kind == StoreKind::s3 ? StoreRole::library : StoreRole::photos;
}

// An unset kind equals neither value and gives false.
bool signsIn(std::optional<StoreKind> kind) {
  return kind == StoreKind::dropbox || kind == StoreKind::onedrive;
}

namespace {

// The order of the tests matters: a guide's wording comes before that of the kind. S3 and an unset
// kind reach the last sentence.
std::string connectSubtitle(const StepContext& context, bool guided) {
  if (guided) return "Ombrel writes a test file to check what you enter.";
  if (signsIn(context.kind))
    return "The sign-in happens in your browser. Ombrel gets a folder of its own and sees nothing else.";
  if (context.kind == StoreKind::webdav)
    return "The address, the user and an app password. Ombrel writes a test file to check them.";
  return "The keys from the provider's console. Ombrel writes a test file to check them.";
}

}  // namespace

// The numbers come from the step's place in flowSteps(): connect is step 2 of 5 for Dropbox and
// step 3 of 6 for S3. A step that is not in the list leaves both numbers empty.
StepHeading stepHeading(FlowStep step, const StepContext& context, bool guided) {
  StepHeading heading;
  const auto steps = flowSteps(context.kind);
  if (auto at = std::find(steps.begin(), steps.end(), step); at != steps.end()) {
    heading.step = static_cast<int>(at - steps.begin()) + 1;
    heading.steps = static_cast<int>(steps.size());
  }
  switch (step) {
    case FlowStep::kind:
      heading.title = "Which service?";
      heading.subtitle = "Where the photos should go. Each store gets a folder or a bucket of its own.";
      break;
    case FlowStep::provider:
      heading.title = context.kind == StoreKind::webdav ? "Which WebDAV service?" : "Which S3 service?";
      heading.subtitle = "Pick yours for a short guide and a form filled in as far as it goes.";
      break;
    case FlowStep::connect:
      // A change consists of this step alone, so the numbers found above are taken out again.
      if (context.editing) {
        heading.title = "Change " + context.oldName;
        heading.step.reset();
        heading.steps.reset();
      } else if (signsIn(context.kind)) {
        heading.title = "Sign in to " + kindLabel(context.kind);
      } else {
        heading.title = context.kind == StoreKind::webdav ? "Connect the folder" : "Connect the bucket";
      }
      // A change gets the plain wording even when the caller passes guided as true.
      heading.subtitle = connectSubtitle(context, guided && !context.editing);
      break;
    case FlowStep::name:
      heading.title = "Name it";
      heading.subtitle = "This is how it shows on every device.";
      break;
    case FlowStep::holds:
      heading.title = "What it holds";
      heading.subtitle = "A full copy of the library, or only what you send there.";
      break;
    case FlowStep::contents:
      heading.title = "What goes there?";
      // A library store takes everything, so nothing is ticked and the subtitle stays empty.
      if (context.role == StoreRole::photos)
        heading.subtitle = "Tick albums and folders to copy to " + context.previewName +
                           ". They stay where they are now, too.";
      break;
  }
  return heading;
}

// An address that does not parse gives an empty name here; finalStoreName() later turns an empty
// default into "Store".
std::string defaultStoreName(std::optional<StoreKind> kind, std::string_view bucket,
                             std::string_view address) {
  if (!kind) return "";
  switch (*kind) {
    case StoreKind::s3:
      return std::string(storage::trimSpace(bucket));
    case StoreKind::webdav: {
      auto url = storage::parseUrl(storage::trimSpace(address));
      return url ? url->host : "";
    }
    case StoreKind::dropbox:
      return "Dropbox";
    case StoreKind::onedrive:
      return "OneDrive";
  }
  return "";
}

// Gives an empty text when the parts do not name a place, which distinctStoreName() reads as
// having no place to offer. A bucket "photos" at host H becomes "photos on H".
std::string storePlaceName(std::optional<StoreKind> kind, std::string_view bucket, std::string_view endpoint,
                           std::string_view address) {
  if (!kind) return "";
  switch (*kind) {
    case StoreKind::s3: {
      const std::string name(storage::trimSpace(bucket));
      std::string text(storage::trimSpace(endpoint));
      // An endpoint may be typed as a bare host. The scheme is put in front so that parseUrl can
      // split off the host; it does not show in the result.
      if (text.find("://") == std::string::npos) text = "https://" + text;
      auto url = storage::parseUrl(text);
      return name.empty() || !url || url->host.empty() ? "" : name + " on " + url->host;
    }
    case StoreKind::webdav: {
      auto url = storage::parseUrl(storage::trimSpace(address));
      if (!url) return "";
      std::string path = url->path;
      // The same folder typed with or without a closing slash must give the same text: /me/photos/
      // becomes /me/photos. A path of slashes alone becomes empty and leaves just the host.
      while (!path.empty() && path.back() == '/')
        path.pop_back();
      return url->host + path;
    }
    case StoreKind::dropbox:
    case StoreKind::onedrive:
      return "";
  }
  return "";
}

namespace {

// A form for comparing names, not for showing them. The cast to unsigned char is needed because
// tolower is undefined for negative values other than EOF.
std::string foldedName(std::string_view name) {
  std::string folded(storage::trimSpace(name));
  for (char& c : folded)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

// With "Photos" wanted, "photos" and "Photos 2" taken and no place, the result is "Photos 3". The
// loop ends because taken is finite and each number gives a new candidate.
std::string distinctStoreName(const std::string& name, const std::string& place,
                              const std::vector<std::string>& taken) {
  if (name.empty()) return name;
  auto free = [&](const std::string& candidate) {
    const std::string folded = foldedName(candidate);
    return std::none_of(taken.begin(), taken.end(),
                        [&](const std::string& other) { return foldedName(other) == folded; });
  };
  if (free(name)) return name;
  if (!place.empty() && free(place)) return place;
  for (int n = 2;; ++n) {
    std::string numbered = name + " " + std::to_string(n);
    if (free(numbered)) return numbered;
  }
}

// A typed name of blanks alone counts as not typed, so it falls through to the default.
std::string finalStoreName(std::string_view typed, std::string_view defaultName) {
  auto trimmed = storage::trimSpace(typed);
  if (!trimmed.empty()) return std::string(trimmed);
  if (!defaultName.empty()) return std::string(defaultName);
  return "Store";
}

// The colours are assigned over the whole list, so the new store has to be in it exactly once. An
// entry with its id is taken out first, then the new one goes to the end. The list is the
// function's own copy.
int newStoreColour(const std::string& homeId, std::vector<StoreListEntry> list, const StoreListEntry& added) {
  std::erase_if(list, [&](const StoreListEntry& entry) { return entry.id == added.id; });
  list.push_back(added);
  const auto colours = assignStoreColors(homeId, list);
  auto found = colours.find(added.id);
  return found == colours.end() ? 1 : found->second;
}

// Builds a new record and leaves the checked one as it is, so an add that failed can be tried
// again with another name or role.
storage::StoreRecord finalRecord(const storage::StoreRecord& checked, std::string_view typedName,
                                 std::string_view defaultName, StoreRole role, int colour) {
  return checked
      .copyWith(std::nullopt, std::nullopt, std::nullopt, finalStoreName(typedName, defaultName),
                std::string(storage::nameOf(role)))
      .withColor(colour);
}

namespace {

// Each provider's public S3 endpoint domain, in the order they are tested.
constexpr std::array<std::string_view, 7> kProviderDomains{"your-objectstorage.com",
                                                           "r2.cloudflarestorage.com",
                                                           "amazonaws.com",
                                                           "backblazeb2.com",
                                                           "wasabisys.com",
                                                           "scw.cloud",
                                                           "idrivee2.com"};

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Two buckets count as one provider when this text is equal. A listed domain matches itself or a
// host that ends in it after a dot: x.scw.cloud gives scw.cloud, while myscw.cloud does not match
// the list. Other hosts go on to the label rules below.
std::string providerFamily(std::string_view hostText) {
  const std::string host = lower(hostText);
  for (auto domain : kProviderDomains) {
    // The size test comes before the index, which would otherwise wrap below zero when host and
    // domain are equally long.
    if (host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                           host[host.size() - domain.size() - 1] == '.'))
      return std::string(domain);
  }
  std::vector<std::string_view> labels;
  for (size_t start = 0;;) {
    auto dot = host.find('.', start);
    // The labels are views into host, so host must stay unchanged until the return.
    labels.push_back(std::string_view(host).substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  const auto& last = labels.back();
  const bool numeric = !last.empty() && std::all_of(last.begin(), last.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
  // A last label of digits marks a numeric address, and a colon a port or an IPv6 address;
  // shortening those would join unrelated hosts. Otherwise a.b.example.net gives example.net.
  if (numeric || host.find(':') != std::string::npos || labels.size() <= 2) return host;
  return std::string(labels[labels.size() - 2]) + "." + std::string(last);
}

// Compares just the first part of each identity, so two buckets with different names at one
// provider still count as the same provider.
bool sameProviderFamily(const storage::S3Config& a, const storage::S3Config& b) {
  return providerFamily(std::get<0>(a.bucketIdentity())) == providerFamily(std::get<0>(b.bucketIdentity()));
}

std::optional<std::string> requiredProblem(std::string_view value) {
  if (storage::trimSpace(value).empty()) return "Required";
  return std::nullopt;
}

// On a change an empty secret is no problem, because candidateSecret() then takes the stored one.
// An S3 secret that was typed is checked in both cases.
std::optional<std::string> secretProblemFor(StoreKind kind, bool editing, std::string_view value) {
  if (kind == StoreKind::s3) {
    if (!editing || !value.empty()) return secretKeyProblem(value);
    return std::nullopt;
  }
  if (editing) return std::nullopt;
  // A password may be blanks only at its ends, but never blanks alone.
  return requiredProblem(value);
}

// The access key is checked against the secret it will be used with: the typed one, or on a change
// with nothing typed the stored one.
std::optional<std::string> accessKeyProblemFor(std::string_view value, std::string_view secret,
                                               std::string_view storedSecret, bool editing, bool compare) {
  std::string_view other = storage::trimSpace(secret);
  if (other.empty() && editing) other = storedSecret;
  return accessKeyProblem(value, other, compare);
}

// The first test comes before the others because they read the scheme and count on "://" being
// there.
std::optional<std::string> addressProblemFor(StoreKind kind, std::string_view value) {
  const auto trimmed = storage::trimSpace(value);
  auto url = storage::parseUrl(trimmed);
  if (!url || url->host.empty() || url->scheme.empty()) return "Enter the full address, with https://";
  // An in-memory bucket would lose every original at exit while the library counted them as kept.
  if (kind == StoreKind::s3 && url->scheme != "http" && url->scheme != "https")
    return "The endpoint has to start with https:// or http://.";
  if (kind == StoreKind::webdav) {
    // Only the part up to the first /, ? or # is searched, so an @ in the folder path is accepted
    // while one in front of the host is refused.
    auto rest = trimmed.substr(trimmed.find("://") + 3);
    if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos)
      return "The user and the password go into their own fields, not into the address.";
    if (!storage::isHttpsOrLoopback(trimmed)) return "WebDAV needs https, or http to this computer.";
  }
  return std::nullopt;
}

std::string candidateSecret(StoreKind kind, const std::string& typed, bool editing,
                            const std::string& stored) {
  std::string secret = kind == StoreKind::webdav ? typed : std::string(storage::trimSpace(typed));
  if (secret.empty() && editing) return stored;
  return secret;
}

// Rethrows to learn the exception's type, so the pointer must not be null. The running-copy case
// is told by its text, compared as a string and not as a pointer. Whatever else arrives is
// swallowed here and worded by errorMessage.
std::string changeFailedText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const StateError& state) {
    if (std::string_view(state.what()) == kPassRunning) return kCopyRunningText;
  } catch (...) {
  }
  return storage::errorMessage(error, std::string("check the store"));
}

// Meant for one link or more; the caller asks for it when the count is above zero. 1 begins with
// "A shared link is", 3 with "3 shared links are".
std::string linksBlockingText(int64_t links) {
  const bool one = links == 1;
  std::string text = one ? "A shared link is" : formatCount(links) + " shared links are";
  text += " made here. ";
  text += one ? "It keeps" : "They keep";
  text += " working in this bucket when the store points at another, and the app could not take ";
  text += one ? "it" : "them";
  text += " down any more. Withdraw ";
  text += one ? "it" : "them";
  text += " under Shared links first, and try again once ";
  text += one ? "it is" : "they are";
  text += " gone from there.";
  return text;
}

std::string freeText(std::optional<int64_t> freeBytes) {
  if (!freeBytes) return "It reports no limit.";
  return formatBytes(*freeBytes) + " free there.";
}

// Warns when both sizes are known and the free space is the smaller one. Equal sizes fit. With 5
// GB of library and 2 GB free it warns; with an unknown free size it says that no limit is
// reported.
FitText fitText(std::optional<int64_t> librarySize, std::optional<int64_t> freeBytes) {
  if (!librarySize || !freeBytes || *freeBytes >= *librarySize) {
    std::string text;
    if (librarySize) text = "The library is " + formatBytes(*librarySize) + ". ";
    return {text + freeText(freeBytes), false};
  }
  return {"Too small for everything: the library is " + formatBytes(*librarySize) + " and " +
              formatBytes(*freeBytes) + " is free. It would fill up.",
          true};
}

// Ticks count for a photos store alone, so those made before a switch to the library role do not
// show in the label.
std::string addButtonLabel(bool busy, StoreRole role, size_t ticked) {
  if (busy) return "Adding";
  if (role == StoreRole::photos && ticked > 0) return "Add and send " + std::to_string(ticked);
  return "Add";
}

// For a library store the count of changed collections is ignored, since the full copy covers
// them.
std::string addedToast(const std::string& name, StoreRole role, int changedCollections) {
  if (role == StoreRole::library)
    return name + " added. The copy starts in a moment; Activity shows how far.";
  if (changedCollections <= 0) return name + " added.";
  if (changedCollections == 1) return name + " added. One album starts moving there.";
  return name + " added. " + std::to_string(changedCollections) + " albums and folders start moving there.";
}

}  // namespace ombrel::stores
