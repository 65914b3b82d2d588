/*
 * Pushes HealthState values into a HealthView and checks the texts, progress and row properties it
 * derives from them. The plain tests go through setState and compare strings, while HealthViewRig
 * supplies a fixed clock, a device-name lookup and counters for what the view asks for. The
 * fixture tests hand the same rig to QML as the healthView context property, draw the details or
 * the row offscreen, and compare the pictures with references or walk the visible texts. Relative
 * times depend on the rig's clock and time zone, so results are dated as offsets from
 * clock.nowMs().
 */
#include "features/background/screens/health_view.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include "core/home_store/home_store.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "testing/src/fake_clock.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::background {
namespace {

// One hour in milliseconds, the unit of nowMs(), checkedMs and writtenBackMs.
constexpr int64_t kHour = 3'600'000;

// Builds the result of a finished check. The sampled counts are the same for every result, so
// tests differ just in age, findings and the background flag.
HealthResult healthViewResult(int64_t checkedMs, std::vector<HealthFinding> findings,
                              bool background = false) {
  HealthResult result;
  result.checkedMs = checkedMs;
  result.findings = std::move(findings);
  // Filled by position, so the order must follow the fields of the struct. ShowsNothing aside,
  // these numbers come back in words: 12 batches, 2 indexes, 48 small and 6 large thumbnails, and
  // 9'800'000 as 9.8 MB.
  result.sampled = {1, 12, 2, 48, 6, 2, 1, 48, 9'800'000};
  // Reads result.findings because the parameter was moved from two lines up. One history finding
  // is enough to make this true, and an empty list gives false.
  result.writeBackHelps = std::any_of(result.findings.begin(), result.findings.end(),
                                      [](const HealthFinding& f) { return f.isHistory(); });
  result.background = background;
  return result;
}

// The view with everything it depends on. Its callbacks capture this, so a rig has to stay where
// it was built. The view is declared last: it takes the address of the clock, and members are
// built in order of declaration and destroyed in reverse.
struct HealthViewRig {
  // Fixing the zone keeps words such as "yesterday" and dates such as 8 Dec 2026 the same on every
  // machine.
  testing::ScopedTimeZone zone{"UTC"};
  testing::FakeClock clock{QDateTime(QDate(2026, 12, 18), QTime(9, 30), Qt::UTC).toMSecsSinceEpoch()};
  int rechecks = 0;
  int writeBacks = 0;
  int opened = 0;
  // The two actions just count, so a test can tell that a press got through or was held back. The
  // lookup knows a single id, dev-laptop, and answers nullopt for others.
  HealthView view{{[this] { ++rechecks; }, [this] { ++writeBacks; }},
                  [](const std::string& id) -> std::optional<std::string> {
                    if (id == "dev-laptop") return "Laptop";
                    return std::nullopt;
                  },
                  &clock};
  // Opening the details is a signal of the view and not one of its actions, so it is counted
  // through a connection.
  HealthViewRig() {
    QObject::connect(&view, &HealthView::openRequested, [this] { ++opened; });
  }

  // The base most tests start from: a library that is open and read, with no result, no running
  // activity and no problem.
  HealthState unlocked() {
    HealthState state;
    state.unlocked = true;
    state.loaded = true;
    return state;
  }
  // Three findings in a mixed order, with the history finding in the middle, so that a view which
  // merely kept the given order would fail the test of the list. The one history finding also sets
  // writeBackHelps.
  HealthState withFindings() {
    HealthState state = unlocked();
    state.last =
        healthViewResult(clock.nowMs() - 26 * kHour, {{HealthFault::thumbnailMissing, 1, 54, {}},
                                                      {HealthFault::historyHeldElsewhere, 3, 0, "dev-laptop"},
                                                      {HealthFault::originalUnreadable, 1, 3, {}}});
    return state;
  }
};

// A default state counts as locked, and then even the row key is empty. Once unlocked, the key is
// "fine" although nothing has been checked yet.
TEST(HealthView, ShowsNothingWhileTheLibraryIsLocked) {
  HealthViewRig rig;
  rig.view.setState(HealthState{});
  EXPECT_FALSE(rig.view.shown());
  EXPECT_EQ(rig.view.rowKey(), "");
  EXPECT_EQ(rig.view.rowTitle(), "");
}

// All cases run on one view, one after the other, so a text left over from the state before would
// show up. The explanation of the fresh case, for instance, must be gone again in the next one.
TEST(HealthView, TellsTheStatusOfEachKindOfResult) {
  HealthViewRig rig;
  const int64_t now = rig.clock.nowMs();
  struct Case {
    HealthState state;
    std::string status;
    std::string explanation;
    std::string rowTrailing;
  };
  HealthState loading = rig.unlocked();
  // Until the state is loaded the view cannot know whether a result exists, so it says nothing
  // instead of "Not checked yet".
  loading.loaded = false;
  HealthState fresh = rig.unlocked();
  HealthState fine = rig.unlocked();
  // 26 hours before 18 Dec 09:30 is 17 Dec 07:30, which reads as "yesterday".
  fine.last = healthViewResult(now - 26 * kHour, {});
  HealthState behind = rig.unlocked();
  // 240 hours are 10 days, so the date is 8 Dec 2026. The background flag changes the wording of
  // the status and adds the explanation.
  behind.last = healthViewResult(now - 240 * kHour, {}, true);
  HealthState olderFine = rig.unlocked();
  // The same age without the background flag, which shows that the other wording comes from the
  // flag and not from the age.
  olderFine.last = healthViewResult(now - 240 * kHour, {});
  const Case cases[] = {
      {loading, "", "", ""},
      {fresh, "Not checked yet",
       "Every few days while the app is open, and about once a month in the background, this device reads "
       "the "
       "newest snapshot, the history since and a sample of photos from the bucket, and changes nothing.",
       "Not checked yet"},
      {fine, "Last checked yesterday, all fine", "", "All fine"},
      {behind, "Checked 8 Dec 2026: all fine", "By itself in the background, as it does about once a month.",
       "All fine"},
      {olderFine, "Last checked 8 Dec 2026, all fine", "", "All fine"},
  };
  for (const auto& c : cases) {
    rig.view.setState(c.state);
    EXPECT_EQ(rig.view.status().toStdString(), c.status);
    EXPECT_EQ(rig.view.explanation().toStdString(), c.explanation);
    EXPECT_EQ(rig.view.rowTrailing().toStdString(), c.rowTrailing);
    // Key and title are the same in all five cases, so they stand here and not in the table.
    EXPECT_EQ(rig.view.rowKey(), "fine");
    EXPECT_EQ(rig.view.rowTitle(), "Bucket check");
  }
  rig.view.setState(fine);
  EXPECT_EQ(
      rig.view.sampled(),
      "Read the newest snapshot, 12 batches of changes, 2 indexes, 48 small and 6 large thumbnails, 2 whole "
      "originals and 1 large original in part, 9.8 MB in all.");
}

// The findings go in as thumbnail, history, original and must come out as history, original,
// thumbnail. The history one names its device through the rig's lookup.
TEST(HealthView, ListsFindingsInTheirOrderWithDeviceNamesAndOffersTheWriteBack) {
  HealthViewRig rig;
  rig.view.setState(rig.withFindings());
  // With findings the status drops the ", all fine" that a clean result of the same age gets.
  EXPECT_EQ(rig.view.status(), "Last checked yesterday");
  EXPECT_EQ(
      rig.view.findings(),
      (QStringList{
          "Changes from Laptop are missing from the bucket, and only Laptop has them. Write the library "
          "back from there.",
          "1 of 3 originals checked does not match what was uploaded.",
          "1 of 54 thumbnails checked is missing from the bucket."}));
  EXPECT_EQ(
      rig.view.writeBackHint(),
      "Writing the library back from this device mends the history. It cannot bring back photos missing from "
      "the bucket.");
  EXPECT_EQ(rig.view.rowKey(), "finding");
  // The row has room for one finding and takes the first of the sorted list.
  EXPECT_EQ(rig.view.rowSubtitle(), rig.view.findings().front());
  EXPECT_TRUE(rig.view.rowSubtitleIsError());
  EXPECT_TRUE(rig.view.rowOffersWriteBack());
  EXPECT_EQ(rig.view.rowTrailing(), "");
  // With a result at hand a tap opens the details and starts no check.
  rig.view.rowTapped();
  EXPECT_EQ(rig.opened, 1);
  EXPECT_EQ(rig.rechecks, 0);

  // Findings that writing back cannot mend: no button in the row, the details still offer it plainly.
  auto state = rig.withFindings();
  state.last->findings = {{HealthFault::thumbnailMissing, 2, 48, {}}};
  // healthViewResult worked this out from the earlier findings, and replacing the list does not
  // update it, so it is set by hand to match.
  state.last->writeBackHelps = false;
  rig.view.setState(state);
  EXPECT_FALSE(rig.view.rowOffersWriteBack());
  EXPECT_FALSE(rig.view.writeBackHelps());
  EXPECT_EQ(rig.view.writeBackHint(), "");
}

// One state is carried through three stages: a check, a write-back, and the end with a problem. It
// has no result at any stage, which the last tap relies on.
TEST(HealthView, FollowsARunningCheckAndTellsAProblem) {
  HealthViewRig rig;
  auto state = rig.unlocked();
  // 12 of 48 steps give a progress of 0.25.
  state.activity = HealthActivity{HealthActivityKind::checking, {"Opening photos", 12, 48}};
  rig.view.setState(state);
  EXPECT_TRUE(rig.view.busy());
  EXPECT_EQ(rig.view.status(), "Checking the bucket");
  EXPECT_EQ(rig.view.stepLabel(), "Opening photos");
  EXPECT_DOUBLE_EQ(rig.view.progress(), 0.25);
  EXPECT_EQ(rig.view.rowKey(), "checking");
  EXPECT_EQ(rig.view.rowTitle(), "Checking the bucket");
  EXPECT_EQ(rig.view.rowSubtitle(), "Opening photos");
  // While an activity runs, both requests are dropped, so the sum of the two counters stays 0.
  rig.view.recheck();
  rig.view.writeBack();
  EXPECT_EQ(rig.rechecks + rig.writeBacks, 0);

  // A total of 0 means the length is unknown. The view then reports -1 and does not divide by it.
  state.activity = HealthActivity{HealthActivityKind::writingBack, {"Writing this device's record", 0, 0}};
  rig.view.setState(state);
  EXPECT_EQ(rig.view.rowKey(), "writingBack");
  EXPECT_EQ(rig.view.status(), "Writing the library back");
  EXPECT_DOUBLE_EQ(rig.view.progress(), -1);

  // The activity has to end first: as long as one is set, the row tells about it.
  state.activity.reset();
  state.problem = "Could not reach the bucket, so nothing was checked.";
  state.writtenBackMs = rig.clock.nowMs() - 2 * kHour;
  rig.view.setState(state);
  EXPECT_EQ(rig.view.problem(), "Could not reach the bucket, so nothing was checked.");
  EXPECT_EQ(rig.view.rowSubtitle(), rig.view.problem());
  EXPECT_TRUE(rig.view.rowSubtitleIsError());
  EXPECT_EQ(rig.view.rowTrailing(), "");
  EXPECT_EQ(rig.view.writtenBack(), "Written back from this device 2 h ago");
  // Without a result a tap on the row checks.
  rig.view.rowTapped();
  EXPECT_EQ(rig.rechecks, 1);
  EXPECT_EQ(rig.opened, 0);
}

// On a WebDAV home every text says folder where an S3 one says bucket; the S3 column is as it always was.
TEST(HealthView, NamesTheBucketOrTheFolderByTheHomesKind) {
  // The confirmation is checked by its start and its end, so what stands between them is left
  // open.
  struct Column {
    StoreKind kind;
    std::string title, checking, explanation, hint, firstFinding, confirmStart, confirmEnd;
  };
  const Column columns[] = {
      {StoreKind::s3, "Bucket check", "Checking the bucket",
       "Every few days while the app is open, and about once a month in the background, this device reads "
       "the newest snapshot, the history since and a sample of photos from the bucket, and changes nothing.",
       "Writing the library back from this device mends the history. It cannot bring back photos missing "
       "from the bucket.",
       "Changes from Laptop are missing from the bucket, and only Laptop has them. Write the library back "
       "from there.",
       "This device puts a complete copy of the library as it has it into the bucket: every photo's "
       "details, albums, favorites, people and library settings. Changes made here that the bucket lost go "
       "up again.",
       "Nothing in the bucket is deleted or overwritten and no photo is uploaded again, so this is safe to "
       "run while everything is fine. Photos missing from the bucket do not come back this way."},
      {StoreKind::webdav, "Folder check", "Checking the folder",
       "Every few days while the app is open, and about once a month in the background, this device reads "
       "the newest snapshot, the history since and a sample of photos from the folder, and changes nothing.",
       "Writing the library back from this device mends the history. It cannot bring back photos missing "
       "from the folder.",
       "Changes from Laptop are missing from the folder, and only Laptop has them. Write the library back "
       "from there.",
       "This device puts a complete copy of the library as it has it into the folder: every photo's "
       "details, albums, favorites, people and library settings. Changes made here that the folder lost go "
       "up again.",
       "Nothing in the folder is deleted or overwritten and no photo is uploaded again, so this is safe to "
       "run while everything is fine. Photos missing from the folder do not come back this way."},
  };
  for (const auto& c : columns) {
    HealthViewRig rig;
    // The view learns the place as a word in the state, not as a StoreKind. States without a
    // place, as in the tests above, read as bucket.
    const std::string place = storeWordOf(c.kind);
    auto fresh = rig.unlocked();
    fresh.place = place;
    rig.view.setState(fresh);
    EXPECT_EQ(rig.view.title().toStdString(), c.title);
    EXPECT_EQ(rig.view.rowTitle().toStdString(), c.title);
    EXPECT_EQ(rig.view.explanation().toStdString(), c.explanation);

    auto found = rig.withFindings();
    found.place = place;
    rig.view.setState(found);
    EXPECT_EQ(rig.view.findings().front().toStdString(), c.firstFinding);
    EXPECT_EQ(rig.view.rowSubtitle().toStdString(), c.firstFinding);
    EXPECT_EQ(rig.view.writeBackHint().toStdString(), c.hint);
    const std::string confirm = rig.view.confirmText().toStdString();
    // rfind with position 0 looks at the very start alone, so a result of 0 means "starts with".
    EXPECT_EQ(confirm.rfind(c.confirmStart, 0), 0u) << confirm;
    EXPECT_TRUE(confirm.ends_with("\n\n" + c.confirmEnd)) << confirm;

    // The findings stay in the state, yet status and row title switch to the running check.
    found.activity = HealthActivity{HealthActivityKind::checking, {"Opening photos", 1, 4}};
    rig.view.setState(found);
    EXPECT_EQ(rig.view.status().toStdString(), c.checking);
    EXPECT_EQ(rig.view.rowTitle().toStdString(), c.checking);
  }
}

// The details section and the row, drawn offscreen in both palettes.
class HealthViews : public ::testing::Test {
 protected:
  // Loads one QML file of the feature by its name, 480 wide. The context property is set before
  // the load because the body refers to healthView while it is being created. Gives a null window
  // on failure, which the tests assert on.
  QQuickWindow* load(const QString& file, int height) {
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("healthView"), &rig_.view);
    const QString body = QStringLiteral(R"(
  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Loader {
      objectName: "viewLoader"
      width: parent.width
      y: 8
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Background/qml/%1.qml", {model: healthView})
    }
  })")
                             .arg(file);
    return ui_.load(body, 480, height);
  }
  // Compares the window with its light and its dark reference. Both are compared even if the first
  // differs, and the problems are joined, so an empty string means both match.
  QString bothPalettes(const QString& name) {
    QString problems;
    for (bool dark : {false, true}) {
      Theme::instance().setDark(dark);
      // The items need to take up the new colors before the window is grabbed.
      ui_.settle();
      const QString problem = testing::compareWithReference(ui_.grab(), name + (dark ? "-dark" : "-light"));
      if (!problem.isEmpty()) problems += problem + QLatin1Char('\n');
    }
    // The theme is one shared instance, so it goes back to light for the tests that follow.
    Theme::instance().setDark(false);
    return problems;
  }

  // Declared before ui_ so that it is destroyed after it: the QML engine holds a plain pointer to
  // the view.
  HealthViewRig rig_;
  testing::UiHarness ui_;
};

TEST_F(HealthViews, DetailsWithFindings) {
  rig_.view.setState(rig_.withFindings());
  ASSERT_TRUE(load(QStringLiteral("HealthDetails"), 420));
  ui_.settle();
  EXPECT_EQ(bothPalettes(QStringLiteral("health_details_findings")), "");
}

// An older result and a running check together. 30 of 48 puts the progress at 0.625.
TEST_F(HealthViews, DetailsWhileChecking) {
  auto state = rig_.unlocked();
  state.last = healthViewResult(rig_.clock.nowMs() - 240 * kHour, {}, true);
  state.activity = HealthActivity{HealthActivityKind::checking, {"Opening photos", 30, 48}};
  rig_.view.setState(state);
  ASSERT_TRUE(load(QStringLiteral("HealthDetails"), 200));
  ui_.settle();
  EXPECT_EQ(bothPalettes(QStringLiteral("health_details_checking")), "");
}

TEST_F(HealthViews, DetailsAllFineAndTheRow) {
  auto state = rig_.unlocked();
  state.last = healthViewResult(rig_.clock.nowMs() - 240 * kHour, {}, true);
  state.writtenBackMs = rig_.clock.nowMs() - 3 * kHour;
  rig_.view.setState(state);
  ASSERT_TRUE(load(QStringLiteral("HealthDetails"), 240));
  ui_.settle();
  EXPECT_EQ(bothPalettes(QStringLiteral("health_details_fine")), "");
}

// The texts the window shows, of the items shown.
void shownTexts(QQuickItem* item, QStringList& out) {
  // An item under a hidden parent also counts as not visible, so stopping here leaves out the
  // whole hidden branch.
  if (!item || !item->isVisible()) return;
  // Asking by property name works for every item type: one without a text gives an invalid variant
  // and is passed over.
  const QVariant text = item->property("text");
  if (text.isValid() && !text.toString().isEmpty()) out.push_back(text.toString());
  for (QQuickItem* child : item->childItems())
    shownTexts(child, out);
}

// Goes through all visible texts, not just those the view supplies, so that a "bucket" written
// into the QML itself is found too.
TEST_F(HealthViews, DetailsOnAWebDavLibrarySayFolder) {
  auto state = rig_.withFindings();
  state.place = storeWordOf(StoreKind::webdav);
  rig_.view.setState(state);
  QQuickWindow* window = load(QStringLiteral("HealthDetails"), 420);
  ASSERT_TRUE(window);
  ui_.settle();
  QStringList texts;
  shownTexts(window->contentItem(), texts);
  EXPECT_TRUE(texts.contains(QStringLiteral("Folder check"))) << texts.join(" | ").toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("1 of 54 thumbnails checked is missing from the folder.")))
      << texts.join(" | ").toStdString();
  for (const QString& text : texts)
    EXPECT_FALSE(text.contains(QStringLiteral("bucket"), Qt::CaseInsensitive)) << text.toStdString();
}

TEST_F(HealthViews, RowWithAFindingOffersTheWriteBack) {
  rig_.view.setState(rig_.withFindings());
  ASSERT_TRUE(load(QStringLiteral("HealthRow"), 110));
  ui_.settle();
  EXPECT_EQ(bothPalettes(QStringLiteral("health_row_finding")), "");
}

}  // namespace
}  // namespace ombrel::background
