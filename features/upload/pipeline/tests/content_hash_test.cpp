/*
 * Checks the content hash against fixed digests and against itself: streamed chunks, files of
 * several sizes, progress reports and cancellation. `hashChunks` serves as the reference for the
 * file tests, so the first test, which ties it to known digests, supports the others. The last
 * test covers the keyed fingerprint made from the hash text.
 */
#include "features/upload/pipeline/content_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "core_crypto/src/guarded_key.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

constexpr char kEmptyHash[] = "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8";
constexpr char kAbcHash[] = "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319";

// Feeds the chunks one call at a time; only the missing value ends the stream, so an empty chunk
// in the middle must not.
std::string hashChunks(const std::vector<std::string>& chunks) {
  size_t next = 0;
  return hashStream([&]() -> std::optional<ByteView> {
    if (next == chunks.size()) return std::nullopt;
    return asBytes(chunks[next++]);
  });
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ContentHash, KnownDigestsWhateverTheChunking) {
  EXPECT_EQ(hashChunks({}), kEmptyHash);
  EXPECT_EQ(hashChunks({""}), kEmptyHash);
  EXPECT_EQ(hashChunks({"abc"}), kAbcHash);
  EXPECT_EQ(hashChunks({"a", "", "bc"}), kAbcHash);
  EXPECT_EQ(hashChunks({"a", "b", "c"}), kAbcHash);
}

TEST(ContentHash, AFailingStreamPassesItsErrorOn) {
  int calls = 0;
  // Two chunks are delivered and the third call throws, so the error arrives with the hash already
  // under way.
  EXPECT_THROW(hashStream([&]() -> std::optional<ByteView> {
                 if (++calls > 2) throw std::runtime_error("read failed");
                 return asBytes("x");
               }),
               std::runtime_error);
}

TEST(ContentHash, FileHashMatchesTheStreamAndReportsProgressByBytes) {
  testing::TempDir dir;
  // Large enough for two progress steps, with an odd tail.
  std::string bytes(2 * static_cast<size_t>(kHashProgressStep) + 12345, '\0');
  // Marks the start of each 4096-byte block with its number, cut to one byte, so that neighbouring
  // blocks differ: offset 8192 gets 2.
  for (size_t i = 0; i < bytes.size(); i += 4096)
    bytes[i] = static_cast<char>(i / 4096);
  writeFile(dir / "big", bytes);
  std::vector<int64_t> reports;
  std::string hash = hashFile(dir / "big", [&](int64_t count) { reports.push_back(count); });
  EXPECT_EQ(hash, hashChunks({bytes}));
  // Each report must come more than one step after the last. Two steps and 12345 bytes therefore
  // give two reports, and the tail left after the second gives none.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_GT(reports[0], kHashProgressStep);
  EXPECT_GT(reports[1] - reports[0], kHashProgressStep);

  writeFile(dir / "empty", "");
  EXPECT_EQ(hashFile(dir / "empty"), kEmptyHash);
  EXPECT_THROW(hashFile(dir / "missing"), std::system_error);
  EXPECT_THROW(hashFile(dir.path()), std::system_error);  // a folder cannot be read as a file
}

TEST(ContentHash, FilesAroundTheReadBufferSizesHashAsTheirBytes) {
  testing::TempDir dir;
  // The sizes sit just below, at and above 4096 bytes, where a mistake at a buffer's edge would
  // lose or repeat a byte.
  for (size_t size : {size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(100000), size_t(1) << 20}) {
    std::string bytes(size, 'x');
    for (size_t i = 0; i < size; i += 997)
      bytes[i] = static_cast<char>(i);
    writeFile(dir / "file", bytes);
    EXPECT_EQ(hashFile(dir / "file"), hashChunks({bytes})) << size;
  }
}

TEST(ContentHash, AStopEndsTheHashWithoutAResult) {
  testing::TempDir dir;
  // A report needs more than one step of data, so the 3 MiB on top make sure that one comes while
  // there is still something to read.
  writeFile(dir / "file", std::string(static_cast<size_t>(kHashProgressStep) + (3 << 20), 'x'));
  // Stopped while the file is read: at the first progress report, before the end.
  CancelToken stop;
  int reports = 0;
  EXPECT_THROW(hashFile(
                   dir / "file",
                   [&](int64_t) {
                     ++reports;
                     stop.cancel();
                   },
                   &stop),
               Cancelled);
  // Exactly one report shows that the stop took effect before another was due. The second call
  // starts with a cancelled token and must throw as well.
  EXPECT_EQ(reports, 1);
  CancelToken stopped;
  stopped.cancel();
  EXPECT_THROW(hashFile(dir / "file", {}, &stopped), Cancelled);
}

TEST(ContentFingerprint, KeyedByTheLibraryAndStable) {
  // The fixed key, bytes 0 to 31, makes the literal digest below repeatable; a random key could
  // only be compared with itself.
  Bytes master(32);
  for (size_t i = 0; i < master.size(); ++i)
    master[i] = static_cast<uint8_t>(i);
  crypto::GuardedKey key = crypto::GuardedKey::fromBytes(master);
  // Computed independently: BLAKE2b key derivation twice (index key, then fingerprint key), then a
  // 16-byte keyed BLAKE2b of the hash text.
  EXPECT_EQ(contentFingerprint(key, kAbcHash), "cfd340b87dd108b8fb94b5481495b5b3");
  EXPECT_EQ(contentFingerprint(key, kAbcHash), contentFingerprint(key, kAbcHash));
  EXPECT_NE(contentFingerprint(key, kAbcHash), contentFingerprint(key, kEmptyHash));

  crypto::GuardedKey other = crypto::GuardedKey::random();
  EXPECT_NE(contentFingerprint(other, kAbcHash), contentFingerprint(key, kAbcHash));

  // The count is taken while `key` and `other` are alive, so only a key left over from the call
  // could change it.
  int64_t live = crypto::GuardedKey::liveCount();
  contentFingerprint(key, kAbcHash);
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);  // neither derived key outlives the call

  // The in-place form of many gives the same digits, in order.
  std::vector<ContentHashText> hashes(2);
  // Copies exactly the array's length, which leaves out the literal's closing NUL.
  std::copy_n(kAbcHash, hashes[0].size(), hashes[0].begin());
  std::copy_n(kEmptyHash, hashes[1].size(), hashes[1].begin());
  const auto texts = contentFingerprintTexts(contentFingerprintKey(key), hashes);
  // The two inputs differ, so results in swapped order would fail the checks below.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(std::string(texts[0].data(), texts[0].size()), "cfd340b87dd108b8fb94b5481495b5b3");
  EXPECT_EQ(std::string(texts[1].data(), texts[1].size()), contentFingerprint(key, kEmptyHash));
}

}  // namespace
}  // namespace ombrel
