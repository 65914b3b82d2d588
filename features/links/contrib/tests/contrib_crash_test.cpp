// A collecting pass killed with SIGKILL at each point of an upload's landing, or during a download, then
// run again: no upload is lost from the bucket, none is described before its file is whole, and the next
// pass ends with each one opened once. The child is this test program again, running only the child test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "core_links/tests/contrib_writer.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/tests/index_fixtures.h"
#include "features/links/contrib/contrib_collector.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"
#include "testing/src/test_child.h"

namespace ombrel::contrib_crash_test {
namespace {

namespace fs = std::filesystem;

// The parent hands the child its folder, the bucket's address and the cut through these
// environment variables.
constexpr const char* kRootVar = "OMBREL_CONTRIB_CRASH_ROOT";
constexpr const char* kEndpointVar = "OMBREL_CONTRIB_CRASH_ENDPOINT";
constexpr const char* kCutVar = "OMBREL_CONTRIB_CRASH_CUT";
const std::string kLink = "0123456789abcdef0123456789abcdef";
constexpr int64_t kNowMs = 1'800'000'000'000;
// The pass dies when its second upload reaches the cut, the first one having gone further.
constexpr int kCutAt = 2;
// A cut at the download of the third upload rather than at a step of a landing.
constexpr int kCutInDownload = -1;

std::string objectName(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

// A JPEG's first bytes, then a pattern: several messages for the larger ones.
Bytes fileOf(size_t size, uint8_t seed) {
  // The seed shifts the whole pattern, so files made with different seeds differ and a mix-up
  // between uploads would show. The product wraps modulo 256, and the size must be at least 4 to
  // hold the JPEG start.
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 31 + seed);
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
  std::copy(std::begin(jpeg), std::end(jpeg), bytes.begin());
  return bytes;
}

// The child and the parent open the same file with the same test key, one after the other.
std::unique_ptr<sync::db::LibraryDb> openIndex(const fs::path& root) {
  return std::make_unique<sync::db::LibraryDb>((root / "index.sqlite").string(),
                                               sync::db::indexOpenHook(sync::db::fixtures::testKey()));
}

std::unique_ptr<storage::S3ObjectStore> storeAt(const std::string& endpoint) {
  // Region, bucket and keys are the defaults of the options, which are also what the server in the
  // test is started with; only the endpoint has to be passed on.
  testing::S3StandIn::Options o;
  return std::make_unique<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(endpoint), o.region, o.bucket, o.accessKey, o.secretKey));
}

// Parent and child must hold the same link keys to open the same uploads. The fixed ones are
// repeated here, and the generated inbox keys are read from add.json, which the parent has to
// write first.
links::LinkRecord recordIn(const fs::path& root) {
  std::ifstream in(root / "add.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  links::LinkRecord record;
  record.config.id = kLink;
  record.config.key = Bytes(32, 1);
  record.config.nameKey = Bytes(32, 2);
  record.config.add = links::LinkAdd::fromJson(Json::parse(text));
  return record;
}

// Skipped in a normal run, where the root variable is not set. In the child it runs a real pass
// that is expected never to return from collect.
TEST(ContribCrashChild, CollectsUntilKilled) {
  const char* root = std::getenv(kRootVar);
  if (!root) GTEST_SKIP() << "runs as the child of the ContribCrash tests";
  const int cut = std::atoi(std::getenv(kCutVar));
  auto index = openIndex(root);
  std::shared_ptr<sync::db::LibraryDb> db(index.get(), [](sync::db::LibraryDb*) {});
  auto bucket = storeAt(std::getenv(kEndpointVar));
  struct CuttingStore final : testing::ForwardingStore {
    using ForwardingStore::ForwardingStore;
    std::unique_ptr<storage::ByteStream> openRead(const std::string& key, std::optional<int64_t> start,
                                                  std::optional<int64_t> end) override {
      // Counts only when this cut was chosen, and kills at the third request for a read. The
      // counter is atomic because reads may be asked for from more than one thread.
      if (cut && ++reads == 3) ::kill(::getpid(), SIGKILL);
      return ForwardingStore::openRead(key, start, end);
    }
    bool cut = false;
    std::atomic<int> reads = 0;
  } store(*bucket);
  store.cut = cut == kCutInDownload;
  ContribInbox inbox(fs::path(root) / "inbox");
  std::atomic<int> reached = 0;
  ContribCollector collector(
      store, db, inbox, [] { return kNowMs; },
      [&](LandingStep step, const ContribItem&) {
        // Only the chosen step is counted, and the second upload to reach it ends the process.
        // SIGKILL cannot be caught, so no destructor or handler runs and the disk stays as it was
        // at that moment.
        if (static_cast<int>(step) == cut && ++reached == kCutAt) ::kill(::getpid(), SIGKILL);
      });
  collector.collect({recordIn(root)}, {});
  // Reached only when the cut never came; the child then exits normally, which the parent reports
  // as a failure.
  FAIL() << "the child was not killed";
}

void runChildUntilKilled(const fs::path& root, const std::string& endpoint, int cut) {
  // The name must match the child test above exactly, or nothing would run and the child would
  // exit without a signal.
  pid_t child = testing::startTestChild(
      "ContribCrashChild.CollectsUntilKilled",
      {std::string(kRootVar) + "=" + root.string(), std::string(kEndpointVar) + "=" + endpoint,
       std::string(kCutVar) + "=" + std::to_string(cut)});
  int status = testing::waitForChild(child);
  // A fatal assertion leaves only this helper, so the caller wraps the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

Bytes contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class ContribCrash : public ::testing::TestWithParam<int> {};

// Runs once for each cut. It puts four uploads in the bucket, lets the child die in its pass,
// checks what the child left behind, then collects again in this process and checks the end state.
TEST_P(ContribCrash, APassCutMidwayLosesNothingAndTheNextOpensEachUploadOnce) {
  testing::TempDir temp;
  const fs::path& root = temp.path();
  testing::S3StandIn server;
  auto record = [&] {
    links::LinkAdd add = links::LinkAdd::create();
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before recordIn reads it.
    std::ofstream(root / "add.json") << compactJson(add.toJson());
    return recordIn(root);
  }();
  // Sizes across message edges: one message, exactly one, several, and a small file.
  const std::vector<size_t> sizes{300'000, 1'048'576, 2'500'000, 5'000};
  std::map<std::string, Bytes> sent;
  for (size_t n = 0; n < sizes.size(); ++n) {
    std::string object = objectName(static_cast<int>(n) + 1);
    sent[object] = fileOf(sizes[n], static_cast<uint8_t>(n));
    std::string meta =
        R"({"v":1,"name":"IMG )" + std::to_string(n) + R"(.JPG","size":)" + std::to_string(sizes[n]) + "}";
    server.store().put("inbox/" + kLink + "/" + object,
                       links::testing::writeContribution(record.config.add->pk, meta, sent[object]));
  }
  // Creates the index and closes it again, so the child finds a finished file that nobody else has
  // open.
  openIndex(root).reset();

  ASSERT_NO_FATAL_FAILURE(runChildUntilKilled(root, server.endpoint(), GetParam()));

  auto index = openIndex(root);
  std::shared_ptr<sync::db::LibraryDb> db(index.get(), [](sync::db::LibraryDb*) {});
  auto bucket = storeAt(server.endpoint());
  ContribInbox inbox(root / "inbox");
  // No step callback is given here, so this pass runs to its end.
  ContribCollector collector(*bucket, db, inbox, [] { return kNowMs; });
  auto inBucket = [&] { return server.store().list("inbox/" + kLink + "/").objects.size(); };
  // As the cut left it: every upload is still in the bucket, whatever is described is whole, and whatever
  // is seen as opened is described.
  EXPECT_EQ(inBucket(), sent.size());
  std::set<std::string> described;
  for (const auto& item : inbox.items(kLink)) {
    EXPECT_EQ(contentOf(item.path), sent.at(item.object)) << item.object;
    described.insert(item.object);
  }
  // The check goes one way only: an upload may be described and not yet seen if the kill fell
  // between the two, but one that is seen without a description would never be opened again.
  for (const auto& [object, value] : collector.seen(kLink)) {
    EXPECT_EQ(value, "open") << object;
    EXPECT_TRUE(described.contains(object)) << object << " is seen but not described";
  }
  // When a second upload reaches this step the first has already passed it, so at least one must
  // be described. For the other cuts nothing is demanded.
  if (GetParam() == static_cast<int>(LandingStep::folderFlushed)) EXPECT_FALSE(described.empty());

  auto pass = collector.collect({record}, {});
  // What the child finished is not opened again: with 1 of the 4 described, this pass opens 3.
  EXPECT_EQ(pass.opened + static_cast<int>(described.size()), static_cast<int>(sent.size()));
  EXPECT_EQ(inBucket(), sent.size());
  auto items = inbox.items(kLink);
  ASSERT_EQ(items.size(), sent.size());
  for (const auto& item : items)
    EXPECT_EQ(contentOf(item.path), sent.at(item.object)) << item.object;
  auto seen = collector.seen(kLink);
  EXPECT_EQ(seen.size(), sent.size());
  for (const auto& [object, value] : seen)
    EXPECT_EQ(value, "open") << object;
  // Nothing half written is left: each folder holds its file and its description alone.
  for (const auto& item : items) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(item.path.parent_path()))
      names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{item.path.filename().string(), kContribDescription}));
  }
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique, so
// the number -1 could not serve as one. A new cut needs its own case here.
std::string cutName(const ::testing::TestParamInfo<int>& info) {
  switch (info.param) {
    case kCutInDownload:
      return "inADownload";
    case static_cast<int>(LandingStep::written):
      return "written";
    case static_cast<int>(LandingStep::dataFlushed):
      return "dataFlushed";
    case static_cast<int>(LandingStep::drafted):
      return "drafted";
    case static_cast<int>(LandingStep::placed):
      return "placed";
    case static_cast<int>(LandingStep::folderFlushed):
      return "folderFlushed";
  }
  return "unknown";
}

// The values are plain integers because the download cut is not a LandingStep; each run has its
// own folder and server.
INSTANTIATE_TEST_SUITE_P(EachCut, ContribCrash,
                         ::testing::Values(kCutInDownload, static_cast<int>(LandingStep::written),
                                           static_cast<int>(LandingStep::dataFlushed),
                                           static_cast<int>(LandingStep::drafted),
                                           static_cast<int>(LandingStep::placed),
                                           static_cast<int>(LandingStep::folderFlushed)),
                         cutName);

}  // namespace
}  // namespace ombrel::contrib_crash_test
