#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/session/session_state.h"

namespace ombrel {

// Where the session's state sends a matched location: the new location, or nothing to stay.
// No state yet: only "/splash" stays. NeedsSetup: only onboarding locations stay. Locked: only "/unlock"
// stays. Unlocked: "/splash" and "/unlock" lead to "/", onboarding locations too unless the onboarding
// draft has a mode (the flow is still under way).
std::optional<std::string> sessionRedirect(std::optional<SessionStateKind> session, bool onboardingModeSet,
                                           std::string_view matchedLocation);

}  // namespace ombrel
