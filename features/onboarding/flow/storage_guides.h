#pragma once
// Step-by-step guides through a provider's console, with the form's fields placed in the steps where their
// values appear, and their shorter form for a device that joins a library.
#include <optional>
#include <string>
#include <vector>

#include "features/onboarding/flow/storage_options.h"

namespace ombrel {

enum class GuideInputKind { region, endpoint, bucket, keys, user, password, field };

enum class GuideIcon { signIn, settings, location, bucket, name, lock, address, folder, user, key, paste };

struct GuideInput {
  std::optional<std::string> key;  // the WebDAV field key of a `field` input
  GuideInputKind kind;
};

struct GuideStep {
  // One line: parts between "**" pairs are framed labels, "›" separates menu levels.
  std::string title;
  GuideIcon icon;
  std::optional<std::string> detail;
  std::vector<GuideInput> inputs;
  std::optional<std::string> joinTitle;
  std::optional<std::string> joinDetail;
  bool keepOnJoin = false;

  // What a step shows: the join texts when joining and the step has a join title.
  const std::string& shownTitle(bool join) const { return join && joinTitle ? *joinTitle : title; }
  const std::optional<std::string>& shownDetail(bool join) const {
    return join && joinTitle ? joinDetail : detail;
  }
};

struct StorageGuide {
  std::string joinIntro;
  std::string linkTitle;
  std::string signUpUrl;
  std::string signInUrl;
  std::vector<GuideStep> allSteps;

  // Creating: every step. Joining: the steps kept on join or with a join title.
  std::vector<const GuideStep*> steps(bool join) const;
};

// The option's guide; none for the options with screens of their own.
const StorageGuide* storageGuideFor(StorageOptionId id);
// The guide of a WebDAV option by its slug; none for "other-webdav" and unknown slugs.
const StorageGuide* webDavGuideFor(std::string_view slug);

// A title cut into its parts: plain text, framed labels and menu separators.
struct TitlePart {
  enum class Kind { text, label, separator };
  Kind kind;
  std::string text;
  bool operator==(const TitlePart&) const = default;
};
std::vector<TitlePart> titleParts(const std::string& title);

}  // namespace ombrel
