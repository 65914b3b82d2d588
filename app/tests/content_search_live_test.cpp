// The content-search row in the running app: a real session and library, the root's wiring and the window
// with its shell. The model files are a folder of this test; nothing is downloaded.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include "app/root/ombrel_root.h"
#include "app/wiring/feature_wiring.h"
#include "core/channel/channel_registry.h"
#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/queries.h"
#include "features/clip/model/clip_model_files.h"
#include "features/clip/providers/clip_providers.h"
#include "features/clip/screens/content_search_view.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::content_search_live_test {

using testing::await;
using testing::kPassphrase;
using testing::spinUntil;

class ContentSearchLive : public ::testing::Test {
 protected:
  ContentSearchLive() { await(device_.session().create(testing::memoryHome(), kPassphrase)); }
  ~ContentSearchLive() override {
    window_ = nullptr;
    features_.reset();
    OmbrelRoot::instance().uninstall();
  }

  // With model files (a table whose files nothing serves) or, as a build without a model source, none.
  void start(bool withModel) {
    device_.extraOverrides = rootOverrides(&channels_);
    if (withModel) {
      auto files = std::make_shared<ClipModelFiles>(
          dir_ / "models" / "clip-1",
          std::vector<ClipFile>{{ClipPart::vision, "vision.onnx", "v", 94'098'362, std::string(64, 'a')},
                                {ClipPart::text, "text.onnx", "t", 98'710'743, std::string(64, 'b')},
                                {ClipPart::text, "tokenizer.json", "k", 2'398'744, std::string(64, 'c')}},
          [](const ClipFile& file) { return "http://127.0.0.1:1/" + file.remotePath; }, timers_);
      device_.extraOverrides.push_back(clipModelsProvider.overrideWithValue(files));
    }
    device_.restart();
    OmbrelRoot::instance().install(device_.container());
    features_ = std::make_unique<FeatureWiring>(device_.container(), &channels_);
    window_ = ui_.load(QStringLiteral("AppRootView { anchors.fill: parent }"), 800, 640);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(spinUntil([&] { return AppRoot::instance().router()->currentLocation() == "/"; }));
    AppRoot::instance().shell()->go(QStringLiteral("/settings"));
    ASSERT_TRUE(spinUntil([&] {
      ui_.settle(1);
      return testing::findShownItem(window_, QStringLiteral("contentSearchSlot")) != nullptr;
    }));
  }
  bool stored() {
    auto db = device_.container().read(databaseProvider);
    return sync::db::getKv(*db, kClipSearchOnKey).has_value();
  }

  ChannelRegistry channels_;
  ombrel::testing::TempDir dir_;
  ombrel::testing::FakeUiTimers timers_;
  testing::Device device_;
  testing::UiHarness ui_;
  std::unique_ptr<FeatureWiring> features_;
  QQuickWindow* window_ = nullptr;
};

TEST_F(ContentSearchLive, SettingsShowsTheRowAndSwitchingOnAsksBeforeAnyDownload) {
  start(true);
  if (HasFatalFailure()) return;
  QQuickItem* row = nullptr;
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

  auto* view = qobject_cast<ContentSearchView*>(FeatureScreens::instance().modelOf("ContentSearchRow"));
  ASSERT_NE(view, nullptr);
  QSignalSpy asked(view, &ContentSearchView::confirmAsked);
  ASSERT_TRUE(QMetaObject::invokeMethod(row, "clicked"));
  ASSERT_TRUE(spinUntil([&] { return asked.count() == 1; }));
  EXPECT_EQ(asked[0][0].toString(), QStringLiteral("Search by what is in a photo?"));
  EXPECT_TRUE(asked[0][1].toString().startsWith(
      QStringLiteral("Downloads Google's SigLIP model from Hugging Face once, 195 MB. This computer")))
      << asked[0][1].toString().toStdString();
  // Declined in the dialog: nothing stored, the switch stays off.
  ASSERT_TRUE(testing::clickItem(ui_, window_, QStringLiteral("cancelButton")));
  ui_.settle();
  EXPECT_FALSE(stored());
  EXPECT_FALSE(row->property("switchValue").toBool());
  EXPECT_FALSE(view->on());
}

TEST_F(ContentSearchLive, WithoutModelFilesSettingsHasNoContentSearchRow) {
  start(false);
  if (HasFatalFailure()) return;
  ui_.settle();
  // The row is there for the slot, and takes no space.
  auto* view = qobject_cast<ContentSearchView*>(FeatureScreens::instance().modelOf("ContentSearchRow"));
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->shown());
  EXPECT_EQ(testing::findShownItem(window_, QStringLiteral("contentSearchRow")), nullptr);
  EXPECT_EQ(testing::findShownItem(window_, QStringLiteral("contentSearchSwitch")), nullptr);
}

}  // namespace ombrel::content_search_live_test
