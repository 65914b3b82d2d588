/*
 * Feeds small result.json texts to readTelegramExport and checks the threads it returns or the
 * failure it throws. readJson supplies the file paths, the folder and the clock; problemOf and
 * digestOf turn an outcome into one string, so that many inputs can be compared in a table.
 * Failures come as ChatExportProblem with a message for the user, or as ChatFormatError for a
 * malformed list item. The later table fixes how duplicate members, wrong types and out-of-range
 * numbers are read.
 */
#include "core_chats/src/readers/telegram_export.h"

#include <gtest/gtest.h>

namespace ombrel::chats::telegram_test {
namespace {

// The current time handed to the reader, in milliseconds, fixed so that it does not come from the
// machine's clock.
constexpr int64_t kNow = 1'767'225'600'000;  // 2026-01-01T00:00:00Z

// paths stands for the files the export holds, and folder goes before a file name from the JSON:
// with folder exp, photos/a.jpg is found as exp/photos/a.jpg. ChatExport_2021 is the title a lone
// unnamed chat falls back to.
std::vector<ChatThread> readJson(const std::string& json, const std::set<std::string>& paths = {},
                                 const std::string& folder = "") {
  return readTelegramExport(folder, paths, "ChatExport_2021", json, kNow);
}

// Catches ChatExportProblem alone; a ChatFormatError passes through, which is why the malformed
// list item is checked with EXPECT_THROW and not in a table row.
std::string problemOf(const std::string& json) {
  try {
    readJson(json);
  } catch (const ChatExportProblem& p) {
    return p.message();
  }
  return "read";
}

TEST(TelegramExport, RefusesWhatIsNoExport) {
  // Seventy arrays inside each other are well-formed JSON, so this input is refused for its depth
  // alone, with the same message as broken text.
  std::string deep(70, '[');
  deep += std::string(70, ']');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "The result.json of this export does not read as JSON."},
      {"{\"messages\":" + deep + "}", "The result.json of this export does not read as JSON."},
      {"[1]", "This result.json is not a Telegram export."},
      {"{\"chats\":{\"list\":[]}}",
       "This export has no chats in it. Export again with the chat history ticked."},
      {"{\"messages\":{}}", "This export has no chats in it. Export again with the chat history ticked."},
  };
  for (const auto& [json, problem] : cases)
    EXPECT_EQ(problemOf(json), problem) << json;
  EXPECT_THROW(readJson("{\"chats\":{\"list\":[1]}}"), ChatFormatError);
}

TEST(TelegramExport, TitlesAndIds) {
  // Without a name the title is the export's name, and without an id the id is made from the
  // lower-cased title.
  auto single = readJson("{\"messages\":[]}");
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].title, "ChatExport_2021");
  EXPECT_EQ(single[0].id, "telegram:chatexport_2021");
  // Among several chats, one without a name becomes Saved Messages by its type or else Telegram
  // chat, not the export's name. Numbers and strings both serve as ids, and white space around a
  // name goes.
  auto full = readJson(
      "{\"chats\":{\"list\":[{\"type\":\"saved_messages\",\"messages\":[]},{\"id\":4242,\"messages\":[]}]},"
      "\"left_chats\":{\"list\":[{\"id\":\"x1\",\"name\":\"  Friends \",\"messages\":[]}]}}");
  ASSERT_EQ(full.size(), 3u);
  EXPECT_EQ(full[0].title, "Saved Messages");
  EXPECT_EQ(full[1].title, "Telegram chat");
  EXPECT_EQ(full[1].id, "telegram:4242");
  EXPECT_EQ(full[2].title, "Friends");
  EXPECT_EQ(full[2].id, "telegram:x1");
  // Each emoji takes 4 bytes, so the 800 bytes expected are 200 whole characters of the 250: the
  // title is cut between characters, not inside one.
  std::string longName;
  for (int i = 0; i < 250; ++i)
    longName += "\xF0\x9F\x98\x80";
  auto clipped = readJson("{\"name\":\"" + longName + "\",\"messages\":[]}");
  EXPECT_EQ(clipped[0].title, longName.substr(0, 800));
}

TEST(TelegramExport, MediaTimesAndTexts) {
  const std::set<std::string> paths = {"exp/photos/a.jpg", "exp/video/v.mp4", "exp/files/gif.mp4"};
  // The time 1622541600 is 10:00 UTC on 2021-06-01, so a date of 12:00 that day gives an offset of
  // 120 minutes. The service message, the forwarded text and the text dated 100 seconds into 1970
  // yield nothing; the last does not fall back to its date field. The entry that is a plain string
  // is skipped.
  auto threads = readJson(R"js({"name":"Trip","id":7,"messages":[
    {"type":"service","date_unixtime":"1622541600","photo":"photos/a.jpg"},
    {"type":"message","date_unixtime":"1622541600","date":"2021-06-01T12:00:00","from":"Sam",
     "photo":"photos/a.jpg","text":["Look ",{"type":"link","text":"here"}," now"]},
    {"type":"message","date_unixtime":1622541660,"date":"2021-06-02T01:01:00","from":"Kim",
     "file":"video/v.mp4","media_type":"video_file","forwarded_from":"Chan","text":""},
    {"type":"message","date_unixtime":1622541720,"file":"files/gif.mp4","media_type":"animation"},
    {"type":"message","date_unixtime":100,"date":"2021-06-01T12:00:00","text":"1970"},
    {"type":"message","date":"2021-06-01T12:00:00","from":"","text":"  wall only  "},
    {"type":"message","date_unixtime":1622541600,"from":"Kim","forwarded_from":"Chan","text":"fwd"},
    {"type":"message","date_unixtime":1622541600,"photo":"(File not included. Change data exporting settings to download.)"},
    {"type":"message","date_unixtime":1622541600,"photo":"../photos/a.jpg"},
    {"type":"message","date_unixtime":1622541600,"file":"photos/none.mp4","mime_type":"video/mp4"},
    {"type":"message","date_unixtime":1622541600,"file":"(pdf)","mime_type":"application/pdf"},
    "junk"
  ]})js",
                          paths, "exp");
  ASSERT_EQ(threads.size(), 1u);
  const auto& t = threads[0];
  EXPECT_EQ(t.id, "telegram:7");
  ASSERT_EQ(t.media.size(), 3u);
  EXPECT_EQ(t.media[0].path, "exp/photos/a.jpg");
  EXPECT_EQ(t.media[0].sentMs, 1'622'541'600'000);
  EXPECT_EQ(t.media[0].offsetMinutes, 120);
  EXPECT_EQ(t.media[0].caption, "Look here now");
  EXPECT_EQ(t.media[0].from, "Sam");
  EXPECT_FALSE(t.media[0].forwarded);
  EXPECT_EQ(t.media[1].kind, ChatMediaKind::video);
  EXPECT_TRUE(t.media[1].forwarded);
  // An empty text gives no caption, not an empty one.
  EXPECT_EQ(t.media[1].caption, std::nullopt);
  EXPECT_EQ(t.media[1].offsetMinutes, std::nullopt);  // 15 hours apart
  EXPECT_EQ(t.media[2].kind, ChatMediaKind::gif);
  EXPECT_EQ(t.media[2].index, 2);
  // Counts the photo not included, the path through ".." and the absent mp4. The pdf is absent
  // too, but its kind is other, which does not count.
  EXPECT_EQ(t.missing, 3);
  ASSERT_EQ(t.texts.size(), 1u);
  EXPECT_EQ(t.texts[0].text, "wall only");
  EXPECT_EQ(t.texts[0].from, std::nullopt);
  // Without date_unixtime the date is read as UTC: 12:00 gives 1622548800, not the 10:00 UTC that
  // a Berlin wall time would give.
  EXPECT_EQ(t.texts[0].sentMs, 1'622'548'800'000);
}

TEST(TelegramExport, MediaKindsFromTypeAndMime) {
  // media_type decides before mime_type: a voice message is other even with image/jpeg. The MIME
  // type is matched without regard to case, and a file that is no string yields other although its
  // MIME type says image.
  const std::vector<std::pair<std::string, ChatMediaKind>> cases = {
      {R"({"file":"a","media_type":"video_message"})", ChatMediaKind::video},
      {R"({"file":"a","media_type":"sticker"})", ChatMediaKind::sticker},
      {R"({"file":"a","media_type":"voice_message","mime_type":"image/jpeg"})", ChatMediaKind::other},
      {R"({"file":"a","mime_type":"IMAGE/GIF"})", ChatMediaKind::gif},
      {R"({"file":"a","mime_type":"image/png"})", ChatMediaKind::photo},
      {R"({"file":"a","mime_type":"application/zip"})", ChatMediaKind::other},
      {R"({"file":5,"mime_type":"image/png"})", ChatMediaKind::other},
  };
  for (const auto& [json, kind] : cases)
    EXPECT_EQ(telegramMedia(Json::parse(json)).second, kind) << json;
}

// Each thread on a line: title, id, missing count, then its media and texts in order.
std::string digestOf(const std::string& json) {
  // Just these two files exist for the table, so photos/gone.jpg counts as missing.
  const std::set<std::string> paths = {"a.jpg", "v.mp4"};
  std::vector<ChatThread> threads;
  try {
    threads = readJson(json, paths);
  } catch (const ChatExportProblem& p) {
    return "problem: " + p.message();
  } catch (const ChatFormatError&) {
    return "format error";
  }
  std::string out;
  for (const auto& t : threads) {
    out += t.title + " " + t.id + " missing " + std::to_string(t.missing);
    // Kinds print as their enum numbers, photo 0 and video 1, so reordering ChatMediaKind changes
    // the strings expected below. Optional fields print only when set, which keeps an absent
    // caption apart from an empty one.
    for (const auto& m : t.media)
      out +=
          " | " + m.path + " kind " + std::to_string(int(m.kind)) + " @" + std::to_string(m.sentMs / 1000) +
          (m.offsetMinutes ? " +" + std::to_string(*m.offsetMinutes) : "") + (m.from ? " " + *m.from : "") +
          (m.caption ? " \"" + *m.caption + "\"" : "") + (m.forwarded ? " forwarded" : "");
    for (const auto& x : t.texts)
      out += " | @" + std::to_string(x.sentMs / 1000) + (x.from ? " " + *x.from : "") + " \"" + x.text + "\"";
    out += "\n";
  }
  return out;
}

TEST(TelegramExport, OddShapesReadAsTheirLastWellTypedValues) {
  auto one = [](const std::string& message) { return "{\"messages\":[" + message + "]}"; };
  // The digest of a lone unnamed chat with nothing in it, which is also what remains when its one
  // message is dropped.
  const std::string none = "ChatExport_2021 telegram:chatexport_2021 missing 0\n";
  // Takes the closing newline off none, adds the item after " | " and puts the newline back, since
  // a thread's digest is one line.
  auto with = [&](const std::string& item) { return none.substr(0, none.size() - 1) + " | " + item + "\n"; };
  // A date_unixtime of the wrong type or past the signed 64-bit range, such as
  // 18446744073709551615 or the floating-point 1.6225416e9, gives way to the date field, hence
  // 1622548800. 9223372036854775807 still fits, so it is taken as the time and the message is
  // dropped, with no fallback to the date. 1e400 is past what a double holds and makes the whole
  // document unreadable, even in a member that has no use here.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Text entities: pieces that are text or objects with a text member; anything deeper adds nothing.
      {one(R"({"type":"message","date_unixtime":1622541600,"text":["a",{"type":"bold","text":"b"},)"
           R"({"type":"link","text":["x"]},{"text":5},["y"],7,null,{"text":"c","text":"d"},{"text":{"text":"z"}}]})"),
       with("@1622541600 \"abd\"")},
      {one(R"({"type":"message","date_unixtime":1622541600,"photo":"a.jpg","text":[{"text":"  "}," cap "]})"),
       with("a.jpg kind 0 @1622541600 \"cap\"")},
      {one(R"({"type":"message","date_unixtime":1622541600,"file":"v.mp4","media_type":"video_file",)"
           R"("text":[{"type":"bold"}]})"),
       with("v.mp4 kind 1 @1622541600")},
      // Missing fields.
      {one(R"({"date_unixtime":1622541600,"text":"no type"})"), none},
      {one(R"({"type":"message","text":"no time"})"), none},
      {one(R"({"type":"message","date_unixtime":1622541600})"), none},
      {one(R"({"type":"message","date_unixtime":1622541600,"file":"photos/gone.jpg","mime_type":"image/jpeg"})"),
       "ChatExport_2021 telegram:chatexport_2021 missing 1\n"},
      // Wrong types.
      {one(R"({"type":"message","date_unixtime":true,"date":"2021-06-01T12:00:00","from":5,"text":"w"})"),
       with("@1622548800 \"w\"")},
      {one(R"({"type":["message"],"date_unixtime":1622541600,"text":"x"})"), none},
      {one(R"({"type":"message","date_unixtime":1622541600,"photo":5,"file":"a.jpg","mime_type":"image/jpeg",)"
           R"("from":"","text":{"text":"no"}})"),
       with("a.jpg kind 0 @1622541600")},
      {one(R"({"type":"message","date_unixtime":1622541600,"forwarded_from":{"name":"X"},"text":"fwd"})"),
       none},
      {one(R"({"type":"message","date_unixtime":1622541600,"forwarded_from":false,"photo":"a.jpg"})"),
       with("a.jpg kind 0 @1622541600 forwarded")},
      // Numbers past what a time holds.
      {one(R"({"type":"message","date_unixtime":18446744073709551615,"date":"2021-06-01T12:00:00","text":"u"})"),
       with("@1622548800 \"u\"")},
      {one(R"({"type":"message","date_unixtime":9223372036854775807,"date":"2021-06-01T12:00:00","text":"i"})"),
       none},
      {one(R"({"type":"message","date_unixtime":-9223372036854775808,"text":"min"})"), none},
      {one(R"({"type":"message","date_unixtime":"99999999999999999999","date":"2021-06-01T12:00:00","text":"s"})"),
       with("@1622548800 \"s\"")},
      {one(R"({"type":"message","date_unixtime":1.6225416e9,"date":"2021-06-01T12:00:00","text":"f"})"),
       with("@1622548800 \"f\"")},
      {one(R"({"type":"message","date_unixtime":1622541600,"text":"x","big":1e400})"),
       "problem: The result.json of this export does not read as JSON."},
      // A member given twice counts as its last value.
      {one(R"({"type":"message","type":"service","date_unixtime":1622541600,"text":"dup"})"), none},
      {one(R"({"type":"service","type":"message","date_unixtime":1,"date_unixtime":1622541600,"text":["a"],)"
           R"("text":"b","forwarded_from":"X","forwarded_from":null})"),
       with("@1622541600 \"b\"")},
      {R"({"messages":[{"type":"message","date_unixtime":1622541600,"text":"gone"}],"messages":[]})", none},
      {R"({"messages":[],"messages":{}})",
       "problem: This export has no chats in it. Export again with the chat history ticked."},
      {R"({"chats":{"list":[1]},"chats":{"list":[{"name":"B","messages":[]}]}})", "B telegram:b missing 0\n"},
      {R"({"chats":{"list":[{"name":"A","messages":[]}],"list":{}}})",
       "problem: This export has no chats in it. Export again with the chat history ticked."},
      // Chat ids and titles of other types.
      {R"({"id":18446744073709551615,"messages":[]})",
       "ChatExport_2021 telegram:18446744073709551615 missing 0\n"},
      {R"({"id":-100123,"messages":[]})", "ChatExport_2021 telegram:-100123 missing 0\n"},
      {R"({"id":1.5,"name":" A ","messages":[]})", "A telegram:a missing 0\n"},
      {R"({"id":null,"name":7,"type":"saved_messages","messages":[]})",
       "Saved Messages telegram:saved messages missing 0\n"},
      // Which chats count: the top's own messages, else both lists; a list item that is no chat spoils it.
      {R"({"chats":{"list":[1]},"name":"Top","messages":[]})", "Top telegram:top missing 0\n"},
      {R"({"chats":{"list":[{"messages":[]}]},"left_chats":{"list":[[]]}})", "format error"},
      {R"({"chats":{"list":[{"messages":[]}]},"left_chats":{"list":[[]]},"left_chats":[]})", none},
      {R"({"left_chats":{"list":[{"id":2,"messages":[{"type":"message","date_unixtime":1622541600,"text":"l"}]}]},)"
       R"("chats":{"list":[{"id":1,"messages":[],"chats":{"list":[{"name":"inner","messages":[]}]}}]}})",
       "Telegram chat telegram:1 missing 0\nTelegram chat telegram:2 missing 0 | @1622541600 \"l\"\n"},
  };
  // forwarded_from counts when it is present and not null: false marks the photo as forwarded, and
  // an object drops the text. A lone unnamed chat in a list takes the export's name, while two of
  // them both become Telegram chat. Threads from chats come before those from left_chats whatever
  // their order in the JSON, and a chats member inside a chat is ignored. A bad list that a later
  // duplicate replaces raises no error.
  for (const auto& [json, digest] : cases)
    EXPECT_EQ(digestOf(json), digest) << json;
}

}  // namespace
}  // namespace ombrel::chats::telegram_test
