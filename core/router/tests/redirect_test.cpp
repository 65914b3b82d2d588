/*
 * Runs sessionRedirect as a plain function, without a router, over rows of session state, draft
 * mode and location. Each row names the expected target, or nothing where the location may stay.
 */
#include "core/router/redirect.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

struct RedirectCase {
  // Empty while the session has no state; those rows end on "/splash" whatever the mode flag says.
  std::optional<SessionStateKind> session;
  bool modeSet;
  const char* location;
  std::optional<std::string> result;  // nothing: stays
};

TEST(RedirectTest, SendsEachSessionStateToItsPlace) {
  using enum SessionStateKind;
  const std::optional<SessionStateKind> none;
  // The targets are themselves places that stay under the same state, so a redirect settles after
  // one step: NeedsSetup turns "/" into "/onboarding", which stays. The mode flag decides the
  // unlocked "/onboarding/recovery" rows: set, the page stays; unset, it goes to "/".
  const RedirectCase cases[] = {
      {none, false, "/splash", std::nullopt},
      {none, false, "/", "/splash"},
      {none, true, "/onboarding", "/splash"},
      {none, false, "/unlock", "/splash"},
      {none, false, "/settings/devices", "/splash"},
      {NeedsSetup, false, "/onboarding", std::nullopt},
      {NeedsSetup, false, "/onboarding/join", std::nullopt},
      {NeedsSetup, false, "/onboarding/storage/webdav/nextcloud", std::nullopt},
      {NeedsSetup, false, "/unlock", "/onboarding"},
      {NeedsSetup, false, "/", "/onboarding"},
      {NeedsSetup, false, "/splash", "/onboarding"},
      {Locked, false, "/unlock", std::nullopt},
      {Locked, false, "/settings/devices", "/unlock"},
      {Locked, true, "/onboarding/recovery", "/unlock"},
      {Locked, false, "/splash", "/unlock"},
      {Unlocked, true, "/onboarding/recovery", std::nullopt},
      {Unlocked, false, "/onboarding/recovery", "/"},
      {Unlocked, false, "/onboarding", "/"},
      {Unlocked, false, "/splash", "/"},
      {Unlocked, true, "/unlock", "/"},
      {Unlocked, false, "/", std::nullopt},
      {Unlocked, false, "/settings/devices", std::nullopt},
      {Unlocked, false, "/viewer", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.location) + " state " +
                 (c.session ? std::to_string(int(*c.session)) : "none") + (c.modeSet ? " mode set" : ""));
    EXPECT_EQ(sessionRedirect(c.session, c.modeSet, c.location), c.result);
  }
}

}  // namespace
}  // namespace ombrel
