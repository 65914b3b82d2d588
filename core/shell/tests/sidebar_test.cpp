// The sidebar's kernels and its controller without a window: keys of places and rows, the album walk, the
// stored expanded set, the keyboard cursor with its resting preview, the hold, widths and the drag edge.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <map>
#include <mutex>

#include "core/log/log.h"
#include "core/shell/sidebar_controller.h"
#include "core/shell/sidebar_keys.h"
#include "core/shell/sidebar_places.h"
#include "core/shell/sidebar_resize.h"
#include "core/shell/sidebar_tree.h"
#include "core/ui/tests/ui_harness.h"
#include "testing/src/fake_ui_timers.h"

namespace ombrel {
namespace sidebar_test {

using namespace std::chrono_literals;

// A place key stands for a fixed row and a row key can also name an album, so "/album/..." has a
// row but no place. A prefix counts only up to a whole path segment, which is why "/peoplex"
// matches nothing while "/people/p1" does. A broken escape such as "%zz" gives no key at all.
TEST(SidebarKeys, PlaceAndRowKeysOfLocations) {
  const struct {
    const char* location;
    std::optional<std::string> place;
    std::optional<std::string> row;
  } cases[] = {
      {"/", "/", "/"},
      {"/people/p1", "/people", "/people"},
      {"/peoplex", std::nullopt, std::nullopt},
      {"/settings/devices", "/settings", "/settings"},
      {"/backup", "/settings", "/settings"},
      {"/diagnostics/log", "/settings", "/settings"},
      {"/uploads", "/settings", "/settings"},
      {"/day/2024-05-01", std::nullopt, std::nullopt},
      {"/albums", "/albums", "/albums"},
      {"/album/a%2Fb%20c", std::nullopt, "/album/a/b c"},
      {"/album/%zz", std::nullopt, std::nullopt},
      {"/files/x/y", "/files", "/files"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sidebarPlaceKey(c.location), c.place) << c.location;
    EXPECT_EQ(sidebarRowKey(c.location), c.row) << c.location;
  }
  // An album key opens its album's location with the id escaped again.
  EXPECT_EQ(sidebarLocationOf("/album/a/b c"), "/album/a%2Fb%20c");
  // A fixed row's key is already its location and comes back unchanged.
  EXPECT_EQ(sidebarLocationOf("/trash"), "/trash");
}

// Three levels under "a" let a test tell a collapsed parent from a collapsed grandparent. "lost"
// names a parent that is not in the list. Steps refer to albums by position, so the order here
// matters as well as the parent ids.
std::vector<SidebarAlbum> tree() {
  // a ─ a1 ─ a11; b; c ─ c1
  return {{"a", "A", std::nullopt}, {"a1", "A1", "a"}, {"a11", "A11", "a1"},    {"b", "B", std::nullopt},
          {"c", "C", std::nullopt}, {"c1", "C1", "c"}, {"lost", "Lost", "gone"}};
}

TEST(SidebarTree, TheWalkDescendsIntoExpandedAlbumsOnly) {
  // Writes each step as id, depth and a "+" when it has children, so "a1:1+" is a1 one level down
  // with something below it. step.album is an index into the vector that was walked, so this
  // helper fits only walks over tree().
  const auto ids = [](const std::vector<SidebarStep>& steps) {
    std::vector<std::string> out;
    for (const auto& step : steps)
      out.push_back(tree()[size_t(step.album)].id + ":" + std::to_string(step.depth) +
                    (step.hasChildren ? "+" : ""));
    return out;
  };
  // With nothing expanded the roots remain, and "lost" counts as a root because its parent is
  // absent. Without that rule an orphaned album could not be reached from the sidebar.
  EXPECT_EQ(ids(sidebarWalk(tree(), {})), (std::vector<std::string>{"a:0+", "b:0", "c:0+", "lost:0"}));
  EXPECT_EQ(ids(sidebarWalk(tree(), {"a", "a1"})),
            (std::vector<std::string>{"a:0+", "a1:1+", "a11:2", "b:0", "c:0+", "lost:0"}));
  // An expanded child under a collapsed parent stays out of sight.
  EXPECT_EQ(ids(sidebarWalk(tree(), {"a1", "c"})),
            (std::vector<std::string>{"a:0+", "b:0", "c:0+", "c1:1", "lost:0"}));
  // Ids in the expanded set that match no album add no steps.
  EXPECT_TRUE(sidebarWalk({}, {"a"}).empty());
}

// Covers list orders and parent links that a plain descent from the roots would get wrong:
// children that precede their parent, and cycles.
TEST(SidebarTree, ChildrenBeforeTheirParentKeepTheirOrderAndLoopsNeverShow) {
  // Children listed first, an album that is its own parent, and two that are each other's.
  const std::vector<SidebarAlbum> albums{{"p2", "P2", "p"}, {"self", "Self", "self"}, {"p1", "P1", "p"},
                                         {"x", "X", "y"},   {"p", "P", std::nullopt}, {"y", "Y", "x"}};
  // All the ids with a parent link to follow are expanded, so a collapsed parent cannot be the
  // reason a row is absent.
  const auto steps = sidebarWalk(albums, {"p", "x", "y", "self"});
  // The indexes read self (1), p (4), p2 (0), p1 (2). p2 precedes p1 because it does in the list.
  // An album that is its own parent is shown as a childless root, while x and y, each under the
  // other, hang from no root and are left out.
  EXPECT_EQ(steps, (std::vector<SidebarStep>{{1, 0, false}, {4, 0, true}, {0, 1, false}, {2, 1, false}}));
  // The album rows sit between the fixed rows, keyed and named from the albums walked.
  const auto entries = sidebarEntries(albums, steps);
  // The entries are the fixed rows up to Albums, one per step, then one for Settings.
  ASSERT_EQ(entries.size(), kSidebarFirstAlbumEntry + steps.size() + 1);
  EXPECT_EQ(sidebarAlbumEntryCount(entries), steps.size());
  EXPECT_EQ(entries[kSidebarFirstAlbumEntry - 1].key, kSidebarAlbumsKey);
  // Offset 1 is the second step, p, and offset 3 below is the fourth, p1. An entry's node takes
  // its depth and child flag from the step and its id and title from the album.
  EXPECT_EQ(entries[kSidebarFirstAlbumEntry + 1], (SidebarEntry{"/album/p", SidebarNode{"p", "P", 0, true}}));
  EXPECT_EQ(entries[kSidebarFirstAlbumEntry + 3],
            (SidebarEntry{"/album/p1", SidebarNode{"p1", "P1", 1, false}}));
  EXPECT_EQ(entries.back().key, kSidebarSettingsKey);
  EXPECT_EQ(sidebarAlbumEntryCount(sidebarEntries({}, {})), 0u);
}

// Loading merges into the set it is given: "x" is there beforehand and has to survive every case.
// Items that are not strings are skipped one by one, but text that is no JSON array adds nothing.
TEST(SidebarTree, TheStoredSetAddsOnlyTextItemsAndIgnoresAnythingElse) {
  const struct {
    const char* stored;
    std::set<std::string> expanded;
  } cases[] = {
      {R"(["a", 3, null, {}])", {"x", "a"}},
      {R"(["b","c"])", {"x", "b", "c"}},
      {"not json", {"x"}},
      {R"({"a": 1})", {"x"}},
      {R"("a")", {"x"}},
      {"", {"x"}},
  };
  for (const auto& c : cases) {
    std::set<std::string> expanded{"x"};
    addStoredExpandedAlbums(c.stored, expanded);
    EXPECT_EQ(expanded, c.expanded) << c.stored;
  }
  // Round trip through the writer and the reader. The quote inside the second id would end the
  // string early if the writer did not escape it.
  std::set<std::string> back;
  addStoredExpandedAlbums(expandedAlbumsText({"z", "a\"b"}), back);
  EXPECT_EQ(back, (std::set<std::string>{"z", "a\"b"}));
}

TEST(SidebarKeys, ScrollOffsetsBringTheRowIntoView) {
  // 15 rows before the albums, three albums and Settings, so index 15 is the first album and index
  // 18 is the last row.
  const size_t count = 15 + 3 + 1;
  // Rows are 32 apart with extra space at three points: 8 after index 0, 40 after index 6 (200 +
  // 32 + 40 = 272) and 8 after index 13 (464 + 32 + 8 = 504). The last row has no top, so it asks
  // for no scrolling.
  const struct {
    size_t index;
    std::optional<double> top;
  } tops[] = {{0, 0.0},    {1, 40.0},   {6, 200.0},  {7, 272.0},
              {13, 464.0}, {14, 504.0}, {15, 536.0}, {18, std::nullopt}};
  for (const auto& t : tops)
    EXPECT_EQ(sidebarRowTop(t.index, count), t.top) << t.index;
  // Arguments are the row's top, the current offset and the visible height. A row below the view
  // is brought to its lower edge: 536 + 32 - 400 = 168.
  EXPECT_EQ(sidebarScrollFor(536.0, 0, 400), 168.0);
  // A row above the view becomes its first line, so the new offset is the row's own top.
  EXPECT_EQ(sidebarScrollFor(40.0, 100, 400), 40.0);
  // 200 lies between 100 and 500, so the offset is left alone; nullopt means no scroll, not a
  // scroll to 0.
  EXPECT_EQ(sidebarScrollFor(200.0, 100, 400), std::nullopt);
  EXPECT_EQ(sidebarScrollFor(std::nullopt, 100, 400), std::nullopt);
}

// The arguments are the new row, the previous row and the row the sidebar asked for. The cursor
// stays when the row did not change or when the new row is the one asked for; a change to a
// location without a row drops it too.
TEST(SidebarKeys, ANewLocationKeepsTheCursorOnlyWhenTheSidebarAskedForIt) {
  const std::optional<std::string> none;
  EXPECT_FALSE(sidebarDropsCursorFor("/trash", "/trash", none));
  EXPECT_FALSE(sidebarDropsCursorFor("/trash", "/map", "/trash"));
  EXPECT_FALSE(sidebarDropsCursorFor(none, none, "/album/x"));
  EXPECT_TRUE(sidebarDropsCursorFor("/trash", "/map", none));
  EXPECT_TRUE(sidebarDropsCursorFor(none, "/map", none));
}

// Albums and their stored set, in memory.
class FakeAlbums final : public SidebarAlbumSource {
 public:
  // nullopt means the albums have not loaded; an empty vector means they loaded and there are
  // none. The controller reports the two differently.
  std::optional<std::vector<SidebarAlbum>> list = tree();
  std::optional<std::string> stored;
  std::vector<std::string> writes;
  // Keeps the callback of a read while readAtOnce is false, so a test can answer it later, after
  // other calls.
  std::function<void(std::optional<std::string>)> pendingRead;
  bool readAtOnce = true;

  std::optional<std::vector<SidebarAlbum>> albums() const override { return list; }
  // Returns the ancestors from the outermost inwards, without the id itself: for a11 it climbs to
  // a1, puts it in front, then a, giving {a, a1}. It reads the list directly, so the list has to
  // be loaded.
  std::vector<std::string> pathTo(const std::string& id) const override {
    std::vector<std::string> path;
    std::map<std::string, std::optional<std::string>> parent;
    for (const auto& a : *list)
      parent[a.id] = a.parentId;
    for (auto at = parent[id]; at; at = parent[*at])
      path.insert(path.begin(), *at);
    return path;
  }
  // Four digits, so that a grouping separator would show up in the row's count text.
  int64_t totalCount(const std::string& id) const override { return id == "a" ? 1234 : 0; }
  void readExpanded(std::function<void(std::optional<std::string>)> done) override {
    if (readAtOnce)
      done(stored);
    else
      pendingRead = std::move(done);
  }
  void writeExpanded(std::string text) override { writes.push_back(std::move(text)); }
  // The dragged ids play no part here; a test refuses a drop by naming its target in
  // refusedTargets.
  bool acceptsAlbumDrop(const std::optional<std::string>& target,
                        const std::vector<std::string>&) const override {
    return !refusedTargets.contains(target.value_or(""));
  }
  std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> moves;
  std::set<std::string> refusedTargets;
  // Records the request and leaves the list as it is, so the rows stay in place after a drop.
  void moveAlbums(const std::vector<std::string>& dragged,
                  const std::optional<std::string>& target) override {
    moves.emplace_back(dragged, target);
  }
  void addPhotos(const std::vector<std::string>&, const std::string&) override {}
  void addPhotosToPickedAlbum(const std::vector<std::string>&) override {}
  void createAlbum(std::function<void(std::optional<std::string>)> done) override { done("new"); }
  struct Menu {
    std::string id;
    QPointF at;
    QObject* context;
  };
  std::vector<Menu> menus;
  void showMenu(const std::string& id, double x, double y, QObject* context) override {
    menus.push_back({id, QPointF(x, y), context});
  }
};

// The controller holds pointers to timers and albums, and its seams capture this. It is declared
// last so that it is destroyed first, and a Rig must stay where it was built.
struct Rig {
  testing::FakeUiTimers timers;
  FakeAlbums albums;
  std::vector<std::string> went;
  int searches = 0;
  std::optional<SidebarSettings> settings;
  std::vector<SidebarWrite> written;
  bool failWrites = false;
  std::set<std::string> attention;
  std::unique_ptr<SidebarController> sidebar;

  explicit Rig(std::optional<std::string> stored = std::nullopt) {
    // Has to be filled before the controller is built below, so that a read during construction
    // finds it.
    albums.stored = std::move(stored);
    SidebarController::Seams seams;
    seams.go = [this](const std::string& location) { went.push_back(location); };
    seams.search = [this] { ++searches; };
    seams.settings = [this] { return settings; };
    // Being a coroutine, it hands the exception to the returned task instead of throwing out of
    // the call. The write is recorded before the throw, so a failed one still counts in written
    // while settings stays unchanged.
    seams.writeSettings = [this](bool open, std::optional<double> width) -> QCoro::Task<> {
      written.push_back({open, width});
      if (failWrites) throw std::runtime_error("disk full");
      // A write without a width keeps the stored one, so closing the sidebar does not lose its
      // width.
      SidebarSettings next = settings.value_or(SidebarSettings{});
      next.open = open;
      if (width) next.width = std::clamp(*width, 180.0, 420.0);
      settings = next;
      co_return;
    };
    seams.attention = [this](const std::string& source) { return attention.contains(source); };
    seams.timers = &timers;
    sidebar = std::make_unique<SidebarController>(std::move(seams), &albums);
  }
  // Resolves the cursor, together with the row of the current location, to an entry's key, so
  // tests compare keys rather than positions that shift when albums expand.
  std::string cursorKey() {
    return sidebar
        ->entries()[sidebarCursorIndex(sidebar->entries(), sidebar->cursor(),
                                       sidebarRowKey(sidebar->location().toStdString()))]
        .key;
  }
  void key(int k, int modifiers = 0) { sidebar->keyPressed(k, modifiers, false); }
};

TEST(SidebarController, TheStoredSetLoadsOnceAndTheLocationRevealsItsAlbumWithoutStoring) {
  Rig rig(R"(["c", 3, null, {}])");
  EXPECT_EQ(rig.sidebar->expanded(), (std::set<std::string>{"c"}));
  rig.sidebar->setLocation("/album/a11");
  // Revealing a11 expands its ancestors a and a1 but not a11 itself, and adds them to the loaded
  // "c".
  EXPECT_EQ(rig.sidebar->expanded(), (std::set<std::string>{"a", "a1", "c"}));
  // A reveal comes from navigation, not from the user expanding something, so it must not reach
  // the stored set.
  EXPECT_TRUE(rig.albums.writes.empty());
  const auto rows = rig.sidebar->albumRows();
  // In order: a, a1, a11, b, c, c1, lost. Index 2 is therefore a11 and index 3 is b, whose count
  // of 0 is shown as empty text.
  ASSERT_EQ(rows.size(), 7);
  EXPECT_EQ(rows[2].toMap()["albumId"].toString(), "a11");
  EXPECT_TRUE(rows[2].toMap()["selected"].toBool());
  // Its own case: no digit grouping.
  EXPECT_EQ(rows[0].toMap()["count"].toString(), "1234");
  EXPECT_EQ(rows[3].toMap()["count"].toString(), "");

  // A late load adds to what was expanded meanwhile.
  Rig late;
  late.albums.readAtOnce = false;
  // Drops the controller the Rig built, whose read was answered at once, so the one below is the
  // only one on these albums and its read stays pending.
  late.sidebar = nullptr;
  SidebarController::Seams seams;
  SidebarController sidebar(seams, &late.albums);
  sidebar.setExpanded("a", true);
  // The answer arrives after "a" was expanded; replacing the set instead of merging would collapse
  // it again.
  late.albums.pendingRead(R"(["c"])");
  EXPECT_EQ(sidebar.expanded(), (std::set<std::string>{"a", "c"}));
}

TEST(SidebarController, NoAlbumsYetOnlyOnceTheyLoaded) {
  Rig rig;
  rig.albums.list = std::nullopt;
  // Changing the list alone tells the controller nothing; the signal is what makes it look again.
  Q_EMIT rig.albums.changed();
  EXPECT_FALSE(rig.sidebar->albumsLoaded());
  rig.albums.list = std::vector<SidebarAlbum>{};
  Q_EMIT rig.albums.changed();
  EXPECT_TRUE(rig.sidebar->albumsLoaded());
  EXPECT_TRUE(rig.sidebar->albumRows().isEmpty());
}

TEST(SidebarController, ArrowsMoveTheCursorAndARestOpensTheRowButNeverHidden) {
  Rig rig;
  rig.sidebar->focusChanged(true);
  rig.key(Qt::Key_Up);
  EXPECT_EQ(rig.cursorKey(), "/");
  rig.key(Qt::Key_Down);
  EXPECT_EQ(rig.cursorKey(), "/search");
  // The resting preview fires at 180 ms: nothing at 179, and the remaining millisecond opens the
  // row.
  rig.timers.advance(179ms);
  EXPECT_TRUE(rig.went.empty());
  rig.timers.advance(1ms);
  // The rest opens Search's page without focusing the field.
  EXPECT_EQ(rig.went, std::vector<std::string>{"/search"});
  EXPECT_EQ(rig.searches, 0);
  // Enter on Search focuses the field.
  rig.key(Qt::Key_Return);
  EXPECT_EQ(rig.searches, 1);

  rig.went.clear();
  rig.sidebar->focusChanged(true);
  for (int i = 0; i < 12; ++i)
    rig.key(Qt::Key_Down);
  EXPECT_EQ(rig.cursorKey(), "/hidden");
  // Far beyond the 180 ms rest, so the empty result shows that this row has no preview, not that
  // time was short. Enter, an explicit request, still opens it.
  rig.timers.advance(1s);
  EXPECT_TRUE(rig.went.empty());
  rig.key(Qt::Key_Enter);
  EXPECT_EQ(rig.went, std::vector<std::string>{"/hidden"});
  EXPECT_FALSE(rig.sidebar->hold());

  // Ctrl+digits pass to the shell.
  rig.sidebar->focusChanged(true);
  // False means the key was not taken and is free for other handlers.
  EXPECT_FALSE(rig.sidebar->keyPressed(Qt::Key_1, Qt::ControlModifier, false));
}

TEST(SidebarController, RightAndLeftExpandCollapseAndClimbTheTree) {
  Rig rig;
  rig.sidebar->focusChanged(true);
  rig.sidebar->activate("/albums");
  rig.went.clear();
  // Right first expands a collapsed album and only then enters it; Left first collapses an
  // expanded one and only then climbs. On b, which has no children, Right changes nothing, and
  // Left from a top-level album leads to the Albums row.
  const struct {
    int key;
    std::string cursor;
    std::set<std::string> expanded;
  } steps[] = {
      {Qt::Key_Right, "/album/a", {}},     {Qt::Key_Right, "/album/a", {"a"}},
      {Qt::Key_Right, "/album/a1", {"a"}}, {Qt::Key_Left, "/album/a", {"a"}},
      {Qt::Key_Left, "/album/a", {}},      {Qt::Key_Left, "/albums", {}},
      {Qt::Key_Down, "/album/a", {}},      {Qt::Key_Down, "/album/b", {}},
      {Qt::Key_Right, "/album/b", {}},     {Qt::Key_Left, "/albums", {}},
  };
  for (const auto& s : steps) {
    rig.key(s.key);
    EXPECT_EQ(rig.cursorKey(), s.cursor) << s.key;
    EXPECT_EQ(rig.sidebar->expanded(), s.expanded) << s.key;
  }
  // Each expand and collapse was stored.
  EXPECT_EQ(rig.albums.writes, (std::vector<std::string>{R"(["a"])", "[]"}));
  // Down from Settings stays.
  for (int i = 0; i < 20; ++i)
    rig.key(Qt::Key_Down);
  // Five presses reach it from Albums (a, b, c, lost, Settings); the rest must neither wrap round
  // nor run past the end.
  EXPECT_EQ(rig.cursorKey(), "/settings");
}

TEST(SidebarController, TheHoldEndsByEscapeAClickOutsideOrANavigationFromElsewhere) {
  Rig rig;
  rig.sidebar->activate("/trash");
  EXPECT_TRUE(rig.sidebar->hold());
  // activate only asks for the navigation. The location changes when setLocation is called, which
  // the test does in place of the shell.
  EXPECT_EQ(rig.went, std::vector<std::string>{"/trash"});
  // The navigation the sidebar asked for keeps it.
  rig.sidebar->setLocation("/trash");
  EXPECT_TRUE(rig.sidebar->hold());
  rig.sidebar->setLocation("/map");
  EXPECT_FALSE(rig.sidebar->hold());
  EXPECT_EQ(rig.sidebar->cursor(), std::nullopt);

  rig.sidebar->focusChanged(true);
  EXPECT_TRUE(rig.sidebar->hold());
  // The first argument says whether the press was inside the sidebar, the second whether it was a
  // touch.
  rig.sidebar->pointerPressed(true, false);
  EXPECT_TRUE(rig.sidebar->hold());
  rig.sidebar->pointerPressed(false, true);
  EXPECT_FALSE(rig.sidebar->hold());
  // After a touch the cursor mark hides until the next key.
  EXPECT_FALSE(rig.sidebar->places()[0].toMap()["cursor"].toBool());
  // A letter moves nothing, yet it is enough to bring the mark back; the location is still "/map"
  // at this point.
  rig.key(Qt::Key_A);
  EXPECT_TRUE(rig.sidebar->places()[5].toMap()["cursor"].toBool());

  rig.sidebar->focusChanged(true);
  rig.sidebar->keyPressed(Qt::Key_Escape, 0, false);
  EXPECT_FALSE(rig.sidebar->hold());
}

TEST(SidebarController, WidthsFollowTheSettingsTheWindowAndTheDrag) {
  Rig rig;
  rig.sidebar->setWindow(1200, 800);
  // Not loaded yet: open at 232.
  EXPECT_TRUE(rig.sidebar->showsSidebar());
  EXPECT_EQ(rig.sidebar->sidebarWidth(), 232);
  rig.settings = SidebarSettings{true, 400};
  rig.sidebar->setWindow(950, 800);
  // The stored 400 is too wide for a 950 wide window and is cut to 380, two fifths of it.
  EXPECT_EQ(rig.sidebar->sidebarWidth(), 380);
  // Wider than the window above, so it is the height of 480 that hides the sidebar, and the drag
  // edge goes with it.
  rig.sidebar->setWindow(1000, 480);
  EXPECT_FALSE(rig.sidebar->showsSidebar());
  EXPECT_FALSE(rig.sidebar->edge());

  rig.sidebar->setWindow(1200, 800);
  // Released at 139, just short of 140, the sidebar closes and the write carries no width, so 400
  // survives. At 150 it stays open but is raised to 180, and 600 is cut to 420. The write itself
  // holds the limited width.
  const struct {
    double to;
    SidebarWrite write;
    bool open;
    double width;
  } drags[] = {
      {139, {false, std::nullopt}, false, 400}, {150, {true, 180}, true, 180}, {600, {true, 420}, true, 420}};
  for (const auto& d : drags) {
    // Each drag starts again from 400, since the previous one's write changed the settings.
    rig.settings = SidebarSettings{true, 400};
    rig.written.clear();
    rig.sidebar->dragStarted();
    rig.sidebar->dragMoved(d.to - 400);
    rig.sidebar->dragEnded();
    ASSERT_EQ(rig.written.size(), 1u) << d.to;
    EXPECT_EQ(rig.written[0], d.write) << d.to;
    EXPECT_EQ(rig.settings->open, d.open) << d.to;
    EXPECT_EQ(rig.settings->width, d.width) << d.to;
    EXPECT_EQ(rig.sidebar->dragWidth(), std::nullopt) << d.to;
  }

  // From the rail: 80 + 60 shows the sidebar at 180 during the drag.
  rig.settings = SidebarSettings{false, 300};
  rig.sidebar->dragStarted();
  rig.sidebar->dragMoved(59);
  EXPECT_FALSE(rig.sidebar->showsSidebar());
  // Moves add up: 59 and then 1 make 60, which reaches the 140 at which the sidebar appears.
  rig.sidebar->dragMoved(1);
  EXPECT_TRUE(rig.sidebar->showsSidebar());
  EXPECT_EQ(rig.sidebar->sidebarWidth(), 180);
  rig.sidebar->dragEnded();
  // The width reached in the drag replaces the earlier 300.
  EXPECT_EQ(rig.settings, (SidebarSettings{true, 180}));
}

TEST(SidebarController, AFailingSettingsWriteAtADragsEndIsLoggedOnceAndEndsTheDrag) {
  static std::mutex mutex;
  static std::vector<std::string> lines;
  // Handlers stay registered after the test, so a static initializer adds this one once per
  // process, and what it writes to is static as well to outlive the test body.
  static const bool installed = [] {
    Log::addHandler([](const LogRecord& record) {
      if (record.loggerName != "ombrel.shell.sidebar") return;
      std::lock_guard lock(mutex);
      lines.push_back(record.message);
    });
    return true;
  }();
  (void)installed;
  // The lines pile up over repeated runs, so the check below counts from here.
  const size_t before = lines.size();
  Rig rig;
  rig.sidebar->setWindow(1200, 800);
  rig.settings = SidebarSettings{true, 300};
  rig.failWrites = true;
  rig.sidebar->dragStarted();
  rig.sidebar->dragMoved(-20);
  EXPECT_EQ(rig.sidebar->sidebarWidth(), 280);
  rig.sidebar->dragEnded();
  EXPECT_EQ(rig.sidebar->dragWidth(), std::nullopt);
  // The failed write left the settings at 300, and with the drag width gone that value shows again
  // instead of the dragged 280.
  EXPECT_EQ(rig.sidebar->sidebarWidth(), 300);
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines.size() - before, 1u);
}

TEST(SidebarController, CtrlBThreeTimesEntersClosesAndReopens) {
  Rig rig;
  rig.sidebar->setWindow(1200, 800);
  int focusIn = 0, focusOut = 0;
  QObject::connect(rig.sidebar.get(), &SidebarController::focusRequested, [&] { ++focusIn; });
  QObject::connect(rig.sidebar.get(), &SidebarController::focusReleased, [&] { ++focusOut; });
  rig.settings = SidebarSettings{true, 232};
  // The argument says whether the focus is in the sidebar. Open without focus, it asks for the
  // focus and stays open; open with focus, it closes and releases it; closed, it opens and asks
  // again.
  rig.sidebar->toggle(false);
  EXPECT_EQ(focusIn, 1);
  EXPECT_TRUE(rig.settings->open);
  // The signal is only a request. With no view attached, the test reports the focus itself.
  rig.sidebar->focusChanged(true);
  rig.sidebar->toggle(true);
  EXPECT_EQ(focusOut, 1);
  EXPECT_FALSE(rig.settings->open);
  EXPECT_FALSE(rig.sidebar->showsSidebar());
  rig.sidebar->toggle(false);
  EXPECT_TRUE(rig.settings->open);
  EXPECT_EQ(focusIn, 2);
}

TEST(SidebarController, DotsReadTheirOwnSources) {
  Rig rig;
  rig.attention = {"failedUploads"};
  rig.sidebar->refresh();
  EXPECT_TRUE(rig.sidebar->reviewDot());
  EXPECT_FALSE(rig.sidebar->settingsDot());
  // No refresh follows this change, so the dots must ask the attention seam each time they are
  // read.
  rig.attention = {"health"};
  EXPECT_FALSE(rig.sidebar->reviewDot());
  EXPECT_TRUE(rig.sidebar->settingsDot());
  rig.attention = {"cleanup"};
  EXPECT_TRUE(rig.sidebar->settingsDot());
}

// The sidebar drawn offscreen over a controller and the albums above.
struct SidebarView {
  // Declared before ui, so the drawn items are destroyed before the controller they are bound to.
  Rig rig;
  testing::UiHarness ui;
  QQuickWindow* window = nullptr;
  explicit SidebarView(int height = 760) {
    rig.attention = {"failedUploads", "health"};
    rig.sidebar->setWindow(1200, 800);
    // Must be set before the load below, whose model binding looks the name up.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("sidebarModel"), rig.sidebar.get());
    // The bar is 260 wide and "away" sits at 300, outside it, with the initial focus. It stands
    // for the rest of the window, which gets the focus back when the sidebar emits leave.
    window = ui.load(QStringLiteral(R"(
  Sidebar {
    id: bar
    objectName: "sidebarUnderTest"
    width: 260
    height: parent.height
    model: sidebarModel
    onLeave: away.forceActiveFocus()
  }
  Item { id: away; objectName: "away"; x: 300; width: 10; height: 10; focus: true }
)"),
                     320, height);
  }
  QQuickItem* item(const QString& name) { return testing::findItem(window, name); }
};

TEST(SidebarViews, KeysMoveTheCursorAndEscapeGivesTheFocusBack) {
  SidebarView view;
  ASSERT_NE(view.window, nullptr);
  // Expands a and a1, so that a1 is the row directly above a11 when Up is pressed.
  view.rig.sidebar->setLocation("/album/a11");
  view.ui.settle();
  auto* sidebar = view.item("sidebarUnderTest");
  ASSERT_NE(sidebar, nullptr);
  sidebar->forceActiveFocus();
  view.ui.settle();
  EXPECT_TRUE(view.rig.sidebar->hold());
  QTest::keyClick(view.window, Qt::Key_Up);
  view.ui.settle();
  EXPECT_EQ(view.rig.cursorKey(), "/album/a1");
  QTest::keyClick(view.window, Qt::Key_Escape);
  view.ui.settle();
  EXPECT_FALSE(sidebar->hasActiveFocus());
  EXPECT_TRUE(view.item("away")->hasActiveFocus());

  // A tap on a row goes there and takes the hold.
  EXPECT_TRUE(testing::clickItem(view.ui, view.window, "sidebarRow /trash"));
  EXPECT_EQ(view.rig.went.back(), "/trash");
  EXPECT_TRUE(sidebar->hasActiveFocus());
  // The chevron expands without selecting.
  EXPECT_TRUE(testing::clickItem(view.ui, view.window, "sidebarChevron c"));
  EXPECT_TRUE(view.rig.sidebar->expanded().contains("c"));
  // Still the earlier tap: the chevron requested no navigation of its own.
  EXPECT_EQ(view.rig.went.back(), "/trash");
}

TEST(SidebarViews, AnAlbumRowDraggedOntoAnotherMovesItThereAndARefusedTargetTakesNothing) {
  SidebarView view;
  ASSERT_NE(view.window, nullptr);
  // Reveals a1, which would have no row to drag while "a" is collapsed.
  view.rig.sidebar->setLocation("/album/a1");
  view.ui.settle();
  // The ASSERT lines inside leave only this lambda, not the test, so the checks on moves after
  // each call are what catch a drag that did not happen.
  auto drag = [&](const QString& from, const QString& to) {
    auto* source = view.item(from);
    auto* target = view.item(to);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    const QPoint start = source->mapToScene(QPointF(source->width() / 2, 16)).toPoint();
    const QPoint end = target->mapToScene(QPointF(target->width() / 2, 16)).toPoint();
    QTest::mousePress(view.window, Qt::LeftButton, Qt::NoModifier, start);
    // Ten small moves with a settle after each let the press grow into a drag and the target under
    // the pointer be noticed; a single jump could skip both.
    for (int step = 1; step <= 10; ++step) {
      QTest::mouseMove(view.window, start + (end - start) * step / 10);
      view.ui.settle(1);
    }
    QTest::mouseRelease(view.window, Qt::LeftButton, Qt::NoModifier, end);
    view.ui.settle();
  };
  drag("sidebarAlbum a1", "sidebarAlbum c");
  ASSERT_EQ(view.rig.albums.moves.size(), 1u);
  EXPECT_EQ(view.rig.albums.moves[0].first, std::vector<std::string>{"a1"});
  EXPECT_EQ(view.rig.albums.moves[0].second, "c");
  // The drag ends without a tap: the row was not opened.
  EXPECT_TRUE(std::find(view.rig.went.begin(), view.rig.went.end(), "/album/a1") == view.rig.went.end());

  view.rig.albums.refusedTargets = {"b"};
  drag("sidebarAlbum a1", "sidebarAlbum b");
  // Still the one move from before, so the refused drop was not passed on.
  EXPECT_EQ(view.rig.albums.moves.size(), 1u);
}

TEST(SidebarViews, ASecondaryClickOnAnAlbumRowOpensItsMenuThereWithoutGoingToIt) {
  SidebarView view;
  ASSERT_NE(view.window, nullptr);
  view.rig.sidebar->setLocation("/trash");
  view.ui.settle();
  auto* row = view.item("sidebarAlbum b");
  ASSERT_NE(row, nullptr);
  // Rounded to whole pixels because the click is sent at this point, and the menu is expected at
  // the same scene position.
  const QPoint at = row->mapToScene(QPointF(40, 12)).toPoint();
  const size_t wentBefore = view.rig.went.size();
  QTest::mouseClick(view.window, Qt::RightButton, Qt::NoModifier, at);
  view.ui.settle();
  ASSERT_EQ(view.rig.albums.menus.size(), 1u);
  EXPECT_EQ(view.rig.albums.menus[0].id, "b");
  EXPECT_EQ(view.rig.albums.menus[0].at, QPointF(at));
  EXPECT_EQ(view.rig.albums.menus[0].context, row);
  EXPECT_EQ(view.rig.went.size(), wentBefore) << "a secondary click only opens the menu";
}

TEST(SidebarViews, HostileAlbumTitlesDrawPlainOnOneLine) {
  SidebarView view;
  std::vector<SidebarAlbum> albums;
  // Numbers the ids, so titles that look alike still belong to separate albums.
  int n = 0;
  for (const auto& name : testing::hostileNames())
    albums.push_back({"h" + std::to_string(n++), name.toStdString(), std::nullopt});
  view.rig.albums.list = albums;
  Q_EMIT view.rig.albums.changed();
  view.ui.settle();
  const QStringList problems = testing::hostileNameProblems(view.window, testing::hostileNames());
  EXPECT_TRUE(problems.isEmpty()) << problems.join("; ").toStdString();
}

TEST(SidebarViews, LooksInBothPalettes) {
  SidebarView view(860);
  view.rig.sidebar->setLocation("/album/a1");
  // Tells the controller directly that it has the focus, so the pictures include the cursor.
  view.rig.sidebar->focusChanged(true);
  // No row under the pointer: a hover would tint it.
  QTest::mouseMove(view.window, QPoint(310, 5));
  view.ui.settle();
  const QString problems = testing::screenshotsInBothPalettes(view.ui, "sidebar");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // Empty rather than nullopt: the "no albums" item belongs to a loaded list without albums.
  view.rig.albums.list = std::vector<SidebarAlbum>{};
  Q_EMIT view.rig.albums.changed();
  view.ui.settle();
  ASSERT_NE(view.item("sidebarNoAlbums"), nullptr);
  EXPECT_TRUE(view.item("sidebarNoAlbums")->isVisible());
}

}  // namespace sidebar_test
}  // namespace ombrel
