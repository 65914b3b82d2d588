// The home move's plain rules: its state's changes, the journal's reading, where links go after a move,
// the store's file limit, the texts of the dialogs and which home claim is followed.

#include "features/stores/home/home_move_state.h"

#include <gtest/gtest.h>

namespace ombrel::stores::home_state_test {
namespace {

using storage::StoreKind;
using storage::StoreRecord;
using storage::StoreRole;

// Each field of the `copyWith` argument is a function, so leaving one out (keep the value) differs
// from passing one that returns nullopt (clear it). A plain optional could not tell the two apart
// for fields that are optional themselves.
TEST(HomeMoveState, CopyWithSetsClearsAndKeepsFields) {
  // Every optional field is filled, so a field that `copyWith` dropped by mistake would show in
  // the comparison with `start`.
  HomeMoveState start{"t", HomeMoveStep::copying, storage::MirrorProgress{}, "old", "t", "far"};
  EXPECT_EQ(start.copyWith({}), start);
  auto cleared =
      start.copyWith({.progress = [] { return std::nullopt; }, .error = [] { return std::nullopt; }});
  EXPECT_FALSE(cleared.progress);
  EXPECT_FALSE(cleared.error);
  EXPECT_EQ(cleared.targetId, "t");
  EXPECT_EQ(cleared.step, HomeMoveStep::copying);
  auto moved = start.copyWith({.step = [] { return HomeMoveStep::telling; }});
  EXPECT_EQ(moved.step, HomeMoveStep::telling);
  EXPECT_EQ(toString(HomeMoveStep::switching), "HomeMoveStep.switching");
}

// `failed` drops the step and sets the error. A state without a step is how the dialog cases below
// tell an ended move from a running one, so the step must not survive a failure.
TEST(HomeMoveState, FailKeepsTheTargetTheInterruptionAndWhyNotFollowed) {
  HomeMoveState running{"t", HomeMoveStep::copying, std::nullopt, std::nullopt, "t", "far"};
  auto failed = running.failed("no");
  EXPECT_EQ(failed, (HomeMoveState{"t", std::nullopt, std::nullopt, "no", "t", "far"}));
}

// A journal that does not parse reads as no journal rather than throwing or giving a half-filled
// one. Both keys must be there with the right type; key order and unknown extra keys do not
// matter.
TEST(HomeMoveJournal, ReadsOnlyItsOwnFormat) {
  struct Case {
    std::optional<std::string> text;
    std::optional<HomeMoveJournal> journal;
  };
  // The generation must be a JSON integer: "3" as text and 3.5 are turned down, not converted or
  // cut to 3.
  const Case cases[] = {
      {R"({"target":"s-1","gen":3})", HomeMoveJournal{"s-1", 3}},
      {R"({"gen":3,"target":"s-1","more":true})", HomeMoveJournal{"s-1", 3}},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"(["s-1",3])", std::nullopt},
      {R"({"target":"s-1","gen":"3"})", std::nullopt},
      {R"({"target":"s-1","gen":3.5})", std::nullopt},
      {R"({"target":7,"gen":3})", std::nullopt},
      {R"({"target":"s-1"})", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseJournal(c.text), c.journal) << c.text.value_or("(none)");
  // Writer and reader must agree, since what `journalText` writes is what `parseJournal` later has
  // to read back.
  EXPECT_EQ(parseJournal(journalText({"s-9", 12})), (HomeMoveJournal{"s-9", 12}));
}

// The defaults describe a store that may host links if its kind is S3: open, not leaving, in the
// library role. A case spells out just what departs from that.
LinkHostCandidate candidate(std::string id, std::optional<StoreKind> kind, bool home = false,
                            int64_t createdMs = 10, bool open = true, bool leaving = false,
                            StoreRole role = StoreRole::library) {
  return LinkHostCandidate{std::move(id), kind, role, home, open, leaving, createdMs};
}

// An S3 target that is not leaving wins whatever its age. Otherwise the choice falls on the oldest
// S3 store that is open, not leaving and in the library role, and nullopt means that no store can
// host links.
TEST(LinkHostAfterMove, PicksTheTargetElseTheOldestOpenS3StoreThatHoldsEverything) {
  const auto s3 = StoreKind::s3, dav = StoreKind::webdav;
  struct Case {
    const char* what;
    std::vector<LinkHostCandidate> stores;
    std::string target;
    // The home's age comes from here, not from its candidate's `createdMs`. With `a` made at 2 and
    // the home's candidate at the default 10, a value of 1 still picks the home, while 50 picks
    // `a`.
    int64_t homeCreatedMs;
    std::optional<std::string> host;
  };
  // In the case of the closed, leaving and photos stores, each is S3 and has age 1, so each is
  // ruled out by its one differing property and not by its age. The home and the target are WebDAV
  // there, which leaves nobody.
  const Case cases[] = {
      {"an S3 target hosts them itself", {candidate("home", s3, true), candidate("t", s3)}, "t", 1, "t"},
      {"a WebDAV target leaves them on the S3 home",
       {candidate("home", s3, true), candidate("t", dav)},
       "t",
       1,
       "home"},
      {"no S3 store at all", {candidate("home", dav, true), candidate("t", dav)}, "t", 1, std::nullopt},
      {"equal ages: the earlier in the list",
       {candidate("home", dav, true), candidate("a", s3, false, 5), candidate("b", s3, false, 5),
        candidate("t", dav)},
       "t",
       1,
       "a"},
      {"a home without a record is the oldest",
       {candidate("home", s3, true), candidate("a", s3, false, 2), candidate("t", dav)},
       "t",
       1,
       "home"},
      {"the younger home loses to an older store",
       {candidate("home", s3, true), candidate("a", s3, false, 2), candidate("t", dav)},
       "t",
       50,
       "a"},
      {"a closed, a leaving and a photos store cannot host",
       {candidate("home", dav, true), candidate("a", s3, false, 1, false),
        candidate("b", s3, false, 1, true, true),
        candidate("c", s3, false, 1, true, false, StoreRole::photos), candidate("t", dav)},
       "t",
       1,
       std::nullopt},
      {"a leaving S3 target does not host",
       {candidate("home", s3, true), candidate("t", s3, false, 1, true, true)},
       "t",
       1,
       "home"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linkHostAfterMove(c.stores, c.target, c.homeCreatedMs), c.host) << c.what;
}

// The limit sits in the record's extra JSON, where any type may turn up. A value that is not a
// positive integer counts as no limit: 0 does not mean that nothing fits, and 1.5 is not cut to 1.
TEST(MaxFileBytes, TakesOnlyAWholeNumberAboveZero) {
  struct Case {
    Json extra;
    std::optional<int64_t> bytes;
  };
  const Case cases[] = {
      {Json::object(), std::nullopt},
      {{{"maxFileBytes", 262'144'000}}, 262'144'000},
      {{{"maxFileBytes", 0}}, std::nullopt},
      {{{"maxFileBytes", -5}}, std::nullopt},
      {{{"maxFileBytes", "250 MB"}}, std::nullopt},
      {{{"maxFileBytes", 1.5}}, std::nullopt},
      {{{"maxFileBytes", nullptr}}, std::nullopt},
  };
  for (const auto& c : cases) {
    StoreRecord record("s", "s3", "S", "library", Json::object(), 1, false, c.extra);
    EXPECT_EQ(maxFileBytes(record), c.bytes) << c.extra.dump();
  }
}

// The last two arguments switch on the optional paragraphs: whether links lose their last host,
// and the new home's file limit in bytes.
TEST(MakeHomeTexts, TheBodyNamesBothStoresAndAddsOnlyTheParagraphsThatApply) {
  const std::string plain = makeHomeBody("Attic", "Bucket", false, std::nullopt);
  EXPECT_EQ(
      plain,
      "Every device then starts from Attic: the keys, the history and new uploads go there first.\n\n"
      "Ombrel first copies what Attic does not hold yet, then leaves a note in Bucket for your other "
      "devices. A device that is offline now follows once it is back.\n\n"
      "Bucket stays a store that holds everything. Nothing is deleted anywhere; remove it afterwards if "
      "you no longer want it.");
  const std::string full = makeHomeBody("Attic", "Bucket", true, 250'000'000);
  // The optional paragraphs are appended, so the body without them must be an exact prefix of the
  // full one.
  EXPECT_EQ(full.substr(0, plain.size()), plain);
  EXPECT_NE(full.find("\n\nNo new shared links can be made: they need an S3 bucket, and none would be left."),
            std::string::npos);
  // The sentence is checked in two pieces around the formatted size, so the test does not depend
  // on how 250,000,000 bytes is written out.
  EXPECT_NE(full.find("\n\nAttic takes files up to "), std::string::npos);
  EXPECT_NE(full.find(", so a longer video cannot be added while it is the home."), std::string::npos);
  EXPECT_EQ(makeHomeTitle("Attic"), "Make Attic the home?");
}

// `linkConsequence` takes the id of the next link host, the target's id and the host's name. Equal
// ids give "made there", another id with a name gives that name, and a missing id or a missing
// name both read as no store left.
TEST(MakeHomeTexts, TheLinksBlockerReadsForOneLinkAndForMany) {
  EXPECT_EQ(linksBlockerBody("Attic", 1, "Bucket", linkConsequence("Attic-id", "Attic-id", "Attic")),
            "A shared link is made in Bucket. With Attic as the home, new links would be made there, and the "
            "app could not take that one down any more. Withdraw it under Shared links first, and try again "
            "once it is gone from there.");
  EXPECT_EQ(
      linksBlockerBody("Attic", 3, "Bucket", linkConsequence(std::nullopt, "Attic-id", std::nullopt)),
      "3 shared links are made in Bucket. With Attic as the home, no store would be left for links, and "
      "the app could not take these down any more. Withdraw them under Shared links first, and try "
      "again once they are gone from there.");
  EXPECT_EQ(linkConsequence("c", "t", "Cellar"), "new links would be made in Cellar");
  EXPECT_EQ(linkConsequence("gone", "t", std::nullopt), "no store would be left for links");
  EXPECT_EQ(linksBlockerTitle("Attic"), "Attic cannot be the home yet");
}

// While a step runs, the line follows the step, and a requested stop replaces the copying text but
// leaves the bar. Without a step the line is the error, or "Stopped." if there is none.
TEST(MoveDialog, ShowsOneLineAndABarForEveryState) {
  // `none` has a total of 0 bytes, so it gives no share instead of a division by zero and reads as
  // still looking. `half` gives 1,000,000 / 2,000,000 = 0.5.
  storage::MirrorProgress none{}, half{};
  half.bytes = 2'000'000;
  half.doneBytes = 1'000'000;
  struct Case {
    HomeMoveState state;
    bool stopping;
    std::string line;
    std::optional<double> share;
  };
  auto at = [](std::optional<HomeMoveStep> step,
               std::optional<storage::MirrorProgress> progress = std::nullopt,
               std::optional<std::string> error = std::nullopt) {
    return HomeMoveState{"t", step, progress, error, std::nullopt, std::nullopt};
  };
  const Case cases[] = {
      {at(HomeMoveStep::copying), false, "Looking at what Attic does not hold yet", std::nullopt},
      {at(HomeMoveStep::copying, none), false, "Looking at what Attic does not hold yet", std::nullopt},
      {at(HomeMoveStep::copying, half), true, "Stopping", 0.5},
      {at(HomeMoveStep::telling), false, "Leaving the note for your other devices", std::nullopt},
      {at(HomeMoveStep::switching), false, "Switching this device to Attic", std::nullopt},
      {at(std::nullopt, std::nullopt, "It is the home already."), false, "It is the home already.",
       std::nullopt},
      {at(std::nullopt), true, "Stopped.", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(moveDialogLine(c.state, c.stopping, "Attic"), c.line);
    EXPECT_EQ(moveDialogShare(c.state), c.share) << c.line;
  }
  // `rfind` with position 0 matches at the very start or not at all, so this checks the prefix and
  // leaves the formatted amounts after it open.
  EXPECT_EQ(moveDialogLine(at(HomeMoveStep::copying, half), false, "Attic").rfind("Copying to Attic: ", 0),
            0u);
}

// The result is an index into the claims, not a generation: for 4, 6, 5 it is 1. A tie at the top
// gives nullopt, as neither claim outranks the other, while the tie at 3 below a single 6 changes
// nothing.
TEST(HomeClaims, TheHighestGenerationIsFollowedAndATieIsNot) {
  EXPECT_EQ(claimToFollow({}), std::nullopt);
  EXPECT_EQ(claimToFollow({{"a", 4}}), 0u);
  EXPECT_EQ(claimToFollow({{"a", 4}, {"b", 6}, {"c", 5}}), 1u);
  EXPECT_EQ(claimToFollow({{"a", 6}, {"b", 6}, {"c", 5}}), std::nullopt);
  EXPECT_EQ(claimToFollow({{"a", 6}, {"b", 3}, {"c", 3}}), 0u);
}

// The reason is chosen by the exception's type. Its own message ("down", "x") does not reach the
// text, and a type without a reason of its own falls back to the pointer to the log.
TEST(HomeMoveTexts, FailuresNameTheirReason) {
  struct Case {
    std::exception_ptr error;
    const char* reason;
  };
  const Case cases[] = {
      {std::make_exception_ptr(storage::StoreNetworkFailure("down")), "a store could not be reached."},
      {std::make_exception_ptr(storage::OAuthRefused("no")), "a store refused its sign-in."},
      {std::make_exception_ptr(storage::StoreFull("full")), "a store is full."},
      {std::make_exception_ptr(std::runtime_error("x")),
       "something went wrong; the log under Settings has it."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(moveFailedText(c.error),
              std::string("Moving the home stopped: ") + c.reason + " What is done so far stays; try again.");
  // The second argument is the server clock's offset from the local one, added as it is: 1000 +
  // (-250) = 750. With no known offset the local time stands.
  EXPECT_EQ(serverNowMs(1000, std::nullopt), 1000);
  EXPECT_EQ(serverNowMs(1000, -250), 750);
  // Without a store name the sentence says "another store" in its place.
  EXPECT_EQ(otherDeviceMovedText(std::nullopt),
            "Another device moved the home to another store first. This device follows it.");
  EXPECT_EQ(cannotReachText(CannotReach::otherLibrary, "Attic"),
            "The home moved to Attic, which holds another library. This device stays where it is.");
}

}  // namespace
}  // namespace ombrel::stores::home_state_test
