/*
 * Checks bulk editing from the sheet down to the stored files. The first two tests drive the
 * sheet's model directly, the third checks the patch an edit makes for one file's metadata, and
 * the last sends a scripted answer through the real actions and then undoes it. An edit tells
 * "leave alone" from "clear" by a flag beside an optional value, and much of what is checked here
 * rests on that difference.
 */
#include "features/library/actions/bulk_edit.h"

#include <gtest/gtest.h>

#include <QObject>

#include "features/library/actions/tests/actions_rig.h"

namespace ombrel::library {
namespace {

// Matches by prefix ignoring case, but leaves out a tag found in parts only when the spelling is
// identical. "s" matches all three tags, "sun" only "Sunset".
struct FixedSuggestions final : TagSuggester {
  std::vector<std::string> tags{"Summer", "Sunset", "Sea"};
  std::vector<std::string> suggest(const std::string& typed, const std::vector<std::string>& parts) override {
    std::vector<std::string> found;
    for (const auto& tag : tags)
      if (QString::fromStdString(tag).startsWith(QString::fromStdString(typed), Qt::CaseInsensitive) &&
          std::find(parts.begin(), parts.end(), tag) == parts.end())
        found.push_back(tag);
    return found;
  }
};

TEST(BulkEditSheet, WhatIsTypedAndPressedBecomesTheEdit) {
  BulkEditSheetModel sheet(5, {{"beach", 5}, {"sea", 3}});
  EXPECT_EQ(sheet.title(), "Edit 5 items");
  EXPECT_EQ(sheet.applyLabel(), "Apply to 5 items");
  EXPECT_FALSE(sheet.canApply()) << "nothing chosen yet";
  EXPECT_EQ(BulkEditSheetModel(1, {}).title(), "Edit 1 item");

  // Pieces are split at commas and trimmed, inner runs of blanks shrink to one, and empty pieces
  // drop out. "trip" repeats "Trip" apart from case, so the first spelling stays.
  sheet.setAddTagsText("Trip, trip,  summer   camp, ,");
  EXPECT_EQ(sheet.editNow().addTags, (std::vector<std::string>{"Trip", "summer camp"}));
  EXPECT_TRUE(sheet.canApply());

  const auto chips = sheet.chips();
  ASSERT_EQ(chips.size(), 2);
  EXPECT_EQ(chips[0].toMap()["label"], "beach");
  // A tag on all 5 items shows no count; one on 3 of the 5 does. Toggling still goes by the bare
  // tag, not by this label.
  EXPECT_EQ(chips[1].toMap()["label"], "sea (3)");
  EXPECT_EQ(chips[1].toMap()["tooltip"], "Remove this tag");
  sheet.toggleTag("sea");
  EXPECT_EQ(sheet.chips()[1].toMap()["removed"], true);
  EXPECT_EQ(sheet.chips()[1].toMap()["tooltip"], "Keep this tag");
  EXPECT_EQ(sheet.editNow().removeTags, std::set<std::string>{"sea"});

  // The rating line.
  EXPECT_EQ(sheet.ratingStatus(), "Rating stays as it is");
  sheet.pressStar(1);
  EXPECT_EQ(sheet.ratingStatus(), "Sets 1 star");
  sheet.pressStar(3);
  EXPECT_EQ(sheet.ratingStatus(), "Sets 3 stars");
  EXPECT_EQ(sheet.filledStars(), 3);
  // Pressing the star that is already set withdraws the choice, so the rating is left alone rather
  // than removed.
  sheet.pressStar(3);
  EXPECT_EQ(sheet.ratingStatus(), "Rating stays as it is");
  EXPECT_EQ(sheet.ratingButton(), "Remove");
  sheet.pressRatingButton();
  EXPECT_EQ(sheet.ratingStatus(), "Removes the rating");
  EXPECT_EQ(sheet.ratingButton(), "Keep");
  // ratingSet with no rating is what stands for removal; without the flag the files keep theirs.
  EXPECT_TRUE(sheet.editNow().ratingSet);
  sheet.pressRatingButton();
  EXPECT_EQ(sheet.ratingStatus(), "Rating stays as it is");
  EXPECT_FALSE(sheet.editNow().ratingSet);

  // The caption: blanks keep each one's, removing clears the field.
  sheet.setCaptionText("   ");
  EXPECT_FALSE(sheet.editNow().captionSet);
  sheet.setCaptionText("  At the lake ");
  EXPECT_EQ(sheet.editNow().caption, "At the lake");
  // Choosing removal also drops the typed text. The edit then has captionSet true and no caption,
  // which clears the field.
  sheet.toggleRemoveCaptions();
  EXPECT_EQ(sheet.captionText(), "");
  EXPECT_EQ(sheet.captionLabel(), "Removes the caption");
  EXPECT_TRUE(sheet.editNow().captionSet);
  EXPECT_FALSE(sheet.editNow().caption);
}

TEST(BulkEditSheet, OnlyTheMostFrequentTagsShowAndTabCompletesTheTypedOne) {
  TagCounts many;
  for (int i = 0; i < 30; ++i)
    many.push_back({"t" + std::to_string(i), 30 - i});
  BulkEditSheetModel big(30, many);
  // This checks how many chips appear, not which tags they carry.
  EXPECT_EQ(big.chips().size(), BulkEditSheetModel::kShownTags);

  BulkEditSheetModel sheet(2, {}, std::make_shared<FixedSuggestions>());
  // Only the piece after the last comma is completed. Picking replaces that "s" and leaves a comma
  // and a blank, ready for the next tag.
  sheet.setAddTagsText("Lake,  s");
  EXPECT_EQ(sheet.suggestions(), (QStringList{"Summer", "Sunset", "Sea"}));
  sheet.pickSuggestion("Sea");
  EXPECT_EQ(sheet.addTagsText(), "Lake, Sea, ");
  EXPECT_TRUE(sheet.suggestions().isEmpty()) << "nothing typed after the last comma";
  sheet.setAddTagsText("Lake,  sun");
  EXPECT_EQ(sheet.suggestions(), QStringList{"Sunset"});
  EXPECT_TRUE(sheet.completeTag());
  EXPECT_EQ(sheet.addTagsText(), "Lake, Sunset, ");
  EXPECT_FALSE(sheet.completeTag()) << "nothing typed after the last comma";
  sheet.setAddTagsText("xyz");
  EXPECT_FALSE(sheet.completeTag());
  // A sheet made without a suggester has nothing to complete with, and says so instead of failing.
  EXPECT_FALSE(BulkEditSheetModel(2, {}).completeTag());
}

TEST(BulkEdit, EachFilesPatchStartsFromItsOwnTags) {
  BulkEdit edit;
  edit.addTags = {"Sea", "trip"};
  edit.removeTags = {"sea", "old"};
  // Removal ignores case and comes first: "OLD" and "sea" go, "beach" stays, then "Sea" and "trip"
  // are appended.
  const Json patch = edit.patchFor(Json{{"tags", {"OLD", "beach", "sea"}}});
  EXPECT_EQ(patch, (Json{{"tags", {"beach", "Sea", "trip"}}})) << "a tag both removed and added stays";
  // No rating and 0 both write null, which clears the field; 9 is cut down to 5.
  struct Case {
    std::optional<int> rating;
    Json expected;
  } ratings[] = {{std::nullopt, nullptr}, {0, nullptr}, {3, 3}, {9, 5}};
  for (const auto& c : ratings) {
    BulkEdit rate;
    rate.ratingSet = true;
    rate.rating = c.rating;
    EXPECT_EQ(rate.patchFor(Json::object()), (Json{{"rating", c.expected}}));
  }
  BulkEdit caption;
  caption.captionSet = true;
  caption.caption = "  hi ";
  EXPECT_EQ(caption.patchFor(Json::object()), (Json{{"caption", "hi"}}));
  caption.caption.reset();
  EXPECT_EQ(caption.patchFor(Json::object()), (Json{{"caption", nullptr}}));
  EXPECT_TRUE(BulkEdit{}.isEmpty());
}

TEST(BulkEdit, EditDetailsCountsTagsAcrossSlicesWritesEachFileAndUndoes) {
  ombrel::testing::ActionsRig rig;
  rig.addAlbum("al");
  rig.addFile("a", "al", R"({"v":1,"kind":"image","tags":["beach","sea"],"caption":"old"})");
  rig.addFile("b", "al", R"({"v":1,"kind":"image","tags":["beach"]})");
  rig.addFile("c", "al", R"({"v":1,"kind":"image","tags":["Beach","sea"],"rating":2})");
  // The three files sit in three slices of the count query.
  std::vector<std::string> ids{"a"};
  // The ids "a", "b" and "c" land at positions 0, 600 and 1200. The filler ids have no rows and
  // add no tags.
  for (int i = 0; i < 599; ++i)
    ids.push_back("none" + std::to_string(i));
  ids.push_back("b");
  for (int i = 0; i < 599; ++i)
    ids.push_back("more" + std::to_string(i));
  ids.push_back("c");
  // Counting respects case, so "Beach" is separate from "beach". The 2 for "sea" adds up "a" and
  // "c", from the first and last slices.
  EXPECT_EQ(tagCountsOf(*rig.index.db, ids), (TagCounts{{"beach", 2}, {"sea", 2}, {"Beach", 1}}));

  QObject screen;
  EXPECT_FALSE(QCoro::waitFor(rig.actions->editDetails(&screen, {"a", "b", "c"}))) << "dismissed";
  ASSERT_EQ(rig.bulkEdit->shown.size(), 1u);
  EXPECT_EQ(rig.bulkEdit->shown[0].first, 3);
  BulkEdit edit;
  // Removing "beach" also takes "Beach" from file c, leaving "sea" and then the added "Trip".
  edit.removeTags = {"beach"};
  edit.addTags = {"Trip"};
  edit.ratingSet = true;
  edit.rating = 4;
  rig.bulkEdit->answer = edit;
  EXPECT_TRUE(QCoro::waitFor(rig.actions->editDetails(&screen, {"a", "b", "c"})));
  EXPECT_EQ(rig.meta("a")["tags"], (Json{"sea", "Trip"}));
  EXPECT_EQ(rig.meta("b")["tags"], (Json{"Trip"}));
  EXPECT_EQ(rig.meta("c")["tags"], (Json{"sea", "Trip"}));
  EXPECT_EQ(rig.meta("c")["rating"], 4);
  EXPECT_EQ(rig.meta("a")["caption"], "old");
  ASSERT_TRUE(rig.notices->last().entry);
  // rfind from position 0 tests only how the text starts, so whatever follows the count is free to
  // vary.
  EXPECT_EQ(rig.notices->last().text.rfind("3 items changed", 0), 0u) << rig.notices->last().text;
  rig.undo(rig.notices->last().entry);
  // Undo brings back each file's own earlier values: b's single tag and c's rating of 2.
  EXPECT_EQ(rig.meta("b")["tags"], (Json{"beach"}));
  EXPECT_EQ(rig.meta("c")["rating"], 2);
}

}  // namespace
}  // namespace ombrel::library
