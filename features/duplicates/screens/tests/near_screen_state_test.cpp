/*
 * Checks the state behind the near-duplicates screen without any UI, from small hand-made groups.
 * The builders at the top produce files, groups and bursts, and `stateWith` wraps them in the
 * shared, immutable lists the state reads. Tests then change picks, ticks, kept frames or the keys
 * set aside and read back what the state derives from them: lists, sums, labels and key results.
 * Many expectations name groups by key, which is the file ids joined with "|", with "burst:" in
 * front for bursts, so the order of ids handed to a builder matters.
 */
#include "features/duplicates/screens/near_screen_state.h"
#include "core_sync/src/db/tables/files_g.h"

#include <gtest/gtest.h>

namespace ombrel::duplicates::state_test {

NearInput nearFile(const std::string& id, int64_t bytes = 1'000'000, int64_t w = 4000, int64_t h = 3000) {
  NearInput f;
  f.id = id;
  f.sizeBytes = bytes;
  f.width = w;
  f.height = h;
  f.captureMs = 1'709'474'700'000;  // 3 Mar 2024, 14:05 UTC
  f.tzOffsetMin = 0;
  f.captureSource = "exif";
  f.fileName = id + ".jpg";
  return f;
}

// Files keep the order of the ids. The first one is what the state keeps until another is picked,
// and all have the same default size of 1,000,000 bytes.
NearGroup nearGroup(NearSet set, std::vector<std::string> ids) {
  NearGroup g;
  g.set = set;
  for (const auto& id : ids)
    g.files.push_back(nearFile(id));
  return g;
}

// `keep` must not be empty, because its first entry becomes the suggested frame and `front()` on
// an empty vector is undefined.
bursts::BurstGroup burstOf(std::vector<std::string> ids, std::vector<std::string> keep) {
  bursts::BurstGroup b;
  b.group = nearGroup(NearSet::burst, ids);
  b.suggested = keep.front();
  b.keep = keep;
  return b;
}

// Ten of ten checked means a finished scan, so header texts carry no progress sentence unless a
// test sets other counts.
NearScreenState stateWith(std::vector<NearGroup> groups, std::vector<bursts::BurstGroup> bursts = {}) {
  NearScreenState s;
  s.nearGroups = std::make_shared<const std::vector<NearGroup>>(std::move(groups));
  s.bursts = std::make_shared<const std::vector<bursts::BurstGroup>>(std::move(bursts));
  s.counts = NearScanCounts{10, 10};
  return s;
}

KeyPress press(int key, bool shift = false, bool ctrl = false, KeyPress::Type type = KeyPress::Type::down) {
  KeyPress p;
  p.key = key;
  p.shift = shift;
  p.ctrl = ctrl;
  p.type = type;
  return p;
}

TEST(NearScreenState, TicksStartBySetAndFlipBack) {
  auto s = stateWith({nearGroup(NearSet::thumbCopy, {"a", "b"}), nearGroup(NearSet::renamedCopy, {"c", "d"}),
                      nearGroup(NearSet::smallerCopy, {"e", "f"}), nearGroup(NearSet::sameSize, {"g", "h"})},
                     {burstOf({"i", "j"}, {"i"})});
  // The three copy sets start ticked. Same size and bursts start unticked, so nothing from them
  // goes without the user ticking it.
  const std::map<std::string, bool> expected = {
      {"a|b", true}, {"c|d", true}, {"e|f", true}, {"g|h", false}, {"burst:i|j", false}};
  for (const auto& g : s.groupList())
    EXPECT_EQ(s.isChecked(g), expected.at(g.key())) << g.key();
  const auto first = s.groupList().front();
  s.setChecked(first, false);
  // `tickFlips` holds only departures from the set's default. "a|b" starts ticked, so unticking
  // stores its key and ticking it again removes the key, where storing plain ticked keys would do
  // the opposite.
  EXPECT_EQ(s.tickFlips, (std::set<std::string>{"a|b"}));
  s.setChecked(first, true);
  EXPECT_TRUE(s.tickFlips.empty()) << "back to the default leaves no flip";
}

TEST(NearScreenState, PicksStepWithoutWrapAndCycleWithWrap) {
  auto s = stateWith({nearGroup(NearSet::sameSize, {"a", "b", "c"})});
  const auto g = s.groupList().front();
  EXPECT_EQ(s.keptOf(g), "a");
  s.stepPick(g, -1);
  EXPECT_EQ(s.keptOf(g), "a") << "← on the first stays";
  s.stepPick(g, 1);
  s.stepPick(g, 1);
  // The third step has nowhere to go: a to b, b to c, then c stays. Cycling from c below does
  // return to a.
  s.stepPick(g, 1);
  EXPECT_EQ(s.keptOf(g), "c") << "→ on the last stays";
  s.cyclePick(g);
  EXPECT_EQ(s.keptOf(g), "a") << "Space wraps";
  EXPECT_EQ(s.goingOf(g), (std::vector<std::string>{"b", "c"}));
}

TEST(NearScreenState, TheLastKeepFrameIsRefusedAndTheKeptFrameIsTheBestKept) {
  auto burst = burstOf({"f1", "f2", "f3"}, {"f2"});
  burst.favorites = {"f3"};
  auto s = stateWith({}, {burst});
  const auto g = s.groupList().front();
  // f2 is the only kept frame, so taking it away is refused with a message for the user. The
  // refusal must leave `frameKeeps` empty, or the burst would count as changed by hand.
  EXPECT_EQ(s.toggleFrame(g, "f2"), "One frame of a burst has to stay. Keep all moves nothing.");
  EXPECT_TRUE(s.frameKeeps.empty());
  // No message means the toggle was accepted. The keep set is now f2 and f3, and only f1 goes.
  EXPECT_EQ(s.toggleFrame(g, "f3"), std::nullopt);
  EXPECT_EQ(s.keptOf(g), "f3") << "a favourite beats the suggestion";
  EXPECT_EQ(s.goingOf(g), (std::vector<std::string>{"f1"}));
  EXPECT_EQ(s.markedGoing(g), 0);
  // The same toggle that was refused above is accepted now, because f3 stays behind. The rule is
  // about the last kept frame, not about the suggested one.
  EXPECT_EQ(s.toggleFrame(g, "f2"), std::nullopt);
  EXPECT_EQ(s.keepSetOf(g), (std::set<std::string>{"f3"}));
}

TEST(NearScreenState, TheGoingSumsAreThoseOfTheGoingFiles) {
  // `bytes` is multiplied before it is assigned, so the files get 3,000, 9,000, 27,000 and 81,000.
  // No two selections of these add up to the same total, so a wrong file in the sum can't go
  // unnoticed.
  auto sized = [](NearGroup g) {
    int64_t bytes = 1'000;
    for (auto& f : g.files)
      f.sizeBytes = bytes *= 3;
    return g;
  };
  auto burst = burstOf({"f1", "f2", "f3", "f4"}, {"f2"});
  burst.group = sized(burst.group);
  burst.favorites = {"f3"};
  // With only f1 kept, f2, f3 and f4 go. f3 is a favourite and f4 has a rating of 2, so two marked
  // frames are going; f2 has neither mark.
  burst.ratings = {{"f4", 2}, {"f1", 0}};
  struct Case {
    const char* what;
    std::optional<std::string> pick;  // of the near group
    std::set<std::string> burstKeep;  // empty: the burst's own
    int64_t files, bytes, marked;
  };
  // Picking b sends a and c: 3,000 + 27,000 bytes. The pick "gone" matches no file, so nothing is
  // held back and all three count, 39,000 bytes in total.
  const Case cases[] = {
      {"the first file stays", std::nullopt, {}, 2, 9'000 + 27'000, 0},
      {"a picked file stays", "b", {}, 2, 3'000 + 27'000, 0},
      {"a pick no longer in the group keeps none", "gone", {}, 3, 3'000 + 9'000 + 27'000, 0},
      {"frames on Trash, marked ones counted", std::nullopt, {"f1"}, 3, 9'000 + 27'000 + 81'000, 2},
  };
  for (const auto& c : cases) {
    auto s = stateWith({sized(nearGroup(NearSet::thumbCopy, {"a", "b", "c"}))}, {burst});
    if (c.pick) s.keptPicks["a|b|c"] = *c.pick;
    if (!c.burstKeep.empty()) s.frameKeeps[burst.key()] = c.burstKeep;
    // An empty `burstKeep` also selects which group is measured: the near group comes first in the
    // list and the burst second. A burst case therefore has to name at least one kept frame.
    const auto& g = c.burstKeep.empty() ? s.groupList()[0] : s.groupList()[1];
    const auto sums = s.goingSumsOf(g);
    EXPECT_EQ(sums.files, c.files) << c.what;
    EXPECT_EQ(sums.bytes, c.bytes) << c.what;
    EXPECT_EQ(sums.marked, c.marked) << c.what;
    // Adds up the files listed by `goingOf` and compares them with the sums, so the two ways of
    // working out what goes can't drift apart.
    int64_t bytes = 0;
    for (const auto& id : s.goingOf(g))
      bytes += g.file(id)->sizeBytes;
    EXPECT_EQ(int64_t(s.goingOf(g).size()), sums.files) << c.what;
    EXPECT_EQ(bytes, sums.bytes) << c.what;
  }
}

TEST(NearScreenState, ChipsIntroAndHeader) {
  auto s =
      stateWith({nearGroup(NearSet::thumbCopy, {"a", "b", "c"}), nearGroup(NearSet::sameSize, {"d", "e"})},
                {burstOf({"f1", "f2", "f3"}, {"f1"})});
  std::vector<std::string> labels;
  for (const auto& c : s.chips())
    labels.push_back(c.label);
  // "All" counts the two near groups and leaves the burst out, which has its own chip. The burst
  // keeps f1 of three frames, hence two that could go.
  EXPECT_EQ(labels, (std::vector<std::string>{"All  2", "Thumbnail copies  1", "Same size  1",
                                              "Bursts  1, 2 frames could go"}));
  // Two files go from the three thumbnail copies and one from the same-size pair. The pair counts
  // here although it starts unticked.
  EXPECT_EQ(s.introText(), "2 groups, 3 to trash");
  s.pick(NearSet::sameSize);
  EXPECT_EQ(s.headerText(), "Same resolution. Some can be edited versions, so none starts ticked.");
  EXPECT_EQ(s.tickAllLabel(), "Tick all");
  s.setAllChecked(true);
  // The label follows the ticks of the shown set: once all its groups are ticked, the button
  // offers the reverse.
  EXPECT_EQ(s.tickAllLabel(), "Untick all");
  // An unfinished scan adds its progress to the set's sentence, with grouped thousands. The
  // waiting reason follows as a sentence of its own and gets its full stop there.
  s.counts = NearScanCounts{1200, 5000};
  s.waiting = "Waiting for the charger";
  EXPECT_EQ(
      s.headerText(),
      "Same resolution. Some can be edited versions, so none starts ticked. Checked 1,200 of 5,000 photos. "
      "Waiting for the charger.");
  s.pick(NearSet::burst);
  // The earlier tick-all applied to the same-size set only, so the burst is still unticked and the
  // bar counts no frames and no bytes.
  EXPECT_EQ(s.batchBarText(), "0 of 1 burst, 0 frames, 0 MB");
}

TEST(NearScreenState, SetLabels) {
  const std::vector<std::pair<NearSet, std::string>> labels = {{NearSet::thumbCopy, "Thumbnail copies"},
                                                               {NearSet::renamedCopy, "Renamed copies"},
                                                               {NearSet::smallerCopy, "Smaller copies"},
                                                               {NearSet::sameSize, "Same size"},
                                                               {NearSet::burst, "Bursts"}};
  for (const auto& [set, label] : labels)
    EXPECT_EQ(nearSetLabel(set), label);
}

TEST(NearScreenState, EmptyStatesAndScanProgress) {
  NearScreenState s;
  // A fresh state has null lists, which is not the same as empty ones: nothing has loaded, so
  // there is no empty state to show yet.
  EXPECT_EQ(s.emptyKind(), "none");
  s.nearFailed = true;
  EXPECT_EQ(s.emptyTitle(), "Could not load near duplicates");
  s.nearFailed = false;
  s.nearGroups = std::make_shared<const std::vector<NearGroup>>();
  s.bursts = std::make_shared<const std::vector<bursts::BurstGroup>>();
  // With empty lists the title depends on the counts: 0 of 40 is not checked yet, 1 of 40 is none
  // so far, and only 40 of 40 may claim there are no near duplicates. The progress text ends at
  // the same point.
  s.counts = NearScanCounts{0, 40};
  EXPECT_EQ(s.emptyTitle(), "Not checked yet");
  s.counts = NearScanCounts{1, 40};
  EXPECT_EQ(s.emptyTitle(), "None so far");
  EXPECT_EQ(nearScanProgressText(s.counts, std::nullopt), "Checked 1 of 40 photos. More may turn up.");
  s.counts = NearScanCounts{40, 40};
  EXPECT_EQ(s.emptyTitle(), "No near duplicates");
  EXPECT_EQ(nearScanProgressText(s.counts, std::nullopt), std::nullopt);
}

TEST(NearScreenState, TheSetShownFollowsItsGroupsAndComesBack) {
  auto s = stateWith({nearGroup(NearSet::thumbCopy, {"a", "b"}), nearGroup(NearSet::sameSize, {"c", "d"})});
  s.pick(NearSet::sameSize);
  EXPECT_EQ(s.setShown(), NearSet::sameSize);
  // Setting aside the only same-size group makes the view fall back to All, while `chosenSet`
  // keeps the user's choice. That is what lets the set return by itself when its group does.
  s.setAside.insert("c|d");
  s.invalidate();
  EXPECT_EQ(s.setShown(), std::nullopt) << "its last group left: All";
  EXPECT_EQ(s.shownList().size(), 1u);
  EXPECT_EQ(s.chosenSet, NearSet::sameSize);
  s.setAside.clear();
  s.invalidate();
  EXPECT_EQ(s.setShown(), NearSet::sameSize) << "back with its group";
}

TEST(NearScreenState, TheListsAreSharedAndANewListOrSetAsideIsSeenWithoutInvalidating) {
  auto list = std::make_shared<const std::vector<NearGroup>>(std::vector<NearGroup>{
      nearGroup(NearSet::thumbCopy, {"a", "b"}), nearGroup(NearSet::sameSize, {"c", "d"})});
  NearScreenState s;
  s.nearGroups = list;
  ASSERT_EQ(s.groupList().size(), 2u);
  // Compares addresses, not contents: the listed group must refer to the vector inside the shared
  // list.
  EXPECT_EQ(&s.groupList()[1].files(), &(*list)[1].files) << "the provider's files, not a copy";
  EXPECT_EQ(s.shownList().size(), 2u);

  s.setAside.insert("a|b");
  EXPECT_EQ(s.shownList().size(), 1u);
  EXPECT_EQ(s.shownList()[0].key(), "c|d");

  // The old list goes away while the screen holds groups of the next one.
  s.nearGroups = std::make_shared<const std::vector<NearGroup>>(
      std::vector<NearGroup>{nearGroup(NearSet::sameSize, {"e", "f"})});
  // The test gives up its own reference after the state has moved to a new list. Anything still
  // pointing into the old groups would dangle from here on, so the reads below must come from the
  // new list.
  list.reset();
  ASSERT_EQ(s.shownList().size(), 1u);
  EXPECT_EQ(s.shownList()[0].key(), "e|f");
  EXPECT_EQ(s.groupByKey("c|d"), std::nullopt);

  // A list without groups has to clear what was derived from the previous one, not leave "e|f"
  // showing.
  s.nearGroups = std::make_shared<const std::vector<NearGroup>>();
  EXPECT_TRUE(s.groupList().empty());
  EXPECT_TRUE(s.shownList().empty());
  EXPECT_EQ(s.introText(), "0 groups, 0 to trash");
}

std::vector<std::string> listedKeys(const NearScreenState& s) {
  std::vector<std::string> out;
  for (const auto& g : s.groupList())
    out.push_back(g.key());
  return out;
}

// The group list holds no copy of the keys set aside: a change made on a copy of the state, or keys taken
// over from another state that changed as often, must still be seen.
TEST(NearScreenState, SetAsideChangesAreSeenThroughCopiesAndAssignments) {
  auto a = stateWith({nearGroup(NearSet::thumbCopy, {"a", "b"}), nearGroup(NearSet::thumbCopy, {"c", "d"}),
                      nearGroup(NearSet::sameSize, {"e", "f"})});
  const std::vector<std::string> all = {"a|b", "c|d", "e|f"};
  ASSERT_EQ(listedKeys(a), all);
  // Copied after the group list has been read once, so the copy has to react to its own later
  // changes and not to those of `a`.
  NearScreenState b = a;
  ASSERT_EQ(listedKeys(b), all);

  a.setAside.insert("a|b");
  b.setAside.insert("c|d");
  EXPECT_EQ(listedKeys(a), (std::vector<std::string>{"c|d", "e|f"}));
  EXPECT_EQ(listedKeys(b), (std::vector<std::string>{"a|b", "e|f"}));

  // Before this assignment each state had one key set aside, just not the same one. Comparing
  // sizes would miss the change; the list must bring "a|b" back and drop "c|d".
  a.setAside = b.setAside;
  EXPECT_EQ(listedKeys(a), (std::vector<std::string>{"a|b", "e|f"})) << "taken over from b";
  // Inserting a key that is already there and erasing one that never was leave the set as it is,
  // so the list must come out the same.
  a.setAside.insert("c|d");
  a.setAside.erase("x|y");
  EXPECT_EQ(listedKeys(a), (std::vector<std::string>{"a|b", "e|f"})) << "no change: the same list";

  const std::vector<std::string> going = {"a|b", "e|f"};
  // Inserts a range, which has to be noticed just like a single key. Together with "c|d" it sets
  // all three groups aside.
  b.setAside.insert(going.begin(), going.end());
  EXPECT_TRUE(listedKeys(b).empty());
  EXPECT_EQ(b.shownList().size(), 0u);
  b.setAside.clear();
  EXPECT_EQ(listedKeys(b), all);

  a = b;
  EXPECT_EQ(listedKeys(a), all) << "the whole state taken over";
  // After the whole-state assignment the two must be independent again: a key set aside in `b` may
  // not vanish from the list of `a`.
  b.setAside.insert("e|f");
  EXPECT_EQ(listedKeys(a), all);
  EXPECT_EQ(listedKeys(b), (std::vector<std::string>{"a|b", "c|d"}));
}

TEST(NearScreenState, RowExtentsAndTiles) {
  // A row grows more slowly than the text scale: the narrow 148 becomes 176 at 1.25, not 185, so
  // part of its height is fixed. The sums in the burst cases spell out the parts of such a row.
  struct Case {
    NearSet set;
    bool narrow;
    double scale;
    double extent;
  } cases[] = {
      {NearSet::thumbCopy, false, 1, 96},         {NearSet::thumbCopy, true, 1, 148},
      {NearSet::thumbCopy, true, 1.25, 176},      {NearSet::burst, false, 1, 62 + 104 + 32},
      {NearSet::burst, true, 1.5, 108 + 92 + 48},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(nearRowExtent(c.set, c.narrow, c.scale), c.extent) << int(c.set) << c.narrow << c.scale;
  // Two tiles in 700 get 346 each, which leaves 8 between them. Six would get only 110 by that
  // division and are held at 150; two in 1,000 would get 496 and are held at 360.
  EXPECT_EQ(nearTileWidth(700, 2), 346);
  EXPECT_EQ(nearTileWidth(700, 6), 150);
  EXPECT_EQ(nearTileWidth(1000, 2), 360);
}

TEST(NearScreenState, FileLines) {
  NearInput f = nearFile("a", 2'100'000);
  EXPECT_EQ(nearSizeLine(f), "4,000 × 3,000, 2.1 MB");
  // A width of 0 means the dimensions are not known, so they are left out instead of being printed
  // as "0 × 3,000".
  f.width = 0;
  EXPECT_EQ(nearSizeLine(f), "2.1 MB");
  EXPECT_EQ(nearWhen(f, true), "3 Mar 2024, 14:05");
  f.captureMs.reset();
  EXPECT_EQ(nearWhen(f, true), "No date, guessed") << "a missing time counts as guessed";
}

TEST(NearScreenState, Keys) {
  auto make = [] {
    auto s =
        stateWith({nearGroup(NearSet::thumbCopy, {"a", "b"}), nearGroup(NearSet::thumbCopy, {"c", "d", "e"})},
                  {burstOf({"f1", "f2", "f3"}, {"f1"})});
    return s;
  };
  using A = NearKeyAction;
  // `set` is the view the key is pressed in, with nullopt for All. `focused` is false when the
  // focus sits on a button, which then gets Enter for itself. `also` may be empty when the action
  // alone says enough.
  struct Case {
    const char* name;
    std::optional<NearSet> set;
    KeyPress key;
    bool focused;
    A action;
    std::function<void(const NearScreenState&, const NearKeyResult&)> also;
  };
  // The digits run 1 for All, then 2 to 6 for the sets. 5 finds no same-size group here, so it
  // leaves the view alone but still counts as used. Shift+2 arrives as the "@" key on some layouts
  // and must still select the second view. Held arrows repeat, while a held Delete must not, or it
  // would go on to trash group after group.
  const std::vector<Case> cases = {
      {"↓ focuses the next row", std::nullopt, press(Qt::Key_Down), true, A::consumed,
       [](const auto& s, const auto& r) {
         EXPECT_EQ(s.rowIndex, 1);
         EXPECT_TRUE(s.showFocus);
         EXPECT_TRUE(r.scroll);
       }},
      {"↑ on the first stays", std::nullopt, press(Qt::Key_Up), true, A::consumed,
       [](const auto& s, const auto&) { EXPECT_EQ(s.rowIndex, 0); }},
      {"→ marks the next photo", std::nullopt, press(Qt::Key_Right), true, A::consumed,
       [](const auto& s, const auto&) { EXPECT_EQ(s.keptPicks.at("a|b"), "b"); }},
      {"held → repeats",
       std::nullopt,
       press(Qt::Key_Right, false, false, KeyPress::Type::repeat),
       true,
       A::consumed,
       {}},
      {"Enter opens the kept photo", std::nullopt, press(Qt::Key_Return), true, A::open,
       [](const auto&, const auto& r) { EXPECT_EQ(r.fileId, "a"); }},
      {"Enter on a button is the button's", std::nullopt, press(Qt::Key_Return), false, A::ignored, {}},
      {"Delete in All", std::nullopt, press(Qt::Key_Delete), true, A::trashGroup,
       [](const auto&, const auto& r) { EXPECT_EQ(r.groupKey, "a|b"); }},
      {"Shift+Delete in All acts on one group",
       std::nullopt,
       press(Qt::Key_Delete, true),
       true,
       A::trashGroup,
       {}},
      {"held Delete does not repeat",
       std::nullopt,
       press(Qt::Key_Delete, false, false, KeyPress::Type::repeat),
       true,
       A::ignored,
       {}},
      {"Shift+Backspace in a set",
       NearSet::thumbCopy,
       press(Qt::Key_Backspace, true),
       true,
       A::trashChecked,
       {}},
      {"N", std::nullopt, press(Qt::Key_N), true, A::keepApart, {}},
      {"Ctrl+N is the shell's", std::nullopt, press(Qt::Key_N, false, true), true, A::ignored, {}},
      {"Space in All does nothing", std::nullopt, press(Qt::Key_Space), true, A::ignored, {}},
      {"Space in a set cycles", NearSet::thumbCopy, press(Qt::Key_Space), true, A::consumed,
       [](const auto& s, const auto&) { EXPECT_EQ(s.keptPicks.at("a|b"), "b"); }},
      {"Space on a burst toggles the frame", NearSet::burst, press(Qt::Key_Space), true, A::toggleFrame,
       [](const auto&, const auto& r) { EXPECT_EQ(r.fileId, "f1"); }},
      {"X in All does nothing", std::nullopt, press(Qt::Key_X), true, A::ignored, {}},
      {"X in a set flips the tick", NearSet::thumbCopy, press(Qt::Key_X), true, A::consumed,
       [](const auto& s, const auto&) { EXPECT_EQ(s.tickFlips, (std::set<std::string>{"a|b"})); }},
      {"6 opens the bursts", std::nullopt, press(Qt::Key_6), true, A::consumed,
       [](const auto& s, const auto&) { EXPECT_EQ(s.setShown(), NearSet::burst); }},
      {"Shift+2 still reads 2", NearSet::burst, press(Qt::Key_At, true), true, A::consumed,
       [](const auto& s, const auto&) { EXPECT_EQ(s.setShown(), NearSet::thumbCopy); }},
      {"5 without groups keeps the view", NearSet::burst, press(Qt::Key_5), true, A::consumed,
       [](const auto& s, const auto&) { EXPECT_EQ(s.setShown(), NearSet::burst); }},
      {"1 shows All", NearSet::burst, press(Qt::Key_1), true, A::consumed,
       [](const auto& s, const auto&) { EXPECT_EQ(s.setShown(), std::nullopt); }},
      {"→ moves along the frames", NearSet::burst, press(Qt::Key_Right), true, A::consumed,
       [](const auto& s, const auto&) { EXPECT_EQ(s.frameIndex, 1); }},
      {"a key release is not used",
       std::nullopt,
       press(Qt::Key_N, false, false, KeyPress::Type::up),
       true,
       A::ignored,
       {}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh state, so picks, ticks and focus left by one key can't change the
    // result of the next.
    auto s = make();
    s.pick(c.set);
    const auto r = s.onKey(c.key, c.focused);
    EXPECT_EQ(r.action, c.action) << c.name;
    if (c.also) c.also(s, r);
  }
}

TEST(NearScreenState, OnlyBurstsLeftUsesNoKey) {
  // All does not list bursts, so with nothing else found there is no row to act on. Even 6, which
  // opens the bursts in the test above, goes unused here.
  auto s = stateWith({}, {burstOf({"f1", "f2"}, {"f1"})});
  EXPECT_TRUE(s.shownList().empty());
  for (int key : {Qt::Key_6, Qt::Key_Down, Qt::Key_Delete, Qt::Key_N})
    EXPECT_EQ(s.onKey(press(key), true).action, NearKeyAction::ignored) << key;
}

}  // namespace ombrel::duplicates::state_test
