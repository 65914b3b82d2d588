#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/restore_queries.h"
#include "core_sync/src/db/tables/restore_items_g.h"
#include "features/restore/engine/restore_engine.h"
#include "features/restore/engine/tests/restore_rig.h"

namespace ombrel::restore {
namespace {

namespace db = sync::db;
namespace fs = std::filesystem;
using fixtures::RestoreRig;
using fixtures::RigFile;
using fixtures::seeded;

std::map<std::string, db::RestoreItemRow> byPath(const std::vector<db::RestoreItemRow>& items) {
  std::map<std::string, db::RestoreItemRow> out;
  for (const auto& item : items)
    out.emplace(item.relPath(), item);
  return out;
}

std::set<std::string> filesUnder(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory()) out.insert(fs::relative(entry.path(), dir).string());
  return out;
}

TEST(RestoreEngine, RestoresBothFormatsLargeEmptyAndSharedFilesAndFailsTheBadOnesByKind) {
  RestoreRig rig;
  rig.addAlbum("a1", "Summer");
  rig.addAlbum("a2", "Winter");
  rig.addAlbum("a3", "Spring");
  rig.addFile({.id = "v1",
               .plain = seeded(300'000, 1),
               .name = "old.jpg",
               .albums = {"a1"},
               .version = 1,
               .captureMs = 1'600'000'000'123});
  rig.addFile({.id = "big", .plain = seeded((32 << 20) + 777, 2), .name = "big.mov", .kind = "video"});
  rig.addFile({.id = "empty", .plain = {}, .name = "empty.txt", .albums = {"a1"}, .kind = "file"});
  rig.addFile(
      {.id = "three", .plain = seeded(50'000, 3), .name = "shared.jpg", .albums = {"a1", "a2", "a3"}});
  rig.addFile(
      {.id = "bad", .plain = seeded(40'000, 4), .name = "bad.jpg", .albums = {"a2"}, .corrupt = true});
  rig.addFile({.id = "cut", .plain = seeded(40'000, 5), .name = "cut.jpg", .albums = {"a2"}, .short_ = true});
  rig.addFile(
      {.id = "nometa", .plain = seeded(10, 6), .name = "nometa.jpg", .albums = {"a2"}, .noMeta = true});
  rig.addFile({.id = "v3", .plain = seeded(10, 7), .name = "v3.jpg", .albums = {"a2"}, .version = 3});
  rig.addFile({.id = "lost", .plain = seeded(10, 8), .name = "lost.jpg", .albums = {"a2"}});
  rig.server->store().deleteObject("files/lost/original");
  rig.addFile({.id = "gone", .plain = seeded(10, 9), .name = "gone.jpg", .albums = {"a2"}});
  auto job = rig.createJob(rig.target);
  rig.db->call([](db::DbContext& c) { c.execute("UPDATE files SET deleted_hlc = 'x' WHERE id = 'gone'"); });

  auto engine = rig.engine(job);
  engine->run();

  EXPECT_EQ(rig.job(job.id()).state(), "finished");
  auto items = byPath(rig.items(job.id()));
  std::map<std::string, std::string> expected{
      {"Summer/old.jpg", "restored"},        {"Unsorted/big.mov", "restored"},
      {"Summer/empty.txt", "restored"},      {"Summer/shared.jpg", "restored"},
      {"Winter/shared.jpg", "restored"},     {"Spring/shared.jpg", "restored"},
      {"Winter/bad.jpg", "failed:damaged"},  {"Winter/cut.jpg", "failed:damaged"},
      {"Winter/nometa.jpg", "failed:noKey"}, {"Winter/v3.jpg", "failed:version"},
      {"Winter/lost.jpg", "failed:missing"}, {"Winter/gone.jpg", "gone"},
  };
  // A file without metadata has no readable name.
  expected.erase("Winter/nometa.jpg");
  expected["Winter/nometa"] = "failed:noKey";
  ASSERT_EQ(items.size(), expected.size());
  for (const auto& [path, outcome] : expected) {
    ASSERT_TRUE(items.count(path)) << path;
    const auto& item = items.at(path);
    std::string got = item.status() + (item.reason() ? ":" + *item.reason() : "");
    EXPECT_EQ(got, outcome) << path;
    if (item.status() == "restored") {
      EXPECT_EQ(item.finalPath(), path);
      EXPECT_EQ(fixtures::readAll(rig.target / path), rig.plainOf.at(item.fileId())) << path;
    }
    EXPECT_FALSE(item.reservedPath()) << path;
  }
  // The shared file came down once; its other places are local copies.
  EXPECT_EQ(engine->restored(), 6);
  EXPECT_EQ(engine->failed(), 5);
  EXPECT_EQ(engine->gone(), 1);
  EXPECT_EQ(engine->doneBytes(), db::restoreCounts(*rig.db, job.id()).doneBytes);
  // Nothing but the restored files is left: no partial file, no reservation.
  EXPECT_EQ(filesUnder(rig.target),
            (std::set<std::string>{"Summer/old.jpg", "Unsorted/big.mov", "Summer/empty.txt",
                                   "Summer/shared.jpg", "Winter/shared.jpg", "Spring/shared.jpg"}));
  struct stat st {};
  ASSERT_EQ(::stat((rig.target / "Summer/old.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123'000'000);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(RestoreEngine, SharedFileIsDownloadedOnceAndCopiedForItsOtherAlbums) {
  RestoreRig rig;
  for (const char* album : {"a1", "a2", "a3"})
    rig.addAlbum(album, album);
  rig.addFile(
      {.id = "three", .plain = seeded(200'000, 3), .name = "shared.jpg", .albums = {"a1", "a2", "a3"}});
  auto job = rig.createJob(rig.target);
  int before = rig.server->store().callCounts()["openRead"] + rig.server->store().callCounts()["get"];
  rig.engine(job)->run();
  int after = rig.server->store().callCounts()["openRead"] + rig.server->store().callCounts()["get"];
  EXPECT_EQ(after - before, 1);
  for (const char* album : {"a1", "a2", "a3"})
    EXPECT_EQ(fixtures::readAll(rig.target / album / "shared.jpg"), rig.plainOf["three"]);
}

// The first album's file is written alone; the copies for the others then go side by side: each waits,
// once reserved, until the other is reserved too, which a copy holding the file alone would never let come.
TEST(RestoreEngine, OnceOneCopyIsPlacedTheOtherAlbumsCopiesGoSideBySide) {
  RestoreRig rig;
  for (const char* album : {"a1", "a2", "a3"})
    rig.addAlbum(album, album);
  rig.addFile(
      {.id = "three", .plain = seeded(200'000, 3), .name = "shared.jpg", .albums = {"a1", "a2", "a3"}});
  auto job = rig.createJob(rig.target);
  std::mutex mutex;
  std::condition_variable met;
  int reserved = 0;
  bool together = true;
  rig.engine(job, nullptr,
             [&](RestoreStep step, const db::RestoreItemRow&) {
               if (step != RestoreStep::reserved) return;
               std::unique_lock lock(mutex);
               if (++reserved == 1) return;
               met.notify_all();
               if (!met.wait_for(lock, std::chrono::seconds(10), [&] { return reserved == 3; }))
                 together = false;
             })
      ->run();
  EXPECT_TRUE(together);
  for (const char* album : {"a1", "a2", "a3"})
    EXPECT_EQ(fixtures::readAll(rig.target / album / "shared.jpg"), rig.plainOf["three"]);
}

// A copy is only as good as the bytes that went into it: a placed copy changed before the next album's copy
// is taken from it (same size, other bytes) is refused, and that album's file is downloaded instead. A copy
// left as this run placed it is copied without a second download; one whose modification time was set back
// after the change is still told changed.
TEST(RestoreEngine, ACopyFromAChangedSiblingIsRefusedAndTheFileDownloadedAgain) {
  enum class Change { none, bytes, bytesTimeSetBack };
  for (Change change : {Change::none, Change::bytes, Change::bytesTimeSetBack}) {
    SCOPED_TRACE(static_cast<int>(change));
    RestoreRig rig;
    for (const char* album : {"a1", "a2"})
      rig.addAlbum(album, album);
    rig.addFile({.id = "two", .plain = seeded(3'000'000, 3), .name = "shared.jpg", .albums = {"a1", "a2"}});
    auto job = rig.createJob(rig.target);
    std::atomic<int> placed = 0;
    std::string changed;
    auto reads = [&] {
      auto counts = rig.server->store().callCounts();
      return counts["openRead"] + counts["get"];
    };
    const int before = reads();
    rig.engine(job, nullptr,
               [&](RestoreStep step, const db::RestoreItemRow& item) {
                 if (step != RestoreStep::placed || placed++ != 0 || change == Change::none) return;
                 changed = item.relPath();
                 const fs::path path = rig.target / changed;
                 struct stat was {};
                 ASSERT_EQ(::stat(path.c_str(), &was), 0);
                 Bytes bytes = fixtures::readAll(path);
                 bytes[bytes.size() - 1] ^= 0x01;
                 fixtures::writeAll(path, bytes);
                 if (change == Change::bytesTimeSetBack) {
                   const struct timespec times[2] = {was.st_atim, was.st_mtim};
                   ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
                 }
               })
        ->run();
    EXPECT_EQ(reads() - before, change == Change::none ? 1 : 2);
    for (const auto& item : rig.items(job.id())) {
      EXPECT_EQ(item.status(), "restored") << item.relPath();
      if (item.relPath() != changed)
        EXPECT_EQ(fixtures::readAll(rig.target / item.relPath()), rig.plainOf["two"]) << item.relPath();
    }
  }
}

// Copies wait with their worker's batch for their sync; two copies of one file in one folder would share
// a partial file's name, so there the first is placed before the next begins. A job as a hand-made plan
// could give: the file in two albums and once more, under another name, in the second; the other files keep
// the first copy's batch open while the next copy of the file runs.
TEST(RestoreEngine, TwoCopiesOfOneFileInOneFolderBothArrive) {
  RestoreRig rig;
  for (const char* album : {"a1", "a2"})
    rig.addAlbum(album, album);
  rig.addFile({.id = "two", .plain = seeded(200'000, 3), .name = "shared.jpg", .albums = {"a1", "a2"}});
  for (int i = 0; i < 30; ++i)
    rig.addFile({.id = "f" + std::to_string(i), .plain = seeded(5000, i), .albums = {"a1"}});
  db::NewRestoreJob job;
  job.label = "Whole library";
  job.mode = "restore";
  job.targetPath = rig.target.string();
  const int64_t size = 200'000;
  job.items = {{"two", "a1/shared.jpg", size}, {"two", "a2/shared.jpg", size}, {"two", "a2/again.jpg", size}};
  for (int i = 0; i < 30; ++i)
    job.items.push_back({"f" + std::to_string(i), "a1/f" + std::to_string(i), 5000});
  auto row = db::createRestoreJob(*rig.db, job);
  rig.engine(row)->run();
  for (const auto& item : rig.items(row.id())) {
    EXPECT_EQ(item.status(), "restored") << item.relPath();
    EXPECT_EQ(fixtures::readAll(rig.target / item.relPath()), rig.plainOf[item.fileId()]) << item.relPath();
  }
  EXPECT_EQ(filesUnder(rig.target / "a2"), (std::set<std::string>{"shared.jpg", "again.jpg"}));
}

// The partial file is read back from the disk before it takes its name: one cut short, grown or changed
// after its write fails the item and leaves nothing of it behind.
TEST(RestoreEngine, APartialFileChangedAfterItsWriteIsReadBackAndNotPlaced) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
  };
  const std::vector<Case> cases{
      {"cut short", [](const fs::path& part) { fs::resize_file(part, fs::file_size(part) - 1); }},
      {"grown", [](const fs::path& part) { fs::resize_file(part, fs::file_size(part) + 1); }},
      {"one byte changed",
       [](const fs::path& part) {
         Bytes bytes = fixtures::readAll(part);
         bytes[bytes.size() / 2] ^= 0x01;
         fixtures::writeAll(part, bytes);
       }},
  };
  for (int version : {1, 2}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(version));
      RestoreRig rig;
      rig.addAlbum("a1", "A");
      rig.addFile(
          {.id = "f1", .plain = seeded(100'000, 1), .name = "one.jpg", .albums = {"a1"}, .version = version});
      rig.addFile(
          {.id = "f2", .plain = seeded(100'000, 2), .name = "two.jpg", .albums = {"a1"}, .version = version});
      auto job = rig.createJob(rig.target);
      rig.engine(job, nullptr,
                 [&](RestoreStep step, const db::RestoreItemRow& item) {
                   if (step == RestoreStep::written && item.fileId() == "f1")
                     c.change(rig.target / "A" / partName("f1"));
                 })
          ->run();
      auto items = byPath(rig.items(job.id()));
      EXPECT_EQ(items.at("A/one.jpg").status() + ":" + items.at("A/one.jpg").reason().value_or(""),
                "failed:mismatch");
      EXPECT_EQ(items.at("A/two.jpg").status(), "restored");
      EXPECT_EQ(filesUnder(rig.target), std::set<std::string>{"A/two.jpg"});
    }
  }
}

// Bytes that decrypt but are not the recorded content: a file fetched into memory is checked there and never
// written; one streamed to disk is read back. Neither is placed.
TEST(RestoreEngine, BytesThatAreNotTheRecordedContentAreNeverPlaced) {
  struct Case {
    size_t size;
    bool written;
  };
  const std::vector<Case> cases{
      {100'000, false},                                   // one GET
      {size_t(kWholeGetRestoreBytes) + 4096, false},      // streamed into memory
      {size_t(kInMemoryRestoreBytes) + (1 << 20), true},  // streamed to disk
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    RestoreRig rig;
    rig.addAlbum("a1", "A");
    rig.addFile({.id = "f1", .plain = seeded(c.size, 1), .name = "one.jpg", .albums = {"a1"}});
    rig.addFile({.id = "f2", .plain = seeded(1000, 2), .name = "two.jpg", .albums = {"a1"}});
    const std::string other = fixtures::contentHashOf(seeded(c.size, 3));
    rig.db->call([&](db::DbContext& context) {
      context.execute("UPDATE files SET content_hash = ? WHERE id = 'f1'", {db::DbValue(other)});
    });
    std::atomic<int> written = 0;
    auto job = rig.createJob(rig.target);
    rig.engine(job, nullptr,
               [&](RestoreStep step, const db::RestoreItemRow& item) {
                 if (step == RestoreStep::written && item.fileId() == "f1") ++written;
               })
        ->run();
    auto items = byPath(rig.items(job.id()));
    EXPECT_EQ(items.at("A/one.jpg").status() + ":" + items.at("A/one.jpg").reason().value_or(""),
              "failed:mismatch");
    EXPECT_EQ(items.at("A/two.jpg").status(), "restored");
    EXPECT_EQ(written, c.written ? 1 : 0);
    EXPECT_EQ(filesUnder(rig.target), std::set<std::string>{"A/two.jpg"});
  }
}

TEST(RestoreEngine, WhatTheFolderHoldsStaysAndNewNamesAreFound) {
  RestoreRig rig;
  rig.addAlbum("a1", "Album");
  rig.addFile({.id = "same", .plain = seeded(1000, 1), .name = "same.jpg", .albums = {"a1"}});
  rig.addFile({.id = "other", .plain = seeded(1000, 2), .name = "other.jpg", .albums = {"a1"}});
  rig.addFile({.id = "zero", .plain = {}, .name = "zero.jpg", .albums = {"a1"}});
  rig.addFile({.id = "side", .plain = seeded(1000, 3), .name = "side.jpg", .albums = {"a1"}});
  rig.addFile({.id = "kept", .plain = seeded(1000, 4), .name = "kept.jpg", .albums = {"a1"}});
  auto dir = rig.target / "Album";
  fixtures::writeAll(dir / "same.jpg", rig.plainOf["same"]);
  fixtures::writeAll(dir / "other.jpg", seeded(1000, 99));
  fixtures::writeAll(dir / "other (2).jpg", seeded(10, 98));
  fixtures::writeAll(dir / "zero.jpg", {});
  fixtures::writeAll(dir / "side.jpg.xmp", Bytes{'u', 's', 'e', 'r'});
  fixtures::writeAll(dir / "kept.jpg.xmp", Bytes{'m', 'i', 'n', 'e'});
  fixtures::writeAll(dir / "kept.jpg", rig.plainOf["kept"]);
  auto job = rig.createJob(rig.target, true);
  rig.engine(job)->run();

  auto items = byPath(rig.items(job.id()));
  EXPECT_EQ(items.at("Album/same.jpg").status(), "there");
  EXPECT_EQ(items.at("Album/zero.jpg").status(), "there");
  EXPECT_EQ(items.at("Album/kept.jpg").status(), "there");
  EXPECT_EQ(items.at("Album/other.jpg").finalPath(), "Album/other (3).jpg");
  EXPECT_EQ(items.at("Album/side.jpg").finalPath(), "Album/side (2).jpg");
  EXPECT_EQ(fixtures::readAll(dir / "other.jpg"), seeded(1000, 99));
  EXPECT_EQ(fixtures::readAll(dir / "other (2).jpg"), seeded(10, 98));
  EXPECT_EQ(fixtures::readAll(dir / "other (3).jpg"), rig.plainOf["other"]);
  EXPECT_EQ(fixtures::readAll(dir / "side.jpg.xmp"), (Bytes{'u', 's', 'e', 'r'}));
  EXPECT_EQ(fixtures::readAll(dir / "kept.jpg.xmp"), (Bytes{'m', 'i', 'n', 'e'}));
  // Sidecars come for what is there and what was written, beside it, never over the user's.
  EXPECT_TRUE(fs::exists(dir / "same.jpg.xmp"));
  EXPECT_TRUE(fs::exists(dir / "other (3).jpg.xmp"));
  EXPECT_TRUE(fs::exists(dir / "side (2).jpg.xmp"));
  for (const auto& [path, item] : items)
    EXPECT_FALSE(item.sidecarMissing()) << path;
}

// Names are reserved for a few files at once: two that find the same free name (one's own, the other's
// next after the user's file) both arrive under names of their own, and no row keeps a reservation.
TEST(RestoreEngine, TwoFilesThatFindOneFreeNameTogetherBothArrive) {
  RestoreRig rig;
  rig.addAlbum("a1", "Album");
  rig.addFile({.id = "f1", .plain = seeded(1000, 1), .name = "a.jpg", .albums = {"a1"}});
  rig.addFile({.id = "f2", .plain = seeded(1000, 2), .name = "a (2).jpg", .albums = {"a1"}});
  auto dir = rig.target / "Album";
  fixtures::writeAll(dir / "a.jpg", seeded(1000, 99));
  auto job = rig.createJob(rig.target);
  rig.engine(job)->run();

  std::set<std::string> expected{"Album/a.jpg"};
  for (const auto& item : rig.items(job.id())) {
    EXPECT_EQ(item.status(), "restored") << item.relPath();
    EXPECT_FALSE(item.reservedPath()) << item.relPath();
    ASSERT_TRUE(item.finalPath());
    EXPECT_EQ(fixtures::readAll(rig.target / *item.finalPath()), rig.plainOf.at(item.fileId()));
    expected.insert(*item.finalPath());
  }
  EXPECT_EQ(fixtures::readAll(dir / "a.jpg"), seeded(1000, 99));
  EXPECT_EQ(filesUnder(rig.target), expected);
  EXPECT_EQ(expected.size(), 3u);
}

TEST(RestoreEngine, ALinkAlongThePathFailsTheItemAndWritesNothingOutside) {
  RestoreRig rig;
  rig.addAlbum("a1", "Linked");
  rig.addAlbum("a2", "Plain");
  rig.addFile({.id = "f1", .plain = seeded(1000, 1), .name = "one.jpg", .albums = {"a1"}});
  rig.addFile({.id = "f2", .plain = seeded(1000, 2), .name = "two.jpg", .albums = {"a2"}});
  auto outside = rig.root / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, rig.target / "Linked");
  auto job = rig.createJob(rig.target);
  rig.engine(job)->run();
  auto items = byPath(rig.items(job.id()));
  EXPECT_EQ(items.at("Linked/one.jpg").reason(), "name");
  EXPECT_EQ(items.at("Plain/two.jpg").status(), "restored");
  EXPECT_TRUE(fs::is_empty(outside));
}

// Holds the first `count` workers that reach `step` until all of them are there, then lets the last one
// change the folder while no worker touches it.
class AllWorkersAt {
 public:
  AllWorkersAt(RestoreStep step, int count, std::function<void()> change)
      : step_(step), count_(count), change_(std::move(change)) {}
  void operator()(RestoreStep step, const db::RestoreItemRow&) {
    if (step != step_) return;
    std::unique_lock lock(mutex_);
    if (arrived_ >= count_) return;
    if (++arrived_ == count_) {
      change_();
      done_ = true;
      changed_.notify_all();
      return;
    }
    // A bound only so that a broken rendezvous fails the test instead of hanging it.
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done_; }))
      ADD_FAILURE() << "the workers never all reached the step";
  }

 private:
  const RestoreStep step_;
  const int count_;
  std::function<void()> change_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool done_ = false;
};

// The folder goes (deleted, or moved away as a disk unplugged and another put at its path) and a folder of
// the same name is made in its place: while every worker is downloading, or once a file is placed but
// before its row is written.
TEST(RestoreEngine, ATargetThatVanishesStopsTheRunAndAFolderMadeInItsPlaceGetsNothing) {
  struct Case {
    const char* name;
    RestoreStep at;
    int files;
    bool movedAway;
    std::set<std::string> leftInOld;
  };
  const Case cases[] = {
      {"deleted while downloading", RestoreStep::downloading, 12, false, {}},
      {"moved away while downloading", RestoreStep::downloading, 12, true, {}},
      {"deleted once placed", RestoreStep::placed, 1, false, {}},
      // A whole file, left where it was placed; its row stays pending.
      {"moved away once placed", RestoreStep::placed, 1, true, {"A/f0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreRig rig;
    rig.addAlbum("a1", "A");
    for (int i = 0; i < c.files; ++i)
      rig.addFile({.id = "f" + std::to_string(i), .plain = seeded(5000, i), .albums = {"a1"}});
    auto job = rig.createJob(rig.target);
    const auto old = rig.root / "old";
    AllWorkersAt hook(c.at, std::min(c.files, kRestoreWorkers), [&] {
      if (c.movedAway)
        fs::rename(rig.target, old);
      else
        fs::remove_all(rig.target);
      fs::create_directories(rig.target / "A");
    });
    auto engine = rig.engine(job, nullptr, std::ref(hook));
    engine->run();
    EXPECT_EQ(engine->stopReason(), RestoreStop::target);
    EXPECT_EQ(rig.job(job.id()).state(), "stopped");
    EXPECT_EQ(rig.job(job.id()).stopReason(), "target");
    EXPECT_EQ(filesUnder(rig.target), std::set<std::string>{});
    for (const auto& item : rig.items(job.id()))
      EXPECT_EQ(item.status(), "pending") << item.relPath();
    if (c.movedAway) EXPECT_EQ(filesUnder(old), c.leftInOld);
  }
}

TEST(RestoreEngine, AFullDiskStopsWithDiskAndLeavesTheItemPendingWithNothingOnDisk) {
  RestoreRig rig;
  rig.addAlbum("a1", "A");
  for (int i = 0; i < 6; ++i)
    rig.addFile({.id = "f" + std::to_string(i), .plain = seeded(5000, i), .albums = {"a1"}});
  auto job = rig.createJob(rig.target);
  auto engine = rig.engine(job, nullptr, [&](RestoreStep step, const db::RestoreItemRow& item) {
    if (step == RestoreStep::downloading && item.fileId() == "f2")
      throw std::system_error(ENOSPC, std::generic_category(), "write");
  });
  engine->run();
  EXPECT_EQ(rig.job(job.id()).stopReason(), "disk");
  for (const auto& item : rig.items(job.id())) {
    if (item.fileId() == "f2") EXPECT_EQ(item.status(), "pending");
    EXPECT_FALSE(item.reservedPath());
    if (item.status() == "pending") EXPECT_FALSE(fs::exists(rig.target / item.relPath())) << item.relPath();
  }
  for (const auto& name : filesUnder(rig.target))
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

// Refuses the reads of the named files as a broken connection would.
class UnreachableStore : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  std::set<std::string> refused;
  // Reads of files after this one wait until it is written, and its own read until the failures before
  // it are recorded, so the order of outcomes is known.
  std::string heldAfter;
  std::shared_future<void> written;
  std::shared_future<void> failedBefore;
  std::unique_ptr<storage::ByteStream> openRead(const std::string& key, std::optional<int64_t> start,
                                                std::optional<int64_t> end) override {
    refuse(key);
    return ForwardingStore::openRead(key, start, end);
  }
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    refuse(key);
    return ForwardingStore::get(key, start, end);
  }

 private:
  void refuse(const std::string& key) {
    if (!heldAfter.empty() && key > "files/" + heldAfter + "/original") written.wait();
    if (!heldAfter.empty() && key == "files/" + heldAfter + "/original") failedBefore.wait();
    for (const auto& id : refused)
      if (key == "files/" + id + "/original") throw storage::StoreNetworkFailure("connection refused");
  }
};

// A run stopped right after swapping a finished download into place: the file is whole under its name,
// the empty reservation lies under the hidden part name and the item is still pending.
TEST(RestoreEngine, ARunStoppedJustAfterPlacingAFileLeavesNoHiddenPartBehind) {
  RestoreRig rig;
  rig.addAlbum("a1", "A");
  rig.addFile({.id = "f1", .plain = seeded(5000, 1), .albums = {"a1"}});
  auto job = rig.createJob(rig.target);
  const auto item = rig.items(job.id()).at(0);
  fs::create_directories((rig.target / item.relPath()).parent_path());
  fixtures::writeAll(rig.target / item.relPath(), rig.plainOf.at("f1"));
  fixtures::writeAll((rig.target / item.relPath()).parent_path() / ".f1.part", {});
  db::RestoreItemsCompanion reservation;
  reservation.reservedPath = std::optional<std::string>(item.relPath());
  db::updateRestoreItem(*rig.db, item.id(), reservation);

  rig.engine(job)->run();
  EXPECT_EQ(rig.job(job.id()).state(), "finished");
  EXPECT_EQ(rig.items(job.id()).at(0).status(), "there");
  EXPECT_EQ(filesUnder(rig.target), std::set<std::string>{item.relPath()});
}

// Files are placed and recorded a batch at a time: a stop in the middle of a batch still records every
// file already in place, and leaves no partial file, spare or reservation of the others.
TEST(RestoreEngine, AStopInTheMiddleOfABatchRecordsWhatIsPlacedAndLeavesNothingElse) {
  RestoreRig rig;
  rig.addAlbum("a1", "A");
  rig.addAlbum("a2", "B");
  for (int i = 0; i < 400; ++i)
    rig.addFile({.id = "f" + std::to_string(1000 + i),
                 .plain = seeded(3000 + static_cast<size_t>(i), i),
                 .albums = {i % 2 == 0 ? "a1" : "a2"}});
  auto job = rig.createJob(rig.target);
  RestoreEngine* running = nullptr;
  std::atomic<int> placed = 0;
  auto engine = rig.engine(job, nullptr, [&](RestoreStep step, const db::RestoreItemRow&) {
    if (step == RestoreStep::placed && ++placed == 70) running->stop(RestoreStop::user);
  });
  running = engine.get();
  engine->run();

  EXPECT_EQ(rig.job(job.id()).stopReason(), "user");
  std::set<std::string> restored;
  int pending = 0;
  for (const auto& item : rig.items(job.id())) {
    EXPECT_FALSE(item.reservedPath()) << item.relPath();
    if (item.status() == "restored") {
      ASSERT_TRUE(item.finalPath());
      EXPECT_EQ(fixtures::readAll(rig.target / *item.finalPath()), rig.plainOf.at(item.fileId()));
      restored.insert(*item.finalPath());
    } else {
      EXPECT_EQ(item.status(), "pending") << item.relPath();
      ++pending;
    }
  }
  EXPECT_GE(restored.size(), 70u);
  EXPECT_GT(pending, 0);
  EXPECT_EQ(engine->restored(), static_cast<int64_t>(restored.size()));
  EXPECT_EQ(filesUnder(rig.target), restored);
}

TEST(RestoreEngine, EightNetworkFailuresInARowStopTheRunAndASuccessInBetweenStartsTheCountAgain) {
  for (bool successBetween : {false, true}) {
    SCOPED_TRACE(successBetween);
    RestoreRig rig;
    rig.addAlbum("a1", "A");
    UnreachableStore store(*rig.store);
    for (int i = 0; i < 30; ++i) {
      std::string id = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      rig.addFile({.id = id, .plain = seeded(2000, i), .albums = {"a1"}});
      if (!(successBetween && i == 4)) store.refused.insert(id);
    }
    std::promise<void> written;
    std::promise<void> fourFailed;
    std::atomic<int> failures = 0;
    if (successBetween) {
      store.heldAfter = "f04";
      store.written = written.get_future().share();
      store.failedBefore = fourFailed.get_future().share();
    }
    auto job = rig.createJob(rig.target);
    rig.engine(job, &store,
               [&](RestoreStep step, const db::RestoreItemRow& item) {
                 if (step == RestoreStep::written && item.fileId() == "f04") written.set_value();
                 if (step == RestoreStep::failed && ++failures == 4 && successBetween) fourFailed.set_value();
               })
        ->run();
    auto counts = db::restoreCounts(*rig.db, job.id());
    if (successBetween) {
      // Four failures, the success, then eight more in a row.
      EXPECT_EQ(counts.restored, 1);
      EXPECT_GE(counts.failed, 4 + 8);
    } else {
      EXPECT_GE(counts.failed, 8);
      EXPECT_LE(counts.failed, 8 + kRestoreWorkers - 1);
    }
    EXPECT_GT(counts.pending, 0);
    EXPECT_EQ(rig.job(job.id()).stopReason(), "connection");
    // Each failing read was tried once more after a second.
    EXPECT_GE(rig.clock.sleeps().size(), 8u);
    for (auto sleep : rig.clock.sleeps())
      EXPECT_EQ(sleep, std::chrono::milliseconds(1000));
    for (const auto& item : rig.items(job.id()))
      if (item.status() == "failed") EXPECT_EQ(item.reason(), "network");
  }
}

TEST(RestoreEngine, CancelDuringALargeDownloadLeavesThatItemPendingAndNothingOfItOnDisk) {
  RestoreRig rig;
  rig.addFile({.id = "big", .plain = seeded((32 << 20) + 5, 2), .name = "big.mov", .kind = "video"});
  auto job = rig.createJob(rig.target);
  RestoreEngine* running = nullptr;
  auto engine = rig.engine(job, nullptr, [&](RestoreStep step, const db::RestoreItemRow&) {
    if (step == RestoreStep::downloading) running->stop(RestoreStop::user);
  });
  running = engine.get();
  engine->run();
  EXPECT_EQ(rig.job(job.id()).state(), "stopped");
  EXPECT_EQ(rig.job(job.id()).stopReason(), "user");
  auto items = rig.items(job.id());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].status(), "pending");
  EXPECT_FALSE(items[0].reservedPath());
  EXPECT_EQ(filesUnder(rig.target), std::set<std::string>{});
}

TEST(RestoreEngine, ATestRunChecksEveryFileOnceAndWritesNothing) {
  RestoreRig rig;
  rig.addAlbum("a1", "A");
  rig.addAlbum("a2", "B");
  rig.addFile({.id = "good", .plain = seeded(70'000, 1), .albums = {"a1", "a2"}});
  rig.addFile({.id = "old", .plain = seeded(70'000, 2), .albums = {"a1"}, .version = 1});
  rig.addFile({.id = "bad", .plain = seeded(70'000, 3), .albums = {"a1"}, .corrupt = true});
  rig.db->call([](db::DbContext& c) { c.execute("UPDATE files SET content_hash = 'x' WHERE id = 'old'"); });
  rig.addFile({.id = "fine", .plain = seeded(10, 4), .albums = {"a1"}, .version = 1});
  auto job = rig.createJob(std::nullopt);
  rig.engine(job)->run();
  std::map<std::string, std::string> outcome;
  for (const auto& item : rig.items(job.id()))
    outcome[item.fileId()] = item.status() + (item.reason() ? ":" + *item.reason() : "");
  EXPECT_EQ(outcome, (std::map<std::string, std::string>{{"good", "restored"},
                                                         {"old", "failed:mismatch"},
                                                         {"bad", "failed:damaged"},
                                                         {"fine", "restored"}}));
  EXPECT_EQ(filesUnder(rig.target), std::set<std::string>{});
  EXPECT_EQ(rig.job(job.id()).state(), "finished");
}

TEST(RestoreEngine, APartialFileNameKeepsOnlySafeCharacters) {
  EXPECT_EQ(partName("ab-C_9"), ".ab-C_9.part");
  EXPECT_EQ(partName("../x/y z"), ".___x_y_z.part");
  for (auto stop : {RestoreStop::target, RestoreStop::connection, RestoreStop::disk, RestoreStop::user})
    EXPECT_EQ(restoreStopFromName(restoreStopName(stop)), stop);
  EXPECT_FALSE(restoreStopFromName("later"));
}

}  // namespace
}  // namespace ombrel::restore
