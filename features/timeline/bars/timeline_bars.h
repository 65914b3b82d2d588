#pragma once

#include <QObject>
#include <memory>

#include "core/container/provider_container.h"
#include "features/timeline/bars/grid_menu_model.h"
#include "features/timeline/bars/later_actions.h"
#include "features/timeline/bars/photo_menu_model.h"
#include "features/timeline/bars/selection_bar_model.h"

namespace ombrel {

// Everything a grid screen hands its bars and menus, made in one place: the selection bar (top and
// bottom), the "More" menu and the context menu over the screen's commands and selection.
class TimelineBars : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* selectionBar READ selectionBar CONSTANT)
  Q_PROPERTY(QObject* gridMenu READ gridMenu CONSTANT)
  Q_PROPERTY(QObject* photoMenu READ photoMenu CONSTANT)
  Q_PROPERTY(bool touchLayout READ touchLayout CONSTANT)

 public:
  struct Parts {
    GridCommands& commands;
    GridCommandHost& host;
    TimelineSelection& selection;
    std::shared_ptr<FileActions> files;
    std::shared_ptr<PendingActions> pending;
    std::shared_ptr<TimelineRepository> repository;
    LaterActions later;
    // The size entry's operations and the embedding view's own entries; the selection and jump entries
    // are filled in here.
    GridMenuCallbacks menu;
    // Touch layouts: "Select" and the bottom bar. Off on desktops.
    bool touchLayout = false;
  };
  explicit TimelineBars(Parts parts, QObject* parent = nullptr);

  // The bars of a grid screen with the app's file and queue actions and repository; what is not wired
  // yet is left out, and the actions that need it do nothing. The size entry steps through the screen;
  // `menu` gives its column counts and level and the embedding view's own entries.
  static TimelineBars* forScreen(ProviderContainer& container, GridCommands& commands, GridCommandHost& host,
                                 TimelineSelection& selection, GridMenuCallbacks menu, bool touchLayout,
                                 QObject* parent = nullptr);

  SelectionBarModel* selectionBar() const { return selectionBar_.get(); }
  GridMenuModel* gridMenu() const { return gridMenu_.get(); }
  PhotoMenuModel* photoMenu() const { return photoMenu_.get(); }
  bool touchLayout() const { return touchLayout_; }

 private:
  bool touchLayout_;
  std::unique_ptr<SelectionBarModel> selectionBar_;
  std::unique_ptr<GridMenuModel> gridMenu_;
  std::unique_ptr<PhotoMenuModel> photoMenu_;
};

}  // namespace ombrel
