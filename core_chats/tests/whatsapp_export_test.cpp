/*
 * Checks how the text of a WhatsApp chat becomes a ChatThread: lines are split into headers and
 * continuations, the order of day and month is worked out over the whole chat, and files are
 * matched to the messages that name them. Tests go through read or call a single step, such as
 * parseWhatsAppLines or whatsAppOrder, by itself. Wall times become epoch times in the process's
 * local zone, which must be Europe/Berlin for the expected offsets to hold.
 */
#include "core_chats/src/readers/whatsapp_export.h"

#include <gtest/gtest.h>

#include "core_media/src/local_time.h"

namespace ombrel::chats::whatsapp_test {
namespace {

constexpr int64_t kNow = 1'767'225'600'000;  // 2026-01-01T00:00:00Z

// Gives the epoch milliseconds of a local wall time; the name holds only because the test
// environment sets the zone to Europe/Berlin before the tests run.
int64_t berlin(int y, int mo, int d, int h, int mi, int s = 0) {
  return media::localToEpochMs({y, mo, d, h, mi, s, 0});
}

// Family is the name the title is made from. paths lists the files of the export, none by default,
// so a file named in the text is then not found.
ChatThread read(const std::string& text, const std::vector<std::string>& paths = {}) {
  return readWhatsAppChat(paths, text, "Family", kNow);
}

TEST(WhatsAppLines, HeadersInEveryPhoneFormat) {
  struct Case {
    std::string line;
    int64_t ms;
    std::string from;
    std::string text;
  };
  // Each line is read as a chat of its own, and the 31 in it settles which number is the day.
  // 12:30 AM is 0:30 and 12:05 p.m. stays 12:05; a time without a marker is on the 24-hour clock.
  // The rows also cover a narrow no-break space before AM, direction marks around the name and
  // Arabic-Indic digits. The note about editing is cut from the text.
  const std::vector<Case> cases = {
      {"[31.12.20, 21:41:05] Sam: hi", berlin(2020, 12, 31, 21, 41, 5), "Sam", "hi"},
      {"12/31/20, 9:41 PM - Sam: hi", berlin(2020, 12, 31, 21, 41), "Sam", "hi"},
      {"2020-12-31, 21:41 - Sam: hi", berlin(2020, 12, 31, 21, 41), "Sam", "hi"},
      {"\u200e[12/31/20, 12:30:00\u202fAM] \u200eSam\u200f: hi", berlin(2020, 12, 31, 0, 30), "Sam", "hi"},
      {"[31/12/2020 12:05 p.m.] Sam: noon", berlin(2020, 12, 31, 12, 5), "Sam", "noon"},
      {"31.12.20, 21:41 \u2013 Kim L.: a: b <This message was edited>", berlin(2020, 12, 31, 21, 41),
       "Kim L.", "a: b"},
      {"\u0663\u0661/\u0661\u0662/\u0662\u0660 \u0669:\u0664\u0661 - Sam: hi", berlin(2020, 12, 31, 9, 41),
       "Sam", "hi"},
  };
  for (const auto& c : cases) {
    auto thread = read(c.line);
    ASSERT_EQ(thread.texts.size(), 1u) << c.line;
    EXPECT_EQ(thread.texts[0].sentMs, c.ms) << c.line;
    EXPECT_EQ(thread.texts[0].from, c.from) << c.line;
    EXPECT_EQ(thread.texts[0].text, c.text) << c.line;
  }
}

TEST(WhatsAppLines, WhatIsNoHeaderContinuesTheMessage) {
  // A lone carriage return ends a line too. The hour 13 cannot go with PM, so that line joins the
  // message before it, as does the plain line that follows. The line about joining has no sender
  // and colon, and the 2008 message is too early: neither becomes a text or is added to the first
  // one.
  auto thread = read(
      "12/31/20, 9:41 PM - Sam: hi\r12/31/20, 13:05 PM - Sam: not a header\r\nsecond line\n"
      "12/31/20, 9:42 PM - Sam joined using this group's invite link\n"
      "08/01/2008, 10:00 - Sam: too early\n"
      "12/31/20, 9:43 PM - Kim: \u200eimage omitted\n"
      "12/31/20, 9:44 PM - Kim: <Media omitted>\n"
      "12/31/20, 9:45 PM - Kim: GIF weggelassen\n"
      "12/31/20, 9:46 PM - Kim: \u200eThis message was deleted\n");
  ASSERT_EQ(thread.texts.size(), 1u);
  EXPECT_EQ(thread.texts[0].text, "hi\n12/31/20, 13:05 PM - Sam: not a header\nsecond line");
  // The three omitted notes count; the deleted message counts neither as missing nor as a text.
  EXPECT_EQ(thread.missing, 3);
}

TEST(WhatsAppLines, BodiesComeOutAsValidUtf8WhateverTheBreaksAndBytes) {
  // A cut sequence such as E2 80 becomes one U+FFFD, not one for each byte. White space goes from
  // the ends of lines, and empty lines at the end of a body go too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Broken by '\n' alone and well formed: the text as written.
      {"12/31/20, 9:41 PM - Sam: caf\u00e9\n  and more  \n\n", "caf\u00e9\nand more"},
      // Other breaks join with '\n'; ill-formed bytes read as U+FFFD, in the header's line and after it.
      {"12/31/20, 9:41 PM - Sam: caf\xff\r\nnext \xe2\x80 line\rthird", "caf\ufffd\nnext \ufffd line\nthird"},
      {"12/31/20, 9:41 PM - Sam: ok\nnext \xc3\nthird", "ok\nnext \ufffd\nthird"},
      // A line terminator inside a line keeps it from being a header.
      {"12/31/20, 9:40 PM - Sam: first\n12/31/20, 9:41 PM - Sam: a\u2028b\n12/31/20, 9:42 PM - Sam: \x0c",
       "first\n12/31/20, 9:41 PM - Sam: a\u2028b\n12/31/20, 9:42 PM - Sam:"},
      // Marks go, and a line opened by U+200E is the app's own note.
      {"12/31/20, 9:41 PM - \u200eSam: \u2066hi\u2069 \u200f\n\u200eedited\n \ufeffthere", "hi\nthere"},
  };
  for (const auto& [text, body] : cases) {
    auto thread = read(text);
    ASSERT_EQ(thread.texts.size(), 1u) << text;
    EXPECT_EQ(thread.texts[0].from, "Sam") << text;
    EXPECT_EQ(thread.texts[0].text, body) << text;
  }
}

// ASCII lines are read by hand, all others by the pattern: a leading direction mark, which the pattern
// allows and which leaves the rest as it is, sends the same line to the pattern, whose reading must agree.
TEST(WhatsAppLines, AsciiHeadersReadAsThePatternReadsThem) {
  std::vector<std::string> lines = {
      "1/2/21, 10:00 - A: b",
      "[1.2.21, 10:00:00] A: b",
      "[2021-02-01 10.00.59] A: b",
      "1/2/21, 10:00 PM - A: b",
      "1/2/21, 12:00 am - A: b",
      "1/2/21, 13:00 PM - A: b",
      "1/2/21, 10:00 p.m. - A: b",
      "1/2/21, 10:00 a. m.] A: b",
      "1/2/21, 10:00pm] A: b",
      "1/2/21, 10:00 a - A: b",
      "1/2/21, 10:00 AM- A: b",
      "1/2/21, 10:00 AM.A: b",
      "1/2/21, 10:00]A: b",
      "1/2/21, 10:00]\tA: b",
      "1/2/21, 10:00\t-\tA: b",
      "1/2/21, 10:00 -\tA: b",
      "1/2/21, 10:00]\x01"
      "A: b",
      "1/2/21, 10:00 \x1f- A: b",
      std::string("1/2/21, 10:00]\0A: b", 19),
      "1/2/21,10:00 - A: b",
      "1/2/21,   10:00 - A: b",
      "1/2/21\t10:00 - A: b",
      "12345/2/21, 10:00 - A: b",
      "1/123/21, 10:00 - A: b",
      "1/2/12345, 10:00 - A: b",
      "1/2-21, 10:00 - A: b",
      "1/2/21, 100:00 - A: b",
      "1/2/21, 10:000 - A: b",
      "1/2/21, 10:00:5 - A: b",
      "1/2/21, 10:00:000 - A: b",
      "1/2/21, 10:00:60 - A: b",
      "1/2/21, 24:00 - A: b",
      "1/2/21, 10:60 - A: b",
      "31/12/21, 10:00 -  A  :  b",
      "1/2/21, 10:00 - : b",
      "1/2/21, 10:00 - no sender here",
      "1/2/21, 10:00 - A: b: c",
      "[[1/2/21, 10:00] A: b",
      "1/2/21, 10:00 -",
      "1/2/21, 10:00 - ",
      "1/2/21, 10:00]",
      "1/2/21, 10:00",
      "1/2/21",
      "[",
  };
  // The line follows a valid first message, so the count at the front tells how it was read: 2
  // when it is a message of its own, 1 when it is not. Fields print only for 2, since back() would
  // otherwise give the first message.
  auto reading = [](const std::string& line) {
    const std::string text = "1/1/21, 09:00 - X: first\n" + line;
    const WhatsAppLines read = parseWhatsAppLines(text);
    std::string out = std::to_string(read.messages.size());
    const WhatsAppMessage& m = read.messages.back();
    if (read.messages.size() == 2)
      out += " " + std::to_string(m.first) + "/" + std::to_string(m.second) + "/" + std::to_string(m.third) +
             (m.yearFirst ? " year first " : " ") + std::to_string(m.hour) + ":" + std::to_string(m.minute) +
             ":" + std::to_string(m.second_) + " [" + std::string(m.sender) + "] [" + std::string(m.body) +
             "]";
    return out;
  };
  int headers = 0;
  for (const auto& line : lines) {
    const std::string byHand = reading(line);
    EXPECT_EQ(byHand, reading("\u200e" + line)) << line;
    headers += byHand.starts_with("2");
  }
  // Agreement alone would also hold if both readings refused every line, so the number of lines
  // taken as headers is fixed as well. It has to change when a header is added to the list.
  EXPECT_EQ(headers, 21);
  // The three date numbers come out in the order written, before day and month are told apart,
  // while the hour is already on the 24-hour clock: 9:05 pm gives 21, and 12 a.m. gives 0.
  EXPECT_EQ(reading("12/31/2021,  9:05 pm - Kim: x"), "2 12/31/2021 21:5:0 [Kim] [x]");
  EXPECT_EQ(reading("[2021.12.31 12:00:59 a.m.] Kim: x"), "2 2021/12/31 year first 0:0:59 [Kim] [x]");
}

TEST(WhatsAppLines, OnlyAShortNoteCountsAsOmittedMedia) {
  // Each accented letter takes two bytes in UTF-8, so the last two rows show that the length limit
  // counts characters: 34 still make a note, 44 do not. Cutting at 40 bytes keeps 20 whole
  // letters.
  std::string accents;
  for (int i = 0; i < 30; ++i)
    accents += "\u00e9";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"image omitted", true},
      {"   IMAGE Omitted" + std::string(30, ' '), true},  // white space is trimmed before the length counts
      {"image omitted\u200f" + std::string(30, ' '), true},
      {"text \u200eimage omitted", true},  // what stands before U+200E does not count
      {"I omitted the image from the album, it was blurry", false},
      {accents + " image omitted", false},               // 44 characters in 74 bytes
      {accents.substr(0, 40) + " image omitted", true},  // 34 characters in 54 bytes
  };
  for (const auto& [body, omitted] : cases) {
    auto thread = read("12/31/20, 9:41 PM - Sam: " + body);
    EXPECT_EQ(thread.missing, omitted ? 1 : 0) << body;
    EXPECT_EQ(thread.texts.size(), omitted ? 0u : 1u) << body;
  }
}

TEST(WhatsAppOrder, ByLargeNumbersElseByFewestBackwardSteps) {
  auto order = [](const std::string& text) { return whatsAppOrder(parseWhatsAppLines(text)); };
  // 13 can only be a day, and that decides alone, although the chat then steps back from 13 to 2
  // January.
  EXPECT_EQ(order("13/01/21, 10:00 - A: x\n02/01/21, 10:00 - A: x"), WhatsAppOrder::dayMonth);
  EXPECT_EQ(order("01/13/21, 10:00 - A: x\n01/02/21, 10:00 - A: x"), WhatsAppOrder::monthDay);
  // Neither: day-month steps back once (2 Jan, 2 Mar, 3 Jan), month-day never.
  EXPECT_EQ(order("02/01/21, 10:00 - A: x\n02/03/21, 10:00 - A: x\n03/01/21, 10:00 - A: x"),
            WhatsAppOrder::monthDay);
  // Both readings run forward here, from 1 to 3 February or from 2 January to 2 March, and the tie
  // goes to day-month.
  EXPECT_EQ(order("01/02/21, 10:00 - A: x\n03/02/21, 10:00 - A: x"), WhatsAppOrder::dayMonth);
  // Both seen: counted as well.
  EXPECT_EQ(order("13/01/21, 10:00 - A: x\n01/13/21, 10:00 - A: x"), WhatsAppOrder::dayMonth);
}

TEST(WhatsAppMedia, AttachmentsKeepSenderTimeAndCaption) {
  const std::vector<std::string> paths = {
      "c/00000012-PHOTO-2021-06-01-10-00-00.jpg",
      "c/IMG-20210601-WA0003.jpg",
      "c/VID-20210602-WA0001.mp4",
      "c/00000013-AUDIO-2021-06-01-10-00-00.opus",
      "c/PTT-20210601-WA0001.opus",
      "c/card.vcf",
      "c/holiday.jpg",
  };
  // No number above 12 decides here and both orders run forward, so 01.06 is 1 June by the tie
  // rule. A file goes to the first message that names it, and the line after the file name becomes
  // its caption.
  auto thread = read(
      "[01.06.21, 10:00:00] Sam: \u200e<attached: 00000012-PHOTO-2021-06-01-10-00-00.jpg>\n"
      "01.06.21, 11:00 - Kim: IMG-20210601-WA0003.jpg (file attached)\nBeach day\n"
      "01.06.21, 11:05 - Kim: IMG-20210601-WA0003.jpg again\n"
      "01.06.21, 11:06 - Kim: IMG-20210601-WA0009.jpg (file attached)\nnot exported\n"
      "03.06.21, 09:00 - Kim: last\n",
      paths);
  // Two files named by messages and two leftovers. The opus files and the card are left out and do
  // not count as missing either.
  ASSERT_EQ(thread.media.size(), 4u);
  EXPECT_EQ(thread.media[0].path, "c/00000012-PHOTO-2021-06-01-10-00-00.jpg");
  EXPECT_EQ(thread.media[0].from, "Sam");
  EXPECT_EQ(thread.media[0].caption, std::nullopt);
  EXPECT_EQ(thread.media[0].sentMs, berlin(2021, 6, 1, 10, 0));
  EXPECT_EQ(thread.media[0].offsetMinutes, 120);
  EXPECT_EQ(thread.media[1].path, "c/IMG-20210601-WA0003.jpg");
  EXPECT_EQ(thread.media[1].caption, "Beach day");
  EXPECT_EQ(thread.media[1].kind, ChatMediaKind::photo);
  // Leftovers: the Android name dates at noon, a plain name takes the chat's last time.
  EXPECT_EQ(thread.media[2].path, "c/VID-20210602-WA0001.mp4");
  EXPECT_EQ(thread.media[2].sentMs, berlin(2021, 6, 2, 12, 0));
  EXPECT_EQ(thread.media[2].from, std::nullopt);
  EXPECT_EQ(thread.media[3].path, "c/holiday.jpg");
  EXPECT_EQ(thread.media[3].sentMs, berlin(2021, 6, 3, 9, 0));
  // Indexes run on through the leftovers, which come after the files that messages name.
  for (size_t i = 0; i < thread.media.size(); ++i)
    EXPECT_EQ(thread.media[i].index, int(i));
  // A message naming a file the export lacks keeps its text; a second naming adds nothing.
  ASSERT_EQ(thread.texts.size(), 3u);
  EXPECT_EQ(thread.texts[0].text, "IMG-20210601-WA0003.jpg again");
  EXPECT_EQ(thread.texts[1].text, "IMG-20210601-WA0009.jpg (file attached)\nnot exported");
  // A named but absent file does not add to missing, unlike an omitted note.
  EXPECT_EQ(thread.missing, 0);
}

TEST(WhatsAppMedia, KindsAndNameTimes) {
  // The tag in a WhatsApp file name goes before the extension: a DOC name ending in .jpg is other,
  // and an STK name is a sticker. Without a tag the extension decides, in upper or lower case.
  const std::vector<std::pair<std::string, ChatMediaKind>> kinds = {
      {"00000012-PHOTO-2021-06-01-10-00-00.jpg", ChatMediaKind::photo},
      {"00000012-STICKER-2021-06-01-10-00-00.webp", ChatMediaKind::sticker},
      {"00000012-AUDIO-2021-06-01-10-00-00.opus", ChatMediaKind::other},
      {"STK-20210601-WA0001.webp", ChatMediaKind::sticker},
      {"DOC-20210601-WA0001.jpg", ChatMediaKind::other},
      {"a/b.HEIC", ChatMediaKind::photo},
      {"clip.3gp", ChatMediaKind::video},
      {"fun.gif", ChatMediaKind::gif},
      {"README", ChatMediaKind::other},
  };
  for (const auto& [path, kind] : kinds)
    EXPECT_EQ(mediaKindOf(path), kind) << path;
  // The pair holds the time and Berlin's offset on that date, 120 minutes in June and 60 in
  // January. A name with a date but no time of day is set to noon, and the impossible month 13
  // gives no time at all.
  EXPECT_EQ(mediaFileTime("x/00000012-PHOTO-2021-06-01-10-20-30.jpg"),
            std::make_pair(berlin(2021, 6, 1, 10, 20, 30), 120));
  EXPECT_EQ(mediaFileTime("IMG-20210101-WA0001.jpg"), std::make_pair(berlin(2021, 1, 1, 12, 0), 60));
  EXPECT_EQ(mediaFileTime("00000012-PHOTO-2021-13-01-10-20-30.jpg"), std::nullopt);
  EXPECT_EQ(mediaFileTime("photo.jpg"), std::nullopt);
}

TEST(WhatsAppTitles, FromNamesInSeveralLanguages) {
  // The opening words go together with the linking word or dash, in upper or lower case. A name
  // without that form stays as it is, even when it is blank.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"WhatsApp Chat with Family", "Family"}, {"WhatsApp Chat - Family", "Family"},
      {"WhatsApp-Chat mit Family ", "Family"}, {"whatsapp chat avec Famille", "Famille"},
      {"whatsapp_backup", "whatsapp_backup"},  {"  ", "  "},
  };
  for (const auto& [name, title] : cases)
    EXPECT_EQ(whatsAppTitle(name), title) << name;
  // An empty text still gives a thread. Its id is in lower case, with the ends trimmed and the run
  // of spaces made one.
  EXPECT_EQ(readWhatsAppChat({}, "", "  Book   Club ", kNow).id, "whatsapp:book club");
  EXPECT_EQ(stripMarks("\u200eA\u2066B\ufeff"), "AB");
}

TEST(WhatsAppLines, AHugeSingleLineCostsBoundedWork) {
  // 8 << 20 is 8 MiB of one letter before .jpg. A search for file names that started again at each
  // letter would make about 8 million long tries and show up as a very slow test. No file of that
  // name is in the export, so the message stays a text.
  std::string text = "01.06.21, 11:00 - Kim: " + std::string(8 << 20, 'a') + ".jpg";
  auto thread = read(text);
  EXPECT_EQ(thread.texts.size(), 1u);
  EXPECT_TRUE(thread.media.empty());
}

}  // namespace
}  // namespace ombrel::chats::whatsapp_test
