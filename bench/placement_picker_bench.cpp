// The placement picker over 10,000 albums three levels deep: each of 100 search keystrokes filters the
// list and moves the rows QML shows. The worst keystroke is compared with one 16.7 ms frame, by wall
// time and by the process's CPU-seconds.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/picker_fixture.h"
#include "bench/ratio_report.h"
#include "features/stores/pick/picker_models.h"

namespace {

using namespace ombrel;

// What a ListView reads after a change: the count, then every role of the rows it shows (the dialog's
// list shows about eight, its cache buffer as many again; twenty are read).
size_t readShownRows(const stores::PickerListModel& list, size_t& rolesRead) {
  const int count = list.rowCount();
  const auto roles = list.roleNames().keys();
  for (int row = 0; row < std::min(count, 20); ++row) {
    for (int role : roles)
      rolesRead += list.data(list.index(row), role).isValid() ? 1 : 0;
  }
  return static_cast<size_t>(count);
}

}  // namespace

int main() {
  const auto rows = bench::pickerAlbums();
  const auto inputs = bench::pickerInputs(rows);
  stores::PlacementPickerModel picker(nullptr, "s", {"t3", "t7-2"});
  picker.setInputs(inputs);

  const auto keystrokes = bench::pickerKeystrokes();

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost worst;
  size_t shown = 0;
  size_t rolesRead = 0;
  for (const auto& keys : keystrokes) {
    const auto cost = bench::measure(bench::CpuOf::process, [&] {
      picker.setQuery(keys);
      shown += readShownRows(picker.listModel(), rolesRead);
    });
    worst.wall = std::max(worst.wall, cost.wall);
    worst.cpu = std::max(worst.cpu, cost.cpu);
  }
  bench::RatioReport report;
  report.what = "worst of 100 search keystrokes in the placement picker over 10,000 albums";
  report.ours = "PlacementPickerModel::setQuery, then the rows a view shows read from its list";
  report.peer = "one frame of 16.7 ms";
  report.goal = bench::atMost(1.0);
  report.ways = {{"", worst, {1.0 / 60.0, 1.0 / 60.0}}};
  report.stolenBefore = stolenBefore;
  report.notes = {"rows shown over all keystrokes: " + std::to_string(shown) +
                  ", roles read: " + std::to_string(rolesRead)};
  bench::printRatio(report);
  return 0;
}
