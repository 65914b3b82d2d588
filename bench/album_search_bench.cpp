// One keystroke of the album search in 10,000 albums three levels deep: the picker's list (the one match
// rule over titles and paths folded once, the rows, the default pick) against a plain substring scan of the
// same pre-folded titles and paths. The sides take turns over several rounds; medians are compared, by wall
// time and by the process's CPU-seconds.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/album_tree.h"
#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "core_base/src/utf16.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/screens/album_match.h"
#include "features/albums/screens/album_picker_list.h"

namespace {

using namespace ombrel;

constexpr int kRounds = 7;
const std::vector<std::string> kKeystrokes = {"r", "ro", "rom",   "rome", "rome 2",
                                              "e", "ét", "été 1", "x",    "7"};

std::vector<sync::db::CollectionRow> benchAlbums() {
  return bench::threeLevelAlbums({"Rome", "Été", "Paris", "Beach", "Family", "Straße", "Émile", "Trip"});
}

}  // namespace

int main() {
  const auto rows = benchAlbums();
  const sync::CollectionTree tree(rows);
  const AlbumPickerIndex index(rows, tree, {});
  const AlbumPickerConfig config{{}, "Add to album", false, true};
  // The peer: the same folded titles and paths, scanned for the same folded query.
  std::vector<std::pair<std::u16string, std::u16string>> folded;
  for (const auto& entry : index.entries())
    folded.emplace_back(entry.foldedTitle, entry.foldedPath.value_or(u""));
  std::vector<std::u16string> queries;
  for (const auto& keys : kKeystrokes)
    queries.push_back(albumMatchFold(keys));

  const double stolenBefore = bench::stolenSeconds();
  std::vector<bench::Cost> ours, peer;
  size_t oursRows = 0, peerRows = 0;
  auto runOurs = [&] {
    return bench::measure(bench::CpuOf::process, [&] {
      for (const auto& keys : kKeystrokes)
        oursRows += buildAlbumPickerList(index, config, {}, keys).rows.size();
    });
  };
  auto runPeer = [&] {
    return bench::measure(bench::CpuOf::process, [&] {
      for (const auto& query : queries) {
        std::vector<const std::u16string*> found;
        for (const auto& [title, path] : folded)
          if (title.find(query) != std::u16string::npos || path.find(query) != std::u16string::npos)
            found.push_back(&title);
        peerRows += found.size();
      }
    });
  };
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      ours.push_back(runOurs());
      peer.push_back(runPeer());
    } else {
      peer.push_back(runPeer());
      ours.push_back(runOurs());
    }
  }
  auto median = [](std::vector<bench::Cost> costs) {
    std::sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.wall < b.wall; });
    return costs[costs.size() / 2];
  };
  bench::RatioReport out;
  out.what = "album search in 10,000 albums three levels deep, " + std::to_string(kKeystrokes.size()) +
             " keystrokes";
  out.ours = "buildAlbumPickerList over the picker's index (rows, recents, default pick)";
  out.peer = "a substring scan of the same pre-folded titles and paths";
  out.goal = bench::atMost(2.0);
  out.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", median(ours), median(peer)});
  out.stolenBefore = stolenBefore;
  out.notes.push_back("rows listed: ours " + std::to_string(oursRows / kRounds) +
                      " per round (with the New album "
                      "row), peer " +
                      std::to_string(peerRows / kRounds));
  bench::printRatio(out);
  return 0;
}
