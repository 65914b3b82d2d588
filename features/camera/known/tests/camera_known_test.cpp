#include "features/camera/known/camera_known.h"

#include <gtest/gtest.h>

#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/queries.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera::known_test {

// Seals by prefixing a library's mark and the context; another library or context does not open it.
class MarkedCrypto final : public sync::SyncCrypto {
 public:
  explicit MarkedCrypto(std::string mark) : mark_(std::move(mark)) {}
  // With the mark "library-1:" and the context "c", the plain text "x" becomes "library-1:c|x".
  // The bar ends the context, so a context that is only the beginning of another one does not open
  // its messages.
  Bytes sealMessage(ByteView plain, std::string_view context) const override {
    return concatBytes({asBytes(mark_ + std::string(context) + "|"), plain});
  }
  Bytes openMessage(ByteView sealed, std::string_view context) const override {
    std::string head = mark_ + std::string(context) + "|";
    // The length is checked first because first() needs at least that many bytes. A wrong mark or
    // context throws, as a failed decryption would.
    if (sealed.size() < head.size() || toString(sealed.first(head.size())) != head)
      throw crypto::CryptoFailure("does not open");
    return Bytes(sealed.begin() + static_cast<ptrdiff_t>(head.size()), sealed.end());
  }

 private:
  std::string mark_;
};

// The order of the members matters: db takes its path from dir, so dir is built first, and it is
// destroyed last, after the database has closed.
struct KnownRig {
  testing::TempDir dir;
  sync::db::LibraryDb db{(dir.path() / "index.sqlite").string(),
                         sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 7)))};
  MarkedCrypto crypto{"library-1:"};
};

// Folder and size are fixed, so two files made here differ in their keys by name or stamp alone.
CameraFile fileNamed(std::string name, std::string stamp = "1|2") {
  return CameraFile{
      .folder = "/DCIM/100OLYMP", .name = std::move(name), .size = 10, .stamp = std::move(stamp)};
}

TEST(CaptureMatches, TenSecondsApartMatchesElevenDoNot) {
  media::LocalDateTime taken{2024, 3, 5, 7, 8, 9, 0};
  int64_t instant = media::localToEpochMs(taken);
  // 07:08:09 wall clock in a zone two hours east of UTC, taken on a trip.
  int64_t abroad = media::utcToEpochMs(taken) - 120 * 60'000;
  // One row per pairing: the library file's capture instant, its zone offset in minutes if known,
  // and the expected answer against the same camera time.
  struct Case {
    std::optional<int64_t> captureMs;
    std::optional<int64_t> offset;
    bool matches;
  };
  // The limit includes 10 s itself: 10'000 ms matches, 11'000 ms does not, before or after. The
  // row with offset 120 matches because adding two hours to 05:08:09 UTC gives the camera's
  // 07:08:09 again. A library file without a capture time matches too, so a missing time never
  // rules a pair out.
  const Case cases[] = {
      {instant + 10'000, std::nullopt, true}, {instant - 11'000, std::nullopt, false}, {abroad, 120, true},
      {abroad + 11'000, 120, false},          {std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(captureMatches(c.captureMs, c.offset, taken), c.matches) << c.captureMs.value_or(0);
  // The instants are 60 s apart, far over the limit, so only the missing camera time can make this
  // match.
  EXPECT_TRUE(captureMatches(instant + 60'000, std::nullopt, std::nullopt)) << "a camera file without a time";
}

TEST(CameraTaken, SavesReadsBackAndForgetsFilesThatLeftTheCard) {
  KnownRig rig;
  auto taken = CameraTaken::load(rig.db, "cam1");
  EXPECT_TRUE(taken.files.empty());
  // The fields are the content hash, a time and a flag; the flag is set for B alone.
  taken.files[cameraFileKey(fileNamed("A.JPG"))] = {"aa", 5, false};
  taken.files[cameraFileKey(fileNamed("B.JPG"))] = {"bb", 6, true};
  taken.save();
  auto again = CameraTaken::load(rig.db, "cam1");
  EXPECT_EQ(again.files, taken.files);
  // Looks at the raw text because records already on a device depend on the flag's stored name,
  // which a round trip through load and save would not notice.
  EXPECT_NE(sync::db::getKv(rig.db, "camera.cam1.taken")->find(R"("e":true)"), std::string::npos);
  // A is dropped from the record and B stays; the fresh load below proves that the change reached
  // the table.
  again.keepOnly({cameraFileKey(fileNamed("B.JPG"))});
  again.save();
  EXPECT_EQ(CameraTaken::load(rig.db, "cam1").files.size(), 1u);

  // The entry x is complete and the cut comes inside y, yet x is not rescued: a record is taken
  // whole or not at all.
  rig.db.putKv("camera.cam2.taken", R"({"v":1,"files":{"x":{"h":"aa","t":1},"y":{"h":3)");
  EXPECT_TRUE(CameraTaken::load(rig.db, "cam2").files.empty()) << "a cut record counts as empty";
}

TEST(PublishedKeys, OtherDevicesKeysAreKnownAndForeignValuesAreNot) {
  KnownRig rig;
  std::string serial = std::string(64, 'a');
  std::vector<CameraFile> files = {fileNamed("A.JPG"), fileNamed("B.JPG"), fileNamed("C.JPG")};
  std::string other = publishedKey(serial, "device-2");
  // The setting's key is also the sealing context, which ties the value to one camera and one
  // device.
  std::string value = sealPublished(rig.crypto, other, {cameraFileKey(files[0])});
  EXPECT_EQ(readPublished(rig.crypto, other, value), (std::vector<std::string>{cameraFileKey(files[0])}));
  // openMessage throws for a foreign mark or context, and readPublished turns that into none, so
  // one bad setting cannot stop the others from being read.
  EXPECT_FALSE(readPublished(MarkedCrypto("library-2:"), other, value)) << "sealed under another library";
  EXPECT_FALSE(readPublished(rig.crypto, publishedKey(serial, "device-3"), value)) << "another key's value";
  EXPECT_FALSE(readPublished(rig.crypto, other, ""));
  EXPECT_FALSE(readPublished(rig.crypto, other, "bm90IHNlYWxlZA=="));

  // The published value of another device arrives through sync as a library setting.
  rig.db.call([&](sync::db::DbContext& context) {
    context.execute(
        "INSERT INTO library_settings (key, value, hlc) VALUES (?, ?, ?)",
        {sync::db::DbValue(other), sync::db::DbValue(value), sync::db::DbValue(std::string("1"))});
  });
  // Nothing has been taken here and the library has no files, so A can only be known through the
  // value of device-2.
  auto known = loadCameraKnown(serial, "cam1", rig.crypto, rig.db, files);
  EXPECT_TRUE(known.isKnown(files[0]));
  EXPECT_FALSE(known.isKnown(files[1]));

  // Changed in memory and not saved: publishTaken works from the CameraKnown it is given.
  known.taken.files[cameraFileKey(files[2])] = {"cc", 1, false};
  std::vector<std::pair<std::string, std::string>> writes;
  auto write = [&](const std::string& key, const std::string& written) { writes.emplace_back(key, written); };
  publishTaken(known, rig.crypto, rig.db, "device-1", files, serial, write);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].first, "camera.taken/" + serial + "/device-1");
  // A is published again although device-1 never took it, because a device passes on everything it
  // counts as known. B is on the card but unknown, so it is left out.
  EXPECT_EQ(readPublished(rig.crypto, writes[0].first, writes[0].second),
            (std::vector<std::string>{cameraFileKey(files[0]), cameraFileKey(files[2])}));
  // The write callback only collects, so the row is stored by hand for the next call to find as
  // the current value.
  rig.db.call([&](sync::db::DbContext& context) {
    context.execute("INSERT INTO library_settings (key, value, hlc) VALUES (?, ?, ?)",
                    {sync::db::DbValue(writes[0].first), sync::db::DbValue(writes[0].second),
                     sync::db::DbValue(std::string("2"))});
  });
  publishTaken(known, rig.crypto, rig.db, "device-1", files, serial, write);
  EXPECT_EQ(writes.size(), 1u) << "nothing changed: nothing is written";
  publishTaken(known, rig.crypto, rig.db, "device-1", files, std::nullopt, write);
  EXPECT_EQ(writes.size(), 1u) << "no serial hash: nothing to publish under";
}

}  // namespace ombrel::camera::known_test

namespace ombrel::camera::known_test {

// Each failing file breaks a single condition, so dropping one check from heldHashes lets exactly
// that file's hash through.
TEST(HeldHashes, OnlyUploadedFilesWhoseOriginalIsStoredAtItsSize) {
  KnownRig rig;
  storage::MemoryObjectStore store;
  // Adds the library row only; the stored original and the pending operation are set up separately
  // below.
  auto addFile = [&](const std::string& id, const std::string& hash, int64_t bytes) {
    rig.db.call([&](sync::db::DbContext& context) {
      context.execute(
          "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, content_hash, original_bytes) "
          "VALUES (?, 'h1', '{}', 'image', 1000, ?, ?)",
          {sync::db::DbValue(id), sync::db::DbValue(hash), sync::db::DbValue(bytes)});
    });
  };
  // held: uploaded, in the store at its size. waiting: its upload operation is still in the outbox.
  // short: the stored original is smaller. missing: no original in the store. none: no library file.
  addFile("f-held", "h-held", 4);
  addFile("f-waiting", "h-waiting", 4);
  addFile("f-short", "h-short", 4);
  addFile("f-missing", "h-missing", 4);
  // Four bytes, equal to original_bytes. f-waiting gets a complete original too, which leaves its
  // outbox row as the only reason to refuse it.
  for (const char* id : {"f-held", "f-waiting"})
    store.put(std::string("files/") + id + "/original", asBytes("abcd"));
  // Three bytes against the recorded four.
  store.put("files/f-short/original", asBytes("abc"));
  rig.db.call([&](sync::db::DbContext& context) {
    context.execute("INSERT INTO outbox (op_json, hlc, created_ms) VALUES (?, 'h2', 1)",
                    {sync::db::DbValue(std::string(R"({"op":"addFile","fileId":"f-waiting"})"))});
  });
  auto taken = CameraTaken::load(rig.db, "cam1");
  int n = 0;
  // The keys k0 to k5 are arbitrary, since the answer depends on the hashes.
  for (const char* hash : {"h-held", "h-waiting", "h-short", "h-missing", "h-none", ""})
    taken.files["k" + std::to_string(n++)] = {hash, 1, false};
  taken.save();
  EXPECT_EQ(heldHashes("cam1", rig.db, store), (std::set<std::string>{"h-held"}));
  EXPECT_TRUE(heldHashes("cam2", rig.db, store).empty()) << "nothing taken from that camera";
}

}  // namespace ombrel::camera::known_test
