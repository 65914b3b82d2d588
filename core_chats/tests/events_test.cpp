/*
 * Checks two things made from a chat's media: the text lines that describe an event, and the ways
 * a chat is split into events or months with their keys, labels and names. The helpers build media
 * from UTC times, and these go straight to the grouping and text functions, so each expected day
 * or size can be worked out by hand. Naming is tested last, on a hand-filled state that maps group
 * keys to names from several sources.
 */
#include <gtest/gtest.h>

#include "core_chats/src/events/chat_splits.h"
#include "core_chats/src/events/event_text.h"
#include "core_media/src/local_time.h"

namespace ombrel::chats::events_test {
namespace {

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kDay = 86'400'000;

int64_t utc(int y, int mo, int d, int h = 12, int mi = 0) {
  return media::utcToEpochMs({y, mo, d, h, mi, 0, 0});
}

// The default offset of 0 makes the sender's clock UTC, so dates in the tests read as written;
// nullopt stands for an unknown offset. The path comes from the time alone, so media sent at the
// same millisecond share it.
ChatMedia at(int64_t ms, std::optional<std::string> caption = std::nullopt, std::optional<int> offset = 0,
             std::optional<std::string> from = std::nullopt) {
  ChatMedia m;
  m.path = "p" + std::to_string(ms);
  m.kind = ChatMediaKind::photo;
  m.sentMs = ms;
  m.offsetMinutes = offset;
  m.caption = std::move(caption);
  m.from = std::move(from);
  return m;
}

// `counts[i]` media at noon of day `first + i`.
std::vector<ChatMedia> perDay(int64_t first, const std::vector<int>& counts) {
  std::vector<ChatMedia> media;
  // Media of one day are a minute apart, so from noon up to 720 fit before the next day begins. A
  // count of 0 leaves the day out, and the result is in time order.
  for (size_t i = 0; i < counts.size(); ++i)
    for (int k = 0; k < counts[i]; ++k)
      media.push_back(at(first + int64_t(i) * kDay + k * 60'000));
  return media;
}

// The three equal captions from Sam give one line, a line break becomes " / ", and captions or
// texts of only emoji and punctuation give none. Around the media, sent from 14:00 to 16:00, a
// text 23 hours before the first and one 11 hours after the last are kept; those at 25 and 13
// hours are dropped.
TEST(EventLines, CaptionsAndTextsUnderDayHeadings) {
  const int64_t sat = utc(2021, 6, 5, 14);  // Saturday 5 June
  std::vector<ChatMedia> media = {at(sat, "At the lake", 0, "Sam"), at(sat, "At the lake", 0, "Sam"),
                                  at(sat, "At the lake", 0, "Sam"), at(sat + kHour, "two\n   lines", 0),
                                  at(sat + 2 * kHour, "\xF0\x9F\x98\x80 !", 0)};
  std::vector<ChatText> texts = {
      {sat - 25 * kHour, "Kim", "too early"},       {sat - 23 * kHour, "Kim", "see you tomorrow"},
      {sat + 3 * kHour, "Kim", "\xF0\x9F\x91\x8D"}, {sat + 13 * kHour, std::nullopt, "home by midnight"},
      {sat + 15 * kHour, "Kim", "too late"},
  };
  EXPECT_EQ(eventLines(media, texts), (std::vector<std::string>{
                                          "# Fri 4 Jun",
                                          "Kim: see you tomorrow",
                                          "# Sat 5 Jun",
                                          "Sam: [with a photo] At the lake",
                                          "[with a photo] two / lines",
                                          "# Sun 6 Jun",
                                          "home by midnight",
                                      }));
  EXPECT_TRUE(eventLines({}, texts).empty());
}

TEST(EventLines, HeadingsFollowTheFirstSendersClock) {
  // 22:30 and 23:30 UTC are 00:30 and 01:30 on a clock two hours ahead: one day there, two in UTC.
  std::vector<ChatMedia> media = {at(utc(2021, 6, 4, 22, 30), "one", 120),
                                  at(utc(2021, 6, 4, 23, 30), "two", 120)};
  EXPECT_EQ(eventLines(media, {}),
            (std::vector<std::string>{"# Sat 5 Jun", "[with a photo] one", "[with a photo] two"}));
  // The second photo's offset is not borrowed for the first: with 120 minutes, 22:30 UTC would
  // already be 5 June.
  media[0].offsetMinutes = std::nullopt;
  media[1].sentMs = utc(2021, 6, 5, 0, 30);
  EXPECT_EQ(eventLines(media, {}).front(), "# Fri 4 Jun");
}

// The 40 far texts come to 203 characters a line, 8'120 in all, well over the budget of about
// 5'000. They are also longer and listed first, so neither input order nor length alone would let
// the nearer text of 150 characters in.
TEST(EventLines, TheBudgetKeepsCaptionsThenNearLongTexts) {
  const int64_t t = utc(2021, 6, 5);
  std::vector<ChatMedia> media = {at(t, std::string(300, 'c'))};
  std::vector<ChatText> texts;
  // Far long texts first, then two equal texts at one and two hours from the photo.
  for (int i = 0; i < 40; ++i)
    texts.push_back({t - 20 * kHour + i, "K", std::string(200, 'x')});
  texts.push_back({t + kHour, "K", std::string(150, 'n')});
  texts.push_back({t + 2 * kHour, "K", std::string(150, 'f')});
  auto lines = eventLines(media, texts);
  size_t total = 0;
  for (const auto& line : lines)
    total += line.size();
  bool caption = false, nearer = false;
  for (const auto& line : lines) {
    caption = caption || line == "[with a photo] " + std::string(300, 'c');
    nearer = nearer || line == "K: " + std::string(150, 'n');
  }
  EXPECT_TRUE(caption);
  EXPECT_TRUE(nearer);
  // Allows three characters a line on top of the budget.
  EXPECT_LT(total, 5000u + lines.size() * 3);
}

TEST(ChatSplits, GapGroupsAtThreeDaysAndAMillisecond) {
  // The first gap is exactly three days (259'200'000 ms) and keeps its media together; the second
  // is one millisecond longer and starts a new group.
  auto groups = gapGroups({at(0), at(259'200'000), at(2 * 259'200'000 + 1)});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size(), 2u);
  // Two outings of eight photos a month apart are events; one photo alone offers nothing.
  auto media = perDay(utc(2021, 6, 1), {8});
  auto later = perDay(utc(2021, 7, 1), {8});
  media.insert(media.end(), later.begin(), later.end());
  auto splits = splitsFor(media);
  ASSERT_EQ(splits.size(), 1u);
  EXPECT_EQ(splits[0].kind, ChatSplitKind::events);
  EXPECT_FALSE(splits[0].busyDays);
  EXPECT_EQ(chatGroupKey(ChatSplitKind::events, splits[0].groups[1]), "e:2021-07-01");
  EXPECT_TRUE(splitsFor({at(0)}).empty());
}

TEST(ChatSplits, BusyDaysAmongQuietOnes) {
  // Every day has a photo (median 1, threshold 8). Days 10 and 12 are busy: one range over day 11. Day 30
  // has 7: not busy. Day 20 is busy and its neighbours of 4 and 3 decide growth.
  std::vector<int> counts(40, 1);
  // Days 10 to 12 hold 8 + 1 + 8 = 17 media, the quiet day between included. Day 20 takes in day
  // 19 with its 4, giving 12, but not day 21 with its 3.
  counts[10] = 8, counts[12] = 8, counts[30] = 7, counts[20] = 8, counts[19] = 4, counts[21] = 3;
  const int64_t first = utc(2021, 1, 1);
  auto groups = busyDayGroups(perDay(first, counts));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size(), 17u);  // days 10 to 12
  EXPECT_EQ(groups[1].size(), 12u);  // days 19 and 20
  EXPECT_EQ(busyThreshold(0, {{0, 1}, {1, 1}, {2, 5}}), 8);
  // The median of 4, 4 and 100 is 4, so the one huge day does not raise the threshold. A median of
  // 4 gives 12, while the median of 1 above gives 8 and not 3.
  EXPECT_EQ(busyThreshold(0, {{0, 4}, {1, 4}, {22, 100}}), 12);
  // Busy days 1 and 4 are two ranges.
  std::vector<int> apart(30, 1);
  // Two quiet days lie between days 1 and 4, one more than the range above bridged, so they stay
  // apart. Day 8 misses the threshold by one and starts no range.
  apart[1] = 9, apart[4] = 9, apart[8] = 7;
  auto two = busyDayGroups(perDay(first, apart));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].size(), 9u);
}

TEST(ChatSplits, MonthsForLongChats) {
  std::vector<ChatMedia> media;
  // Every second day from 1 November 2020, so the last of the 60 falls on 27 February 2021.
  for (int i = 0; i < 60; ++i)
    media.push_back(at(utc(2020, 11, 1) + int64_t(i) * 2 * kDay));
  auto months = monthGroups(media);
  ASSERT_EQ(months.size(), 4u);  // November to February, across the new year
  EXPECT_EQ(chatGroupKey(ChatSplitKind::months, months[2]), "m:2021-01");
  auto splits = splitsFor(media);
  ASSERT_EQ(splits.back().kind, ChatSplitKind::months);
  // The 59 left still reach 25 February and touch the same four months, so the number of months
  // alone does not earn a months split.
  media.pop_back();
  // The check for empty comes first because back() on an empty vector is undefined.
  EXPECT_TRUE(splitsFor(media).empty() || splitsFor(media).back().kind != ChatSplitKind::months);
}

TEST(ChatSplits, LabelsAndSectionNames) {
  struct Case {
    int64_t a, b;
    std::string label;
  };
  // What both ends share is written once: the month and year within a month, only the year across
  // months, nothing across years.
  const std::vector<Case> cases = {
      {utc(2024, 3, 9), utc(2024, 3, 9, 18), "9 Mar 2024"},
      {utc(2024, 3, 9), utc(2024, 3, 12), "9\u201312 Mar 2024"},
      {utc(2024, 2, 28), utc(2024, 3, 3), "28 Feb \u2013 3 Mar 2024"},
      {utc(2023, 12, 30), utc(2024, 1, 2), "30 Dec 2023 \u2013 2 Jan 2024"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(groupLabel(ChatSplitKind::events, {at(c.a), at(c.b)}, "en_GB"), c.label);
  EXPECT_EQ(groupLabel(ChatSplitKind::months, {at(utc(2024, 3, 9))}, "en_GB"), "March 2024");

  ChatGroup typed = {at(utc(2024, 3, 9))}, fromMessages = {at(utc(2024, 4, 9))},
            place = {at(utc(2024, 5, 9))}, plain = {at(utc(2024, 6, 9))};
  ChatSplitState chat;
  chat.splits = {{ChatSplitKind::events, {typed, fromMessages, place, plain}, false}};
  // One group for each source of a name, in falling priority: typed, from messages, place, date.
  // The first group has both a typed and a message name, to show that the typed one wins.
  chat.typedNames = {{"e:2024-03-09", "Ski week"}};
  chat.messageNames = {{"e:2024-03-09", "ignored"}, {"e:2024-04-09", "Birthday"}};
  chat.places = {{"e:2024-05-09", "Lyon"}};
  EXPECT_TRUE(sectionNames(chat, "en_GB").empty());
  // Compares addresses: with no split chosen, the result is the shared empty split itself, not a
  // copy.
  EXPECT_EQ(&currentSplit(chat), &emptySplit());
  chat.split = ChatSplitKind::events;
  // The pointer leads into `chat.splits`, so it must not be used after that vector is reallocated.
  EXPECT_EQ(eventsSplit(chat), &chat.splits[0]);
  EXPECT_EQ(sectionName(chat, plain, "en_GB"), std::make_pair(ChatNameFrom::date, std::string("9 Jun 2024")));
  // A typed name stands alone, while message and place names get the date added. The group known
  // only by its date has no entry, though sectionName still gives it a label.
  EXPECT_EQ(sectionNames(chat, "en_GB"), (std::map<std::string, std::string>{
                                             {"e:2024-03-09", "Ski week"},
                                             {"e:2024-04-09", "Birthday, 9 Apr 2024"},
                                             {"e:2024-05-09", "Lyon, 9 May 2024"},
                                         }));
}

}  // namespace
}  // namespace ombrel::chats::events_test
