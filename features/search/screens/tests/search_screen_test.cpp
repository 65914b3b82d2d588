// The search screen offscreen over a real index, with saved searches written through the real op writer:
// the landing, results with their count and pills, the failed and empty views, the rating sheet, the name
// dialog and the manage sheet, its keys and its layout by size; screenshots in both palettes.
#include <gtest/gtest.h>

#include <deque>

#include "core_crypto/src/library_keys.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/people/screens/people_search_strip_view.h"
#include "features/search/engine/index_search_source.h"
#include "features/search/screens/search_screen_model.h"

#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include "core/container/shared_future.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/router/route_table.h"
#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "core/undo/undo_stack.h"
#include "features/library/providers/thumb_providers.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/wiring/library_wiring.h"
#include "features/timeline/screens/timeline_grid.h"
#include "features/timeline/screens/timeline_screen.h"
#include "features/timeline/screens/timeline_screens.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/fake_clock.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::search_screen_test {

using ::ombrel::testing::findShownItem;
using ::ombrel::testing::spinUntil;
using sync::db::DbValue;

// Fails in the grid query alone and answers the rest, so the error view that comes up is owed to
// the search itself.
struct FailingSource final : SearchSource {
  QCoro::Task<PlaceBoxesFor> placeBoxes() override { co_return PlaceBoxesFor(); }
  QCoro::Task<SearchGrid> grid(SearchFilters, PlaceBoxesFor, SearchPageSink) override {
    throw std::runtime_error("index");
    // Not reached, but the co_return is what makes this function a coroutine. The exception is
    // therefore stored in the task and comes out where the task is awaited, not at the call.
    co_return SearchGrid{};
  }
  QCoro::Task<std::vector<std::string>> filterContent(std::vector<std::string> ids, SearchFilters) override {
    co_return ids;
  }
  QCoro::Task<std::vector<FileTextRow>> textRows(std::vector<std::string>) override {
    co_return std::vector<FileTextRow>();
  }
};

// Fixed answers for the router: the session counts as unlocked, so a tapped result can lead to the
// viewer.
class UnlockedRoutes final : public RouterInputs {
 public:
  std::optional<SessionStateKind> session() const override { return SessionStateKind::Unlocked; }
  bool onboardingModeSet() const override { return false; }
};

// The results show in the real photo grid over the rig's index; its clicks lead through the router.
struct GridPages {
  // The container is built from overrides(), which uses the router and the cache. Members are
  // initialised in the order they are declared, so both have to stand above the container in this
  // struct.
  explicit GridPages(std::shared_ptr<sync::db::LibraryDb> db) : container(overrides(std::move(db))) {
    FeatureScreens::instance().add(QStringLiteral("TimelineScreen"),
                                   QStringLiteral("qrc:/qt/qml/Ombrel/Timeline/qml/TimelineScreen.qml"));
    // FeatureScreens is shared by the whole process and gets a plain pointer to a member here,
    // which is why the destructor has to take it back.
    FeatureScreens::instance().setModel(QStringLiteral("TimelineScreen"), &screens);
  }
  ~GridPages() {
    // Undoes the registration, so a later test cannot come upon a model that died with this rig.
    FeatureScreens::instance().setModel(QStringLiteral("TimelineScreen"), nullptr);
    FeatureScreens::instance().add(QStringLiteral("TimelineScreen"), QString());
  }
  std::vector<ProviderOverride> overrides(std::shared_ptr<sync::db::LibraryDb> db) {
    auto list = libraryOverrides();
    list.push_back(databaseProvider.overrideWithValue(std::move(db)));
    list.push_back(drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()));
    list.push_back(routerProvider.overrideWithValue(router));
    // The cache is a member of this struct, so the shared pointer handed out must not delete it.
    list.push_back(
        thumbCacheProvider.overrideWithValue(std::shared_ptr<library::ThumbCache>(&cache, [](auto*) {})));
    return list;
  }
  testing::TempDir cacheDir;
  library::ThumbCache cache{cacheDir.path(), 64 << 20};
  testing::FakeClock clock;
  UnlockedRoutes inputs;
  std::shared_ptr<Router> router = std::make_shared<Router>(buildRouteTable(), inputs, clock);
  ProviderContainer container;
  // Refers to the container, so it is declared after it and destroyed before it.
  TimelineScreens screens{container};
};

// A whole library for one screen: index, crypto, op writer, recent searches and the pages behind
// the results. Most members refer to earlier ones, so their order is part of how it works. The rig
// has to be declared before the model, whose callbacks point into it.
struct ScreenRig {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](auto*) {}};
  std::shared_ptr<sync::SodiumSyncCrypto> crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::IndexReplicator replicator{*index, *crypto};
  // The clock stands still, so the written ops do not depend on when the test runs.
  sync::HlcClock clock{"devA", [] { return int64_t(1'800'000'000'000); }};
  std::shared_ptr<sync::OpWriter> writer =
      std::make_shared<sync::OpWriter>(*index, replicator, clock, "devA");
  std::shared_ptr<RecentSearches> recent = std::make_shared<RecentSearches>();
  // No typing pause passes by itself: a search after typing starts when a test advances these
  // timers.
  testing::FakeUiTimers timers;
  bool loading = false;
  std::vector<UndoToast> toasts;
  std::vector<std::string> openedTags;
  std::vector<std::pair<std::vector<std::string>, int>> viewerOpens;

  GridPages pages{db};

  ScreenRig() {
    Log::setConsole(false);
    // The undo stack is one for the process, so entries left by an earlier test are dropped before
    // this rig starts to listen.
    UndoStack::instance().clear();
    UndoStack::instance().setReporter([this](const UndoToast& toast) { toasts.push_back(toast); });
    // The capture times 1000, 1001 and 1002 make h2 the newest, so results come as h2, h1, h0.
    for (int i = 0; i < 3; ++i)
      sync::db::fixtures::addFile(
          index, "h" + std::to_string(i),
          "file_name = 'harbour " + std::to_string(i) + ".jpg', capture_ms = " + std::to_string(1000 + i));
    // All three names contain "harbour", but h1 alone has it as recognised text too, so h1 is the
    // one that gets the "Text" pill.
    index.exec("INSERT INTO ml_text (file_id, version, body) VALUES ('h1', 1, 'harbour master')");
  }
  ~ScreenRig() {
    // The reporter captures this rig and has to go before the rig does, or the next toast would be
    // written into a dead object.
    UndoStack::instance().setReporter(nullptr);
    UndoStack::instance().clear();
    Log::setConsole(true);
  }
  // Without a source of its own a test searches the real index. The parts can be changed before
  // they are handed to the model, as some tests do with the callbacks.
  SearchScreenParts parts(std::shared_ptr<SearchSource> source = nullptr) {
    SearchScreenParts parts;
    parts.db = db;
    parts.source = source ? source : std::make_shared<IndexSearchSource>(db, nullptr);
    parts.crypto = crypto;
    parts.saved = std::make_shared<SavedSearchActions>(crypto, [w = writer] { return w; });
    parts.recent = recent;
    parts.timers = &timers;
    // Read anew at every call, so a test can change loading after the model has its parts.
    parts.libraryLoading = [this] { return loading; };
    parts.openTag = [this](const TagCount& tag) { openedTags.push_back(tag.name); };
    parts.openViewer = [this](const std::vector<std::string>& ids, int index) {
      viewerOpens.emplace_back(ids, index);
    };
    return parts;
  }
};

// The window the last screen loaded in, for the screenshots to wait on its grid.
QPointer<QQuickWindow> shownWindow;

QQuickWindow* loadScreen(::ombrel::testing::UiHarness& ui, SearchScreenModel& model, int width = 800,
                         int height = 600) {
  ui.engine().rootContext()->setContextProperty("searchModel", &model);
  // setSource hands the model over as an initial property, so it is there before the screen's
  // bindings run for the first time.
  shownWindow = ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      focus: true
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Search/qml/SearchScreen.qml", {model: searchModel})
    })"),
                        width, height);
  return shownWindow;
}

// Typed into the field when a window is given, one key at a time.
void typeText(ScreenRig& rig, SearchScreenModel& model, const QString& text, QQuickWindow* window = nullptr) {
  if (window) {
    findShownItem(window, "searchField")->forceActiveFocus();
    // toLatin1 gives 0 for a character outside Latin-1, so typed texts have to keep to that range.
    // The keys add to what the field already holds.
    for (const QChar c : text)
      QTest::keyClick(window, c.toLatin1());
  } else {
    model.setText(text);
  }
  // Ends the typing pause by hand, and this is what starts the search; the spin after it waits for
  // the search to finish. A failed ASSERT in this helper leaves the helper only, and the test runs
  // on.
  rig.timers.advance(SearchRunner::kTypingPause);
  ASSERT_TRUE(spinUntil([&] { return !model.runner().state().busy; }));
}

// Null while no results grid exists, since qobject_cast passes a null pointer through.
TimelineGrid* resultsGrid(QQuickWindow* window) {
  return qobject_cast<TimelineGrid*>(::ombrel::testing::findItem(window, QStringLiteral("timelineGrid")));
}

// Whether the results grid comes to show a whole list of this many files.
bool wholeListShown(::ombrel::testing::UiHarness& ui, TimelineGrid* grid, int files) {
  // A missing grid gives a null controller and so a plain false, which spares callers a check of
  // their own.
  auto* controller = grid ? grid->property("controller").value<TimelineScreenController*>() : nullptr;
  // Both conditions are needed: a first page can be on show ahead of the whole list, and the count
  // can be right while the grid is still loading.
  return controller &&
         ui.settleUntil([&] { return controller->photoCount() == files && !controller->loading(); });
}

bool shown(QQuickWindow* window, const char* name) {
  return findShownItem(window, name) != nullptr;
}

void expectScreenshots(::ombrel::testing::UiHarness& ui, const char* name) {
  ui.settle(20);
  // The grid has taken the current results, made their cells and let its arrival veil go.
  ASSERT_TRUE(ui.settleUntil([&] {
    QQuickWindow* window = shownWindow;
    // The grid is looked up again on every pass, because it may appear or be replaced while the
    // window settles.
    auto* grid =
        window ? qobject_cast<TimelineGrid*>(::ombrel::testing::findItem(window, "timelineGrid")) : nullptr;
    auto* controller = grid ? grid->property("controller").value<TimelineScreenController*>() : nullptr;
    // Views such as the landing or the failed search have no grid, so there is nothing to wait
    // for.
    if (!controller) return true;
    if (controller->loading()) return false;
    // Files are counted before cells exist for them, and a picture taken in between would show an
    // empty grid.
    if (controller->photoCount() > 0 && grid->liveCells() == 0) return false;
    QQuickItem* veil = ::ombrel::testing::findItem(window, "timelineVeil");
    return !veil || !veil->isVisible();
  })) << name;
  const auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui, name);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// One model goes through the screen's main path: landing, results, opening, saving, clearing and
// managing. The steps build on each other: the search saved midway is the one the manage sheet
// deletes at the end.
TEST(SearchScreen, LandingResultsSavingAndManaging) {
  ScreenRig rig;
  SearchScreenModel model(rig.parts());
  ::ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_TRUE(window);
  ui.settle();
  auto* field = findShownItem(window, "searchField");
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_EQ(model.emptyView(), "landing");
  // The section may be present with no height, so either its absence or a height of zero passes.
  // The && also keeps a null item from being used.
  EXPECT_FALSE(shown(window, "recentSection") && findShownItem(window, "recentSection")->height() > 0);
  expectScreenshots(ui, "search_landing_empty");

  // A word: one pass per pause, "3 results", the recognised-text hit marked.
  typeText(rig, model, "harbour", window);
  ui.settle();
  EXPECT_EQ(model.resultIds(), (QStringList{"h2", "h1", "h0"}));
  EXPECT_EQ(model.countText(), "3 results");
  // The pill once the shown cell's texts are read.
  ASSERT_TRUE(ui.settleUntil([&] { return model.pillFor("h1") == "Text"; }));
  EXPECT_TRUE(shown(window, "saveSearch"));
  expectScreenshots(ui, "search_results");
  auto* grid = resultsGrid(window);
  ASSERT_NE(grid, nullptr);
  // The grid makes its cells lazily, so cellAt can return null until it has settled.
  ASSERT_TRUE(ui.settleUntil([&] { return grid->cellAt(1) && grid->cellAt(2); }));
  EXPECT_EQ(grid->cellAt(1)->property("pillText").toString(), "Text");
  EXPECT_EQ(grid->cellAt(0)->property("pillText").toString(), "");
  // A tap on the cell (the fixture has no thumbnails, so a real click would retry the broken one).
  auto* controller = grid->property("controller").value<TimelineScreenController*>();
  ASSERT_NE(controller, nullptr);
  controller->commands().tapCell(1, true, false, false);
  ui.settle(1);
  EXPECT_EQ(rig.pages.router->currentLocation(), "/viewer");
  EXPECT_EQ(model.recent(), QStringList{"harbour"});  // opening a result records the text
  // Back to the start and with the recorded text gone, so the check after Enter further down sees
  // what Enter itself recorded.
  rig.pages.router->go("/");
  rig.recent->clear();

  // Ctrl+S asks for a name, prefilled with the text; saving turns the button into the saved label.
  QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(spinUntil([&] { return shown(window, "savedSearchNameField"); }));
  expectScreenshots(ui, "search_name_dialog");
  EXPECT_EQ(findShownItem(window, "savedSearchNameField")->property("text").toString(), "harbour");
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] { return model.savedName() == "harbour"; }));
  // Gives the dialog time to close, so that the saved label and the missing button are checked in
  // the settled view.
  ui.settle(20);
  EXPECT_TRUE(shown(window, "savedSearchName"));
  EXPECT_FALSE(shown(window, "saveSearch"));
  QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);  // already saved: nothing is asked
  ui.settle();
  EXPECT_FALSE(shown(window, "savedSearchNameField"));

  // Enter records the text; Escape clears it, then passes on once nothing is left.
  field->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(model.recent(), QStringList{"harbour"});
  // A filter next to the text separates the steps of Escape: the first press clears the text and
  // keeps favorites, the second clears the filter, the third finds nothing left to clear.
  model.pressChip("favorites");
  ASSERT_TRUE(spinUntil([&] { return !model.runner().state().busy; }));
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_EQ(model.text(), "");
  EXPECT_TRUE(model.runner().state().filters.favoritesOnly);
  EXPECT_EQ(field->property("text").toString(), "");
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(model.filtersEmpty());
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(model.filtersEmpty());

  // The landing with a recent and a saved search and seven of ten tags; the manage sheet deletes with Undo.
  std::vector<TagCount> tags;
  // The counts fall from 10 to 1, so the tags are already in order and the seven kept are "tag 0"
  // to "tag 6", the last one being tagChip6.
  for (int i = 0; i < 10; ++i)
    tags.push_back({"tag " + std::to_string(i), 10 - i, {}});
  model.setTags(tags);
  model.setPeople({{"p:ada", "p:ada/face", "Ada Lovelace"}, {"p:x", "p:x/face", "Unnamed"}});
  ui.settle(20);
  EXPECT_EQ(model.tags().size(), 7);
  ASSERT_TRUE(::ombrel::testing::clickItem(ui, window, "tagChip6"));
  ASSERT_EQ(rig.openedTags, std::vector<std::string>{"tag 6"});
  EXPECT_EQ(model.emptyView(), "landing");
  expectScreenshots(ui, "search_landing_full");
  model.useRecent(0);
  EXPECT_EQ(field->property("text").toString(), "harbour");
  // Clearing brings the landing back, and that is where the manage button stands.
  model.clear();
  ASSERT_TRUE(::ombrel::testing::clickItem(ui, window, "manageSaved"));
  ASSERT_TRUE(spinUntil([&] { return shown(window, "manageRow0"); }));
  expectScreenshots(ui, "search_manage_sheet");
  // The new name is trimmed before it is compared, so " harbour " equals the present name and the
  // call returns false.
  EXPECT_FALSE(model.renameSaved(0, " harbour "));  // the same name writes nothing
  ASSERT_TRUE(::ombrel::testing::clickItem(ui, window, "deleteSaved0"));
  // The list empties after the deletion has been written, which does not happen within the click.
  ASSERT_TRUE(spinUntil([&] { return model.savedList().empty(); }));
  ASSERT_FALSE(rig.toasts.empty());
  EXPECT_EQ(rig.toasts.back().message, "Deleted \"harbour\". The photos stay.");
}

// The index side, with the reads of the cells' texts left to the test.
struct ForwardingSource : SearchSource {
  // Passes the other queries on to the inner source. It leaves textRows without a body, so the
  // struct stays abstract and each test double has to say how texts are read.
  explicit ForwardingSource(std::shared_ptr<SearchSource> inner) : inner(std::move(inner)) {}
  QCoro::Task<PlaceBoxesFor> placeBoxes() override { co_return co_await inner->placeBoxes(); }
  QCoro::Task<SearchGrid> grid(SearchFilters filters, PlaceBoxesFor boxesFor, SearchPageSink page) override {
    co_return co_await inner->grid(std::move(filters), std::move(boxesFor), std::move(page));
  }
  QCoro::Task<std::vector<std::string>> filterContent(std::vector<std::string> ids,
                                                      SearchFilters filters) override {
    co_return co_await inner->filterContent(std::move(ids), std::move(filters));
  }
  std::shared_ptr<SearchSource> inner;
};

// Each read of the cells' texts is held until the test lets it go.
struct HeldTextReads final : ForwardingSource {
  using ForwardingSource::ForwardingSource;
  // Notes the request and then waits on a future. The copy in the queue and the local one share
  // their state, so completing the queued copy lets this coroutine go on.
  QCoro::Task<std::vector<FileTextRow>> textRows(std::vector<std::string> ids) override {
    asked.push_back(ids);
    SharedFuture<std::vector<FileTextRow>> answer;
    held.emplace_back(ids, answer);
    co_return co_await answer;
  }
  // The oldest held read answers with what the index holds.
  void release() {
    auto [ids, answer] = held.front();
    // The entry was copied and leaves the queue before the answer is given, because answering
    // resumes the waiting code, which may queue another read.
    held.pop_front();
    answer.complete(QCoro::waitFor(inner->textRows(ids)));
  }
  // Keeps every request for the whole test, while held shrinks with each release. A repeated or
  // split read therefore shows up here.
  std::vector<std::vector<std::string>> asked;
  std::deque<std::pair<std::vector<std::string>, SharedFuture<std::vector<FileTextRow>>>> held;
};

// Whether a file is a text hit is read when its pill is first asked for, once however often it is asked
// meanwhile, with the others asked in the same turn; another run's hits start over.
TEST(SearchScreen, ATextPillComesOnceItsFilesTextsAreRead) {
  ScreenRig rig;
  // Gives h2 a text that "boat" finds, so the second search has a text hit other than h1.
  rig.index.exec("INSERT INTO ml_text (file_id, version, body) VALUES ('h2', 1, 'old boat')");
  auto source = std::make_shared<HeldTextReads>(std::make_shared<IndexSearchSource>(rig.db, nullptr));
  SearchScreenModel model(rig.parts(source));
  typeText(rig, model, "harbour");
  // The first ask returns an empty pill and sets off the read. The second comes in the same turn,
  // while that read is pending, and must not start another.
  EXPECT_EQ(model.pillFor("h1"), "");
  EXPECT_EQ(model.pillFor("h1"), "");
  ASSERT_TRUE(spinUntil([&] { return !source->held.empty(); }));
  source->release();
  ASSERT_TRUE(spinUntil([&] { return model.pillFor("h1") == "Text"; }));
  EXPECT_EQ(source->asked, (std::vector<std::vector<std::string>>{{"h1"}}));

  // "boat" finds another text: h1 is no hit of it, whatever was read for "harbour".
  typeText(rig, model, "boat");
  EXPECT_EQ(model.pillFor("h1"), "");
  EXPECT_EQ(model.pillFor("h2"), "");
  ASSERT_TRUE(spinUntil([&] { return !source->held.empty(); }));
  // Both pills were asked for before the event loop ran, so their files go into one read, in the
  // order they were asked.
  EXPECT_EQ(source->asked.back(), (std::vector<std::string>{"h1", "h2"}));
  source->release();
  ASSERT_TRUE(spinUntil([&] { return model.pillFor("h2") == "Text"; }));
  EXPECT_EQ(model.pillFor("h1"), "");
  EXPECT_EQ(source->asked.size(), 2u) << "each file read once for these hits";
}

// A long result reads the texts of the cells the grid shows, not of every hit; a cell scrolled to gets
// its pill when it is shown.
TEST(SearchScreen, OnlyTheShownCellsReadTheirTexts) {
  ScreenRig rig;
  constexpr int kFiles = 600;
  rig.index->call([](sync::db::DbContext& context) {
    // One transaction covers all 900 inserts, 600 files and 300 texts, so they are committed once
    // and not one by one.
    context.transaction([&] {
      for (int i = 0; i < kFiles; ++i) {
        const std::string id = "m" + std::to_string(i);
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, file_name) VALUES (?, 'h1', "
            "'{}', 'image', ?, ?)",
            {DbValue(id), DbValue(int64_t{5000 + i}), DbValue("menu " + std::to_string(i) + ".jpg")});
        // Even numbers have a text. The newest comes first, so grid position p holds file 599 - p
        // and the pills fall on odd positions: position 1 is m598, position 3 is m596.
        if (i % 2 == 0)
          context.execute("INSERT INTO ml_text (file_id, version, body) VALUES (?, 1, 'daily menu')",
                          {DbValue(id)});
      }
    });
  });
  struct Counting final : ForwardingSource {
    using ForwardingSource::ForwardingSource;
    QCoro::Task<std::vector<FileTextRow>> textRows(std::vector<std::string> ids) override {
      // Counts the ids asked for, repeats included, so reading a file twice would raise the number
      // as well.
      read += ids.size();
      co_return co_await inner->textRows(std::move(ids));
    }
    size_t read = 0;
  };
  auto source = std::make_shared<Counting>(std::make_shared<IndexSearchSource>(rig.db, nullptr));
  SearchScreenModel model(rig.parts(source));
  ::ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_TRUE(window);
  typeText(rig, model, "menu");
  auto* grid = resultsGrid(window);
  ASSERT_TRUE(wholeListShown(ui, grid, kFiles));
  // Tells a cell that does not exist from one with an empty pill; otherwise a missing cell would
  // pass a check for no text.
  const auto pillAt = [&](int index) {
    QQuickItem* cell = grid->cellAt(index);
    return cell ? cell->property("pillText").toString() : QStringLiteral("(no cell)");
  };
  // Newest first: m599 (no text), m598 (text), ...
  ASSERT_TRUE(ui.settleUntil([&] { return pillAt(1) == "Text"; }));
  EXPECT_EQ(pillAt(0), "");
  EXPECT_EQ(pillAt(3), "Text");
  EXPECT_LT(source->read, size_t{kFiles / 2}) << "far fewer than the results";

  auto* flick = window->findChild<QQuickItem*>(QStringLiteral("timelineFlick"));
  ASSERT_NE(flick, nullptr);
  const size_t before = source->read;
  // The content's height less the visible height is the furthest scroll position, which brings the
  // last cells into view in one jump.
  flick->setProperty("contentY", flick->property("contentHeight").toDouble() - flick->height());
  const int last = kFiles - 1;  // m0, with text
  ASSERT_TRUE(ui.settleUntil([&] { return pillAt(last) == "Text"; })) << pillAt(last).toStdString();
  // Position 598 holds m1, an odd number without a text.
  EXPECT_EQ(pillAt(last - 1), "");
  EXPECT_GT(source->read, before);
  // The jump passes over the cells in between. Even after reaching the end, fewer texts have been
  // read than there are results.
  EXPECT_LT(source->read, size_t{kFiles});
}

TEST(SearchScreen, RatingSheetTakesItsKeys) {
  ScreenRig rig;
  // The rating sits in the metadata JSON. With 4 on h0 and none on the others, a minimum of 3
  // leaves h0 alone.
  rig.index.exec("UPDATE files SET meta_json = '{\"rating\":4}' WHERE id = 'h0'");
  SearchScreenModel model(rig.parts());
  ::ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_TRUE(window);
  ASSERT_TRUE(::ombrel::testing::clickItem(ui, window, "searchChip-rating"));
  // The key below is meant for the sheet, so it must not be sent before the sheet's rows are on
  // show.
  ASSERT_TRUE(spinUntil([&] { return shown(window, "ratingRow3"); }));
  expectScreenshots(ui, "search_rating_sheet");
  QTest::keyClick(window, Qt::Key_3);
  ASSERT_TRUE(spinUntil([&] { return model.minRating() == 3 && !model.runner().state().busy; }));
  EXPECT_EQ(model.resultIds(), QStringList{"h0"});
  EXPECT_EQ(model.countText(), "1 result");
  // Lets the first sheet close before the chip under it is clicked again.
  ui.settle(20);
  ASSERT_TRUE(::ombrel::testing::clickItem(ui, window, "searchChip-rating"));
  ASSERT_TRUE(spinUntil([&] { return shown(window, "ratingRow3"); }));
  // The key 0 takes the minimum away, which the model reports as -1.
  QTest::keyClick(window, Qt::Key_0);
  ASSERT_TRUE(spinUntil([&] { return model.minRating() == -1; }));
}

TEST(SearchScreen, FailedAndEmptyViews) {
  ScreenRig rig;
  {
    // The inner block ends this model and its window before the second pair is made over the same
    // rig.
    SearchScreenModel model(rig.parts(std::make_shared<FailingSource>()));
    ::ombrel::testing::UiHarness ui;
    QQuickWindow* window = loadScreen(ui, model);
    ASSERT_TRUE(window);
    typeText(rig, model, "harbour", window);
    ui.settle(20);
    EXPECT_TRUE(shown(window, "searchFailed"));
    expectScreenshots(ui, "search_failed");
  }
  // While the library is still loading, a search without hits may yet find something, so the view
  // is "noResultsYet" and not the final "noResults".
  rig.loading = true;
  SearchScreenModel model(rig.parts());
  ::ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_TRUE(window);
  typeText(rig, model, "nowhere", window);
  ui.settle(20);
  EXPECT_EQ(model.emptyView(), "noResultsYet");
  expectScreenshots(ui, "search_no_results_yet");
  // Down without results goes to the first chip.
  findShownItem(window, "searchField")->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Down);
  EXPECT_TRUE(findShownItem(window, "searchChip-date")->hasActiveFocus());
}

// A result longer than a page shows in the grid as a whole list in the end, and the count line never
// counts the page that may show ahead of it.
TEST(SearchScreen, ALongResultEndsAsItsWholeListAndOnlyThatIsCounted) {
  ScreenRig rig;
  rig.index->call([](sync::db::DbContext& context) {
    context.transaction([&] {
      for (int i = 0; i < 400; ++i)
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, file_name) VALUES (?, 'h1', "
            "'{}', "
            "'image', ?, ?)",
            {DbValue("b" + std::to_string(i)), DbValue(int64_t{5000 + i}),
             DbValue("boat " + std::to_string(i) + ".jpg")});
    });
  });
  SearchScreenModel model(rig.parts());
  QStringList counts;
  // Records every text the count line passes through, with repeats folded together. A passing "300
  // results" would be caught this way, though the line ends at 400.
  QObject::connect(&model, &SearchScreenModel::changed, [&] {
    if (counts.isEmpty() || counts.back() != model.countText()) counts << model.countText();
  });
  ::ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_TRUE(window);
  typeText(rig, model, "boat");
  ASSERT_TRUE(wholeListShown(ui, resultsGrid(window), 400));
  EXPECT_EQ(model.resultIds().size(), 400);
  EXPECT_EQ(model.countText(), "400 results");
  EXPECT_FALSE(counts.contains("300 results")) << counts.join(", ").toStdString();
}

TEST(SearchScreen, BarsAndCountLineGoWithTheHeight) {
  ScreenRig rig;
  SearchScreenModel model(rig.parts());
  struct Case {
    int width, height;
    bool bar, count;
  };
  for (const auto& c : std::vector<Case>{{800, 179, false, false},
                                         {800, 180, true, false},
                                         {800, 399, true, false},
                                         {641, 400, true, true}}) {
    ::ombrel::testing::UiHarness ui;
    QQuickWindow* window = loadScreen(ui, model, c.width, c.height);
    ASSERT_TRUE(window);
    // The model is shared by all the sizes, so the search is typed once and the later windows open
    // on its results.
    if (model.resultIds().isEmpty()) typeText(rig, model, "harbour");
    ui.settle(20);
    EXPECT_EQ(shown(window, "searchFilterBar"), c.bar) << c.height;
    EXPECT_EQ(shown(window, "searchCountRow"), c.count) << c.height;
  }
}

}  // namespace ombrel::search_screen_test

namespace ombrel::search_screen_test {

TEST(SearchScreen, CameraSheetListsTheLibrarysCamerasOrSaysThereAreNone) {
  ScreenRig rig;
  SearchScreenModel model(rig.parts());
  ::ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_TRUE(window);
  QVariantList rows;
  QString empty;
  // Keeps the two arguments of interest, the rows and the text for an empty list.
  QObject::connect(
      &model, &SearchScreenModel::choiceSheetRequested,
      [&](const QString&, const QString&, const QString&, bool, const QVariantList& r, const QString& e) {
        rows = r;
        empty = e;
      });
  model.pickCamera();
  model.pickCamera();  // the first is still reading: no second sheet
  // The empty text serves as the sign that a sheet was asked for. It comes with the signal even
  // when there are rows, so the second wait can rely on it too.
  ASSERT_TRUE(spinUntil([&] { return !empty.isEmpty(); }));
  EXPECT_TRUE(rows.isEmpty());
  EXPECT_EQ(empty, "No camera information in the library yet");
  ui.settle(20);
  expectScreenshots(ui, "search_camera_sheet_empty");

  rig.index.exec(
      "UPDATE files SET meta_json = '{\"cameraMake\":\"Fujifilm\",\"cameraModel\":\"X100V\"}' WHERE id = "
      "'h2'");
  // Emptied so that the next wait sees the new sheet and not the text left from the first.
  empty.clear();
  // Closes the first sheet before the camera is picked again.
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle(20);
  model.pickCamera();
  ASSERT_TRUE(spinUntil([&] { return !empty.isEmpty(); }));
  ASSERT_EQ(rows.size(), 1);
  model.chooseCamera(0);
  // Being idle alone could hold before the new result is in, so the wait also asks for a result.
  ASSERT_TRUE(spinUntil([&] { return !model.runner().state().busy && !model.resultIds().isEmpty(); }));
  EXPECT_EQ(model.resultIds(), QStringList{"h2"});
}

}  // namespace ombrel::search_screen_test

namespace ombrel::search_screen_test {

// Answers every search at once with the same ids.
struct FixedContent final : ContentSearch {
  std::vector<std::string> ids;
  // Lets the test tell a search that asked for content from one that used names alone.
  int searches = 0;
  QCoro::Task<std::optional<std::vector<std::string>>> search(std::string) override {
    ++searches;
    std::optional<std::vector<std::string>> found = ids;  // a copy: the run takes what it is given
    co_return found;
  }
};

TEST(SearchScreen, TheContentStripShowsWhatTheGridLacks) {
  ScreenRig rig;
  // The name has nothing of "harbour" in it, so this file can turn up through the content search
  // alone.
  sync::db::fixtures::addFile(rig.index, "boat", "file_name = 'IMG_9.jpg', capture_ms = 5");
  SearchScreenModel model(rig.parts());
  auto content = std::make_shared<FixedContent>();
  // h0 matches by name as well and is already in the grid, so the strip is left with "boat".
  content->ids = {"boat", "h0"};
  model.adoptContentSearch(content);
  // Advancing by nothing still runs the timers that are due at once.
  rig.timers.advance(std::chrono::milliseconds(0));
  ::ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_TRUE(window);
  typeText(rig, model, "harbour", window);
  ui.settle(20);
  EXPECT_EQ(model.contentMatches(), QStringList{"boat"});
  EXPECT_EQ(
      findShownItem(window, "contentStripHeading")->property("text").toString().startsWith("Looks like"),
      true);
  // The picture shows the pill of the recognised-text hit, which comes once that cell's texts are read.
  auto* grid = resultsGrid(window);
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(ui.settleUntil(
      [&] { return grid->cellAt(1) && grid->cellAt(1)->property("pillText").toString() == "Text"; }));
  expectScreenshots(ui, "search_content_strip");
  ASSERT_TRUE(::ombrel::testing::clickItem(ui, window, "contentTile0"));
  ASSERT_EQ(rig.viewerOpens.size(), 1u);
  EXPECT_EQ(rig.viewerOpens[0].first, std::vector<std::string>{"boat"});

  // Nothing else matched: the content fills the grid with its pill.
  content->ids = {"boat"};
  // The field still holds "harbour", so this key makes it "harbours", which no file name or text
  // contains.
  typeText(rig, model, "s", window);
  ui.settle(20);
  EXPECT_EQ(model.resultIds(), QStringList{"boat"});
  EXPECT_EQ(model.pillFor("boat"), "Looks like");

  // Hidden behind another destination, the screen searches names alone; shown again, the content too.
  const int before = content->searches;
  // While inactive, the new text must not reach the content search at all, so the counter stays
  // where it was.
  model.setActive(false);
  typeText(rig, model, "sh", window);
  EXPECT_EQ(content->searches, before);
  EXPECT_TRUE(model.contentMatches().isEmpty());
  model.setActive(true);
  rig.timers.advance(std::chrono::milliseconds(0));
  ASSERT_TRUE(spinUntil([&] { return !model.runner().state().busy; }));
  // Becoming active runs the current text again, with a single content search, though nothing was
  // typed.
  EXPECT_EQ(content->searches, before + 1);
  EXPECT_EQ(model.resultIds(), QStringList{"boat"});
}

}  // namespace ombrel::search_screen_test

namespace ombrel::search_screen_test {

TEST(SearchScreen, DownEntersTheResultsAndEscapeElsewhereReturnsToTheField) {
  ScreenRig rig;
  SearchScreenModel model(rig.parts());
  ::ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_TRUE(window);
  typeText(rig, model, "harbour", window);
  ui.settle(20);
  QTest::keyClick(window, Qt::Key_Down);
  EXPECT_TRUE(resultsGrid(window)->hasActiveFocus());
  QTest::keyClick(window, Qt::Key_Escape);
  auto* field = findShownItem(window, "searchField");
  EXPECT_TRUE(field->hasActiveFocus());
  // The whole text comes back selected, so typing on would replace it.
  EXPECT_EQ(field->property("selectedText").toString(), "harbour");
  EXPECT_EQ(model.text(), "harbour");  // the first Escape only came back
}

}  // namespace ombrel::search_screen_test

namespace ombrel::search_screen_test {

TEST(SearchScreen, AnotherLibraryKeepsTheModelAndTheRecentSearchesButNotTheSavedOnes) {
  ScreenRig rig;
  SearchScreenModel model(rig.parts());
  model.setText("harbour");
  // Submitting records the text as a recent search, and that entry has to outlast the change of
  // parts below.
  model.submit();
  ASSERT_TRUE(spinUntil([&] { return !model.runner().state().busy; }));
  model.saveAs("Harbour");
  ASSERT_TRUE(spinUntil([&] { return model.savedList().size() == 1; }));

  // The parts of a locked library: no database, source or saved searches, just the same recent
  // list and the timers the model runs on.
  SearchScreenParts locked;
  locked.recent = rig.recent;
  locked.timers = &rig.timers;
  model.setParts(std::move(locked));
  EXPECT_TRUE(model.savedList().empty());
  EXPECT_EQ(model.recent(), QStringList{"harbour"});
  model.setText("harbours");
  rig.timers.advance(SearchRunner::kTypingPause);
  // With no source a search comes out as an empty result, not as a failure or a crash.
  EXPECT_EQ(model.emptyView(), "noResults");
}

}  // namespace ombrel::search_screen_test

namespace ombrel::search_screen_test {

// Stands in for the people index with two named persons, sent once when the provider is opened.
class TwoPeople : public PeopleIndexNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<PeopleIndexPtr> sink) override {
    std::vector<people::PersonEntry> people(2);
    people[0].key = "p:ada";
    people[0].name = "Ada";
    people[0].cover.id = "p:ada/face";
    people[0].fileIds = {"h0"};
    people[1].key = "p:bo";
    people[1].name = "Bo";
    people[1].cover.id = "p:bo/face";
    people[1].fileIds = {"h1", "h2"};
    return justValue(PeopleIndexPtr(std::make_shared<const people::PeopleIndex>(std::move(people))), sink);
  }
};

TEST(SearchScreen, TheLandingOffersFourPeopleAndTheStripFollowsTheField) {
  ScreenRig rig;
  std::vector<std::string> opened;
  auto parts = rig.parts();
  parts.openPerson = [&](const std::string& key) { opened.push_back(key); };
  parts.openAllPeople = [&] { opened.push_back("all"); };
  SearchScreenModel model(std::move(parts));
  std::vector<LandingPerson> six;
  // Six people go in so that the limit of four is what cuts the list.
  for (int i = 0; i < 6; ++i)
    six.push_back({"p:" + std::to_string(i), "f" + std::to_string(i), "P" + std::to_string(i)});
  model.setPeople(six);
  EXPECT_EQ(model.people().size(), 4);

  ProviderContainer container{
      {peopleIndexProvider.overrideWith([] { return std::make_unique<TwoPeople>(); })}};
  std::vector<std::string> pushed;
  PeopleSearchStripView strip(container, [&](const std::string& location) { pushed.push_back(location); });
  // The strip gets its text through the model, which is why strip.text() can be checked after
  // typing into the field.
  model.setPeopleStrip(&strip);
  {
    ::ombrel::testing::UiHarness ui;
    QQuickWindow* window = loadScreen(ui, model);
    ASSERT_TRUE(window);
    ui.settle(20);
    // Four tiles and "All", each a fifth of a row at most 400 wide.
    ASSERT_TRUE(shown(window, "personTile3"));
    EXPECT_FALSE(shown(window, "personTile4"));
    // The "All" tile takes one of the five equal places, so five times a tile's width stays within
    // 400.
    EXPECT_DOUBLE_EQ(findShownItem(window, "allPeopleTile")->width(),
                     findShownItem(window, "personTile0")->width());
    EXPECT_LE(findShownItem(window, "personTile0")->width() * 5, 400);
    ASSERT_TRUE(::ombrel::testing::clickItem(ui, window, "personTile2"));
    ASSERT_TRUE(::ombrel::testing::clickItem(ui, window, "allPeopleTile"));
    EXPECT_EQ(opened, (std::vector<std::string>{"p:2", "all"}));

    // The strip over the results holds the named people whose name fits the typed text.
    typeText(rig, model, "bo", window);
    ui.settle(20);
    EXPECT_EQ(strip.text(), "bo");
    ASSERT_TRUE(spinUntil([&] { return shown(window, "peopleChip:p:bo"); }));
    EXPECT_FALSE(shown(window, "peopleChip:p:ada"));
    expectScreenshots(ui, "search_people_strip");
    ASSERT_TRUE(::ombrel::testing::clickItem(ui, window, "peopleChip:p:bo"));
    // The key goes into the path as one segment, so its colon is percent-encoded as %3A.
    EXPECT_EQ(pushed, std::vector<std::string>{"/people/p%3Abo"});
  }
  // Below 400 pixels there is no strip.
  ::ombrel::testing::UiHarness ui;
  // The model still holds the text "bo" from above, so the height of 399 is what keeps the strip
  // away.
  QQuickWindow* window = loadScreen(ui, model, 800, 399);
  ASSERT_TRUE(window);
  ui.settle(20);
  EXPECT_FALSE(shown(window, "peopleChip:p:bo"));
}

}  // namespace ombrel::search_screen_test

namespace ombrel::search_screen_test {

// The container keeps the run's recent searches whether or not anything watches them, and its watchers
// hear every change; the model sees the same list.
TEST(RecentSearchesProvider, KeepsTheRunsListAndTellsItsWatchers) {
  ProviderContainer container;
  std::vector<std::vector<std::string>> heard;
  {
    // The watch ends with this block, which is what lets the lines after it check an unwatched
    // list.
    auto watch = container.listen(
        recentSearchesProvider, [&](const std::vector<std::string>& list) { heard.push_back(list); }, true);
    container.notifier(recentSearchesProvider).add("  Cats ");
    container.notifier(recentSearchesProvider).add("dogs");
    // A text of blanks is empty once trimmed and is not recorded, so "dogs" stays the newest.
    container.notifier(recentSearchesProvider).add("   ");
  }
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), (std::vector<std::string>{"dogs", "Cats"}));
  // Nothing watches it any more: it stays.
  container.notifier(recentSearchesProvider).add("cats");
  // Texts are compared without regard to case: "cats" replaces "Cats", moves to the front and
  // brings its own spelling.
  EXPECT_EQ(container.read(recentSearchesProvider), (std::vector<std::string>{"cats", "dogs"}));

  ScreenRig rig;
  auto parts = rig.parts();
  // The container owns the list, so the pointer does not delete it, and the container has to
  // outlive the model.
  parts.recent = std::shared_ptr<RecentSearches>(&container.notifier(recentSearchesProvider), [](auto*) {});
  SearchScreenModel model(std::move(parts));
  EXPECT_EQ(model.recent(), (QStringList{"cats", "dogs"}));
  // Position 1 is "dogs". The removal is read back from the container, which shows that the model
  // works on the shared list and not on a copy.
  model.removeRecent(1);
  EXPECT_EQ(container.read(recentSearchesProvider), std::vector<std::string>{"cats"});
  model.clearRecent();
  EXPECT_TRUE(container.read(recentSearchesProvider).empty());
}

}  // namespace ombrel::search_screen_test
