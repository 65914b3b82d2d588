// The sync row and the activity page's sync section: what they show for each kind of status, and how they
// draw, light and dark.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/sync/status/sync_view.h"
#include "features/sync/status/sync_views.h"
#include "testing/src/fake_clock.h"

namespace ombrel {
namespace sync_views_test {

using testing::UiHarness;

constexpr int64_t kNow = 1'700'000'000'000;
// 300,000 ms before kNow, the span that the expected texts give as "5 min ago".
constexpr int64_t kFiveMinutesAgo = kNow - 5 * 60'000;

// Stands in for the function that turns a stored error into words. The fixed prefix shows that a
// text went through it: "pull: gap" must come out as "Words for pull: gap", not bare.
std::string problemWords(const std::string& error) {
  return "Words for " + error;
}

// Marks the activity as shown and leaves every field but the title at its default, so each test
// sets just the ones whose effect it checks.
sync::SyncActivity activity(std::string title) {
  sync::SyncActivity made;
  made.title = std::move(title);
  made.shown = true;
  return made;
}

// A status between runs, after at least one finished round. Passing nullopt for `last` means no
// known success, which the row gives as "Not synced yet" unless earlierSuccessMs is set.
SyncStatus idle(std::optional<int64_t> last, int64_t pending = 0) {
  SyncStatus status;
  status.started = true;
  status.finishedARound = true;
  status.lastSuccessMs = last;
  status.pendingOps = pending;
  return status;
}

// The expected looks are filled in by position, so a field added to or moved within SyncRowLook
// shifts every row of this table. The whole look is compared, which also pins the fields a state
// should leave empty.
TEST(SyncRowLook, ShowsEachKindOfStatus) {
  SyncStatus failed = idle(std::nullopt);
  failed.lastError = "pull: gap";
  SyncStatus earlier = idle(std::nullopt, 1);
  // lastSuccessMs stays empty here. The row must fall back to the earlier success and still say "5
  // min ago" instead of "Not synced yet".
  earlier.earlierSuccessMs = kFiveMinutesAgo;
  SyncStatus running = idle(kFiveMinutesAgo);
  running.activity = activity("Syncing 3 of 9");
  running.activity->detail = "From the phone";
  running.activity->timeLeft = "about 1 min left";
  running.activity->fraction = 0.25;
  SyncStatus bare = idle(kFiveMinutesAgo);
  bare.activity = activity("Checking");
  SyncStatus resumed = bare;
  // The resumed case differs from the bare one by this flag alone, and the flag is enough to
  // replace the title "Checking" with the words about going on after a pause.
  resumed.activity->resumed = true;
  // A failure followed by a new check: the activity is there, but its phase is left at the
  // default. The row must keep the failure and its "Sync now" tap instead of switching to the
  // running look.
  SyncStatus askingAgain = failed;
  askingAgain.syncing = true;
  askingAgain.activity = activity("Checking for changes");
  SyncStatus catchingUpAgain = failed;
  catchingUpAgain.activity = running.activity;
  // Set after the copy on the line above, which would overwrite it. With the same failure still
  // recorded, this phase is what lets the row show the running look, in contrast to askingAgain.
  catchingUpAgain.activity->phase = sync::SyncPhase::catchingUp;

  const struct {
    const char* name;
    std::optional<SyncStatus> status;
    std::optional<std::string> failure;
    SyncRowLook expected;
  } cases[] = {
      {"no status",
       std::nullopt,
       std::nullopt,
       {"idle",
        "Sync now",
        1,
        "sync",
        false,
        false,
        "",
        0,
        false,
        false,
        "Not synced yet",
        {},
        SyncRowTap::sync}},
      {"stream failed",
       idle(kFiveMinutesAgo),
       "Could not read the sync state.",
       {"unavailable",
        "Sync unavailable",
        1,
        "error",
        true,
        false,
        "Could not read the sync state.",
        0,
        false,
        true,
        "",
        {},
        SyncRowTap::none}},
      {"never synced",
       idle(std::nullopt),
       std::nullopt,
       {"idle",
        "Sync now",
        1,
        "sync",
        false,
        false,
        "",
        0,
        false,
        false,
        "Not synced yet",
        {},
        SyncRowTap::sync}},
      {"one change waits",
       idle(kFiveMinutesAgo, 1),
       std::nullopt,
       {"idle",
        "Sync now",
        1,
        "sync",
        false,
        false,
        "1 change waiting to upload",
        2,
        false,
        false,
        "5 min ago",
        {},
        SyncRowTap::sync}},
      {"many wait, earlier run",
       [&] {
         // Works on a copy, so `earlier` itself keeps its one pending change. 1234 is large enough
         // to need a thousands separator: "1,234 changes", against the singular "1 change" of the
         // case before.
         auto s = earlier;
         s.pendingOps = 1234;
         return s;
       }(),
       std::nullopt,
       {"idle",
        "Sync now",
        1,
        "sync",
        false,
        false,
        "1,234 changes waiting to upload",
        2,
        false,
        false,
        "5 min ago",
        {},
        SyncRowTap::sync}},
      {"failed",
       failed,
       std::nullopt,
       {"idle",
        "Sync now",
        1,
        "cloud_off",
        true,
        false,
        "Words for pull: gap",
        0,
        true,
        false,
        "Not synced yet",
        {},
        SyncRowTap::sync}},
      {"running",
       running,
       std::nullopt,
       {"running", "Syncing 3 of 9", 2, "sync", false, true, "From the phone, about 1 min left", 0, false,
        false, "", 0.25, SyncRowTap::open}},
      {"running bare",
       bare,
       std::nullopt,
       {"running", "Checking", 2, "sync", false, true, "", 0, false, false, "", {}, SyncRowTap::open}},
      {"resumed",
       resumed,
       std::nullopt,
       {"running",
        "Paused in the background, going on now",
        2,
        "sync",
        false,
        true,
        "",
        0,
        false,
        false,
        "",
        {},
        SyncRowTap::open}},
      {"asking the store again after a failure",
       askingAgain,
       std::nullopt,
       {"idle",
        "Sync now",
        1,
        "cloud_off",
        true,
        false,
        "Words for pull: gap",
        0,
        true,
        false,
        "Not synced yet",
        {},
        SyncRowTap::sync}},
      {"catching up after a failure",
       catchingUpAgain,
       std::nullopt,
       {"running", "Syncing 3 of 9", 2, "sync", false, true, "From the phone, about 1 min left", 0, false,
        false, "", 0.25, SyncRowTap::open}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(syncRowLook(c.status, c.failure, kNow, problemWords), c.expected) << c.name;
}

TEST(SyncRowLook, AnErrorFromTheStoreIsNeverShownAsItStands) {
  SyncStatus failed = idle(kFiveMinutesAgo);
  failed.lastError = "<b>502</b> from https://bucket.example/secret-path";
  // The empty function leaves the look without words for the error. It must then find a text of
  // its own: not empty, and without any part of the raw message.
  const auto look = syncRowLook(failed, std::nullopt, kNow, {});
  EXPECT_EQ(look.subtitle.find("502"), std::string::npos);
  EXPECT_FALSE(look.subtitle.empty());
}

TEST(SyncDetailsLook, StatusLinesSmallLinesAndDevices) {
  SyncStatus upToDate = idle(kFiveMinutesAgo);
  // A count of one checks the singular, "1 change came in on the last run".
  upToDate.lastOpsApplied = 1;
  SyncStatus waiting = idle(kFiveMinutesAgo, 2);
  SyncStatus failedNever = idle(std::nullopt);
  failedNever.lastError = "x";
  SyncStatus failedOnce = idle(kFiveMinutesAgo);
  failedOnce.lastError = "x";
  SyncStatus running = idle(kFiveMinutesAgo, 1);
  running.activity = activity("Catching up");
  running.activity->detail = "Reading changes";
  running.activity->rate = "120 per s";
  running.activity->timeLeft = "about 2 min left";
  running.activity->fraction = 0.5;
  // Because of this flag the status line becomes the paused text and the title "Catching up" is
  // not used. The other facts move to the small lines in a fixed order: detail, rate with time
  // left, last sync, pending changes.
  running.activity->resumed = true;
  // "phone" has a name in the lookup below and "gone" has none, so the second must read "Another
  // device". The first also checks digit grouping, "1,200 of 3,400 batches".
  running.activity->devices = {{"phone", 1200, 3400}, {"gone", 1, 2}};
  SyncStatus oneDevice = idle(std::nullopt);
  oneDevice.activity = activity("Catching up");
  // A single device yields no device lines at all; the table expects an empty list here, while two
  // devices are listed above.
  oneDevice.activity->devices = {{"phone", 1, 2}};

  auto names = [](const std::string& id) -> std::optional<std::string> {
    if (id == "phone") return "Anna's phone";
    return std::nullopt;
  };
  const struct {
    const char* name;
    std::optional<SyncStatus> status;
    std::string line;
    std::string key;
    std::vector<std::string> small;
    std::vector<SyncDeviceLine> devices;
    std::string problem;
    bool syncNow;
  } cases[] = {
      {"up to date",
       upToDate,
       "Up to date, 5 min ago",
       "idle",
       {"1 change came in on the last run"},
       {},
       "",
       true},
      {"waiting", waiting, "Synced 5 min ago", "idle", {"2 changes waiting to upload"}, {}, "", true},
      {"never synced", idle(std::nullopt), "Not synced yet", "idle", {}, {}, "", true},
      {"failed, never synced", failedNever, "Sync failed", "idle-failed", {}, {}, "Words for x", true},
      {"failed after a sync",
       failedOnce,
       "Sync failed, last synced 5 min ago",
       "idle-failed",
       {},
       {},
       "Words for x",
       true},
      {"running",
       running,
       "Paused in the background, going on now",
       "running",
       {"Reading changes", "120 per s, about 2 min left", "Last synced 5 min ago",
        "1 change waiting to upload"},
       {{"Anna's phone", "1,200 of 3,400 batches"}, {"Another device", "1 of 2 batches"}},
       "",
       false},
      {"one device", oneDevice, "Catching up", "running", {}, {}, "", false},
  };
  for (const auto& c : cases) {
    const auto look = syncDetailsLook(c.status, kNow, problemWords, names);
    EXPECT_TRUE(look.shown) << c.name;
    EXPECT_EQ(look.statusLine, c.line) << c.name;
    EXPECT_EQ(look.statusKey, c.key) << c.name;
    EXPECT_EQ(look.smallLines, c.small) << c.name;
    EXPECT_EQ(look.devices, c.devices) << c.name;
    EXPECT_EQ(look.problem, c.problem) << c.name;
    EXPECT_EQ(look.offerSyncNow, c.syncNow) << c.name;
  }
  // Without a status the section is hidden altogether, unlike the row, which then still offers
  // "Sync now".
  EXPECT_FALSE(syncDetailsLook(std::nullopt, kNow, problemWords, names).shown);
  // The note and the fraction are not columns of the table, so the running status is looked at
  // once more for them.
  const auto resumed = syncDetailsLook(running, kNow, problemWords, names);
  EXPECT_FALSE(resumed.resumedNote.empty());
  EXPECT_EQ(resumed.fraction, 0.5);
}

TEST(SyncView, TheRowTapsSyncWhileIdleAndOpensTheActivityWhileRunning) {
  int syncs = 0;
  testing::FakeClock clock(kNow);
  SyncView view({[&] { ++syncs; }, problemWords, {}, &clock});
  int opens = 0;
  QObject::connect(&view, &SyncView::openRequested, [&] { ++opens; });
  // No status has been set yet. The row counts as idle, so the tap asks for a sync.
  view.rowTapped();
  EXPECT_EQ(syncs, 1);
  SyncStatus running = idle(kFiveMinutesAgo);
  running.activity = activity("Syncing");
  view.setStatus(running);
  view.rowTapped();
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(opens, 1);
  // The running status is still set underneath, but the failure wins and the tap does nothing: the
  // sum stays at 1 sync + 1 open = 2.
  view.setStreamFailure("Could not read the sync state.");
  view.rowTapped();
  EXPECT_EQ(syncs + opens, 2);
  // The relative time moves on with the clock.
  view.setStreamFailure(std::nullopt);
  // The failure was cleared first; while it stands, the row shows no relative time.
  view.setStatus(idle(kFiveMinutesAgo));
  EXPECT_EQ(view.rowValue(), "5 min ago");
  // The last success is now 5 + 60 = 65 minutes old, which is given in whole hours as "1 h ago".
  // refresh() follows because the status itself has not changed.
  clock.advance(std::chrono::minutes(60));
  view.refresh();
  EXPECT_EQ(view.rowValue(), "1 h ago");
}

// Member order matters. The view holds a pointer to the clock and a callback that counts in
// `syncs`, so both come before it. The harness comes last and is therefore destroyed first, while
// the view its QML context points to is still alive.
struct SyncViewRig {
  testing::FakeClock clock{kNow};
  int syncs = 0;
  SyncView view{{[this] { ++syncs; }, problemWords,
                 [](const std::string& id) -> std::optional<std::string> {
                   // Markup in the name shows whether it is drawn as plain text, and its length
                   // forces the layout to wrap or cut it.
                   if (id == "phone")
                     return "<b>Anna</b>'s phone with a name far longer than any line can hold";
                   return std::nullopt;
                 },
                 &clock}};
  UiHarness ui;
  QQuickWindow* load(const QString& file, int height) {
    // Must be set before the body loads, because the Loader reads `syncView` as soon as it
    // completes. The context does not take ownership; the rig keeps the view.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("syncView"), &view);
    // The %1 takes the QML file's name. Passing `model` through setSource gives the loaded item
    // its model at creation, so its bindings don't first run without one.
    const QString body = QStringLiteral(R"(
  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Loader {
      objectName: "viewLoader"
      width: parent.width
      y: 8
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Sync/qml/%1.qml", {model: syncView})
    }
  })")
                             .arg(file);
    return ui.load(body, 420, height);
  }
};

TEST(SyncViews, RowAndSectionDrawEachStateInBothPalettes) {
  SyncStatus failed = idle(kFiveMinutesAgo);
  failed.lastError = "x";
  SyncStatus running = idle(kFiveMinutesAgo, 3);
  running.activity = activity("Catching up with 2 devices");
  running.activity->detail = "Reading changes";
  running.activity->timeLeft = "about 2 min left";
  running.activity->fraction = 0.4;
  running.activity->devices = {{"phone", 1200, 3400}, {"gone", 1, 2}};
  const struct {
    const char* name;
    const char* file;
    SyncStatus status;
    int height;
  } cases[] = {
      {"sync-row-waiting", "SyncRow", idle(kFiveMinutesAgo, 2), 80},
      {"sync-row-failed", "SyncRow", failed, 90},
      {"sync-row-running", "SyncRow", running, 100},
      {"sync-details-failed", "SyncDetailsSection", failed, 220},
      {"sync-details-running", "SyncDetailsSection", running, 260},
  };
  // Each case gets a fresh rig, so no status, window or loaded item carries over from the one
  // before.
  for (const auto& c : cases) {
    SyncViewRig rig;
    rig.view.setStatus(c.status);
    auto* window = rig.load(QString::fromLatin1(c.file), c.height);
    ASSERT_NE(window, nullptr) << c.name;
    rig.ui.settle();
    const QString problems = testing::screenshotsInBothPalettes(rig.ui, QString::fromLatin1(c.name));
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    // The theme is a process-wide instance that outlives the rig. Going back to light gives the
    // next case, and any later test, the same starting palette.
    Theme::instance().setDark(false);
  }
}

TEST(SyncViews, DeviceNamesDrawAsPlainTextAndSyncNowAsks) {
  SyncViewRig rig;
  SyncStatus running = idle(kFiveMinutesAgo);
  running.activity = activity("Catching up");
  // Two devices are needed, since a single one gives no device lines and there would be no name
  // item to find.
  running.activity->devices = {{"phone", 1, 2}, {"gone", 1, 2}};
  rig.view.setStatus(running);
  auto* window = rig.load(QStringLiteral("SyncDetailsSection"), 300);
  ASSERT_NE(window, nullptr);
  auto* name = testing::findItem(window, QStringLiteral("syncDeviceName"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->property("textFormat").toInt(), 0);  // Text.PlainText
  EXPECT_EQ(name->property("maximumLineCount").toInt(), 2);

  // "Sync now" is not offered while a run is shown, so the status goes back to idle. settle() then
  // lets the scene catch up before the button is looked for and clicked.
  rig.view.setStatus(idle(kFiveMinutesAgo));
  rig.ui.settle();
  EXPECT_TRUE(testing::clickItem(rig.ui, window, QStringLiteral("syncNow")));
  EXPECT_EQ(rig.syncs, 1);
}

}  // namespace sync_views_test
}  // namespace ombrel
