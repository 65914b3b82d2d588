// The Files screen searching 100,000 plain files in 5,000 folders, as a keystroke reaches it: the
// controller's new listing and its list model, and the roles of the rows a window shows read back, against
// a 16.7 ms frame. Two ways: a two-word query arriving whole on a blank search (the largest step, from
// the folder's rows to thousands of matches), and the same query typed a character at a time.
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/files/screens/files_screen_controller.h"

namespace {

using namespace ombrel;

constexpr int kFiles = 100000;
constexpr int kFolders = 5000;
constexpr int kQueries = 20;
constexpr int kRowsInView = 20;
constexpr double kFrameSeconds = 1.0 / 60;

const char* const kWords[] = {"report", "invoice", "notes", "draft", "scan", "budget", "letter", "slides"};
const char* const kExtensions[] = {".pdf", ".docx", ".txt", ".zip", ".xlsx"};

// The same library as files_bench, as the index's inputs.
files::FilesIndexPtr libraryIndex() {
  std::vector<sync::db::CollectionRow> rows;
  for (int i = 0; i < kFolders; ++i) {
    sync::db::CollectionRow::Fields fields;
    fields.id = "folder" + std::to_string(i);
    fields.kind = files::kFileFolderKind;
    fields.name = std::string(kWords[i % 8]) + " " + std::to_string(i);
    if (i >= 50) fields.parentId = "folder" + std::to_string((i - 50) / 3);
    fields.createdHlc = "h";
    rows.emplace_back(fields);
  }
  sync::db::CollectionRow::Fields root;
  root.id = "root";
  root.kind = files::kFileRootKind;
  root.name = "Files";
  root.createdHlc = "h";
  rows.emplace_back(root);
  std::string json = "[";
  for (int i = 0; i < kFiles; ++i) {
    if (i > 0) json += ',';
    const std::string name =
        std::string(kWords[i % 8]) + " " + kWords[(i / 8) % 8] + " " + std::to_string(i) + kExtensions[i % 5];
    const std::string in = i % 20 == 0 ? std::string("root") : "folder" + std::to_string(i % kFolders);
    json += "[\"file" + std::to_string(i) + "\",\"" + name + "\"," + std::to_string(1000 + i) + "," +
            std::to_string(1'500'000'000'000 + int64_t(i) * 60'000) + ",0,[\"" + in + "\"]]";
  }
  json += "]";
  return files::FilesIndex::build(json, rows);
}

// What a window does after the model changed: it reads every role of the rows it shows.
size_t readRowsInView(QAbstractItemModel& model) {
  size_t read = 0;
  const auto roles = model.roleNames().keys();
  for (int row = 0; row < std::min(kRowsInView, model.rowCount()); ++row)
    for (int role : roles)
      read += model.data(model.index(row, 0), role).isValid() ? 1 : 0;
  return read;
}

bench::Cost maxCost(const std::vector<bench::Cost>& costs) {
  bench::Cost most{0, 0};
  for (const auto& cost : costs) {
    most.wall = std::max(most.wall, cost.wall);
    most.cpu = std::max(most.cpu, cost.cpu);
  }
  return most;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double stolenAtStart = bench::stolenSeconds();
  files::FilesScreenServices services;
  files::FilesScreenController controller(std::move(services));
  controller.setIndex(libraryIndex());
  auto* model = qobject_cast<QAbstractItemModel*>(controller.rows());
  if (!model) return 1;
  readRowsInView(*model);

  std::vector<bench::Cost> whole, typed;
  size_t rows = 0;
  for (int i = 0; i < kQueries; ++i) {
    const std::string query = std::string(kWords[i % 8]) + " " + kWords[(i + 3) % 8];
    controller.openSearch(QString());
    readRowsInView(*model);
    {
      bench::CostMeter meter;
      controller.setQuery(QString::fromStdString(query));
      readRowsInView(*model);
      whole.push_back(meter.stop());
    }
    rows += static_cast<size_t>(model->rowCount());
    controller.openSearch(QString());
    readRowsInView(*model);
    for (size_t typedTo = 1; typedTo <= query.size(); ++typedTo) {
      bench::CostMeter meter;
      controller.setQuery(QString::fromStdString(query.substr(0, typedTo)));
      readRowsInView(*model);
      typed.push_back(meter.stop());
    }
    controller.closeSearch();
  }

  bench::RatioReport search;
  search.what = "a two-word search on the Files screen over 100,000 files (controller and list model)";
  search.ours = "FilesScreenController::setQuery, then every role of the first 20 rows read from its model";
  search.peer = "one 16.7 ms frame";
  search.goal = bench::atMost(0.3);
  const bench::Cost frame{kFrameSeconds, kFrameSeconds};
  search.ways.push_back(
      {"median of " + std::to_string(kQueries) + " queries arriving whole", bench::medianCost(whole), frame});
  search.ways.push_back({"the slowest of them", maxCost(whole), frame});
  search.ways.push_back({"median keystroke typing them", bench::medianCost(typed), frame});
  search.ways.push_back({"the slowest keystroke", maxCost(typed), frame});
  search.notes.push_back("rows per search: " + std::to_string(rows / kQueries));
  // The same bench before the rows pointed into the index: a copied row per match, and a map of texts
  // per row handed to a keyed list model on every keystroke.
  search.notes.push_back(
      "before, with copied rows and a map of texts per row (Release, load 15-20): 2.89 to 3.01 whole, "
      "21.2 to 22.1 a keystroke, slowest keystroke 49 to 54 frames");
  search.stolenBefore = stolenAtStart;
  bench::printRatio(search);
  return 0;
}
