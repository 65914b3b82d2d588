#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/grid/grid_zoom.h"

namespace ombrel {

// An entry that the view embedding the grid adds to its menu (an album's own actions).
struct GridMenuItem {
  std::string icon;
  std::string label;
  std::function<void()> run;
  std::string shortcut;
  bool destructive = false;
};

// What the grid screen hands its "More" menu; an absent callback leaves its entry out.
struct GridMenuCallbacks {
  std::function<void()> select;
  std::function<void()> selectAll;
  std::function<void()> jumpToDate;
  std::vector<GridMenuItem> extra;
  std::function<bool()> stackBursts;
  std::function<void(bool)> setStackBursts;
  // The size entry: columns at a level, the current level and a step of the level.
  std::function<int(int level)> columnsAt;
  std::function<int()> level;
  std::function<void(int step)> step;
};

struct GridMenuRow {
  enum class Type { item, toggle, divider, size };
  Type type = Type::item;
  std::string icon;
  std::string label;
  std::string shortcut;
  bool destructive = false;
  bool value = false;
  bool operator==(const GridMenuRow&) const = default;
};

// The grid's "More" menu: its rows, built each time it opens, and the live size entry. Each row is a map
// of type ("item", "toggle", "divider", "size"), icon, label, shortcut, destructive and value.
class GridMenuModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  Q_PROPERTY(QString perRowText READ perRowText NOTIFY sizeChanged)
  Q_PROPERTY(bool canShrink READ canShrink NOTIFY sizeChanged)
  Q_PROPERTY(bool canGrow READ canGrow NOTIFY sizeChanged)
  Q_PROPERTY(QString sizeHint READ sizeHint CONSTANT)

 public:
  // `hasPhotos`: the grid has something to act on; `touchLayout`: "Select" in place of "Select all".
  GridMenuModel(TimelineScope scope, GridMenuCallbacks callbacks, QObject* parent = nullptr);

  void setHasPhotos(bool hasPhotos);
  void setTouchLayout(bool touch);
  // The embedding view's own entries, read again each time the menu opens.
  void setExtra(std::vector<GridMenuItem> extra) { callbacks_.extra = std::move(extra); }
  const std::vector<GridMenuRow>& menuRows() const { return rows_; }
  QVariantList rows() const;
  QString perRowText() const;
  bool canShrink() const { return sizeControl() && sizeControl()->canStep(-1); }
  bool canGrow() const { return sizeControl() && sizeControl()->canStep(1); }
  QString sizeHint() const { return QStringLiteral("Ctrl+ + / -"); }

  // Builds the rows as the menu opens.
  Q_INVOKABLE void opening();
  // Runs the row at that index.
  Q_INVOKABLE void choose(int row);
  Q_INVOKABLE void step(int step);
  // The size entry's keys: Ctrl with +, = or - steps the level; true when taken.
  Q_INVOKABLE bool sizeKey(int key, int modifiers, bool released);
  // The zoom level changed elsewhere.
  Q_INVOKABLE void levelChanged() { Q_EMIT sizeChanged(); }

 Q_SIGNALS:
  void rowsChanged();
  void sizeChanged();

 private:
  std::optional<GridSizeControl> sizeControl() const;

  TimelineScope scope_;
  GridMenuCallbacks callbacks_;
  bool hasPhotos_ = true;
  bool touchLayout_ = false;
  std::vector<GridMenuRow> rows_;
  // What each row runs.
  std::vector<std::function<void()>> actions_;
};

}  // namespace ombrel
