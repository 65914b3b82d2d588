// The row's operations over the real container: the stored switch, the model files on disk, the download
// and the removal with its toasts; the questions answered as the dialogs would.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/ui/toast_state.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/clip/providers/clip_providers.h"
#include "features/clip/screens/content_search_screens.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/hostile_http_server.h"
#include "testing/src/raw_http_server.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::content_search_ops_test {

using ombrel::testing::spinUntil;
namespace fs = std::filesystem;

// Each test drives the real ClipModelFiles over a temporary folder and the index's own database.
// Call modelWith before overrides: until then files is null, and the container would be given that
// null pointer.
struct ContentSearchOpsTest : ::testing::Test {
  sync::db::fixtures::TestIndex index;
  ombrel::testing::TempDir dir;
  ombrel::testing::FakeUiTimers timers;
  std::shared_ptr<ClipModelFiles> files;
  // Initialised from dir, so it has to stay declared after it.
  fs::path folder = dir / "models" / "clip-1";
  // The three lengths add up to 12 bytes, and the text half is two files, 4 and 5 bytes. The
  // checksums are filler: the files modelWith writes do not match them and still count as present,
  // because presence goes by length.
  const std::vector<ClipFile> table{{ClipPart::vision, "vision.onnx", "v", 3, std::string(64, 'a')},
                                    {ClipPart::text, "text.onnx", "t", 4, std::string(64, 'b')},
                                    {ClipPart::text, "tokenizer.json", "k", 5, std::string(64, 'c')}};

  // Nothing listens there unless a test gives a server: a download ends at once with a lost connection.
  std::string hub = "http://127.0.0.1:1";
  // Writes the files of the given halves at exactly their table length, so they count as present,
  // then builds files over the folder. The folder is made even for an empty set, which lets a test
  // put a partial file there. Set hub first if the test has a server.
  void modelWith(const ClipParts& present) {
    fs::create_directories(folder);
    // With only the text half asked for, this leaves text.onnx with 4 bytes and tokenizer.json
    // with 5, and no vision.onnx.
    for (const auto& file : table)
      if (present.count(file.part))
        std::ofstream(folder / file.localName) << std::string(size_t(file.size), 'x');
    // The address is copied into the lambda, so changing hub later does not reach a ClipModelFiles
    // that already exists.
    files = std::make_shared<ClipModelFiles>(
        folder, table, [hub = hub](const ClipFile& file) { return hub + "/" + file.remotePath; }, timers);
  }
  // The database pointer gets a deleter that does nothing, as the index goes on owning it; a
  // container must therefore end before the fixture does. The scanner is a null pointer, so the
  // "scan" line in these tests comes without a scan running.
  std::vector<ProviderOverride> overrides() {
    return {databaseProvider.overrideWithValue(
                std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {})),
            clipModelsProvider.overrideWithValue(files),
            clipScannerProvider.overrideWithValue(std::shared_ptr<ClipScanner>())};
  }
  // Tells whether the key has a row at all, not what it holds: switching off is expected to delete
  // the row rather than to write another value.
  bool stored(const std::string& key = kClipSearchOnKey) {
    return index.db->call([&key](sync::db::DbContext& context) {
      return !context.select("SELECT 1 FROM kv WHERE key = ?", {sync::db::DbValue(key)}).empty();
    });
  }
  // Runs before the members are destroyed, so work still on the pool ends while the folder and the
  // database exist. EXPECT is used because a fatal assertion cannot return out of a destructor.
  ~ContentSearchOpsTest() override { EXPECT_TRUE(blockingPool().waitForDone(60'000)); }
};

// What the row was asked, answered with the scripted value.
struct Asked {
  // One entry for each question in the order asked, so its size also proves that a step asked
  // nothing.
  std::vector<std::string> lines;
  // Read at the moment a question comes, so set it before the step that asks. Left invalid, it
  // stands for a dismissed dialog; true and false are the two answers.
  QVariant answer;
  // Answers from inside the signal, so a question is already recorded and answered when the call
  // that raised it returns. The handlers hold this object's address: do not copy or move it
  // afterwards.
  void follow(ContentSearchView& view) {
    QObject::connect(&view, &ContentSearchView::confirmAsked,
                     [this, &view](const QString& title, const QString& text, const QString&) {
                       lines.push_back((title + " | " + text).toStdString());
                       view.answer(answer);
                     });
    QObject::connect(&view, &ContentSearchView::choiceAsked,
                     [this, &view](const QString& title, const QStringList&, const QVariantList& choices) {
                       std::string line = title.toStdString();
                       // Each choice adds " | label: details" to the title, which gives one string
                       // the tests can compare with the whole dialog.
                       for (const auto& choice : choices) {
                         auto row = choice.toMap();
                         line += " | " + row.value("label").toString().toStdString() + ": " +
                                 row.value("details").toStringList().join(" ").toStdString();
                       }
                       lines.push_back(line);
                       view.answer(answer);
                     });
  }
};

// The hub answers 503: the line tells it and "Try again" asks the hub again.
TEST_F(ContentSearchOpsTest, SwitchingOnAsksBeforeTheDownloadAndAFailedOneOffersTryAgain) {
  // Atomic, so the handler may count on another thread while the test reads.
  std::atomic<int> requests{0};
  ombrel::testing::RawHttpServer server([&](const ombrel::testing::RawHttpServer::Request&) {
    ++requests;
    return ombrel::testing::RawHttpServer::Response{503, {}, "busy"};
  });
  // Has to come before modelWith, which copies the address.
  hub = server.baseUrl();
  modelWith({});
  ProviderContainer container(overrides());
  ContentSearchScreens screens(container);
  auto& view = screens.view();
  Asked asked;
  asked.follow(view);
  // The stored switch and the model's state reach the view through the event loop, so the test
  // waits for the row before it looks at the switch.
  ASSERT_TRUE(spinUntil([&] { return view.shown(); }));
  EXPECT_FALSE(view.on());
  asked.answer = false;
  view.toggled(true);
  ASSERT_EQ(asked.lines.size(), 1u);
  // The size is that of all three files: 3 + 4 + 5 = 12 bytes, which the text shows as 1 kB rather
  // than 0.
  EXPECT_NE(
      asked.lines[0].find("Search by what is in a photo? | Downloads Google's SigLIP model from Hugging "
                          "Face once, 1 kB."),
      std::string::npos)
      << asked.lines[0];
  // Gives anything queued by the declined question a turn; without it the two checks below could
  // pass just because a wrong write or request had not happened yet.
  QCoreApplication::processEvents();
  EXPECT_FALSE(stored());
  EXPECT_EQ(requests.load(), 0);

  asked.answer = true;
  view.toggled(true);
  // The switch goes on and is stored although the download then fails: the choice does not depend
  // on the download's outcome.
  ASSERT_TRUE(spinUntil([&] { return view.on(); }));
  EXPECT_TRUE(stored());
  ASSERT_TRUE(spinUntil([&] { return view.lineKey() == "stopped"; }));
  EXPECT_EQ(view.lineText().toStdString(), "The download stopped: Hugging Face answered HTTP 503");
  EXPECT_EQ(view.actionLabel(), "Try again");
  // Kept to compare with after the second try. At least one request is expected, with no exact
  // count fixed.
  const int first = requests.load();
  EXPECT_GE(first, 1);

  view.actionPressed();
  // The line already says "stopped" from the first failure, so that alone would pass at once. The
  // higher count proves a new request, and the idle status proves that the second run has ended
  // too.
  ASSERT_TRUE(spinUntil(
      [&] { return requests.load() > first && view.lineKey() == "stopped" && !files->status().busy; }));
  EXPECT_EQ(view.lineText().toStdString(), "The download stopped: Hugging Face answered HTTP 503");
  // The two are the declined question and the accepted one.
  EXPECT_EQ(asked.lines.size(), 2u) << "trying again asks nothing";
}

TEST_F(ContentSearchOpsTest, SwitchingOffKeepsOrRemovesWhatIsOnDisk) {
  modelWith({ClipPart::vision, ClipPart::text});
  // Stored before the container exists, so the row finds the switch on when it first reads it.
  index->putKv(kClipSearchOnKey, "1");
  ProviderContainer container(overrides());
  ContentSearchScreens screens(container);
  auto& view = screens.view();
  Asked asked;
  asked.follow(view);
  ASSERT_TRUE(spinUntil([&] { return view.on(); }));
  // With both halves on disk there is nothing to download, so the line goes straight to the scan.
  EXPECT_EQ(view.lineKey(), "scan");

  asked.answer = QVariant();  // dismissed: nothing changes
  view.toggled(false);
  QCoreApplication::processEvents();
  EXPECT_TRUE(stored());
  // False is the choice that keeps the model, true the one that removes it.
  asked.answer = false;
  view.toggled(false);
  ASSERT_TRUE(spinUntil([&] { return !view.on(); }));
  EXPECT_EQ(
      asked.lines.back(),
      "Turn off search by what is in a photo? | Turn off and remove the model: Frees 1 kB on this device "
      "| Turn off and keep the model: Turning it on again needs no download");
  // Switching off touched only the switch: both halves are still reported as present.
  EXPECT_EQ(files->status().parts, (ClipParts{ClipPart::vision, ClipPart::text}));

  // On again with both halves there asks nothing; off with removal frees them.
  size_t questions = asked.lines.size();
  view.toggled(true);
  ASSERT_TRUE(spinUntil([&] { return view.on(); }));
  // The question on switching on is about the download, and with both halves on disk none is
  // needed.
  EXPECT_EQ(asked.lines.size(), questions);
  asked.answer = true;
  view.toggled(false);
  // The status loses the halves as the removal starts; the files go on the worker after it.
  ASSERT_TRUE(spinUntil([&] { return !fs::exists(folder) && !view.on(); }));
  EXPECT_TRUE(files->status().parts.empty());
}

// "Cancel" while the first download waits on a server that never answers: search is off, and what the
// download had kept on disk is gone.
TEST_F(ContentSearchOpsTest, CancelDuringTheFirstDownloadSwitchesOffAndClearsWhatItLeft) {
  // This server takes the request and sends nothing, so the run stays busy and the "Cancel" action
  // stays up until the test presses it.
  ombrel::testing::HostileHttpServer server(ombrel::testing::HostileHttpServer::Kind::silent);
  hub = server.baseUrl();
  modelWith({});
  // Two of the file's three bytes: a partial file shorter than its table length, which a download
  // would resume. modelWith has already made the folder.
  std::ofstream(folder / "vision.onnx.part") << "xx";
  ProviderContainer container(overrides());
  ContentSearchScreens screens(container);
  auto& view = screens.view();
  Asked asked;
  asked.follow(view);
  ASSERT_TRUE(spinUntil([&] { return view.shown(); }));
  asked.answer = true;
  view.toggled(true);
  // The switch and the status arrive separately, so both are awaited; the action reads "Cancel"
  // only once the run is busy.
  ASSERT_TRUE(spinUntil([&] { return view.on() && view.actionLabel() == "Cancel"; }))
      << view.lineText().toStdString();
  EXPECT_TRUE(stored());

  // Checked before the press, so that its absence afterwards is the work of the cancel and not of
  // the start of the download.
  EXPECT_TRUE(fs::exists(folder / "vision.onnx.part"));
  view.actionPressed();
  // The whole folder has to go, not just the partial file.
  ASSERT_TRUE(spinUntil([&] { return !view.on() && !fs::exists(folder); }));
  EXPECT_FALSE(stored());
  EXPECT_FALSE(files->status().busy);
  EXPECT_TRUE(files->status().parts.empty());
  EXPECT_EQ(asked.lines.size(), 1u) << "cancel asks nothing";
  EXPECT_EQ(view.lineText(), "Finds photos by what they show, like a dog on a beach");
}

// Runs one of the row's flows over the app's operations to its end.
void runFlow(ContentSearchOps& ops, QCoro::Task<void> (*flow)(ContentSearchOps&)) {
  // The flow is wrapped in a coroutine that sets done after it. The task object is dropped at
  // once, so done is the one sign of the end. Everything goes in as parameters: captures would
  // live in the temporary lambda, which is gone while the coroutine still waits.
  bool done = false;
  [](ContentSearchOps& ops, QCoro::Task<void> (*flow)(ContentSearchOps&), bool& done) -> QCoro::Task<> {
    co_await flow(ops);
    done = true;
  }(ops, flow, done);
  // A timeout here ends only this helper; the calling test goes on with its next line.
  ASSERT_TRUE(spinUntil([&] { return done; }));
}

// The phone's branch, never shown on this computer: the text half is enough to search; scanning here
// asks for the image half and stopping offers to free it.
TEST_F(ContentSearchOpsTest, OnAPhoneTheTextHalfIsEnoughUntilItScansItself) {
  // A lambda and not a stored list, because overrides takes the files pointer as it is at the
  // call: the second half of the test replaces files.
  auto phone = [&] {
    auto all = overrides();
    all.push_back(clipOnPhoneProvider.overrideWithValue(true));
    return all;
  };
  {
    modelWith({ClipPart::text});
    ProviderContainer container(phone());
    ContentSearchScreens screens(container);
    Asked asked;
    asked.follow(screens.view());
    ASSERT_TRUE(spinUntil([&] { return screens.view().shown(); }));
    runFlow(screens.ops(), &switchContentSearchOn);
    // The image half is missing, yet nothing is asked: on a phone the text half alone lets the
    // switch go on.
    EXPECT_TRUE(asked.lines.empty());
    // The end of the flow does not mean the view has heard of it, so the view's state is awaited
    // separately.
    ASSERT_TRUE(spinUntil([&] { return screens.view().on() && screens.view().lineKey() == "scan"; }));
    // Declined: nothing stored, nothing fetched.
    asked.answer = false;
    runFlow(screens.ops(), &switchScanHereOn);
    ASSERT_EQ(asked.lines.size(), 1u);
    // Only the missing image half counts here, 3 bytes, again shown as 1 kB.
    EXPECT_EQ(
        asked.lines[0],
        "Also scan on this phone? | Downloads the image half of the model from Hugging Face once, 1 kB. "
        "The phone then looks at one photo at a time while it charges and the app is open, so photos "
        "taken here are found before another device has seen them.");
    EXPECT_FALSE(stored("clipScan.here"));
    EXPECT_FALSE(files->status().busy);
  }
  // The container of the first part ended with its block, so nothing is using the folder or the
  // old files object when both are replaced.
  fs::remove_all(folder);
  modelWith({ClipPart::vision, ClipPart::text});
  ProviderContainer container(phone());
  ContentSearchScreens screens(container);
  Asked asked;
  asked.follow(screens.view());
  ASSERT_TRUE(spinUntil([&] { return screens.view().shown(); }));
  runFlow(screens.ops(), &switchScanHereOn);
  EXPECT_TRUE(asked.lines.empty()) << "both halves are here";
  // With both halves on disk the flow stores its switch without a question.
  EXPECT_TRUE(stored("clipScan.here"));
  asked.answer = true;  // remove the image half
  runFlow(screens.ops(), &switchScanHereOff);
  ASSERT_EQ(asked.lines.size(), 1u);
  EXPECT_EQ(asked.lines[0],
            "Stop scanning on this phone? | Remove the image half: Frees 1 kB on this phone | Keep it: "
            "Scanning here again needs no download");
  EXPECT_FALSE(stored("clipScan.here"));
  // Only the image half goes. The text half keeps the phone able to search, so its files and the
  // folder stay.
  EXPECT_FALSE(fs::exists(folder / "vision.onnx"));
  EXPECT_TRUE(fs::exists(folder / "text.onnx"));
  EXPECT_EQ(files->status().parts, ClipParts{ClipPart::text});
}

// The product's removal when the model is held past the wait, or a file will not go: the model stays, and
// a toast says why.
TEST_F(ContentSearchOpsTest, ARemovalThatIsRefusedOrFailsLeavesTheModelAndShowsItsToast) {
  // Two ways a removal can end without removing. In the first the status carries an error as well
  // as the toast; in the second the toast alone tells it.
  const struct {
    const char* name;
    ClipParts parts;
    bool held;  // an open embedder holds the text half past the wait
    std::string toast;
    ToastKind kind;
    std::optional<std::string> statusError;
  } cases[] = {
      {"held",
       {ClipPart::vision, ClipPart::text},
       true,
       "The model was still in use, so it stays on this device",
       ToastKind::info,
       "The model is still in use, try again in a moment"},
      {"undeletable",
       {ClipPart::vision},
       false,
       "The model could not be removed",
       ToastKind::error,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from an empty folder. Otherwise the files of the round before would still
    // lie there when modelWith writes.
    fs::remove_all(folder);
    modelWith({ClipPart::vision, ClipPart::text});
    std::vector<std::pair<std::string, ToastKind>> toasts;
    // Collects what is shown by looking at the current toast whenever the host reports a change. A
    // report with the same message as the last one is skipped, so one toast counts once however
    // many reports it causes.
    ToastHostState host([&] {
      if (ToastCenter::mounted() && ToastCenter::mounted()->current()) {
        const auto& toast = *ToastCenter::mounted()->current();
        if (toasts.empty() || toasts.back().first != toast.message)
          toasts.emplace_back(toast.message, toast.kind);
      }
    });
    std::shared_ptr<ClipLease> lease;
    if (c.held) {
      // A lease on the text half alone is enough to block the removal of both halves.
      lease = files->lease({ClipPart::text});
    } else {
      // A folder with something in it where the image half's file was: deleting it fails.
      fs::remove(folder / "vision.onnx");
      // A plain remove deletes a file or an empty folder, not a folder with content. The obstacle
      // is put in after files was built, so the image half was present when it was.
      fs::create_directories(folder / "vision.onnx" / "inside");
    }
    ProviderContainer container(overrides());
    ContentSearchScreens screens(container);
    bool done = false;
    // The parts are taken by value because the coroutine outlives this expression.
    [](ContentSearchOps& ops, ClipParts parts, bool& done) -> QCoro::Task<> {
      co_await ops.remove(std::move(parts));
      done = true;
    }(screens.ops(), c.parts, done);
    QCoreApplication::processEvents();
    if (c.held) {
      // The removal is waiting for the lease. The fake timers stand still until advanced, so it
      // cannot have given up yet.
      EXPECT_FALSE(done);
      timers.advance(std::chrono::seconds(30));
    }
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // Compares the whole list, so a second toast would fail the test as well.
    EXPECT_EQ(toasts, (std::vector<std::pair<std::string, ToastKind>>{{c.toast, c.kind}}));
    EXPECT_EQ(files->status().error, c.statusError);
    // True in both rounds for different reasons: the refused removal deletes nothing, and the
    // failing one was asked for the image half only.
    EXPECT_TRUE(fs::exists(folder / "text.onnx"));
    EXPECT_TRUE(files->status().parts.count(ClipPart::text));
    // Null in the round without a lease.
    if (lease) lease->release();
  }
}

}  // namespace ombrel::content_search_ops_test
