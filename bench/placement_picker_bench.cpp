// The placement picker over 10,000 albums three levels deep: each of 100 search keystrokes filters the
// list and rebuilds the rows QML shows. The worst keystroke is compared with one 16.7 ms frame, by wall
// time and by the process's CPU-seconds.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "features/stores/pick/picker_models.h"

namespace {

using namespace ombrel;

sync::db::CollectionRow pickerAlbum(const std::string& id, const std::string& name,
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
std::vector<sync::db::CollectionRow> pickerAlbums() {
  const std::vector<std::string> words = {"Rome",   "Summer", "Paris", "Beach",
                                          "Family", "Garden", "Emile", "Trip"};
  std::vector<sync::db::CollectionRow> rows;
  for (int a = 0; a < 100; ++a) {
    const std::string top = "t" + std::to_string(a);
    rows.push_back(pickerAlbum(top, words[a % words.size()] + " " + std::to_string(2000 + a), std::nullopt));
    for (int b = 0; b < 10; ++b) {
      const std::string mid = top + "-" + std::to_string(b);
      rows.push_back(pickerAlbum(mid, words[(a + b) % words.size()] + " day " + std::to_string(b), top));
      for (int c = 0; c < 9; ++c)
        rows.push_back(pickerAlbum(mid + "-" + std::to_string(c),
                                   words[(a + b + c) % words.size()] + " " + std::to_string(c * 7), mid));
    }
  }
  return rows;
}

}  // namespace

int main() {
  const auto rows = pickerAlbums();
  stores::PickerInputs inputs;
  inputs.storeId = "s";
  inputs.placeables = stores::placeablesFrom(rows);
  for (size_t i = 0; i < rows.size(); ++i)
    inputs.counts[rows[i].id()] = {{int64_t(i % 40 + 1), 1, 0, 3'000'000}, {}};
  inputs.tree = std::make_shared<const sync::RuleTree>(std::map<std::string, sync::StoreSet>{{"t3", {"s"}}},
                                                       sync::CollectionTree(rows));
  inputs.plan = storage::StorePlan("home", {}, "home", {"s"});
  inputs.freeBytes = 5'000'000'000;
  inputs.spaceKnown = true;
  stores::PlacementPickerModel picker(nullptr, "s", {"t3", "t7-2"});
  picker.setInputs(inputs);

  // 100 keystrokes: words typed letter by letter, then erased.
  std::vector<QString> keystrokes;
  const std::vector<std::string> typed = {"rome 20", "summer day", "beach 4", "family", "trip 2"};
  while (keystrokes.size() < 100) {
    for (const auto& word : typed) {
      for (size_t n = 1; n <= word.size() && keystrokes.size() < 100; ++n)
        keystrokes.push_back(QString::fromStdString(word.substr(0, n)));
      for (size_t n = word.size(); n-- > 0 && keystrokes.size() < 100;)
        keystrokes.push_back(QString::fromStdString(word.substr(0, n)));
    }
  }

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost worst;
  size_t shown = 0;
  for (const auto& keys : keystrokes) {
    const auto cost = bench::measure(bench::CpuOf::process, [&] {
      picker.setQuery(keys);
      shown += static_cast<size_t>(picker.rows().size());
    });
    worst.wall = std::max(worst.wall, cost.wall);
    worst.cpu = std::max(worst.cpu, cost.cpu);
  }
  bench::RatioReport report;
  report.what = "worst of 100 search keystrokes in the placement picker over 10,000 albums";
  report.ours = "PlacementPickerModel::setQuery, then the rows QML reads";
  report.peer = "one frame of 16.7 ms";
  report.goal = bench::atMost(1.0);
  report.ways = {{"", worst, {1.0 / 60.0, 1.0 / 60.0}}};
  report.stolenBefore = stolenBefore;
  report.notes = {"rows shown over all keystrokes: " + std::to_string(shown)};
  bench::printRatio(report);
  return 0;
}
