/*
 * Checks the seekable reader over a chunked, encrypted original, and at the end a reader over a
 * slice of a plain file. The fixture seals patterned bytes, puts them in a memory store and opens
 * the reader through a FaultyStore that counts reads and can shorten them. Most tests compare that
 * count with the number expected from batching and caching, so a change in how chunks are grouped
 * shows up even when the bytes are right. Opening costs one read for the last chunk, which the
 * counts include.
 */
#include "features/library/originals/chunked_original.h"

#include <gtest/gtest.h>

#include <thread>

#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "features/library/originals/tests/original_fixtures.h"
#include "testing/src/temp_dir.h"

namespace ombrel::library {
namespace {

using crypto::GuardedKey;
using fixtures::patterned;

constexpr int kLog2 = 16;  // 64 KiB chunks: batches of 64, a cache of 256
// 65,536 plain bytes; sealed, a chunk takes 16 more.
constexpr int64_t kChunk = int64_t{1} << kLog2;

// The members' order matters: faulty wraps *memory by reference, so memory is declared first and
// destroyed last. Readers opened here call back into the fixture for a copy of the key and must
// not outlive it.
class ChunkedOriginalTest : public ::testing::Test {
 protected:
  ChunkedOriginalTest()
      : key(GuardedKey::random(32)),
        memory(std::make_shared<storage::MemoryObjectStore>()),
        faulty(std::make_shared<fixtures::FaultyStore>(*memory)) {}

  std::shared_ptr<ChunkedOriginal> open(const Bytes& plain, int log2 = kLog2) {
    object = fixtures::sealChunkedWith(plain, key, log2);
    memory->put("files/v/original", object);
    return ChunkedOriginal::open(
        faulty, "files/v/original", ByteView(object).first(24), static_cast<int64_t>(object.size()),
        [this] { return key.copy(); }, "video/mp4");
  }
  // Drains one read of the half-open range from start to end, and counts the blocks it came in
  // when asked to.
  static Bytes gather(SeekableOriginal& reader, int64_t start, int64_t end, size_t* blocks = nullptr) {
    Bytes out;
    auto stream = reader.read(start, end);
    while (auto block = stream->next()) {
      auto view = block->view();
      out.insert(out.end(), view.begin(), view.end());
      if (blocks) ++*blocks;
    }
    return out;
  }
  static Bytes slice(const Bytes& plain, int64_t start, int64_t end) {
    return Bytes(plain.begin() + start, plain.begin() + end);
  }

  GuardedKey key;
  std::shared_ptr<storage::MemoryObjectStore> memory;
  std::shared_ptr<fixtures::FaultyStore> faulty;
  Bytes object;
};

TEST_F(ChunkedOriginalTest, ReadsAcrossChunkEdgesGiveThePlainBytes) {
  const Bytes plain = patterned(10 * kChunk + 1234);
  auto reader = open(plain);
  EXPECT_EQ(reader->length(), static_cast<int64_t>(plain.size()));
  EXPECT_EQ(reader->mime(), "video/mp4");
  EXPECT_EQ(faulty->gets, 1);  // the last chunk, for the length
  // In turn: inside one chunk, across an edge, over several chunks, an empty range on an edge,
  // into the short last chunk (number 10, with 1234 bytes), and the whole file.
  for (auto [start, end] : std::vector<std::pair<int64_t, int64_t>>{{0, 10},
                                                                    {kChunk - 3, kChunk + 3},
                                                                    {5, 3 * kChunk + 7},
                                                                    {2 * kChunk, 2 * kChunk},
                                                                    {9 * kChunk + 100, 10 * kChunk + 1234},
                                                                    {0, 10 * kChunk + 1234}}) {
    SCOPED_TRACE(std::to_string(start) + ".." + std::to_string(end));
    EXPECT_EQ(gather(*reader, start, end), slice(plain, start, end));
  }
}

TEST_F(ChunkedOriginalTest, OneChunkFileAndEmptyReads) {
  const Bytes plain = patterned(700);
  auto reader = open(plain);
  EXPECT_EQ(reader->length(), 700);
  size_t blocks = 0;
  EXPECT_EQ(gather(*reader, 0, 700, &blocks), plain);
  EXPECT_EQ(blocks, 1u);
  // The sole chunk is also the last one, so open already cached it and reading the file adds no
  // request.
  EXPECT_EQ(faulty->gets, 1);
  EXPECT_TRUE(gather(*reader, 300, 300).empty());
  EXPECT_EQ(faulty->gets, 1);
}

TEST_F(ChunkedOriginalTest, ABatchLeavesOutTheChunkThatOpenCached) {
  // 1 MiB chunks: batches of 4, a cache of 16.
  const Bytes plain = patterned(3 * 1'048'576 + 10);
  auto reader = open(plain, 20);
  EXPECT_EQ(reader->batchChunks(), 4);
  EXPECT_EQ(reader->capacity(), 16);
  EXPECT_EQ(gather(*reader, 0, reader->length()), plain);
  // The last chunk came with open; chunks 0..2 in one more read.
  EXPECT_EQ(faulty->gets, 2);
}

TEST_F(ChunkedOriginalTest, ALongReadStartsWithOneChunkThenReadsAheadInOneBatch) {
  const Bytes plain = patterned(10 * 1'048'576 - 7);
  auto fourChunks = open(plain, 20);
  // Four chunks fit one batch and are fetched together. A fifth makes the read longer than a
  // batch, and then chunk 0 comes alone before the rest.
  EXPECT_EQ(gather(*fourChunks, 0, 4 << 20), slice(plain, 0, 4 << 20));
  EXPECT_EQ(faulty->gets, 2);  // the last chunk, then chunks 0..3 in one read
  // Both readers go through the same counting store, so the count starts over before the second
  // open.
  faulty->gets = 0;
  auto fiveChunks = open(plain, 20);
  EXPECT_EQ(gather(*fiveChunks, 0, 5 << 20), slice(plain, 0, 5 << 20));
  EXPECT_EQ(faulty->gets, 3);  // the last chunk, chunk 0 alone, chunks 1..4
}

TEST_F(ChunkedOriginalTest, OverlappingReadsShareTheChunksBeingFetched) {
  // Chunks 0 to 8, with 5 bytes in the last; the reads stop at the end of chunk 7.
  const Bytes plain = patterned(8 * kChunk + 5);
  auto reader = open(plain);
  std::vector<Bytes> results(4);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < results.size(); ++i)
    readers.emplace_back([&, i] { results[i] = gather(*reader, 100, 8 * kChunk); });
  for (auto& thread : readers)
    thread.join();
  for (const auto& result : results)
    EXPECT_EQ(result, slice(plain, 100, 8 * kChunk));
  // Chunks 0..7 each fetched once, whoever asked first: at most one read per chunk.
  EXPECT_LE(faulty->gets, 1 + 8);
}

TEST_F(ChunkedOriginalTest, TheLeastRecentlyUsedChunkLeavesTheCacheAndComesBackWithANewRead) {
  // 1 MiB chunks 0..17: open fetched chunk 17; reading 0..15 one by one makes 17 distinct chunks.
  const Bytes plain = patterned(17 * 1'048'576 + 5);
  auto reader = open(plain, 20);
  for (int64_t i = 0; i < 16; ++i)
    gather(*reader, i << 20, (i << 20) + 1);
  // One read by open and one for each of the 16 chunks.
  EXPECT_EQ(faulty->gets, 17);
  gather(*reader, 15 << 20, (15 << 20) + 1);  // cached: no read
  EXPECT_EQ(faulty->gets, 17);
  gather(*reader, 17 << 20, (17 << 20) + 1);  // the oldest, evicted: read again
  EXPECT_EQ(faulty->gets, 18);
}

TEST_F(ChunkedOriginalTest, ATamperedChunkFailsAloneAndIsReadAgain) {
  const Bytes plain = patterned(6 * kChunk);
  auto reader = open(plain);
  // Flips one bit at byte 50 of sealed chunk 2: 24 header bytes plus two sealed chunks of 65,552
  // make 131,128, so the byte is 131,178. It is changed after open, which fetched just chunk 5, so
  // the reader has no good copy of chunk 2.
  object[24 + (kChunk + 16) * 2 + 50] ^= 1;
  memory->put("files/v/original", object);
  EXPECT_EQ(gather(*reader, 0, kChunk), slice(plain, 0, kChunk));
  EXPECT_EQ(gather(*reader, 3 * kChunk, 4 * kChunk), slice(plain, 3 * kChunk, 4 * kChunk));
  try {
    gather(*reader, 2 * kChunk, 2 * kChunk + 1);
    ADD_FAILURE() << "no failure";
  } catch (const crypto::CryptoFailure& failure) {
    EXPECT_EQ(failure.message(), "chunk failed authentication");
  }
  // Mended in the store: the failed chunk was not kept, so it is read again.
  object[24 + (kChunk + 16) * 2 + 50] ^= 1;
  memory->put("files/v/original", object);
  EXPECT_EQ(gather(*reader, 2 * kChunk, 2 * kChunk + 1), slice(plain, 2 * kChunk, 2 * kChunk + 1));
}

TEST_F(ChunkedOriginalTest, AShortReadFailsItsBatchAndASecondReadSucceeds) {
  const Bytes plain = patterned(4 * kChunk + 9);
  auto reader = open(plain);
  // Set after the open, so the shortened read is the batch's and not the one that open makes.
  faulty->shortGets = 1;
  EXPECT_THROW(
      {
        try {
          gather(*reader, 0, kChunk);
        } catch (const storage::StoreException& failure) {
          EXPECT_EQ(failure.message(), "ranged read returned the wrong length");
          throw;
        }
      },
      storage::StoreException);
  // Succeeds because the failed batch left nothing behind that later readers of the chunk would be
  // given.
  EXPECT_EQ(gather(*reader, 0, kChunk), slice(plain, 0, kChunk));
}

TEST_F(ChunkedOriginalTest, BlocksOutliveEvictionAndClose) {
  const Bytes plain = patterned(300 * kChunk + 3);
  auto reader = open(plain);
  std::vector<OriginalBlock> kept;
  auto stream = reader->read(0, 2 * kChunk);
  while (auto block = stream->next())
    kept.push_back(*block);
  // Reading far past the cache's capacity evicts those chunks; closing empties it.
  gather(*reader, 10 * kChunk, 290 * kChunk);
  reader->close();
  Bytes joined;
  for (const auto& block : kept)
    joined.insert(joined.end(), block.view().begin(), block.view().end());
  EXPECT_EQ(joined, slice(plain, 0, 2 * kChunk));
  EXPECT_THROW(gather(*reader, 0, 1), ReaderClosed);
}

TEST_F(ChunkedOriginalTest, ABadHeaderOrLengthFailsTheOpen) {
  const Bytes plain = patterned(3 * kChunk);
  object = fixtures::sealChunkedWith(plain, key, kLog2);
  memory->put("files/v/original", object);
  auto openWith = [&](ByteView header, int64_t length) {
    return ChunkedOriginal::open(
        faulty, "files/v/original", header, length, [this] { return key.copy(); }, "video/mp4");
  };
  // A header of zeros with the right length, then the right header with a wrong length: the object
  // really has 24 + 3 × 65,552 = 196,680 bytes.
  EXPECT_THROW(openWith(Bytes(24, 0), static_cast<int64_t>(object.size())), crypto::CryptoFailure);
  EXPECT_THROW(openWith(ByteView(object).first(24), 43), crypto::CryptoFailure);
}

TEST(FileSliceOriginalTest, ReadsItsSliceAndFailsOnceClosed) {
  testing::TempDir dir;
  const Bytes bytes = patterned(600'000);
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the slice opens it.
  std::ofstream(dir / "motion.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  FileSliceOriginal slice(dir / "motion.jpg", 1000, 500'000, "video/mp4");
  Bytes out;
  auto stream = slice.read(10, 400'010);
  while (auto block = stream->next())
    out.insert(out.end(), block->view().begin(), block->view().end());
  // Offsets count from the slice's start at 1000, so 10 becomes byte 1010 of the file.
  EXPECT_EQ(out, Bytes(bytes.begin() + 1010, bytes.begin() + 401'010));
  slice.close();
  EXPECT_THROW(slice.read(0, 1), ReaderClosed);
}

}  // namespace
}  // namespace ombrel::library
