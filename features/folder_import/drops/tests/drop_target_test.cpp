#include "features/folder_import/drops/drop_target.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>
#include <fstream>

#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/folder_import/drops/drop_claims.h"
#include "features/folder_import/drops/tests/drop_rig.h"
#include "features/library/actions/own_drag_files.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;

TEST(DropData, LocalPathsComeOutOfBothFormats) {
  struct Case {
    std::string format;
    QByteArray data;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases{
      {"text/uri-list",
       "# a comment\r\nfile:///home/a/Trip/\r\nfile:///home/a/IMG%201.jpg\r\n",
       {"/home/a/Trip", "/home/a/IMG 1.jpg"}},
      {"text/uri-list",
       "file://localhost/x/caf%E9.jpg\nhttps://example.com/a.jpg\nfile://other/x.jpg\n",
       {"/x/caf\xe9.jpg"}},
      {"text/uri-list", "file:///x/a%00b.jpg\nnot an address\nfile:///x/%zz.jpg", {"/x/%zz.jpg"}},
      {"x-special/gnome-copied-files", "copy\nfile:///x/a.jpg\nfile:///x/b.jpg", {"/x/a.jpg", "/x/b.jpg"}},
      {"x-special/gnome-copied-files", "cut\n", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pathsFromDropData(c.format, c.data), c.paths) << c.data.toStdString();
}

TEST(DropTexts, QuestionAndProblemTitles) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {largeDropTitle(201), "Import 201 photos and videos?"},
      {largeDropTitle(2500), "Import 2,500 photos and videos?"},
      {largeDropText(0),
       "That is 0 kB. Keep the folder in place until the upload is through. Nothing in it is changed."},
      {largeDropText(2'100'000'000),
       "That is 2.1 GB. Keep the folder in place until the upload is through. Nothing in it is changed."},
      {problemsTitle(1), "1 item was not imported"},
      {problemsTitle(1234), "1234 items were not imported"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(text, expected);
}

// The drop zone in an offscreen window over a real index, with something to see beneath it.
struct TargetRig {
  testing::PipelineRig lib;
  testing::TempDir tree;
  testing::FakeClock clock;
  TestDropServices services{lib};
  DropImportController controller{services, clock};
  DropTargetModel model{controller, clock};
  testing::UiHarness ui;
  QQuickWindow* window = nullptr;
  std::vector<DropResult> results;

  TargetRig() {
    controller.onChanged = [this] { Q_EMIT model.changed(); };
    model.onResult = [this](const DropResult& result) { results.push_back(result); };
    ui.engine().rootContext()->setContextProperty(QStringLiteral("targetModel"), &model);
    window = ui.load(QStringLiteral(R"(
      Rectangle {
        anchors.fill: parent
        color: Theme.surface
        Text { x: 24; y: 24; text: "Library"; font: Theme.titleMedium; color: Theme.onSurface }
        Loader {
          objectName: "viewLoader"
          anchors.fill: parent
          Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Drops/qml/DropImportTarget.qml", {model: targetModel})
        }
      })"),
                     640, 420);
    library::OwnDragFiles::instance().clear();
  }
  ~TargetRig() { library::OwnDragFiles::instance().clear(); }

  void drag(const std::vector<fs::path>& paths, bool release) {
    QByteArray list;
    for (const auto& path : paths)
      list += QUrl::fromLocalFile(QString::fromStdString(path.string())).toEncoded() + "\r\n";
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), list);
    const QPoint at(320, 210);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    if (release) {
      QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(window, &drop);
    }
    ui.settle();
  }
  void waitFor(const std::function<bool()>& done) {
    for (int round = 0; round < 3000 && !done(); ++round) {
      QTest::qWait(10);
      ui.settle(1);
    }
  }
  int64_t queued() { return sync::db::queueCountByStatus(*lib.db, "pending"); }
};

TEST(DropTarget, AFolderDraggedOntoTheWindowShowsTheOverlayAndIsImported) {
  TargetRig r;
  ASSERT_NE(r.window, nullptr);
  auto trip = r.tree.path() / "Trip";
  testing::writeFile((fs::create_directories(trip), trip / "a.jpg"), testing::testJpeg(32, 32, 1));
  testing::writeFile(trip / "b.jpg", testing::testJpeg(32, 32, 2));

  r.drag({trip}, false);
  EXPECT_TRUE(r.model.hovering());
  auto* label = testing::findItem(r.window, QStringLiteral("dropLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->property("text").toString(), QStringLiteral("Drop to import photos and videos"));
  r.waitFor([&] { return testing::findItem(r.window, "dropTint")->opacity() == 1.0; });
  EXPECT_EQ(testing::screenshotsInBothPalettes(r.ui, QStringLiteral("drop-overlay")), QString());

  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(r.window, &leave);
  EXPECT_FALSE(r.model.hovering());

  r.drag({trip}, true);
  r.waitFor([&] { return !r.results.empty(); });
  EXPECT_FALSE(r.model.hovering());
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(r.results[0], (DropResult{false, ""}));
  EXPECT_EQ(r.queued(), 2);
}

TEST(DropTarget, FilesDroppedOnAnAlbumSpotGoIntoThatAlbum) {
  TargetRig r;
  std::vector<std::optional<std::pair<double, double>>> pointers;
  DropTargetModel::setAlbumSpots(
      [&](std::optional<std::pair<double, double>> pointer) -> std::optional<DropAlbum> {
        pointers.push_back(pointer);
        if (pointer && pointer->first > 300) return DropAlbum{r.lib.collectionId, "Inbox"};
        return std::nullopt;
      });
  auto photo = r.tree.path() / "a.jpg";
  testing::writeFile(photo, testing::testJpeg(32, 32, 7));
  r.drag({photo}, true);
  r.waitFor([&] { return !r.results.empty(); });
  DropTargetModel::setAlbumSpots({});
  ASSERT_FALSE(pointers.empty());
  ASSERT_TRUE(pointers.front());
  EXPECT_EQ(pointers.front()->first, 320) << "window coordinates";
  EXPECT_FALSE(pointers.back()) << "the drop clears the spot";
  std::vector<std::string> albums;
  r.lib.db->call([&](sync::db::DbContext& context) {
    for (const auto& row : context.select("SELECT collection_id FROM upload_queue"))
      if (const auto* id = std::get_if<std::string>(&row.at(0))) albums.push_back(*id);
  });
  EXPECT_EQ(albums, std::vector<std::string>{r.lib.collectionId});
}

// What the Files side was handed to queue.
struct QueuedFiles : PlainFileQueue {
  int64_t importCandidates(const std::vector<SourceCandidate>& candidates,
                           const std::optional<std::string>& into, int64_t) override {
    for (const auto& each : candidates)
      names.push_back(each.displayName + " " + into.value_or("-"));
    return int64_t(candidates.size());
  }
  std::vector<std::string> names;
};

TEST(DropTarget, OnAFilesPageTheDropGoesIntoItsFolderUnlessAnAlbumTileIsUnderThePointer) {
  TargetRig r;
  QueuedFiles files;
  r.controller.setPlainFiles(&files);
  std::optional<std::optional<std::string>> shown = std::optional<std::string>("folder-7");
  DropTargetModel::setFilesShown([&] { return shown; });
  auto report = r.tree.path() / "report.pdf";
  std::ofstream(report) << "pdf";

  r.drag({report}, false);
  auto* label = testing::findItem(r.window, QStringLiteral("dropLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->property("text").toString(), QStringLiteral("Drop to add to Files"));
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(r.window, &leave);
  r.drag({report}, true);
  r.waitFor([&] { return !r.results.empty(); });
  EXPECT_EQ(files.names, std::vector<std::string>{"report.pdf folder-7"});

  // An album tile under the pointer takes it instead; off the Files pages the library's rules hold.
  DropTargetModel::setAlbumSpots(
      [&](std::optional<std::pair<double, double>> pointer) -> std::optional<DropAlbum> {
        if (pointer) return DropAlbum{r.lib.collectionId, "Inbox"};
        return std::nullopt;
      });
  auto photo = r.tree.path() / "a.jpg";
  testing::writeFile(photo, testing::testJpeg(32, 32, 7));
  r.drag({photo}, true);
  r.waitFor([&] { return r.results.size() == 2; });
  DropTargetModel::setAlbumSpots({});
  shown.reset();
  EXPECT_EQ(r.model.label(), QStringLiteral("Drop to import photos and videos"));
  DropTargetModel::setFilesShown({});
  EXPECT_EQ(files.names.size(), 1u);
  std::vector<std::string> albums;
  r.lib.db->call([&](sync::db::DbContext& context) {
    for (const auto& row : context.select("SELECT collection_id FROM upload_queue"))
      if (const auto* id = std::get_if<std::string>(&row.at(0))) albums.push_back(*id);
  });
  EXPECT_EQ(albums, std::vector<std::string>{r.lib.collectionId});
}

TEST(DropTarget, TheAppsOwnDraggedOutFilesAreLeftOut) {
  TargetRig r;
  auto photo = r.tree.path() / "IMG_1.jpg";
  testing::writeFile(photo, testing::testJpeg(16, 16, 3));
  auto link = r.tree.path() / "link.jpg";
  fs::create_symlink(photo, link);
  auto& own = library::OwnDragFiles::instance();
  const auto leftOut = [&r](const fs::path& path) {
    r.drag({path}, true);
    QTest::qWait(50);
    r.ui.settle();
    return r.results.empty() && r.queued() == 0;
  };
  // While it is written it is the app's own at any time, also through a link to it.
  own.writing(photo.string(), r.clock.nowMs());
  r.clock.advance(std::chrono::hours(3));
  EXPECT_TRUE(leftOut(photo));
  EXPECT_TRUE(leftOut(link));
  // Written: two minutes more.
  own.written(photo.string(), r.clock.nowMs());
  r.clock.advance(std::chrono::milliseconds(library::OwnDragFiles::kHoldMs));
  EXPECT_TRUE(leftOut(photo));

  r.clock.advance(std::chrono::milliseconds(1));
  r.drag({photo}, true);
  r.waitFor([&] { return !r.results.empty(); });
  EXPECT_EQ(r.queued(), 1);
}

// A drag's file list that counts how often it is read: for a drag out, reading it writes the files.
class CountingList : public QMimeData {
 public:
  explicit CountingList(QByteArray list) : list_(std::move(list)) {}
  QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
  bool hasFormat(const QString& type) const override { return type == QStringLiteral("text/uri-list"); }
  mutable int reads = 0;

 protected:
  QVariant retrieveData(const QString& type, QMetaType) const override {
    if (type != QStringLiteral("text/uri-list")) return {};
    ++reads;
    return list_;
  }

 private:
  QByteArray list_;
};

TEST(DropTarget, TheAppsOwnDragOutOverTheWindowShowsNothingAndImportsNothing) {
  TargetRig r;
  auto photo = r.tree.path() / "IMG_1.jpg";
  testing::writeFile(photo, testing::testJpeg(16, 16, 3));
  CountingList list(QUrl::fromLocalFile(QString::fromStdString(photo.string())).toEncoded() + "\r\n");
  const QPoint at(320, 210);
  const auto dragAndDrop = [&] {
    QDragEnterEvent enter(at, Qt::CopyAction, &list, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(r.window, &enter);
    const bool hovering = r.model.hovering();
    QDropEvent drop(QPointF(at), Qt::CopyAction, &list, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(r.window, &drop);
    r.ui.settle();
    return hovering;
  };

  library::OwnDragOut::started(r.clock.nowMs());
  EXPECT_FALSE(dragAndDrop()) << "no overlay for the app's own drag";
  QTest::qWait(50);
  r.ui.settle();
  EXPECT_EQ(list.reads, 0) << "its promised files are not asked for";
  EXPECT_TRUE(r.results.empty());
  EXPECT_EQ(r.queued(), 0);

  // A drag whose end never came counts for ten minutes.
  r.clock.advance(std::chrono::milliseconds(library::OwnDragOut::kLongestMs - 1));
  EXPECT_FALSE(r.model.takesDrops());
  r.clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(r.model.takesDrops());

  // Once it ended, the same file dragged in from elsewhere is imported.
  library::OwnDragOut::started(r.clock.nowMs());
  library::OwnDragOut::ended();
  EXPECT_TRUE(dragAndDrop());
  r.waitFor([&] { return !r.results.empty(); });
  EXPECT_EQ(list.reads, 1);
  EXPECT_EQ(r.queued(), 1);
}

TEST(DropClaims, AnyActiveClaimClaimsAndOwnersTakeBackTheirs) {
  DropClaims claims;
  EXPECT_FALSE(claims.claimed());
  std::vector<int> asked;
  bool firstOn = false;
  bool secondOn = false;
  int first = 0;
  int second = 0;
  claims.add({&first, [&] { return asked.push_back(1), firstOn; }});
  claims.add({&second, [&] { return asked.push_back(2), secondOn; }});
  struct Case {
    bool first, second, claimed;
    std::vector<int> asked;
  };
  for (const auto& c : std::vector<Case>{{false, false, false, {1, 2}},
                                         {true, false, true, {1}},
                                         {false, true, true, {1, 2}},
                                         {true, true, true, {1}}}) {
    firstOn = c.first;
    secondOn = c.second;
    asked.clear();
    EXPECT_EQ(claims.claimed(), c.claimed) << c.first << c.second;
    EXPECT_EQ(asked, c.asked) << c.first << c.second;
  }
  // A claim of the same owner is the same claim; taking back one that is not there changes nothing.
  claims.remove({&first, nullptr});
  claims.remove({&first, nullptr});
  firstOn = true;
  secondOn = false;
  EXPECT_FALSE(claims.claimed());
  claims.remove({&second, nullptr});
  secondOn = true;
  EXPECT_FALSE(claims.claimed());
}

TEST(DropTarget, AClaimedDragShowsNoOverlayAndItsDropImportsNothing) {
  // The claim as it stands when the drag enters and when the files are let go; none is no claim at all.
  struct Case {
    const char* name;
    std::optional<bool> atEnter, atDrop;
    bool overlay, imported;
  };
  for (const auto& c : std::vector<Case>{{"no claim", std::nullopt, std::nullopt, true, true},
                                         {"a claiming area", true, true, false, false},
                                         {"a covered area", false, false, true, true},
                                         {"claims during the drag", false, true, true, false},
                                         {"stops claiming during the drag", true, false, false, true}}) {
    TargetRig r;
    auto photo = r.tree.path() / "IMG_1.jpg";
    testing::writeFile(photo, testing::testJpeg(16, 16, 3));
    int area = 0;
    bool active = c.atEnter.value_or(false);
    if (c.atEnter) DropClaims::instance().add({&area, [&active] { return active; }});

    r.model.dragEntered();
    EXPECT_EQ(r.model.hovering(), c.overlay) << c.name;
    active = c.atDrop.value_or(false);
    r.model.dropData(QStringLiteral("text/uri-list"),
                     QUrl::fromLocalFile(QString::fromStdString(photo.string())).toEncoded() + "\r\n");
    EXPECT_FALSE(r.model.hovering()) << c.name;
    if (c.imported) r.waitFor([&] { return !r.results.empty(); });
    QTest::qWait(50);
    r.ui.settle();
    EXPECT_EQ(r.queued(), c.imported ? 1 : 0) << c.name;
    EXPECT_EQ(r.results.size(), c.imported ? 1u : 0u) << c.name;
    DropClaims::instance().remove({&area, nullptr});
  }
}

TEST(DropTarget, ALargeDropAsksAndCancelImportsNothing) {
  TargetRig r;
  auto big = r.tree.path() / "Big";
  fs::create_directories(big);
  for (int i = 0; i < 2345; ++i)
    testing::writeFile(big / ("p" + std::to_string(i) + ".jpg"), toBytes("jpeg"));
  r.drag({big}, true);
  r.waitFor([&] { return r.model.asking() && testing::findItem(r.window, "confirmButton"); });
  ASSERT_TRUE(r.model.asking());
  EXPECT_EQ(r.model.questionTitle(), QStringLiteral("Import 2,345 photos and videos?"));
  QTest::qWait(300);
  EXPECT_EQ(testing::screenshotsInBothPalettes(r.ui, QStringLiteral("drop-large-question")), QString());

  ASSERT_TRUE(testing::clickItem(r.ui, r.window, QStringLiteral("cancelButton")));
  r.waitFor([&] { return !r.results.empty(); });
  EXPECT_EQ(r.results, std::vector<DropResult>{DropResult{}});
  EXPECT_EQ(r.queued(), 0);
}

TEST(DropTarget, TheProblemsDialogListsWhatWasLeftOut) {
  TargetRig r;
  // Fixed paths, so that the screenshots stay the same from run to run.
  r.drag({"/nonexistent-drop/gone.jpg", "/nonexistent-drop/missing folder"}, true);
  r.waitFor([&] { return !r.results.empty(); });
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(r.results[0], (DropResult{true, "2 could not be imported"}));
  EXPECT_EQ(r.model.problemsTitleText(), QStringLiteral("2 items were not imported"));
  r.model.showProblems();
  r.waitFor([&] { return testing::findItem(r.window, "closeButton") != nullptr; });
  QTest::qWait(300);
  EXPECT_EQ(testing::screenshotsInBothPalettes(r.ui, QStringLiteral("drop-problems")), QString());
  ASSERT_TRUE(testing::clickItem(r.ui, r.window, QStringLiteral("closeButton")));
}

}  // namespace
}  // namespace ombrel::folder_import
