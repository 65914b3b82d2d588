#include "features/timeline/bars/timeline_bars.h"

namespace ombrel {

TimelineBars::TimelineBars(Parts parts, QObject* parent) : QObject(parent), touchLayout_(parts.touchLayout) {
  auto& commands = parts.commands;
  auto& selection = parts.selection;
  GridMenuCallbacks menu = std::move(parts.menu);
  if (touchLayout_) {
    menu.select = [&selection] { selection.beginSelecting(); };
  } else {
    menu.selectAll = [&commands] { commands.selectAll(); };
  }
  if (parts.host.scope() == TimelineScope::timeline())
    menu.jumpToDate = [&commands] { commands.jumpToDate(); };
  selectionBar_ = std::make_unique<SelectionBarModel>(commands, parts.host, selection, parts.files,
                                                      parts.pending, parts.later, !touchLayout_);
  gridMenu_ = std::make_unique<GridMenuModel>(parts.host.scope().withoutFilters(), std::move(menu));
  gridMenu_->setTouchLayout(touchLayout_);
  photoMenu_ = std::make_unique<PhotoMenuModel>(commands, parts.host, selection, parts.files, parts.pending,
                                                parts.repository, parts.later);
}

}  // namespace ombrel
