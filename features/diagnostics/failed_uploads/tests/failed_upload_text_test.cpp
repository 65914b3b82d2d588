/*
 * Checks the wording, grouping and buttons of failed uploads by passing codes, counts and
 * hand-made queue rows to free functions and comparing what they return. Most tests walk a table
 * of cases and print the code or source id of the one that fails. No database, model or window
 * takes part. The rows come from textRow(), whose shared album id and timestamps are what the
 * expected album names and ages are worked out from.
 */
#include "features/diagnostics/failed_uploads/failed_upload_text.h"

#include <gtest/gtest.h>

#include "core/home_store/home_store.h"
#include "core_sync/src/db/tables/upload_queue_g.h"

namespace ombrel::diagnostics {
namespace {

// Sets no display name, which is why the last check of the file expects "Unnamed file". Each row
// belongs to album-1 and was last updated at 1,000 ms.
UploadQueueRow textRow(int64_t id, const std::string& kind, const std::string& source,
                       std::optional<std::string> error = std::nullopt,
                       const std::string& status = "failed") {
  sync::db::UploadQueueRow::Fields f;
  f.id = id;
  f.sourceKind = kind;
  f.sourceId = source;
  f.collectionId = "album-1";
  f.status = status;
  f.attempts = 1;
  f.lastError = std::move(error);
  f.createdMs = 1'000;
  f.updatedMs = 1'000;
  return UploadQueueRow(f);
}

TEST(FailedUploadText, KnownCodesExplainThemselvesAndUnknownOnesPointToTheLog) {
  struct Case {
    std::string code;
    std::string title;
    std::optional<FailedUploadFix> fix;
    bool retryable;
  };
  // quota_zebra stands for a code the table does not know: the code itself becomes the title, and
  // its fix and retry flag are the same as for "unknown".
  const std::vector<Case> cases{
      {"source_gone", "File not reachable", FailedUploadFix::watchedFolders, false},
      {"icloud_only", "Only in iCloud", FailedUploadFix::applePhotos, false},
      {"icloud_download", "iCloud download failed", std::nullopt, true},
      {"photos_access", "No access to Photos", FailedUploadFix::photosAccess, false},
      {"collection_missing", "Album deleted", std::nullopt, false},
      {"decode", "Not a readable photo or video", std::nullopt, false},
      {"crypto", "Encryption failed", FailedUploadFix::log, true},
      {"store", "Refused by the bucket", FailedUploadFix::log, true},
      {"network", "No connection", std::nullopt, true},
      {"io", "Disk error", std::nullopt, true},
      {"changing", "Changed while uploading", std::nullopt, true},
      {"no_source", "Cannot be read here", std::nullopt, false},
      {"unknown", "Unexpected error", FailedUploadFix::log, true},
      {"quota_zebra", "quota_zebra", FailedUploadFix::log, true},
  };
  for (const auto& c : cases) {
    // The second argument is the word for the place uploads go to; it ends up in titles such as
    // "Refused by the bucket".
    const auto e = failedUploadText(c.code, "bucket");
    EXPECT_EQ(e.title, c.title) << c.code;
    EXPECT_EQ(e.fix, c.fix) << c.code;
    EXPECT_EQ(e.retryable, c.retryable) << c.code;
  }
  EXPECT_EQ(failedUploadText("decode", "bucket").text,
            "The file is damaged, or it is something else with a photo's extension.");
  EXPECT_EQ(failedUploadText("quota_zebra", "bucket").text,
            "The upload failed with the code \"quota_zebra\". The log has the reason.");
}

// The failures that name where uploads go say bucket on an S3 home and folder on a WebDAV one.
TEST(FailedUploadText, TheStoresFailuresNameTheHomesKind) {
  struct Case {
    std::string code;
    StoreKind kind;
    std::string title;
    std::string text;
  };
  // Between the two kinds just the place word changes. The io text names no place, so one kind is
  // enough for it.
  const std::vector<Case> cases{
      {"store", StoreKind::s3, "Refused by the bucket",
       "The bucket said no. It may be full, or the key may have lost its write access."},
      {"store", StoreKind::webdav, "Refused by the folder",
       "The folder said no. It may be full, or the key may have lost its write access."},
      {"network", StoreKind::s3, "No connection",
       "The bucket could not be reached, even after several attempts."},
      {"network", StoreKind::webdav, "No connection",
       "The folder could not be reached, even after several attempts."},
      {"io", StoreKind::webdav, "Disk error",
       "The file could not be read, or this device had no room for the encrypted copy."},
  };
  for (const auto& c : cases) {
    // storeWordOf() picks the word from the kind, so each case covers that choice and the text
    // together.
    const auto e = failedUploadText(c.code, storeWordOf(c.kind));
    EXPECT_EQ(e.title, c.title) << c.code;
    EXPECT_EQ(e.text, c.text) << c.code;
  }
}

TEST(FailedUploadText, GroupsFollowTheTableThenUnknownCodesByName) {
  // zeta comes first here and last in the result, because codes outside the table are sorted by
  // name after the known ones. A missing code (row 3) and an empty one (row 7) both fall under
  // "unknown".
  const std::vector<UploadQueueRow> rows{
      textRow(1, "folder_file", "/a", "zeta"),        textRow(2, "folder_file", "/b", "decode"),
      textRow(3, "folder_file", "/c", std::nullopt),  textRow(4, "folder_file", "/d", "alpha"),
      textRow(5, "folder_file", "/e", "source_gone"), textRow(6, "folder_file", "/f", "decode"),
      textRow(7, "folder_file", "/g", std::string()),
  };
  std::vector<std::string> codes;
  std::vector<std::vector<int64_t>> ids;
  for (const auto& group : groupFailedUploads(rows)) {
    codes.push_back(group.code);
    ids.emplace_back();
    for (const auto& row : group.rows)
      ids.back().push_back(row.id());
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"source_gone", "decode", "unknown", "alpha", "zeta"}));
  // Inside a group the rows keep their input order, so decode holds 2 and then 6.
  EXPECT_EQ(ids, (std::vector<std::vector<int64_t>>{{5}, {2, 6}, {3, 7}, {4}, {1}}));
}

TEST(FailedUploadText, TheSuggestedButtonComesFromWhetherRetryingHelps) {
  const std::vector<FailedUploadFix> all{FailedUploadFix::watchedFolders, FailedUploadFix::applePhotos,
                                         FailedUploadFix::photosAccess, FailedUploadFix::log};
  struct Case {
    std::string code;
    size_t rows;
    std::vector<FailedUploadFix> fixes;
    std::vector<GroupButton> buttons;
  };
  // The flag marks the suggested button, which comes first where there is one. A code that
  // retrying does not help still keeps a plain Retry if it has a fix, as source_gone does; decode
  // has none and loses it. That depends on the code's own fix, not on the offered ones:
  // photos_access keeps Retry with an empty list. Labels leave out a count of 1.
  const std::vector<Case> cases{
      {"source_gone",
       3,
       all,
       {{"fix", "Watched folders", true}, {"retry", "Retry 3", false}, {"remove", "Remove 3", false}}},
      // A file that cannot be decoded fails the same way again: no retry, removing is what is left.
      {"decode", 1, all, {{"remove", "Remove", true}}},
      {"decode", 4, {}, {{"remove", "Remove 4", true}}},
      {"store",
       2,
       all,
       {{"retry", "Retry 2", true}, {"fix", "Open log", false}, {"remove", "Remove 2", false}}},
      {"something_new",
       1,
       all,
       {{"retry", "Retry", true}, {"fix", "Open log", false}, {"remove", "Remove", false}}},
      // A fix this computer cannot offer is left out; the others stand as they were.
      {"store",
       1,
       {FailedUploadFix::watchedFolders},
       {{"retry", "Retry", true}, {"remove", "Remove", false}}},
      {"photos_access", 1, {}, {{"retry", "Retry", false}, {"remove", "Remove", false}}},
      {"network", 1200, all, {{"retry", "Retry 1,200", true}, {"remove", "Remove 1,200", false}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(groupButtons(failedUploadText(c.code, "bucket"), c.rows, c.fixes), c.buttons) << c.code;
  // The heading writes its count without a separator, 1200, where the button labels say 1,200.
  EXPECT_EQ(groupHeading(failedUploadText("network", "bucket"), 1200), "No connection, 1200");
}

TEST(FailedUploadText, CountsToastsAndQuestions) {
  // A part whose count is zero is left out, so 3 and 0 give "3 failed" with no word about queued
  // files.
  EXPECT_EQ(failedUploadsSummary(3, 0), "3 failed");
  EXPECT_EQ(failedUploadsSummary(0, 2), "2 queued again");
  EXPECT_EQ(failedUploadsSummary(2500, 1), "2,500 failed, 1 queued again");
  EXPECT_EQ(newestOnlyNote(), "Showing the newest 2,000. Retry or Remove these and the next ones show.");
  // Zero is an ordinary answer, meaning that no row was queued again, and has a sentence of its
  // own.
  EXPECT_EQ(retriedToast(0), "Already uploading again");
  EXPECT_EQ(retriedToast(1), "1 file queued again");
  EXPECT_EQ(retriedToast(1500), "1,500 files queued again");
  // The question has a singular form for one file and names the number from there on.
  EXPECT_EQ(removeQuestion(1).first, "Remove this file from the queue?");
  EXPECT_EQ(removeQuestion(4).first, "Remove 4 files from the queue?");
  EXPECT_EQ(removeQuestion(4).second,
            "They are not uploaded. Nothing in the library or on disk changes, and a rescan of their folders "
            "queues them again.");
}

TEST(FailedUploadText, ARowSaysWhereItCameFrom) {
  const std::map<std::string, std::string> names{{"album-1", "Summer"}};
  const std::map<std::string, std::string> none;
  struct Case {
    UploadQueueRow row;
    // A pointer lets the cases share the two maps above, which outlive the loop.
    const std::map<std::string, std::string>* names;
    std::string home;
    std::string source;
  };
  // The home folder is shortened to ~ only at a folder boundary: /home/annex starts with the same
  // letters as /home/ann but stays whole. A slash at the end of the home makes no difference, and
  // an empty home shortens nothing.
  const std::vector<Case> cases{
      {textRow(1, "macos_file", "/home/ann/Pictures/Trip/a.jpg"), &names, "/home/ann", "~/Pictures/Trip"},
      {textRow(2, "folder_file", "/home/ann/a.jpg"), &names, "/home/ann/", "~"},
      {textRow(3, "folder_file", "/home/annex/a.jpg"), &names, "/home/ann", "/home/annex"},
      {textRow(4, "macos_file", "/media/card/DCIM/a.jpg"), &names, "", "/media/card/DCIM"},
      {textRow(5, "apple_photo", "ph-1"), &none, "/home/ann", "Photos"},
      {textRow(6, "apple_photo", "ph-1"), &names, "/home/ann", "Summer"},
      {textRow(7, "staged_file", "/x/y"), &none, "/home/ann", "Dropped files"},
      {textRow(8, "android_asset", "content://1"), &none, "/home/ann", "Camera roll"},
      {textRow(9, "takeout_item", "t-1"), &none, "/home/ann", "takeout_item"},
  };
  // File rows show their folder even though the album's name is known. An apple_photo row shows
  // the album, "Summer", and falls back to "Photos" without a name. A kind with no wording, like
  // takeout_item, is shown as it is.
  for (const auto& c : cases)
    EXPECT_EQ(failedRowSource(c.row, *c.names, c.home), c.source) << c.row.sourceId();

  // The clock stands at 1,000 + 300,000 ms and the row was updated at 1,000 ms, so its age is
  // 300,000 ms, which is 5 minutes.
  EXPECT_EQ(failedRowWhen(textRow(1, "folder_file", "/a"), 1'000 + 5 * 60'000), "5 min ago");
  // The same age with the status pending: the row keeps its time and says that it waits again.
  EXPECT_EQ(failedRowWhen(textRow(1, "folder_file", "/a", "network", "pending"), 1'000 + 5 * 60'000),
            "5 min ago, queued again");
  EXPECT_EQ(failedRowTitle(textRow(1, "folder_file", "/a")), "Unnamed file");
}

}  // namespace
}  // namespace ombrel::diagnostics
