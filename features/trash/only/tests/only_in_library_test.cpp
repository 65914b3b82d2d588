// Which files exist only in the library, on a real index, and the app's check of it; the warnings built
// from the answer; and the question before deleting for good, asked with its title, its text and "Delete"
// where each belongs.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <memory>

#include "core/providers/core_providers.h"
#include "core/secrets/keychain.h"
#include "core/secrets/secrets_store.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "features/trash/confirm/permanent_delete.h"
#include "features/trash/only/only_in_library.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::trash {
namespace {

namespace db = sync::db;

// A fresh index in a temporary directory of its own. `dir` is declared before `db` because the
// path is built from it, and members are destroyed in reverse, so the database is closed and gone
// before the directory.
struct Index {
  testing::TempDir dir;
  std::unique_ptr<db::LibraryDb> db = std::make_unique<db::LibraryDb>(
      (dir / "index.sqlite").string(), db::indexOpenHook(db::IndexKey::fromBytes(Bytes(32, 0x33))));
  ~Index() { db->close(); }
  void exec(const std::string& sql, const std::vector<db::DbValue>& args = {}) {
    db->call([&](db::DbContext& c) { c.execute(sql, args); });
  }
  // The content hash is "hash-" and the id. A source row must repeat it to count as a copy of the
  // file, as 'hash-secondSource' does below.
  void file(const std::string& id, const std::string& meta = "{}") {
    exec("INSERT INTO files (id, created_hlc, meta_json, content_hash) VALUES (?, 'h', ?, ?)",
         {db::DbValue(id), db::DbValue(meta), db::DbValue("hash-" + id)});
  }
  // The key is a prefix and a source id, the value the record that names the file.
  void freed(const std::string& key, const std::string& value) {
    exec("INSERT INTO kv (key, value) VALUES (?, ?)", {db::DbValue(key), db::DbValue(value)});
  }
};

// Each file is named after its case, and the excluded ones fail on one condition each, so a wrong
// result points at the part of the statement that broke.
TEST(OnlyInLibrary, CountsFreedFilesOfThisDeviceThatNoOtherSourceHolds) {
  Index index;
  // Counted: freed on this device, with no source left.
  index.file("freed");
  // The metadata is "{}": a file that names no device is not held against this one.
  index.freed("freedFile:s1", R"({"file":"freed"})");
  index.file("asset");
  index.freed("freedAsset:a1", R"({"file":"asset"})");
  index.file("mine", R"({"sourceDeviceId":"dev-me"})");
  // Here the metadata does name a device, the one that asks.
  index.freed("freedFile:s2", R"({"file":"mine"})");
  // Metadata that is not an object names no device.
  index.file("badMeta", "[1]");
  index.freed("freedFile:s3", R"({"file":"badMeta"})");
  // Its own source was freed too: still counted.
  index.file("sourceFreed");
  index.freed("freedFile:s4", R"({"file":"sourceFreed"})");
  // This row has the file's hash and would rule it out, but the record freedFile:s4 cancels it.
  index.exec(
      "INSERT INTO source_items (source_kind, source_id, content_hash, file_id) VALUES "
      "('macos_file', 's4', 'hash-sourceFreed', 'sourceFreed')");
  // Not counted.
  index.file("moving");
  // The presence of the key decides, not its value: the statement asks only whether `moving` has a
  // type.
  index.freed("freedFile:s5", R"({"file":"moving","moving":true})");
  index.file("secondSource");
  index.freed("freedFile:s6", R"({"file":"secondSource"})");
  // The record for s6 does not cover s7, which has none, so this row still stands for a copy on
  // the device.
  index.exec(
      "INSERT INTO source_items (source_kind, source_id, content_hash, file_id) VALUES "
      "('folder_file', 's7', 'hash-secondSource', 'secondSource')");
  index.file("otherDevice", R"({"sourceDeviceId":"dev-other"})");
  index.freed("freedFile:s8", R"({"file":"otherDevice"})");
  index.file("otherCollection");
  index.freed("freedFile:s9", R"({"file":"otherCollection"})");
  // The file's own metadata names no device, so only this collection's device, reached through
  // file_collections, excludes it.
  index.exec("INSERT INTO collections (id, kind, source_device_id) VALUES ('c1', 'source', 'dev-other')");
  index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('otherCollection', 'c1')");
  index.file("notFreed");
  index.file("badKv");
  // Malformed JSON must neither name a file nor make the whole statement fail.
  index.freed("freedFile:s10", "{not json");
  // 'f' sorts after 'e', so this key lies above the upper bound "freedFile;" and its record is not
  // read, though it names a file in the list.
  index.freed("freedFilf:x", R"({"file":"notFreed"})");  // beyond the prefix's range

  // "freed" is given twice and "missing" has no row in files; neither may change the count.
  std::vector<std::string> all{"freed",  "asset",        "mine",        "badMeta",         "sourceFreed",
                               "moving", "secondSource", "otherDevice", "otherCollection", "notFreed",
                               "badKv",  "freed",        "missing"};
  EXPECT_EQ(onlyInLibraryIds(*index.db, all, "dev-me"),
            (std::set<std::string>{"freed", "asset", "mine", "badMeta", "sourceFreed"}));
  // No setting is stored yet, so the period is the default 30.
  EXPECT_EQ(countOnlyInLibrary(*index.db, all, "dev-me"), (OnlyInLibraryCount{5, 30}));
  // A count of 0 comes with 0 days, not with the default 30.
  EXPECT_EQ(countOnlyInLibrary(*index.db, {"moving", "notFreed"}, "dev-me"), (OnlyInLibraryCount{0, 0}));
  EXPECT_EQ(countOnlyInLibrary(*index.db, {}, "dev-me"), (OnlyInLibraryCount{0, 0}));
  // The period comes from the setting, read with the count; none is given when nothing is only here.
  index.exec("INSERT INTO library_settings (key, value) VALUES ('trash.retentionDays', '14')");
  // Three ids but two files: the repeated one counts once.
  EXPECT_EQ(countOnlyInLibrary(*index.db, {"freed", "asset", "freed"}, "dev-me"),
            (OnlyInLibraryCount{2, 14}));
  // The stored 14 must not show when no file is found.
  EXPECT_EQ(countOnlyInLibrary(*index.db, {"notFreed"}, "dev-me"), (OnlyInLibraryCount{0, 0}));
}

// The app's check: on an open index it learns the device from the keychain (making its id on first use);
// while the library is locked it answers none and leaves the keychain alone.
TEST(OnlyInLibrary, TheCheckAsksTheKeychainOnlyWhileAnIndexIsOpen) {
  // Each round has its own index, keychain and container, so a device id made in the first cannot
  // be seen in the second.
  for (const bool open : {true, false}) {
    Index index;
    index.file("freed");
    index.freed("freedFile:s1", R"({"file":"freed"})");
    auto keychain = std::make_shared<MemoryKeychain>();
    // The store is built over `keychain`, so the test can look afterwards at what was written
    // there.
    std::vector<ProviderOverride> overrides{
        secretsProvider.overrideWithValue(std::make_shared<SecretsStore>(keychain))};
    // The deleter does nothing because `index` owns the database. The container is declared later
    // and so is destroyed first, while the database still exists.
    if (open)
      overrides.push_back(databaseProvider.overrideWithValue(
          std::shared_ptr<db::LibraryDb>(index.db.get(), [](db::LibraryDb*) {})));
    ProviderContainer container(std::move(overrides));
    // "other" has no file behind it, so the open round finds 1 of the 2 ids.
    const auto found = QCoro::waitFor(container.read(onlyInLibraryProvider)({"freed", "other"}));
    EXPECT_EQ(found, open ? (OnlyInLibraryCount{1, 30}) : (OnlyInLibraryCount{0, 0})) << open;
    EXPECT_EQ(keychain->entries().count(keychain_keys::deviceId), open ? 1u : 0u) << open;
  }
}

TEST(OnlyInLibrary, TheTrashPeriodIsOneOfTheFiveOrThirty) {
  Index index;
  // With no row in the settings the answer is 30 as well.
  EXPECT_EQ(trashRetentionDays(*index.db), 30);
  for (const auto& [value, days] :
       std::vector<std::pair<std::string, int>>{{"14", 14}, {"15", 30}, {"abc", 30}, {"90", 90}}) {
    // From the second value on the key already has a row, hence the REPLACE. 15 is a number but
    // not one of the allowed periods, so it falls back like "abc".
    index.exec("INSERT OR REPLACE INTO library_settings (key, value) VALUES ('trash.retentionDays', ?)",
               {db::DbValue(value)});
    EXPECT_EQ(trashRetentionDays(*index.db), days) << value;
  }
}

// The rows take each opening in turn: a single file, all of several, one of several and many of
// several. 1500 also checks the thousands separator, and a count of 0 gives no text at all.
TEST(OnlyInLibrary, TheWarnings) {
  struct Note {
    int64_t count, total, days;
    std::optional<std::string> text;
  } notes[] = {
      {1, 1, 30, "It is only in your library. After 30 days in the trash it is gone for good."},
      {3, 3, 14, "All 3 are only in your library. After 14 days in the trash they are gone for good."},
      {1, 4, 30, "1 of these is only in your library. After 30 days in the trash it is gone for good."},
      {1500, 2000, 7,
       "1,500 of these are only in your library. After 7 days in the trash they are gone for good."},
      {0, 5, 30, std::nullopt},
  };
  for (const auto& n : notes)
    EXPECT_EQ(onlyInLibraryNote(n.count, n.total, n.days), n.text);
  EXPECT_EQ(onlyInLibraryDeleteNote(1, 1), "It is only in your library. No copy is left after this.");
  // The pronoun follows the count: "them" for 2 of 5, "it" for 1 of 5 below.
  EXPECT_EQ(onlyInLibraryDeleteNote(2, 5),
            "2 of them are only in your library. No copy of them is left after this.");
  EXPECT_EQ(onlyInLibraryDeleteNote(1, 5),
            "1 of them is only in your library. No copy of it is left after this.");
  EXPECT_EQ(onlyInLibraryDeleteNote(4, 4),
            "All 4 are only in your library. No copy of them is left after this.");
  EXPECT_EQ(onlyInLibraryDeleteNote(0, 4), std::nullopt);
}

// The cases give only title and text. The label and the destructive flag keep their defaults, and
// the comparison covers them too. `others` is missing from the second case alone, where the only
// file is also the only copy.
TEST(PermanentDelete, TheQuestionNamesWhatIsLost) {
  const std::string first =
      "This removes them from the library on every device and from the bucket. There is no undo.";
  const std::string others = "Files on other devices stay too. This device cannot see those.";
  struct Case {
    int64_t total, only, local;
    PermanentDeleteQuestion q;
  } cases[] = {
      {3, 0, 0, {"Delete 3 items permanently?", first + "\n\n" + others}},
      {1,
       1,
       0,
       {"Delete permanently?", first + "\n\nIt is only in your library. No copy is left after this."}},
      {1200,
       2,
       1,
       {"Delete 1200 items permanently?",
        first +
            "\n\nThe original of 1 of them is still on this device. It stays there and then is the only "
            "copy." +
            "\n\n2 of them are only in your library. No copy of them is left after this.\n\n" + others}},
      {5,
       0,
       3,
       {"Delete 5 items permanently?",
        first +
            "\n\nThe originals of 3 of them are still on this device. They stay there and then are the only "
            "copies.\n\n" +
            others}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(permanentDeleteQuestion(c.total, c.only, c.local), c.q);
}

// Title, text and label are all strings, so a swapped pair would still compile; only recording
// each argument by its place can catch it.
TEST(PermanentDelete, TheDialogGetsTheTitleTheTextAndDeleteInTheirPlaces) {
  std::vector<std::string> asked;
  bool destructive = false;
  AskConfirmation ask = [&](std::string title, std::string text, std::string confirm,
                            bool danger) -> QCoro::Task<bool> {
    asked = {title, text, confirm};
    destructive = danger;
    co_return true;
  };
  bool answered = false;
  // `run` is a named variable because the coroutine reads its captures through the closure, which
  // has to outlive it.
  auto run = [&]() -> QCoro::Task<> { answered = co_await confirmPermanentDelete(ask, 2, 0, 0); };
  auto running = run();
  // `answered` turns true only if the dialog's own true comes back through confirmPermanentDelete,
  // so this wait also checks the result.
  ASSERT_TRUE(testing::spinUntil([&] { return answered; }));
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], "Delete 2 items permanently?");
  // rfind from position 0 finds the words only at the very start of the text.
  EXPECT_EQ(asked[1].rfind("This removes them", 0), 0u);
  EXPECT_EQ(asked[2], "Delete");
  EXPECT_TRUE(destructive);
}

}  // namespace
}  // namespace ombrel::trash
