// The content-search row: what it shows for the switch and the model's states, what its action does, and
// how it draws, light and dark.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/clip/screens/content_search_view.h"

namespace ombrel::content_search_row_test {

using testing::UiHarness;

struct RowRig {
  std::vector<std::string> asked;
  ContentSearchView view{{[this](bool on) { asked.push_back(on ? "on" : "off"); },
                          [this] { asked.push_back("download"); }, [this] { asked.push_back("cancel"); },
                          [this] { asked.push_back("retry"); }}};
  UiHarness ui;
  QQuickWindow* load(int height) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("contentSearchView"), &view);
    return ui.load(QStringLiteral(R"(
  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Loader {
      width: parent.width
      y: 8
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Clip/qml/ContentSearchRow.qml", {model: contentSearchView})
    }
  })"),
                   420, height);
  }
};

TEST(ContentSearchRow, DrawsEachStateInBothPalettes) {
  const ClipParts both{ClipPart::vision, ClipPart::text};
  const struct {
    const char* name;
    bool on;
    ClipModelStatus status;
    ClipScanLineView scan;
  } cases[] = {
      {"content-search-off", false, {}, {}},
      {"content-search-missing", true, {}, {}},
      {"content-search-downloading", true, {{}, true, 12'000'000, 195'207'849, std::nullopt}, {}},
      {"content-search-stopped",
       true,
       {{}, false, 12'000'000, 195'207'849, "Hugging Face answered HTTP 503"},
       {}},
      {"content-search-scanning",
       true,
       {both, false, 0, 0, std::nullopt},
       {"Looking at photos, 1,200 of 34,567"}},
  };
  for (const auto& c : cases) {
    RowRig rig;
    rig.view.setModelFiles(true);
    rig.view.setOn(c.on);
    rig.view.setStatus(c.status);
    rig.view.setScanLine(c.scan);
    auto* window = rig.load(130);
    ASSERT_NE(window, nullptr) << c.name;
    rig.ui.settle();
    const QString problems = testing::screenshotsInBothPalettes(rig.ui, QString::fromLatin1(c.name));
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    Theme::instance().setDark(false);
  }
}

TEST(ContentSearchRow, TheActionFollowsTheLineAndNoModelFilesHideTheRow) {
  RowRig rig;
  rig.view.setModelFiles(true);
  rig.view.setOn(true);
  EXPECT_EQ(rig.view.actionLabel(), "Download");
  rig.view.actionPressed();
  rig.view.setStatus(ClipModelStatus{{}, true, 0, 195'207'849, std::nullopt});
  EXPECT_EQ(rig.view.lineText(), "Downloading the model, 0 of 195 MB");
  EXPECT_EQ(rig.view.actionLabel(), "Cancel");
  rig.view.actionPressed();
  rig.view.setStatus(ClipModelStatus{{}, false, 0, 195'207'849, "Hugging Face answered HTTP 503"});
  EXPECT_EQ(rig.view.lineText(), "The download stopped: Hugging Face answered HTTP 503");
  EXPECT_EQ(rig.view.actionLabel(), "Try again");
  rig.view.actionPressed();
  rig.view.setStatus(ClipModelStatus{{ClipPart::vision, ClipPart::text}, false, 0, 0, std::nullopt});
  rig.view.setScanLine({"The scan stopped", true});
  EXPECT_EQ(rig.view.actionLabel(), "Try again");
  rig.view.actionPressed();
  EXPECT_EQ(rig.asked, (std::vector<std::string>{"download", "cancel", "download", "retry"}));
  // Switched off: the invitation, no action.
  rig.view.setOn(false);
  EXPECT_EQ(rig.view.lineText(), "Finds photos by what they show, like a dog on a beach");
  EXPECT_EQ(rig.view.actionLabel(), "");

  auto* window = rig.load(130);
  ASSERT_NE(window, nullptr);
  rig.ui.settle();
  auto* row = testing::findItem(window, QStringLiteral("contentSearchRow"));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->isVisible());
  rig.view.setModelFiles(false);
  rig.ui.settle();
  EXPECT_FALSE(row->isVisible());
  EXPECT_EQ(row->height(), 0);
}

}  // namespace ombrel::content_search_row_test
