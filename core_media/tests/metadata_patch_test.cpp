/*
 * Checks the helpers that clean user-typed tags and captions and turn them into small JSON patches
 * holding only the changed key.
 */
#include "core_media/src/metadata_patch.h"

#include <gtest/gtest.h>

namespace ombrel::media {
namespace {

using Tags = std::vector<std::string>;

TEST(SplitTagList, NormalisesSpacesAndCase) {
  // The first spelling seen is kept.
  EXPECT_EQ(splitTagList({"Beach", "beach ", "BEACH"}), Tags{"Beach"});
  // Inner runs of white space shrink to one space, blanks vanish, and case is also ignored for
  // accented letters.
  EXPECT_EQ(splitTagList({" a\t\tb  c ", "   ", "", "Été", "ÉTÉ"}), (Tags{"a b c", "Été"}));
}

TEST(CaptionPatch, TrimmedTextOrRemoval) {
  // U+3000, the wide ideographic space, is trimmed too.
  EXPECT_EQ(captionPatch("  Sunset \u3000"), (Json{{"caption", "Sunset"}}));
  // A null value stands for removal.
  EXPECT_EQ(captionPatch(" \n "), (Json{{"caption", nullptr}}));
  EXPECT_EQ(captionPatch(std::nullopt), (Json{{"caption", nullptr}}));
}

TEST(TagsPatch, RemovesThenAdds) {
  Json meta = {{"tags", {"Beach", "Sea"}}};
  EXPECT_EQ(tagsPatch(meta, {"beach"}), (Json{{"tags", {"Sea"}}}));
  // Removal runs first, so Beach returns at the end.
  EXPECT_EQ(tagsPatch(meta, {"beach"}, {"Beach"}), (Json{{"tags", {"Sea", "Beach"}}}));
  EXPECT_EQ(tagsPatch(meta, {}, {"SEA"}), (Json{{"tags", {"Beach", "Sea"}}}));
}

TEST(TagsPatch, RemovalComparesRawText) {
  Json meta = {{"tags", {"big  sea"}}};
  // The stored tag has two spaces and does not match, yet it is written back normalised.
  EXPECT_EQ(tagsPatch(meta, {"big sea"}), (Json{{"tags", {"big sea"}}}));
}

TEST(TagsPatch, MissingOrOddTags) {
  EXPECT_EQ(tagsPatch(Json::object(), {}, {" x ", "X"}), (Json{{"tags", {"x"}}}));
  EXPECT_EQ(tagsPatch(Json{{"tags", "x"}}, {}, {"y"}), (Json{{"tags", {"y"}}}));
  Json mixed = {{"tags", {"a", 1, nullptr, "b"}}};
  EXPECT_EQ(tagsPatch(mixed, {}), (Json{{"tags", {"a", "b"}}}));
}

}  // namespace
}  // namespace ombrel::media
