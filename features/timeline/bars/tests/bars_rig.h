/*
 * Builds the parts a bar test needs and wires them together: one fake host and one selection are
 * shared by the commands, the selection bar and the photo menu, so a choice made in either model
 * shows up in the same logs and selection.
 */
#pragma once

// A grid's selection, commands and bars over fake contracts and a recording screen.

#include <memory>
#include <string>
#include <vector>

#include "features/timeline/bars/photo_menu_model.h"
#include "features/timeline/bars/selection_bar_model.h"
#include "features/timeline/commands/tests/fake_grid_host.h"
#include "features/timeline/contracts/tests/fake_contracts.h"

namespace ombrel::testing_timeline {

struct BarsRig {
  explicit BarsRig(TimelineScope scope, LaterActions later = {}) : host(std::move(scope)) {
    // The lambda holds this, so the rig has to stay at the address where it was built.
    selection.setExpansion(
        [this](const std::string& id) { return host.snapshot_->cellFrames(host.snapshot_->indexOf(id)); });
    bar = std::make_unique<SelectionBarModel>(commands, host, selection, files, pending, later);
    menu = std::make_unique<PhotoMenuModel>(commands, host, selection, files, pending, repository, later);
  }
  void select(std::vector<std::string> ids) { selection.setSelected(ids, true); }
  void chooseInMenu(PhotoMenuAction action, int stars = 0) { menu->choose(static_cast<int>(action), stars); }

  // Members are built in this order: commands takes the four above it, and the constructor body
  // then passes commands to bar and menu.
  FakeHost host;
  TimelineSelection selection;
  std::shared_ptr<FakeFileActions> files = std::make_shared<FakeFileActions>();
  std::shared_ptr<FakePendingActions> pending = std::make_shared<FakePendingActions>();
  std::shared_ptr<FakeTimelineRepository> repository = std::make_shared<FakeTimelineRepository>();
  GridCommands commands{host, selection, files, pending};
  std::unique_ptr<SelectionBarModel> bar;
  std::unique_ptr<PhotoMenuModel> menu;
};

}  // namespace ombrel::testing_timeline
