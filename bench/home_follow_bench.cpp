// What following a moved home carries, between two S3 stand-ins: a device with 20,000 own files of the last
// day and 5,000 op batches, whose new home (filled by the mover's mirror pass) lacks the newest tenth of
// them. carryToNewHome, which the follow runs on its worker (the library's prefixes, the own files'
// thumbnails and metadata, the device's head), against a raw loop that lists both stores under the same
// prefixes and copies what the new home lacks, in the same run: at most 1.2 times. The old home's files/
// holds only those files' extras here, so the raw listing pages through no more keys than the follow looks
// at; in a whole library it would page through every file's objects. The follow lists files/ too, as the
// index's 40,000 files make fewer listing pages than a HEAD of each of the 60,000 extras; it would HEAD
// them instead in a library of more than 12,000,000 files. The sides take turns from the same lacking new
// home; their sums are compared. The file count is the first argument (OMBREL_BENCH_FILES too).

#include <sodium.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/oplog/listing.h"
#include "features/sync/home/home_carry.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"

namespace ombrel::home_follow_bench {

namespace bench = ombrel::bench;
namespace db = sync::db;

constexpr int kTurns = 2;
constexpr int kBatches = 5'000;
constexpr int64_t kMovedMs = 1'800'000'000'000;
constexpr const char* kDevice = "dev-a";

std::shared_ptr<storage::S3ObjectStore> bucketOf(testing::S3StandIn& server) {
  const auto& o = server.options();
  return std::make_shared<storage::S3ObjectStore>(storage::S3Config(*storage::parseUrl(server.endpoint()),
                                                                    o.region, o.bucket, o.accessKey,
                                                                    o.secretKey, std::nullopt, true, true));
}

// A clock value of this device, `ago` ms before the move.
std::string hlcOf(int64_t ago, int n, const std::string& device) {
  std::string digits = std::to_string(kMovedMs - ago);
  digits.insert(0, 14 - digits.size(), '0');
  char counter[8];
  std::snprintf(counter, sizeof counter, "%04d", n % 10'000);
  return digits + "-" + counter + "-" + device;
}

// Lists both stores under each prefix and copies what the target lacks, one after another.
int64_t rawCarry(storage::ObjectStore& from, storage::ObjectStore& to) {
  int64_t copied = 0;
  for (const char* prefix : {"snapshots/", "ops/", "devices/", "ml/", "files/"}) {
    std::set<std::string> present;
    for (const auto& object : sync::listAllObjects(to, prefix))
      present.insert(object.key);
    for (const auto& object : sync::listAllObjects(from, prefix))
      if (!present.count(object.key)) {
        to.put(object.key, from.get(object.key));
        ++copied;
      }
  }
  to.put(std::string("devices/heads/") + kDevice, from.get(std::string("devices/heads/") + kDevice));
  return copied;
}

}  // namespace ombrel::home_follow_bench

int main(int argc, char** argv) {
  using namespace ombrel;
  using namespace ombrel::home_follow_bench;
  if (sodium_init() < 0) return 1;
  const int files = bench::benchFiles(argc, argv, 20'000);

  testing::TempDir dir;
  auto index = std::make_shared<db::LibraryDb>((dir / "index.sqlite").string(),
                                               db::indexOpenHook(db::IndexKey::fromBytes(Bytes(32, 0x5a))));
  // This device's files of the last day, and as many of another device's.
  index->call([&](db::DbContext& context) {
    context.transaction([&] {
      for (int n = 0; n < files; ++n)
        for (const char* device : {kDevice, "dev-b"})
          context.execute(
              "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, ?, '{}', 'image', "
              "1)",
              {db::DbValue(std::string(device) + "-f" + std::to_string(n)),
               db::DbValue(hlcOf(int64_t(n) * 80'000'000 / files, n, device))});
    });
  });

  testing::S3StandIn oldServer, newServer;
  auto oldHome = bucketOf(oldServer);
  auto newHome = bucketOf(newServer);
  // What the old home holds; the newest tenth of it is what the new home lacks.
  std::vector<std::string> lacking;
  auto place = [&](const std::string& key, size_t size, bool newest) {
    Bytes bytes(size);
    randombytes_buf(bytes.data(), bytes.size());
    oldServer.store().put(key, bytes);
    if (newest)
      lacking.push_back(key);
    else
      newServer.store().put(key, bytes);
  };
  for (int n = 0; n < kBatches; ++n)
    place("ops/" + std::string(kDevice) + "/" + std::to_string(100'000 + n), 4'000, n >= kBatches * 9 / 10);
  for (int n = 0; n < 4; ++n) {
    place("snapshots/s" + std::to_string(n), 200'000, false);
    place("ml/m" + std::to_string(n), 20'000, false);
    place("devices/d" + std::to_string(n), 300, false);
  }
  for (int n = 0; n < files; ++n) {
    const std::string id = std::string(kDevice) + "-f" + std::to_string(n);
    // The files are numbered oldest last: the lowest numbers are the newest.
    const bool newest = n < files / 10;
    place("files/" + id + "/thumb_s", 2'000, newest);
    place("files/" + id + "/thumb_l", 20'000, newest);
    place("files/" + id + "/meta", 500, newest);
  }
  place(std::string("devices/heads/") + kDevice, 200, false);
  const Bytes staleHead(200, 1);

  // Each turn starts from the new home as the mirror pass left it.
  auto reset = [&] {
    newServer.store().deleteMany(lacking);
    newServer.store().put(std::string("devices/heads/") + kDevice, staleHead);
  };
  int64_t oursCopied = 0, peerCopied = 0;
  auto ours = [&] { oursCopied = carryToNewHome(*index, kDevice, *oldHome, *newHome, kMovedMs); };
  auto peer = [&] { peerCopied = rawCarry(*oldHome, *newHome); };

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost oursCost, peerCost;
  bool same = true;
  for (int turn = 0; turn < kTurns; ++turn) {
    auto one = [&](bool mine) {
      reset();
      if (mine)
        oursCost = oursCost + bench::measure(bench::CpuOf::process, ours);
      else
        peerCost = peerCost + bench::measure(bench::CpuOf::process, peer);
    };
    one(turn % 2 == 0);
    one(turn % 2 != 0);
    same = same && oursCopied == int64_t(lacking.size()) && peerCopied == oursCopied;
  }

  bench::RatioReport report;
  report.what = "what a follow carries: " + bench::groupedCount(files) + " own files of the last day and " +
                bench::groupedCount(kBatches) + " op batches, the newest tenth missing in the new home";
  report.ours =
      "carryToNewHome: carryMissing of snapshots/, ops/, devices/, ml/; carryOwnExtras (the index's "
      "own recent files, files/ listed in the new home and in the old one where extras lack); the head";
  report.peer =
      "list both stores under the same five prefixes (files/ holding only those extras), get and "
      "put what the new home lacks, the head";
  report.goal = bench::atMost(1.2);
  report.ways = {{"sums of " + std::to_string(kTurns) + " alternating turns", oursCost, peerCost}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back("copied: ours " + std::to_string(oursCopied) + ", peer " +
                         std::to_string(peerCopied) + " of " + std::to_string(lacking.size()) + " lacking" +
                         (same ? "" : "; UNEXPECTED: the sides copied differently"));
  report.notes.push_back("both stand-ins run in this process: their work is in both sides");
  bench::printRatio(report);
  return same ? 0 : 1;
}
