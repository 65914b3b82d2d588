/*
 * Checks that the recovery phrase page shows the words belonging to its page key, copies them
 * through a callback and drops them when it closes. A rig stands in for the host: it looks up the
 * phrase by key, records what is copied with an answer the test can change, and collects toasts.
 * The first test drives the model alone and also searches the log for the phrase. The second shows
 * the same model in a window at two sizes.
 */
#include "features/settings/screens/recovery_key_model.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/log/log.h"
#include "core/ui/tests/ui_harness.h"
#include "features/settings/screens/settings_screen.h"
#include "testing/src/spin_until.h"

namespace ombrel::settings::recovery_key_test {

// Exactly 24 words with single spaces between them; the test counts on that number and on
// "abandon" being the first.
const char* const kPhrase =
    "abandon ability able about above absent absorb abstract absurd abuse access accident account accuse "
    "achieve "
    "acid acoustic acquire across act action actor actress actual";

// The page's words and their copy; the copy answers as the host would.
class RecoveryKeyRig {
 public:
  RecoveryKeyModel model{[](const std::string& key) -> std::optional<std::string> {
                           // The spaces in front and the line break behind are there on purpose:
                           // the copied text is later compared with the bare phrase, so the model
                           // has to strip them.
                           if (key == "page-1") return std::string("  ") + kPhrase + "\n";
                           return std::nullopt;
                         },
                         [this](std::string text) -> QCoro::Task<ChannelReply> {
                           // The callbacks hold the rig's address, so a rig must stay where it was
                           // built while its model is in use.
                           copied.push_back(text);
                           co_return answer;
                         },
                         [this](std::string text, bool error) {
                           toasts.push_back({text, error});
                         }};
  ChannelReply answer = ChannelReply::success(ChannelValue(true));
  std::vector<std::string> copied;
  std::vector<std::pair<std::string, bool>> toasts;
};

TEST(RecoveryKeyPage, ShowsTheWordsOfItsOwnPageAndCopiesThemConcealed) {
  configureLogging();
  Log::setConsole(false);
  RecoveryKeyRig rig;
  // The lookup knows only "page-1", so another key leaves the page without words.
  rig.model.prepare({{"key", "page-2"}});
  EXPECT_TRUE(rig.model.words().isEmpty());
  rig.model.prepare({{"key", "page-1"}});
  ASSERT_EQ(rig.model.words().size(), 24);
  EXPECT_EQ(rig.model.words().front(), "abandon");

  rig.model.copy();
  // The copy runs as a coroutine, so its toast may come after copy() has returned; the toast is
  // the sign that the round trip is done.
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.toasts.empty(); }));
  EXPECT_EQ(rig.copied, (std::vector<std::string>{kPhrase}));
  EXPECT_EQ(rig.toasts.back(),
            (std::pair<std::string, bool>{"Copied. It leaves the clipboard after 2 minutes.", false}));

  rig.answer = ChannelReply::error("no_clipboard");
  rig.model.copy();
  // The first copy's toast is still in the list, so the wait is for a second one and not just for
  // a list that isn't empty.
  ASSERT_TRUE(testing::spinUntil([&] { return rig.toasts.size() == 2; }));
  EXPECT_EQ(rig.toasts.back(), (std::pair<std::string, bool>{"The phrase could not be copied.", true}));
  for (const LogEntry& entry : Log::buffer().entries())
    EXPECT_EQ(entry.message.find("abandon"), std::string::npos);

  rig.model.close();
  EXPECT_TRUE(rig.model.words().isEmpty());
}

class RecoveryKeyView : public ::testing::Test {
 protected:
  RecoveryKeyView() { registerSettingsScreen(); }
  QQuickWindow* load(int width, int height) {
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("recoveryModel"), &rig_.model);
    return ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("RecoveryKeyScreen"), {model: recoveryModel})
  })"),
                    width, height);
  }
  // Kept before ui_ so that the window goes first and the model it shows goes after it.
  RecoveryKeyRig rig_;
  testing::UiHarness ui_;
};

TEST_F(RecoveryKeyView, TheWordsWideAndNarrow) {
  rig_.model.prepare({{"key", "page-1"}});
  ASSERT_TRUE(load(760, 560));
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("recovery_key_wide")), "");
  // Leaving the page dropped its words; a new one has its own.
  EXPECT_TRUE(load(400, 720) && rig_.model.words().isEmpty());
  // The words are set again after the load, because setting them before it would have them cleared
  // when the old page goes.
  rig_.model.prepare({{"key", "page-1"}});
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("recovery_key_narrow")), "");
}

}  // namespace ombrel::settings::recovery_key_test
