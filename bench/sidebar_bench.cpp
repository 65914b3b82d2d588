// The sidebar's album tree on 11,110 albums four levels deep, all expanded: building the rows (the walk and
// the entries the keyboard works on) against the same depth-first walk over plain vectors of indices built
// beforehand; and the longest UI-thread slice of the controller's rebuild with its album rows, against a
// 16.7 ms frame. The sides take turns over several rounds; medians are compared by wall and CPU-seconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "core/shell/sidebar_controller.h"
#include "core/shell/sidebar_keys.h"
#include "core/shell/sidebar_tree.h"

namespace {

using namespace ombrel;

// Ten at each level, four levels: 11,110 albums.
constexpr int kAlbums = 11'110;
constexpr int kRounds = 5;

// Ten top-level albums, each with ten children, each with ten, each with ten: 10,000 in all, in order.
std::vector<SidebarAlbum> fourDeep() {
  std::vector<SidebarAlbum> albums;
  albums.reserve(kAlbums);
  std::function<void(const std::optional<std::string>&, int, const std::string&)> add =
      [&](const std::optional<std::string>& parent, int depth, const std::string& prefix) {
        for (int i = 0; i < 10; ++i) {
          const std::string id = prefix + std::to_string(i);
          albums.push_back({id, "Album " + id, parent});
          if (depth < 3) add(id, depth + 1, id + ".");
        }
      };
  add(std::nullopt, 0, "a");
  return albums;
}

const std::vector<SidebarAlbum>& albums() {
  static const auto made = fourDeep();
  return made;
}

std::set<std::string> allIds() {
  std::set<std::string> ids;
  for (const auto& a : albums())
    ids.insert(a.id);
  return ids;
}

// The peer: the same walk written plainly over a vector of parent indices: each run groups the albums and
// walks depth first into expanded ones, writing the same entries (key and node) as the sidebar.
struct PlainTree {
  std::vector<int> parents;  // -1: top level
  PlainTree() {
    std::map<std::string, int> at;
    for (int i = 0; i < int(albums().size()); ++i)
      at[albums()[i].id] = i;
    for (const auto& album : albums())
      parents.push_back(album.parentId ? at[*album.parentId] : -1);
  }
  void walk(const std::set<std::string>& expanded, std::vector<SidebarEntry>& out) const {
    std::vector<std::vector<int>> children(parents.size());
    std::vector<int> roots;
    for (int i = 0; i < int(parents.size()); ++i)
      (parents[i] < 0 ? roots : children[parents[i]]).push_back(i);
    std::function<void(const std::vector<int>&, int)> visit = [&](const std::vector<int>& group, int depth) {
      for (int i : group) {
        const auto& album = albums()[i];
        const bool hasChildren = !children[i].empty();
        out.push_back({"/album/" + album.id, SidebarNode{album.id, album.title, depth, hasChildren}});
        if (hasChildren && expanded.contains(album.id)) visit(children[i], depth + 1);
      }
    };
    visit(roots, 0);
  }
};

struct Sides {
  std::vector<bench::Cost> ours, peer;
};
Sides walks;
std::vector<double> slices;

void BM_SidebarRows(benchmark::State& state) {
  static const auto expanded = allIds();
  for (auto _ : state) {
    bench::CostMeter meter;
    auto entries = sidebarEntries(albums(), sidebarWalk(albums(), expanded));
    walks.ours.push_back(meter.stop());
    if (entries.size() != size_t(kAlbums) + 16) state.SkipWithError("wrong row count");
  }
}

void BM_PlainWalk(benchmark::State& state) {
  static const PlainTree tree;
  static const auto expanded = allIds();
  for (auto _ : state) {
    bench::CostMeter meter;
    std::vector<SidebarEntry> out;
    out.reserve(albums().size() + 16);
    tree.walk(expanded, out);
    walks.peer.push_back(meter.stop());
    if (out.size() != size_t(kAlbums)) state.SkipWithError("wrong row count");
  }
}

class BenchAlbums final : public SidebarAlbumSource {
 public:
  std::optional<std::vector<SidebarAlbum>> albums() const override { return ::albums(); }
  std::vector<std::string> pathTo(const std::string&) const override { return {}; }
  void readExpanded(std::function<void(std::optional<std::string>)> done) override {
    done(expandedAlbumsText(allIds()));
  }
  void writeExpanded(std::string) override {}
  bool acceptsAlbumDrop(const std::optional<std::string>&, const std::vector<std::string>&) const override {
    return false;
  }
  void moveAlbums(const std::vector<std::string>&, const std::optional<std::string>&) override {}
  void addPhotos(const std::vector<std::string>&, const std::string&) override {}
  void addPhotosToPickedAlbum(const std::vector<std::string>&) override {}
  void createAlbum(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
};

// One UI-thread slice: the rebuild with every album expanded, and the rows a tall view shows (40) read from
// its model.
void BM_ExpandedRebuildSlice(benchmark::State& state) {
  static BenchAlbums source;
  static SidebarController controller({}, &source);
  for (auto _ : state) {
    bench::CostMeter meter;
    Q_EMIT source.changed();
    auto* rows = controller.albumRowsModel();
    for (int i = 0; i < 40; ++i)
      for (int role = SidebarAlbumRows::AlbumIdRole; role <= SidebarAlbumRows::WatchedRole; ++role)
        benchmark::DoNotOptimize(rows->data(rows->index(i), role));
    slices.push_back(meter.stop().wall * 1000);
    if (rows->count() != kAlbums) state.SkipWithError("wrong row count");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  albums();
  const double stolenAtStart = bench::stolenSeconds();
  for (int round = 0; round < kRounds; ++round) {
    auto add = [&](const char* name, void (*fn)(benchmark::State&)) {
      benchmark::RegisterBenchmark((std::string(name) + "/round:" + std::to_string(round + 1)).c_str(), fn)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    };
    if (round % 2 == 0) {
      add("BM_SidebarRows", BM_SidebarRows);
      add("BM_PlainWalk", BM_PlainWalk);
    } else {
      add("BM_PlainWalk", BM_PlainWalk);
      add("BM_SidebarRows", BM_SidebarRows);
    }
    add("BM_ExpandedRebuildSlice", BM_ExpandedRebuildSlice);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  bench::RatioReport out;
  out.what = "sidebar rows of 11,110 albums four deep, all expanded";
  out.ours = "sidebarEntries(albums, sidebarWalk(albums, expanded))";
  out.peer = "the same depth-first walk over a plain vector of parent indices, writing the same entries";
  out.goal = bench::atMost(2.0);
  out.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", bench::medianCost(walks.ours),
                      bench::medianCost(walks.peer)});
  out.stolenBefore = stolenAtStart;
  bench::printRatio(out);
  const double longest = slices.empty() ? 0 : *std::max_element(slices.begin(), slices.end());
  std::printf(
      "== longest UI-thread slice of the expanded rebuild: %.2f ms (goal at most 1.00 x 16.7 ms frame: "
      "%.2f)\n",
      longest, longest / 16.7);
  return 0;
}
