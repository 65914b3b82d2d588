/*
 * Joins a real FreeSpaceController to lambdas that read and write plain members of Rig, so a test
 * steers it by setting a field before a call and checks it by reading a field afterwards. The
 * engine is a FakeRunner, which hands back a prepared survey and passes the items it is given
 * unless a test installs its own check or move. The lambdas hold the rig's address and the
 * controller gets a pointer to its clock, so a Rig has to stay where it was built.
 */
#pragma once

// A free-space controller on a fake engine, folder access and clock, for the controller's and the
// screen's tests.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "features/folder_import/free/free_space_controller.h"
#include "features/folder_import/free/free_space_model.h"
#include "testing/src/fake_clock.h"

namespace ombrel::folder_import::free_rig {

using library::FreeReason;

// An item without a reason counts as one that can be freed; a reason keeps it out of runs and
// lists it under that reason. The id follows from the path, so different paths give different ids.
inline FreeItem itemAt(const std::string& path, int64_t size = 1000,
                       std::optional<FreeReason> reason = std::nullopt) {
  return {.path = path, .size = size, .fileId = "id:" + path, .reason = reason};
}

class FakeRunner final : public FreeRunner {
 public:
  using Run = std::function<FreeRunResult(const std::vector<FreeItem>&, const std::string&,
                                          const cleanup::ShouldStop&, const cleanup::OnProgress&)>;
  FreeSurvey survey(const std::string& folder) const override {
    surveyed.push_back(folder);
    return surveyResult;
  }
  FreeRunResult checkFolder(const std::vector<FreeItem>& items, const std::string& root,
                            const cleanup::ShouldStop& stop,
                            const cleanup::OnProgress& progress) const override {
    return check ? check(items, root, stop, progress) : passAll(items);
  }
  FreeRunResult moveFolder(const std::vector<FreeItem>& items, const std::string& root,
                           const cleanup::ShouldStop& stop,
                           const cleanup::OnProgress& progress) const override {
    // Recorded before the hook runs, so a test sees what the controller asked for whatever the
    // hook returns.
    moved = items;
    return move ? move(items, root, stop, progress) : passAll(items, true);
  }
  // An outcome that carries no reason is one that passed.
  static FreeRunResult passAll(const std::vector<FreeItem>& items, bool moving = false) {
    FreeRunResult result;
    for (const auto& item : items)
      result.outcomes.push_back({.item = item,
                                 .moved = moving,
                                 .trashPath = moving ? std::optional<std::string>("/t/x") : std::nullopt});
    return result;
  }

  FreeSurvey surveyResult;
  Run check, move;
  // Mutable because the engine's methods are const and still have to note their calls.
  mutable std::vector<std::string> surveyed;
  mutable std::vector<FreeItem> moved;
};

struct Rig {
  ombrel::testing::FakeClock clock{1'800'000'000'000};
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  std::map<std::string, WatchedFolder> folders;
  BlockFacts facts;
  bool locked = false;
  bool writable = true;
  std::optional<std::string> resolvedPath;
  std::vector<std::string> released;
  int originalsChanged = 0;
  // Declared last and so destroyed first, while the clock and the members its lambdas use still
  // exist.
  std::unique_ptr<FreeSpaceController> controller;

  Rig() {
    WatchedFolder camera;
    camera.id = "cam";
    camera.displayName = "Camera";
    camera.path = "/home/u/Camera";
    camera.bookmark = "Ym9va21hcms=";
    folders[camera.id] = camera;
    // Three items can be freed, 1000 + 2000 + 3000 = 6000 bytes; the fourth has a reason and adds
    // nothing to that sum.
    runner->surveyResult.items = {itemAt("/home/u/Camera/a.jpg"), itemAt("/home/u/Camera/2024/b.jpg", 2000),
                                  itemAt("/home/u/Camera/2024/Day 2/c.jpg", 3000),
                                  itemAt("/home/u/Camera/d.jpg", 10, FreeReason::notPushed)};
    // One earlier move knows its place in the Trash and one does not, which gives both forms of
    // the list text.
    runner->surveyResult.freed = {{"/home/u/Camera/2024/old.jpg", "/t/old.jpg", 5},
                                  {"/home/u/Camera/e.jpg", {}, 6}};
    FreeSpaceController::Parts parts;
    parts.folderById = [this](const std::string& id) -> std::optional<WatchedFolder> {
      auto it = folders.find(id);
      return it == folders.end() ? std::nullopt : std::optional<WatchedFolder>(it->second);
    };
    parts.engine = [this]() -> std::shared_ptr<FreeRunner> {
      if (locked) throw std::runtime_error("locked");
      return runner;
    };
    parts.pushFirst = []() -> QCoro::Task<> { co_return; };
    parts.blockFacts = [this](WatchedFolder) -> QCoro::Task<BlockFacts> { co_return facts; };
    parts.resolve = [this](const Bytes&, const std::string&) {
      FolderResolution resolution;
      // The argument of value_or is evaluated in any case, so "cam" must be in folders even when
      // resolvedPath is set.
      resolution.path = resolvedPath.value_or(folders.at("cam").path);
      return resolution;
    };
    parts.release = [this](const std::string& id) { released.push_back(id); };
    parts.canWrite = [this](std::string) -> QCoro::Task<bool> { co_return writable; };
    parts.originalsChanged = [this] { ++originalsChanged; };
    parts.clock = &clock;
    controller = std::make_unique<FreeSpaceController>(parts);
  }
  const FreeSpaceState& state() const { return controller->state(); }
  QVariantMap view() const { return freeSpaceView(state(), "cam", clock.nowMs()); }
};

}  // namespace ombrel::folder_import::free_rig
