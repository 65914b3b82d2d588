/*
 * Checks the helpers behind the album screens as plain calls with plain values: text for labels,
 * paths and names, the entries of an album's menu, and the search for the drop spot under a
 * pointer. Nothing is shared between the tests. Several cases sit on both sides of a limit, so
 * moving a limit by one fails here.
 */
#include "features/albums/screens/album_screen_texts.h"

#include <gtest/gtest.h>

#include "features/albums/screens/album_drop_spot.h"
#include "features/albums/screens/album_menu_choices.h"

namespace ombrel {
namespace {

TEST(AlbumScreenTexts, TypedCharacterStartsASearchOnlyForPrintableText) {
  // No value means that the key must not start a search; a value must come back byte for byte.
  // U+F8FF is the last code point of the private use area and U+F900 the first after it, so the
  // pair pins the upper bound. The lone 0xC3 opens a two-byte sequence that never ends.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a", "a"},
      {"É", "É"},
      {"日", "日"},
      {"/", std::nullopt},
      {"?", std::nullopt},
      {"", std::nullopt},  // arrows and function keys carry no text here
      {" ", std::nullopt},
      {"\t", std::nullopt},
      {"\x1b", std::nullopt},  // Escape
      {"\x7f", std::nullopt},
      {"\xEF\x9C\x80", std::nullopt},    // U+F700, a special key on other platforms
      {"\xEF\xA3\xBF", std::nullopt},    // U+F8FF
      {"\xEF\xA4\x80", "\xEF\xA4\x80"},  // U+F900 is a letter again
      {"\xC3", std::nullopt},            // broken UTF-8
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(typedCharacter(text), expected) << text;
}

TEST(AlbumScreenTexts, CountsShortcutsIndentsPathsAndNames) {
  EXPECT_EQ(withCount(std::nullopt, 1), "1 item");
  // A count of zero is still written out; only a missing count leaves the text off.
  EXPECT_EQ(withCount(std::nullopt, 0), "0 items");
  EXPECT_EQ(withCount("Vacation", 12), "Vacation · 12 items");
  EXPECT_EQ(withCount("Vacation", std::nullopt), "Vacation");
  EXPECT_EQ(withCount(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(withCount("", std::nullopt), std::nullopt);

  EXPECT_EQ(withShortcut("New album", "Ctrl+N"), "New album (Ctrl+N)");

  EXPECT_EQ(albumRowIndent(0), 16);
  // Five levels add 100 to the 16 of the top level, which fits 20 a level: 16 + 5 * 20 = 116.
  EXPECT_EQ(albumRowIndent(5), 116);
  EXPECT_EQ(albumRowIndent(7), albumRowIndent(5)) << "held at five";
  EXPECT_EQ(albumRowIndent(50), albumRowIndent(5));
  EXPECT_EQ(albumRowIndent(-3), 16);

  EXPECT_EQ(locationPath("/album/a%20b?x=1#top"), "/album/a b");
  EXPECT_EQ(locationPath("/albums"), "/albums");
  // "zz" is not hexadecimal and "%4" lacks its second digit, so both are copied as they stand.
  EXPECT_EQ(locationPath("/album/%zz%4"), "/album/%zz%4") << "broken escapes stay";
  EXPECT_EQ(locationPath("/album/%C3%A9"), "/album/é");

  EXPECT_EQ(submittedAlbumName("  Trip 2024 \n"), "Trip 2024");
  EXPECT_EQ(submittedAlbumName(" \t "), std::nullopt);
  EXPECT_EQ(submittedAlbumName(""), std::nullopt);
}

TEST(AlbumMenuEntries, OffersSelectAndKeepInOnlyWhenAskedAndDeletesLast) {
  // Folds label and destructive mark into one string, so a single comparison covers wording, order
  // and which entry deletes.
  auto labels = [](bool select, bool stores) {
    std::vector<std::string> out;
    for (const auto& entry : albumMenuEntries(select, stores))
      out.push_back(entry.label + (entry.destructive ? "!" : ""));
    return out;
  };
  EXPECT_EQ(labels(false, false), (std::vector<std::string>{"Rename", "Move to album", "New album inside",
                                                            "Share link...", "Delete album!"}));
  EXPECT_EQ(labels(true, true),
            (std::vector<std::string>{"Select", "Rename", "Move to album", "New album inside",
                                      "Share link...", "Keep in...", "Delete album!"}));
  for (const auto& entry : albumMenuEntries(true, true)) {
    AlbumMenuChoice back{};
    ASSERT_TRUE(albumMenuChoiceFromName(albumMenuChoiceName(entry.choice), back));
    EXPECT_EQ(back, entry.choice);
  }
  AlbumMenuChoice unknown{};
  EXPECT_FALSE(albumMenuChoiceFromName("format", unknown));
  EXPECT_FALSE(albumMenuIsPopup(699));
  EXPECT_TRUE(albumMenuIsPopup(700));
}

TEST(AlbumDropSpots, OnlyTheSpotUnderThePointerIsFoundEvenForOneAlbum) {
  const AlbumDropSpot row{"a1", "Trip", 1}, sidebar{"a1", "Trip", 2}, other{"a2", "Home", 3};
  EXPECT_FALSE(row.sameSpot(sidebar)) << "one album, two spots";
  EXPECT_TRUE(row.sameSpot(AlbumDropSpot{"a1", "Trip", 1}));
  // The last two areas overlap between y 20 and 40. The point (310, 30) lies in both, and the one
  // later in the list wins.
  const std::vector<AlbumDropArea> areas = {
      {sidebar, 0, 0, 200, 40}, {row, 300, 0, 200, 40}, {other, 300, 20, 200, 40}};
  EXPECT_EQ(albumDropSpotAt(areas, 10, 10)->token, 2u);
  EXPECT_EQ(albumDropSpotAt(areas, 310, 10)->token, 1u);
  EXPECT_EQ(albumDropSpotAt(areas, 310, 30)->token, 3u) << "the later area lies above";
  EXPECT_FALSE(albumDropSpotAt(areas, 250, 10));
  EXPECT_FALSE(albumDropSpotAt(areas, 200, 10)) << "the right edge is outside";
}

}  // namespace
}  // namespace ombrel
