// The review's wiring: opening a review shows its page, one review at a time, and closing lets it go.
#include "features/chats/review/chat_review_wiring.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core/router/route_table.h"
#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "features/chats/review/chat_review_controller.h"
#include "features/chats/screens/chats_model.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::wiring_test {

class Unlocked final : public RouterInputs {
 public:
  std::optional<SessionStateKind> session() const override { return SessionStateKind::Unlocked; }
  bool onboardingModeSet() const override { return false; }
};

struct WiringRig {
  testing::TempDir dir;
  testing::FakeClock clock;
  Unlocked inputs;
  std::shared_ptr<Router> router = std::make_shared<Router>(buildRouteTable(), inputs, clock);
  ProviderContainer container{
      {routerProvider.overrideWithValue(router),
       appDirsProvider.overrideWithValue(AppDirs(dir.path() / "s", dir.path() / "c"))}};
  ChatReviewWiring wiring{container, nullptr};
  QObject* model() { return FeatureScreens::instance().modelOf(QStringLiteral("ChatReviewScreen")); }
};

TEST(ChatReviewWiring, AReviewShowsItsPageOneAtATimeAndGoesWhenItsPageCloses) {
  WiringRig rig;
  rig.router->go("/settings/chats");
  int firstClosed = 0, secondClosed = 0;
  openChatReview((rig.dir.path() / "missing.zip").string(), "Family", [&] { ++firstClosed; });
  EXPECT_EQ(rig.router->currentLocation(), "/settings/chats/review");
  auto* first = qobject_cast<ChatReviewController*>(rig.model());
  ASSERT_TRUE(first);

  // A second review takes the place of the first, whose caller hears that it ended.
  openChatReview((rig.dir.path() / "other.zip").string(), "Team", [&] { ++secondClosed; });
  EXPECT_EQ(firstClosed, 1);
  auto* second = qobject_cast<ChatReviewController*>(rig.model());
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);

  // Closing the page drops the review and tells its caller once.
  second->closeScreen();
  EXPECT_EQ(rig.model(), nullptr);
  EXPECT_EQ(secondClosed, 1);
  EXPECT_EQ(firstClosed, 1);
}

}  // namespace ombrel::chats::wiring_test
