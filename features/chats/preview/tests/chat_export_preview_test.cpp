/*
 * Runs loadChatExportPreview from start to finish on real files in a temporary folder. The first
 * test builds a small zip, waits for the preview, and follows its staging folder from creation to
 * discard; the second hands over bytes that are no zip and reads the problem through a small
 * coroutine. LiveInboxFolders is shared by the whole process, so the first test looks up its own
 * staging path there.
 */
#include "features/chats/preview/chat_export_preview.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <fstream>

#include "core_chats/src/downloads/downloads.h"
#include "core_chats/tests/zip_fixtures.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::loader_test {
namespace {

namespace fs = std::filesystem;

TEST(ChatExportPreviewLoader, UnpacksOnAWorkerAndKeepsTheFolderLiveUntilDiscarded) {
  testing::TempDir dir;
  const std::string zip = (dir / "WhatsApp Chat - Family.zip").string();
  zip_test::writeBytes(
      zip, zip_test::buildZip({
               {.name = "_chat.txt",
                .data = "01.06.21, 10:00 - Sam: IMG-20210601-WA0001.jpg (file attached)\nBeach\n"},
               {.name = "IMG-20210601-WA0001.jpg", .data = "jpeg"},
           }));
  // Neither "support" nor "chat_inbox" exists yet, so the loader has to make them.
  const std::string inbox = (dir / "support" / "chat_inbox").string();
  std::vector<std::pair<int64_t, int64_t>> told;
  std::string askedFolder;
  auto preview = QCoro::waitFor(loadChatExportPreview(
      zip, inbox,
      [&](int64_t d, int64_t t) {
        told.push_back({d, t});
      },
      [&](std::string folder) -> std::optional<int64_t> {
        askedFolder = folder;
        return 1'000'000;
      }));
  // Free space is asked of the folder that holds the inbox, not of the inbox itself.
  EXPECT_EQ(askedFolder, (dir / "support").string());
  ASSERT_TRUE(preview.staging);
  EXPECT_EQ(fs::path(*preview.staging).parent_path(), fs::path(inbox));
  ASSERT_EQ(preview.threads.size(), 1u);
  EXPECT_EQ(preview.threads[0].title, "Family");
  ASSERT_EQ(preview.threads[0].media.size(), 1u);
  // The caption comes from the line after the attachment line in _chat.txt.
  EXPECT_EQ(preview.threads[0].media[0].caption, "Beach");
  EXPECT_TRUE(fs::exists(preview.threads[0].media[0].path));
  EXPECT_EQ(told.back(), std::make_pair(int64_t(1), int64_t(1)));
  EXPECT_TRUE(LiveInboxFolders::shared().isLive(*preview.staging));
  // Discarding must do both: delete the folder and end its live mark.
  preview.discard();
  EXPECT_FALSE(fs::exists(*preview.staging));
  EXPECT_FALSE(LiveInboxFolders::shared().isLive(*preview.staging));
}

// The problem as the awaiting side sees it; waitFor itself cannot carry an exception out.
QCoro::Task<std::string> problemLoading(std::string path, std::string inbox) {
  try {
    co_await loadChatExportPreview(path, inbox, {}, {});
  } catch (const ChatExportProblem& p) {
    co_return p.message();
  }
  co_return "read";
}

TEST(ChatExportPreviewLoader, ProblemsReachTheCallerUnchanged) {
  testing::TempDir dir;
  zip_test::writeBytes((dir / "x.zip").string(), "not a zip at all, not at all");
  EXPECT_EQ(QCoro::waitFor(problemLoading((dir / "x.zip").string(), (dir / "inbox").string())),
            "This zip could not be read. It may be damaged or still downloading.");
  // The zip is refused before anything is written, so not even the inbox appears.
  EXPECT_FALSE(fs::exists(dir / "inbox"));
}

}  // namespace
}  // namespace ombrel::chats::loader_test
