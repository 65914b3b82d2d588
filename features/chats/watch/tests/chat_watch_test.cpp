/*
 * Tests the pieces below the watch without running it: the mark file, the choice and wording of
 * announcements, the time labels, and the copying of chat captions. The caption tests run the real
 * query against a test database, while the writer works on a map of JSON, so what was selected and
 * what was written can be checked apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core_media/src/local_time.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/chats/watch/chat_captions.h"
#include "features/chats/watch/chat_watch_marks.h"

namespace ombrel::chats::watch_test {
namespace {

namespace fs = std::filesystem;
using sync::db::DbValue;

TEST(ChatsMark, ReadsItsNumberOrZero) {
  testing::TempDir dir;
  const std::string mark = (dir / "chats_seen").string();
  // No file must give none and not 0, since the watch takes 0 for a mark that exists.
  EXPECT_EQ(readChatsMark(mark), std::nullopt);
  writeChatsMark(mark, 1'700'000'000'123);
  EXPECT_EQ(readChatsMark(mark), 1'700'000'000'123);
  std::ofstream(mark) << " not a number\n";
  EXPECT_EQ(readChatsMark(mark), 0);
}

TEST(ChatsMark, NewExportsAndTheirAnnouncement) {
  const std::vector<FoundChatExport> found = {{"/d/b", ChatApp::telegram, "Trip", 300},
                                              {"/d/a.zip", ChatApp::whatsapp, "Family", 200},
                                              {"/d/old.zip", ChatApp::whatsapp, "Old", 100}};
  // 300 and 200 are above the mark; 100 equals it and so is not new.
  auto fresh = newChatExports(found, 100);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(newestSeen(found, 100), 300);
  EXPECT_EQ(newestSeen({}, 100), 100);
  EXPECT_EQ(chatAnnouncement(fresh), "2 chat exports are in Downloads.");
  EXPECT_EQ(chatAnnouncement({found[1]}), "A WhatsApp chat is in Downloads: Family.");
  EXPECT_EQ(chatAnnouncement({found[0]}), "A Telegram chat is in Downloads: Trip.");
  EXPECT_EQ(chatAnnouncement({}), std::nullopt);
}

TEST(ChatTimeLabel, ByLocalCalendarDays) {
  // Built from local fields, so the expected labels do not depend on the machine's time zone.
  auto local = [](int y, int mo, int d, int h, int mi) {
    return media::localToEpochMs({y, mo, d, h, mi, 0, 0});
  };
  const int64_t now = local(2024, 6, 10, 8, 0);
  // 09:05 is later than `now` at 08:00, yet on the same calendar day, so it is still "today".
  EXPECT_EQ(chatTimeLabel(local(2024, 6, 10, 9, 5), now, "en_GB"), "today, 09:05");
  EXPECT_EQ(chatTimeLabel(local(2024, 6, 9, 23, 59), now, "en_GB"), "yesterday");
  EXPECT_EQ(chatTimeLabel(local(2024, 3, 3, 12, 0), now, "en_GB"), "3 Mar");
  EXPECT_EQ(chatTimeLabel(local(2023, 3, 3, 12, 0), now, "en_GB"), "3 Mar 2023");
}

// Keeps each file twice: a row in the index for the query to find, and its metadata in a map for
// the writer to change.
struct CaptionRig {
  sync::db::fixtures::TestIndex index;
  std::map<std::string, Json> metadata;
  CaptionWriter writer = [this](const std::string& id,
                                const std::function<std::optional<Json>(const Json&)>& change) {
    // Follows the CaptionWriter contract: a change that answers none writes nothing and gives
    // false; otherwise the patch's top-level keys replace those of the file.
    auto patch = change(metadata[id]);
    if (!patch) return false;
    for (const auto& [key, value] : patch->items())
      metadata[id][key] = value;
    return true;
  };
  // An edited file gets "c2" against its creation stamp "c1", and that difference keeps it out of
  // the query.
  void file(const std::string& id, const Json& meta, bool edited = false) {
    metadata[id] = meta;
    index.exec("INSERT INTO files (id, meta_json, created_hlc, meta_hlc) VALUES (?, ?, 'c1', ?)",
               {DbValue(id), DbValue(meta.dump()), DbValue(std::string(edited ? "c2" : "c1"))});
  }
};

TEST(ChatCaptions, OnlyUneditedFilesWithoutACaptionOfTheirOwn) {
  CaptionRig rig;
  rig.file("fresh", {{"ext", {{"chat", {{"app", "whatsapp"}, {"caption", "  Beach day "}}}}}});
  rig.file("edited", {{"ext", {{"chat", {{"caption", "Edited"}}}}}}, true);
  rig.file("own", {{"caption", "Mine"}, {"ext", {{"chat", {{"caption", "Chat"}}}}}});
  // Passes the query, because three spaces are not an empty string, but is empty after trimming,
  // so applyChatCaption refuses it and the count stays 1.
  rig.file("spaces", {{"ext", {{"chat", {{"caption", "   "}}}}}});
  rig.file("plain", {{"caption", ""}});
  EXPECT_EQ(fillChatCaptions(*rig.index, rig.writer), 1);
  EXPECT_EQ(rig.metadata["fresh"]["caption"], "Beach day");
  EXPECT_FALSE(rig.metadata["edited"].contains("caption"));
  EXPECT_EQ(rig.metadata["own"]["caption"], "Mine");
  EXPECT_FALSE(rig.metadata["spaces"].contains("caption"));
  // A caption written meanwhile by someone else is kept.
  Json mine = {{"caption", "Typed"}};
  // Calls the change directly on metadata that already has a caption, as if it had been typed
  // between the query and the write.
  EXPECT_FALSE(applyChatCaption(
      [&](const std::string&, const auto& change) { return change(mine).has_value(); }, "x", "Chat"));
}

TEST(ChatCaptions, AtMostFiveHundredARun) {
  CaptionRig rig;
  // All 502 files qualify, so the limit alone keeps the result at 500.
  for (int i = 0; i < 502; ++i)
    rig.file("f" + std::to_string(i), {{"ext", {{"chat", {{"caption", "c"}}}}}});
  EXPECT_EQ(fillChatCaptions(*rig.index, rig.writer), 500);
}

}  // namespace
}  // namespace ombrel::chats::watch_test
