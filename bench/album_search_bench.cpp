// One keystroke of the album search in 10,000 albums three levels deep: the picker's list (the one match
// rule over titles and paths folded once, the rows, the default pick) against a plain substring scan of the
// same pre-folded titles and paths. The sides take turns over several rounds; medians are compared, by wall
// time and by the process's CPU-seconds.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "core_base/src/utf16.h"
#include "features/albums/screens/album_match.h"
#include "features/albums/screens/album_picker_list.h"

namespace {

using namespace ombrel;

constexpr int kRounds = 7;
const std::vector<std::string> kKeystrokes = {"r", "ro", "rom",   "rome", "rome 2",
                                              "e", "ét", "été 1", "x",    "7"};

sync::db::CollectionRow benchAlbum(const std::string& id, const std::string& name,
                                   std::optional<std::string> parent) {
  sync::db::CollectionRow::Fields fields;
  fields.id = id;
  fields.kind = "album";
  fields.name = name;
  fields.createdHlc = "h1";
  fields.parentId = std::move(parent);
  return sync::db::CollectionRow(fields);
}

// 100 top-level albums with 10 inside each and 9 inside each of those: 10,000 in all.
std::vector<sync::db::CollectionRow> benchAlbums() {
  const std::vector<std::string> words = {"Rome",   "Été",    "Paris", "Beach",
                                          "Family", "Straße", "Émile", "Trip"};
  std::vector<sync::db::CollectionRow> rows;
  for (int a = 0; a < 100; ++a) {
    const std::string top = "t" + std::to_string(a);
    rows.push_back(benchAlbum(top, words[a % words.size()] + " " + std::to_string(2000 + a), std::nullopt));
    for (int b = 0; b < 10; ++b) {
      const std::string mid = top + "-" + std::to_string(b);
      rows.push_back(benchAlbum(mid, words[(a + b) % words.size()] + " day " + std::to_string(b), top));
      for (int c = 0; c < 9; ++c)
        rows.push_back(benchAlbum(mid + "-" + std::to_string(c),
                                  words[(a + b + c) % words.size()] + " " + std::to_string(c * 7), mid));
    }
  }
  return rows;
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
