// The survey of a watched folder on a real index: what the walk shows, and the reason each file has.

#include <gtest/gtest.h>

#include "core_storage/src/memory/memory_object_store.h"
#include "features/cleanup/check/library_place.h"
#include "features/cleanup/engine/tests/free_run_rig.h"

namespace ombrel::cleanup {
namespace survey_test {

using namespace run_rig;

class MemoryBucket final : public Bucket {
 public:
  storage::ObjectStore& client() override { return store_; }
  const char* name() const override { return "memory"; }
  bool strongTags() const override { return true; }

 private:
  storage::MemoryObjectStore store_;
};

// A file placed for a survey, and what then happens to it or to its row.
enum class State { fine, trashed, resized, unrecorded, gone };
struct Placed {
  std::string name;  // ".jpg" follows
  std::string at;
  State state;
};

// Adds each file, then puts it in its state.
void placeAll(FreeRig& rig, const std::vector<Placed>& placed) {
  for (const auto& p : placed)
    rig.add(p.name, 3000, p.at);
  for (size_t i = 0; i < placed.size(); ++i) {
    const auto& file = rig.files[i];
    switch (placed[i].state) {
      case State::fine:
        break;
      case State::trashed:
        rig.lib.index.exec("UPDATE files SET trashed_ms = 1 WHERE id = ?", {DbValue(file.id)});
        break;
      case State::resized:
        writeBytes(file.path, Bytes(10, 1));
        break;
      case State::unrecorded:
        rig.lib.index.exec("DELETE FROM source_items WHERE source_id = ?", {DbValue(file.path.string())});
        break;
      case State::gone:
        fs::remove(file.path);
        break;
    }
  }
}

const std::map<State, std::optional<FreeReason>> kReasonOf{{State::fine, std::nullopt},
                                                           {State::trashed, FreeReason::inLibraryTrash},
                                                           {State::resized, FreeReason::changedLocally},
                                                           {State::unrecorded, FreeReason::notBackedUp}};

TEST(FreeSurvey, EachFileGetsTheReasonTheIndexGivesIt) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  struct Case {
    std::string name;
    std::function<void(FreeRig&, LocalFile&)> change;
    std::optional<FreeReason> reason;
  };
  const auto exec = [](FreeRig& rig, const std::string& sql, const LocalFile& file) {
    rig.lib.index.exec(sql, {DbValue(file.id)});
  };
  const std::vector<Case> cases{
      {"fine", nullptr, std::nullopt},
      {"unpushed",
       [](FreeRig& rig, LocalFile& file) {
         rig.lib.index.exec("INSERT INTO outbox (op_json, hlc, created_ms) VALUES (?, 'h', 1)",
                            {DbValue(R"({"fileId":")" + file.id + R"("})")});
       },
       FreeReason::notPushed},
      {"incomplete",
       [&](FreeRig& rig, LocalFile& f) { exec(rig, "UPDATE files SET original_bytes = 0 WHERE id = ?", f); },
       FreeReason::incomplete},
      {"trashed",
       [&](FreeRig& rig, LocalFile& f) { exec(rig, "UPDATE files SET trashed_ms = 1 WHERE id = ?", f); },
       FreeReason::inLibraryTrash},
      {"resized", [](FreeRig&, LocalFile& f) { writeBytes(f.path, Bytes(10, 1)); },
       FreeReason::changedLocally},
      {"queued",
       [](FreeRig& rig, LocalFile& f) {
         rig.lib.index.exec(
             "INSERT INTO upload_queue (source_kind, source_id, collection_id, status, created_ms, "
             "updated_ms) "
             "VALUES ('macos_file', ?, 'al', 'failed', 1, 1)",
             {DbValue(f.path.string())});
       },
       FreeReason::uploadFailed},
      {"unrecorded",
       [&](FreeRig& rig, LocalFile& f) {
         rig.lib.index.exec("DELETE FROM source_items WHERE source_id = ?", {DbValue(f.path.string())});
       },
       FreeReason::notBackedUp},
      // Not known to the index yet, its upload still waiting.
      {"waiting",
       [&](FreeRig& rig, LocalFile& f) {
         rig.lib.index.exec("DELETE FROM source_items WHERE source_id = ?", {DbValue(f.path.string())});
         rig.lib.index.exec(
             "INSERT INTO upload_queue (source_kind, source_id, collection_id, status, created_ms, "
             "updated_ms) VALUES ('macos_file', ?, 'al', 'pending', 1, 1)",
             {DbValue(f.path.string())});
       },
       FreeReason::uploadQueued},
      // The video of a pair whose still is in the library trash.
      {"video",
       [&](FreeRig& rig, LocalFile& f) {
         rig.lib.addOriginal("still");
         rig.lib.index.exec("UPDATE files SET pair_id = 'p', trashed_ms = 1 WHERE id = 'still'");
         exec(rig, "UPDATE files SET pair_id = 'p', pair_role = 'video' WHERE id = ?", f);
       },
       FreeReason::inLibraryTrash},
  };
  for (const auto& c : cases)
    rig.add(c.name, 3000, "sub");
  for (size_t i = 0; i < cases.size(); ++i)
    if (cases[i].change) cases[i].change(rig, rig.files[i]);
  // Never listed: hidden files, packages, links, other kinds of file.
  writeBytes(rig.root / ".hidden.jpg", Bytes(3, 1));
  writeBytes(rig.root / "Photos.photoslibrary/in.jpg", Bytes(3, 1));
  writeBytes(rig.root / "Tool.app/in.jpg", Bytes(3, 1));
  writeBytes(rig.root / "notes.txt", Bytes(3, 1));
  fs::create_symlink(rig.files[0].path, rig.root / "link.jpg");
  auto survey = rig.engine().survey(rig.root.string());
  std::map<std::string, std::optional<FreeReason>> reasons;
  std::map<std::string, std::optional<std::string>> fileIds;
  for (const auto& item : survey.items) {
    reasons[fs::path(item.path).stem().string()] = item.reason;
    fileIds[fs::path(item.path).stem().string()] = item.fileId;
  }
  std::map<std::string, std::optional<FreeReason>> expected;
  std::map<std::string, std::optional<std::string>> expectedIds;
  for (size_t i = 0; i < cases.size(); ++i) {
    expected[cases[i].name] = cases[i].reason;
    // Only a file the index records carries its library file's id.
    const bool recorded = cases[i].name != "unrecorded" && cases[i].name != "waiting";
    expectedIds[cases[i].name] = recorded ? std::optional(rig.files[i].id) : std::nullopt;
  }
  EXPECT_EQ(reasons, expected);
  EXPECT_EQ(fileIds, expectedIds);
  EXPECT_TRUE(survey.freed.empty());
}

// The status of each file is read from its own folder: files of nested and neighbouring folders, none
// at the top, one of them grown since it was backed up.
TEST(FreeSurvey, EachFileHasItsOwnSizeInEveryFolder) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  const std::vector<std::pair<std::string, std::string>> placed{
      {"mid", "x"}, {"deep", "x/y"}, {"deeper", "x/y/z"}, {"side", "x.y"}, {"last", "w"}, {"next", "x"}};
  for (size_t i = 0; i < placed.size(); ++i)
    rig.add(placed[i].first, 1000 + 100 * i, placed[i].second);
  writeBytes(rig.files[0].path, Bytes(1150, 7));
  auto survey = rig.engine().survey(rig.root.string());
  std::map<std::string, std::pair<int64_t, std::optional<FreeReason>>> seen;
  for (const auto& item : survey.items)
    seen[fs::path(item.path).stem().string()] = {item.size, item.reason};
  std::map<std::string, std::pair<int64_t, std::optional<FreeReason>>> expected;
  for (const auto& file : rig.files)
    expected[file.path.stem().string()] = {static_cast<int64_t>(fs::file_size(file.path)), std::nullopt};
  expected["mid"].second = FreeReason::changedLocally;
  EXPECT_EQ(seen, expected);
}

// The index's rows come in the byte order of their paths, which mixes a folder's files with its
// subfolders' and its neighbours': each file still meets its own row. Rows of files gone from the disk,
// or outside the folder, lie among them and match nothing.
TEST(FreeSurvey, EachFileMeetsItsOwnRowWhereverThePathsSort) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  // '-' and '.' sort before '/', capitals before small letters, a space before both, "é" after them all.
  const std::vector<Placed> placed{
      {"b", "", State::fine},
      {"B", "", State::trashed},
      {"é", "", State::resized},
      {"a b", "", State::fine},
      {"c", "", State::gone},
      {"b2", "x", State::trashed},
      {"zz", "x", State::fine},
      {"n", "x", State::gone},
      {"a", "x/y", State::resized},
      {"z2", "x/y", State::fine},
      {"new", "x/y", State::unrecorded},
      {"k", "x.y", State::fine},
      {"q", "x-", State::trashed},
      {"r", "x-", State::fine},
  };
  placeAll(rig, placed);
  // Rows of a neighbouring folder whose name extends this one's, one of them named like a file here.
  for (const char* outside : {"2/b.jpg", "2/x/zz.jpg", ".jpg"})
    rig.lib.index->recordSourceItem("macos_file", rig.root.string() + outside, "h", 5, "f-b");
  const auto survey = rig.engine().survey(rig.root.string());
  std::map<std::string, std::optional<FreeReason>> reasons;
  for (const auto& item : survey.items)
    reasons[fs::path(item.path).lexically_relative(rig.root).string()] = item.reason;
  std::map<std::string, std::optional<FreeReason>> expected;
  for (const auto& p : placed)
    if (p.state != State::gone)
      expected[(fs::path(p.at) / (p.name + ".jpg")).string()] = kReasonOf.at(p.state);
  EXPECT_EQ(reasons, expected);
}

// Names alike in their first eight bytes, or shorter than eight, or all alike far beyond them, in folders of
// few names and of many, sort by the rest: each file still meets its own row, with its own file id, and a
// row of a file gone from the disk matches none of its neighbours.
TEST(FreeSurvey, NamesAlikeInTheirFirstBytesEachMeetTheirOwnRow) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  std::vector<Placed> placed{
      {"ABCDEFGH", "", State::fine},
      {"ABCDEFGH1", "", State::resized},
      {"ABCDEFGH-", "", State::trashed},
      {"ABCDEFGHé", "", State::fine},
      {"ABCDEFGH0", "", State::gone},
      {"ABCDEFGH1x", "", State::unrecorded},
      {"ABCDEFG", "", State::trashed},
      {"ABCDEFGHI", "", State::fine},
      {"ABCDE.jp", "", State::resized},
      {"ABCDE", "", State::fine},
      {"AB", "", State::unrecorded},
      {"AB.jpg", "", State::fine},
      {"A", "", State::trashed},
      {"ABCDEFGHIJ", "", State::gone},
      {"ABCDEFGHIJK", "", State::fine},
      // Every name of the folder begins with the same thirteen bytes.
      {"PXL_20240101_", "p", State::fine},
      {"PXL_20240101_1", "p", State::trashed},
      {"PXL_20240101_10", "p", State::fine},
      {"PXL_20240101_1000000001", "p", State::resized},
      {"PXL_20240101_1000000002", "p", State::gone},
      {"PXL_20240101_1000000003", "p", State::fine},
      {"PXL_20240101_10000000031", "p", State::unrecorded},
      {"PXL_20240101_2", "p", State::fine},
  };
  // Two crowds of names alike over the seven bytes after the one they all share, then one letter apart or
  // alike in it too.
  for (int i = 0; i < 80; ++i)
    placed.push_back({std::string("Q") + (i % 2 ? "a" : "b") + "123456" +
                          static_cast<char>('A' + i * 7 % 26) + std::to_string(i),
                      "many", static_cast<State>(i % 5)});
  placeAll(rig, placed);
  const auto nameOf = [](const Placed& p) { return (fs::path(p.at) / p.name).string(); };
  // Each file's id, none for one whose row is gone, and no file for one gone from the disk.
  std::map<std::string, std::optional<std::string>> expectedIds;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (placed[i].state == State::gone) continue;
    expectedIds[nameOf(placed[i])] =
        placed[i].state == State::unrecorded ? std::nullopt : std::optional<std::string>(rig.files[i].id);
  }
  const auto survey = rig.engine().survey(rig.root.string());
  std::map<std::string, std::optional<FreeReason>> reasons;
  std::map<std::string, std::optional<std::string>> ids;
  for (const auto& item : survey.items) {
    const fs::path relative = fs::path(item.path).lexically_relative(rig.root);
    const std::string name = (relative.parent_path() / relative.stem()).string();
    reasons[name] = item.reason;
    ids[name] = item.fileId;
  }
  std::map<std::string, std::optional<FreeReason>> expected;
  for (const auto& p : placed)
    if (p.state != State::gone) expected[nameOf(p)] = kReasonOf.at(p.state);
  EXPECT_EQ(reasons, expected);
  EXPECT_EQ(ids, expectedIds);
}

// Enough files that their status reads are shared out in runs, the runs starting and ending inside
// folders: every file still has its own size.
TEST(FreeSurvey, EveryFileOfALargeFolderHasItsOwnSize) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  std::map<std::string, std::pair<int64_t, std::optional<FreeReason>>> expected;
  int n = 0;
  for (const auto& [at, files] :
       std::vector<std::pair<std::string, int>>{{"a", 2500}, {"b", 10}, {"c/d", 3000}})
    for (int i = 0; i < files; ++i, ++n) {
      const fs::path path = rig.root / at / ("IMG_" + std::to_string(n) + ".jpg");
      fs::create_directories(path.parent_path());
      writeBytes(path, Bytes(static_cast<size_t>(n % 13 + 1), 1));
      expected[path.string()] = {n % 13 + 1, FreeReason::notBackedUp};
    }
  // One of them known to the index, at the size it had.
  auto& known = rig.add("known", 3000, "c/d");
  expected[known.path.string()] = {3000, std::nullopt};
  std::map<std::string, std::pair<int64_t, std::optional<FreeReason>>> seen;
  for (const auto& item : rig.engine().survey(rig.root.string()).items)
    seen[item.path] = {item.size, item.reason};
  EXPECT_EQ(seen, expected);
}

// Folders of more files than one run of status reads, every file but a few known to the index: each row
// meets its own file wherever the runs split a folder, and the file keeps the reason its row and its size
// give it.
TEST(FreeSurvey, EveryRowMeetsItsFileAcrossTheRunsOfAFolder) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  const auto& base = rig.add("base", 3000);
  const std::string hash = stores::rigs::blake2bHex(base.plain);
  std::map<std::string, std::optional<FreeReason>> expected{{base.path.string(), std::nullopt}};
  int n = 0;
  for (const auto& [at, files] : std::vector<std::pair<std::string, int>>{{"a", 4100}, {"a/b", 2050}})
    for (int i = 0; i < files; ++i, ++n) {
      const fs::path path = rig.root / at / ("IMG_" + std::to_string(n) + ".jpg");
      fs::create_directories(path.parent_path());
      // Every third file unrecorded; of the rest, those at the library file's size are fine.
      const bool recorded = n % 3 != 0;
      const bool sameSize = n % 2 == 0;
      writeBytes(path, Bytes(sameSize ? 3000 : 7, 1));
      if (recorded) rig.lib.index->recordSourceItem("macos_file", path.string(), hash, 5, base.id);
      expected[path.string()] = !recorded  ? std::optional(FreeReason::notBackedUp)
                                : sameSize ? std::nullopt
                                           : std::optional(FreeReason::changedLocally);
    }
  std::map<std::string, std::optional<FreeReason>> seen;
  for (const auto& item : rig.engine().survey(rig.root.string()).items)
    seen[item.path] = item.reason;
  EXPECT_EQ(seen, expected);
}

TEST(FreeSurvey, FreedRecordsAreListedForFilesThatAreGone) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  auto& back = rig.add("back");
  auto put = [&rig](const std::string& path, const std::string& value) {
    rig.lib.index->putKv(freedFileKey(path), value);
  };
  const std::string inside = (rig.root / "b.jpg").string();
  put(inside, freedFileJson({"f1", "/t/b.jpg", 4, 1, false}));
  put((rig.root / "a.jpg").string(), freedFileJson({"f2", std::nullopt, 5, 1, true}));
  put((rig.root / "c.jpg").string(), "not json");
  put((rig.dir / "elsewhere.jpg").string(), freedFileJson({"f3", std::nullopt, 5, 1, false}));
  // Back in place: a record still marked moving goes, one without stays unlisted.
  put(back.path.string(), freedFileJson({back.id, std::nullopt, 3000, 1, true}));
  auto survey = rig.engine().survey(rig.root.string());
  ASSERT_EQ(survey.freed.size(), 2u);
  EXPECT_EQ(survey.freed[0], (FreedRecord{(rig.root / "a.jpg").string(), std::nullopt, 5}));
  EXPECT_EQ(survey.freed[1], (FreedRecord{inside, "/t/b.jpg", 4}));
  EXPECT_FALSE(sync::db::getKv(*rig.lib.index, freedFileKey(back.path.string())));
  EXPECT_TRUE(sync::db::getKv(*rig.lib.index, freedFileKey((rig.root / "c.jpg").string())));
  put(back.path.string(), freedFileJson({back.id, std::nullopt, 3000, 1, false}));
  rig.engine().survey(rig.root.string());
  EXPECT_TRUE(sync::db::getKv(*rig.lib.index, freedFileKey(back.path.string())));
}

TEST(FreeSurvey, RemovedAndBackedUpListsFollowTheLibraryState) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  rig.add("live");
  auto& deleted = rig.add("deleted");
  auto& restored = rig.add("restored");
  rig.lib.index.exec("UPDATE files SET deleted_hlc = 'd' WHERE id = ?", {DbValue(deleted.id)});
  auto engine = rig.engine();
  auto removed = engine.listRemoved();
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].path, deleted.path.string());
  EXPECT_TRUE(removed[0].deletedInLibrary);
  EXPECT_EQ(removed[0].reason, std::nullopt);
  EXPECT_EQ(engine.listBackedUp().size(), 2u);
  // Restored after the review: the removed check says so.
  FreeItem item{.path = restored.path.string(), .size = 3000, .fileId = restored.id};
  FreeItem gone = removed[0];
  FreeItem rooted = gone;
  rooted.root = rig.root.string();
  auto result = engine.checkRemoved({item, gone, rooted}, [] { return false; });
  EXPECT_EQ(result.outcomes[0].reason, FreeReason::backInLibrary);
  EXPECT_EQ(result.outcomes[1].reason, FreeReason::outsideFolder);  // no root: nothing is inside
  EXPECT_EQ(result.outcomes[2].reason, std::nullopt);
  EXPECT_EQ(result.outcomes[2].hash, stores::rigs::blake2bHex(deleted.plain));
}

TEST(FreeSurvey, RemovedListsTrashedDeletedAndPairMembersWhosePartnersAreAllGone) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  for (const char* name : {"live", "trashed", "deleted", "video", "keptVideo", "unrecorded", "unsent"})
    rig.add(name);
  rig.lib.addOriginal("still");
  rig.lib.addOriginal("keptStill");
  auto& index = rig.lib.index;
  index.exec("UPDATE files SET trashed_ms = 1 WHERE id IN ('f-trashed', 'f-unrecorded', 'f-unsent')");
  index.exec("UPDATE files SET deleted_hlc = 'd' WHERE id = 'f-deleted'");
  // The video's still is in the trash, so the video is too; the kept video's still lives.
  index.exec("UPDATE files SET pair_id = 'p', trashed_ms = 1 WHERE id = 'still'");
  index.exec("UPDATE files SET pair_id = 'p', pair_role = 'video' WHERE id = 'f-video'");
  index.exec("UPDATE files SET pair_id = 'q' WHERE id = 'keptStill'");
  index.exec("UPDATE files SET pair_id = 'q', pair_role = 'video' WHERE id = 'f-keptVideo'");
  // No library file behind the item, or never backed up: nothing to list.
  index.exec("UPDATE source_items SET file_id = NULL WHERE file_id = 'f-unrecorded'");
  index.exec("UPDATE source_items SET backed_up_ms = NULL WHERE file_id = 'f-unsent'");
  std::map<std::string, bool> listed;
  for (const auto& item : rig.engine().listRemoved())
    listed[fs::path(item.path).stem().string()] = item.deletedInLibrary;
  EXPECT_EQ(listed, (std::map<std::string, bool>{{"trashed", false}, {"deleted", true}, {"video", false}}));
}

TEST(FreeSurvey, RemovedFilesTellWhichContentAnotherLiveFileStillHolds) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  auto& copied = rig.add("copied");
  auto& alone = rig.add("alone");
  auto& trashed = rig.add("trashed");
  rig.add("twin");
  rig.add("trashedTwin");
  auto& index = rig.lib.index;
  // "twin" holds the content of "copied" and lives; the twin of "trashed" is in the trash itself.
  index.exec(
      "UPDATE files SET content_hash = (SELECT content_hash FROM files WHERE id = 'f-copied') WHERE id = "
      "'f-twin'");
  index.exec(
      "UPDATE files SET content_hash = (SELECT content_hash FROM files WHERE id = 'f-trashed') WHERE "
      "id = 'f-trashedTwin'");
  index.exec("UPDATE files SET trashed_ms = 1 WHERE id = 'f-trashedTwin'");
  index.exec("UPDATE files SET deleted_hlc = 'd' WHERE id IN ('f-copied', 'f-alone', 'f-trashed')");
  std::map<std::string, bool> live;
  for (const auto& item : rig.engine().listRemoved())
    live[item.path] = item.liveCopy;
  EXPECT_EQ(live, (std::map<std::string, bool>{{copied.path.string(), true},
                                               {alone.path.string(), false},
                                               {trashed.path.string(), false},
                                               {(rig.root / "trashedTwin.jpg").string(), false}}));
}

TEST(FreeSurvey, FilesToRestoreBringTheirPairAlongButNotWhatIsDeletedForGood) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  auto& still = rig.add("still");
  auto& video = rig.add("video");
  auto& gone = rig.add("gone");
  rig.add("other");
  rig.lib.index.exec("UPDATE files SET trashed_ms = 1 WHERE id IN ('f-still', 'f-video')");
  rig.lib.index.exec("UPDATE files SET pair_id = 'p' WHERE id IN ('f-still', 'f-video')");
  rig.lib.index.exec("UPDATE files SET pair_role = 'video' WHERE id = 'f-video'");
  rig.lib.index.exec("UPDATE files SET deleted_hlc = 'h' WHERE id = 'f-gone'");
  const auto engine = rig.engine();
  const auto hashOf = [](const LocalFile& file) { return stores::rigs::blake2bHex(file.plain); };
  // The video's content alone brings the still along; a file deleted for good stays deleted.
  EXPECT_EQ(engine.filesToRestore({hashOf(video), hashOf(gone)}),
            (std::set<std::string>{"f-still", "f-video"}));
  EXPECT_EQ(engine.filesToRestore({hashOf(still)}), (std::set<std::string>{"f-still"}));
  EXPECT_TRUE(engine.filesToRestore({"unknown"}).empty());
}

TEST(FreeSurvey, LibraryPlaceNamesLiveAlbumsOrTheFilesFolder) {
  MemoryBucket bucket;
  FreeRig rig(bucket);
  rig.add("pic");
  rig.add("doc");
  auto& index = rig.lib.index;
  index.exec("UPDATE files SET file_name = 'pic.jpg', kind = 'image' WHERE id = 'f-pic'");
  index.exec("UPDATE files SET file_name = 'doc.pdf', kind = 'file' WHERE id = 'f-doc'");
  index.exec(
      "INSERT INTO collections (id, kind, name, deleted_hlc) VALUES ('a1', 'album', 'Trip', NULL), "
      "('a2', 'album', 'Gone', 'h'), ('a3', 'album', 'Left', NULL), ('ff', 'file_folder', 'Papers', NULL)");
  index.exec(
      "INSERT INTO file_collections (file_id, collection_id, removed) VALUES ('f-pic', 'a1', 0), "
      "('f-pic', 'a2', 0), ('f-pic', 'a3', 1), ('f-doc', 'ff', 0)");
  const auto pic = libraryPlaceOf(*rig.db(), "f-pic");
  ASSERT_TRUE(pic);
  EXPECT_TRUE(pic->isMedia);
  EXPECT_EQ(pic->name, "pic.jpg");
  // The rig files every upload under an album of its own; a deleted album and a removed membership are not
  // named.
  EXPECT_NE(std::find(pic->albums.begin(), pic->albums.end(), "Trip"), pic->albums.end());
  for (const char* name : {"Gone", "Left", "Papers"})
    EXPECT_EQ(std::find(pic->albums.begin(), pic->albums.end(), name), pic->albums.end()) << name;
  EXPECT_EQ(pic->folderId, std::nullopt);
  const auto doc = libraryPlaceOf(*rig.db(), "f-doc");
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->isMedia);
  EXPECT_EQ(std::find(doc->albums.begin(), doc->albums.end(), "Papers"), doc->albums.end());
  EXPECT_EQ(doc->folderId, "ff");
  EXPECT_EQ(libraryPlaceOf(*rig.db(), "none"), std::nullopt);
}

}  // namespace survey_test
}  // namespace ombrel::cleanup
