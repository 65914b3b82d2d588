/*
 * Checks the decisions behind the people screen and the screen of one person, without a window, a
 * provider or a dialog. Small indexes built by hand go into functions that split people into
 * lists, pick who survives a merge, word titles and questions, and turn key presses into actions.
 * The lists come back as pointers to entries, so each test keeps its index in a local variable for
 * as long as it reads them. Tables of named cases cover the keys and the merge directions, and a
 * failure prints the name of its case.
 */
#include "features/people/screens/people_screen_kernel.h"

#include <gtest/gtest.h>

#include <Qt>

namespace ombrel::people::screen_kernel_test {

// Only the number of files matters to these tests, so the ids are left empty.
PersonEntry someone(const std::string& key, std::optional<std::string> name, size_t files,
                    bool hidden = false) {
  PersonEntry entry;
  entry.key = key;
  entry.name = std::move(name);
  entry.hidden = hidden;
  entry.fileIds.resize(files);
  return entry;
}

std::vector<std::string> keysOf(const std::vector<const PersonEntry*>& entries) {
  std::vector<std::string> keys;
  for (const auto* entry : entries)
    keys.push_back(entry->key);
  return keys;
}

TEST(PeopleScreenLists, NamedFirstUnnamedFoldedUnlessNobodyIsNamed) {
  PeopleIndex index({someone("p:ada", "Ada", 9), someone("p:gh", "Grace", 3, true),
                     someone("c:1", std::nullopt, 5), someone("p:empty", "", 2)});
  // With no stored fold the grid of the unnamed is closed here, because Ada has a name. Grace is
  // hidden and left out, and "p:empty" counts as unnamed since its name is the empty string.
  auto main = peopleLists(index, false, std::nullopt);
  EXPECT_EQ(keysOf(main.named), std::vector<std::string>{"p:ada"});
  EXPECT_EQ(keysOf(main.unnamed), (std::vector<std::string>{"c:1", "p:empty"}));
  EXPECT_FALSE(main.unnamedGridShown);
  EXPECT_TRUE(peopleLists(index, false, true).unnamedGridShown);
  auto hidden = peopleLists(index, true, std::nullopt);
  EXPECT_EQ(keysOf(hidden.named), std::vector<std::string>{"p:gh"});
  EXPECT_TRUE(hidden.unnamed.empty());
  // With nobody named, the unset fold means open, or the screen would have nothing to show. A
  // stored false still wins over that, as the second check proves.
  PeopleIndex unnamedOnly({someone("c:1", std::nullopt, 5)});
  EXPECT_TRUE(peopleLists(unnamedOnly, false, std::nullopt).unnamedGridShown);
  EXPECT_FALSE(peopleLists(unnamedOnly, false, false).unnamedGridShown);
}

TEST(PeopleScreenSelection, MergesIntoTheFirstSelectedInIndexOrderWithItsTexts) {
  PeopleIndex index(
      {someone("p:ada", "Ada", 9), someone("c:1", std::nullopt, 1200), someone("c:2", std::nullopt, 34)});
  PeopleSelection selection;
  // "gone" is in no index and is toggled twice, so it leaves again: four keys go in and three
  // remain.
  for (const char* key : {"c:2", "p:ada", "gone", "c:1"})
    selection.toggle(key);
  selection.toggle("gone");
  EXPECT_EQ(selection.size(), 3u);
  auto chosen = selection.entries(index);
  // The entries keep the order of selecting, c:2 first. The index order counts only for picking
  // the target.
  EXPECT_EQ(keysOf(chosen), (std::vector<std::string>{"c:2", "p:ada", "c:1"}));
  const auto* target = mergeTarget(index, chosen);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->key, "p:ada");
  // The total covers the people merged away and not the target: 1200 + 34 = 1,234, without Ada's
  // 9. Both are listed although they have the same label.
  auto named = mergeTexts(chosen, *target);
  EXPECT_EQ(named.title, "Merge into Ada?");
  EXPECT_EQ(
      named.text,
      "The photos of Unnamed person, Unnamed person (1,234 in all) then show under Ada on all your devices. "
      "Photos are not changed. A merge cannot be undone.");
  // No name decides here, so c:1 wins although it is second in this list: it stands before c:2 in
  // the index. The title then counts the groups, as there is no name to give.
  std::vector<const PersonEntry*> groups{index.byKey("c:2"), index.byKey("c:1")};
  const auto* bigger = mergeTarget(index, groups);
  EXPECT_EQ(bigger->key, "c:1");
  EXPECT_EQ(mergeTexts(groups, *bigger).title, "Merge 2 groups of faces?");
  // A merge needs two people, so a single entry yields no target.
  EXPECT_FALSE(mergeTarget(index, {index.byKey("c:1")}));
  EXPECT_EQ(selectionTitle(3), "3 selected");
  EXPECT_EQ(hidePeopleTitle(2), "Hide 2 people?");
}

TEST(PeopleScreenEmpty, NobodyFoundOnlyOnceEveryFileWasScanned) {
  EXPECT_EQ(emptyPeopleTitle(std::nullopt), "Nobody here yet");
  // Zero of zero is not a finished scan, though the two numbers are equal. "Nobody found" needs at
  // least one file and all of them scanned, as with 4 of 4; 3 of 4 is still too early.
  EXPECT_EQ(emptyPeopleTitle(sync::db::FaceScanCounts{0, 0, 0}), "Nobody here yet");
  EXPECT_EQ(emptyPeopleTitle(sync::db::FaceScanCounts{3, 4, 0}), "Nobody here yet");
  EXPECT_EQ(emptyPeopleTitle(sync::db::FaceScanCounts{4, 4, 0}), "Nobody found");
}

TEST(PeopleScreenKeys, EscapeMAndHActOnASelectionOnly) {
  // The flags after the key stand for control, option, command and typing, in that order, as the
  // case names show. Any one of them turns a known key into none, and so does an empty selection
  // or a missing index.
  struct Case {
    const char* what;
    KeyPress press;
    bool empty;
    bool hasIndex;
    PeopleKey want;
  } cases[] = {
      {"escape", {Qt::Key_Escape}, false, true, PeopleKey::deselect},
      {"m", {Qt::Key_M}, false, true, PeopleKey::merge},
      {"h", {Qt::Key_H}, false, true, PeopleKey::hideOrShow},
      {"control", {Qt::Key_M, true}, false, true, PeopleKey::none},
      {"option", {Qt::Key_H, false, true}, false, true, PeopleKey::none},
      {"command", {Qt::Key_H, false, false, true}, false, true, PeopleKey::none},
      {"typing", {Qt::Key_M, false, false, false, true}, false, true, PeopleKey::none},
      {"no selection", {Qt::Key_Escape}, true, true, PeopleKey::none},
      {"no index", {Qt::Key_M}, false, false, PeopleKey::none},
      {"another key", {Qt::Key_G}, false, true, PeopleKey::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(peopleScreenKey(c.press, c.empty, c.hasIndex), c.want) << c.what;
}

TEST(PersonScreenKeys, TakesF2MHGOnlyWithoutControlOptionCommandOrTyping) {
  // No selection is passed, since these keys act on the person being shown. Escape is not among
  // them and gives none.
  struct Case {
    const char* what;
    KeyPress press;
    PersonKey want;
  } cases[] = {
      {"f2", {Qt::Key_F2}, PersonKey::rename},
      {"m", {Qt::Key_M}, PersonKey::merge},
      {"h", {Qt::Key_H}, PersonKey::hideOrShow},
      {"g", {Qt::Key_G}, PersonKey::faces},
      {"control", {Qt::Key_G, true}, PersonKey::none},
      {"option", {Qt::Key_F2, false, true}, PersonKey::none},
      {"command", {Qt::Key_M, false, false, true}, PersonKey::none},
      {"typing", {Qt::Key_H, false, false, false, true}, PersonKey::none},
      {"escape", {Qt::Key_Escape}, PersonKey::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(personScreenKey(c.press), c.want) << c.what;
}

TEST(PersonScreenMerge, CandidatesAreTheShownOthersAndANameSurvives) {
  PeopleIndex index({someone("p:ada", "Ada", 9), someone("p:gh", "Grace", 3, true),
                     someone("c:1", std::nullopt, 5), someone("p:bo", "Bo", 2)});
  // Candidates come in index order, without the person shown and without hidden Grace. For c:1
  // that puts Ada first.
  EXPECT_EQ(keysOf(mergeIntoCandidates(index, "p:ada")), (std::vector<std::string>{"c:1", "p:bo"}));
  EXPECT_EQ(keysOf(mergeIntoCandidates(index, "c:1")), (std::vector<std::string>{"p:ada", "p:bo"}));

  struct Case {
    const char* what;
    const char* shown;
    const char* chosen;
    const char* target;
  } cases[] = {
      {"named shown, unnamed chosen", "p:ada", "c:1", "p:ada"},
      {"unnamed shown, named chosen", "c:1", "p:ada", "p:ada"},
      {"both named", "p:ada", "p:bo", "p:bo"},
  };
  for (const auto& c : cases) {
    // A named person beats an unnamed one from either side. When both have names the chosen one
    // survives: showing Ada and choosing Bo merges Ada into Bo.
    const auto merge = personMerge(*index.byKey(c.shown), *index.byKey(c.chosen));
    EXPECT_EQ(merge.target->key, c.target) << c.what;
    EXPECT_NE(merge.merged->key, c.target) << c.what;
  }
  // A person whose name was emptied counts as unnamed.
  const auto emptied = personMerge(*index.byKey("p:bo"), someone("p:x", "", 1));
  // Were the empty string taken for a name, both would be named and the chosen p:x would survive
  // instead of Bo.
  EXPECT_EQ(emptied.target->key, "p:bo");
}

TEST(PersonScreenTexts, TooltipAndFacesLocation) {
  EXPECT_EQ(personEditTooltip(someone("p:ada", "Ada", 1)), "Rename (F2)");
  EXPECT_EQ(personEditTooltip(someone("c:1", std::nullopt, 1)), "Add a name (F2)");
  EXPECT_EQ(personEditTooltip(someone("p:e", "", 1)), "Add a name (F2)");
  EXPECT_EQ(facesLocation("/people/p%3Aada", "p:ada"), "/people/p%3Aada/faces");
  EXPECT_EQ(facesLocation("/person/c%3A7", "c:7"), "/person/c%3A7/faces");
  // The last part of the location is replaced and not extended: what stands before it is kept,
  // then the key is encoded afresh. The slash inside "p:a/b" becomes %2F, so the key stays one
  // part of the path.
  EXPECT_EQ(facesLocation("/people/p%3A%2F", "p:a/b"), "/people/p%3Aa%2Fb/faces");
}

}  // namespace ombrel::people::screen_kernel_test
