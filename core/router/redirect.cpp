/*
 * Decides from the session state whether a matched path may stay or gives way to another one.
 * Every target it returns is a path that the same state lets stay, so asking again with the result
 * settles at once.
 */
#include "core/router/redirect.h"

namespace ombrel {

std::optional<std::string> sessionRedirect(std::optional<SessionStateKind> session, bool onboardingModeSet,
                                           std::string_view matchedLocation) {
  // A prefix test, so nested pages such as "/onboarding/storage" count as onboarding too.
  const bool onboarding = matchedLocation.starts_with("/onboarding");
  auto leadTo = [&](std::string_view target) -> std::optional<std::string> {
    if (matchedLocation == target) return std::nullopt;
    return std::string(target);
  };
  if (!session) return leadTo("/splash");
  switch (*session) {
    case SessionStateKind::NeedsSetup:
      if (onboarding) return std::nullopt;
      return std::string("/onboarding");
    case SessionStateKind::Locked:
      return leadTo("/unlock");
    case SessionStateKind::Unlocked:
      if (onboarding) return onboardingModeSet ? std::nullopt : std::optional<std::string>("/");
      if (matchedLocation == "/splash" || matchedLocation == "/unlock") return std::string("/");
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace ombrel
