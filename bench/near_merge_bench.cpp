// A batch of near-duplicate merges against the raw write of the same operations, in the same run: 1,000
// groups of three photos in one album, each kept photo taking nothing from the other two, so that both
// sides write the same 2,000 trash operations on a real keyed index with its replicator.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "features/duplicates/merge/near_merge.h"
#include "features/library/actions/tests/actions_rig.h"

using namespace ombrel;

namespace {

constexpr int kGroups = 1000;

std::string idOf(int group, int member) {
  return "g" + std::to_string(group) + "-" + std::to_string(member);
}

void addFiles(testing::ActionsRig& rig) {
  rig.addAlbum("al");
  for (int g = 0; g < kGroups; ++g)
    for (int m = 0; m < 3; ++m)
      rig.addFile(idOf(g, m), "al", R"({"v":1,"kind":"image","rating":3})");
}

}  // namespace

int main() {
  const double stolenBefore = bench::stolenSeconds();
  bench::Cost ours, peer;
  size_t merged = 0;
  {
    testing::ActionsRig rig;
    addFiles(rig);
    duplicates::NearMerge merge(duplicates::NearMergeParts{
        std::shared_ptr<sync::db::LibraryDb>(rig.index.db.get(), [](sync::db::LibraryDb*) {}),
        [w = rig.writer] { return w; }, rig.metadata, rig.crypto, nullptr});
    std::vector<duplicates::NearMergeJob> jobs;
    for (int g = 0; g < kGroups; ++g)
      jobs.push_back({idOf(g, 0), {idOf(g, 1), idOf(g, 2)}});
    // Work the setup left on the database thread is done before either side starts.
    rig.index.drain();
    ours = bench::measure(bench::CpuOf::process, [&] { merged = merge.runBatch(jobs).merged.size(); });
  }
  {
    testing::ActionsRig rig;
    addFiles(rig);
    std::vector<sync::OpPtr> ops;
    for (int g = 0; g < kGroups; ++g)
      for (int m = 1; m < 3; ++m) {
        auto op = std::make_shared<sync::FileTrashed>();
        op->fileId = idOf(g, m);
        ops.push_back(op);
      }
    rig.index.drain();
    peer = bench::measure(bench::CpuOf::process, [&] { rig.writer->writeAll(std::move(ops)); });
  }
  bench::RatioReport report;
  report.what = "NearMerge.runBatch of 1,000 three-photo groups";
  report.ours = "runBatch(1,000 jobs) in slices of 100: " + std::to_string(merged) + " merged";
  report.peer = "OpWriter::writeAll of the same 2,000 FileTrashed operations";
  report.goal = bench::atMost(1.5);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  return merged == kGroups ? 0 : 1;
}
