// The index rules as tables of facts: each case names the facts that differ from a complete, pushed,
// live library file.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "features/cleanup/engine/free_records.h"
#include "features/cleanup/engine/free_rules.h"

namespace ombrel::cleanup {
namespace rules_test {

// The baseline that the cases alter one fact at a time. The source hash equals the content hash,
// and the created clock, metadata, original bytes and format version are all set, because a
// missing one would turn the expected answer into a refusal.
FreeFacts completeFacts() {
  FreeFacts facts;
  facts.sourceId = "/w/a.jpg";
  facts.fileId = "f1";
  facts.sourceHash = "h";
  facts.backedUpMs = 5;
  facts.hasRow = true;
  facts.createdHlc = "c";
  facts.hasMeta = true;
  facts.contentHash = "h";
  facts.sizeBytes = 10;
  facts.originalBytes = 40;
  facts.fileEncVersion = 2;
  return facts;
}

// Each case sets the queue state, the unpushed flag and one changed fact, so the table also pins
// which refusal wins. The case without metadata is unpushed as well and still expects incomplete:
// completeness is tested before the push.
TEST(FreeRules, TheLiveRuleTestsInItsOrder) {
  struct Case {
    const char* name;
    std::function<void(FreeFacts&)> change;
    std::optional<std::string> queue;
    bool unpushed;
    std::optional<FreeReason> reason;
  };
  const auto same = [](FreeFacts&) {};
  for (const auto& c : std::vector<Case>{
           {"complete and pushed", same, std::nullopt, false, std::nullopt},
           {"failed upload over a complete record", same, "failed", false, FreeReason::uploadFailed},
           {"queued", same, "pending", false, FreeReason::uploadQueued},
           {"no backed-up time", [](FreeFacts& f) { f.backedUpMs.reset(); }, std::nullopt, false,
            FreeReason::notBackedUp},
           {"no file id", [](FreeFacts& f) { f.fileId.reset(); }, std::nullopt, false,
            FreeReason::notBackedUp},
           {"no files row", [](FreeFacts& f) { f.hasRow = false; }, std::nullopt, false,
            FreeReason::deletedFromLibrary},
           {"deleted", [](FreeFacts& f) { f.deletedHlc = "d"; }, std::nullopt, false,
            FreeReason::deletedFromLibrary},
           {"trashed", [](FreeFacts& f) { f.trashedMs = 1; }, std::nullopt, false,
            FreeReason::inLibraryTrash},
           {"no source hash", [](FreeFacts& f) { f.sourceHash.reset(); }, std::nullopt, false,
            FreeReason::recordsDisagree},
           {"other source hash", [](FreeFacts& f) { f.sourceHash = "x"; }, std::nullopt, false,
            FreeReason::recordsDisagree},
           {"unpushed", same, std::nullopt, true, FreeReason::notPushed},
           {"original bytes 0", [](FreeFacts& f) { f.originalBytes = 0; }, std::nullopt, false,
            FreeReason::incomplete},
           {"format version 0", [](FreeFacts& f) { f.fileEncVersion = 0; }, std::nullopt, false,
            FreeReason::incomplete},
           {"empty created clock", [](FreeFacts& f) { f.createdHlc = ""; }, std::nullopt, false,
            FreeReason::incomplete},
           {"no metadata", [](FreeFacts& f) { f.hasMeta = false; }, std::nullopt, true,
            FreeReason::incomplete},
       }) {
    // Fresh facts for each case, so that one change cannot leak into the next.
    FreeFacts facts = completeFacts();
    c.change(facts);
    EXPECT_EQ(liveFreeReason(&facts, c.queue, c.unpushed), c.reason) << c.name;
  }
  EXPECT_EQ(liveFreeReason(nullptr, std::nullopt, false), FreeReason::notBackedUp);
  // The queue is looked at before the facts: a failed upload is reported even when there is no
  // record at all.
  EXPECT_EQ(liveFreeReason(nullptr, "failed", false), FreeReason::uploadFailed);
}

// The state of a pair's video comes from the stills handed in as the second argument, not from the
// video's own marks. One live still is enough to make it live, and with no usable still the state
// is unknown.
TEST(FreeRules, APairMemberTakesItsStateFromTheVisibleMembers) {
  FreeFacts video = completeFacts();
  video.pairId = "p";
  video.pairRole = "video";
  video.trashedMs = 3;  // its own mark plays no part
  // Only the row and the created clock are set, which is all a still needs here to count as live.
  FreeFacts still;
  still.hasRow = true;
  still.createdHlc = "c";
  FreeFacts trashedStill = still;
  trashedStill.trashedMs = 1;
  // A row with an empty created clock does not count as a member, so the video ends up unknown,
  // just as with no members.
  FreeFacts unmade = still;
  unmade.createdHlc = "";
  EXPECT_EQ(libraryStateOf(video, {still}), LibraryState::live);
  EXPECT_EQ(libraryStateOf(video, {trashedStill}), LibraryState::trashed);
  EXPECT_EQ(libraryStateOf(video, {trashedStill, still}), LibraryState::live);
  EXPECT_EQ(libraryStateOf(video, {unmade}), LibraryState::unknown);
  EXPECT_EQ(libraryStateOf(video, {}), LibraryState::unknown);
  // The marks pile up on one file from here on, which shows the precedence: deleted wins over
  // trashed, and a missing row wins over both.
  FreeFacts plain = completeFacts();
  EXPECT_EQ(libraryStateOf(plain, {}), LibraryState::live);
  plain.trashedMs = 1;
  EXPECT_EQ(libraryStateOf(plain, {}), LibraryState::trashed);
  plain.deletedHlc = "d";
  EXPECT_EQ(libraryStateOf(plain, {}), LibraryState::deleted);
  plain.hasRow = false;
  EXPECT_EQ(libraryStateOf(plain, {}), LibraryState::unknown);
}

// Covers files whose library entry was trashed or deleted. The state is passed in ready made, and
// the hash is that of the local file as it is now. The second field of the decision is true only
// in the case where the current hash was given and matches.
TEST(FreeRules, RemovedItemsAreDecidedInOrder) {
  struct Case {
    const char* name;
    std::function<void(FreeFacts&)> change;
    std::optional<std::string> queue;
    LibraryState state;
    // With nullopt the earlier rules alone decide; the current hash matters only once those have
    // passed, as in the cases with "h" and "x".
    std::optional<std::string> hashNow;
    RemovedDecision decision;
  };
  const auto same = [](FreeFacts&) {};
  for (const auto& c : std::vector<Case>{
           {"deleted, same hash", same, std::nullopt, LibraryState::deleted, "h", {std::nullopt, true}},
           {"lost its source hash",
            [](FreeFacts& f) { f.sourceHash.reset(); },
            std::nullopt,
            LibraryState::deleted,
            std::nullopt,
            {FreeReason::noLibraryRecord}},
           {"queued", same, "pending", LibraryState::deleted, std::nullopt, {FreeReason::uploadQueued}},
           {"restored", same, std::nullopt, LibraryState::live, std::nullopt, {FreeReason::backInLibrary}},
           {"trashed, other content",
            [](FreeFacts& f) { f.contentHash = "x"; },
            std::nullopt,
            LibraryState::trashed,
            std::nullopt,
            {FreeReason::recordsDisagree}},
           {"unknown",
            same,
            std::nullopt,
            LibraryState::unknown,
            std::nullopt,
            {FreeReason::noLibraryRecord}},
           {"changed here", same, std::nullopt, LibraryState::trashed, "x", {FreeReason::changedLocally}},
       }) {
    FreeFacts facts = completeFacts();
    c.change(facts);
    EXPECT_EQ(decideRemoved(&facts, true, c.queue, c.state, c.hashNow), c.decision) << c.name;
  }
  // Without facts there is nothing to compare the file with, so even a deleted state gives a
  // refusal.
  EXPECT_EQ(decideRemoved(nullptr, false, std::nullopt, LibraryState::deleted, std::nullopt).reason,
            FreeReason::noLibraryRecord);
}

// Looks for library files that hold a given content. One complete, pushed, live file is enough;
// otherwise a single reason has to be picked out of several candidates that fail in different
// ways.
TEST(FreeRules, AContentIsBackedByItsCompletePushedLiveFiles) {
  FreeFacts complete = completeFacts();
  FreeFacts partial = completeFacts();
  partial.fileId = "f2";
  partial.originalBytes = 0;
  FreeFacts second = completeFacts();
  second.fileId = "f3";
  using Pairs = std::vector<std::pair<FreeFacts, LibraryState>>;
  // Fixes the queue state to nullopt and drops the targets, so that the lines below compare
  // reasons only.
  const auto reasonOf = [](const Pairs& c, bool deleted, std::set<std::string> unpushed = {}) {
    return decideContentCandidates(c, deleted, std::nullopt, unpushed).reason;
  };
  EXPECT_EQ(reasonOf({}, false), FreeReason::notInLibrary);
  EXPECT_EQ(reasonOf({}, true), FreeReason::deletedFromLibrary);
  EXPECT_EQ(reasonOf({{partial, LibraryState::live}}, false), FreeReason::incomplete);
  // f1 is complete but unpushed and f2 is incomplete. The reason comes from the candidate that got
  // furthest, so notPushed wins.
  EXPECT_EQ(reasonOf({{complete, LibraryState::live}, {partial, LibraryState::live}}, false, {"f1"}),
            FreeReason::notPushed);
  EXPECT_EQ(reasonOf({{complete, LibraryState::trashed}}, false), FreeReason::inLibraryTrash);
  // The candidate itself is deleted here while the separate deleted flag is false; that gives
  // incomplete, not deletedFromLibrary.
  EXPECT_EQ(reasonOf({{complete, LibraryState::deleted}}, false), FreeReason::incomplete);
  EXPECT_EQ(decideContentCandidates({{complete, LibraryState::live}}, false, "failed", {}).reason,
            FreeReason::uploadFailed);
  // The incomplete f2 drops out and the other two keep the order they came in, f3 before f1. That
  // order matters to callers that try the targets one after another.
  auto decided = decideContentCandidates(
      {{partial, LibraryState::live}, {second, LibraryState::live}, {complete, LibraryState::live}}, false,
      std::nullopt, {});
  // The targets are indexed below, so a refusal or a wrong count has to end the test here.
  ASSERT_FALSE(decided.reason);
  ASSERT_EQ(decided.targets.size(), 2u);
  EXPECT_EQ(decided.targets[0].fileId, "f3");
  EXPECT_EQ(decided.targets[1].fileId, "f1");
}

FreeItem itemOf(std::string path, std::optional<std::string> pair = std::nullopt,
                std::optional<FreeReason> reason = std::nullopt) {
  return {.path = std::move(path), .reason = reason, .pairId = std::move(pair)};
}

// The still has a reason of its own, so its video is refused too. The still is not in the result
// because it already has a reason, alone has no pair, and other has no refused partner in pair q.
TEST(FreeRules, APairGoesTogetherOrNotAtAll) {
  std::vector<FreeItem> items{itemOf("still", "p", FreeReason::changedLocally), itemOf("video", "p"),
                              itemOf("alone"), itemOf("other", "q")};
  auto refused = partnerRefusals<FreeItem>(
      items, [](const FreeItem& i) { return i.path; }, [](const FreeItem& i) { return i.pairId; },
      [](const FreeItem& i) { return i.reason; });
  EXPECT_EQ(refused, (std::map<std::string, FreeReason>{{"video", FreeReason::partnerStays}}));
}

TEST(FreeRules, BatchesNeverSplitAPair) {
  std::vector<FreeItem> singles;
  // 45 items at a limit of 20 give two full batches and a rest of 5.
  for (int i = 0; i < 45; ++i)
    singles.push_back(itemOf("s" + std::to_string(i)));
  std::vector<size_t> sizes;
  for (const auto& batch : batchKeepingPairs(singles, 20))
    sizes.push_back(batch.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{20, 20, 5}));

  // The still comes first and its video last: the pair still lands in one batch, where the still was.
  std::vector<FreeItem> mixed{itemOf("still", "p")};
  // 21 items in all. The video is pulled forward to its still, so the first batch holds the pair
  // and s0 to s17, and s18 is left for the second.
  for (int i = 0; i < 19; ++i)
    mixed.push_back(itemOf("s" + std::to_string(i)));
  mixed.push_back(itemOf("video", "p"));
  auto batches = batchKeepingPairs(mixed, 20);
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[0].size(), 20u);
  EXPECT_EQ(batches[0][0].path, "still");
  EXPECT_EQ(batches[0][1].path, "video");
  EXPECT_EQ(batches[1].size(), 1u);
  // After 19 singles one place is free, but the pair needs two. It opens a new batch, and the
  // first stays one short of the limit.
  std::vector<FreeItem> pairLast(singles.begin(), singles.begin() + 19);
  pairLast.push_back(itemOf("still", "p"));
  pairLast.push_back(itemOf("video", "p"));
  sizes.clear();
  for (const auto& batch : batchKeepingPairs(pairLast, 20))
    sizes.push_back(batch.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{19, 2}));

  // A group larger than the limit still stays whole: 25 members with one pair id make a single
  // batch of 25.
  std::vector<FreeItem> bigPair;
  for (int i = 0; i < 25; ++i)
    bigPair.push_back(itemOf("m" + std::to_string(i), "big"));
  EXPECT_EQ(batchKeepingPairs(bigPair, 20).size(), 1u);
  EXPECT_TRUE(batchKeepingPairs({}, 20).empty());
}

}  // namespace rules_test
}  // namespace ombrel::cleanup
