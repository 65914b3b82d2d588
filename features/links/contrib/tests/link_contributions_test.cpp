// The contribution pass: uploads added to the album without asking where the link allows it, held with
// their reason where not, and taken back again.

#include "features/links/contrib/link_contributions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core_crypto/src/library_keys.h"
#include "core_links/tests/contrib_writer.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"

namespace fs = std::filesystem;

namespace ombrel::link_contributions_test {

using links::testing::writeContribution;

const std::string kLink = "00112233445566778899aabbccddeeff";

// Pads to the 32 hex digits that kLink has too; the buffer's 33rd byte holds the terminator. The
// same number gives the same name, which is how recordImported ties a file to an earlier upload.
std::string objectOf(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

// Every test upload is named .jpg, so these opening bytes, not the name, are what make a file
// count as a photo or a video.
Bytes photoBytes() {
  Bytes bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
  bytes.resize(700, 0x22);
  return bytes;
}
Bytes filmBytes() {
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end: 4 + 8 + 4 + 4 = 20. The literal is split after \x14 because the "f" that follows is a hex
  // digit and would be read into the escape.
  std::string start(
      "\x00\x00\x00\x14"
      "ftypqt  \x00\x00\x00\x00qt  ",
      20);
  Bytes bytes(start.begin(), start.end());
  bytes.resize(700, 0x33);
  return bytes;
}

// Member order matters here: contributions_ is built from store_, db_, crypto_ and root_, so these
// are declared before it. Its callbacks hold this and read now_ and importFails_ when called, so a
// test can change either between passes.
class LinkContributionsTest : public ::testing::Test {
 public:
  LinkContributionsTest() {
    record_.config.id = kLink;
    record_.config.title = "Trip";
    record_.config.kind = links::LinkKind::album;
    record_.config.collectionId = "album-1";
    record_.config.salt = Bytes(16, 3);
    // The key made here is the one upload() writes for, so add must be set before the first
    // upload.
    record_.config.add = links::LinkAdd::create();
    record_.config.add->autoAdd = true;
    index_.exec(
        "INSERT INTO collections (id, kind, name, created_hlc) VALUES ('album-1', 'album', 'Trip', 'h1')");
  }
  ~LinkContributionsTest() override { fs::remove_all(root_); }

  // The sender goes into the JSON unescaped, so it must not hold quotes or backslashes.
  void upload(int n, const Bytes& file, const std::string& from) {
    std::string meta = R"({"v":1,"name":"f)" + std::to_string(n) + R"(.jpg","size":)" +
                       std::to_string(file.size()) + R"(,"from":")" + from + R"("})";
    store_.put("inbox/" + kLink + "/" + objectOf(n), writeContribution(record_.config.add->pk, meta, file));
  }
  // The files an import made, as the upload would record them.
  void recordImported(int n, bool isNew) {
    // For n = 1 this adds "file1", whose linkUpload names objectOf(1). The "new" mark decides
    // whether takeBack still counts the file.
    sync::db::fixtures::addFile(index_, "file" + std::to_string(n),
                                "meta_json = '{\"ext\":{\"linkUpload\":{\"link\":\"" + kLink +
                                    "\",\"object\":\"" + objectOf(n) + "\"" + (isNew ? ",\"new\":true" : "") +
                                    "}}}'");
  }
  std::optional<std::string> kv(const std::string& key) { return sync::db::getKv(*index_, key); }

  // The process id and the test name keep tests that run at the same time out of each other's
  // folders.
  fs::path root_ =
      fs::temp_directory_path() / ("link_contribs_" + std::to_string(::getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  sync::db::fixtures::TestIndex index_;
  // index_ owns the database, so this pointer deletes nothing. It relies on index_ being declared
  // first and so destroyed last.
  std::shared_ptr<sync::db::LibraryDb> db_{index_.db.get(), [](sync::db::LibraryDb*) {}};
  crypto::LibraryKeys keys_{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                            crypto::GuardedKey::random()};
  std::shared_ptr<sync::SodiumSyncCrypto> crypto_ = std::make_shared<sync::SodiumSyncCrypto>(keys_);
  storage::MemoryObjectStore store_;
  int64_t now_ = 1'800'000'000'000;
  std::vector<std::vector<ContribToImport>> imports_;
  std::optional<std::string> importFails_;
  std::vector<std::string> trashed_;
  links::LinkRecord record_;
  AppLinkContributions contributions_{AppLinkContributions::Parts{
      .store = &store_,
      .db = db_,
      .records = std::make_shared<links::AppLinkRecords>(db_, crypto_, nullptr),
      .inbox = std::make_shared<ContribInbox>(root_),
      .serverNowMs = [this] { return now_; },
      .importer =
          [this](const std::vector<ContribToImport>& files, const std::string& albumId,
                 const std::string& name) {
            // Throwing before the files are recorded leaves imports_ empty, which the failed
            // import case checks.
            if (importFails_) throw std::runtime_error(*importFails_);
            EXPECT_EQ(albumId, "album-1");
            EXPECT_EQ(name, "Added through \"Trip\"");
            // The paths are checked during the call because the inbox is emptied once the uploads
            // are settled.
            for (const auto& file : files)
              EXPECT_TRUE(fs::exists(file.path));
            imports_.push_back(files);
            return ContribImported{static_cast<int64_t>(files.size()), 7};
          },
      .cancelOperation = nullptr,
      .trashFiles = [this](const std::vector<std::string>& ids) { trashed_ = ids; }}};
  // A second inbox over the same folder, so the tests see what contributions_ left on disk and not
  // what it holds in memory.
  ContribInbox inbox_{root_};
};

TEST_F(LinkContributionsTest, UploadsJoinTheAlbumWithoutAskingAndUndoTakesThemBack) {
  upload(1, photoBytes(), "Ann");
  upload(2, photoBytes(), "Bob");
  upload(3, filmBytes(), "Ann");
  auto round = contributions_.collect({record_});
  ASSERT_EQ(round.added.size(), 1u);
  EXPECT_TRUE(round.passSoon);
  const auto& batch = round.added[0].batch;
  EXPECT_EQ(batch.files, 3);
  EXPECT_EQ(batch.op, 7);
  // Ann sent two files but is named once.
  EXPECT_EQ(round.added[0].text(), "Ann and Bob added 2 photos and 1 video to \"Trip\".");
  ASSERT_EQ(imports_.size(), 1u);
  EXPECT_EQ(imports_[0][0].from, "Ann");
  EXPECT_EQ(imports_[0][0].object, objectOf(1));
  // Added uploads are settled: nothing waits here or in the bucket.
  EXPECT_TRUE(inbox_.items(kLink).empty());
  EXPECT_TRUE(store_.list("inbox/").objects.empty());
  EXPECT_EQ(kv("linkAddWaiting/" + kLink), std::nullopt);
  // The batch handed out is also stored in the index, from where a later undo can find it.
  EXPECT_EQ(autoBatchOf(*index_, kLink), batch);
  EXPECT_EQ(autoAddedHistory(*kv("linkAutoAdded/" + kLink)).size(), 1u);

  // The importer above makes no file rows, so they are written by hand before anything can be
  // taken back.
  recordImported(1, true);
  recordImported(2, true);
  recordImported(3, false);  // kept in review since: no longer new
  // The time must match the stored batch exactly; one millisecond off takes nothing back.
  EXPECT_EQ(contributions_.takeBack(kLink, batch.ms + 1), 0);
  // Two of the three files, as file3 has lost its mark.
  EXPECT_EQ(contributions_.takeBack(kLink, batch.ms), 2);
  EXPECT_EQ(trashed_, (std::vector<std::string>{"file1", "file2"}));
  // trashFiles only notes the ids here and leaves the rows alone, yet the same batch cannot be
  // undone twice.
  EXPECT_EQ(contributions_.takeBack(kLink, batch.ms), 0);
}

TEST_F(LinkContributionsTest, WhatCannotBeAddedWaitsForReviewWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(LinkContributionsTest&)> arrange;
    // None where the upload waits without a recorded reason, as for a link that has no salt.
    std::optional<ContribHeld> held;
  };
  const std::vector<Case> cases = {
      {"no password", [](LinkContributionsTest& t) { t.record_.config.salt.reset(); }, std::nullopt},
      {"album gone",
       [](LinkContributionsTest& t) { t.index_.exec("UPDATE collections SET deleted_hlc = 'h2'"); },
       ContribHeld::album},
      {"import failed", [](LinkContributionsTest& t) { t.importFails_ = "disk full"; }, ContribHeld::failed},
      {"day's limit",
       [](LinkContributionsTest& t) {
         // One entry from a second before now_ is enough to use up the limit.
         t.index_->putKv("linkAutoAdded/" + kLink, "[[" + std::to_string(t.now_ - 1000) + ",200,5]]");
       },
       ContribHeld::limit},
  };
  // All cases share one fixture and reuse objectOf(1), so whatever a case arranges must be undone
  // at the end of the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkContributionsTest& t = *this;
    c.arrange(t);
    upload(1, photoBytes(), "Ann");
    auto round = contributions_.collect({record_});
    EXPECT_TRUE(round.added.empty());
    EXPECT_TRUE(imports_.empty());
    auto items = inbox_.items(kLink);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].held, c.held);
    // The upload stays in the bucket until reviewed, and the link's page counts it.
    EXPECT_EQ(kv("linkAddWaiting/" + kLink), "1");
    // Back to a clean slate for the next case.
    ContribCollector(store_, db_, inbox_, [this] { return now_; }).finish(items);
    sync::db::deleteKv(*index_, "linkAddWaiting/" + kLink);
    // Without this the used-up limit would hold the uploads of any case added after it.
    sync::db::deleteKv(*index_, "linkAutoAdded/" + kLink);
    index_.exec("UPDATE collections SET deleted_hlc = NULL");
    record_.config.salt = Bytes(16, 3);
    importFails_.reset();
  }
}

TEST(AutoBatchTest, AStoredBatchReadsOnlyInItsOwnShape) {
  struct Case {
    const char* text;
    std::optional<AutoBatch> batch;
  };
  const std::string object = objectOf(9);
  // A wrong version, a time that is not a number or a value that is not an object refuses the
  // whole text. Version and time alone are enough.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"({"v":2,"ms":5})", std::nullopt},
      {R"({"v":1,"ms":"5"})", std::nullopt},
      {R"([1,2])", std::nullopt},
      {R"({"v":1,"ms":5})", AutoBatch{.ms = 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AutoBatch::fromText(c.text), c.batch);
  }
  // Past version and time, a bad field costs only itself: files given as text reads as 0, and list
  // entries of the wrong type or shape are dropped while their neighbours stay.
  auto batch = AutoBatch::fromText(R"({"v":1,"ms":5,"files":"2","op":3,"objects":["x",")" + object +
                                   R"(",7],"names":["Ann",1]})");
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->files, 0);
  EXPECT_EQ(batch->op, 3);
  EXPECT_EQ(batch->objects, std::vector<std::string>{object});
  EXPECT_EQ(batch->names, std::vector<std::string>{"Ann"});
  EXPECT_EQ(AutoBatch::fromText(compactJson(batch->toJson())), batch);
  EXPECT_EQ(AutoBatch{.photos = 1}.summary(), "Someone added 1 photo");
  // Two names are written out and the rest counted: 4 - 2 = 2 more.
  EXPECT_EQ(namesText({"A", "B", "C", "D"}), "A, B and 2 more");
  EXPECT_EQ(photosAndVideosText(0, 2), "2 videos");
  // A kind with no files is left out, but when both are zero the photos are still named.
  EXPECT_EQ(photosAndVideosText(0, 0), "0 photos");
}

// The patch carries the whole ext or tags value, so neighbours such as "chat" and "From Ann" must
// be in it too. A key with nothing to remove is left out, and with no mark at all there is no
// patch.
TEST(KeptContribPatch, TakesOnlyTheNewMarkOff) {
  struct Case {
    const char* meta;
    const char* patch;  // "" for none
  } cases[] = {
      {R"({"ext":{"linkUpload":{"link":"L","new":true},"chat":{"app":"x"}},"tags":["From Ann","New from a link"]})",
       R"({"ext":{"linkUpload":{"link":"L"},"chat":{"app":"x"}},"tags":["From Ann"]})"},
      // The tag in another case goes too; a file with only one of the two marks loses that one.
      {R"({"tags":["new FROM a LINK","Trip"]})", R"({"tags":["Trip"]})"},
      {R"({"ext":{"linkUpload":{"link":"L","new":true}}})", R"({"ext":{"linkUpload":{"link":"L"}}})"},
      {R"({"ext":{"linkUpload":{"link":"L"}},"tags":["From Ann"]})", ""},
      {R"({"ext":"odd","tags":"odd"})", ""},
      {R"([])", ""},
  };
  for (const auto& c : cases) {
    auto patch = keptContribPatch(Json::parse(c.meta));
    if (std::string(c.patch).empty()) {
      EXPECT_FALSE(patch) << c.meta;
    } else {
      ASSERT_TRUE(patch) << c.meta;
      // Compared as parsed JSON, so spacing in the expected text does not matter.
      EXPECT_EQ(*patch, Json::parse(c.patch)) << c.meta;
    }
  }
}

}  // namespace ombrel::link_contributions_test
