// The content-search row in the running app: a real session and library, the root's wiring and the window
// with its shell. The model files are a folder of this test; nothing is downloaded.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include "app/tests/live_app.h"
#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/queries.h"
#include "features/clip/model/clip_model_files.h"
#include "features/clip/providers/clip_providers.h"
#include "features/clip/screens/content_search_view.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::content_search_live_test {

using testing::spinUntil;

// Opens the settings page with or without model files. `dir_` and `timers_` are declared before
// `app_`, so they outlive the app that may still hold the model files built on them. `ui_` is
// taken from `app_` and has to follow it.
class ContentSearchLive : public ::testing::Test {
 protected:
  // With model files (a table whose files nothing serves) or, as a build without a model source, none.
  void start(bool withModel) {
    std::vector<ProviderOverride> overrides;
    // Without a model the provider is left as it is, with no override at all.
    if (withModel) {
      // The sizes are what the dialog adds up: 94,098,362 + 98,710,743 + 2,398,744 = 195,207,849
      // bytes, shown as 195 MB.
      auto files = std::make_shared<ClipModelFiles>(
          dir_ / "models" / "clip-1",
          std::vector<ClipFile>{{ClipPart::vision, "vision.onnx", "v", 94'098'362, std::string(64, 'a')},
                                {ClipPart::text, "text.onnx", "t", 98'710'743, std::string(64, 'b')},
                                {ClipPart::text, "tokenizer.json", "k", 2'398'744, std::string(64, 'c')}},
          [](const ClipFile& file) { return "http://127.0.0.1:1/" + file.remotePath; }, timers_);
      overrides.push_back(clipModelsProvider.overrideWithValue(files));
    }
    // A fatal failure here leaves start() but not the test that called it, which is why the tests
    // ask HasFatalFailure() right after.
    ASSERT_NO_FATAL_FAILURE(app_.start({.overrides = std::move(overrides), .width = 800, .height = 640}));
    window_ = app_.window();
    AppRoot::instance().shell()->go(QStringLiteral("/settings"));
    // The slot shows in both setups, so its presence tells that the settings page is built,
    // whether or not the switch is in it.
    ASSERT_TRUE(spinUntil([&] {
      ui_.settle(1);
      return testing::findShownItem(window_, QStringLiteral("contentSearchSlot")) != nullptr;
    }));
  }
  // Asks whether the key exists, not what it holds: a stored "off" would count as stored too.
  bool stored() { return sync::db::getKv(*app_.db(), kClipSearchOnKey).has_value(); }

  ombrel::testing::TempDir dir_;
  ombrel::testing::FakeUiTimers timers_;
  testing::LiveApp app_;
  testing::UiHarness& ui_ = app_.ui();
  QQuickWindow* window_ = nullptr;
};

TEST_F(ContentSearchLive, SettingsShowsTheRowAndSwitchingOnAsksBeforeAnyDownload) {
  start(true);
  if (HasFatalFailure()) return;
  QQuickItem* row = nullptr;
  // `row` keeps the item found by the last try, for the checks below.
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    row = testing::findShownItem(window_, QStringLiteral("contentSearchSwitch"));
    return row != nullptr;
  }));
  EXPECT_EQ(row->property("title").toString(), QStringLiteral("Search by what is in a photo"));
  auto* line = testing::findShownItem(window_, QStringLiteral("contentSearchLineText"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->property("text").toString(),
            QStringLiteral("Finds photos by what they show, like a dog on a beach"));

  auto* view = qobject_cast<ContentSearchView*>(app_.screenModel("ContentSearchRow"));
  ASSERT_NE(view, nullptr);
  // Set up before the click, since a spy records only what is emitted after it is connected.
  QSignalSpy asked(view, &ContentSearchView::confirmAsked);
  // Emits the row's own signal instead of pressing the mouse, so the row's position does not
  // matter.
  ASSERT_TRUE(QMetaObject::invokeMethod(row, "clicked"));
  ASSERT_TRUE(spinUntil([&] { return asked.count() == 1; }));
  EXPECT_EQ(asked[0][0].toString(), QStringLiteral("Search by what is in a photo?"));
  // The first argument is the dialog's title and the second its text. Only the beginning is
  // compared; what it goes on to say about this computer is left open.
  EXPECT_TRUE(asked[0][1].toString().startsWith(
      QStringLiteral("Downloads Google's SigLIP model from Hugging Face once, 195 MB. This computer")))
      << asked[0][1].toString().toStdString();
  // Declined in the dialog: nothing stored, the switch stays off.
  ASSERT_TRUE(testing::clickItem(ui_, window_, QStringLiteral("cancelButton")));
  ui_.settle();
  // Looks in three places, the database, the switch and the model behind it, so that a switch that
  // merely looks off would not pass.
  EXPECT_FALSE(stored());
  EXPECT_FALSE(row->property("switchValue").toBool());
  EXPECT_FALSE(view->on());
}

TEST_F(ContentSearchLive, WithoutModelFilesSettingsHasNoContentSearchRow) {
  start(false);
  if (HasFatalFailure()) return;
  ui_.settle();
  // The row is there for the slot, and takes no space.
  auto* view = qobject_cast<ContentSearchView*>(app_.screenModel("ContentSearchRow"));
  ASSERT_NE(view, nullptr);
  // The model exists even without files and says itself that there is nothing to show.
  EXPECT_FALSE(view->shown());
  // start() has already waited for the slot, so a missing row is not just a page that is still
  // being built.
  EXPECT_EQ(testing::findShownItem(window_, QStringLiteral("contentSearchRow")), nullptr);
  EXPECT_EQ(testing::findShownItem(window_, QStringLiteral("contentSearchSwitch")), nullptr);
}

}  // namespace ombrel::content_search_live_test
