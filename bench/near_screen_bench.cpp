// The near-duplicates screen: its All and set-view rows for 20,000 groups over 100,000 files against building
// a plain list of the group keys, and a batch trash of 1,000 ticked groups from the screen (its question
// answered) against NearMerge::runBatch of the same jobs called directly, each on its own fresh index, in
// turns.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "bench/ratio_report.h"
#include "core/providers/core_providers.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/duplicates/merge/near_merge_providers.h"
#include "features/duplicates/screens/near_duplicates_model.h"
#include "features/library/actions/tests/actions_rig.h"

namespace {

using namespace ombrel;
using namespace ombrel::duplicates;

constexpr int kGroups = 20'000;
constexpr int kFilesPerGroup = 5;
constexpr int kBatchGroups = 1'000;

std::vector<NearGroup> benchGroups() {
  std::vector<NearGroup> out;
  out.reserve(kGroups);
  for (int g = 0; g < kGroups; ++g) {
    NearGroup group;
    group.set = NearSet(g % 4);
    for (int f = 0; f < kFilesPerGroup; ++f) {
      NearInput file;
      file.id = "g" + std::to_string(g) + "f" + std::to_string(f);
      file.gray = Bytes(256, uint8_t(f));
      file.width = 4032;
      file.height = 3024;
      file.sizeBytes = 2'000'000 + f;
      file.captureMs = 1'700'000'000'000 + int64_t(g) * 60'000;
      file.tzOffsetMin = 60;
      file.fileName = "IMG_" + std::to_string(g) + "_" + std::to_string(f) + ".jpg";
      group.files.push_back(std::move(file));
    }
    out.push_back(std::move(group));
  }
  return out;
}

// What the screen reads after a change: its texts, chips and bars, the length of its list and the rows
// a window shows.
size_t screenReads(NearDuplicatesModel& model) {
  size_t n = size_t(model.hasGroups()) + size_t(model.chips().size()) + size_t(model.setShown()) +
             size_t(model.onlyBursts()) + size_t(model.introText().size()) +
             size_t(model.headerText().size()) + size_t(model.tickAllLabel().size()) +
             size_t(model.batchBar().size());
  const int count = model.rowCount();
  for (int i = 0; i < std::min(count, 12); ++i)
    n += size_t(model.rowAt(i).size());
  return n + size_t(count);
}

struct AnswerYes final : library::HandoffQuestion {
  QCoro::Task<bool> confirm(QObject*, ActionQuestion) override { co_return true; }
};

// One fresh keyed index with the groups' files, and the merge over it.
struct BatchIndex {
  testing::ActionsRig rig;
  std::shared_ptr<sync::db::LibraryDb> db{rig.index.db.get(), [](sync::db::LibraryDb*) {}};
  std::vector<NearGroup> groups;
  BatchIndex() {
    rig.addAlbum("home");
    for (int g = 0; g < kBatchGroups; ++g) {
      NearGroup group;
      group.set = NearSet::thumbCopy;
      for (const char* part : {"k", "o"}) {
        NearInput file;
        file.id = std::string(part) + std::to_string(g);
        file.sizeBytes = 1000;
        rig.addFile(file.id, "home", R"({"v":1})");
        group.files.push_back(std::move(file));
      }
      groups.push_back(std::move(group));
    }
  }
  std::shared_ptr<NearMerge> mergeWith(std::shared_ptr<NearBatchProgressHolder> holder) {
    return std::make_shared<NearMerge>(
        NearMergeParts{db, [w = rig.writer] { return w; }, rig.metadata, rig.crypto, std::move(holder)});
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const auto groups = benchGroups();

  // The rows of the All view and of one set view, as the screen builds them after a change.
  ProviderContainer container;
  NearDuplicatesModel model(container, NearScreenParts{});
  constexpr int kTurns = 3;
  bench::Cost rows{}, keys{};
  size_t seen = 0;
  for (int turn = 0; turn < kTurns; ++turn) {
    // A new list each turn, shared as the provider hands it over: the screen cannot keep its rows.
    auto handed = std::make_shared<const std::vector<NearGroup>>(groups);
    keys = keys + bench::measure(bench::CpuOf::process, [&] {
             std::vector<std::string> list;
             list.reserve(groups.size());
             for (const auto& g : groups)
               list.push_back(g.key());
             seen += list.size();
           });
    rows = rows + bench::measure(bench::CpuOf::process, [&] {
             model.state().nearGroups = handed;
             model.state().bursts = std::make_shared<const std::vector<bursts::BurstGroup>>();
             model.pick(0);
             seen += screenReads(model);
             model.pick(int(NearSet::thumbCopy) + 1);
             seen += screenReads(model);
           });
  }
  if (seen == 0) std::abort();
  bench::RatioReport building;
  building.what = "near-duplicates rows for 20,000 groups over 100,000 files (All, then one set view)";
  building.ours =
      "NearDuplicatesModel after the lists change, in All and in Thumbnail copies: its texts, chips, bars, "
      "row "
      "count and the 12 rows a window shows";
  building.peer = "NearGroup::key() of every group into a std::vector<std::string>";
  building.goal = bench::atMost(3.0);
  building.ways = {{"", rows / kTurns, keys / kTurns}};
  bench::printRatio(building);

  // A batch trash of 1,000 ticked groups from the screen against runBatch of the same jobs. Each side takes a
  // few hundredths of a second, in which the same work can take twice as long on this shared machine: so
  // they run in turns, each on a fresh index with the setup's work drained, the side that goes first
  // alternating, and the medians are compared.
  constexpr int kBatchTurns = 15;
  std::vector<bench::Cost> screenTurns, checkedTurns, directTurns;
  // `checking`: the question's only-in-library count is the real query over the index, as in the app; else
  // the container has no index and that count fails quietly to none.
  const auto screenTurn = [](bool checking) {
    BatchIndex index;
    std::vector<ProviderOverride> overrides;
    if (checking)
      overrides = {databaseProvider.overrideWithValue(index.db),
                   deviceIdProvider.overrideWithValue("dev-me")};
    ProviderContainer batchContainer(std::move(overrides));
    auto holder = batchContainer.read(nearBatchProgressProvider);
    auto merge = index.mergeWith(holder);
    NearScreenParts parts;
    parts.merge = [merge] { return merge; };
    parts.db = [&index] { return index.db; };
    parts.question = std::make_shared<AnswerYes>();
    NearDuplicatesModel batchModel(batchContainer, std::move(parts));
    batchModel.state().nearGroups = std::make_shared<const std::vector<NearGroup>>(index.groups);
    batchModel.state().bursts = std::make_shared<const std::vector<bursts::BurstGroup>>();
    batchModel.state().counts = NearScanCounts{1, 1};
    batchModel.pick(int(NearSet::thumbCopy) + 1);
    index.rig.index.drain();
    const auto cost =
        bench::measure(bench::CpuOf::process, [&] { QCoro::waitFor(batchModel.trashCheckedRun()); });
    if (!index.rig.row("o999")->trashedMs()) std::abort();
    return cost;
  };
  const auto directTurn = [] {
    BatchIndex index;
    auto merge = index.mergeWith(nullptr);
    std::vector<NearMergeJob> jobs;
    for (const auto& g : index.groups)
      jobs.push_back({g.files[0].id, {g.files[1].id}});
    index.rig.index.drain();
    return bench::measure(bench::CpuOf::process, [&] {
      auto outcome = merge->runBatch(jobs);
      if (outcome.merged.size() != size_t(kBatchGroups)) std::abort();
    });
  };
  // The peer runs between the two screen turns, so each is next to it, and which goes first alternates.
  for (int turn = 0; turn < kBatchTurns; ++turn) {
    (turn % 2 == 0 ? screenTurns : checkedTurns).push_back(screenTurn(turn % 2 == 1));
    directTurns.push_back(directTurn());
    (turn % 2 == 0 ? checkedTurns : screenTurns).push_back(screenTurn(turn % 2 == 0));
  }
  bench::RatioReport batch;
  batch.what = "a batch trash of 1,000 ticked groups (two files each) on a fresh keyed index, medians of " +
               std::to_string(kBatchTurns) + " turns";
  batch.ours = "NearDuplicatesModel::trashCheckedRun, the question answered yes";
  batch.peer = "NearMerge::runBatch of the same 1,000 jobs";
  batch.goal = bench::atMost(1.1);
  batch.ways = {{"", bench::medianCost(screenTurns), bench::medianCost(directTurns)},
                {"with the only-in-library query on the index", bench::medianCost(checkedTurns),
                 bench::medianCost(directTurns)}};
  std::string oursTurns = "ours by turn, s wall:", checkedTurnsText = "ours with the query by turn, s wall:",
              peerTurns = "peer by turn, s wall:";
  for (int turn = 0; turn < kBatchTurns; ++turn) {
    char one[32];
    std::snprintf(one, sizeof one, " %.3f", screenTurns[size_t(turn)].wall);
    oursTurns += one;
    std::snprintf(one, sizeof one, " %.3f", checkedTurns[size_t(turn)].wall);
    checkedTurnsText += one;
    std::snprintf(one, sizeof one, " %.3f", directTurns[size_t(turn)].wall);
    peerTurns += one;
  }
  batch.notes = {oursTurns, checkedTurnsText, peerTurns,
                 "odd turns run the peer before the headline turn, even turns after it"};
  bench::printRatio(batch);
  return 0;
}
