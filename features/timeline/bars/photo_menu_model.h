#pragma once

#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/bars/later_actions.h"
#include "features/timeline/bars/photo_menu.h"
#include "features/timeline/commands/grid_commands.h"

namespace ombrel {

// What the caller of the menu does itself. An absent `onInfo`, `onSetHidden` or `onSetArchived` keeps its
// entries away; other absent members do nothing.
struct PhotoMenuHandlers {
  using Ids = std::vector<std::string>;
  std::function<void()> onOpen;
  // Runs before Copy, Save a copy and Share.
  std::function<void()> beforeHandoff;
  std::function<void(Ids frames)> onCompareFrames;
  // The burst frames the menu stands for, oldest first, when the caller knows them; with
  // `onMergeFrames` they are merged on `reference`.
  std::optional<Ids> burstFrames;
  std::function<void(Ids frames, std::optional<std::string> reference)> onMergeFrames;
  std::function<void()> onInfo;
  // Plays the photo's motion clip; offered only when given.
  std::function<void()> onPlayClip;
  std::string clipLabel = "Live Photo";
  // The menu commits to an action on the uploaded ids.
  std::function<void()> onSpent;
  std::function<void(Ids uploaded)> onTrash;
  std::function<void(Ids uploaded)> onRestore;
  std::function<void(Ids uploaded)> onDeleteForever;
  std::function<void(Ids uploaded, bool hidden)> onSetHidden;
  std::function<void(Ids uploaded, bool archived)> onSetArchived;
  std::function<void(Ids all)> onRemoveFromQueue;
};

// Where the menu opens: a grid or the viewer.
class PhotoMenuSite {
 public:
  virtual ~PhotoMenuSite() = default;
  virtual TimelineScope menuScope() const = 0;
  // The scope's entry of an id; none while it loads or once it left.
  virtual std::optional<TimelineEntry> menuEntryOf(const std::string& id) const = 0;
  virtual bool menuMounted() const = 0;
  // Whether the site still shows the ids the menu was opened on; a choice on ids it no longer shows runs
  // nothing.
  virtual bool menuKeeps(const std::vector<std::string>&) { return true; }
  // Copying to the clipboard; without it Copy is not offered.
  virtual bool canCopy() const { return true; }
  virtual QObject* menuContext() = 0;
  virtual void menuToast(const std::string& text) = 0;
  // The files to the clipboard as plain copies.
  virtual void copyFiles(const std::vector<std::string>& ids, bool smaller, bool original) = 0;
};

// The photo context menu: gathers the facts of what the menu acts on, then `ready` asks the view to show
// `entries` at the position; `choose` runs the picked entry through the caller's handlers or the shared
// operations. Each entry is a map of type ("item", "count", "rate", "divider"), action, icon, label,
// shortcut, destructive, original, smaller and rating.
class PhotoMenuModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)

 public:
  // The grid's menu, opened on a cell. `repository` gives a single file's rating; without one the rate
  // row starts empty.
  PhotoMenuModel(GridCommands& commands, GridCommandHost& host, TimelineSelection& selection,
                 std::shared_ptr<FileActions> files, std::shared_ptr<PendingActions> pending,
                 std::shared_ptr<TimelineRepository> repository, LaterActions later,
                 QObject* parent = nullptr);
  // A menu of another site, opened with `open`.
  PhotoMenuModel(PhotoMenuSite& site, std::shared_ptr<FileActions> files,
                 std::shared_ptr<PendingActions> pending, std::shared_ptr<TimelineRepository> repository,
                 LaterActions later, QObject* parent = nullptr);
  ~PhotoMenuModel() override;

  QVariantList entries() const;
  const std::vector<PhotoMenuEntry>& menuEntries() const { return entries_; }
  const std::vector<std::string>& ids() const { return ids_; }
  const PhotoMenuFacts& facts() const { return facts_; }

  // A secondary click on the grid's cell at that global position.
  Q_INVOKABLE void openAtCell(int cell, QPointF globalPosition);
  // Opens on the ids at the global position; the entries come once the facts are gathered.
  void open(std::vector<std::string> ids, QPointF globalPosition, PhotoMenuHandlers handlers,
            bool inSelection, bool inViewer);
  // `stars` 0 clears the rating.
  Q_INVOKABLE void choose(int action, int stars = 0, bool smaller = false, bool original = false);
  // The menu closed, chosen or not.
  Q_INVOKABLE void closed();

  // The rating and local-copy look-ups wait no longer than this.
  static constexpr int kLookupMs = 250;

 Q_SIGNALS:
  void entriesChanged();
  void ready(QPointF globalPosition);

 private:
  class GridSite;

  PhotoMenuOffers offers() const;
  PhotoMenuHandlers gridHandlers(const std::vector<std::string>& ids);
  void show(uint64_t opening);
  QCoro::Task<> lookUpRating(uint64_t opening, std::string id);
  QCoro::Task<> lookUpLocalFile(uint64_t opening, std::string id);
  // One look-up answered; the menu shows once none is left.
  void lookedUp(uint64_t opening);
  // The uploaded ids, telling how many waiting ones were left out.
  std::vector<std::string> inLibrary();
  void spend(const std::function<void(const std::vector<std::string>&)>& action);

  // Only a grid's menu has these.
  GridCommands* commands_ = nullptr;
  GridCommandHost* gridHost_ = nullptr;
  TimelineSelection* selection_ = nullptr;
  std::unique_ptr<GridSite> gridSite_;

  PhotoMenuSite& site_;
  std::shared_ptr<FileActions> files_;
  std::shared_ptr<PendingActions> pending_;
  std::shared_ptr<TimelineRepository> repository_;
  LaterActions later_;
  PhotoMenuHandlers handlers_;
  std::vector<std::string> ids_;
  PhotoMenuFacts facts_;
  std::vector<PhotoMenuEntry> entries_;
  QPointF position_;
  uint64_t opening_ = 0;
  int lookingUp_ = 0;
  bool shown_ = false;
};

}  // namespace ombrel
