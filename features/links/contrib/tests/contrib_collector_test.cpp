// The contribution collector on temporary folders, the memory store and a real index, with uploads written
// the way a visitor's page writes them.

#include "features/links/contrib/contrib_collector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core_links/tests/contrib_writer.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/temp_dir.h"

namespace fs = std::filesystem;

namespace ombrel::contrib_collector_test {

using links::testing::writeContribution;

// Has the same form as the names objectName makes: 32 lowercase hexadecimal digits.
const std::string kLink = "0123456789abcdef0123456789abcdef";

// Pads to 32 hexadecimal digits, so 1 becomes 31 zeros and a 1, and 100 ends in 64. The fixed
// width makes the order by name the order by number, which the tests rely on when they index
// items. The buffer has one more byte for the terminator.
std::string objectName(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

// The first bytes of what a browser would send, padded to a small file.
Bytes fileOf(std::string_view start, size_t size = 600) {
  Bytes bytes(start.begin(), start.end());
  // The padding byte is arbitrary filler; only the start of the file tells its type.
  bytes.resize(size, 0x11);
  return bytes;
}
Bytes jpeg() {
  // The length is given because the literal holds zero bytes: without it the view would end after
  // the fourth byte.
  return fileOf(std::string_view("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
}
Bytes quickTime() {
  // The box size 0x14 is the 20 bytes given as length: 4 for the size, 8 for "ftypqt  ", 4 zero
  // bytes and 4 for the last brand. The literal is split after \x14 because the "f" that follows
  // is a hexadecimal digit and would be read as part of the escape.
  return fileOf(
      std::string_view("\x00\x00\x00\x14"
                       "ftypqt  \x00\x00\x00\x00qt  ",
                       20));
}
Bytes pdf() {
  return fileOf("%PDF-1.4\n");
}

// The name is pasted in without escaping, so it must hold no quote or backslash. Extra members
// must start with their own comma, as in ,"from":"Ann".
std::string meta(const std::string& name, size_t size, const std::string& extra = "") {
  return R"({"v":1,"name":")" + name + R"(","size":)" + std::to_string(size) + extra + "}";
}

// One device: an inbox folder, an index and a collector over a bucket in memory, with one live
// link whose inbox is on. Tests change record_ or now_ between passes, and the next collect() sees
// the change.
class ContribCollectorTest : public ::testing::Test {
 protected:
  ContribCollectorTest() {
    record_.config.id = kLink;
    record_.config.key = Bytes(32, 1);
    record_.config.nameKey = Bytes(32, 2);
    record_.config.add = links::LinkAdd::create();
  }
  ~ContribCollectorTest() override { fs::remove_all(root_); }

  // The described size is the real size of the file, and the upload is written for the public key
  // the record holds at this moment, so record_.config.add must already be set.
  void upload(const std::string& object, const std::string& name, const Bytes& file,
              const std::string& extra = "") {
    store_.put("inbox/" + kLink + "/" + object,
               writeContribution(record_.config.add->pk, meta(name, file.size(), extra), file));
  }
  // Returns the object names without their prefix, in the order the store lists them.
  std::vector<std::string> inBucket() {
    std::vector<std::string> out;
    for (const auto& object : store_.list("inbox/" + kLink + "/").objects)
      out.push_back(object.key.substr(("inbox/" + kLink + "/").size()));
    return out;
  }
  ContribPass collect() { return collector_.collect({record_}, {}); }

  // The process id and the test's name keep tests that run at the same time out of each other's
  // folders. Members are built in the order they are declared, so the root must stay above the
  // inbox, and the collector below everything it is given.
  fs::path root_ =
      fs::temp_directory_path() / ("contrib_inbox_" + std::to_string(::getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ContribInbox inbox_{root_};
  sync::db::fixtures::TestIndex index_;
  // index_ owns the database; the empty deleter keeps this shared pointer from deleting it a
  // second time.
  std::shared_ptr<sync::db::LibraryDb> db_{index_.db.get(), [](sync::db::LibraryDb*) {}};
  storage::MemoryObjectStore store_;
  int64_t now_ = 1'800'000'000'000;
  // The clock reads now_ at each call, so a test can move time without a new collector.
  ContribCollector collector_{store_, db_, inbox_, [this] { return now_; }};
  links::LinkRecord record_;
};

// Five objects go in and two are opened. The other three show different refusals: a PDF, an object
// whose name is not in the expected form, and two bad sizes tried on well-formed names would leave
// the same result, an empty place in the bucket.
TEST_F(ContribCollectorTest, UploadsOpenIntoTheInboxUnderTheNamesTheirBytesEarn) {
  upload(objectName(1), "IMG 1.JPG", jpeg(), R"(,"from":"Ann","lastModified":1700000000000)");
  upload(objectName(2), "clip.jpg", quickTime());
  upload(objectName(3), "paper.pdf", pdf());
  store_.put("inbox/" + kLink + "/not-a-name", Bytes(5000, 1));
  store_.put("inbox/" + kLink + "/" + objectName(4), Bytes(4239, 1));
  // The limit is set so that the next object exceeds it by a single byte.
  record_.config.add->maxBytes = 1'000'000;
  store_.put("inbox/" + kLink + "/" + objectName(5), Bytes(1'000'001, 1));

  auto pass = collect();
  EXPECT_EQ(pass.opened, 2);
  EXPECT_FALSE(pass.more);
  EXPECT_TRUE(pass.drained.contains(kLink));
  // What was opened stays in the bucket until it is settled; everything refused is gone.
  EXPECT_EQ(inBucket(), (std::vector<std::string>{objectName(1), objectName(2)}));
  EXPECT_EQ(pass.leftByLink.at(kLink), 2);

  auto items = inbox_.items(kLink);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items, pass.newByLink.at(kLink));
  EXPECT_EQ(items[0].path.filename(), "IMG 1.JPG");
  EXPECT_EQ(items[0].from, "Ann");
  EXPECT_EQ(items[0].kind, "image");
  EXPECT_EQ(items[0].receivedMs, now_);
  // The sender's time of the file, being plausible, is the file's own.
  struct stat times;
  ASSERT_EQ(::stat(items[0].path.c_str(), &times), 0);
  // The sender gives milliseconds and stat gives seconds: 1700000000000 / 1000 = 1700000000.
  EXPECT_EQ(times.st_mtime, 1'700'000'000);
  // Sent as clip.jpg, but its bytes are QuickTime, so the extension is replaced and the kind is
  // video.
  EXPECT_EQ(items[1].path.filename(), "clip.mov");
  EXPECT_EQ(items[1].kind, "video");
  std::ifstream opened(items[0].path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(opened), {}), jpeg());
  struct stat info;
  ASSERT_EQ(::stat(items[0].path.parent_path().c_str(), &info), 0);
  // Only the owner of the account may enter the folder or list it.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  auto seen = collector_.seen(kLink);
  EXPECT_EQ(seen.at(objectName(1)), "open");
  // The refused PDF has left the bucket, yet its verdict is remembered beside the opened ones.
  EXPECT_EQ(seen.at(objectName(3)), "bad");
  // A second pass opens nothing again.
  EXPECT_EQ(collect().opened, 0);
}

// A pass that fails on one download keeps the uploads it had opened before: they are described and seen,
// so the next pass takes only what is left.
std::string keyOf(int n) {
  return "inbox/" + kLink + "/" + objectName(n);
}

// A bucket where one upload's download fails: its request (refused) or its bytes (cut).
struct TroubledStore final : ::ombrel::testing::ForwardingStore {
  struct CutStream final : storage::ByteStream {
    // Fails on the first read, after openRead itself has succeeded; a refused key fails earlier,
    // in the request.
    std::optional<Bytes> next() override { throw storage::StoreNetworkFailure("body read failed (read)"); }
  };
  using ForwardingStore::ForwardingStore;
  std::unique_ptr<storage::ByteStream> openRead(const std::string& key, std::optional<int64_t> start,
                                                std::optional<int64_t> end) override {
    // Counted before either failure, so a test can tell that a download was asked for even when it
    // did not succeed.
    ++opened[key];
    if (key == refused) throw storage::StoreUnavailable("down");
    if (key == cut) return std::make_unique<CutStream>();
    return ForwardingStore::openRead(key, start, end);
  }
  std::string refused, cut;
  std::map<std::string, int> opened;
};

// Three uploads in a troubled bucket.
class TroubledBucketTest : public ContribCollectorTest {
 protected:
  // The base constructor has already set up the link's keys, which upload needs.
  TroubledBucketTest() {
    for (int n = 1; n <= 3; ++n)
      upload(objectName(n), "IMG " + std::to_string(n) + ".JPG", jpeg());
  }
  TroubledStore bucket_{store_};
  // Differs from the inherited collector_ by more than its name: this one reads through the
  // troubled bucket, while collector_ goes straight to store_. Both share the inbox and the index.
  ContribCollector collector{bucket_, db_, inbox_, [this] { return now_; }};
};

TEST_F(TroubledBucketTest, UploadsOpenedBeforeAFailedDownloadStayOpened) {
  bucket_.refused = keyOf(3);

  // The failure reaches the caller, so there is no ContribPass to look at; what was kept is read
  // from the inbox and the index instead.
  EXPECT_THROW(collector.collect({record_}, {}), storage::StoreUnavailable);
  auto items = inbox_.items(kLink);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].object, objectName(2));
  std::ifstream opened(items[1].path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(opened), {}), jpeg());
  auto seen = collector.seen(kLink);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.at(objectName(1)), "open");
  EXPECT_FALSE(fs::exists(inbox_.dirOf(kLink, objectName(3))));

  bucket_.refused.clear();
  auto pass = collector.collect({record_}, {});
  // Only the third is opened: the first two were seen in the failed pass and are not downloaded
  // again.
  EXPECT_EQ(pass.opened, 1);
  EXPECT_EQ(pass.newByLink.at(kLink).at(0).object, objectName(3));
  EXPECT_EQ(inbox_.items(kLink).size(), 3u);
}

// The next upload is made ready while one downloads; when that download is cut, the pass ends and the one
// made ready leaves no folder behind, to be opened by the next pass like the cut one.
TEST_F(TroubledBucketTest, AnUploadMadeReadyBehindACutDownloadLeavesNothing) {
  bucket_.cut = keyOf(2);

  EXPECT_THROW(collector.collect({record_}, {}), storage::StoreNetworkFailure);
  // The third was asked for while the second downloaded.
  EXPECT_EQ(bucket_.opened[keyOf(3)], 1);
  ASSERT_EQ(inbox_.items(kLink).size(), 1u);
  EXPECT_EQ(collector.seen(kLink).size(), 1u);
  EXPECT_FALSE(fs::exists(inbox_.dirOf(kLink, objectName(2))));
  EXPECT_FALSE(fs::exists(inbox_.dirOf(kLink, objectName(3))));

  bucket_.cut.clear();
  auto pass = collector.collect({record_}, {});
  EXPECT_EQ(pass.opened, 2);
  auto items = inbox_.items(kLink);
  ASSERT_EQ(items.size(), 3u);
  std::ifstream opened(items[2].path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(opened), {}), jpeg());
  // Looks through the whole root, since a leftover of the cut pass could lie in any upload's
  // folder.
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    EXPECT_NE(entry.path().filename(), ".part");
}

// Two separate limits: 41 uploads need two passes, 40 and then 1, and a full device opens nothing
// until something is settled. A link counts as drained only when the pass left none of its uploads
// unopened.
TEST_F(ContribCollectorTest, APassTakesFortyAndADeviceHoldsFourGigabytes) {
  for (int n = 0; n < 41; ++n)
    upload(objectName(n + 1), "p.jpg", jpeg());
  auto first = collect();
  EXPECT_EQ(first.opened, 40);
  EXPECT_TRUE(first.more);
  EXPECT_FALSE(first.drained.contains(kLink));
  auto second = collect();
  EXPECT_EQ(second.opened, 1);
  EXPECT_TRUE(second.drained.contains(kLink));

  // Uploads already waiting here count by the sizes they were opened with.
  auto waiting = inbox_.items(kLink).front();
  // 4 * 1024 * 1024 * 1024 bytes. Rewriting the description is enough to fill the device, as the
  // real file stays at 600 bytes.
  waiting.size = 4'294'967'296;
  inbox_.describe(waiting);
  upload(objectName(100), "late.jpg", jpeg());
  auto full = collect();
  EXPECT_EQ(full.opened, 0);
  EXPECT_TRUE(full.tooMuchWaiting);
  EXPECT_FALSE(full.drained.contains(kLink));
}

TEST_F(ContribCollectorTest, WhatWaitsIsListedOldestFirstUntilTheOwnerDecides) {
  upload(objectName(1), "a.jpg", jpeg());
  upload(objectName(2), "b.jpg", jpeg());
  collect();
  auto later = inbox_.items(kLink).front();
  // Both uploads arrived at the same now_. Moving the first one 5 ms on must put it last, although
  // its name sorts first.
  later.receivedMs = now_ + 5;
  inbox_.describe(later);
  auto pending = inbox_.pending();
  ASSERT_EQ(pending.size(), 1u);
  const auto& batch = pending.at(kLink);
  ASSERT_EQ(batch.items.size(), 2u);
  EXPECT_EQ(batch.items.back().object, later.object);

  // Settles the older one, so the one moved to a later time is what remains in both the inbox and
  // the bucket.
  collector_.finish({batch.items.front()});
  pending = inbox_.pending();
  ASSERT_EQ(pending.at(kLink).items.size(), 1u);
  EXPECT_EQ(inBucket(), std::vector<std::string>{later.object});
  collector_.finish({later});
  EXPECT_TRUE(inbox_.pending().empty());
  // A missing inbox waits for nothing.
  EXPECT_TRUE(ContribInbox(root_ / "absent").pending().empty());
}

TEST_F(ContribCollectorTest, AnInboxTurnedOffLosesWhatArrivesUnopened) {
  upload(objectName(1), "p.jpg", jpeg());
  record_.config.add->on = false;
  auto pass = collect();
  EXPECT_EQ(pass.opened, 0);
  EXPECT_TRUE(inBucket().empty());
  EXPECT_TRUE(inbox_.items(kLink).empty());
}

TEST_F(ContribCollectorTest, AWithdrawnLinkKeepsWhatWaitsForReviewUntilItIsInTheLibrary) {
  upload(objectName(1), "a.jpg", jpeg());
  upload(objectName(2), "b.jpg", jpeg());
  collect();
  record_.state = links::LinkState::withdrawn;
  // The bucket is emptied by hand. For a withdrawn link, missing objects do not mean that another
  // device settled them, so both local copies must stay.
  store_.deleteMany({"inbox/" + kLink + "/" + objectName(1), "inbox/" + kLink + "/" + objectName(2)});
  collect();
  EXPECT_EQ(inbox_.items(kLink).size(), 2u);

  // Once forgotten, the link's folder goes as soon as everything in it reached the library.
  sync::db::fixtures::addFile(index_, "f1",
                              "meta_json = '{\"ext\":{\"linkUpload\":{\"link\":\"" + kLink +
                                  "\",\"object\":\"" + objectName(1) + "\"}}}'");
  // The link is now given only as a stale folder, with no record. One of its two uploads is in the
  // library, so one item goes and the folder stays for the other.
  collector_.collect({}, {kLink});
  EXPECT_EQ(inbox_.items(kLink).size(), 1u);
  sync::db::fixtures::addFile(index_, "f2",
                              "meta_json = '{\"ext\":{\"linkUpload\":{\"link\":\"" + kLink +
                                  "\",\"object\":\"" + objectName(2) + "\"}}}'");
  collector_.collect({}, {kLink});
  EXPECT_TRUE(inbox_.linkDirs().empty());
  EXPECT_TRUE(collector_.seen(kLink).empty());
}

TEST_F(ContribCollectorTest, SettledUploadsLeaveEverywhereAndAHalfSettledOneHeals) {
  upload(objectName(1), "a.jpg", jpeg());
  upload(objectName(2), "b.jpg", jpeg());
  collect();
  auto items = inbox_.items(kLink);
  collector_.finish({items[0]});
  EXPECT_EQ(inBucket(), std::vector<std::string>{objectName(2)});
  EXPECT_FALSE(collector_.seen(kLink).contains(objectName(1)));

  // The bucket did not take the deletion: the folder is gone, the object and its row stay.
  deleteDirectoryQuietly(items[1].path.parent_path());
  // Healing takes two passes: the first deletes the object that is seen but has no folder, and the
  // second drops the row once the bucket no longer lists the object.
  collect();
  EXPECT_TRUE(inBucket().empty());
  collect();
  EXPECT_TRUE(collector_.seen(kLink).empty());
}

// Two devices share one bucket, each with its own inbox and index. Once the first settles the
// upload, its absence from the bucket of a live link is what tells the second to drop its copy and
// its row.
TEST_F(ContribCollectorTest, WhatOneDeviceSettlesTheOtherDropsFromItsInbox) {
  fs::path otherRoot = root_.string() + "_other";
  ContribInbox otherInbox(otherRoot);
  sync::db::fixtures::TestIndex otherIndex;
  std::shared_ptr<sync::db::LibraryDb> otherDb{otherIndex.db.get(), [](sync::db::LibraryDb*) {}};
  ContribCollector other(store_, otherDb, otherInbox, [this] { return now_; });
  upload(objectName(1), "a.jpg", jpeg());
  EXPECT_EQ(collect().opened, 1);
  EXPECT_EQ(other.collect({record_}, {}).opened, 1);

  collector_.finish(inbox_.items(kLink));
  auto pass = other.collect({record_}, {});
  EXPECT_TRUE(otherInbox.items(kLink).empty());
  EXPECT_TRUE(other.seen(kLink).empty());
  EXPECT_EQ(pass.leftByLink.at(kLink), 0);
  // The fixture's destructor removes only root_, so the second device's folder is removed here.
  fs::remove_all(otherRoot);
}

// Flushing many files at once fails when any one cannot be flushed, after the others were.
TEST(FlushFilesTest, OneFileThatCannotBeFlushedFailsTheWhole) {
  testing::TempDir dir;
  std::vector<fs::path> files;
  for (int n = 0; n < 20; ++n) {
    files.push_back(dir / ("f" + std::to_string(n)));
    std::ofstream(files.back()) << n;
  }
  EXPECT_NO_THROW(flushFiles(files));
  EXPECT_NO_THROW(flushFiles({}));
  // Put in the middle, with files before and after it, so the failure is not simply that of the
  // first or the last file.
  files.insert(files.begin() + 7, dir / "missing");
  EXPECT_THROW(flushFiles(files), std::system_error);
}

TEST(ContribItemTest, ADescriptionReadsBackOnlyWhenItNamesItsOwnFile) {
  fs::path folder =
      fs::temp_directory_path() / ("contrib_item_" + std::to_string(::getpid())) / objectName(7);
  fs::create_directories(folder);
  std::ofstream(folder / "a.jpg") << "x";
  struct Case {
    const char* json;
    bool reads;
  };
  // The first case shows that wrong types do not spoil a description: each bad member falls back
  // to its default while "held" is still read. The others are refused for their version, for a
  // file name that leaves the folder, is hidden, is absent or is not given, and for JSON that is
  // not an object.
  for (const auto& c : std::vector<Case>{
           {R"({"v":1,"file":"a.jpg","from":7,"size":"big","held":"limit","id":"nope"})", true},
           {R"({"v":2,"file":"a.jpg"})", false},
           {R"({"v":1,"file":"../a.jpg"})", false},
           {R"({"v":1,"file":".hidden"})", false},
           {R"({"v":1,"file":"missing.jpg"})", false},
           {R"({"v":1})", false},
           {R"([1])", false},
       }) {
    SCOPED_TRACE(c.json);
    auto item = ContribItem::fromJson(*parseJson(c.json), kLink, folder);
    ASSERT_EQ(item.has_value(), c.reads);
    if (!item) continue;
    EXPECT_EQ(item->from, "");
    EXPECT_EQ(item->size, 0);
    EXPECT_EQ(item->held, ContribHeld::limit);
    EXPECT_EQ(item->id, std::nullopt);
    // The description gives no kind, so it is derived from the file.
    EXPECT_EQ(item->kind, "image");
  }
  fs::remove_all(folder.parent_path());
}

}  // namespace ombrel::contrib_collector_test
