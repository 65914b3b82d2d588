#include "core_sync/src/db/queue_batch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/src/temp_dir.h"

namespace ombrel::sync::db {
namespace {

namespace fs = std::filesystem;

fs::path slotWithFile(const fs::path& folder) {
  fs::create_directories(folder);
  std::ofstream(folder / "photo.jpg") << "x";
  return folder / "photo.jpg";
}

TEST(QueueBatch, StagedFoldersAreDeletedOnlyDirectlyInsideAnInbox) {
  testing::TempDir dir;
  fs::path drop = dir / "drop_inbox";
  fs::path share = dir / "share_inbox";
  fs::create_directories(drop);
  fs::create_directories(share);
  std::vector<fs::path> inboxes{drop, share};

  auto good = slotWithFile(share / "slot1");
  EXPECT_TRUE(deleteStagedFolder(good, inboxes));
  EXPECT_FALSE(fs::exists(share / "slot1"));

  auto nested = slotWithFile(drop / "a" / "b");
  EXPECT_FALSE(deleteStagedFolder(nested, inboxes));
  EXPECT_TRUE(fs::exists(drop / "a" / "b"));

  auto outside = slotWithFile(dir / "elsewhere");
  EXPECT_FALSE(deleteStagedFolder(outside, inboxes));
  EXPECT_FALSE(deleteStagedFolder(drop / "photo.jpg", inboxes));  // the inbox itself
  EXPECT_TRUE(fs::exists(drop));
  EXPECT_FALSE(deleteStagedFolder(drop / ".." / "elsewhere" / "photo.jpg", inboxes));
  EXPECT_TRUE(fs::exists(outside));

  // A slot that is a link to a folder outside is refused, and what it points to stays.
  fs::create_directory_symlink(dir / "elsewhere", drop / "linked");
  EXPECT_FALSE(deleteStagedFolder(drop / "linked" / "photo.jpg", inboxes));
  EXPECT_TRUE(fs::exists(outside));
  // So is an inbox path reached through a link to another folder.
  fs::create_directory_symlink(dir.path(), drop / "up");
  EXPECT_FALSE(deleteStagedFolder(drop / "up" / "elsewhere" / "photo.jpg", inboxes));
  EXPECT_TRUE(fs::exists(outside));
}

TEST(QueueBatch, LeftoversIgnoreFailures) {
  testing::TempDir dir;
  fs::path drop = dir / "drop_inbox";
  auto staged = slotWithFile(drop / "slot");
  std::ofstream(dir / "f1.bin") << "x";
  deleteLeftovers({staged.string(), (dir / "missing" / "x").string()}, {dir / "f1.bin", dir / "nope.bin"},
                  {drop});
  EXPECT_FALSE(fs::exists(drop / "slot"));
  EXPECT_FALSE(fs::exists(dir / "f1.bin"));
}

}  // namespace
}  // namespace ombrel::sync::db
