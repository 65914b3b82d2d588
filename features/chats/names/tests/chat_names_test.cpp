/*
 * Feeds fixed titles to eventTitleClean and compares the exact results, then checks the length
 * limit, the state words and the stored setting. The table pairs each title with a chat name,
 * since a title equal to the chat's own name must give nothing.
 */
#include "features/chats/names/chat_names.h"

#include <gtest/gtest.h>

namespace ombrel::chats::names_test {

struct CleanCase {
  const char* title;
  const char* chat;
  std::optional<std::string> clean;
};

// "2023" and a bare pair of quotes are emptied by the stripping and so give nothing, while 1899,
// 2100 and 20233 stay because the pattern wants a whole four-digit number starting with 19 or 20.
TEST(ChatNames, titlesAreTidiedForAnAlbum) {
  const CleanCase cases[] = {
      {"\u201EBeach Weekend 2023.\u201C", "Family", "Beach Weekend"},
      {"  'ski trip'  \nand more lines", "Family", "Ski trip"},
      {"family", "  Family ", std::nullopt},
      {"UNCLEAR", "Family", std::nullopt},
      {"2023", "Family", std::nullopt},
      {"\u00AB\u00BB", "Family", std::nullopt},
      {"one two three four five six seven eight nine", "Family", "One two three four five six"},
      {"Party 1899 at 2100 in 20233", "Family", "Party 1899 at 2100 in 20233"},
      {"- Garden   party, -", "Family", "Garden party"},
      {"\u00e9t\u00e9 au lac", "Famille", "\u00c9t\u00e9 au lac"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(eventTitleClean(c.title, c.chat), c.clean) << c.title;
}

TEST(ChatNames, aLongTitleKeepsItsFirst48Characters) {
  // ASCII only, so bytes and UTF-16 units agree and substr gives the expected cut.
  const std::string sixty = "Abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh";
  ASSERT_EQ(sixty.size(), 60u);
  EXPECT_EQ(eventTitleClean(sixty, "x"), sixty.substr(0, 48));
  // Cut at a space, the trailing space goes.
  EXPECT_EQ(eventTitleClean(std::string(47, 'a') + " bcd", "x"), "A" + std::string(46, 'a'));
}

TEST(ChatNames, statesAndTheSetting) {
  EXPECT_EQ(chatNamesStateOf("available"), ChatNamesState::available);
  EXPECT_EQ(chatNamesStateOf("notReady"), ChatNamesState::notReady);
  EXPECT_EQ(chatNamesStateOf("os"), ChatNamesState::os);
  EXPECT_EQ(chatNamesStateOf("Available"), ChatNamesState::unknown);
  EXPECT_EQ(chatNamesStateText(ChatNamesState::off), "ChatNamesState.off");
  EXPECT_TRUE(namesFromMessagesOn(std::nullopt));
  EXPECT_TRUE(namesFromMessagesOn("1"));
  EXPECT_FALSE(namesFromMessagesOn("0"));
}

}  // namespace ombrel::chats::names_test
