/*
 * Checks the plan, the staging notes and the texts without running an import. The plan tests
 * compare keys, times and order directly, while the staging test writes real notes beside small
 * files and reads them back. The shared builders tick every item, so a test unticks or matches
 * just the items it is about.
 */
#include "features/chats/import/chat_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "features/upload/pipeline/upload_source.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::import_test {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kT = 1'622'541'600'000;
constexpr int64_t kHour = 3'600'000;

ChatMedia media(const std::string& path, int64_t ms, std::optional<std::string> caption = std::nullopt) {
  ChatMedia m;
  m.path = path;
  m.kind = ChatMediaKind::photo;
  m.sentMs = ms;
  // The offset is set on each item so the staging test can follow it into the capture note's tz.
  m.offsetMinutes = 120;
  m.from = "Sam";
  m.caption = std::move(caption);
  return m;
}

ChatImportChoice choiceOf(const std::string& id, std::vector<ChatMedia> items) {
  ChatImportChoice c;
  c.thread.id = id;
  c.thread.title = "Family";
  c.thread.app = ChatApp::whatsapp;
  c.thread.media = std::move(items);
  c.name = "Family";
  for (const auto& m : c.thread.media)
    c.chosen.insert(m.path);
  return c;
}

TEST(ChatImportPlan, AlbumsFilesAndMessageTimes) {
  auto choice =
      choiceOf("whatsapp:family", {media("/s/a.jpg", kT), media("/s/b.jpg", kT), media("/s/c.jpg", kT),
                                   media("/s/d.jpg", kT + 5), media("/s/lib.jpg", kT + 9, "  Lake  "),
                                   media("/s/unticked.jpg", kT + 10), media("/s/a.jpg", kT + 11)});
  // Unticked after the builder has ticked everything; the path stays in the thread but must get no
  // record.
  choice.chosen.erase("/s/unticked.jpg");
  choice.matches = {{"/s/lib.jpg", "file-1"}};
  // An events split with one group over a, b and c; d and lib lie outside every group.
  choice.split = {ChatSplitKind::events,
                  {{choice.thread.media[0], choice.thread.media[1], choice.thread.media[2]}},
                  false};
  // The name is found by the group key, which for this events group is e: and the day. Without an
  // entry the section would fall back to its generated label.
  choice.names = {{"e:2021-06-01", "Picnic"}};
  auto plan = buildChatImportPlan(ChatApp::whatsapp, {choice});
  ASSERT_EQ(plan.albums.size(), 3u);
  EXPECT_EQ(plan.albums[0].key, "chat:whatsapp");
  // The source album comes first, then the chat, then its section, so a parent stands before its
  // children.
  EXPECT_EQ(plan.albums[0].name, "WhatsApp");
  EXPECT_EQ(plan.albums[0].kind, "source");
  EXPECT_EQ(plan.albums[1].key, "chat:whatsapp:family");
  EXPECT_EQ(plan.albums[1].parentKey, "chat:whatsapp");
  EXPECT_EQ(plan.albums[2].key, "chat:whatsapp:family:e:2021-06-01");
  EXPECT_EQ(plan.albums[2].name, "Picnic");
  EXPECT_EQ(plan.files["chat:whatsapp:family:e:2021-06-01"],
            (std::vector<std::string>{"/s/a.jpg", "/s/b.jpg", "/s/c.jpg"}));
  // d.jpg is ticked but in no group, so it falls back to the chat's own album.
  EXPECT_EQ(plan.files["chat:whatsapp:family"], std::vector<std::string>{"/s/d.jpg"});
  EXPECT_EQ(plan.records["/s/a.jpg"].captureMs, kT);
  // a, b and c share one millisecond and get kT, kT + 1 and kT + 2. d has a time of its own, so
  // its count starts again at 0 and it stays at kT + 5.
  EXPECT_EQ(plan.records["/s/b.jpg"].captureMs, kT + 1);
  EXPECT_EQ(plan.records["/s/c.jpg"].captureMs, kT + 2);
  EXPECT_EQ(plan.records["/s/d.jpg"].captureMs, kT + 5);
  EXPECT_FALSE(plan.records.count("/s/unticked.jpg"));
  EXPECT_FALSE(plan.records.count("/s/lib.jpg"));
  ASSERT_EQ(plan.joins.size(), 1u);
  EXPECT_EQ(plan.joins[0].first, "chat:whatsapp:family");
  EXPECT_EQ(plan.joins[0].second, std::vector<std::string>{"file-1"});
  // The spaces around the caption are trimmed before it is planned, and it is keyed by library
  // file id and not by path.
  EXPECT_EQ(plan.captions, (Ordered<std::string>{{"file-1", "Lake"}}));
  EXPECT_EQ(chatImportLabel(ChatApp::whatsapp, {choice}), "WhatsApp: Family");
}

TEST(ChatImportPlan, TwoChatsShareTheirSourceAlbum) {
  auto a = choiceOf("telegram:1", {media("/a.jpg", kT)});
  auto b = choiceOf("telegram:2", {media("/b.jpg", kT)});
  auto plan = buildChatImportPlan(ChatApp::telegram, {a, b});
  // Two chats make three albums, not four: the source album is added once, before the loop over
  // the choices.
  ASSERT_EQ(plan.albums.size(), 3u);
  EXPECT_EQ(plan.albums[0].key, "chat:telegram");
  EXPECT_EQ(plan.albums[2].key, "chat:telegram:2");
  EXPECT_EQ(chatImportLabel(ChatApp::telegram, {a, b}), "Telegram: 2 chats");
}

TEST(StageChatFile, NotesTheChatAndTheMessageTimeUnlessTheFileKnowsBetter) {
  testing::TempDir dir;
  auto staged = [&](const std::string& slot) {
    fs::create_directories(dir / slot);
    std::ofstream(dir / slot / "x.jpg") << "jpeg";
    return (dir / slot / "x.jpg").string();
  };
  std::map<std::string, ChatFileRecord> records;
  for (const char* p : {"/exif23", "/exif25", "/name", "/none"})
    records[p] = {kT + 1, "Family", media(p, kT)};
  // One character over the 5000 that come back when the note is read below.
  records["/exif23"].media.caption = std::string(5001, 'c');
  records["/exif23"].media.forwarded = true;
  // The cases lie on both sides of the one-day limit, 23 and 25 hours. The filename date is
  // earlier than the message yet still replaced, because its source does not count, and /none has
  // no entry at all.
  std::map<std::string, media::SharedItem> dates = {
      {"/exif23", {"/exif23", false, kT + 23 * kHour, media::CaptureSource::exif}},
      {"/exif25", {"/exif25", false, kT + 25 * kHour, media::CaptureSource::exif}},
      {"/name", {"/name", false, kT - kHour, media::CaptureSource::filename}},
  };
  struct Case {
    std::string source;
    bool capture;
  };
  for (const Case& c :
       std::vector<Case>{{"/exif23", false}, {"/exif25", true}, {"/name", true}, {"/none", true}}) {
    // The leading slash is dropped to make a relative folder name; an absolute path on the right
    // of a path join would replace the temporary folder.
    const std::string path = staged(c.source.substr(1));
    stageChatFile(ChatApp::whatsapp, records, dates, c.source, path);
    auto chat = readStagedChat(path);
    ASSERT_TRUE(chat) << c.source;
    EXPECT_EQ(chat->app, "whatsapp");
    EXPECT_EQ(chat->chat, "Family");
    EXPECT_EQ(chat->sentMs, kT);
    EXPECT_EQ(chat->from, "Sam");
    auto capture = readStagedCapture(path, kT + 48 * kHour);
    EXPECT_EQ(capture.has_value(), c.capture) << c.source;
    if (capture) {
      EXPECT_EQ(capture->ms, kT + 1);
      EXPECT_EQ(capture->tz, 120);
      EXPECT_EQ(capture->source, media::CaptureSource::message);
    }
  }
  auto clipped = readStagedChat((dir / "exif23" / "x.jpg").string());
  EXPECT_EQ(clipped->caption, std::string(5000, 'c'));
  EXPECT_TRUE(clipped->forwarded);
  EXPECT_FALSE(readStagedChat((dir / "none" / "x.jpg").string())->forwarded);
  // A file of another import gets nothing.
  const std::string other = staged("other");
  stageChatFile(ChatApp::whatsapp, records, dates, "/elsewhere", other);
  // The source path has no record, so staging returns before it writes either note.
  EXPECT_FALSE(fs::exists(dir / "other" / ".chat"));
}

TEST(ChatImportTexts, ProgressAndResultSentences) {
  EXPECT_EQ(chatImportProgress(0, 0), 1.0);
  // 0.5 + 1 / 4 / 2 = 0.625, a value a double holds exactly, so plain equality is enough.
  EXPECT_EQ(chatImportProgress(1, 4), 0.625);
  const std::vector<std::tuple<int64_t, int64_t, std::string>> cases = {
      {0, 0, "Nothing could be added."},
      {0, 3, "3 photos you had already are in the album now."},
      {1, 0, "1 photo or video on the way. They upload in the background."},
      {1200, 1,
       "1,200 photos and videos on the way. They upload in the background. 1 photo you had already is in the "
       "album now."},
  };
  for (const auto& [queued, joined, text] : cases)
    EXPECT_EQ(chatImportResultText(queued, joined), text);
}

}  // namespace
}  // namespace ombrel::chats::import_test
