#pragma once

#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <memory>

#include "features/timeline/bars/later_actions.h"
#include "features/timeline/bars/photo_menu.h"
#include "features/timeline/commands/grid_commands.h"

namespace ombrel {

// The grid's context menu: a secondary click on a cell gathers the facts of what the menu acts on, then
// `ready` asks the view to show `entries` at the pointer; `choose` runs the picked entry. Each entry is a
// map of type ("item", "count", "rate", "divider"), action, icon, label, shortcut, destructive, original,
// smaller and rating.
class PhotoMenuModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)

 public:
  // `repository` gives a single file's rating; without one the rate row starts empty.
  PhotoMenuModel(GridCommands& commands, GridCommandHost& host, TimelineSelection& selection,
                 std::shared_ptr<FileActions> files, std::shared_ptr<PendingActions> pending,
                 std::shared_ptr<TimelineRepository> repository, LaterActions later,
                 QObject* parent = nullptr);

  QVariantList entries() const;
  const std::vector<PhotoMenuEntry>& menuEntries() const { return entries_; }
  const std::vector<std::string>& ids() const { return ids_; }
  const PhotoMenuFacts& facts() const { return facts_; }

  // A secondary click on the cell at that global position.
  Q_INVOKABLE void openAtCell(int cell, QPointF globalPosition);
  // `stars` 0 clears the rating.
  Q_INVOKABLE void choose(int action, int stars = 0, bool smaller = false, bool original = false);
  // The menu closed, chosen or not.
  Q_INVOKABLE void closed();

  // The rating lookup waits no longer than this.
  static constexpr int kLookupMs = 250;

 signals:
  void entriesChanged();
  void ready(QPointF globalPosition);

 private:
  PhotoMenuOffers offers() const;
  void show(uint64_t opening);
  QCoro::Task<> lookUpRating(uint64_t opening, std::string id);
  // The uploaded ids, telling how many waiting ones were left out.
  std::vector<std::string> inLibrary();
  void spend(const std::function<void(const std::vector<std::string>&)>& action);

  GridCommands& commands_;
  GridCommandHost& host_;
  TimelineSelection& selection_;
  std::shared_ptr<FileActions> files_;
  std::shared_ptr<PendingActions> pending_;
  std::shared_ptr<TimelineRepository> repository_;
  LaterActions later_;
  std::vector<std::string> ids_;
  PhotoMenuFacts facts_;
  std::vector<PhotoMenuEntry> entries_;
  QPointF position_;
  uint64_t opening_ = 0;
  bool shown_ = false;
};

}  // namespace ombrel
