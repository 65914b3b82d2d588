#include "core_chats/src/readers/telegram_export.h"

#include <gtest/gtest.h>

namespace ombrel::chats::telegram_test {
namespace {

constexpr int64_t kNow = 1'767'225'600'000;  // 2026-01-01T00:00:00Z

std::vector<ChatThread> readJson(const std::string& json, const std::set<std::string>& paths = {},
                                 const std::string& folder = "") {
  return readTelegramExport(folder, paths, "ChatExport_2021", json, kNow);
}

std::string problemOf(const std::string& json) {
  try {
    readJson(json);
  } catch (const ChatExportProblem& p) {
    return p.message();
  }
  return "read";
}

TEST(TelegramExport, RefusesWhatIsNoExport) {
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
  auto single = readJson("{\"messages\":[]}");
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].title, "ChatExport_2021");
  EXPECT_EQ(single[0].id, "telegram:chatexport_2021");
  auto full = readJson(
      "{\"chats\":{\"list\":[{\"type\":\"saved_messages\",\"messages\":[]},{\"id\":4242,\"messages\":[]}]},"
      "\"left_chats\":{\"list\":[{\"id\":\"x1\",\"name\":\"  Friends \",\"messages\":[]}]}}");
  ASSERT_EQ(full.size(), 3u);
  EXPECT_EQ(full[0].title, "Saved Messages");
  EXPECT_EQ(full[1].title, "Telegram chat");
  EXPECT_EQ(full[1].id, "telegram:4242");
  EXPECT_EQ(full[2].title, "Friends");
  EXPECT_EQ(full[2].id, "telegram:x1");
  std::string longName;
  for (int i = 0; i < 250; ++i)
    longName += "\xF0\x9F\x98\x80";
  auto clipped = readJson("{\"name\":\"" + longName + "\",\"messages\":[]}");
  EXPECT_EQ(clipped[0].title, longName.substr(0, 800));
}

TEST(TelegramExport, MediaTimesAndTexts) {
  const std::set<std::string> paths = {"exp/photos/a.jpg", "exp/video/v.mp4", "exp/files/gif.mp4"};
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
  EXPECT_EQ(t.media[1].caption, std::nullopt);
  EXPECT_EQ(t.media[1].offsetMinutes, std::nullopt);  // 15 hours apart
  EXPECT_EQ(t.media[2].kind, ChatMediaKind::gif);
  EXPECT_EQ(t.media[2].index, 2);
  EXPECT_EQ(t.missing, 3);
  ASSERT_EQ(t.texts.size(), 1u);
  EXPECT_EQ(t.texts[0].text, "wall only");
  EXPECT_EQ(t.texts[0].from, std::nullopt);
  EXPECT_EQ(t.texts[0].sentMs, 1'622'548'800'000);
}

TEST(TelegramExport, MediaKindsFromTypeAndMime) {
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

}  // namespace
}  // namespace ombrel::chats::telegram_test
