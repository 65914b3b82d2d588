/*
 * Checks the wording of the content search row and the order of the actions behind its switches.
 * The first tests hand sizes, model states and scan states straight to the text functions and
 * compare the results. The flow tests run each coroutine to its end against FakeOps, which answers
 * dialogs from preset fields and logs questions and changes. Comparing those logs as whole lists
 * pins down the steps, their order and the absence of extra ones.
 */
#include <gtest/gtest.h>

#include "core/ui/size_format.h"
#include "features/clip/screens/content_search_flows.h"
#include "features/clip/screens/content_search_texts.h"
#include "testing/src/spin_until.h"

namespace ombrel::content_search_testing {
namespace {

using Kind = ContentSearchLineView::Kind;
using sync::db::ClipScanCounts;

// The size checks and FakeOps::bytesOf both read this table, so the 195, 101 and 94 MB in the
// dialogs follow from the same byte counts as the row.
const std::vector<ClipFile> kTable =
    clipFileTable(std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c'));
const ClipParts kBoth{ClipPart::vision, ClipPart::text};

TEST(ContentSearchTexts, SizesOfTheHalvesAsTheRowShowsThem) {
  EXPECT_EQ(clipBytesOf(kTable, {ClipPart::vision}), 94098362);
  EXPECT_EQ(clipBytesOf(kTable, {ClipPart::text}), 98710743 + 2398744);
  EXPECT_EQ(clipBytesOf(kTable, kBoth), 94098362 + 98710743 + 2398744);
  EXPECT_EQ(clipBytesOf(kTable, {}), 0);
  EXPECT_EQ(formatBytes(clipBytesOf(kTable, kBoth)), "195 MB");
  EXPECT_EQ(formatBytes(clipBytesOf(kTable, {ClipPart::text})), "101 MB");
  EXPECT_EQ(formatBytes(clipBytesOf(kTable, {ClipPart::vision})), "94 MB");
  struct Case {
    int64_t done, total;
    const char* text;
  };
  // The done amount drops its unit when it matches the total's, as in 12 of 195 MB, but 512,000
  // bytes keep their own kB. 999,999 bytes round up to 1.0 and must already count as MB. A total
  // of 0 means there is nothing to compare with, so the done amount stands alone.
  for (const Case& c : {Case{12'000'000, 195'207'849, "12 of 195 MB"},
                        Case{512'000, 195'207'849, "512 kB of 195 MB"}, Case{0, 195'207'849, "0 of 195 MB"},
                        Case{3'400'000, 0, "3.4 MB"}, Case{999'999, 195'207'849, "1.0 of 195 MB"}})
    EXPECT_EQ(clipDownloadAmount(c.done, c.total), c.text) << c.text;
}

TEST(ContentSearchTexts, TheLineFollowsTheModelStatus) {
  ClipModelStatus none;
  EXPECT_EQ(contentSearchLine(false, none, kBoth).kind, Kind::nothing);
  EXPECT_EQ(contentSearchLine(true, none, kBoth),
            (ContentSearchLineView{Kind::missing, "The model is not on this device yet", "Download",
                                   std::nullopt}));
  // With busy false and an error set, the reason replaces the progress; the leftover amounts 12
  // and 195 must not show up in the line.
  ClipModelStatus failed{{}, false, 12, 195, "Hugging Face answered HTTP 503"};
  EXPECT_EQ(contentSearchLine(true, failed, kBoth),
            (ContentSearchLineView{Kind::stopped, "The download stopped: Hugging Face answered HTTP 503",
                                   "Try again", std::nullopt}));
  ClipModelStatus busy{{}, true, 12'000'000, 195'207'849, std::nullopt};
  auto downloading = contentSearchLine(true, busy, kBoth);
  EXPECT_EQ(downloading.text, "Downloading the model, 12 of 195 MB");
  EXPECT_EQ(downloading.action, "Cancel");
  EXPECT_NEAR(*downloading.fraction, 12.0 / 195.207849, 1e-9);
  // A total of 0 must leave the fraction empty, since there is nothing to divide by.
  EXPECT_FALSE(contentSearchLine(true, ClipModelStatus{{}, true, 0, 0, std::nullopt}, kBoth).fraction);
  // The same status is judged against the halves that are needed: the text half alone is enough
  // for the first call and counts as missing for the second.
  ClipModelStatus textOnly{{ClipPart::text}, false, 0, 0, std::nullopt};
  EXPECT_EQ(contentSearchLine(true, textOnly, {ClipPart::text}).kind, Kind::scanLine);
  EXPECT_EQ(contentSearchLine(true, textOnly, kBoth).kind, Kind::missing);
}

TEST(ContentSearchTexts, TheScanLine) {
  struct Case {
    ClipScanStatus status;
    bool here;
    int64_t skipped;
    ClipScanCounts counts;
    ClipScanLineView view;
  };
  using P = ClipScanPhase;
  // A failed scan sets the view's second field, with a default sentence when no reason is given.
  // Skipped items count towards completion: 5 searchable plus 5 skipped make 10, so the charger
  // message gives way, while 3 plus 1 of 10 is still in progress. When this device does not scan,
  // the line speaks of the other devices whether the phase is idle or scanning.
  for (const Case& c : std::vector<Case>{
           {{P::failed, "The model failed on several photos in a row"},
            true,
            0,
            {1, 2},
            {"The model failed on several photos in a row", true}},
           {{P::failed, std::nullopt}, true, 0, {1, 2}, {"The scan stopped", true}},
           {{P::off, std::nullopt}, true, 0, {1200, 34567}, {"Paused at 1,200 of 34,567"}},
           {{P::paused, "Waiting for the charger"}, true, 0, {5, 10}, {"Waiting for the charger, 5 of 10"}},
           {{P::paused, "Waiting for the charger"},
            true,
            5,
            {5, 10},
            {"5 of 10 searchable, the rest could not be read"}},
           {{P::idle, std::nullopt},
            false,
            0,
            {10, 10},
            {"Uses what your other devices found, all 10 items"}},
           {{P::idle, std::nullopt}, false, 0, {1, 1}, {"Uses what your other devices found, all 1 item"}},
           {{P::scanning, std::nullopt},
            false,
            0,
            {3, 10},
            {"Uses what your other devices found, 3 of 10 so far"}},
           {{P::idle, std::nullopt}, true, 0, {1000, 1000}, {"1,000 items, all searchable"}},
           {{P::scanning, std::nullopt}, true, 1, {3, 10}, {"Looking at photos, 3 of 10"}},
       })
    EXPECT_EQ(clipScanLine(c.status, c.here, c.skipped, c.counts), c.view) << c.view.text;
  // If either the status or the counts are absent, the line is the default view and not a guess
  // from the other one.
  EXPECT_EQ(clipScanLine(std::nullopt, true, 0, ClipScanCounts{1, 2}), ClipScanLineView{});
  EXPECT_EQ(clipScanLine(ClipScanStatus{}, true, 0, std::nullopt), ClipScanLineView{});
}

// The model files, the keys and the dialogs as the flows see them; answers are scripted.
struct FakeOps final : ContentSearchOps {
  bool files = true;
  ClipModelStatus current;
  bool phone = false;
  bool here = false;
  bool shown = true;
  bool searchOn = false;
  std::vector<std::string> asked;
  std::vector<std::string> calls;
  bool confirmAnswer = true;
  // Empty stands for a dismissed dialog, false for keeping the model and true for removing it.
  std::optional<bool> choice;

  bool hasModelFiles() override { return files; }
  ClipModelStatus status() override { return current; }
  int64_t bytesOf(const ClipParts& parts) override { return clipBytesOf(kTable, parts); }
  bool onPhone() override { return phone; }
  bool scansHere() override { return here; }
  bool rowShown() override { return shown; }
  QCoro::Task<bool> confirm(std::string title, std::string text, std::string) override {
    asked.push_back(title + " | " + text);
    co_return confirmAnswer;
  }
  QCoro::Task<std::optional<bool>> choose(std::string title, std::string,
                                          std::vector<ClipChoice> choices) override {
    std::string line = title;
    for (const auto& c : choices)
      line += " | " + c.label + ": " + c.note;
    asked.push_back(line);
    co_return choice;
  }
  QCoro::Task<void> setSearchOn(bool on) override {
    searchOn = on;
    calls.push_back(on ? "on" : "off");
    // Switching off while busy logs the cancel here, as a part of setSearchOn. A flow that also
    // called cancelDownload would log a second one and fail the list comparison.
    if (!on && current.busy) calls.push_back("cancel");
    co_return;
  }
  QCoro::Task<void> setScanHere(bool on) override {
    here = on;
    calls.push_back(on ? "here" : "not here");
    co_return;
  }
  // This only logs and leaves current.parts alone, so a test that goes on after a download has to
  // set the parts itself.
  void startDownload(ClipParts parts) override {
    calls.push_back(parts.size() == 2 ? "download both" : "download one");
  }
  QCoro::Task<void> cancelDownload() override {
    calls.push_back("cancel");
    current.busy = false;
    co_return;
  }
  QCoro::Task<void> remove(ClipParts parts) override {
    // The label depends on the number of parts alone; which half really went can be seen in
    // current.parts.
    calls.push_back(parts.size() == 2 ? "remove both" : "remove image");
    for (ClipPart part : parts)
      current.parts.erase(part);
    co_return;
  }
};

void run(QCoro::Task<void> task) {
  bool done = false;
  // The lambda captures nothing and takes the task and the flag as parameters, because the
  // coroutine frame keeps its parameters while captures would die with the temporary lambda at the
  // end of this statement.
  [](QCoro::Task<void> task, bool* done) -> QCoro::Task<> {
    co_await std::move(task);
    *done = true;
  }(std::move(task), &done);
  EXPECT_TRUE(ombrel::testing::spinUntil([&] { return done; }));
}

TEST(ContentSearchFlows, SwitchingOnAsksOnceNamingTheSizeAndDecliningChangesNothing) {
  FakeOps ops;
  ops.confirmAnswer = false;
  run(switchContentSearchOn(ops));
  ASSERT_EQ(ops.asked.size(), 1u);
  EXPECT_NE(
      ops.asked[0].find("Search by what is in a photo? | Downloads Google's SigLIP model from Hugging Face "
                        "once, 195 MB. This computer then looks"),
      std::string::npos);
  EXPECT_TRUE(ops.calls.empty());
  ops.confirmAnswer = true;
  run(switchContentSearchOn(ops));
  // The setting is switched on before the download starts, and both follow only after the
  // confirmation.
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"on", "download both"}));
  // With both halves present nothing is asked.
  FakeOps present;
  present.current.parts = kBoth;
  run(switchContentSearchOn(present));
  EXPECT_TRUE(present.asked.empty());
  EXPECT_EQ(present.calls, (std::vector<std::string>{"on"}));
  // Without model files nothing happens.
  FakeOps none;
  none.files = false;
  run(switchContentSearchOn(none));
  EXPECT_TRUE(none.calls.empty() && none.asked.empty());
}

TEST(ContentSearchFlows, SwitchingOffKeepsOrRemovesTheModel) {
  FakeOps keep;
  keep.current.parts = kBoth;
  keep.choice = false;
  run(switchContentSearchOff(keep));
  EXPECT_EQ(keep.asked,
            (std::vector<std::string>{
                "Turn off search by what is in a photo? | Turn off and remove the model: Frees 195 MB on "
                "this device | Turn off and keep the model: Turning it on again needs no download"}));
  EXPECT_EQ(keep.calls, (std::vector<std::string>{"off"}));
  FakeOps remove;
  remove.current.parts = kBoth;
  remove.choice = true;
  run(switchContentSearchOff(remove));
  EXPECT_EQ(remove.calls, (std::vector<std::string>{"off", "remove both"}));
  FakeOps dismissed;
  dismissed.current.parts = kBoth;
  run(switchContentSearchOff(dismissed));
  EXPECT_TRUE(dismissed.calls.empty());
  // During the first download nothing is asked: it is cancelled and what it left is removed.
  FakeOps first;
  first.current.busy = true;
  run(switchContentSearchOff(first));
  EXPECT_TRUE(first.asked.empty());
  // The single cancel comes from setSearchOn, and the removal has to follow it.
  EXPECT_EQ(first.calls, (std::vector<std::string>{"off", "cancel", "remove both"}));
}

TEST(ContentSearchFlows, CancelDuringTheFirstDownloadSwitchesOffAndClearsItsFiles) {
  FakeOps ops;
  ops.current.busy = true;
  run(cancelContentDownload(ops));
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"off", "cancel", "remove both"}));
  // A phone with the text half was fetching the image half for scanning here.
  FakeOps phone;
  phone.phone = true;
  phone.here = true;
  phone.current = ClipModelStatus{{ClipPart::text}, true, 0, 94098362, std::nullopt};
  run(cancelContentDownload(phone));
  // Only scanning here is undone, and search itself stays on because the text half was already
  // present. The cancel comes from cancelDownload this time, as setScanHere does not log one.
  EXPECT_EQ(phone.calls, (std::vector<std::string>{"not here", "cancel", "remove image"}));
}

TEST(ContentSearchFlows, ThePhoneBranchNeedsTheTextHalfUntilItScansItself) {
  FakeOps ops;
  ops.phone = true;
  run(switchContentSearchOn(ops));
  ASSERT_EQ(ops.asked.size(), 1u);
  EXPECT_NE(ops.asked[0].find("the text half of Google's SigLIP model from Hugging Face once, 101 MB"),
            std::string::npos);
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"on", "download one"}));
  ops.current.parts = {ClipPart::text};
  ops.asked.clear();
  ops.calls.clear();
  run(switchScanHereOn(ops));
  ASSERT_EQ(ops.asked.size(), 1u);
  EXPECT_NE(
      ops.asked[0].find("Also scan on this phone? | Downloads the image half of the model from Hugging Face "
                        "once, 94 MB."),
      std::string::npos);
  // The question names just the missing 94 MB, yet the download is given both halves: the flow
  // passes the full set that is needed, not the difference.
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"here", "download both"}));
  ops.current.parts = kBoth;
  ops.calls.clear();
  ops.choice = true;
  run(switchScanHereOff(ops));
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"not here", "remove image"}));
  // The text half has to survive, since the phone still needs it to search.
  EXPECT_EQ(ops.current.parts, (ClipParts{ClipPart::text}));
}

}  // namespace
}  // namespace ombrel::content_search_testing
