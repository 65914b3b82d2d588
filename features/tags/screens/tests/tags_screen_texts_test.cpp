/*
 * Checks the exact sentences and decisions behind the tag screen's dialogs, filter and toasts,
 * without building any screen. Three sample tags are shared by the checks: two with a single
 * spelling and one stored under two spellings, so that clashes, case changes and merges can all be
 * told apart.
 */
#include "features/tags/screens/tags_screen_texts.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(TagsScreenTexts, QuestionsNotesFilterAndToasts) {
  EXPECT_EQ(tagItemsText(1), "1 item");
  EXPECT_EQ(tagItemsText(1200), "1,200 items");
  // The second count is taken from the first: 6 and 5 leave 1, which takes "is", while 7 and 5
  // leave 2, which take "are". The leading space lets the note follow another sentence directly.
  EXPECT_EQ(tagElsewhereNote(5, 5), "");
  EXPECT_EQ(tagElsewhereNote(6, 5), " 1 of them is archived, hidden or in the trash.");
  EXPECT_EQ(tagElsewhereNote(7, 5), " 2 of them are archived, hidden or in the trash.");

  const TagCount beach{"Beach", 5, {"Beach"}}, sea{"sea", 3, {"sea"}}, mixed{"Sun", 4, {"Sun", "sun"}};
  EXPECT_FALSE(tagRenameChanges(beach, "Beach")) << "its only spelling, as it is";
  EXPECT_TRUE(tagRenameChanges(beach, "beach")) << "a change of case rewrites";
  EXPECT_TRUE(tagRenameChanges(mixed, "Sun")) << "unifies the spellings";

  const auto rename = tagRenameQuestion(beach, "Sea", 7, {beach, sea, mixed});
  EXPECT_EQ(rename.title, "Rename \"Beach\"?");
  EXPECT_EQ(
      rename.text,
      "7 items get the tag \"Sea\" instead, on every device. 2 of them are archived, hidden or in the trash. "
      "\"Sea\" exists already: the two become one tag.");
  EXPECT_EQ(rename.confirmLabel, "Rename");
  EXPECT_EQ(tagRenameQuestion(beach, "beach", 5, {beach, sea}).text,
            "5 items get the tag \"beach\" instead, on every device.")
      << "its own name in another case is no clash";
  const auto remove = tagRemoveQuestion(beach, 1);
  EXPECT_EQ(remove.title, "Remove \"Beach\"?");
  EXPECT_EQ(remove.text, "The tag goes from 1 item, on every device. The photos stay.");
  EXPECT_EQ(remove.confirmLabel, "Remove tag");

  std::vector<std::string> kept;
  // The query is trimmed and matched without regard to case: "se" is found in "sea" but in neither
  // "Beach" nor "Sun".
  for (const auto& tag : filterTags({beach, sea, mixed}, "  SE "))
    kept.push_back(tag.name);
  EXPECT_EQ(kept, std::vector<std::string>{"sea"});
  EXPECT_EQ(filterTags({beach, sea}, "").size(), 2u);

  // With nothing changed and 3 items left alone the toast is an error; below, 2 changed items keep
  // it a plain notice although 1 is unavailable.
  const auto leftAlone = tagEditToast(tagRemovedText(0), 3, 0, 0);
  EXPECT_EQ(leftAlone.text, "Tag removed from 0 items. 3 left alone, a newer app version wrote them.");
  EXPECT_TRUE(leftAlone.error);
  const auto done = tagEditToast(tagRenamedText(2), 0, 1, 2);
  EXPECT_EQ(done.text, "2 items renamed. 1 not available yet.");
  EXPECT_FALSE(done.error);
  EXPECT_EQ(tagProgressText(1200, 4000), "1,200 of 4,000");
}

}  // namespace
}  // namespace ombrel
