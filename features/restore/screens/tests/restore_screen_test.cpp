// The restore page: what the summary says and whether it fits, the job view's texts, the form's steps on a
// real index (planning, newest run wins, the album picker, the hidden gate), and how both bodies look.
#include <gtest/gtest.h>

#include <future>

#include <QQmlContext>
#include <QQuickItem>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/tables/restore_jobs_g.h"
#include "features/restore/engine/tests/restore_rig.h"
#include "features/restore/screens/restore_screen_model.h"
#include "features/restore/screens/restore_summary.h"
#include "testing/src/spin_until.h"

namespace ombrel::restore {
namespace {

namespace db = sync::db;
using fixtures::RestoreRig;
using fixtures::seeded;
using ombrel::testing::spinUntil;

// Runs a task to its end from a plain test body by wrapping it in a coroutine that sets a flag,
// then spinning until the flag is set. A task that throws never sets it, so the wait fails
// instead. The assertion returns from this helper alone: the calling test goes on after a failure.
template <class T>
void finishTask(QCoro::Task<T> task) {
  bool done = false;
  // The flag is captured by reference, and a coroutine lambda's captures live in the lambda
  // object, not in the coroutine's frame. So the lambda has to stay a named local until the wait
  // is over.
  auto run = [&](QCoro::Task<T> inner) -> QCoro::Task<> {
    co_await std::move(inner);
    done = true;
  };
  auto running = run(std::move(task));
  ASSERT_TRUE(spinUntil([&] { return done; }));
}

// Builds a summary without an index. Copies, unsorted and unnamed counts keep their defaults, and
// tests that need them set them afterwards.
RestoreSummary summaryOf(int items, int64_t bytes, int64_t thereCount, int64_t thereBytes,
                         std::optional<int64_t> free) {
  RestoreSummary s;
  // The division drops the remainder: 3,100,000,000 bytes over 1,204 items gives 2,574,750 each,
  // 1,000 short in all. The plan's total is therefore set on its own below. With no items the loop
  // body never runs, so nothing is divided by zero.
  for (int i = 0; i < items; ++i)
    s.plan.items.push_back({"f" + std::to_string(i), "A/" + std::to_string(i), bytes / items});
  s.plan.fileCount = items;
  s.plan.totalBytes = bytes;
  s.thereCount = thereCount;
  s.thereBytes = thereBytes;
  s.freeBytes = free;
  return s;
}

// The first two cases sit on either side of the limit. Ten items need 1,000,000,000 bytes plus 10
// times 4,096, which is 1,000,040,960; the spare 250,000,000 brings that to 1,250,040,960. Exactly
// that much free fits, one byte less does not.
TEST(RestoreSummary, WhatARestoreNeedsAndWhetherItFits) {
  struct Case {
    RestoreSummary summary;
    int64_t needed;
    bool fits;
  } cases[] = {
      {summaryOf(10, 1'000'000'000, 0, 0, 1'250'040'960), 1'000'040'960, true},
      {summaryOf(10, 1'000'000'000, 0, 0, 1'250'040'959), 1'000'040'960, false},
      {summaryOf(10, 1'000'000'000, 0, 0, std::nullopt), 1'000'040'960, true},
      // Files there count neither their bytes nor their allowance.
      {summaryOf(10, 1'000'000'000, 2, 200'000'000, 1'050'032'768), 800'032'768, true},
      // Sizes beyond any disk never wrap round to a small need.
      {summaryOf(2, std::numeric_limits<int64_t>::max(), 0, 0, std::numeric_limits<int64_t>::max()),
       std::numeric_limits<int64_t>::max(), false},
  };
  // With 2 of 10 files there, the need is 800,000,000 plus 8 times 4,096, so 800,032,768. In the
  // last case the need stops at the largest int64_t, and even that much free space leaves no room
  // for the margin.
  for (const auto& c : cases) {
    EXPECT_EQ(restoreNeededBytes(c.summary), c.needed);
    EXPECT_EQ(restoreFits(c.summary), c.fits);
  }
}

TEST(RestoreSummary, TheLinesSayWhatThePlanHolds) {
  // An empty plan gives this single line even with a folder chosen: no size and no free space.
  EXPECT_EQ(restoreSummaryLines(summaryOf(0, 0, 0, 0, std::nullopt), true),
            (std::vector<RestoreLine>{{"There is nothing to restore here."}}));
  // Free space is one byte short of what these ten items and the margin take. Whether the summary
  // fits now hangs on the one file marked as there below.
  auto s = summaryOf(10, 1'000'000'000, 0, 0, 1'250'040'959);
  // Nine files and one extra copy make the ten items. The title leaves the copy out, so it reads
  // 900 MB of the 1,000,000,000 bytes.
  s.plan.fileCount = 9;
  s.plan.copies = 1;
  s.plan.copyBytes = 100'000'000;
  s.plan.unsortedCount = 1;
  s.plan.unnamedCount = 2;
  // One file there takes 4,096 bytes off the need, enough to make the plan fit, so the expected
  // lines hold no error.
  s.thereCount = 1;
  s.thereBytes = 0;
  EXPECT_EQ(
      restoreSummaryLines(s, true),
      (std::vector<RestoreLine>{
          {"9 files, 900 MB", true},
          {"Needs 1.0 GB, 1.3 GB free there."},
          {"Files in several albums get a real copy in each. That adds 1 file, 100 MB, included in what "
           "it needs."},
          {"1 file in no album goes to a folder called Unsorted."},
          {"1 file of the right size already there. Those are checked by hash, not written."},
          {"2 files cannot be read on this device yet and will show as failed."},
      }));
  // Without that file the need is back at its full size, one byte too much, and the error comes as
  // the last line.
  s.thereCount = 0;
  auto lines = restoreSummaryLines(s, true);
  EXPECT_EQ(lines.back(),
            (RestoreLine{"This does not fit. It needs 1.0 GB and 250 MB to spare. Choose another "
                         "folder or free some space.",
                         false, true}));
  // Unknown free space counts as fitting, but the line still says that it is unknown.
  s.freeBytes.reset();
  EXPECT_EQ(restoreSummaryLines(s, true)[1].text, "Needs 1.0 GB. Free space there is unknown.");
  // With no folder chosen the line on need and free space is left out, so the one on copies moves
  // up to second place. Comparing rfind at position 0 with 0 tests for a prefix.
  EXPECT_EQ(restoreSummaryLines(s, false)[1].text.rfind("Files in several", 0), 0u);
}

// A test job gets no target path, as it has no folder to write to. The view's done bytes are taken
// from the counts, so a case sets them in one place.
RestoreView jobView(const std::string& mode, const std::string& state, std::optional<std::string> stop,
                    db::RestoreCounts counts) {
  db::RestoreJobRow::Fields f;
  f.id = 1;
  f.mode = mode;
  f.label = "Whole library";
  f.state = state;
  f.stopReason = std::move(stop);
  if (mode == "restore") f.targetPath = "/media/disk/Photos restored";
  return RestoreView{db::RestoreJobRow(f), counts, counts.doneBytes};
}

TEST(RestoreJobTexts, EachStateSaysItsOwnAndOffersItsButtons) {
  const db::RestoreCounts running{
      .pending = 10, .restored = 5, .failed = 1, .doneBytes = 500, .totalBytes = 1000};
  auto r = restoreJobTexts(jobView("restore", "running", {}, running));
  EXPECT_EQ(r.title, "Restoring: Whole library");
  EXPECT_EQ(r.failedLine, "1 failed");
  EXPECT_EQ(r.buttons, (std::vector<std::string>{"cancel"}));
  // The counts are the same as for the running job, so the differences come from the state and the
  // stop reason. The owner's own stop is no error; a full disk is.
  auto stopped = restoreJobTexts(jobView("restore", "stopped", "user", running));
  EXPECT_EQ(stopped.stopText, "Stopped. What is written stays, and Resume goes on from here.");
  EXPECT_FALSE(stopped.stopIsError);
  EXPECT_EQ(stopped.buttons, (std::vector<std::string>{"resume", "done"}));
  EXPECT_TRUE(restoreJobTexts(jobView("restore", "stopped", "disk", running)).stopIsError);
  // These add up to the texts below: 9 restored and 2 there are the 11 verified, and with 3 failed
  // and 1 other they make 15 files. The other one is the file that left the library during the
  // run.
  const db::RestoreCounts ended{
      .restored = 9, .there = 2, .failed = 3, .other = 1, .totalBytes = 3'100'000'000, .sidecarsMissing = 1};
  auto test = restoreJobTexts(jobView("test", "finished", {}, ended));
  EXPECT_EQ(test.title, "11 verified, 3 failed");
  EXPECT_EQ(test.detail, "15 files, 3.1 GB");
  EXPECT_EQ(test.notes, (std::vector<std::string>{"Nothing was written.",
                                                  "2 files already there, checked by hash, not written.",
                                                  "1 file left the library during the run.",
                                                  "1 file without a sidecar, it could not be written."}));
  EXPECT_EQ(test.buttons, (std::vector<std::string>{"retry", "done"}));
  EXPECT_EQ(test.retryLabel, "Retry 3");
  // With no failures left, a restore offers "show" where the test job above offered "retry".
  auto clean = ended;
  clean.failed = 0;
  auto done = restoreJobTexts(jobView("restore", "finished", {}, clean));
  // The done bytes are 0 of 3.1 GB here, yet the finished job's progress reads 1.
  EXPECT_EQ(done.progress, 1.0);
  EXPECT_EQ(done.buttons, (std::vector<std::string>{"show", "done"}));
}

// A gate whose answers the test sets. The owner check answers with ownerOpens, which starts as
// false and so stands for a declined check. It also sets the gate to that answer, so a declined
// check would close an open gate.
struct FakeGate final : HiddenGate {
  bool open = false;
  bool ownerOpens = false;
  int ownerChecks = 0;
  bool isOpen() const override { return open; }
  QCoro::Task<bool> deviceOwnerCheck(std::string) override {
    ++ownerChecks;
    open = ownerOpens;
    co_return ownerOpens;
  }
  // A wrong passphrase is reported by throwing, not by a return value, and leaves the gate as it
  // was.
  QCoro::Task<> checkPassphrase(std::string passphrase) override {
    if (passphrase != "right") throw std::runtime_error("wrong passphrase");
    open = true;
    co_return;
  }
};

// Holds a screen model on the rig's index, with prompts answered by the fields below. The
// RestoreRig has to be declared before this one in a test, so that it is destroyed after it.
struct ScreenRig {
  explicit ScreenRig(RestoreRig& rig)
      : rig(rig),
        container({databaseProvider.overrideWithValue(
            std::shared_ptr<db::LibraryDb>(rig.db.get(), [](db::LibraryDb*) {}))}) {}
  // The index is lent, not shared: a plan or job read still on the pool ends before the rig's index does.
  ~ScreenRig() {
    // Members are destroyed after this body, which would be too late for the model: it has to be
    // gone before the wait, so that it starts no more reads once the pool is empty.
    model.reset();
    EXPECT_TRUE(blockingPool().waitForDone(60'000));
  }
  // The seams capture this rig and read its answers when they are called, not now. A test can
  // therefore set albumAnswer or passphrase after the model is made.
  RestoreScreenModel& make() {
    RestoreFormSeams seams;
    seams.gate = gate;
    seams.pickAlbum = [this](std::string) -> QCoro::Task<std::optional<std::string>> {
      ++albumPicks;
      co_return albumAnswer;
    };
    seams.askPassphrase = [this](std::string, std::string,
                                 std::string) -> QCoro::Task<std::optional<std::string>> {
      ++passphraseAsks;
      co_return passphrase;
    };
    model = std::make_unique<RestoreScreenModel>(container, std::move(seams));
    return *model;
  }
  RestoreRig& rig;
  ProviderContainer container;
  std::shared_ptr<FakeGate> gate = std::make_shared<FakeGate>();
  // Empty stands for a prompt that was cancelled, here and for the passphrase.
  std::optional<std::string> albumAnswer;
  std::optional<std::string> passphrase;
  int albumPicks = 0;
  int passphraseAsks = 0;
  std::unique_ptr<RestoreScreenModel> model;
};

// Three files of 1,000 bytes: f0 and f1 are in Summer, f2 is not, and f2 is hidden. A plan of the
// library holds two items, or three once hidden files are let in.
void seedLibrary(RestoreRig& rig) {
  rig.addAlbum("a1", "Summer");
  for (int i = 0; i < 3; ++i)
    rig.addFile({.id = "f" + std::to_string(i), .plain = seeded(1000, i), .albums = {i < 2 ? "a1" : ""}});
  rig.db->call([](db::DbContext& c) {
    c.execute("DELETE FROM file_collections WHERE collection_id = ''");
    c.execute("UPDATE files SET hidden = 1 WHERE id = 'f2'");
  });
}

TEST(RestoreScreenModel, ThePageOpensWithAPlanOfTheWholeLibrary) {
  RestoreRig rig;
  seedLibrary(rig);
  ScreenRig s(rig);
  auto& model = s.make();
  model.prepare({});
  ASSERT_TRUE(spinUntil([&] { return model.hasSummary() && !model.planning(); }));
  // f2 is hidden and so not in the plan.
  EXPECT_EQ(model.summary()->plan.items.size(), 2u);
  EXPECT_TRUE(model.testEnabled());
  EXPECT_FALSE(model.restoreEnabled()) << "no folder yet";
}

TEST(RestoreScreenModel, TheAlbumScopeOpensThePickerAndACancelLeavesItUnchosen) {
  RestoreRig rig;
  seedLibrary(rig);
  ScreenRig s(rig);
  auto& model = s.make();
  model.setScope(1);
  // Choosing the album scope opens the picker by itself. The answer is still empty, so this first
  // pick is a cancel.
  ASSERT_TRUE(spinUntil([&] { return s.albumPicks == 1 && !model.planning(); }));
  EXPECT_EQ(model.albumTitle(), "Choose an album");
  // A scope without an album still gets a summary, one with an empty plan.
  EXPECT_TRUE(model.summary()->plan.items.empty());
  s.albumAnswer = "a1";
  finishTask(model.pickAlbum());
  EXPECT_EQ(model.albumTitle(), "Summer");
  EXPECT_EQ(model.summary()->plan.items.size(), 2u);
}

TEST(RestoreScreenModel, TheNewestPlanningRunWins) {
  RestoreRig rig;
  seedLibrary(rig);
  ScreenRig s(rig);
  auto& model = s.make();
  // The index answers only once all three runs have started, so that they overlap however loaded the machine
  // is.
  std::promise<void> open;
  auto held = rig.db->post([opened = open.get_future().share()](db::DbContext&) { opened.wait(); });
  // Three runs are started while the index is held: this one, and one by each setter below. The
  // task is kept so that the test can wait for its end even though its result is out of date.
  auto first = model.plan();
  model.setIncludeTrash(true);
  model.setScope(2);
  open.set_value();
  held.get();
  ASSERT_TRUE(spinUntil([&] { return !model.planning(); }));
  finishTask(std::move(first));
  // The files scope: media in no file folder are left out.
  EXPECT_TRUE(model.summary()->plan.items.empty());
  // One step for three runs: the two older ones ended without showing their summaries.
  EXPECT_EQ(model.summaryRevision(), 1);
}

TEST(RestoreScreenModel, HiddenItemsComeOnlyThroughTheGate) {
  RestoreRig rig;
  seedLibrary(rig);
  ScreenRig s(rig);
  auto& model = s.make();
  finishTask(model.plan());
  // The revision moves when a new summary is shown, so an unchanged number below proves that no
  // plan was shown.
  const int revision = model.summaryRevision();
  // Declined by the owner check, then the passphrase prompt cancelled: off, and no new plan.
  finishTask(model.switchHidden(true));
  EXPECT_FALSE(model.includeHidden());
  EXPECT_EQ(s.gate->ownerChecks, 1);
  EXPECT_EQ(s.passphraseAsks, 1);
  EXPECT_EQ(model.summaryRevision(), revision);
  // A wrong passphrase: still off.
  s.passphrase = "wrong";
  finishTask(model.switchHidden(true));
  EXPECT_FALSE(model.includeHidden());
  // The right one opens the gate, and the hidden file joins the plan.
  s.passphrase = "right";
  finishTask(model.switchHidden(true));
  EXPECT_TRUE(model.includeHidden());
  EXPECT_EQ(model.summary()->plan.items.size(), 3u);
  // With the gate open the switch turns on at once.
  finishTask(model.switchHidden(false));
  // Turning the switch off did not close the gate, so turning it on again must not add to this
  // number.
  const int asked = s.passphraseAsks;
  finishTask(model.switchHidden(true));
  EXPECT_TRUE(model.includeHidden());
  EXPECT_EQ(s.passphraseAsks, asked);
}

// Loads the real page around a model. The model is held by reference and has to outlive the page.
struct PageRig {
  explicit PageRig(RestoreScreenModel& model) : model(model) {}
  RestoreScreenModel& model;
  testing::UiHarness ui;
  QQuickWindow* load(int width = 560, int height = 640) {
    // The property has to be there before the load, because the snippet reads pageModel as soon as
    // its Loader is complete. It then hands the model over with the source, so that the page has
    // it from its creation.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("pageModel"), &model);
    return ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Restore/qml/RestoreScreen.qml", {"model": pageModel})
      })"),
                   width, height);
  }
};

TEST(RestoreScreenView, Screenshots) {
  RestoreRig rig;
  seedLibrary(rig);
  ScreenRig s(rig);
  auto& model = s.make();
  // The real plan is finished first, so that its result cannot arrive later and replace a summary
  // shown below.
  finishTask(model.plan());
  auto fits = summaryOf(1204, 3'100'000'000, 4, 12'000'000, 80'000'000'000);
  // 1,180 files and 24 copies make up the 1,204 items.
  fits.plan.fileCount = 1180;
  fits.plan.copies = 24;
  fits.plan.copyBytes = 61'000'000;
  fits.plan.unsortedCount = 312;
  const std::pair<const char*, RestoreSummary> forms[] = {
      {"restore-form", fits},
      {"restore-form-plain", summaryOf(10, 1'000'000'000, 0, 0, std::nullopt)},
      {"restore-form-empty", summaryOf(0, 0, 0, 0, std::nullopt)},
  };
  for (const auto& [name, summary] : forms) {
    model.showSummary(summary);
    // Each form gets its own page and harness, so nothing is left over from the form before.
    PageRig page(model);
    ASSERT_NE(page.load(), nullptr);
    const QString problems = testing::screenshotsInBothPalettes(page.ui, name);
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  }
}

TEST(RestoreScreenView, JobScreenshots) {
  RestoreRig rig;
  rig.addAlbum("a1", "Summer");
  for (int i = 0; i < 4; ++i)
    rig.addFile({.id = "f" + std::to_string(i),
                 .plain = seeded(1000, i),
                 .name = "IMG_000" + std::to_string(i) + ".jpg",
                 .albums = {"a1"}});
  // Two of the four originals are deleted before the run, which gives the finished job the two
  // failures waited for below.
  rig.server->store().deleteObject("files/f1/original");
  rig.server->store().deleteObject("files/f3/original");
  auto job = rig.createJob(rig.target);
  rig.runLatest();
  // A fixed folder, so the picture is the same in every run.
  rig.db->call([](db::DbContext& c) {
    c.execute("UPDATE restore_jobs SET target_path = '/media/disk/Photos restored'");
  });
  ScreenRig s(rig);
  // The controller loads the finished job; its failures are listed.
  auto& model = s.make();
  // Declared after the screen rig, so the subscription is dropped before the container it listens
  // on.
  Subscription keep = s.container.listen(restoreControllerProvider, [](const RestoreViewState&) {});
  ASSERT_TRUE(spinUntil([&] { return model.hasJob() && model.failures().size() == 2; }));
  PageRig page(model);
  ASSERT_NE(page.load(), nullptr);
  QString problems = testing::screenshotsInBothPalettes(page.ui, "restore-job-failed");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  (void)job;
}

}  // namespace
}  // namespace ombrel::restore
