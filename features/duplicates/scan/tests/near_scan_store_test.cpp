/*
 * Checks the functions that choose files for printing, store and count their prints, and fetch
 * their thumbnails, then the matching of prints from real JPEGs. The tests call the functions
 * directly on a ScanRig's index, bucket and cache, with no scanner running. A failed file keeps a
 * row with empty gray bytes, and several expectations rest on that row counting as finished work.
 */
#include "features/duplicates/scan/near_scan_store.h"

#include "core_crypto/src/crypto_failure.h"
#include "features/duplicates/match/near_inputs.h"
#include "features/duplicates/scan/tests/near_scan_rig.h"

namespace ombrel::duplicates::scan_test {

// Of sixty files, f59 is a video, f58 is in the trash and f57 has a failure row, which leaves f0
// to f56. A batch of fifty from the newest runs from f56 down to f7.
TEST(NearScanStore, PendingFilesNewestFirstWithoutSkippedOnes) {
  ScanRig rig;
  for (int i = 0; i < 60; ++i)
    rig.file("f" + std::to_string(i), 1000 + i);
  rig.index.exec("UPDATE files SET kind = 'video' WHERE id = 'f59'");
  rig.index.exec("UPDATE files SET trashed_ms = 1 WHERE id = 'f58'");
  storeNearFailure(*rig.db, "f57");
  auto ids = pendingNearPrints(*rig.db, {});
  ASSERT_EQ(ids.size(), kNearBatch);
  EXPECT_EQ(ids.front(), "f56");
  EXPECT_EQ(ids.back(), "f7");
  // The limit grows with the skipped files, so fifty others can still be taken.
  std::set<std::string> skip;
  // Skipping f50 to f56 leaves exactly fifty files, f49 to f0. If the skipped ones used up places
  // in the limit, f0 would not be reached.
  for (int i = 50; i < 57; ++i)
    skip.insert("f" + std::to_string(i));
  ids = pendingNearPrints(*rig.db, skip);
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front(), "f49");
  EXPECT_EQ(ids.back(), "f0");
}

TEST(NearScanStore, CountsPrintsFailuresAndTheCleanUp) {
  ScanRig rig;
  rig.file("a", 1);
  rig.file("b", 2);
  rig.file("c", 3);
  storeNearFailure(*rig.db, "a");
  NearPrint print;
  // A dhash with every bit set is -1 in the signed column, so this shows that the sign survives
  // storing and reading.
  print.dhash = -1;
  print.gray.fill(9);
  storeNearPrint(*rig.db, "b", print);
  // The failure of a and the print of b both count as done, which makes 2 of 3 files.
  EXPECT_EQ(loadNearScanCounts(*rig.db), (NearScanCounts{2, 3}));
  EXPECT_EQ(rig.row("b")->first, -1);
  EXPECT_TRUE(rig.row("a")->second.empty());
  EXPECT_FALSE(wantsNearPrint(*rig.db, "b"));
  EXPECT_TRUE(wantsNearPrint(*rig.db, "c"));
  EXPECT_FALSE(wantsNearPrint(*rig.db, "missing"));
  // Hidden files leave the total; files deleted for good lose their rows at the clean-up.
  rig.index.exec("UPDATE files SET hidden = 1 WHERE id = 'c'");
  rig.index.exec("UPDATE files SET deleted_hlc = 'x' WHERE id = 'b'");
  // Only a is left in both numbers. The row of b has stopped counting before the clean-up removes
  // it.
  EXPECT_EQ(loadNearScanCounts(*rig.db), (NearScanCounts{1, 1}));
  cleanUpNearPrints(*rig.db);
  EXPECT_EQ(rig.row("b"), std::nullopt);
  EXPECT_TRUE(rig.row("a"));
}

// The bytes differ per source, so the result tells where it was read: 1, 2, 3 from the bucket, 4
// from the large cached thumbnail, 5 from the small one, which wins over both.
TEST(NearScanStore, ThumbnailsFromTheCacheThenTheBucket) {
  ScanRig rig;
  rig.file("f", 1);
  rig.file("keyless", 2, false);
  rig.file("damaged", 3);
  EXPECT_TRUE(readNearThumb(*rig.db, *rig.bucket, *rig.crypto, *rig.cache, "f").empty());
  rig.thumb("f", Bytes{1, 2, 3});
  EXPECT_EQ(readNearThumb(*rig.db, *rig.bucket, *rig.crypto, *rig.cache, "f"), (Bytes{1, 2, 3}));
  rig.cache->put("f", ThumbKind::large, Bytes{4});
  EXPECT_EQ(readNearThumb(*rig.db, *rig.bucket, *rig.crypto, *rig.cache, "f"), (Bytes{4}));
  rig.cache->put("f", ThumbKind::small, Bytes{5});
  EXPECT_EQ(readNearThumb(*rig.db, *rig.bucket, *rig.crypto, *rig.cache, "f"), (Bytes{5}));
  // A file whose key cannot be had, and an object that does not open.
  rig.thumb("keyless", Bytes{1});
  // A missing key throws, whereas a missing or damaged object gives empty bytes. The scanner needs
  // the difference: the first file waits for its key, the second gets a failure row.
  EXPECT_THROW(readNearThumb(*rig.db, *rig.bucket, *rig.crypto, *rig.cache, "keyless"),
               crypto::CryptoFailure);
  rig.bucket->put("files/damaged/thumb_s", Bytes(60, 7));
  EXPECT_TRUE(readNearThumb(*rig.db, *rig.bucket, *rig.crypto, *rig.cache, "damaged").empty());
}

// Copies made by vips of one scene, resized, re-encoded and renamed, print as near duplicates of it; another
// scene does not.
TEST(NearScanStore, CopiesMadeByVipsMatchTheirOriginal) {
  VipsPictures pictures;
  const auto original = pictures.scene("beach", 1);
  const auto smaller = pictures.vips("resize", original, "beach_small.jpg[Q=80]", "0.5");
  const auto reencoded = pictures.vips("copy", original, "beach (2).jpg[Q=55]");
  const auto other = pictures.scene("forest", 3);
  auto inputOf = [&](const std::filesystem::path& path, const std::string& id, int64_t w, int64_t h) {
    auto print = nearPrintOfThumb(readAll(path));
    EXPECT_TRUE(print) << path;
    NearInput input;
    input.id = id;
    input.dhash = print ? print->dhash : 0;
    if (print) input.gray.assign(print->gray.begin(), print->gray.end());
    input.width = w;
    input.height = h;
    // Time and source are the same for all the inputs, so they cannot be what separates the other
    // scene from the original.
    input.captureMs = 1'700'000'000'000;
    input.captureSource = "exif";
    input.fileName = path.filename().string();
    return input;
  };
  auto a = inputOf(original, "a", 640, 480);
  EXPECT_TRUE(nearInputDistance(a, inputOf(smaller, "b", 320, 240)));
  EXPECT_TRUE(nearInputDistance(a, inputOf(reencoded, "c", 640, 480)));
  EXPECT_FALSE(nearInputDistance(a, inputOf(other, "d", 640, 480)));
  EXPECT_EQ(nearPrintOfThumb(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}), std::nullopt);
}

}  // namespace ombrel::duplicates::scan_test
