/*
 * Checks original downloads end to end: objects are sealed in memory, served by a store or a local
 * HTTP server, fetched by downloadWhole or downloadRanged, and the file on disk is compared with
 * the plain bytes. DownloadTest holds what the cases share: a random key, the memory store with a
 * fault-injecting wrapper around it, a temporary folder, a fake clock and the progress reports. A
 * test puts its object first, then builds a job and runs it. Failures are compared as text through
 * failureOf. The layout arithmetic and the slots that limit parallel ranges have tests of their
 * own without the fixture.
 */
#include "features/library/originals/original_download.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "features/library/originals/chunk_layout.h"
#include "features/library/originals/tests/original_fixtures.h"
#include "testing/src/fake_clock.h"
#include "testing/src/raw_http_server.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::library {
namespace {

using namespace std::chrono_literals;
using crypto::GuardedKey;
using fixtures::FaultyStore;
using fixtures::patterned;
using fixtures::readFile;

constexpr int64_t kMiB = 1'048'576;

// Builds a 24-byte header for chunks of 2^log2 bytes. The 16 prefix bytes are fixed, as the layout
// tests look only at lengths and decrypt nothing.
Bytes headerOf(int log2) {
  auto bytes = crypto::ChunkedHeader(log2, false, Bytes(16, 1)).toBytes();
  return Bytes(bytes.begin(), bytes.end());
}

// A stored chunk is its plain bytes plus 16, and the final one carries 4 more, so the smallest
// object is 24 + 20 = 44 bytes. A final chunk holds less than a full chunk of plain bytes: with 1
// MiB chunks it takes at most 1,048,575 + 20 = 1,048,595. One byte more fits neither way: it is
// too long for a final chunk, and split after another full chunk of 1,048,592 it leaves 4 bytes
// where 20 are needed.
TEST(ChunkLayout, StoredLengthsGiveChunkCountsOrTheFormatsFailures) {
  const Bytes header = headerOf(20);
  struct Case {
    int64_t length;
    int64_t chunks;  // 0: fails with `failure`
    const char* failure;
  };
  for (const auto& c :
       std::vector<Case>{{43, 0, "chunked file is too short"},
                         {44, 1, ""},
                         {24 + 1'048'592 + 20, 2, ""},
                         {24 + 1'048'592 + 1'048'596, 0, "chunked file length does not fit any layout"},
                         {24 + 1'048'592 + 1'048'595, 2, ""}}) {
    SCOPED_TRACE(c.length);
    // A count of 0 can stand for failure because the smallest valid object already has one chunk.
    if (c.chunks) {
      EXPECT_EQ(chunkedLayoutLength(header, c.length), c.chunks);
    } else {
      try {
        chunkedLayoutLength(header, c.length);
        // Reached when nothing was thrown. Without it a length that is wrongly accepted would pass
        // unnoticed.
        ADD_FAILURE() << "no failure";
      } catch (const crypto::CryptoFailure& failure) {
        EXPECT_EQ(failure.message(), c.failure);
      }
    }
  }
}

TEST(ChunkLayout, TwentyChunksOfOneMebibyteMakeThreeRanges) {
  const Bytes header = headerOf(20);
  // Nineteen full chunks and a final one of 1000 stored bytes, so the last range is shorter than
  // the others.
  const int64_t stored = chunkOffset(20, 19) + 1000;
  auto ranges = chunkRanges(header, stored);
  ASSERT_EQ(ranges.size(), 3u);
  // Chunk numbers are inclusive while byte positions are half-open: chunks 0 to 7 span bytes 24 up
  // to, not including, 24 + 8 * 1,048,592 = 8,388,760, which is where the next range begins. The
  // header belongs to no range.
  EXPECT_EQ(ranges[0], (ChunkRange{0, 7, 24, chunkOffset(20, 8)}));
  EXPECT_EQ(ranges[1], (ChunkRange{8, 15, chunkOffset(20, 8), chunkOffset(20, 16)}));
  EXPECT_EQ(ranges[2], (ChunkRange{16, 19, chunkOffset(20, 16), stored}));
}

class DownloadTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so memory has to stay above faulty, which
  // wraps it.
  DownloadTest() : key(GuardedKey::random(32)), faulty(memory) {}

  // Describes a download of files/f1/original from the given store into f1.part. Tests that need
  // another destination or progress callback change the returned value before they run it.
  OriginalDownload job(storage::ObjectStore& store, CancelToken cancel = {}) {
    return OriginalDownload{store,
                            "files/f1/original",
                            dir / "f1.part",
                            key,
                            std::move(cancel),
                            [this](int64_t done, int64_t total) {
                              // Ranged downloads report from their connection threads, so
                              // appending needs the lock. The tests read the list after the
                              // download has returned and take no lock there.
                              std::lock_guard lock(mutex);
                              reports.emplace_back(done, total);
                            },
                            clock};
  }
  void store(const Bytes& object) { memory.put("files/f1/original", object); }
  // Runs the callable and turns its outcome into one string, "none" when nothing was thrown.
  // Crypto and store failures get their class name in front, so a test tells apart where a failure
  // came from as well as its text. The general handler has to come last, or it would take
  // exceptions meant for the specific ones; a cancelled download arrives there as plain
  // "DownloadCancelled".
  template <class F>
  std::string failureOf(F&& run) {
    try {
      run();
    } catch (const crypto::CryptoFailure& failure) {
      return "CryptoFailure: " + failure.message();
    } catch (const storage::StoreException& failure) {
      return std::string(failure.className()) + ": " + failure.message();
    } catch (const std::exception& failure) {
      return failure.what();
    }
    return "none";
  }

  GuardedKey key;
  storage::MemoryObjectStore memory;
  FaultyStore faulty;
  testing::TempDir dir;
  // Retry pauses go through this clock, which lets tests read them back with sleeps().
  testing::FakeClock clock;
  std::mutex mutex;
  std::vector<std::pair<int64_t, int64_t>> reports;
};

// A fresh folder on tmpfs, which refuses direct writes before Linux 6.6 (and takes them since).
class TmpfsDir {
 public:
  TmpfsDir() {
    std::string pattern = "/dev/shm/ombrel-originals-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern holds the real name only after
    // success. On failure the path stays empty, which the test checks and the destructor takes as
    // nothing to remove.
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TmpfsDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST_F(DownloadTest, WholeDownloadsOfBothFormatsAreByteForByte) {
  TmpfsDir tmpfs;
  ASSERT_FALSE(tmpfs.path().empty());
  // The larger size is written around the page cache, in whole blocks and a short last one, where the file
  // system lets it; elsewhere through the cache.
  for (const auto& folder : {dir.path(), tmpfs.path()}) {
    for (int64_t size : {2 * kMiB + 4321, kDecryptQueueBytes + 4321}) {
      const Bytes plain = patterned(size);
      // Chunks of 4 KiB too: their ends fall everywhere in the store's pieces.
      struct Kind {
        const char* name;
        int version;
        int chunkLog2;
      };
      // The stream kind has no chunk size, so its 0 is never used. The 1 MiB chunks are sealed by
      // the library's own encryptChunked and the 4 KiB ones by the fixture, so the reader is tried
      // against two independent writers.
      for (const Kind& kind :
           {Kind{"stream", 1, 0}, Kind{"chunks of 1 MiB", 2, 20}, Kind{"chunks of 4 KiB", 2, 12}}) {
        SCOPED_TRACE(::testing::Message() << folder << ", size " << size << ", " << kind.name);
        const Bytes object = kind.version == 1      ? fixtures::sealStreamWith(plain, key)
                             : kind.chunkLog2 == 20 ? crypto::encryptChunked(plain, key)
                                                    : fixtures::sealChunkedWith(plain, key, kind.chunkLog2);
        store(object);
        reports.clear();
        OriginalDownload download = job(memory);
        // The job names the fixture's folder; this moves the output to the file system under test.
        // Each round writes over the file of the round before, including a longer one by a shorter
        // one.
        download.destination = folder / "f1.part";
        downloadWhole(download, kind.version, static_cast<int64_t>(object.size()));
        EXPECT_EQ(readFile(folder / "f1.part"), plain);
        ASSERT_FALSE(reports.empty());
        // Progress counts stored bytes, header and tags included, so the last report equals the
        // object's size and not that of the plain file.
        EXPECT_EQ(reports.back(),
                  std::make_pair(static_cast<int64_t>(object.size()), static_cast<int64_t>(object.size())));
      }
    }
  }
}

// Whole chunked downloads read the stream into their chunk buffers: however the store slices it, the header,
// every chunk's end and the 4 bytes that show a chunk is not the final one come out whole.
TEST_F(DownloadTest, WholeChunkedDownloadsTakeTheirStreamInAnySlices) {
  const Bytes plain = patterned(3 * 4096 + 100);
  const Bytes object = fixtures::sealChunkedWith(plain, key, 12);
  store(object);
  // 4096 + 16 + 4 is the window a chunk is read in.
  for (size_t slice :
       {size_t{1}, size_t{7}, size_t{23}, size_t{4115}, size_t{4116}, size_t{4117}, size_t{9000}}) {
    SCOPED_TRACE(slice);
    faulty.sliceBytes = slice;
    reports.clear();
    downloadWhole(job(faulty), 2, static_cast<int64_t>(object.size()));
    EXPECT_EQ(readFile(dir / "f1.part"), plain);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, static_cast<int64_t>(object.size()));
  }
}

// Pages of `path` in the page cache.
size_t residentPages(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  const auto length = static_cast<size_t>(std::filesystem::file_size(path));
  void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  EXPECT_NE(mapped, MAP_FAILED);
  const size_t page = static_cast<size_t>(::getpagesize());
  // mincore fills one byte per page, a partial last page included: 10,000 bytes with pages of 4096
  // need 3 entries.
  std::vector<unsigned char> resident((length + page - 1) / page);
  EXPECT_EQ(::mincore(mapped, length, resident.data()), 0);
  ::munmap(mapped, length);
  // Only the lowest bit of each entry tells whether the page is resident; the others carry no
  // promise.
  return static_cast<size_t>(
      std::count_if(resident.begin(), resident.end(), [](unsigned char p) { return p & 1; }));
}

// A large download is written behind: it ends with its file whole and none of it left in the page cache,
// whichever order its pieces were written in.
TEST_F(DownloadTest, LargeDownloadsEndWithTheirFileOutOfThePageCache) {
  struct statfs folder {};
  ASSERT_EQ(::statfs(dir.path().c_str(), &folder), 0);
  // On tmpfs the page cache is where the files live, so the count could not drop to 0 there.
  if (folder.f_type == TMPFS_MAGIC) GTEST_SKIP() << "the temporary folder keeps its files in memory";
  const Bytes plain = patterned(2 * kDecryptQueueBytes + 3 * kMiB + 4321);
  const Bytes chunked = crypto::encryptChunked(plain, key);
  const Bytes streamed = fixtures::sealStreamWith(plain, key);
  RangeSlots slots;
  const std::vector<std::pair<const char*, std::function<void(const OriginalDownload&)>>> kinds{
      {"whole, stream",
       [&](const OriginalDownload& download) {
         store(streamed);
         downloadWhole(download, 1, static_cast<int64_t>(streamed.size()));
       }},
      {"whole, chunks",
       [&](const OriginalDownload& download) {
         store(chunked);
         downloadWhole(download, 2, static_cast<int64_t>(chunked.size()));
       }},
      {"ranged", [&](const OriginalDownload& download) {
         store(chunked);
         downloadRanged(download, static_cast<int64_t>(chunked.size()), ByteView(chunked).first(24), slots);
       }}};
  for (const auto& [name, run] : kinds) {
    SCOPED_TRACE(name);
    run(job(memory));
    // This has to come before readFile, which brings the file back into the page cache.
    EXPECT_EQ(residentPages(dir / "f1.part"), 0u);
    EXPECT_EQ(readFile(dir / "f1.part"), plain);
  }
}

// A ranged download's connections, which report its progress, give way to decryption; a whole download
// reads on the caller's thread, and neither leaves the caller's thread changed.
TEST_F(DownloadTest, RangedConnectionsGiveWayToDecryptionAndTheCallerStaysAsItWas) {
  const Bytes plain = patterned(3 * kMiB + 77);
  const Bytes object = crypto::encryptChunked(plain, key);
  store(object);
  RangeSlots slots;
  struct Kind {
    const char* name;
    std::function<void(const OriginalDownload&)> run;
    // Scheduling of the threads other than the caller's that report progress.
    std::set<int> reporters;
  };
  const std::vector<Kind> kinds{{"whole",
                                 [&](const OriginalDownload& download) {
                                   downloadWhole(download, 2, static_cast<int64_t>(object.size()));
                                 },
                                 {}},
                                {"ranged",
                                 [&](const OriginalDownload& download) {
                                   downloadRanged(download, static_cast<int64_t>(object.size()),
                                                  ByteView(object).first(24), slots);
                                 },
                                 {SCHED_BATCH}}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::mutex seenMutex;
    std::set<int> seen;
    const auto caller = std::this_thread::get_id();
    OriginalDownload download = job(memory);
    download.onProgress = [&](int64_t, int64_t) {
      // Reports on the caller's own thread are left out, so the set describes just the threads the
      // download started.
      if (std::this_thread::get_id() == caller) return;
      std::lock_guard lock(seenMutex);
      // Passing 0 asks for the policy of the calling thread, here the one that reports.
      seen.insert(::sched_getscheduler(0));
    };
    kind.run(download);
    EXPECT_EQ(readFile(dir / "f1.part"), plain);
    EXPECT_EQ(seen, kind.reporters);
    // Runs on the caller's thread after the download. It expects the default policy, so the test
    // process itself has to be started with it.
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
  }
}

TEST_F(DownloadTest, WholeDownloadOfACutOrTamperedObjectFails) {
  const Bytes plain = patterned(kMiB + 77);
  const Bytes object = crypto::encryptChunked(plain, key);
  // End of the first stored chunk: 24 + 1,048,576 + 16 = 1,048,616. The final chunk takes the
  // remaining 77 + 20 = 97 bytes.
  const auto firstEnd = static_cast<std::ptrdiff_t>(24 + kMiB + 16);
  struct Case {
    const char* name;
    Bytes stored;
    const char* failure;
  };
  Bytes tampered = object;
  tampered[100] ^= 1;
  Bytes longer = object;
  longer.insert(longer.end(), {1, 2, 3, 4});
  // Where the cut falls decides the failure. With nothing after the first chunk, that chunk can
  // only be read as the final one, but it was sealed as one with a successor, so authentication
  // fails. With 19 bytes after it, there is a successor, yet one below the 20 bytes a final chunk
  // needs, so the stream counts as ended early. The last three cases change bytes or lengths
  // within complete chunks.
  const std::vector<Case> cases{
      {"cut in the header", Bytes(object.begin(), object.begin() + 10),
       "CryptoFailure: encrypted stream has no complete header"},
      {"cut after the first chunk", Bytes(object.begin(), object.begin() + firstEnd),
       "CryptoFailure: chunk failed authentication"},
      {"too little after the first chunk", Bytes(object.begin(), object.begin() + firstEnd + 19),
       "CryptoFailure: encrypted stream ended before its final chunk"},
      {"cut in the final chunk", Bytes(object.begin(), object.end() - 30),
       "CryptoFailure: chunk failed authentication"},
      {"four bytes too many", longer, "CryptoFailure: chunk failed authentication"},
      {"a changed byte", tampered, "CryptoFailure: chunk failed authentication"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.stored);
    // The length given is 0, so these failures have to come from the bytes read and not from a
    // comparison with a recorded size.
    EXPECT_EQ(failureOf([&] { downloadWhole(job(memory), 2, 0); }), c.failure);
  }
  memory.deleteObject("files/f1/original");
  EXPECT_EQ(failureOf([&] { downloadWhole(job(memory), 2, 0); }), "ObjectNotFound: object not found");
}

TEST_F(DownloadTest, RangedDownloadOverTheS3StandInIsByteForByteWithinEightReadsAtOnce) {
  testing::S3StandIn server;
  const auto& o = server.options();
  storage::S3ObjectStore s3(storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket,
                                              o.accessKey, o.secretKey, std::nullopt, true, true));
  // 20 chunks of 1 MiB: three ranges each, two downloads sharing one set of slots.
  const Bytes plain = patterned(19 * kMiB + 999);
  const Bytes object = crypto::encryptChunked(plain, key);
  server.store().put("files/f1/original", object);
  server.store().put("files/f2/original", object);
  RangeSlots slots;
  const ByteView header = ByteView(object).first(24);
  // This second download has no progress callback, which leaves the reports to the first one
  // alone. It shares the store, header and slots with the calling thread, and is joined before
  // either file is read.
  std::thread other([&] {
    OriginalDownload second{s3, "files/f2/original", dir / "f2.part", key, {}, {}, clock};
    downloadRanged(second, static_cast<int64_t>(object.size()), header, slots);
  });
  downloadRanged(job(s3), static_cast<int64_t>(object.size()), header, slots);
  other.join();
  EXPECT_EQ(readFile(dir / "f1.part"), plain);
  EXPECT_EQ(readFile(dir / "f2.part"), plain);
  // The limit is checked twice: by the slots' own count and by what the server saw in flight.
  EXPECT_LE(slots.peakInUse(), kRangesAtOnce);
  EXPECT_LE(server.peakFilesInFlight(), kRangesAtOnce);
  ASSERT_FALSE(reports.empty());
  // The first report is already past the 24 header bytes, so progress starts with chunk data and
  // not with the header alone.
  EXPECT_GT(reports.front().first, 24);
  EXPECT_EQ(reports.back(),
            std::make_pair(static_cast<int64_t>(object.size()), static_cast<int64_t>(object.size())));
}

TEST_F(DownloadTest, ApacheWebDavServesWholeAndRangedDownloadsByteForByte) {
  if (!testing::ApacheWebDav::available()) GTEST_SKIP() << "no Apache httpd with mod_dav";
  testing::ApacheWebDav server;
  storage::WebDavObjectStore dav(
      storage::WebDavConfig(server.rootUrl() + "library", server.user(), server.password()));
  dav.probe(server.rootUrl());
  const Bytes plain = patterned(17 * kMiB + 3);
  const Bytes object = crypto::encryptChunked(plain, key);
  dav.put("files/f1/original", object);
  RangeSlots slots;
  downloadRanged(job(dav), static_cast<int64_t>(object.size()), ByteView(object).first(24), slots);
  EXPECT_EQ(readFile(dir / "f1.part"), plain);
  // Removed so that the comparison after the whole download can't succeed on the file the ranged
  // one left.
  std::filesystem::remove(dir / "f1.part");
  downloadWhole(job(dav), 2, static_cast<int64_t>(object.size()));
  EXPECT_EQ(readFile(dir / "f1.part"), plain);
}

TEST_F(DownloadTest, RangedReadsResumeWhereACutStreamStopped) {
  const Bytes plain = patterned(300'000);
  const Bytes object = fixtures::sealChunkedWith(plain, key, 12);
  store(object);
  // Five streams end after 10,000 bytes and later ones run to their end. A cut falls inside a
  // chunk: 10,000 bytes are two stored chunks of 4112 and 1776 bytes of the third, so a resumed
  // read has to continue in mid-chunk.
  faulty.cutsLeft = 5;
  faulty.cutAfter = 10'000;
  RangeSlots slots;
  downloadRanged(job(faulty), static_cast<int64_t>(object.size()), ByteView(object).first(24), slots);
  EXPECT_EQ(readFile(dir / "f1.part"), plain);
  // Each retry starts from the byte reached, after one pause of 400 ms (progress restores the count).
  ASSERT_GE(faulty.opens.size(), 6u);
  EXPECT_EQ(faulty.opens[1].first, 24 + 10'000);
  for (auto pause : clock.sleeps())
    EXPECT_EQ(pause, 400ms);
}

TEST_F(DownloadTest, ARangeThatNeverMovesFailsAfterTwoPauses) {
  const Bytes plain = patterned(50'000);
  const Bytes object = fixtures::sealChunkedWith(plain, key, 12);
  store(object);
  // Every stream now ends before its first byte, so no attempt makes progress and the retry count
  // is never restored. The pause doubles from 400 to 800 ms, and then the failure is passed on
  // instead of a third pause.
  faulty.cutsLeft = -1;
  faulty.cutAfter = 0;
  RangeSlots slots;
  EXPECT_EQ(failureOf([&] {
              downloadRanged(job(faulty), static_cast<int64_t>(object.size()), ByteView(object).first(24),
                             slots);
            }),
            "StoreException: ranged read returned the wrong length");
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{400ms, 800ms}));
}

TEST_F(DownloadTest, BadObjectsEndWithTheirOwnFailures) {
  const Bytes plain = patterned(50'000);
  const Bytes object = fixtures::sealChunkedWith(plain, key, 12);
  const auto length = static_cast<int64_t>(object.size());
  RangeSlots slots;
  // The header comes from the intact object whatever the store holds, so only the recorded length
  // and the stored bytes vary between the cases.
  auto ranged = [&](int64_t recorded) {
    return failureOf([&] { downloadRanged(job(memory), recorded, ByteView(object).first(24), slots); });
  };
  // One byte more than recorded.
  Bytes longer = object;
  longer.push_back(0);
  store(longer);
  EXPECT_EQ(ranged(length), "CryptoFailure: object is longer than its record");
  // A tampered chunk in the middle.
  Bytes tampered = object;
  // Byte 40 of the chunk with index 5, behind the header and five stored chunks of 4096 + 16
  // bytes.
  tampered[24 + 4112 * 5 + 40] ^= 0x20;
  store(tampered);
  EXPECT_EQ(ranged(length), "CryptoFailure: chunk failed authentication");
  // A length no layout has, and a bad header.
  store(object);
  // After one chunk, 4116 bytes are one too many for a final chunk; after two, the 4 left are too
  // few.
  EXPECT_EQ(ranged(24 + 4112 + 4116), "CryptoFailure: chunked file length does not fit any layout");
  Bytes badHeader(24, 0);
  // Only the kind of failure is checked here, not its text.
  EXPECT_NE(failureOf([&] { downloadRanged(job(memory), length, badHeader, slots); }).find("CryptoFailure"),
            std::string::npos);
}

// Ranged reads over the network fill the chunk buffers straight from the connection: a server whose answers
// run past the range asked for, or answer with other bytes, fails the download with the object's own texts
// and never writes past a buffer; one that ignores ranges still gives the file byte for byte.
TEST_F(DownloadTest, RangedDownloadsFailOnServerAnswersThatLie) {
  const Bytes plain = patterned(17 * kMiB + 3);
  const Bytes object = crypto::encryptChunked(plain, key);
  const auto length = static_cast<int64_t>(object.size());
  struct Case {
    const char* name;
    int status;
    int64_t extra;  // bytes past the range asked for
    bool flip;      // one byte of each answer flipped
    const char* failure;
  };
  const Case cases[] = {
      {"one byte past each range", 206, 1, false, "CryptoFailure: object is longer than its record"},
      {"a mebibyte past each range", 206, kMiB, false, "CryptoFailure: object is longer than its record"},
      {"other bytes", 206, 0, true, "CryptoFailure: chunk failed authentication"},
      {"the whole object for any range", 200, 0, false, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RawHttpServer server([&](const testing::RawHttpServer::Request& request) {
      testing::RawHttpServer::Response response;
      int64_t first = 0, last = length - 1;
      // Both ends of an HTTP range are inclusive. A header without an end matches one number and
      // leaves last at the object's final byte; a request without a usable range gets the default
      // response.
      if (std::sscanf(request.header("range").c_str(), "bytes=%ld-%ld", &first, &last) < 1) return response;
      last = std::min(last, length - 1);
      response.status = c.status;
      if (c.status == 200) {
        first = 0;
        last = length - 1;
      }
      // One past the last byte sent. With one extra byte, a request for bytes 24 to 8,388,759 is
      // answered with 8,388,737 bytes instead of 8,388,736.
      const int64_t end = std::min(last + 1 + c.extra, length + c.extra);
      // The body is filled first because the extra bytes may lie beyond the object's end, where
      // there is nothing to copy. The copy below is clipped to the object and leaves the filler
      // after it.
      response.body.assign(end - first, '\x5a');
      const int64_t copied = std::min(end, length) - first;
      std::memcpy(response.body.data(), object.data() + first, static_cast<size_t>(copied));
      if (c.flip) response.body[response.body.size() / 2] ^= 0x20;
      return response;
    });
    storage::S3ObjectStore s3(storage::S3Config(*storage::parseUrl(server.baseUrl()), "us-east-1", "bucket",
                                                "key", "secret", std::nullopt, true, true));
    // Each case starts without a file, so the comparison for the case that succeeds can't pass on
    // an earlier one.
    std::filesystem::remove(dir / "f1.part");
    RangeSlots slots;
    EXPECT_EQ(failureOf([&] { downloadRanged(job(s3), length, ByteView(object).first(24), slots); }),
              c.failure);
    if (std::string(c.failure) == "none") {
      EXPECT_EQ(readFile(dir / "f1.part"), plain);
    }
  }
}

TEST_F(DownloadTest, ACancelEndsBothKindsWithDownloadCancelled) {
  const Bytes plain = patterned(200'000);
  const Bytes object = fixtures::sealChunkedWith(plain, key, 12);
  store(object);
  CancelToken cancel;
  // Cancelled before either job exists, so both downloads meet a token that is already set.
  cancel.cancel();
  RangeSlots slots;
  EXPECT_EQ(failureOf([&] {
              downloadRanged(job(memory, cancel), static_cast<int64_t>(object.size()),
                             ByteView(object).first(24), slots);
            }),
            "DownloadCancelled");
  EXPECT_EQ(failureOf([&] { downloadWhole(job(memory, cancel), 2, 0); }), "DownloadCancelled");
  // The slots are all free again.
  CancelToken never;
  // Taking all the slots shows that the cancelled download gave back what it held. A slot that was
  // kept would leave this loop waiting, since its token is never cancelled.
  for (int i = 0; i < kRangesAtOnce; ++i)
    EXPECT_TRUE(slots.acquire(never));
}

// With a single slot taken, two threads ask for it: one is cancelled and has to return false, the
// other has to get the slot once it is released. The result is the same whether the threads start
// waiting before or after the cancel.
TEST(RangeSlotsTest, AWaiterThatStopsHandsTheSlotOn) {
  RangeSlots slots(1);
  CancelToken never;
  ASSERT_TRUE(slots.acquire(never));
  CancelToken stop;
  // Starts at -1 so that a refused acquire, stored as 0, differs from no answer yet.
  std::atomic<int> outcome{-1};
  std::thread waiter([&] { outcome = slots.acquire(stop) ? 1 : 0; });
  std::atomic<bool> third{false};
  std::thread later([&] { third = slots.acquire(never); });
  stop.cancel();
  waiter.join();
  EXPECT_EQ(outcome, 0);
  // Released only after the cancelled waiter has finished. Earlier, that waiter could have found
  // the slot free and its outcome would be open.
  slots.release();
  later.join();
  EXPECT_TRUE(third);
}

}  // namespace
}  // namespace ombrel::library
