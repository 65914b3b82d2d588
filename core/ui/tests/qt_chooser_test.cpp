// Where no desktop portal answers the host's chooser (a plain window manager), the app's own asks instead.
#include "core/ui/qt_chooser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/channel/channel_registry.h"
#include "core/channel/method_channel.h"
#include "core/startup/pick_plain_files.h"
#include "core/ui/tests/ui_harness.h"
#include "testing/src/leaks_ignored.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

QObject* dialogOf(QQuickWindow* window, const char* type) {
  for (QObject* child : window->contentItem()->findChildren<QObject*>())
    if (QString::fromLatin1(child->metaObject()->className()).contains(QLatin1String(type))) return child;
  return nullptr;
}

// "Add files" without a portal: Qt's own file dialog opens over the window for several files, titled and
// filtered as asked; closing it chooses nothing. (What it gives when accepted is Qt's own selection, which
// only a person's clicks in its list make.)
TEST(QtChooser, WithoutAPortalAddFilesAsksWithQtsOwnFileDialog) {
  testing::UiHarness ui;
  auto* window = ui.load("", 800, 600);
  window->requestActivate();
  ui.settle();
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("file_trash"), ChannelSide::Host};
  int asked = 0;
  host.setCallHandler([&asked](const MethodCall&, const ChannelResult& result) {
    ++asked;
    result.error("unavailable", std::string("no desktop portal chose"));
  });
  auto files = std::make_shared<MethodChannel>(registry, channelName("file_trash"), ChannelSide::App);

  std::optional<testing::LeaksIgnored> qtIcons(std::in_place);
  auto choosing = pickPlainFiles(files, {"Add a track", "Tracks", {"*.gpx", "*.GPX"}});
  ui.settle();
  EXPECT_EQ(asked, 1);
  QObject* dialog = dialogOf(window, "FileDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->property("visible").toBool());
  EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Add a track"));
  EXPECT_EQ(dialog->property("fileMode").toInt(), 1);  // several files
  // Asked for no start folder, it opens in the home folder, not in the program's working folder.
  EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QDir::homePath()));
  EXPECT_EQ(dialog->property("nameFilters").toStringList(),
            QStringList{QStringLiteral("Tracks (*.gpx *.GPX)")});
  QMetaObject::invokeMethod(dialog, "reject");
  ui.settle();
  qtIcons.reset();
  EXPECT_TRUE(QCoro::waitFor(std::move(choosing)).empty());
}

// A visible button of the dialog by its text.
QQuickItem* buttonWithText(QQuickItem* item, const QString& text) {
  if (!item->isVisible()) return nullptr;
  if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == text) return item;
  for (auto* child : item->childItems())
    if (auto* found = buttonWithText(child, text)) return found;
  return nullptr;
}

// A folder with no subfolders can be chosen: Open is there at once and answers with the folder shown.
TEST(QtChooser, AFolderWithNoSubfoldersCanBeChosen) {
  testing::UiHarness ui;
  auto* window = ui.load("", 800, 600);
  window->requestActivate();
  ui.settle();
  ombrel::testing::TempDir empty;
  QtChoice choice;
  choice.kind = QtChoice::Kind::folder;
  choice.title = "Choose a folder to watch";
  choice.startFolder = empty.path().string();
  std::optional<testing::LeaksIgnored> qtIcons(std::in_place);
  auto choosing = qtChoose(choice);
  ui.settle();
  QObject* dialog = dialogOf(window, "FolderDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->property("visible").toBool());
  QQuickItem* open = nullptr;
  ASSERT_TRUE(ui.settleUntil([&] { return (open = buttonWithText(window->contentItem(), "Open")); }));
  ASSERT_TRUE(open->isEnabled());
  QTest::mouseClick(window, Qt::LeftButton, {},
                    open->mapToScene(QPointF(open->width() / 2, open->height() / 2)).toPoint());
  ui.settle();
  qtIcons.reset();
  const auto chosen = QCoro::waitFor(std::move(choosing));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, std::vector<std::string>{empty.path().string()});
}

// Without a window no dialog can open: no choice, and nothing waits for ever.
TEST(QtChooser, WithoutAWindowNothingOpens) {
  QtChoice choice;
  choice.kind = QtChoice::Kind::folder;
  choice.title = "Open";
  EXPECT_EQ(QCoro::waitFor(qtChoose(choice)), std::nullopt);
}

}  // namespace
}  // namespace ombrel
