/*
 * Loads the timeline's QML screen in a test window over an index and a thumbnail cache owned by
 * the fixture, drives it with mouse, touch, wheel and key events, and checks the controller, the
 * grid's items and screenshots. A typical test seeds files, calls open(), which also refreshes the
 * controller, grid and flick pointers, and then shown(), which waits for pictures before positions
 * are used. Lists, menus and pictures come later than the call that asks for them, hence the
 * spinUntil loops around ui.settle. Tests that push lists by hand bring a fake repository and
 * container.
 */
#include "features/timeline/screens/timeline_screen.h"

#include "features/search/screens/grid_filter_bar_model.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/settings/app_settings.h"
#include "core/shell/app_root.h"
#include "core/theme/theme.h"
#include "core/ui/photo_drag_mime.h"
#include "core/ui/shell_shortcuts.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/edit/pictures/photo_toner.h"
#include "features/library/providers/thumb_providers.h"
#include "features/library/screens/thumb_loader.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/wiring/library_wiring.h"
#include "features/stores/records/store_providers.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/model/tests/model_fixtures.h"
#include "features/timeline/positions/grid_positions.h"
#include "features/timeline/screens/arrival_veil.h"
#include "features/timeline/screens/timeline_grid.h"
#include "features/timeline/screens/timeline_screens.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/fake_clock.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using testing::spinUntil;
using testing_timeline::utcMs;
using testing_timeline::ZoneScope;

// A picture per photo: a sky and a field in the photo's own hue, so screenshots show which is where.
Bytes photoJpeg(int seed, int side) {
  // The picture is 4:3: side 256 gives 256 x 192 pixels and side 720 gives 720 x 540. These are
  // the proportions of the 4000 x 3000 that seed() writes into the index.
  QImage image(side, side * 3 / 4, QImage::Format_RGB32);
  QPainter painter(&image);
  // The hue steps by 37 degrees per seed and wraps at 360: seed 10 gives 370 % 360 = 10 for the
  // sky and 490 % 360 = 130 for the field. As 37 and 360 share no factor, a hue comes back only
  // after 360 seeds, so neighbouring cells look different in a screenshot.
  const QColor sky = QColor::fromHsv((seed * 37) % 360, 90, 230);
  const QColor field = QColor::fromHsv((seed * 37 + 120) % 360, 140, 150);
  painter.fillRect(0, 0, image.width(), image.height() * 3 / 5, sky);
  // The field gets the full image height from three fifths down, so its rectangle reaches past the
  // bottom edge and the painter clips it. No row is left unpainted whatever the division rounds
  // to, which matters because a QImage made this way starts with undefined pixels.
  painter.fillRect(0, image.height() * 3 / 5, image.width(), image.height(), field);
  painter.setBrush(QColor(0xf6, 0xd0, 0x4d));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(image.width() * 3 / 4, image.height() / 4), side / 10, side / 10);
  // The painter has to be done with the image before the image is read for saving.
  painter.end();
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return Bytes(data.begin(), data.end());
}

// Width in pixels of the small thumbnails the tests put into the cache. The large ones are 720
// wide.
constexpr int kSmallSide = 256;

// The thumbnail cache on disk, read directly: what the grid shows when every thumbnail is cached.
class CachedSource final : public library::ThumbSource {
 public:
  explicit CachedSource(library::ThumbCache& cache) : cache_(cache) {}
  // Looks in the memory part of the cache alone. `handed` hears of a hit but not of a miss; a miss
  // that leads on to request() is reported there, so one picture handed over is counted once.
  Picture memoryHit(std::string_view fileId, ThumbKind kind) override {
    auto hit = cache_.memoryHit(fileId, kind);
    if (hit && handed) handed(std::string(fileId));
    return hit;
  }
  // Reads and answers on the caller's thread: `done` has run by the time this returns, so nothing
  // is left to cancel and the Hold is null. `handed` goes first, so a test that notes the grid's
  // state there sees it before the picture takes effect.
  Hold request(const std::string& fileId, ThumbKind kind, std::function<void(Picture)> done) override {
    if (handed) handed(fileId);
    done(cache_.read(fileId, kind));
    return nullptr;
  }
  void drop(std::string_view fileId, ThumbKind kind) override { cache_.drop(fileId, kind); }
  bool isPending(std::string_view fileId) override { return waiting.contains(std::string(fileId)); }
  // The stored text is parsed anew at each call and the result is used unchecked, so `edits` may
  // hold nothing but valid JSON. A file without an entry has no edit.
  std::optional<media::PhotoEdit> edit(std::string_view fileId) override {
    auto found = edits.find(std::string(fileId));
    return found == edits.end() ? std::nullopt : std::optional(media::PhotoEdit(*parseJson(found->second)));
  }
  // Ids of the files still in the upload queue, filled by queue(). isPending() answers from this
  // set.
  std::set<std::string> waiting;
  // Stored edits as JSON text by file id, filled by edit(), which writes the same text into the
  // index.
  std::map<std::string, std::string> edits;
  // Told of each picture handed over, from memory or read.
  std::function<void(const std::string&)> handed;

 private:
  library::ThumbCache& cache_;
};

// The drag out of the library: records what the grid hands over.
struct RecordedDragOut final : PhotoDragOut {
  // One entry per drag: the ids in the order the grid handed them over, and the anchor, which the
  // tests expect to be the id of the pressed photo.
  std::vector<std::pair<std::vector<std::string>, std::string>> started;
  QCoro::Task<bool> start(std::vector<std::string> ids, std::string anchor) override {
    started.emplace_back(std::move(ids), std::move(anchor));
    // The task is finished as soon as it is called and reports success, so a test can read
    // `started` right after the pointer events.
    co_return true;
  }
};

// The library's hand-off: records what the grid copies.
struct RecordedCopies final : PhotoCopies {
  // The copied ids and whether the smaller copy was asked for. The context object and the first
  // flag are not kept.
  std::vector<std::pair<std::vector<std::string>, bool>> copied;
  QCoro::Task<> copyFiles(QObject*, std::vector<std::string> ids, bool, bool smaller) override {
    copied.emplace_back(std::move(ids), smaller);
    co_return;
  }
};

// An unlocked session, so the router shows the library's pages.
class UnlockedInputs final : public RouterInputs {
 public:
  std::optional<SessionStateKind> session() const override { return SessionStateKind::Unlocked; }
  bool onboardingModeSet() const override { return false; }
};

// The order of the members is part of how this works: each is built from the ones above it, and
// they are destroyed from the bottom up. Tests seed the index and the cache through the helpers,
// open a page, and then read the page through the three pointers at the end, which stay null until
// open() has succeeded once.
class TimelineScreenTest : public ::testing::Test {
 protected:
  TimelineScreenTest() = default;
  // Services of the test's own, in place of the fixture's.
  explicit TimelineScreenTest(std::vector<ProviderOverride> extra) : extraOverrides(std::move(extra)) {}

  // Compares the window with its references in both palettes; empty when both match.
  QString screenshots(const QString& name) {
    // Mismatches of both palettes are collected, one line each, instead of stopping at the first,
    // so one run tells about both references. For the name `timeline-drag` these are
    // `timeline-drag-light` and `timeline-drag-dark`.
    QString problems;
    // The arrival veil clears by the clock: on a busy machine it may still be up.
    if (QQuickItem* veil = veilOf())
      if (!spinUntil([&] {
            ui.settle(1);
            return !veil->isVisible();
          }))
        return QStringLiteral("the arrival veil stays up");
    for (bool dark : {false, true}) {
      Theme::instance().setDark(dark);
      // The window has to be drawn in the new palette before it is grabbed; without settling, the
      // old colours could be compared with the new reference.
      ui.settle();
      const QString problem = testing::compareWithReference(ui.grab(), name + (dark ? "-dark" : "-light"));
      if (!problem.isEmpty()) problems += problem + QLatin1Char('\n');
    }
    // The theme is one object for the whole process, so the light palette is put back for the
    // steps and tests that follow.
    Theme::instance().setDark(false);
    return problems;
  }

  // Runs after all members are built, and fixes what would differ by machine or by day: the
  // language of dates, the palette, the source of the thumbnails and today's date. Expected labels
  // such as `Thu, 28 Mar` rest on this.
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    Theme::instance().setDark(false);
    ThumbLoader::setSource(source);
    ThumbLoader::setTimers(&timers);
    // This is static state, and the tests reuse ids such as p0_0, so what an earlier test left
    // behind is cleared.
    FadedThumbs::clearForTests();
    screens.setToday([] { return CivilDate{2024, 4, 2}; });
  }
  // ThumbLoader keeps the source and the timers in static state, and `timers` is a member of this
  // fixture handed over by address. Both are taken back while the members still live, so that the
  // next user of ThumbLoader does not reach a destroyed object.
  void TearDown() override {
    ThumbLoader::setSource(nullptr);
    ThumbLoader::setTimers(nullptr);
  }

  // Called by the initialiser of `container`, so it may use just the members declared above that
  // one, among them index, cache, dragOut, copies, router and extraOverrides. A member moved below
  // `container` would be read here before it is built.
  std::vector<ProviderOverride> overrides() {
    auto list = libraryOverrides();
    // The provider wants a shared_ptr, but the fixture's index owns the database. The deleter that
    // does nothing leaves the ownership there; without it the database would be destroyed twice.
    // The cache below is lent the same way.
    list.push_back(databaseProvider.overrideWithValue(
        std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {})));
    list.push_back(drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()));
    list.push_back(dragOutProvider.overrideWithValue(std::shared_ptr<PhotoDragOut>(dragOut)));
    list.push_back(photoHandoffProvider.overrideWithValue(std::shared_ptr<PhotoCopies>(copies)));
    list.push_back(routerProvider.overrideWithValue(router));
    // What the app forgets reaches the cache the grid reads.
    list.push_back(
        thumbCacheProvider.overrideWithValue(std::shared_ptr<library::ThumbCache>(&cache, [](auto*) {})));
    list.insert(list.end(), extraOverrides.begin(), extraOverrides.end());
    return list;
  }

  // `days` days of `perDay` photos from 28 March 2024 back, every fifth a video and every seventh a
  // favourite, each with its thumbnails in the cache.
  void seed(int days, int perDay, int firstDay = 28, const std::string& prefix = "p") {
    // The counter runs on across the days: with 5 photos a day, number 8 is p1_3. Numbers 3, 8 and
    // 13 are videos, 2, 9 and 16 are favourites, and 23 is both. The colours of the picture follow
    // the same number.
    int seedNumber = 0;
    for (int d = 0; d < days; ++d) {
      for (int i = 0; i < perDay; ++i, ++seedNumber) {
        const std::string id = prefix + std::to_string(d) + "_" + std::to_string(i);
        // Photo i is taken i minutes before 20:00, so within a day the ids run newest first, as
        // the grid lists them: p0_0 is cell 0 and, with 9 photos a day, p1_0 is cell 9. With the
        // default first day the day number is zero at d = 28 and negative after it, which utcMs
        // has to count back into earlier months.
        std::string extra = "capture_ms = " + std::to_string(utcMs(2024, 3, firstDay - d, 20, -i)) +
                            ", width = 4000, height = 3000";
        if (seedNumber % 5 == 3) extra += ", kind = 'video', duration_ms = 65000";
        if (seedNumber % 7 == 2) extra += ", favorite = 1";
        // Each file goes to both places the screen reads from: the index gives the list and the
        // cache gives the pictures. A test that seeds twice passes another `prefix`, since the
        // same ids would otherwise come up again.
        sync::db::fixtures::addFile(index, id, extra);
        cache.put(id, ThumbKind::small, photoJpeg(seedNumber, kSmallSide));
        cache.put(id, ThumbKind::large, photoJpeg(seedNumber, 720));
      }
    }
  }

  // A saved edit, as the index keeps it beside the file's metadata.
  void edit(const std::string& id, const std::string& stored) {
    // The whole metadata column is replaced by one that holds the edit alone. json(?) nests the
    // text as an object; bound plainly, it would be stored as a quoted string. The text is bound
    // twice, for meta_json and for edit_json, and the id last.
    index.exec("UPDATE files SET meta_json = json_object('edit', json(?)), edit_json = ? WHERE id = ?",
               {sync::db::DbValue(stored), sync::db::DbValue(stored), sync::db::DbValue(id)});
    // The list takes its edit marks from the index, the pictures take their edits from the source,
    // so both have to be told.
    source->edits[id] = stored;
  }

  // A file queued for upload with its status ("pending", "uploading" or "failed"), captured at `captureMs`.
  void queue(const std::string& id, const std::string& status, int64_t captureMs) {
    // The file gets no row in `files` and no thumbnail: it exists in the queue alone. Path and
    // display name are made from the id, so one id stands for one queued file.
    index.exec(
        "INSERT INTO upload_queue (source_kind, source_id, collection_id, created_ms, updated_ms, "
        "display_name, "
        "status, file_id, capture_ms, media_kind) VALUES ('file', ?, 'c', 1, 1, ?, ?, ?, ?, 'image')",
        {sync::db::DbValue("/photos/" + id + ".jpg"), sync::db::DbValue(id + ".jpg"),
         sync::db::DbValue(status), sync::db::DbValue(id), sync::db::DbValue(captureMs)});
    source->waiting.insert(id);
  }

  // `over` stands for the fixture's own screens, as a test's own repository needs.
  QQuickWindow* open(const QVariantMap& args = {{"scope", "timeline"}}, int width = 800, int height = 600,
                     TimelineScreens* over = nullptr) {
    // The QML below looks up `screens`, `slideIn` and `page` by name while it is created, so all
    // three are set before ui.load(). `page` has the shape of a route: the screen's name, its
    // arguments and a title.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("screens"), over ? over : &screens);
    ui.engine().rootContext()->setContextProperty(QStringLiteral("slideIn"), slideIn);
    ui.engine().rootContext()->setContextProperty(
        QStringLiteral("page"),
        QVariantMap{{"screen", "TimelineScreen"}, {"args", args}, {"title", "Photos"}});
    // The page is made by a Loader so that the model, the route and its host are there as initial
    // properties, before the screen's own bindings run. The `slide` object stays at progress 0 and
    // running for as long as the window lives, since nothing here moves it.
    window = ui.load(QStringLiteral(R"(
  Loader {
    objectName: "viewLoader"
    anchors.fill: parent
    focus: true
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Timeline/qml/TimelineScreen.qml",
                                     {model: screens, routePage: page, routeHost: slideIn ? slide : null})
  }
  // A page route whose opening slide has just begun.
  QtObject {
    id: slide
    property real progress: 0
    property bool running: true
    property bool entering: true
  }
  // Where dragged photos can be dropped, like an album row.
  DropArea {
    objectName: "dropTarget"
    property string payload: ""
    property var formats: []
    x: parent.width - 160
    y: parent.height - 120
    width: 150
    height: 110
    keys: ["application/x-ombrel-photos"]
    onDropped: (drop) => {
      payload = drop.source ? drop.source.payload : ""
      formats = drop.keys
      drop.accept()
    }
  })"),
                     width, height);
    // On a failed load the function returns before the pointers are touched, so they would still
    // lead to the page before. That is why the tests stop with ASSERT_TRUE(open()).
    if (!window) return nullptr;
    auto* screen = ui.find(QStringLiteral("viewLoader"))->property("item").value<QQuickItem*>();
    // Each call makes a new page, so these three are read anew, and cells or headers taken from
    // the grid earlier must not be used after it. Screens passed as `over` have to live longer
    // than the page made with them.
    controller = screen->property("controller").value<TimelineScreenController*>();
    grid = screen->findChild<TimelineGrid*>(QStringLiteral("timelineGrid"));
    flick = screen->findChild<QQuickItem*>(QStringLiteral("timelineFlick"));
    return window;
  }

  // Waits until the grid is laid out and every built cell in view shows its picture.
  // `missingThumbs`: files without a cached thumbnail show their broken box.
  bool shown(bool missingThumbs = false) {
    // The check starts afresh on each turn, since settling can bring a new layout, other cells or
    // another picture. With an empty list no cell is live and the wait fails, so tests of empty
    // lists wait for something else.
    return spinUntil([&] {
      ui.settle(1);
      if (!controller || !controller->geometry() || grid->liveCells() == 0) return false;
      const GridGeometry& geometry = *controller->geometry();
      for (int i = 0; i < controller->photoCount(); ++i) {
        // A cell the layout puts in view counts even before the grid has made it.
        const GridRect rect = geometry.cellRect(i);
        // Cells that merely touch the edge are out: for a view from 1000 to 1600, a cell ending at
        // 1000 or starting at 1600 is skipped, and one ending at 1001 has to be ready.
        if (rect.bottom - offset() <= 0 || rect.top - offset() >= flick->height()) continue;
        QQuickItem* cell = grid->cellAt(i);
        if (!cell) return false;
        // A cell that is made but hidden shows no picture, so there is none to wait for.
        if (!cell->isVisible()) continue;
        auto* loader = cell->findChild<ThumbLoader*>(QStringLiteral("thumbLoader"));
        if (!loader || loader->state() == ThumbLoader::Loading) return false;
        if (loader->state() == ThumbLoader::Broken && !missingThumbs) return false;
        // The last picture stays up while the one for the cell's new kind or size decodes (the small one
        // for the large, the last level's size for this one's): wait for the new one.
        if (loader->state() == ThumbLoader::Picture && !loader->showingWanted()) return false;
      }
      return true;
    });
  }

  // Null when there is no page or the page has no such item. It is looked up at each call because
  // each open() brings another veil.
  QQuickItem* veilOf() {
    QObject* loader = ui.find(QStringLiteral("viewLoader"));
    auto* screen = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    return screen ? screen->findChild<QQuickItem*>(QStringLiteral("timelineVeil")) : nullptr;
  }

  // Moves the content directly, without a flick or any easing, and gives the grid one settle to
  // follow. Two calls in a row therefore look like one fast jump to code that measures scrolling.
  void scrollTo(double offset) {
    flick->setProperty("contentY", offset);
    ui.settle(1);
  }
  double offset() const { return flick->property("contentY").toDouble(); }

  // The file at the top of the view and how far below the view's top its cell starts.
  std::pair<std::string, double> topPhoto() const {
    // The probe lies one day header below the top of the view, so a header standing at the very
    // top does not hide the photos under it. The second value is negative when the cell starts
    // above the view: a cell top at 2950 with the view at 3000 gives -50. The probe has to hit a
    // cell, as its index goes straight into ids().
    const GridGeometry& geometry = *controller->geometry();
    const int index = geometry.cellIndexAt(0, offset() + geometry.dayHeaderHeight());
    return {geometry.snapshot()->ids()[static_cast<size_t>(index)], geometry.cellRect(index).top - offset()};
  }
  // Used together with topPhoto(): taken before and after a change, the same value means that the
  // photo stayed where it was on the screen. The id has to be in the list, as indexOf gives -1 for
  // one that is not.
  double topOf(const std::string& id) const {
    const GridGeometry& geometry = *controller->geometry();
    return geometry.cellRect(geometry.snapshot()->indexOf(id)).top - offset();
  }

  // Cell rectangles are in the grid's own coordinates; mapToScene adds the scroll position and the
  // grid's place in the window. dx and dy count from the cell's top left corner. The cell has to
  // be in view for an event at this point to reach it.
  QPoint pointOf(int index, double dx, double dy) const {
    const GridRect rect = controller->geometry()->cellRect(index);
    return grid->mapToScene(QPointF(rect.left + dx, rect.top + dy)).toPoint();
  }
  // The default of 50, 50 is clear of the check zone in the cell's corner, which the tests reach
  // with 10, 10. Without a modifier and a selection such a click opens the photo.
  void click(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier, double dx = 50, double dy = 50) {
    QTest::mouseClick(window, Qt::LeftButton, modifiers, pointOf(index, dx, dy));
    ui.settle(1);
  }
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
    ui.settle(1);
  }
  bool selected(int index) const {
    return controller->selection().contains(
        controller->geometry()->snapshot()->ids()[static_cast<size_t>(index)]);
  }
  // Goes past the zoom keys and the wheel straight to the provider, so a test can jump between
  // levels that are several steps apart.
  void setLevel(int level) {
    container.notifier(gridLevelProvider).set(level);
    ui.settle(1);
  }

  // Declared first, so UTC is in force while all other members are built and until they are gone.
  // The days the photos fall on depend on the zone.
  ZoneScope zone{"UTC"};
  sync::db::fixtures::TestIndex index;
  testing::TempDir cacheDir;
  library::ThumbCache cache{cacheDir.path(), 64 << 20};
  std::shared_ptr<CachedSource> source = std::make_shared<CachedSource>(cache);
  testing::FakeUiTimers timers;
  std::shared_ptr<RecordedDragOut> dragOut = std::make_shared<RecordedDragOut>();
  std::shared_ptr<RecordedCopies> copies = std::make_shared<RecordedCopies>();
  testing::FakeClock clock;
  UnlockedInputs inputs;
  // Where the grid's clicks lead: "/" while nothing opened.
  std::shared_ptr<Router> router = std::make_shared<Router>(buildRouteTable(), inputs, clock);
  std::vector<ProviderOverride> extraOverrides;
  // Built from everything above. `ui` and `screens` are declared below it and so are destroyed
  // earlier: the window with its QML goes first, then the screens, then the providers they read.
  ProviderContainer container{overrides()};
  TimelineScreens screens{container};
  testing::UiHarness ui;
  QQuickWindow* window = nullptr;
  // The page opens in a route that slides in.
  bool slideIn = false;
  TimelineScreenController* controller = nullptr;
  TimelineGrid* grid = nullptr;
  QQuickItem* flick = nullptr;
};

TEST_F(TimelineScreenTest, ShowsTheLibrarysPhotosUnderDayHeadersAtEveryLevel) {
  seed(3, 9);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  EXPECT_EQ(controller->photoCount(), 27);
  EXPECT_EQ(controller->title(), "Photos");
  QQuickItem* first = grid->headerAt(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->property("label").toString(), "Thu, 28 Mar");
  EXPECT_EQ(first->property("monthTitle").toString(), "March 2024");
  EXPECT_EQ(first->property("count").toInt(), 9);
  // The month's name stands at the first of its days: 27 March shares March with the header above
  // it and shows none.
  EXPECT_EQ(grid->headerAt(1)->property("monthTitle").toString(), "");
  EXPECT_EQ(grid->height(), controller->geometry()->totalHeight() + 24) << "the extent is exact";

  // The levels are taken out of order, so each layout is reached by a jump and not by a single
  // step from its neighbour.
  for (int level : {2, 0, 5}) {
    setLevel(level);
    ASSERT_TRUE(shown());
    EXPECT_EQ(controller->level(), level);
    // No photo touches the rail on the left or the window's edge on the right.
    // The cells fill the grid's width, which keeps off the rail and the window's edge.
    const GridGeometry& geometry = *controller->geometry();
    const int columns = geometry.columns();
    // Columns have one gap fewer between them than there are columns: 5 columns take 5 cells and 4
    // gaps. The tolerance covers the rounding in the cell's size.
    EXPECT_NEAR(columns * geometry.cell() + (columns - 1) * geometry.gap(), grid->width(), 0.01) << level;
    EXPECT_DOUBLE_EQ(grid->mapToScene(QPointF(0, 0)).x(), TimelineScreenController::kEdgeInset) << level;
    EXPECT_DOUBLE_EQ(grid->mapToScene(QPointF(grid->width(), 0)).x(),
                     window->width() - TimelineScreenController::kEdgeInset)
        << level;
    const QString problems = screenshots(QStringLiteral("timeline-level%1").arg(level));
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  }
}

TEST_F(TimelineScreenTest, BuildsOnlyTheCellsNearTheView) {
  seed(40, 12);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  const int columns = controller->columns();
  // The rows that fit into the height, rounded up, and one more because a scroll position can cut
  // a row at the top and another at the bottom. Three times as many leaves room for the rows kept
  // ready above and below the view.
  const int rowsInView = static_cast<int>(std::ceil(flick->height() / controller->geometry()->cell())) + 1;
  EXPECT_LE(grid->liveCells(), columns * rowsInView * 3) << "a window of rows, not all 480 cells";
  scrollTo(6000);
  ASSERT_TRUE(shown());
  EXPECT_EQ(grid->cellAt(0), nullptr) << "cells far above went back to the pool";
  // After the jump the cells around the new place must be there, not merely the old ones gone.
  const auto [id, top] = topPhoto();
  EXPECT_NE(grid->cellAt(controller->geometry()->snapshot()->indexOf(id)), nullptr);
}

TEST_F(TimelineScreenTest, TheViewerFindsACellInViewAndTheCellStaysEmptyWhileThePictureFlies) {
  seed(40, 12);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  QQuickItem* first = grid->cellAt(0);
  ASSERT_NE(first, nullptr);
  // The rectangle is in window coordinates, the ones a picture flying across the window needs. A
  // photo out of view and an index outside the list have none, which the caller sees as nullopt.
  EXPECT_EQ(grid->cellInWindow(0), first->mapRectToScene(QRectF(0, 0, first->width(), first->height())));
  EXPECT_EQ(grid->cellInWindow(controller->photoCount() - 1), std::nullopt) << "far below the view";
  EXPECT_EQ(grid->cellInWindow(-1), std::nullopt);
  const std::string id = controller->geometry()->snapshot()->ids()[0];
  controller->setFlightId(id);
  // The cell is emptied through its opacity, so its item keeps its place in the layout and can be
  // shown again at once. The empty id below ends the flight.
  EXPECT_EQ(first->opacity(), 0.0);
  EXPECT_EQ(grid->cellAt(1)->opacity(), 1.0);
  controller->setFlightId("");
  EXPECT_EQ(first->opacity(), 1.0);
  // Scrolled away, the cell is no longer where the picture can land.
  scrollTo(6000);
  ASSERT_TRUE(shown());
  EXPECT_EQ(grid->cellInWindow(0), std::nullopt);
}

TEST_F(TimelineScreenTest, ZoomStepsKeepTheTopPhoto) {
  seed(30, 10);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  scrollTo(3000);
  // Taken once, before the first step. Both zoom steps are measured against it, so a drift on the
  // way in shows up on its own and is not cancelled by the way out.
  const auto [id, top] = topPhoto();
  const int columns = controller->columns();

  key(Qt::Key_Equal, Qt::ControlModifier);
  // A changed column count is the sign that the new level has been laid out. The photo's place is
  // measured two settles later, when the scroll position has followed.
  ASSERT_TRUE(spinUntil([&] { return controller->columns() != columns; }));
  ui.settle(2);
  EXPECT_NEAR(topOf(id), top, 0.5) << "zooming in keeps the photo where it was";
  key(Qt::Key_Minus, Qt::ControlModifier);
  ASSERT_TRUE(spinUntil([&] { return controller->columns() == columns; }));
  ui.settle(2);
  EXPECT_NEAR(topOf(id), top, 0.5) << "and zooming back out too";
  // The same photo at the same height in the same layout must give the same offset again, within
  // half a pixel.
  EXPECT_NEAR(offset(), 3000, 0.5);

  // Ctrl with the wheel steps too.
  QWheelEvent wheel(grid->mapToScene(QPointF(100, offset() + 200)), window->mapToGlobal(QPointF(100, 200)),
                    QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  // One wheel notch of 120 without a scroll phase, sent straight to the window. The column count
  // is back at its first value here, so a step in either direction changes it, and the check does
  // not depend on which way the wheel zooms.
  QCoreApplication::sendEvent(window, &wheel);
  ui.settle(2);
  EXPECT_NE(controller->columns(), columns);
}

TEST_F(TimelineScreenTest, TheTimelineReopensWhereTheReaderLeftIt) {
  seed(20, 10);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  scrollTo(10);
  scrollTo(2600);
  const auto [id, top] = topPhoto();
  auto positions = container.read(gridPositionsProvider);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return positions->positionOf("timeline").has_value();
  })) << "the place is remembered once the scrolling rests";
  EXPECT_EQ(positions->positionOf("timeline")->id, id);

  // This is a new page with a new controller, but the container is the same, and with it the
  // remembered positions.
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  EXPECT_GT(offset(), 2000);
  EXPECT_EQ(topPhoto().first, id) << "a new page of the timeline opens on the same photo";
}

TEST_F(TimelineScreenTest, PhotosArrivingAboveDoNotMoveTheView) {
  seed(20, 10);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  scrollTo(2500);
  const auto [id, top] = topPhoto();
  // Dated 29 March, the six photos come above the whole list. They need a prefix of their own, as
  // p0_0 to p0_5 exist already.
  seed(1, 6, 29, "new");
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 206;
  }));
  ui.settle(2);
  // A new header and its rows now lie above the photo, so staying at the same height on the screen
  // takes a larger offset.
  EXPECT_GT(offset(), 2500) << "the view moved down with the content";
  EXPECT_NEAR(topOf(id), top, 0.5);
}

TEST_F(TimelineScreenTest, ANewDayOnTopTakesTheFirstHeader) {
  seed(2, 3);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  ASSERT_EQ(grid->headerAt(0)->property("label").toString(), "Thu, 28 Mar");
  // Two photos of 29 March join the six there are, so the wait below ends at 8.
  seed(1, 2, 29, "new");
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 8;
  }));
  ui.settle(1);
  EXPECT_EQ(grid->headerAt(0)->property("label").toString(), "Fri, 29 Mar");
  EXPECT_EQ(grid->headerAt(0)->property("monthTitle").toString(), "March 2024");
  EXPECT_EQ(grid->headerAt(1)->property("label").toString(), "Thu, 28 Mar");
  EXPECT_EQ(grid->headerAt(1)->property("monthTitle").toString(), "");
  // Header 2 is now 27 March, which was header 1 before the new day came. Its count of 3 shows
  // that counts follow the days along with the labels.
  EXPECT_EQ(grid->headerAt(2)->property("count").toInt(), 3);
}

TEST_F(TimelineScreenTest, ClicksWithCtrlAndShiftAndTheCheckZoneSelect) {
  seed(2, 10);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  // The selection step by step: Ctrl takes cell 1, which becomes the anchor; Shift adds the range
  // 1 to 4, four in all; the plain click takes 2 out; the corner of cell 6 puts 6 in. That leaves
  // 1, 3, 4 and 6 for the screenshot.
  click(1, Qt::ControlModifier);
  EXPECT_EQ(controller->selectionCount(), 1);
  EXPECT_TRUE(selected(1));
  click(4, Qt::ShiftModifier);
  EXPECT_EQ(controller->selectionCount(), 4) << "Shift adds the range from the anchor";
  click(2);
  EXPECT_FALSE(selected(2)) << "with a selection a plain click toggles";
  click(6, Qt::NoModifier, 10, 10);
  EXPECT_TRUE(selected(6)) << "the check zone toggles";
  EXPECT_TRUE(grid->cellAt(6)->property("selected").toBool());
  EXPECT_TRUE(grid->headerAt(0)->property("selectionActive").toBool());

  const QString problems = screenshots(QStringLiteral("timeline-selection"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  key(Qt::Key_Escape);
  EXPECT_EQ(controller->selectionCount(), 0);
  click(3, Qt::NoModifier, 50, 50);
  EXPECT_EQ(controller->selectionCount(), 0) << "without a selection a click opens, it does not select";
}

// The selection bar's buttons and the menus of the grid leave the keys with the grid: after a click on the
// bar, or a menu closed with Escape, the next Escape clears the selection there, so a later Ctrl-click
// starts a selection of its own.
TEST_F(TimelineScreenTest, EscapeAfterTheBarOrAMenuOfTheGridClearsTheSelection) {
  seed(1, 8);
  ASSERT_TRUE(open({{"scope", "timeline"}}, 1200, 600));
  ASSERT_TRUE(shown());
  auto* screen = ui.find(QStringLiteral("viewLoader"))->property("item").value<QQuickItem*>();
  // The bar's action buttons come from a repeater: found in the item tree, not among the QObject children.
  const std::function<QQuickItem*(QQuickItem*, const QString&)> itemNamed = [&](QQuickItem* at,
                                                                                const QString& name) {
    // The lambda calls itself through the std::function it is stored in, which it captures by
    // reference. An invisible match is passed over, though its children are still searched, and
    // the first match in depth-first order wins.
    if (at->objectName() == name && at->isVisible()) return at;
    for (auto* child : at->childItems())
      if (auto* found = itemNamed(child, name)) return found;
    // The cast gives this return the same type as the two above, which a lambda with a deduced
    // return type needs.
    return static_cast<QQuickItem*>(nullptr);
  };
  const auto menuShown = [&] {
    for (const char* name : {"selectionMoreMenu", "photoContextMenu"}) {
      auto* menu = screen->findChild<QObject*>(QString::fromLatin1(name));
      // `opened` becomes true when the menu has finished opening, and `visible`, asked below,
      // becomes false when it has finished closing. Waiting for these two keeps Escape from
      // reaching a menu that is half open and the focus from being checked while one is still
      // fading out.
      if (menu && menu->property("opened").toBool()) return true;
    }
    return false;
  };
  const auto menuGone = [&] {
    for (const char* name : {"selectionMoreMenu", "photoContextMenu"}) {
      auto* menu = screen->findChild<QObject*>(QString::fromLatin1(name));
      if (menu && menu->property("visible").toBool()) return false;
    }
    return true;
  };
  const auto press = [&](const QString& name) {
    // The labelled button where the bar has room, its icon otherwise.
    QQuickItem* button = itemNamed(screen, name);
    if (!button) button = itemNamed(screen, name + "Icon");
    if (!button) return false;
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ui.settle(1);
    return true;
  };
  const struct {
    const char* name;
    std::function<bool()> act;
    bool menu;
  } cases[] = {
      {"the bar's More menu", [&] { return press(QStringLiteral("selectionMore")); }, true},
      {"the photo menu",
       [&] {
         QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, pointOf(1, 50, 50));
         return true;
       },
       true},
      {"an action of the bar", [&] { return press(QStringLiteral("bar Add to favorites")); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one page, so each begins with one photo selected and ends with none.
    click(1, Qt::ControlModifier);
    ASSERT_EQ(controller->selectionCount(), 1);
    ASSERT_TRUE(c.act());
    if (c.menu) {
      ASSERT_TRUE(spinUntil([&] {
        ui.settle(1);
        return menuShown();
      }));
      key(Qt::Key_Escape);
      ASSERT_TRUE(spinUntil([&] {
        ui.settle(1);
        return menuGone();
      }));
    }
    // Closing the menu must not have taken the selection along: the first Escape belongs to the
    // menu, the next one to the grid.
    ASSERT_EQ(controller->selectionCount(), 1);
    EXPECT_TRUE(grid->hasActiveFocus())
        << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString()
                                      : std::string("nothing"));
    key(Qt::Key_Escape);
    EXPECT_EQ(controller->selectionCount(), 0);
    click(3, Qt::ControlModifier);
    // Had the Escape gone to something other than the grid, photo 1 would still be selected and
    // this would be 2.
    EXPECT_EQ(controller->selectionCount(), 1) << "a new selection, without the photo before";
    key(Qt::Key_Escape);
    ASSERT_EQ(controller->selectionCount(), 0);
  }
}

// The title bar's buttons leave the keys with the grid: after a click on the filter button (opening the
// filter bar and closing it) and after the grid's menu opened from the title bar closes, the arrows and
// Ctrl+A still act on the grid.
TEST_F(TimelineScreenTest, TheTitleBarsButtonsLeaveTheKeysWithTheGrid) {
  seed(2, 5);
  // The range runs over three days, of which 27 and 28 March hold the seeded photos, five each.
  // Ctrl+A therefore has to reach 10.
  ASSERT_TRUE(open({{"scope", "dateRange"},
                    {"startMs", qint64{utcMs(2024, 3, 26, 0, 0)}},
                    {"endMs", qint64{utcMs(2024, 3, 29, 0, 0)}}},
                   1200, 600));
  ASSERT_TRUE(shown());
  auto* menuButton = testing::findItem(window, QStringLiteral("timelineTitleMenu"));
  ASSERT_TRUE(menuButton);
  auto* menu = menuButton->property("menu").value<QObject*>();
  ASSERT_TRUE(menu);
  const auto press = [&](const char* name) {
    auto* button = testing::findItem(window, QString::fromLatin1(name));
    if (!button || !button->isVisible()) return false;
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ui.settle(1);
    return true;
  };
  // True when the menu was seen fully open and then fully gone. Each step that does not happen
  // ends it with false, which fails the case by its name.
  const auto menuClosedWithEscape = [&] {
    if (!press("timelineTitleMenu")) return false;
    if (!spinUntil([&] {
          ui.settle(1);
          return menu->property("opened").toBool();
        }))
      return false;
    key(Qt::Key_Escape);
    return spinUntil([&] {
      ui.settle(1);
      return !menu->property("visible").toBool();
    });
  };
  const struct {
    const char* name;
    std::function<bool()> act;
  } cases[] = {
      {"the filter button opening the filter bar",
       [&] { return press("timelineFilterButton") && controller->filterRowOpen(); }},
      {"the filter button closing it",
       [&] { return press("timelineFilterButton") && !controller->filterRowOpen(); }},
      {"the grid's menu closed with Escape", menuClosedWithEscape},
  };
  // The grid has to hold the keys before the first click, as the cases check that it keeps them.
  // The cases also depend on their order: the second closes the filter bar that the first one
  // opened.
  grid->forceActiveFocus();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.act());
    EXPECT_TRUE(grid->hasActiveFocus())
        << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString()
                                      : std::string("nothing"));
    // An arrow key and a shortcut with Ctrl are both tried. Clearing at the end lets the next case
    // count to 10 by itself.
    key(Qt::Key_Right);
    EXPECT_TRUE(controller->selection().cursorVisible());
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(controller->selectionCount(), 10);
    controller->clearSelection();
    ui.settle(1);
  }
}

TEST_F(TimelineScreenTest, RightClicksOpenThePhotoMenuAndTheBarCountsTheSelection) {
  seed(1, 8);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  auto* screen = ui.find(QStringLiteral("viewLoader"))->property("item").value<QQuickItem*>();
  EXPECT_EQ(screen->findChild<QQuickItem*>(QStringLiteral("timelineSelectionBar")), nullptr)
      << "made when first wanted";
  click(1, Qt::ControlModifier);
  // The bar did not exist before the first selection, so it is looked up again here. From now on
  // it stays and is merely hidden when nothing is selected, which the end of the test relies on.
  auto* bar = screen->findChild<QQuickItem*>(QStringLiteral("timelineSelectionBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  click(2, Qt::ControlModifier);
  EXPECT_TRUE(bar->isVisible());
  auto* bars = controller->bars();
  EXPECT_EQ(bars->selectionBar()->title(), QStringLiteral("2 selected"));

  // On a selected cell the menu acts on the selection.
  QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, pointOf(2, 50, 50));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return !bars->photoMenu()->menuEntries().empty();
  }));
  // The first entry tells what the menu acts on. The right click has left the selection as it was.
  EXPECT_EQ(bars->photoMenu()->menuEntries().front().label, "2 selected");
  EXPECT_EQ(controller->selectionCount(), 2);
  const QString problems = screenshots(QStringLiteral("timeline-context-menu"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  key(Qt::Key_Escape);

  // On another cell it drops the selection and acts on that photo alone.
  QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, pointOf(5, 50, 50));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    // Waits for the ids the menu acts on and not for its entries, since those of the menu opened
    // before could still be there.
    return bars->photoMenu()->ids() == std::vector<std::string>{controller->geometry()->snapshot()->ids()[5]};
  }));
  EXPECT_EQ(controller->selectionCount(), 0);
  EXPECT_FALSE(bar->isVisible());
}

TEST_F(TimelineScreenTest, AMarqueeFromTheCheckZoneSweepsCells) {
  seed(1, 16);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  // The corner matters here: without a selection, a press in the middle of a cell followed by a
  // move takes the photo out as a file and sweeps nothing.
  const QPoint start = pointOf(0, 10, 10);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
  QTest::mouseMove(window, start + QPoint(17, 0));
  ui.settle(1);
  EXPECT_EQ(controller->selectionCount(), 0) << "17 px is not a sweep yet";
  QTest::mouseMove(window, pointOf(1, 50, 50));
  // The sweep takes in all cells from the start to the one under the pointer in the order of the
  // list, so from 0 to 5 makes six, whatever way the pointer took.
  QTest::mouseMove(window, pointOf(5, 50, 50));
  ui.settle(1);
  const int columns = controller->columns();
  EXPECT_TRUE(selected(0));
  EXPECT_TRUE(selected(5));
  EXPECT_EQ(controller->selectionCount(), 6);
  // Back to where the sweep started: the cells it left are unselected again.
  QTest::mouseMove(window, pointOf(2, 50, 50));
  ui.settle(1);
  EXPECT_EQ(controller->selectionCount(), 3);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, pointOf(2, 50, 50));
  ui.settle(1);
  EXPECT_EQ(controller->selectionCount(), 3) << "the sweep's selection stays";
  EXPECT_GT(columns, 2);

  // With a selection, a press on an unselected cell sweeps too.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, pointOf(8, 50, 50));
  QTest::mouseMove(window, pointOf(9, 50, 50));
  QTest::mouseMove(window, pointOf(10, 50, 50));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, pointOf(10, 50, 50));
  ui.settle(1);
  // Cells 0 to 2 from the first sweep and 8 to 10 from this one: a second sweep adds to the
  // selection it finds.
  EXPECT_EQ(controller->selectionCount(), 6);
}

TEST_F(TimelineScreenTest, AMarqueeRestingOnTheBottomEdgeScrollsAndSweepsOn) {
  seed(6, 12);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  const QPoint start = pointOf(0, 10, 10);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
  QTest::mouseMove(window, pointOf(1, 50, 50));
  // Ten pixels above the lower edge of the view is close enough to set the grid scrolling. The
  // pointer does not move again after this, so all scrolling that follows comes from the grid
  // itself.
  const QPoint edge = flick->mapToScene(QPointF(100, flick->height() - 10)).toPoint();
  QTest::mouseMove(window, edge);
  // Taken before the grid has scrolled far, as the number the final count has to exceed.
  const int swept = controller->selectionCount();
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return offset() > 300;
  })) << "the grid scrolls under the resting pointer";
  EXPECT_GT(controller->selectionCount(), swept) << "and the cells scrolled under it are swept";
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, edge);
  ui.settle(1);
  const double stopped = offset();
  // A scroll that was still running would move the offset within these settles.
  ui.settle(3);
  EXPECT_EQ(offset(), stopped) << "letting go stops the scrolling";
}

TEST_F(TimelineScreenTest, AFastScrollShowsTheDayItPassesUntilItRests) {
  seed(20, 10);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  EXPECT_TRUE(controller->scrubLabel().isEmpty());
  // The speed is measured on the real clock: a loaded machine may take long enough between two scrolls to
  // make a jump slow, so the jump is tried a few times.
  for (int attempt = 0; attempt < 5 && controller->scrubLabel().isEmpty(); ++attempt) {
    // The short scroll to 10 gives the jump its start in place and time: what counts is the way of
    // 3990 pixels over the time between the two calls.
    scrollTo(10);
    scrollTo(4000);
    if (controller->scrubLabel().isEmpty()) ui.settle(1);
  }
  ASSERT_FALSE(controller->scrubLabel().isEmpty());
  // One pixel below the top of the view, so that with a day ending exactly at the top the one that
  // is visible is asked for.
  const DaySection* day = controller->geometry()->sectionAt(offset() + 1);
  EXPECT_EQ(controller->scrubLabel().toStdString(), day->label);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->scrubLabel().isEmpty();
  })) << "the label goes once the scrolling rests";
}

TEST_F(TimelineScreenTest, HoverShowsTheCheckMarkAndASecondaryClickAsksForTheMenu) {
  seed(1, 6);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  // The shade and the check mark are made for the hovered cell only, and go once faded out.
  auto overlays = [&](int index, bool opaque) {
    // With `opaque` false this counts the overlays that exist, with true those that have faded in
    // completely. A count of 0 with false means that the items are gone and not merely
    // transparent.
    int made = 0;
    for (const char* name : {"cellCheck", "cellHoverShade"}) {
      auto* item = grid->cellAt(index)->findChild<QQuickItem*>(QString::fromLatin1(name));
      if (item && (!opaque || item->opacity() > 0.99)) ++made;
    }
    return made;
  };
  EXPECT_EQ(overlays(2, false), 0);
  auto hovered = [&](int index) { return grid->cellAt(index)->property("hovered").toBool(); };
  // The pointer's first move onto the grid reaches it as an enter alone: no later move or frame follows
  // here to mend a missed one.
  QTest::mouseMove(window, pointOf(2, 60, 60));
  EXPECT_TRUE(hovered(2));
  EXPECT_FALSE(hovered(1));
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return overlays(2, true) == 2;
  }));
  EXPECT_EQ(overlays(1, false), 0);
  QTest::mouseMove(window, pointOf(1, 60, 60));
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return hovered(1);
  }));
  EXPECT_FALSE(hovered(2));
  // The old cell must have lost its overlays and the new one must show both. The two fades run at
  // the same time, so both ends are awaited in one condition.
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return overlays(2, false) == 0 && overlays(1, true) == 2;
  }));

  int asked = -1;
  QObject::connect(grid, &TimelineGrid::contextMenuRequested, grid,
                   [&](int index, QPointF) { asked = index; });
  QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, pointOf(4, 50, 50));
  ui.settle(1);
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(controller->selectionCount(), 0);
}

TEST_F(TimelineScreenTest, DraggingASelectedPhotoCarriesTheSelectionToADropTarget) {
  seed(2, 10);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  click(1, Qt::ControlModifier);
  click(3, Qt::ControlModifier);
  click(6, Qt::ControlModifier);
  ASSERT_EQ(controller->selectionCount(), 3);

  QStringList leftWith;
  QObject::connect(grid, &TimelineGrid::dragLeftWindow, grid,
                   [&](const QStringList& ids) { leftWith = ids; });
  // Cell 3 belongs to the selection, which makes this press and move a drag. From a cell outside
  // the selection the same movement would sweep.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, pointOf(3, 50, 50));
  QTest::mouseMove(window, pointOf(3, 70, 60));
  QTest::mouseMove(window, QPoint(420, 300));
  ui.settle(1);
  auto* feedback = ui.find(QStringLiteral("viewLoader"))
                       ->property("item")
                       .value<QQuickItem*>()
                       ->findChild<QQuickItem*>(QStringLiteral("photoDragFeedback"));
  ASSERT_NE(feedback, nullptr);
  ASSERT_TRUE(feedback->isVisible());
  EXPECT_EQ(feedback->property("count").toInt(), 3);
  EXPECT_EQ(feedback->property("startId").toString().toStdString(),
            controller->geometry()->snapshot()->ids()[3]);
  EXPECT_DOUBLE_EQ(feedback->width(), 98);
  EXPECT_EQ(controller->selectionCount(), 3) << "a drag is no sweep";
  // The pile's tiles decode their pictures off the UI thread, as the cells do. A repeated tile is an
  // item of the pile but no child object of it: the tiles are found through the items.
  const auto pileLoaders = [](QQuickItem* pile) {
    // The item tree is walked with a list of pending items. Looking for direct children alone at
    // each item keeps a loader from being counted again from an item further up.
    QList<ThumbLoader*> found;
    QList<QQuickItem*> items{pile};
    while (!items.isEmpty()) {
      QQuickItem* item = items.takeLast();
      found += item->findChildren<ThumbLoader*>(QStringLiteral("thumbLoader"), Qt::FindDirectChildrenOnly);
      items += item->childItems();
    }
    return found;
  };
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    const auto loaders = pileLoaders(feedback);
    return loaders.size() == 3 && std::all_of(loaders.begin(), loaders.end(), [](ThumbLoader* loader) {
             return loader->state() == ThumbLoader::Picture;
           });
  })) << "the pile's pictures";
  const QString problems = screenshots(QStringLiteral("timeline-drag"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // This is 720, 540 in the window of 800 x 600, well inside the drop area, which spans 640 to 790
  // across and 480 to 590 down.
  const QPoint target(window->width() - 80, window->height() - 60);
  QTest::mouseMove(window, target);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, target);
  ui.settle(1);
  QObject* drop = ui.find(QStringLiteral("dropTarget"));
  const auto payload = decodePhotoDrag(drop->property("payload").toString().toUtf8());
  ASSERT_TRUE(payload.has_value());
  const auto& ids = controller->geometry()->snapshot()->ids();
  // The payload lists the photos in the order of the grid, with the pressed one, cell 3, in the
  // middle. A drag that leaves the window differs here: it puts the pressed photo first.
  EXPECT_EQ(payload->ids, (std::vector<std::string>{ids[1], ids[3], ids[6]}));
  EXPECT_EQ(payload->scopeKey, TimelineScope::timeline().key());
  EXPECT_FALSE(feedback->isVisible());
  EXPECT_TRUE(leftWith.isEmpty());

  // Out of the window the photos go on as files, the pressed one first.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, pointOf(6, 50, 50));
  QTest::mouseMove(window, pointOf(6, 70, 70));
  QTest::mouseMove(window, pointOf(6, 90, 90));
  // Past the window's edge, where only the grabbing item still hears the pointer.
  const QPointF outside(window->width() + 40, 200);
  QMouseEvent away(QEvent::MouseMove, outside, window->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  // The event is built by hand with the left button still down, 40 pixels to the right of the
  // window. The release below has to go the same way, as the press would otherwise stay open.
  QCoreApplication::sendEvent(window, &away);
  ui.settle(1);
  EXPECT_EQ(leftWith, (QStringList{QString::fromStdString(ids[6]), QString::fromStdString(ids[1]),
                                   QString::fromStdString(ids[3])}));
  // The library's drag out takes them over, the pressed photo first.
  ASSERT_EQ(dragOut->started.size(), 1u);
  EXPECT_EQ(dragOut->started[0].first, (std::vector<std::string>{ids[6], ids[1], ids[3]}));
  EXPECT_EQ(dragOut->started[0].second, ids[6]);
  EXPECT_FALSE(feedback->isVisible());
  QMouseEvent up(QEvent::MouseButtonRelease, outside, window->mapToGlobal(outside), Qt::LeftButton,
                 Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &up);
  ui.settle(1);
  // Neither the drop nor the drag out of the window has changed the selection.
  EXPECT_EQ(controller->selectionCount(), 3);
}

TEST_F(TimelineScreenTest, WithoutASelectionAPressedPhotoMovedPastTheSlopLeavesAsAFile) {
  seed(1, 6);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  const auto& ids = controller->geometry()->snapshot()->ids();
  // Within the slop nothing leaves, and a right button or the check corner never drags out.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, pointOf(2, 50, 50));
  // Moves of 3 and 2 pixels stay within the slop, so this press remains a click.
  QTest::mouseMove(window, pointOf(2, 53, 52));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, pointOf(2, 53, 52));
  ui.settle(1);
  QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, pointOf(2, 50, 50));
  QTest::mouseMove(window, pointOf(2, 80, 80));
  QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, pointOf(2, 80, 80));
  ui.settle(1);
  EXPECT_TRUE(dragOut->started.empty());

  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, pointOf(4, 50, 50));
  QTest::mouseMove(window, pointOf(4, 54, 53));
  QTest::mouseMove(window, pointOf(4, 70, 70));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, pointOf(4, 70, 70));
  ui.settle(1);
  // One entry for the whole gesture, however many moves came between press and release.
  ASSERT_EQ(dragOut->started.size(), 1u);
  EXPECT_EQ(dragOut->started[0].first, std::vector<std::string>{ids[4]});
  EXPECT_EQ(dragOut->started[0].second, ids[4]);
  EXPECT_EQ(controller->selectionCount(), 0);

  // With a selection, a photo outside it never leaves.
  click(1, Qt::ControlModifier);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, pointOf(4, 50, 50));
  QTest::mouseMove(window, pointOf(4, 60, 60));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, pointOf(4, 60, 60));
  ui.settle(1);
  // This is still the one drag from before; the last press has added none.
  EXPECT_EQ(dragOut->started.size(), 1u);
}

TEST_F(TimelineScreenTest, APlainFileLeavesTheWindowAloneOrWithTheSelectionButNeverOntoAnAlbum) {
  seed(1, 3);
  // Captured at 21:00, an hour after the newest seeded photo, the document becomes cell 0. No
  // thumbnail is cached for it, so shown() is told below to accept missing ones.
  sync::db::fixtures::addFile(
      index, "notes",
      "capture_ms = " + std::to_string(utcMs(2024, 3, 28, 21)) + ", kind = 'file', file_name = 'notes.pdf'");
  // Without a WHERE all four files go to the trash, the scope this test opens.
  index.exec("UPDATE files SET trashed_ms = ?", {sync::db::DbValue(utcMs(2024, 4, 1))});
  ASSERT_TRUE(open({{"scope", "trash"}}));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 4 && grid->cellAt(0) &&
           grid->cellAt(0)->property("plainName").toString() == "notes.pdf";
  }));
  ASSERT_TRUE(shown(true));
  const auto& ids = controller->geometry()->snapshot()->ids();
  ASSERT_EQ(ids[0], "notes");
  EXPECT_EQ(grid->cellAt(0)->property("plainIcon").toString(), "picture_as_pdf");
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui, "timeline-plain-file");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  bool draggedInside = false;
  QObject::connect(grid, &TimelineGrid::dragStarted, [&] { draggedInside = true; });

  // Without a selection the file leaves alone once moved past the slop.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, pointOf(0, 50, 50));
  QTest::mouseMove(window, pointOf(0, 60, 60));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, pointOf(0, 60, 60));
  ui.settle(1);
  ASSERT_EQ(dragOut->started.size(), 1u);
  EXPECT_EQ(dragOut->started[0].first, std::vector<std::string>{"notes"});

  // Selected with a photo: moving it inside the window carries nothing onto an album...
  click(2, Qt::ControlModifier);
  click(0, Qt::ControlModifier);
  ASSERT_EQ(controller->selectionCount(), 2);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, pointOf(0, 50, 50));
  QTest::mouseMove(window, pointOf(0, 70, 70));
  QTest::mouseMove(window, pointOf(0, 90, 90));
  ui.settle(1);
  // Moves of 20 and 40 pixels would lift a selected photo. For the plain file neither the grid's
  // own drag nor the drag out has begun while the pointer is inside the window.
  EXPECT_FALSE(draggedInside);
  EXPECT_EQ(dragOut->started.size(), 1u);
  // ...and past the window's edge it leaves with the selection, itself first.
  const QPointF outside(window->width() + 40, 200);
  QMouseEvent away(QEvent::MouseMove, outside, window->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(window, &away);
  QMouseEvent up(QEvent::MouseButtonRelease, outside, window->mapToGlobal(outside), Qt::LeftButton,
                 Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &up);
  ui.settle(1);
  // The second entry comes on top of the one from the file that left alone.
  ASSERT_EQ(dragOut->started.size(), 2u);
  EXPECT_EQ(dragOut->started[1].first, (std::vector<std::string>{"notes", ids[2]}));
  EXPECT_EQ(dragOut->started[1].second, "notes");
  EXPECT_EQ(controller->selectionCount(), 2) << "leaving as files is no click";
}

TEST_F(TimelineScreenTest, CtrlCHandsTheSelectionToTheClipboardCopy) {
  seed(1, 6);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  const auto& ids = controller->geometry()->snapshot()->ids();
  click(1, Qt::ControlModifier);
  click(3, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  // Both shortcuts run on the same selection, so two entries are expected that differ in the flag.
  key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_EQ(copies->copied.size(), 2u);
  EXPECT_EQ(copies->copied[0].first, (std::vector<std::string>{ids[1], ids[3]}));
  EXPECT_FALSE(copies->copied[0].second);
  EXPECT_TRUE(copies->copied[1].second) << "Ctrl+Alt+C copies smaller";
}

// The menu bar's Photo items follow the focused grid: enabled by its scope, run on its selection.
TEST_F(TimelineScreenTest, TheMenuBarsPhotoCommandsReachTheFocusedGrid) {
  seed(1, 6);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  // The object gets no reference to the controller or the grid. It has to find the grid through
  // the focus, which the two clicks below bring there.
  UndoShortcuts menus;
  const auto& ids = controller->geometry()->snapshot()->ids();
  click(1, Qt::ControlModifier);
  click(3, Qt::ControlModifier);
  ui.settle(1);
  // Restoring belongs to the trash, so in the timeline it has to be refused while the other
  // commands apply to the two selected photos.
  const struct {
    PhotoCommand command;
    bool enabled;
  } cases[] = {
      {PhotoCommand::addToAlbum, true}, {PhotoCommand::favorite, true},  {PhotoCommand::copy, true},
      {PhotoCommand::trash, true},      {PhotoCommand::selectAll, true}, {PhotoCommand::restore, false},
  };
  for (const auto& each : cases)
    EXPECT_EQ(menus.photoEnabled(static_cast<int>(each.command)), each.enabled)
        << "command " << static_cast<int>(each.command);

  menus.triggerPhoto(static_cast<int>(PhotoCommand::copy));
  ASSERT_EQ(copies->copied.size(), 1u) << "the menu's Copy runs on the grid";
  EXPECT_EQ(copies->copied[0].first, (std::vector<std::string>{ids[1], ids[3]}));
  menus.triggerPhoto(static_cast<int>(PhotoCommand::restore));
  EXPECT_EQ(controller->selectionCount(), 2) << "a command that does not apply does nothing";
}

// The grid's menus offer the app's archive and hide: Archive and Hide in the timeline, Unarchive in the
// archive, from the selection bar and the photo menu alike.
TEST_F(TimelineScreenTest, TheGridsMenusOfferArchiveAndHideAndTheirUndoingInTheirOwnScreens) {
  seed(1, 4);
  // p0_2 becomes the one photo of the archive and the timeline keeps three, so cell 0 is a
  // different file in each of the two scopes.
  index.exec("UPDATE files SET archived = 1 WHERE id = 'p0_2'");
  const auto labelsOf = [](const QVariantList& actions) {
    std::set<std::string> labels;
    for (const auto& each : actions)
      labels.insert(each.toMap().value("label").toString().toStdString());
    return labels;
  };
  const auto menuLabels = [&] {
    std::set<std::string> labels;
    for (const auto& entry : controller->bars()->photoMenu()->menuEntries())
      labels.insert(entry.label);
    return labels;
  };
  const struct {
    const char* scope;
    std::vector<std::string> offered;
    std::vector<std::string> absent;
  } cases[] = {
      {"timeline", {"Archive", "Hide"}, {"Unarchive", "Unhide"}},
      {"archived", {"Unarchive"}, {"Archive", "Hide", "Unhide"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.scope);
    ASSERT_TRUE(open({{"scope", each.scope}}));
    ASSERT_TRUE(shown());
    click(0, Qt::ControlModifier);
    ASSERT_EQ(controller->selectionCount(), 1);
    const auto* bar = controller->bars()->selectionBar();
    // An action may be a button of the bar or stand under its More menu. The two lists are joined,
    // as either place counts as offering it.
    auto barLabels = labelsOf(bar->mainActions());
    barLabels.merge(labelsOf(bar->moreActions()));
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, pointOf(0, 50, 50));
    ASSERT_TRUE(spinUntil([&] {
      ui.settle(1);
      return !controller->bars()->photoMenu()->menuEntries().empty();
    }));
    const auto inMenu = menuLabels();
    for (const auto& label : each.offered) {
      EXPECT_TRUE(barLabels.count(label)) << "the selection bar offers " << label;
      EXPECT_TRUE(inMenu.count(label)) << "the photo menu offers " << label;
    }
    for (const auto& label : each.absent) {
      EXPECT_FALSE(barLabels.count(label)) << label;
      EXPECT_FALSE(inMenu.count(label)) << label;
    }
    // Closes the photo menu before the next round loads its page.
    key(Qt::Key_Escape);
  }
}

TEST_F(TimelineScreenTest, WaitingUploadingFailedAndEditedFilesWearTheirBadges) {
  seed(1, 6);
  // The app's own toner: the enhanced photo shows brighter and warmer, as its render would.
  ThumbLoader::setToner(&edit::tonedImage);
  // Takes the toner out again when the test ends, also when a failed ASSERT returns early. It is
  // static state of ThumbLoader and would otherwise tint the pictures of later tests.
  struct TonerReset {
    ~TonerReset() { ThumbLoader::setToner({}); }
  } tonerReset;
  // An automatic enhancement alone, a crop, and an edit that changes nothing.
  edit("p0_4", R"({"v": 1, "tone": {"exposure": 0.6, "warmth": 0.6, "auto": true}})");
  edit("p0_5", R"({"v": 1, "crop": [0.1, 0.1, 0.9, 0.9]})");
  edit("p0_1", R"({"v": 1, "crop": [0, 0, 1, 1]})");
  // 23:00 is later than all seeded photos, and the three queued files lie a millisecond apart, so
  // they are cells 0, 1 and 2 in this order. The seeded ones follow: p0_0 is cell 3, p0_1 cell 4,
  // p0_4 cell 7 and p0_5 cell 8.
  const int64_t evening = utcMs(2024, 3, 28, 23);
  queue("waiting", "pending", evening);
  queue("sending", "uploading", evening - 1);
  queue("broken", "failed", evening - 2);
  ASSERT_TRUE(open());
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    // The upload phase comes from the queue and the edit mark from the file's edit, so the wait
    // asks for one of each before anything is compared.
    return controller->photoCount() == 9 && grid->cellAt(2) != nullptr &&
           grid->cellAt(2)->property("pendingPhase").toString() == "failed" &&
           grid->cellAt(7)->property("editMark").toString() != "";
  }));
  // Called without `missingThumbs` although the three queued files have no thumbnail: a file that
  // waits for its upload must not show as broken.
  ASSERT_TRUE(shown());
  const auto phaseOf = [&](int index) { return grid->cellAt(index)->property("pendingPhase").toString(); };
  EXPECT_EQ(phaseOf(0), "waiting");
  EXPECT_EQ(phaseOf(1), "uploading");
  EXPECT_EQ(phaseOf(2), "failed");
  EXPECT_EQ(phaseOf(3), "");
  EXPECT_EQ(grid->cellAt(1)->property("uploadText").toString(), "Uploading") << "no share sent yet";
  const auto markOf = [&](int index) { return grid->cellAt(index)->property("editMark").toString(); };
  EXPECT_EQ(markOf(7), "auto_awesome");
  EXPECT_EQ(markOf(8), "tune");
  EXPECT_EQ(markOf(4), "") << "an edit that changes nothing is no edit";
  EXPECT_EQ(markOf(3), "");
  EXPECT_TRUE(grid->cellAt(8)->property("label").toString().endsWith(", edited"));
  EXPECT_FALSE(grid->cellAt(4)->property("label").toString().contains("edited"));
  // A copy of the entry of p0_4, which has an edit mark, with the pending flag set by hand. The
  // list itself is not changed.
  TimelineEntry waiting = controller->snapshot()->entries()[7];
  waiting.pending = true;
  EXPECT_FALSE(controller->editMarkOf(waiting)) << "a file still on its way shows only its upload badge";
  const QString problems = screenshots(QStringLiteral("timeline-badges"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // The failed badge's tap toggles the cell while a selection is active.
  click(4, Qt::ControlModifier);
  const GridRect rect = controller->geometry()->cellRect(2);
  // Twelve pixels in from the right edge and from the top lies the badge. Without a selection a
  // click there leads to the failed uploads.
  click(2, Qt::NoModifier, rect.right - rect.left - 12, 12);
  EXPECT_TRUE(selected(2));
}

TEST_F(TimelineScreenTest, ClicksOnBlankGridSpaceOpenAndSelectNothing) {
  // 28 March: 7 photos, a short second row at 5 columns; 27 March: one photo; 26 March: one failed upload.
  seed(1, 7);
  seed(1, 1, 27, "q");
  queue("broken", "failed", utcMs(2024, 3, 26, 12));
  // A height of 1000 leaves room for all three days at once, so each blank place below can be
  // clicked without scrolling.
  ASSERT_TRUE(open({{"scope", "timeline"}}, 800, 1000));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 9 && grid->cellAt(8) &&
           grid->cellAt(8)->property("pendingPhase").toString() == "failed";
  }));
  ASSERT_TRUE(shown());
  const GridGeometry& geometry = *controller->geometry();
  // The places are worked out from this layout: with five columns the seven photos fill the row of
  // cells 0 to 4 and leave 5 and 6 in a short one. Cell 7 is the single photo and cell 8 the
  // failed upload.
  ASSERT_EQ(geometry.columns(), 5);
  ASSERT_EQ(geometry.sectionCount(), 3);
  const auto rect = [&](int index) { return geometry.cellRect(index); };
  const auto top = [&](int section) { return geometry.sectionTops()[static_cast<size_t>(section)]; };
  // A place in the grid's own coordinates, taken from the layout above and turned into window
  // coordinates when it is clicked.
  struct Blank {
    const char* name;
    double x;
    double y;
  };
  const Blank blanks[] = {
      {"the month title band", 300, top(0) + 20},
      {"the month title band above the first cell", rect(0).left + 40, top(0) + 40},
      {"right of a short row", rect(6).right + 80, rect(6).top + 50},
      {"right of a short row, near its top", rect(6).right + 10, rect(6).top + 10},
      {"the gap between two cells", rect(0).right + geometry.gap() / 2, rect(0).top + 50},
      {"the gap between two rows", rect(0).left + 50, rect(0).bottom + geometry.gap() / 2},
      {"beside a one-photo day", rect(7).right + 100, rect(7).top + 50},
      {"beside a failed upload, level with its badge", rect(8).right + 10, rect(8).top + 12},
      {"far right of a failed upload", rect(8).right + 300, rect(8).top + 12},
      {"below the last day", 50, geometry.totalHeight() + 10},
  };
  for (const auto& blank : blanks) {
    for (const auto modifiers : {Qt::NoModifier, Qt::ControlModifier}) {
      const QPoint at = grid->mapToScene(QPointF(blank.x, blank.y)).toPoint();
      QTest::mouseClick(window, Qt::LeftButton, modifiers, at);
      ui.settle(1);
      EXPECT_EQ(router->currentLocation(), "/") << blank.name << (modifiers ? " with Ctrl" : "");
      EXPECT_EQ(controller->selectionCount(), 0) << blank.name << (modifiers ? " with Ctrl" : "");
      // Back to the start after each try, so one place that wrongly opens something does not make
      // the following ones fail too.
      router->go("/");
    }
    // The same place by touch.
    static QPointingDevice* finger = QTest::createTouchDevice();
    const QPoint at = grid->mapToScene(QPointF(blank.x, blank.y)).toPoint();
    // Press and release at the same point make a tap. Each touchEvent() call sends its points when
    // the temporary is destroyed at the end of the statement, so the two arrive one after the
    // other.
    QTest::touchEvent(window, finger).press(0, at, window);
    QTest::touchEvent(window, finger).release(0, at, window);
    ui.settle(1);
    EXPECT_EQ(router->currentLocation(), "/") << blank.name << " by touch";
    router->go("/");
  }
  // The cells themselves still open.
  click(3);
  EXPECT_EQ(router->currentLocation(), "/viewer");
  router->go("/");
  // The badge's spot within the cell, beside which the blank places of the list above were tried.
  click(8, Qt::NoModifier, rect(8).right - rect(8).left - 12, 12);
  EXPECT_EQ(router->currentLocation(), "/diagnostics/uploads") << "the failed badge itself";
  EXPECT_TRUE(router->canPop()) << "pushed, as the other ways to the failed uploads are";
}

TEST_F(TimelineScreenTest, TheTrashCountsTheDaysLeftInPlaceOfTheHeart) {
  seed(1, 4);
  index.exec("INSERT INTO library_settings (key, value, hlc) VALUES ('trash.retentionDays', '14', 'h1')");
  const int64_t now = utcMs(2024, 4, 2, 12);
  // A day in milliseconds: 24 x 60 x 60 x 1000.
  constexpr int64_t kDay = 86'400'000;
  // Set before the page opens, at noon on 2 April 2024, so the days left do not depend on when the
  // test runs.
  screens.setNow([now] { return now; });
  // Trashed a day ago; due within the next day (a favourite); due already; just now.
  const std::pair<const char*, int64_t> trashed[] = {
      {"p0_0", now - kDay}, {"p0_2", now - 13 * kDay - kDay / 2}, {"p0_1", now - 20 * kDay}, {"p0_3", now}};
  // With 14 days of keeping, one day gone leaves 13; 13 and a half days gone leave half a day,
  // shown as 1; 20 days gone is past the end, shown as today; and p0_3 has all 14 left.
  for (const auto& [id, at] : trashed)
    index.exec("UPDATE files SET trashed_ms = ? WHERE id = ?",
               {sync::db::DbValue(at), sync::db::DbValue(std::string(id))});
  ASSERT_TRUE(open({{"scope", "trash"}}));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    if (controller->photoCount() != 4) return false;
    // An empty text means that the cell has not got its days yet, so all four are awaited before
    // they are read.
    for (int i = 0; i < 4; ++i)
      if (!grid->cellAt(i) || grid->cellAt(i)->property("overlayText").toString() == "") return false;
    return true;
  }));
  ASSERT_TRUE(shown());
  // Kept by file id, so the checks do not depend on the order in which the trash lists the files.
  std::map<std::string, std::pair<QString, bool>> badges;
  for (int i = 0; i < 4; ++i) {
    QQuickItem* cell = grid->cellAt(i);
    badges[cell->property("fileId").toString().toStdString()] = {cell->property("overlayText").toString(),
                                                                 cell->property("favorite").toBool()};
  }
  EXPECT_EQ(badges["p0_0"], std::pair(QStringLiteral("13 d"), false));
  EXPECT_EQ(badges["p0_2"], std::pair(QStringLiteral("1 d"), false))
      << "a favourite in the trash shows its days";
  EXPECT_EQ(badges["p0_1"], std::pair(QStringLiteral("today"), false));
  EXPECT_EQ(badges["p0_3"], std::pair(QStringLiteral("14 d"), false));
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(grid->cellAt(i)->property("label").toString().contains("favorite"));
  EXPECT_EQ(controller->title(), "Trash");
  const QString problems = screenshots(QStringLiteral("timeline-trash-badges"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST_F(TimelineScreenTest, ALongPressSweepsByTouchAndTwoFingersZoom) {
  seed(2, 12);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  static QPointingDevice* finger = QTest::createTouchDevice();

  QTest::touchEvent(window, finger).press(0, pointOf(0, 50, 50), window);
  ui.settle(1);
  // The finger lies still, so the selection has to come from the time that passes and not from a
  // further event.
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return selected(0);
  })) << "a long press flips the pressed cell";
  QTest::touchEvent(window, finger).move(0, pointOf(1, 50, 50), window);
  QTest::touchEvent(window, finger).move(0, pointOf(3, 50, 50), window);
  ui.settle(1);
  QTest::touchEvent(window, finger).release(0, pointOf(3, 50, 50), window);
  ui.settle(1);
  // Cells 0 to 3, though the moves touched 1 and 3 alone: the sweep takes in what lies between.
  EXPECT_EQ(controller->selectionCount(), 4);

  // A tap during a selection toggles.
  QTest::touchEvent(window, finger).press(0, pointOf(7, 50, 50), window);
  QTest::touchEvent(window, finger).release(0, pointOf(7, 50, 50), window);
  ui.settle(1);
  EXPECT_TRUE(selected(7));

  const int columns = controller->columns();
  // The fingers go from 100 to 132 pixels apart around the same middle. This factor of 1.32 is
  // enough to bring the grid to larger cells and fewer columns.
  const QPoint middle = pointOf(6, 50, 50);
  QTest::touchEvent(window, finger)
      .press(0, middle - QPoint(50, 0), window)
      .press(1, middle + QPoint(50, 0), window);
  ui.settle(1);
  EXPECT_FALSE(flick->property("interactive").toBool()) << "two fingers down hold the grid still";
  QTest::touchEvent(window, finger)
      .move(0, middle - QPoint(66, 0), window)
      .move(1, middle + QPoint(66, 0), window);
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->columns() < columns;
  })) << "spreading the fingers enlarges the photos";
  QTest::touchEvent(window, finger)
      .release(0, middle - QPoint(66, 0), window)
      .release(1, middle + QPoint(66, 0), window);
  ui.settle(1);
  EXPECT_TRUE(flick->property("interactive").toBool());
  // The four from the sweep and the tapped cell 7. Neither of the two fingers counts as a tap or a
  // long press.
  EXPECT_EQ(controller->selectionCount(), 5) << "a pinch selects nothing";
}

TEST_F(TimelineScreenTest, ANarrowWindowWithLargeTextKeepsHeadersApartFromCells) {
  // Five photos without a size and without a thumbnail make up 28 March. The seeded days start at
  // 27 March, which gives three sections, and shown() has to accept the missing pictures.
  for (int i = 0; i < 5; ++i)
    sync::db::fixtures::addFile(
        index, "nosize" + std::to_string(i),
        "capture_ms = " + std::to_string(utcMs(2024, 3, 28, 10, -i)) + ", width = 0, height = 0");
  seed(2, 4, 27);
  Theme::instance().setTextScale(2);
  ASSERT_TRUE(open({{"scope", "timeline"}}, 320, 600));
  ASSERT_TRUE(shown(true));
  EXPECT_EQ(controller->dayHeaderHeight(), 72);
  const GridGeometry& geometry = *controller->geometry();
  // The first header carries the month's title above its day line: 104 for the title and 72 for
  // the day make 176.
  EXPECT_EQ(geometry.headerHeight(0), 72 + 104);
  for (int section = 0; section < geometry.sectionCount(); ++section) {
    QQuickItem* header = grid->headerAt(section);
    ASSERT_NE(header, nullptr);
    const int first = geometry.snapshot()->sections()[static_cast<size_t>(section)].start;
    // Header items and cell rectangles are both in the grid's coordinates, so the lower edge of
    // one can be compared with the top of the other. Half a pixel is allowed for rounding.
    EXPECT_LE(header->y() + header->height(), geometry.cellRect(first).top + 0.5) << "header " << section;
    auto* label = header->findChild<QQuickItem*>(QStringLiteral("headerLabel"));
    EXPECT_LE(label->x() + label->width(), header->width()) << "header " << section;
  }
  const QString problems = screenshots(QStringLiteral("timeline-narrow-large-text"));
  // The scale belongs to the shared theme and is set back before the result is checked.
  Theme::instance().setTextScale(1);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST_F(TimelineScreenTest, ADaysCheckButtonSelectsAndDeselectsTheDay) {
  seed(2, 6);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  QQuickItem* header = grid->headerAt(1);
  auto* check = header->findChild<QQuickItem*>(QStringLiteral("headerCheck"));
  ASSERT_NE(check, nullptr);
  // The middle of the button in window coordinates. It is good for both clicks, as selecting a day
  // does not move the layout.
  const QPoint at = check->mapToScene(QPointF(check->width() / 2, check->height() / 2)).toPoint();
  QTest::mouseMove(window, at);
  ui.settle(2);
  // The button fades in while the pointer is over the row, so the pointer is brought there first
  // and two settles are given for the fade.
  ASSERT_GT(check->opacity(), 0.9) << "hovering the row shows its check button";
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
  ui.settle(1);
  EXPECT_EQ(controller->selectionCount(), 6);
  // Cells 6 to 11 are the second day, with six photos a day.
  for (int index = 6; index < 12; ++index)
    EXPECT_TRUE(selected(index)) << index;
  EXPECT_TRUE(header->property("allSelected").toBool());
  EXPECT_FALSE(grid->headerAt(0)->property("allSelected").toBool());
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
  ui.settle(1);
  EXPECT_EQ(controller->selectionCount(), 0) << "pressed again, the day is deselected";
}

TEST_F(TimelineScreenTest, TrashingTheSelectionAsksFirstAndKeepsEverythingWhenRefused) {
  seed(1, 4);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  std::vector<std::string> asked;
  // The first callback is asked before photos go to the trash and answers no here. The second
  // stays empty, as this test deletes nothing for good.
  controller->setConfirmations(
      [&](std::vector<std::string> ids) -> QCoro::Task<bool> {
        asked = ids;
        co_return false;
      },
      {});
  click(1, Qt::ControlModifier);
  key(Qt::Key_Delete);
  EXPECT_EQ(asked, (std::vector<std::string>{controller->geometry()->snapshot()->ids()[1]}));
  // A refusal looks the same as a command that has not run yet. The settles leave time for a wrong
  // removal to show before the count is taken.
  ui.settle(2);
  EXPECT_EQ(controller->photoCount(), 4) << "refused, nothing moved to the trash";
  EXPECT_EQ(controller->selectionCount(), 1);

  // The bars reach the same command.
  asked.clear();
  controller->trashSelection();
  ui.settle(1);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(controller->photoCount(), 4);
}

TEST_F(TimelineScreenTest, DeletingForGoodAsksThePageAndTrashingIsUndoneInstead) {
  seed(1, 4);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  EXPECT_TRUE(QCoro::waitFor(controller->confirmTrash({"a", "b"}))) << "trashing is undone from its toast";

  // The page shows the kit's confirmation; its answer is the controller's.
  std::vector<std::pair<int, QString>> questions;
  std::vector<std::pair<QString, QString>> texts;
  QObject::connect(controller, &TimelineScreenController::confirmationRequested,
                   [&](int request, const QString& title, const QString& text, const QString& confirm, bool) {
                     questions.emplace_back(request, title);
                     texts.emplace_back(text, confirm);
                   });
  // The task runs up to its question at once and then waits for the dialog. Its result is
  // collected with waitFor() after the click; waiting for it before would leave no one to press
  // the button.
  auto asking = controller->confirmPermanentDelete({"a", "b"});
  ASSERT_TRUE(spinUntil([&] { return questions.size() == 1; }));
  EXPECT_EQ(questions[0].second, "Delete 2 items permanently?");
  // The dialog's text says what is lost; its button reads Delete.
  EXPECT_EQ(texts[0].first,
            "This removes them from the library on every device and from the bucket. There is no undo.\n\n"
            "Files on other devices stay too. This device cannot see those.");
  EXPECT_EQ(texts[0].second, "Delete");
  // A click on the dialog's buttons answers.
  auto press = [&](const char* name) {
    QQuickItem* button = nullptr;
    // The dialog fades in, so the button counts as ready once it is visible and nearly opaque. The
    // pointer to it is looked up at each turn, since the item may not exist at first.
    if (!spinUntil([&] {
          ui.settle(1);
          button = qobject_cast<QQuickItem*>(ui.find(QString::fromLatin1(name)));
          return button && button->isVisible() && button->opacity() > 0.99;
        })) {
      return false;
    }
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ui.settle(2);
    return true;
  };
  ASSERT_TRUE(press("confirmButton"));
  EXPECT_TRUE(QCoro::waitFor(std::move(asking)));
  auto refused = controller->confirmPermanentDelete({"a"});
  ASSERT_TRUE(spinUntil([&] { return questions.size() == 2; }));
  // For a single item the title names no number, unlike the question for two above.
  EXPECT_EQ(questions.back().second, "Delete permanently?");
  ASSERT_TRUE(press("cancelButton"));
  EXPECT_FALSE(QCoro::waitFor(std::move(refused)));
}

TEST_F(TimelineScreenTest, ArrivingPhotosComeOutFromUnderAVeilUnlessMotionIsReduced) {
  seed(1, 4);
  for (bool reduced : {false, true}) {
    Theme::instance().setReducedMotion(reduced);
    ASSERT_TRUE(open());
    auto* veil = veilOf();
    ASSERT_NE(veil, nullptr);
    ASSERT_TRUE(spinUntil([&] {
      ui.settle(1);
      // `started` becomes true in both rounds, so it tells that the veil has made its decision.
      // `appeared` then tells which way it went.
      return controller->photoCount() == 4 && veil->property("started").toBool();
    }));
    EXPECT_EQ(veil->property("appeared").toBool(), !reduced) << reduced;
    EXPECT_FALSE(veil->property("staggered").toBool()) << "the Photos timeline clears in one fade";
    ASSERT_TRUE(spinUntil([&] {
      ui.settle(1);
      return !veil->isVisible();
    })) << "the veil clears within a moment";
  }
  Theme::instance().setReducedMotion(false);
}

TEST_F(TimelineScreenTest, UnderASlidingPageTheRowsComeOutOneAfterAnotherFromTheTop) {
  seed(3, 12);
  // Held from its start: on a loaded machine the whole run could pass while the screen loads.
  ArrivalVeil::holdNewVeilsAt(0);
  // Lifts the hold on each way out of the test, a failed ASSERT included. It is static and would
  // otherwise freeze the veils of later tests.
  struct Release {
    ~Release() { ArrivalVeil::holdNewVeilsAt({}); }
  } release;
  for (bool reduced : {false, true}) {
    Theme::instance().setReducedMotion(reduced);
    // Makes open() hand the page its `slide` object, a route at progress 0 that is still entering.
    slideIn = true;
    ASSERT_TRUE(open({{"scope", "dateRange"},
                      {"startMs", QVariant::fromValue<qint64>(utcMs(2024, 3, 26, 0))},
                      {"endMs", QVariant::fromValue<qint64>(utcMs(2024, 3, 29, 0))}}));
    auto* veil = veilOf();
    ASSERT_TRUE(spinUntil([&] {
      ui.settle(1);
      return controller->photoCount() > 0 && veil->property("started").toBool();
    }));
    if (reduced) {
      EXPECT_FALSE(veil->property("appeared").toBool()) << "no veil with reduced motion";
      EXPECT_FALSE(veil->isVisible());
      continue;
    }
    ASSERT_TRUE(veil->property("staggered").toBool());
    // The slide has just begun: the rows wait for a fifth of it.
    EXPECT_DOUBLE_EQ(veil->property("delayMs").toDouble(), 60);
    // From here on the test sets the time by hand: holdAt() puts the veil at a given millisecond
    // of its run, whatever the real clock says.
    QMetaObject::invokeMethod(veil, "holdAt", Q_ARG(double, 0));
    ASSERT_TRUE(spinUntil([&] {
      ui.settle(1);
      // At least three rows, so that there is a first, a second and a last one to tell apart.
      return veil->property("rowCount").toInt() >= 3;
    }));
    const int rows = veil->property("rowCount").toInt();
    // The time between two rows depends on how many there are. It comes in microseconds and is
    // divided by 1000 to fit the milliseconds of holdAt().
    const double step = static_cast<double>(veilStepMicros(rows)) / 1000;
    const auto opacities = [&](double at) {
      QMetaObject::invokeMethod(veil, "holdAt", Q_ARG(double, at));
      std::vector<double> list;
      for (int row = 0; row < rows; ++row) {
        // A value no opacity can have. It would remain if the call by name did not reach the
        // method, and the comparisons below would fail.
        double opacity = -1;
        QMetaObject::invokeMethod(veil, "rowOpacity", Q_RETURN_ARG(double, opacity), Q_ARG(int, row));
        list.push_back(opacity);
      }
      return list;
    };
    // One millisecond before the delay of 60 ends, so not even the first row may have begun to
    // clear.
    const auto before = opacities(59);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](double o) { return o == 1; }))
        << "everything covered while the slide starts";
    // Two rows into the run: the top row is clearing, the second has just begun, the rest wait.
    const auto during = opacities(60 + step);
    EXPECT_LT(during[0], 1);
    EXPECT_DOUBLE_EQ(during[1], 1);
    EXPECT_DOUBLE_EQ(during[static_cast<size_t>(rows) - 1], 1);
    EXPECT_TRUE(std::is_sorted(during.begin(), during.end())) << "lower rows clear later";
    EXPECT_TRUE(veil->isVisible());
    // Scrolling moves the rows with the photos.
    QRectF first;
    QMetaObject::invokeMethod(veil, "rowRect", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0));
    scrollTo(50);
    QRectF moved;
    QMetaObject::invokeMethod(veil, "rowRect", Q_RETURN_ARG(QRectF, moved), Q_ARG(int, 0));
    // Scrolling down by 50 brings the first row's cover up by 50 in the window.
    EXPECT_DOUBLE_EQ(moved.top(), first.top() - 50);
    // The last row has cleared by the end of the run, and the veil is gone.
    const auto after = opacities(60 + (rows - 1) * step + kVeilClearMs);
    EXPECT_DOUBLE_EQ(after.back(), 0);
    QMetaObject::invokeMethod(veil, "holdAt", Q_ARG(double, 60 + 340));
    ui.settle(1);
    EXPECT_TRUE(veil->property("done").toBool());
    EXPECT_FALSE(veil->isVisible());
  }
  Theme::instance().setReducedMotion(false);
}

TEST_F(TimelineScreenTest, KeysMoveTheCursorAndSelect) {
  seed(2, 8);
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  // No click has given the grid the keys in this test, so the focus is set by hand.
  grid->forceActiveFocus();
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  ASSERT_TRUE(controller->selection().cursorVisible());
  const int cursor = controller->selection().cursor();
  ASSERT_GE(cursor, 0);
  EXPECT_TRUE(grid->cellAt(cursor)->property("focused").toBool());
  key(Qt::Key_A, Qt::ControlModifier);
  // Two days of 8 photos: Ctrl+A takes in the whole list and not just the day of the cursor.
  EXPECT_EQ(controller->selectionCount(), 16);
  EXPECT_TRUE(grid->headerAt(1)->property("allSelected").toBool());
  key(Qt::Key_Escape);
  EXPECT_EQ(controller->selectionCount(), 0);
}

TEST_F(TimelineScreenTest, ADayPageShowsThatDayUnderItsTitle) {
  seed(3, 4);
  // From midnight to midnight in UTC, which is the one day of 27 March: the photos p1_0 to p1_3.
  ASSERT_TRUE(open({{"scope", "dateRange"},
                    {"startMs", QVariant::fromValue<qint64>(utcMs(2024, 3, 27, 0))},
                    {"endMs", QVariant::fromValue<qint64>(utcMs(2024, 3, 28, 0))},
                    {"title", "27 Mar 2024"}}));
  ASSERT_TRUE(shown());
  EXPECT_EQ(controller->photoCount(), 4);
  EXPECT_EQ(controller->title(), "27 Mar 2024");
  EXPECT_EQ(controller->scopeKind(), "dateRange");
}

TEST_F(TimelineScreenTest, AFilesPageShowsThoseFilesUnderItsTitle) {
  seed(2, 3);
  // Three of the six seeded files, from both days and not in the order of their time. The other
  // three have to stay out.
  ASSERT_TRUE(
      open({{"scope", "files"}, {"ids", QStringList{"p1_2", "p0_1", "p0_0"}}, {"title", "Bonn, DE"}}));
  ASSERT_TRUE(shown());
  EXPECT_EQ(controller->photoCount(), 3);
  EXPECT_EQ(controller->title(), "Bonn, DE");
  EXPECT_EQ(controller->scopeKind(), "files");

  // The view embedding the grid names it anew and adds its own menu entries.
  controller->setTitle(QStringLiteral("Ada"));
  auto* title = testing::findItem(window, QStringLiteral("timelineTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Ada"));
  int ran = 0;
  controller->setExtraMenu({{"merge", "Merge with someone", [&ran] { ++ran; }, "M"}});
  auto* menu = controller->bars()->gridMenu();
  // Called in place of a click on the menu's button, so that the rows read next include the entry
  // just added.
  menu->opening();
  const auto& rows = menu->menuRows();
  const auto found = std::find_if(rows.begin(), rows.end(), [](const GridMenuRow& row) {
    return row.label == "Merge with someone" && row.shortcut == "M";
  });
  ASSERT_NE(found, rows.end());
  // choose() takes the position of a row and not the entry's id, so the position is worked out
  // from the iterator that was found.
  menu->choose(static_cast<int>(found - rows.begin()));
  EXPECT_EQ(ran, 1);
}

// A screen that shows its own list in the grid (the search): it swaps the list under the same page, lays
// its pills over the cells, hears of each opening and of the list's count.
TEST_F(TimelineScreenTest, AScreensOwnListIsSwappedUnderThePageWithItsPillsOpeningsAndCount) {
  seed(3, 9);
  // With `followsScreen` the page opens on an empty list of files; the real list comes later
  // through showScope().
  ASSERT_TRUE(open({{"scope", "files"}, {"ids", QStringList{}}, {"followsScreen", true}}));
  ASSERT_NE(controller, nullptr) << "a page that follows its screen opens without files";
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return !controller->loading();
  }));
  EXPECT_EQ(controller->photoCount(), 0);
  std::vector<int64_t> counts;
  // Each reported count is added at the end, so back() is the latest and the size tells how many
  // reports there were.
  controller->followCount([&](int64_t count) { counts.push_back(count); });
  int opened = 0;
  controller->setOnOpen([&] {
    ++opened;
    EXPECT_EQ(router->currentLocation(), "/") << "called before the viewer opens";
  });
  controller->setPillFor(
      [](const std::string& id) { return id == "p0_1" ? std::string("Text") : std::string(); });

  std::vector<std::string> many;
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 9; ++i)
      many.push_back("p" + std::to_string(d) + "_" + std::to_string(i));
  // The grid is used here through FileGrid, the base class by which a screen hands over its list.
  FileGrid& files = *controller;
  files.showScope(TimelineScope::files(many));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return !controller->loading();
  }));
  ASSERT_TRUE(shown());
  EXPECT_EQ(controller->photoCount(), 27);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), 27);
  const auto pillOf = [&](const std::string& id) {
    QQuickItem* cell = grid->cellAt(controller->geometry()->snapshot()->indexOf(id));
    return cell ? cell->property("pillText").toString() : QStringLiteral("(no cell)");
  };
  EXPECT_EQ(pillOf("p0_1"), "Text");
  EXPECT_EQ(pillOf("p0_0"), "");

  // Scrolled down with a selection: the next list starts at its top with nothing selected.
  scrollTo(300);
  controller->toggleCell(2);
  ASSERT_EQ(controller->selectionCount(), 1);
  // This list does not begin with the one before, so the page treats it as a new one: place and
  // selection are dropped.
  files.showScope(TimelineScope::files({"p2_3", "p0_1"}));
  // The old list stays up until the new one has come.
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return !controller->loading();
  }));
  ASSERT_TRUE(shown());
  EXPECT_EQ(controller->photoCount(), 2);
  EXPECT_EQ(counts.back(), 2);
  EXPECT_EQ(controller->selectionCount(), 0);
  EXPECT_EQ(offset(), 0);
  EXPECT_EQ(controller->scopeKind(), "files");

  // The pills change without another list; the cells ask again.
  controller->setPillFor(
      [](const std::string& id) { return id == "p2_3" ? std::string("Looks like") : std::string(); });
  // No list has been pushed here; the cells already on the screen have to ask the new function by
  // themselves.
  ui.settle(1);
  EXPECT_EQ(pillOf("p2_3"), "Looks like");
  EXPECT_EQ(pillOf("p0_1"), "");

  // The same list again changes nothing.
  const size_t before = counts.size();
  files.showScope(TimelineScope::files({"p2_3", "p0_1"}));
  ui.settle(1);
  // An equal scope gives no new list and so no further report of the count.
  EXPECT_EQ(counts.size(), before);

  click(controller->geometry()->snapshot()->indexOf("p0_1"));
  EXPECT_EQ(router->currentLocation(), "/viewer");
  EXPECT_EQ(opened, 1);
}

// A screen's list may come as its newest rows first (a search still reading): the whole list then goes on
// from that page, its place and selection kept, and only the whole list is counted.
TEST_F(TimelineScreenTest, AScreensFirstPageGoesOnIntoItsWholeListKeepingPlaceAndSelection) {
  seed(6, 9);
  ASSERT_TRUE(open({{"scope", "files"}, {"ids", QStringList{}}, {"followsScreen", true}}));
  ASSERT_NE(controller, nullptr);
  std::vector<int64_t> counts;
  controller->followCount([&](int64_t count) { counts.push_back(count); });
  std::vector<std::string> all;
  for (int d = 0; d < 6; ++d)
    for (int i = 0; i < 9; ++i)
      all.push_back("p" + std::to_string(d) + "_" + std::to_string(i));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return !controller->loading();
  }));
  // Counts reported so far, for the empty list included. The first page below must not add to
  // them.
  const size_t before = counts.size();
  FileGrid& files = *controller;
  // The first 36 of the 54 ids, four days of six, marked by firstPageOf() as the beginning of a
  // longer list.
  files.showScope(TimelineScope::files(firstPageOf(std::vector<std::string>(all.begin(), all.begin() + 36))));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return !controller->loading() && controller->photoCount() == 36;
  }));
  EXPECT_EQ(counts.size(), before) << "a first page is not counted";
  scrollTo(200);
  const double place = offset();
  controller->toggleCell(3);
  // Kept as an id, since this is what the selection has to carry over into the longer list.
  const std::string selected = controller->geometry()->snapshot()->ids()[3];

  files.showScope(TimelineScope::files(all));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    // The number of photos tells the two lists apart, as the first page stays up until the whole
    // list has come.
    return controller->photoCount() == 54;
  }));
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), 54);
  // The whole list begins with the same 36 ids, so it counts as going on from the page shown, and
  // the cells above the view have not changed.
  EXPECT_EQ(offset(), place);
  ASSERT_EQ(controller->selectionCount(), 1);
  EXPECT_EQ(controller->selectedIds(), QStringList{QString::fromStdString(selected)});

  // A list that does not go on from the page shown starts at its top with nothing selected.
  files.showScope(TimelineScope::files(firstPageOf(std::vector<std::string>{"p5_0"})));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 1;
  }));
  // p5_0 is not where this list begins, so it is a list of its own although a first page was up.
  files.showScope(TimelineScope::files({"p4_0", "p4_1"}));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 2;
  }));
  EXPECT_EQ(offset(), 0);
}

TEST_F(TimelineScreenTest, AnAlbumsNameFromOutsideDrawsAsItselfInTheTitle) {
  seed(1, 2);
  for (const QString& name : testing::hostileNames()) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(open({{"scope", "dateRange"},
                      {"startMs", QVariant::fromValue<qint64>(utcMs(2024, 3, 28, 0))},
                      {"endMs", QVariant::fromValue<qint64>(utcMs(2024, 3, 29, 0))},
                      {"title", name}}));
    ASSERT_TRUE(shown());
    const QStringList problems = testing::hostileNameProblems(window, {name});
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
  }
}

TEST_F(TimelineScreenTest, AnEmptyLibrarySaysSo) {
  ASSERT_TRUE(open({{"scope", "favorites"}}));
  // shown() wants at least one live cell and cannot serve for an empty list, so the controller is
  // asked instead.
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller && controller->isEmpty();
  }));
  auto* screen = ui.find(QStringLiteral("viewLoader"))->property("item").value<QQuickItem*>();
  EXPECT_TRUE(screen->findChild<QQuickItem*>(QStringLiteral("timelineEmpty"))->isVisible());
  EXPECT_EQ(screen->findChild<QQuickItem*>(QStringLiteral("emptyState"))->property("title").toString(),
            "No favorites");
  EXPECT_EQ(controller->title(), "Favorites");
}

// The timeline's newest photos come first, then its whole list: the cells in view stay the same items
// with the same pictures and the view stays put; a whole list no longer than the first changes nothing;
// a change that came meanwhile shows.
TEST_F(TimelineScreenTest, TheWholeListTakesOverFromTheFirstPageWithoutRemakingTheCellsInView) {
  // These entries do not come from the index: ten days of 30 photos, newest first, with thumbnails
  // cached under the same ids. The order is that of the cells, so entry i belongs to cell i.
  std::vector<TimelineEntry> all;
  for (int day = 0; day < 10; ++day)
    for (int i = 0; i < 30; ++i) {
      const std::string id = "p" + std::to_string(day) + "_" + std::to_string(i);
      all.push_back(testing_timeline::entry(id, utcMs(2024, 3, 28 - day, 20, -i)));
      cache.put(id, ThumbKind::small, photoJpeg(day * 30 + i, kSmallSide));
      cache.put(id, ThumbKind::large, photoJpeg(day * 30 + i, 720));
    }
  // `page` is how many entries the first page has, and `change` drops one file from the whole list
  // that follows it.
  struct Case {
    const char* name;
    size_t page;
    bool change;
  };
  const std::vector<Case> cases = {
      {"a first page of the newest photos", 60, false},
      {"a library no longer than the page", all.size(), false},
      {"a change between the page and the whole list", 60, true},
  };
  for (const auto& [name, page, change] : cases) {
    // Repository, container and screens live for one round and are destroyed from the last to the
    // first. The page that uses them has to be gone by then, hence the empty item loaded at the
    // end of the round.
    auto repository = std::make_shared<testing_timeline::FakeTimelineRepository>();
    ProviderContainer own{
        {timelineRepositoryProvider.overrideWithValue(std::shared_ptr<TimelineRepository>(repository))}};
    TimelineScreens ownScreens(own);
    ASSERT_TRUE(open({{"scope", "timeline"}}, 800, 600, &ownScreens)) << name;
    ASSERT_TRUE(spinUntil([&] {
      ui.settle(1);
      // The page has to be listening before a list is pushed to it.
      return repository->isOpen("timeline");
    })) << name;

    repository->push("timeline", firstPageOf(std::vector<TimelineEntry>(
                                     all.begin(), all.begin() + static_cast<std::ptrdiff_t>(page))));
    ASSERT_TRUE(shown()) << name;
    const auto first = controller->geometry()->snapshot();
    // Select all while the page is held takes in the whole list once it is in.
    controller->selectAll();
    // The number is that of the page while the page is all there is, 60 for instance. It has to
    // grow to 300, or 299 with the change, when the whole list comes.
    EXPECT_EQ(controller->selectionCount(), static_cast<int>(page)) << name;
    // For each cell in view its item, to see whether the grid made another, and the cacheKey of
    // its image. The key stays the same as long as it is the same image; a picture decoded again
    // would have another.
    std::map<int, std::pair<QQuickItem*, qint64>> inView;
    for (int i = 0; i < static_cast<int>(page); ++i) {
      const auto rect = grid->cellInWindow(i);
      if (!rect) continue;
      auto* loader = grid->cellAt(i)->findChild<ThumbLoader*>(QStringLiteral("thumbLoader"));
      ASSERT_EQ(loader->state(), ThumbLoader::Picture) << name;
      inView[i] = {grid->cellAt(i), loader->image().cacheKey()};
    }
    ASSERT_FALSE(inView.empty()) << name;

    std::vector<TimelineEntry> whole = all;
    // Takes out p0_5. The first day is left with 29 photos, and all later files move up by one
    // cell, so cell 5 now shows p0_6.
    if (change) whole.erase(whole.begin() + 5);
    repository->push("timeline", testing_timeline::listOf(whole));
    ASSERT_TRUE(spinUntil([&] {
      ui.settle(1);
      return controller->photoCount() == static_cast<int>(whole.size());
    })) << name;
    ASSERT_TRUE(shown()) << name;
    EXPECT_EQ(offset(), 0) << name;
    EXPECT_FALSE(controller->geometry()->snapshot()->partial()) << name;
    EXPECT_EQ(controller->selectionCount(), static_cast<int>(whole.size())) << name;
    if (page == all.size()) {
      EXPECT_EQ(controller->geometry()->snapshot()->sharedSections(), first->sharedSections())
          << name << ": the same days";
    }
    for (const auto& [index, cell] : inView) {
      SCOPED_TRACE(std::string(name) + ", cell " + std::to_string(index));
      // The item at a position is kept even when its file changes: it is given the new file and is
      // not made again.
      EXPECT_EQ(grid->cellAt(index), cell.first) << "the same item";
      EXPECT_EQ(grid->cellAt(index)->property("fileId").toString(),
                QString::fromStdString(whole[static_cast<size_t>(index)].id));
      auto* loader = grid->cellAt(index)->findChild<ThumbLoader*>(QStringLiteral("thumbLoader"));
      EXPECT_EQ(loader->state(), ThumbLoader::Picture);
      // Cells before the change keep their very picture; the ones after it show their new file's.
      if (!change || index < 5) {
        EXPECT_EQ(loader->image().cacheKey(), cell.second);
      }
    }
    EXPECT_EQ(grid->headerAt(0)->property("count").toInt(), change ? 29 : 30) << name;
    // The screen goes before its container.
    ui.load(QStringLiteral("Item {}"));
    ui.settle();
  }
}

// When the first list comes, the thumbnails of the cells the grid is about to build are read and decoded
// before any cell is made, the ones in view first, and each cell takes its picture over instead of
// reading it again. The cells in view are made first, the rows around them after the frame that shows them.
TEST_F(TimelineScreenTest, TheFirstScreensPicturesAreReadBeforeItsCellsAreMadeAndOnceEach) {
  // Three days of 30 photos are more than the window shows. Small thumbnails alone are cached, and
  // they have to be enough here, since shown() is called without allowing broken pictures.
  std::vector<TimelineEntry> all;
  for (int day = 0; day < 3; ++day)
    for (int i = 0; i < 30; ++i) {
      const std::string id = "p" + std::to_string(day) + "_" + std::to_string(i);
      all.push_back(testing_timeline::entry(id, utcMs(2024, 3, 28 - day, 20, -i)));
      cache.put(id, ThumbKind::small, photoJpeg(day * 30 + i, kSmallSide));
    }
  auto repository = std::make_shared<testing_timeline::FakeTimelineRepository>();
  ProviderContainer own{
      {timelineRepositoryProvider.overrideWithValue(std::shared_ptr<TimelineRepository>(repository))}};
  TimelineScreens ownScreens(own);
  ASSERT_TRUE(open({{"scope", "timeline"}}, 800, 600, &ownScreens));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return repository->isOpen("timeline");
  }));
  // Each read: its file and how many cells the grid had built by then.
  std::vector<std::pair<std::string, int>> reads;
  // Set when the page is open but before its list is pushed, so that what is noted are the reads
  // for this list. The number of live cells at that moment tells whether a read came before the
  // cells.
  source->handed = [&](const std::string& id) { reads.emplace_back(id, grid->liveCells()); };

  repository->push("timeline", testing_timeline::listOf(all));
  // One turn of the event loop at a time, so the turn that builds the first cells is seen alone.
  QDeadlineTimer limit(10'000);
  while (grid->liveCells() == 0 && !limit.hasExpired())
    QCoreApplication::processEvents();
  // Taken before shown() is called, because its settles let the grid go on and build the rows
  // beyond the view.
  const int firstBuilt = grid->liveCells();
  // What the new layout queued for the grid runs before that frame too, and builds no more.
  QCoreApplication::sendPostedEvents(grid);
  EXPECT_EQ(grid->liveCells(), firstBuilt) << "nothing beyond the view before the frame that shows it";
  ASSERT_TRUE(shown());
  // The callback refers to a local variable while `source` outlives the body of the test, so it is
  // taken out here. This also ends the recording.
  source->handed = nullptr;
  std::set<std::string> inView;
  for (int i = 0; i < controller->photoCount(); ++i) {
    const GridRect rect = controller->geometry()->cellRect(i);
    if (rect.bottom > offset() && rect.top < offset() + flick->height())
      inView.insert(all[static_cast<size_t>(i)].id);
  }
  EXPECT_EQ(firstBuilt, static_cast<int>(inView.size())) << "the cells in view alone first";
  ASSERT_GT(grid->liveCells(), static_cast<int>(inView.size())) << "then the rows beyond the view";
  ASSERT_GE(reads.size(), inView.size());
  // The count of 0 is asked of all reads, also those for the rows around the view: their pictures
  // are read ahead too, but after the ones in view.
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(reads[i].first);
    EXPECT_EQ(reads[i].second, 0) << "read before the cells were made";
    if (i < inView.size()) {
      EXPECT_TRUE(inView.contains(reads[i].first)) << "the cells in view first";
    }
  }
  std::map<std::string, int> times;
  for (const auto& read : reads)
    ++times[read.first];
  for (int i = 0; i < controller->photoCount(); ++i) {
    if (!grid->cellAt(i)) continue;
    // A second read would mean that the cell did not take over the picture that was read ahead for
    // it.
    EXPECT_EQ(times[all[static_cast<size_t>(i)].id], 1) << all[static_cast<size_t>(i)].id;
  }
  // The screen goes before its container.
  ui.load(QStringLiteral("Item {}"));
  ui.settle();
}

// While the first list loads, the grid makes the cells and the first day headers of its first screen
// ahead, and the list, once it comes, takes them instead of making its own.
TEST(TimelineGridAheadTest, MakesTheFirstScreensCellsWhileTheListLoads) {
  // This test uses no index, cache or router, so it does without the fixture and sets up zone,
  // locale and container itself. The order keeps the rule of the fixture: the window goes first,
  // then the screens, then the container.
  ZoneScope zone{"UTC"};
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  auto repository = std::make_shared<testing_timeline::FakeTimelineRepository>();
  ProviderContainer container{
      {timelineRepositoryProvider.overrideWithValue(std::shared_ptr<TimelineRepository>(repository))}};
  TimelineScreens screens(container);
  testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("screens"), &screens);
  ui.engine().rootContext()->setContextProperty(
      QStringLiteral("page"),
      QVariantMap{{"screen", "TimelineScreen"}, {"args", QVariantMap{{"scope", "timeline"}}}});
  ASSERT_TRUE(ui.load(QStringLiteral(R"(
  Loader {
    objectName: "viewLoader"
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Timeline/qml/TimelineScreen.qml",
                                     {model: screens, routePage: page})
  })")));
  auto* screen = ui.find(QStringLiteral("viewLoader"))->property("item").value<QQuickItem*>();
  auto* controller = screen->property("controller").value<TimelineScreenController*>();
  auto* grid = screen->findChild<TimelineGrid*>(QStringLiteral("timelineGrid"));
  ASSERT_TRUE(controller && grid);

  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    // No list has been pushed so far, so whatever the pool holds was made ahead. The second half
    // would hold for an empty pool too, hence the check that a first screen has cells at all.
    return controller->firstScreenCells() > 0 && grid->pooledCells() >= controller->firstScreenCells();
  })) << "made "
      << grid->pooledCells() << " of " << controller->firstScreenCells();
  // Further settles give the grid the chance to make more than one screenful, which the equality
  // below would then catch.
  ui.settle(5);
  const int made = grid->pooledCells();
  EXPECT_EQ(made, controller->firstScreenCells()) << "a screen's cells, no more";
  EXPECT_EQ(grid->liveCells(), 0);
  EXPECT_EQ(grid->pooledHeaders(), TimelineGrid::kWarmHeaders);
  EXPECT_TRUE(grid->findChildren<QQuickItem*>(QStringLiteral("thumbBroken")).isEmpty())
      << "cells without a file have nothing to retry";

  // Three days of 40 photos: more than a screen.
  std::vector<TimelineEntry> entries;
  for (int day = 0; day < 3; ++day)
    for (int i = 0; i < 40; ++i)
      entries.push_back(testing_timeline::entry("p" + std::to_string(day) + "_" + std::to_string(i),
                                                utcMs(2024, 3, 28 - day, 20, -i)));
  repository->push("timeline", testing_timeline::listOf(std::move(entries)));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return grid->liveCells() > 0;
  }));
  // The sum stays the same when cells move from the pool into the grid. A cell made anew for the
  // list would raise it.
  EXPECT_EQ(grid->liveCells() + grid->pooledCells(), made) << "the list took the cells made ahead";
  EXPECT_EQ(grid->pooledHeaders(), 0) << "and the headers: its three days need more than were made";
  ASSERT_NE(grid->cellAt(0), nullptr);
  EXPECT_EQ(grid->cellAt(0)->property("fileId").toString(), "p0_0");
}

// The route's first list is asked for as the route opens, before its screen is made; the page's controller
// takes the same stream over, and a route the grid cannot show asks for nothing.
TEST(TimelineScreensTest, PreparingARouteAsksForItsListBeforeItsScreenIsMade) {
  auto repository = std::make_shared<testing_timeline::FakeTimelineRepository>();
  ProviderContainer container{
      {timelineRepositoryProvider.overrideWithValue(std::shared_ptr<TimelineRepository>(repository))}};
  TimelineScreens screens(container);
  const auto page = [](const char* scope) {
    return QVariant(QVariantMap{{"screen", "TimelineScreen"}, {"args", QVariantMap{{"scope", scope}}}});
  };
  // This scope does not exist. The route comes to nothing, without an error and without a request
  // to the repository.
  screens.prepare(page("nowhere"));
  EXPECT_TRUE(repository->calls.empty());

  screens.prepare(page("timeline"));
  EXPECT_TRUE(repository->isOpen("timeline"));
  QObject screen;
  QObject* controller = screens.open(&screen, page("timeline"));
  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(repository->isOpen("timeline"));
  // prepare() and open() have both wanted the list by now, while the repository was asked once.
  EXPECT_EQ(std::count(repository->calls.begin(), repository->calls.end(), "timeline"), 1)
      << "one stream, shared";

  delete controller;
  // Asked in a loop, as the stream may be let go some time after the controller is deleted.
  EXPECT_TRUE(spinUntil([&] { return !repository->isOpen("timeline"); }))
      << "nothing holds the stream once the page has gone";

  // The pages that hold a grid of their own: the archive, hidden items and the review.
  for (const char* scope : {"archived", "hidden"}) {
    screens.prepare(page(scope));
    EXPECT_TRUE(repository->isOpen(scope)) << scope;
  }
  QVariantMap review{{"screen", "TimelineScreen"},
                     {"args", QVariantMap{{"scope", "review"}, {"review", "noAlbum"}}}};
  screens.prepare(QVariant(review));
  // The key of a review carries the number of its filter, so the lists of two filters are told
  // apart.
  EXPECT_TRUE(repository->isOpen("review:" + std::to_string(static_cast<int>(ReviewFilter::noAlbum))));
}

TEST(TimelineScreensTest, EveryFileOfTheGridAndItsBarsCompilesInTheEngine) {
  for (const char* uri : {"Ombrel.Timeline", "Ombrel.TimelineBars"}) {
    // A new engine for each module, so that what one module has loaded cannot make up for
    // something the other lacks.
    testing::UiHarness ui;
    const QStringList errors = testing::moduleFileErrors(ui.engine(), QString::fromLatin1(uri));
    EXPECT_TRUE(errors.isEmpty()) << uri << ":\n" << errors.join(QLatin1Char('\n')).toStdString();
  }
}

// The Photos timeline is the first page after unlocking: registering the pages compiles its screen in the
// window's engine as soon as the window's first page asks for the screens, before any route opens it and
// without asking for a list.
TEST(TimelineScreensTest, RegisteringThePagesCompilesTheTimelineAheadInTheWindowsEngine) {
  auto repository = std::make_shared<testing_timeline::FakeTimelineRepository>();
  ProviderContainer container{
      {timelineRepositoryProvider.overrideWithValue(std::shared_ptr<TimelineRepository>(repository))}};
  TimelineScreens screens(container);
  // Registered before the engine exists. Compiling can therefore not start here and has to be set
  // off by the engine's first page, which asks for the screens.
  registerTimelineScreens(&screens);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent firstPage(&engine);
  firstPage.setData(R"(
  import QtQuick
  import Ombrel.Ui
  Item { readonly property string url: FeatureScreens.urlOf("TimelineScreen") })",
                    QUrl(QStringLiteral("qrc:/test/FirstPage.qml")));
  std::unique_ptr<QObject> page(firstPage.create());
  ASSERT_NE(page, nullptr) << qPrintable(firstPage.errorString());
  const QUrl url(page->property("url").toString());
  ASSERT_FALSE(url.isEmpty());

  const auto compiled = [&] {
    // The compiled screen is looked for among the components directly under the engine, by the URL
    // that the first page got from urlOf(). It also has to be ready, since one that is still
    // loading would match by URL alone.
    for (auto* component : engine.findChildren<QQmlComponent*>(Qt::FindDirectChildrenOnly))
      if (component->url() == url && component->isReady()) return true;
    return false;
  };
  EXPECT_TRUE(spinUntil(compiled)) << "the screen was compiled before a page opened it";
  EXPECT_TRUE(repository->calls.empty()) << "compiling asks for no list";
}

TEST_F(TimelineScreenTest, ShiftFOpensTheFilterBarAndAFilterNarrowsTheGridAndItsLine) {
  // Numbers 3 and 8 are made videos by seed(), that is p0_3 and p1_3. The update below turns p0_0
  // into the third.
  seed(2, 5);
  // Three videos of the ten.
  index.exec("UPDATE files SET kind = 'video' WHERE id = 'p0_0'");
  ASSERT_TRUE(open({{"scope", "dateRange"},
                    {"startMs", qint64{utcMs(2024, 3, 26, 0, 0)}},
                    {"endMs", qint64{utcMs(2024, 3, 29, 0, 0)}}}));
  ASSERT_TRUE(shown());
  EXPECT_EQ(controller->photoCount(), 10);
  EXPECT_TRUE(controller->offersFilters());
  grid->forceActiveFocus();
  key(Qt::Key_F, Qt::ShiftModifier);
  EXPECT_TRUE(controller->filterRowOpen());
  auto* bar = qobject_cast<GridFilterBarModel*>(controller->filterBar());
  ASSERT_TRUE(bar);
  // The bar needs a moment before it has chips to offer. Reading them earlier would find none and
  // leave the position at -1.
  ASSERT_TRUE(spinUntil([&] { return bar->phase() == "chips"; }));
  ui.settle(5);
  int videos = -1;
  // press() takes a position, so the chip is found by its label first and the test does not depend
  // on the order of the chips.
  for (size_t i = 0; i < bar->offered().size(); ++i)
    if (bar->offered()[i].label == "Videos") videos = static_cast<int>(i);
  ASSERT_GE(videos, 0);
  bar->press(videos);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    // The list and the line above it are awaited together, as one can be up to date before the
    // other.
    return controller->photoCount() == 3 && controller->filteredText() == "Filtered: 3 of 10";
  })) << controller->filteredText().toStdString();
  EXPECT_EQ(controller->filterCount(), 1);
  for (const auto& entry : controller->snapshot()->entries())
    EXPECT_TRUE(entry.isVideo) << entry.id;
  auto* line = ui.find(QStringLiteral("viewLoader"))
                   ->property("item")
                   .value<QQuickItem*>()
                   ->findChild<QQuickItem*>(QStringLiteral("filteredText"));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->property("text").toString(), "Filtered: 3 of 10");
  ASSERT_TRUE(shown());
  const QString problems = screenshots(QStringLiteral("timeline-filtered"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // Escape clears the filters first; the bar stays open until the next.
  grid->forceActiveFocus();
  key(Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 10;
  }));
  EXPECT_FALSE(controller->filtersInUse());
  EXPECT_TRUE(controller->filterRowOpen());
  key(Qt::Key_F, Qt::ShiftModifier);
  EXPECT_FALSE(controller->filterRowOpen());
  EXPECT_EQ(controller->filterBar(), nullptr);
}

// A library of two stores: the home (the library's first) and a second one.
std::vector<ProviderOverride> twoStores() {
  // The home store has the id of the library itself. That there are several stores is set by a
  // provider of its own and has to agree with the two entries made here.
  stores::LibraryStores list{.libraryId = "lib", .homeId = "lib", .homeMovedMs = std::nullopt, .entries = {}};
  list.entries.push_back({.id = "lib", .name = "Home", .home = true});
  list.entries.push_back({.id = "st_1", .name = "Second", .colour = 1});
  return {stores::libraryStoresProvider.overrideWithValue(list),
          stores::severalStoresProvider.overrideWithValue(true)};
}

class TimelineStoresTest : public TimelineScreenTest {
 protected:
  // The overrides go through the constructor because the base builds its container there. SetUp()
  // or the body of this class would come too late.
  TimelineStoresTest() : TimelineScreenTest(twoStores()) {}
};

TEST_F(TimelineStoresTest, TheFilterBarOffersTheLibrarysStoresAndKeepsWhatTheChosenOneHolds) {
  seed(2, 5);
  // The second store holds p0_1 and p1_2; the row of p1_3 says it is not present there, and the
  // row of p0_4 says the same for the home. Files without a row count as kept in the home, so the
  // home has 10 - 1 = 9 and the second store 2.
  index.exec(
      "INSERT INTO file_stores (file_id, store_id, present) VALUES ('p0_1', 'st_1', 1), ('p1_2', 'st_1', "
      "1), ('p1_3', 'st_1', 0), ('p0_4', 'lib', 0)");
  ASSERT_TRUE(open());
  ASSERT_TRUE(shown());
  grid->forceActiveFocus();
  key(Qt::Key_F, Qt::ShiftModifier);
  auto* bar = qobject_cast<GridFilterBarModel*>(controller->filterBar());
  ASSERT_TRUE(bar);
  ASSERT_TRUE(spinUntil([&] { return bar->phase() == "chips"; }));
  int keptIn = -1;
  for (size_t i = 0; i < bar->offered().size(); ++i)
    if (bar->offered()[i].label == "Kept in") keptIn = static_cast<int>(i);
  ASSERT_GE(keptIn, 0);
  // The spy has to be there before the press, as the sheet is asked for during it.
  QSignalSpy sheets(bar, &GridFilterBarModel::choiceSheetRequested);
  bar->press(keptIn);
  ASSERT_EQ(sheets.size(), 1);
  // The fifth argument of the signal is the list of rows, one per store with the home first, each
  // with its count as text.
  const auto rows = sheets[0][4].toList();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap().value("count").toString(), "9");
  EXPECT_EQ(rows[1].toMap().value("count").toString(), "2");

  // The number is the position of the row in the sheet: 1 is the second store, and 0, chosen
  // further down, is the home.
  bar->choose("keptIn", 1);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 2 && controller->filteredText() == "Filtered: 2 of 10";
  })) << controller->filteredText().toStdString();
  std::set<std::string> ids;
  for (const auto& entry : controller->snapshot()->entries())
    ids.insert(entry.id);
  EXPECT_EQ(ids, (std::set<std::string>{"p0_1", "p1_2"}));

  bar->choose("keptIn", 0);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 9;
  }));
  EXPECT_EQ(controller->snapshot()->indexOf("p0_4"), -1) << "marked gone from the home";
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

TEST_F(TimelineScreenTest, TheBKeyUnfoldsABurstInPlaceAndEscapeFoldsIt) {
  seed(1, 6);
  // Four frames a camera named one burst, newest in the grid, a second apart.
  for (int i = 0; i < 4; ++i) {
    // The file names share one time stamp and differ in the frame number, which marks them as one
    // burst. The capture times fall by a second each, so burst0 is the newest, and at 21:00 all
    // four come before the seeded photos.
    const std::string id = "burst" + std::to_string(i);
    sync::db::fixtures::addFile(index, id,
                                "capture_ms = " + std::to_string(utcMs(2024, 3, 28, 21) - i * 1000) +
                                    ", width = 4000, height = 3000, file_name = '20240328_210000_burst0" +
                                    std::to_string(i) + ".jpg'");
    cache.put(id, ThumbKind::small, photoJpeg(40 + i, kSmallSide));
    cache.put(id, ThumbKind::large, photoJpeg(40 + i, 720));
  }
  ASSERT_TRUE(open());
  // Six single photos and one stack make 7 cells. Unfolded, the stack takes four cells, which
  // gives 6 + 4 = 10.
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 7;
  })) << "the four frames fold into one cell";
  ASSERT_TRUE(shown());
  EXPECT_TRUE(controller->stacksBursts());
  EXPECT_EQ(controller->snapshot()->cellFrames(0).size(), 4u);

  grid->forceActiveFocus();
  // The pair of arrows leaves the cursor visible on cell 0, the stack, which is where B acts.
  key(Qt::Key_Right);
  key(Qt::Key_Left);
  ASSERT_EQ(controller->selection().cursor(), 0);
  key(Qt::Key_B);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 10;
  })) << "B unfolds the stack under the cursor";
  EXPECT_TRUE(controller->anyBurstUnfolded());
  // Cells 0 to 3 are now the frames of the burst and cell 4 is p0_0, the first photo outside it.
  EXPECT_TRUE(controller->inUnfoldedBurst(0));
  EXPECT_TRUE(controller->inUnfoldedBurst(3));
  EXPECT_FALSE(controller->inUnfoldedBurst(4));

  key(Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 7;
  })) << "Escape folds every unfolded burst";
  EXPECT_FALSE(controller->anyBurstUnfolded());
}

TEST_F(TimelineScreenTest, AStackWearsItsCountWhosePillUnfoldsItAndTheRunsFoldPillFoldsItBack) {
  seed(1, 6);
  // The stack of four becomes cell 0, with the six single photos of seed() after it.
  for (int i = 0; i < 4; ++i) {
    const std::string id = "burst" + std::to_string(i);
    sync::db::fixtures::addFile(index, id,
                                "capture_ms = " + std::to_string(utcMs(2024, 3, 28, 21) - i * 1000) +
                                    ", width = 4000, height = 3000, file_name = '20240328_210000_burst0" +
                                    std::to_string(i) + ".jpg'");
    cache.put(id, ThumbKind::small, photoJpeg(40 + i, kSmallSide));
    cache.put(id, ThumbKind::large, photoJpeg(40 + i, 720));
  }
  ASSERT_TRUE(open());
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 7;
  }));
  ASSERT_TRUE(shown());
  auto pillOf = [&](int index) {
    // A cell that is not made and a cell that has no pill both give null.
    QQuickItem* cell = grid->cellAt(index);
    return cell ? cell->findChild<QQuickItem*>(QStringLiteral("cellBurstPill")) : nullptr;
  };
  auto barOf = [&](int index) {
    QQuickItem* cell = grid->cellAt(index);
    auto* bar = cell ? cell->findChild<QQuickItem*>(QStringLiteral("cellBurstBar")) : nullptr;
    return bar != nullptr && bar->isVisible();
  };
  // Clicks the middle of a cell's pill.
  auto tapPill = [&](int index) {
    QQuickItem* pill = pillOf(index);
    // The assertion leaves this lambda and not the test. After a failure the test goes on to its
    // next wait, which then fails as well.
    ASSERT_NE(pill, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {},
                      pill->mapToScene(QPointF(pill->width() / 2, pill->height() / 2)).toPoint());
    ui.settle(1);
  };

  QQuickItem* pill = pillOf(0);
  ASSERT_NE(pill, nullptr) << "the folded stack shows its count";
  EXPECT_EQ(pill->property("text").toString(), "4");
  EXPECT_EQ(pill->property("tip").toString(), "Show the 4 frames here (B)");
  EXPECT_FALSE(barOf(0));
  EXPECT_EQ(pillOf(1), nullptr) << "a single photo wears no count";

  tapPill(0);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 10;
  })) << "the count's pill unfolds the stack in place";
  EXPECT_EQ(router->currentLocation(), "/") << "and opens nothing";
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(barOf(i)) << "every frame of the run has the bar: " << i;
  EXPECT_FALSE(barOf(4));
  // Looked up again, since unfolding changes the list and the cells are given their parts anew.
  ASSERT_NE(pillOf(0), nullptr);
  EXPECT_EQ(pillOf(0)->property("tip").toString(), "Fold the 4 frames (B)");
  EXPECT_EQ(pillOf(1), nullptr) << "only the run's first frame folds it";
  // The pointer away from the cells, so none is shaded.
  QTest::mouseMove(window, QPoint(window->width() - 2, window->height() - 2));
  const QString problems = screenshots(QStringLiteral("timeline-stack-unfolded"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  tapPill(0);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 7;
  })) << "the fold pill folds the run";

  // During a selection the pill's tap is the cell's: it takes the stack into the selection.
  click(1, Qt::ControlModifier);
  ASSERT_TRUE(controller->selection().isActive());
  tapPill(0);
  EXPECT_TRUE(selected(0));
  EXPECT_EQ(controller->photoCount(), 7) << "the stack stays folded";
}

// The merges the grid asks for.
struct RecordedMerges final : BurstMerger {
  // For each merge the ids in the order given, and the photo to align the others to, if one was
  // named.
  std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> asked;
  void merge(std::vector<std::string> ids, std::optional<std::string> reference) override {
    asked.emplace_back(std::move(ids), std::move(reference));
  }
};

class TimelineMergeTest : public TimelineScreenTest {
 protected:
  // Done in two steps so that one recorder ends up in two places: in the override handed to the
  // base and in `merges`, where the tests read it. The base is initialised first and takes a copy
  // of the pointer, so moving it into the member comes after its last use.
  TimelineMergeTest() : TimelineMergeTest(std::make_shared<RecordedMerges>()) {}
  explicit TimelineMergeTest(std::shared_ptr<RecordedMerges> recorded)
      : TimelineScreenTest({burstMergerProvider.overrideWithValue(std::shared_ptr<BurstMerger>(recorded))}),
        merges(std::move(recorded)) {}
  std::shared_ptr<RecordedMerges> merges;
};

TEST_F(TimelineMergeTest, APointerOverAStackOffersMergeBesideItsCountAndItsTapMergesTheRun) {
  seed(1, 6);
  for (int i = 0; i < 4; ++i) {
    const std::string id = "burst" + std::to_string(i);
    sync::db::fixtures::addFile(index, id,
                                "capture_ms = " + std::to_string(utcMs(2024, 3, 28, 21) - i * 1000) +
                                    ", width = 4000, height = 3000, file_name = '20240328_210000_burst0" +
                                    std::to_string(i) + ".jpg'");
    cache.put(id, ThumbKind::small, photoJpeg(40 + i, kSmallSide));
    cache.put(id, ThumbKind::large, photoJpeg(40 + i, 720));
  }
  ASSERT_TRUE(open());
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return controller->photoCount() == 7;
  }));
  ASSERT_TRUE(shown());
  // Null while the cell or the pill is not there. The pills come and go with the pointer and the
  // selection, so they are looked up each time.
  auto pillNamed = [&](int index, const char* name) {
    QQuickItem* cell = grid->cellAt(index);
    return cell ? cell->findChild<QQuickItem*>(QString::fromUtf8(name)) : nullptr;
  };
  ASSERT_GE(grid->cellAt(0)->width(), 140) << "a cell wide enough for both pills";
  EXPECT_TRUE(controller->canMergeStackAt(0));
  EXPECT_FALSE(controller->canMergeStackAt(1)) << "a single photo";
  EXPECT_EQ(pillNamed(0, "cellMergePill"), nullptr) << "only while the pointer is over the stack";

  QTest::mouseMove(window, pointOf(0, 50, 50));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return pillNamed(0, "cellMergePill") != nullptr;
  })) << "the pointer over the stack offers the merge";
  QQuickItem* merge = pillNamed(0, "cellMergePill");
  EXPECT_EQ(merge->property("tip").toString(), "Merge into one photo");
  ASSERT_NE(pillNamed(0, "cellBurstPill"), nullptr) << "beside the count";
  QQuickItem* count = pillNamed(0, "cellBurstPill");
  // Compared in window coordinates: the right edge of the merge pill lies to the left of the
  // count, so the two do not overlap.
  EXPECT_LT(merge->mapToScene(QPointF(merge->width(), 0)).x(), count->mapToScene(QPointF(0, 0)).x());
  // Let the merge pill's fade finish before the pictures.
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return merge->opacity() == 1;
  }));
  const QString problems = screenshots(QStringLiteral("timeline-stack-merge"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  QTest::mouseClick(window, Qt::LeftButton, {},
                    merge->mapToScene(QPointF(merge->width() / 2, merge->height() / 2)).toPoint());
  ui.settle(1);
  ASSERT_EQ(merges->asked.size(), 1u);
  // burst3 was captured three seconds before burst0. The merge gets the frames in the order they
  // were taken, the reverse of the grid's order.
  const std::vector<std::string> oldestFirst{"burst3", "burst2", "burst1", "burst0"};
  EXPECT_EQ(merges->asked[0].first, oldestFirst);
  EXPECT_EQ(merges->asked[0].second, controller->shownIdOf(0)) << "aligned to the frame the stack shows";
  EXPECT_EQ(router->currentLocation(), "/") << "and opens nothing";
  EXPECT_EQ(controller->photoCount(), 7) << "the stack stays folded";

  // Selecting hides the offer.
  click(1, Qt::ControlModifier);
  // The click took the pointer to cell 1. It is brought back over the stack, where the pill would
  // appear if nothing were selected.
  QTest::mouseMove(window, pointOf(0, 50, 60));
  ui.settle(1);
  EXPECT_EQ(pillNamed(0, "cellMergePill"), nullptr);
}

}  // namespace
}  // namespace ombrel
