// Moving 5,000 plain files between two Files folders with the Files mover, against writing the same ops
// raw through the op writer in one transaction, with one file-key unwrap and one wrap per file inline. The
// sides take turns moving the files back and forth over several rounds; medians are compared, by wall time
// and by the process's CPU-seconds.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/oplog/op.h"
#include "features/files/tests/files_rig.h"

namespace {

using namespace ombrel;

constexpr int kFiles = 5000;
constexpr int kRounds = 5;

}  // namespace

int main() {
  files::testing::FilesRig rig;
  const std::string a = rig.folder("A");
  const std::string b = rig.folder("B");
  std::vector<std::string> ids;
  for (int i = 0; i < kFiles; ++i) {
    ids.push_back("file" + std::to_string(i));
    rig.addFile(ids.back(), ids.back() + ".pdf", a);
  }
  const double stolenAtStart = bench::stolenSeconds();

  auto viaMover = [&](const std::string& from, const std::string& to) {
    files::FilesMoveRequest request;
    for (const auto& id : ids)
      request.files.push_back({from, id});
    request.sources = {from};
    auto result = rig.mover().move(request, to);
    if (result.moved() != kFiles || result.skipped != 0) std::abort();
  };
  // The peer: the same adds and removes, each file's key unwrapped and wrapped once, the target's key once.
  auto raw = [&](const std::string& from, const std::string& to) {
    rig.writer.writeBuilt([&](sync::db::DbContext& context) {
      auto target = sync::db::collectionByIdIn(*rig.index, context, to);
      crypto::GuardedKey targetKey = rig.crypto.collectionKey(target->keyWrappedJson());
      std::vector<sync::OpPtr> adds, removes;
      for (const auto& id : ids) {
        auto file = sync::db::fileByIdIn(*rig.index, context, id);
        crypto::GuardedKey fileKey = rig.crypto.fileKeyIn(*rig.index, context, *file);
        auto add = std::make_shared<sync::FileAddedToCollection>();
        add->fileId = id;
        add->collectionId = to;
        add->fileKeyByCollectionKey = crypto::wrapKey(fileKey, targetKey).toJson();
        adds.push_back(std::move(add));
        auto remove = std::make_shared<sync::FileRemovedFromCollection>();
        remove->fileId = id;
        remove->collectionId = from;
        removes.push_back(std::move(remove));
      }
      for (auto& op : removes)
        adds.push_back(std::move(op));
      return adds;
    });
    if (rig.memberships(ids.back()) != std::set<std::string>{to}) std::abort();
  };

  std::vector<bench::Cost> ours, peer;
  bool inA = true;
  auto step = [&](bool mover) {
    const std::string from = inA ? a : b;
    const std::string to = inA ? b : a;
    bench::CostMeter meter;
    if (mover)
      viaMover(from, to);
    else
      raw(from, to);
    (mover ? ours : peer).push_back(meter.stop());
    inA = !inA;
  };
  for (int round = 0; round < kRounds; ++round) {
    step(round % 2 == 0);
    step(round % 2 != 0);
  }

  bench::RatioReport out;
  out.what = "moving 5,000 plain files between two Files folders";
  out.ours = "FilesMover::move: plan against the index, then the ops and queue updates in one transaction";
  out.peer =
      "OpWriter::writeBuilt of the same FileAddedToCollection and FileRemovedFromCollection ops, one "
      "file-key "
      "unwrap and one wrap per file inline";
  out.goal = bench::atMost(1.3);
  out.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", bench::medianCost(ours),
                      bench::medianCost(peer)});
  out.stolenBefore = stolenAtStart;
  bench::printRatio(out);
  return 0;
}
