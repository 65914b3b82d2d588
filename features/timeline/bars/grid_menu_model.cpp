/*
 * Turns the callbacks the grid screen supplies into menu rows and runs the chosen one. `opening`
 * rebuilds two lists of equal length, the rows and their actions, and `choose` uses a row's index
 * to find its action. The size entry works apart from that: its text and buttons ask for the
 * current level each time, and `step` and `sizeKey` change it.
 */
#include "features/timeline/bars/grid_menu_model.h"

#include <Qt>

#include "core/ui/key_chords.h"

namespace ombrel {

namespace {

GridMenuRow gridRow(GridMenuRow::Type type, std::string icon = {}, std::string label = {},
                    std::string shortcut = {}, bool destructive = false, bool value = false) {
  GridMenuRow row;
  row.type = type;
  row.icon = std::move(icon);
  row.label = std::move(label);
  row.shortcut = std::move(shortcut);
  row.destructive = destructive;
  row.value = value;
  return row;
}

}  // namespace

GridMenuModel::GridMenuModel(TimelineScope scope, GridMenuCallbacks callbacks, QObject* parent)
    : QObject(parent), scope_(std::move(scope)), callbacks_(std::move(callbacks)) {
  // Fills the rows at once, so they can be read before the menu first opens.
  opening();
}

void GridMenuModel::setHasPhotos(bool hasPhotos) {
  if (hasPhotos == hasPhotos_) return;
  hasPhotos_ = hasPhotos;
  opening();
}

void GridMenuModel::setTouchLayout(bool touch) {
  if (touch == touchLayout_) return;
  touchLayout_ = touch;
  opening();
}

std::optional<GridSizeControl> GridMenuModel::sizeControl() const {
  // The size entry needs all three callbacks; with one absent there is no row, no text and no
  // step.
  if (!callbacks_.columnsAt || !callbacks_.level || !callbacks_.step) return std::nullopt;
  return GridSizeControl{callbacks_.columnsAt, callbacks_.level()};
}

QString GridMenuModel::perRowText() const {
  auto control = sizeControl();
  return control ? QString::fromStdString(control->perRowText()) : QString();
}

void GridMenuModel::opening() {
  using T = GridMenuRow::Type;
  rows_.clear();
  actions_.clear();
  // The only place that appends, so both lists stay aligned.
  auto add = [this](GridMenuRow row, std::function<void()> run) {
    rows_.push_back(std::move(row));
    actions_.push_back(std::move(run));
  };
  const auto& c = callbacks_;
  // The entries hold one `extra` place per extra item, in their order.
  size_t nextExtra = 0;
  for (auto entry : gridMenuEntries(scope_, hasPhotos_, touchLayout_, static_cast<int>(c.extra.size()))) {
    switch (entry) {
      case GridMenuEntry::select:
        if (c.select) add(gridRow(T::item, "check_circle_outline", "Select"), c.select);
        break;
      case GridMenuEntry::selectAll:
        if (c.selectAll) {
          add(gridRow(T::item, "select_all", "Select all", shortcutLabel(PhotoCommand::selectAll)),
              c.selectAll);
        }
        break;
      case GridMenuEntry::jumpToDate:
        if (c.jumpToDate) {
          add(gridRow(T::item, "event", "Jump to date", shortcutLabel(PhotoCommand::jumpToDate)),
              c.jumpToDate);
        }
        break;
      case GridMenuEntry::extra:
        if (nextExtra < c.extra.size()) {
          const auto& item = c.extra[nextExtra++];
          add(gridRow(T::item, item.icon, item.label, item.shortcut, item.destructive), item.run);
        }
        break;
      case GridMenuEntry::stackBursts:
        if (c.stackBursts && c.setStackBursts) {
          // The tick shown is the state at the time of opening.
          const bool on = c.stackBursts();
          auto write = c.setStackBursts;
          auto read = c.stackBursts;
          // The state is read again when the row is chosen. If the row shows on but bursts were
          // switched off since, choosing it switches them on.
          add(gridRow(T::toggle, "burst_mode", "Stack bursts", "", false, on),
              [write, read] { write(!read()); });
        }
        break;
      case GridMenuEntry::size:
        if (sizeControl()) {
          // No divider when the size entry would be the first row. Both rows get an empty action,
          // so choosing them does nothing.
          if (!rows_.empty()) add(gridRow(T::divider), {});
          add(gridRow(T::size), {});
        }
        break;
    }
  }
  Q_EMIT rowsChanged();
  // The level may have moved since the last opening, so the size text and buttons are refreshed
  // too.
  Q_EMIT sizeChanged();
}

QVariantList GridMenuModel::rows() const {
  // Indexed by the value of `GridMenuRow::Type`, so the order must match the enum; a new type
  // needs its name here.
  static const char* const types[] = {"item", "toggle", "divider", "size"};
  QVariantList list;
  for (const auto& row : rows_) {
    list.push_back(QVariantMap{{"type", QString::fromLatin1(types[static_cast<int>(row.type)])},
                               {"icon", QString::fromStdString(row.icon)},
                               {"label", QString::fromStdString(row.label)},
                               {"shortcut", QString::fromStdString(row.shortcut)},
                               {"destructive", row.destructive},
                               {"value", row.value}});
  }
  return list;
}

void GridMenuModel::choose(int row) {
  // Covers an index outside the list as well as rows without an action.
  if (row < 0 || row >= static_cast<int>(actions_.size()) || !actions_[static_cast<size_t>(row)]) return;
  // A copy: the callback may rebuild the rows.
  auto run = actions_[static_cast<size_t>(row)];
  run();
}

void GridMenuModel::step(int step) {
  auto control = sizeControl();
  // Stops at either end of the zoom range, so the callback only gets steps that are possible.
  if (!control || !control->canStep(step)) return;
  callbacks_.step(step);
  Q_EMIT sizeChanged();
}

bool GridMenuModel::sizeKey(int key, int modifiers, bool released) {
  // Releases are passed over, so one press does not step twice. Meta counts as well as Ctrl.
  if (released || !(modifiers & (Qt::ControlModifier | Qt::MetaModifier))) return false;
  // On many keyboards plus is Shift with the equals key, so equals alone works too.
  if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
    step(1);
    // Taken even at the end of the range, where `step` does nothing, so the key is not handled
    // elsewhere.
    return true;
  }
  if (key == Qt::Key_Minus) {
    step(-1);
    return true;
  }
  return false;
}

}  // namespace ombrel
