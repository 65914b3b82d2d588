// A batch of near-duplicate merges against the raw write of the same operations, in the same run: 1,000
// groups of three photos in one album, each kept photo taking nothing from the other two, so that both
// sides write the same 2,000 trash operations on a real keyed index with its replicator. Each side takes a
// few hundredths of a second, in which the same work measured twice on this shared machine can take twice as
// long (the peer's own turns do): so the sides run in nine turns, each on a fresh index, the side that goes
// first alternating, and the medians are compared.
#include <algorithm>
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

bench::Cost mergeTurn(size_t& merged) {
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
  return bench::measure(bench::CpuOf::process, [&] { merged = merge.runBatch(jobs).merged.size(); });
}

bench::Cost writeTurn() {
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
  return bench::measure(bench::CpuOf::process, [&] { rig.writer->writeAll(std::move(ops)); });
}

}  // namespace

int main() {
  constexpr int kTurns = 9;
  const double stolenBefore = bench::stolenSeconds();
  std::vector<bench::Cost> ours, peer;
  size_t merged = 0;
  for (int turn = 0; turn < kTurns; ++turn) {
    if (turn % 2 == 1) peer.push_back(writeTurn());
    ours.push_back(mergeTurn(merged));
    if (merged != size_t(kGroups)) return 1;
    if (turn % 2 == 0) peer.push_back(writeTurn());
  }
  bench::RatioReport report;
  report.what =
      "NearMerge.runBatch of 1,000 three-photo groups, medians of " + std::to_string(kTurns) + " turns";
  report.ours = "runBatch(1,000 jobs) in slices of 100: " + std::to_string(merged) + " merged";
  report.peer = "OpWriter::writeAll of the same 2,000 FileTrashed operations";
  report.goal = bench::atMost(1.5);
  report.ways = {{"", bench::medianCost(ours), bench::medianCost(peer)}};
  // Each side's own turns, so a swing shows in the side it hit.
  std::string spread = "turns by wall, ours/peer:", oursTurns = "ours by turn, s wall:",
              peerTurns = "peer by turn, s wall:";
  for (int turn = 0; turn < kTurns; ++turn) {
    char one[32];
    std::snprintf(one, sizeof one, " %.2f",
                  peer[size_t(turn)].wall > 0 ? ours[size_t(turn)].wall / peer[size_t(turn)].wall : 0);
    spread += one;
    std::snprintf(one, sizeof one, " %.3f", ours[size_t(turn)].wall);
    oursTurns += one;
    std::snprintf(one, sizeof one, " %.3f", peer[size_t(turn)].wall);
    peerTurns += one;
  }
  report.notes = {spread, oursTurns, peerTurns, "odd turns run the peer first"};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  return 0;
}
