/*
 * Runs the whole import coroutine against fake services and real files in a temporary folder. The
 * fake importer calls the staging callback as it copies, so the notes on disk come from the real
 * code and are read back with the upload source's readers. The lambdas record into locals by
 * reference, which works because waitFor finishes the run before those locals go away.
 */
#include "features/chats/import/chat_import_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "features/upload/pipeline/upload_source.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::run_test {
namespace {

namespace fs = std::filesystem;
// The base message time in milliseconds; the tests express other times as offsets from it.
constexpr int64_t kT = 1'622'541'600'000;

ChatMedia photo(const std::string& path, int64_t ms, std::optional<std::string> caption = std::nullopt) {
  ChatMedia m;
  m.path = path;
  m.kind = ChatMediaKind::photo;
  m.sentMs = ms;
  m.caption = std::move(caption);
  return m;
}

// A controller that stages each file into a slot folder of its own, as the drop inbox does.
struct FakeController {
  fs::path inbox;
  folder_import::SourcedRequest seen;
  QCoro::Task<folder_import::SourcedImport> operator()(folder_import::SourcedRequest request) {
    // A copy is kept for the assertions, because the loop below works on the request itself and
    // may add empty entries to filesByAlbum.
    seen = request;
    folder_import::SourcedImport result;
    int slot = 0;
    for (const auto& album : request.albums) {
      // Every album gets a collection, even one without files, since the run looks up the
      // collection of each join by album key.
      result.collections[album.key] = "col-" + album.key;
      for (const auto& path : request.filesByAlbum[album.key]) {
        // Slots count up across albums. The source album has no files of its own, so a, b and c
        // land in slots 0, 1 and 2.
        const fs::path staged = inbox / std::to_string(slot++) / fs::path(path).filename();
        fs::create_directories(staged.parent_path());
        fs::copy_file(path, staged);
        // Called after the copy and with the original path first, because that path is the key
        // into the plan's records.
        request.onStaged(path, staged.string());
        ++result.queued;
      }
    }
    co_return result;
  }
};

TEST(ChatImportRun, StagesNewFilesWithTheirNotesAndJoinsLibraryCopies) {
  testing::TempDir dir;
  // lib.jpg is deliberately absent from disk: if a matched file were staged after all, copy_file
  // would throw and the test would fail.
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    std::ofstream(dir / name) << "jpeg";
  ChatImportChoice choice;
  choice.thread.id = "whatsapp:family";
  choice.thread.title = "Family";
  choice.thread.media = {photo((dir / "a.jpg").string(), kT), photo((dir / "b.jpg").string(), kT),
                         photo((dir / "c.jpg").string(), kT),
                         photo((dir / "lib.jpg").string(), kT + 9, "Lake")};
  choice.name = "Family";
  // The matched file is ticked as well, which shows that a match takes precedence over staging.
  for (const auto& m : choice.thread.media)
    choice.chosen.insert(m.path);
  choice.matches = {{(dir / "lib.jpg").string(), "file-1"}};

  auto controller = std::make_shared<FakeController>();
  controller->inbox = dir / "inbox";
  std::vector<std::pair<std::string, std::vector<std::string>>> joins;
  std::vector<std::pair<std::string, std::string>> captions;
  std::vector<double> bar;
  ChatImportServices services;
  services.importSourced = [controller](folder_import::SourcedRequest r) {
    return (*controller)(std::move(r));
  };
  services.shareDates = [](std::vector<std::string> paths) {
    std::vector<media::SharedItem> items;
    for (const auto& p : paths)
      items.push_back({p, false, kT + 3'600'000, media::CaptureSource::fileMtime});
    return items;
  };
  services.join = [&](std::string collection, std::vector<std::string> ids) -> QCoro::Task<int64_t> {
    joins.push_back({collection, ids});
    co_return int64_t(ids.size());
  };
  services.caption = [&](std::string id, std::string text) -> QCoro::Task<> {
    captions.push_back({id, text});
    co_return;
  };
  services.progress = [&](double f) { bar.push_back(f); };

  auto result = QCoro::waitFor(runChatImport(services, ChatApp::whatsapp, true, {choice}));
  EXPECT_EQ(result.queued, 3);
  EXPECT_EQ(controller->seen.operationKind, "chat");
  EXPECT_EQ(controller->seen.operationName, "WhatsApp: Family");
  EXPECT_TRUE(controller->seen.move);
  // Three photos of one moment read back t, t + 1 and t + 2 through the staged-file source's readers.
  for (int slot = 0; slot < 3; ++slot) {
    // Slot 0 holds a.jpg, slot 1 b.jpg and slot 2 c.jpg, the order of the media in the thread.
    const fs::path staged =
        controller->inbox / std::to_string(slot) / std::string(1, char('a' + slot)).append(".jpg");
    auto chat = readStagedChat(staged.string());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->chat, "Family");
    auto capture = readStagedCapture(staged.string(), kT + 86'400'000);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->ms, kT + slot);
  }
  // The collection id carries the fake's col- prefix, so this also proves that the join used the
  // id returned by the import and not the album key.
  EXPECT_EQ(joins, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                       {"col-chat:whatsapp:family", {"file-1"}}}));
  EXPECT_EQ(captions, (std::vector<std::pair<std::string, std::string>>{{"file-1", "Lake"}}));
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(bar.front(), 0.0);
  // Three files fit in one chunk, so a single report moves the bar from 0 to 3 / 3 / 2 = 0.5. The
  // fake never calls onProgress, so nothing here drives the second half.
  EXPECT_EQ(bar[1], 0.5);
}

TEST(ChatImportRun, NothingChosenCallsNothing) {
  // The one photo is neither ticked nor matched, which leaves both records and joins empty. The
  // run returns early, and the default result has no collections.
  ChatImportChoice choice;
  choice.thread.id = "telegram:1";
  choice.thread.media = {photo("/x.jpg", kT)};
  bool called = false;
  ChatImportServices services;
  services.importSourced = [&](folder_import::SourcedRequest) -> QCoro::Task<folder_import::SourcedImport> {
    called = true;
    co_return folder_import::SourcedImport{};
  };
  auto result = QCoro::waitFor(runChatImport(services, ChatApp::telegram, false, {choice}));
  EXPECT_FALSE(called);
  EXPECT_EQ(result.queued, 0);
  EXPECT_TRUE(result.collections.empty());
}

}  // namespace
}  // namespace ombrel::chats::run_test
