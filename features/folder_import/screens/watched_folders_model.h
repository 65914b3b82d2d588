#pragma once

#include "features/folder_import/drops/dropped_folder.h"
#include "features/folder_import/scan/folder_scanner.h"
#include "features/folder_import/watch/folder_watch_engine.h"

#include "core/async/ui_timers.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel::folder_import {

// A folder's rows in the upload queue.
struct FolderQueue {
  int64_t pending = 0;
  int64_t working = 0;
  int64_t done = 0;
  int64_t failed = 0;
  bool operator==(const FolderQueue&) const = default;
};

// The line under a folder's name: what it does now, else how its last scan went.
std::string folderStatusLine(const WatchedFolder& folder, bool scanning,
                             std::optional<FolderWatchState> state, const FolderQueue& queue, int64_t nowMs);

// The question before folders stop being watched.
std::string stopWatchingTitle(const std::vector<std::string>& names);
std::string stopWatchingText(const std::vector<std::string>& names);

// The question "Watch <name> as" for a folder whose files leave the choice open.
struct FolderContentQuestion {
  std::string title;
  std::string text;
  std::string photosLine;
  std::string filesLine;
  bool operator==(const FolderContentQuestion&) const = default;
};
FolderContentQuestion folderContentQuestion(const DroppedFolder& folder);

// Which folders are selected, by tap, modifier tap, long press and the keys.
class FolderSelection {
 public:
  enum class Tap { openFolder, changed, nothing };
  // `ids`: the folders on show, in order.
  Tap tap(const std::vector<std::string>& ids, int index, bool shift, bool command);
  void toggleAt(const std::vector<std::string>& ids, int index);
  void selectAll(const std::vector<std::string>& ids);
  void clear() { selected_.clear(); }
  void drop(const std::string& id) { selected_.erase(id); }
  // Folders no longer on show leave the selection.
  void keepOnly(const std::vector<std::string>& ids);
  const std::set<std::string>& selected() const { return selected_; }
  std::optional<int> anchor() const { return anchor_; }

 private:
  std::set<std::string> selected_;
  std::optional<int> anchor_;
};

// The watched folders screen's state: one tile per standing folder with its state at a glance, the
// selection and the actions.
class WatchedFoldersModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
  Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY changed)
  Q_PROPERTY(bool scanRunning READ scanRunning NOTIFY changed)
  Q_PROPERTY(QString reading READ reading NOTIFY changed)
  Q_PROPERTY(QString readingLine READ readingLine NOTIFY changed)
  Q_PROPERTY(QString pickerTitle READ pickerTitle CONSTANT)
  Q_PROPERTY(QVariantMap question READ question NOTIFY changed)

 public:
  struct Actions {
    std::function<void(const std::string& path)> addFolder;
    std::function<void()> rescanAll;
    std::function<void(const std::vector<std::string>& ids)> rescan;
    std::function<void(const std::string& id)> reimport;
    std::function<void(const std::string& id)> retryFailed;
    std::function<void(const std::string& id, bool watch)> setWatchAutomatically;
    std::function<void(const std::vector<std::string>& ids)> remove;
    std::function<void(const std::string& location)> open;
    // The desktop's folder chooser with this title: the chosen folder's path, none when cancelled. Throws
    // when no chooser could open.
    std::function<QCoro::Task<std::optional<std::string>>(std::string title)> pickFolder;
    // Tells the person, with the text, that the picker did not open.
    std::function<void(const std::string& text)> pickerFailed;
  };

  // `timers` (the system's when none) bring the tiles' "Scanned 5 min ago" up to date while a screen shows
  // them; `nowMs` (the system clock when none) is the time the lines are written for.
  explicit WatchedFoldersModel(Actions actions, std::function<int64_t()> nowMs = nullptr,
                               UiTimers* timers = nullptr);
  ~WatchedFoldersModel() override;

  void setFolders(std::optional<std::vector<WatchedFolder>> folders);
  void setImport(std::set<std::string> scanning, std::optional<std::string> reading,
                 std::optional<int64_t> readingFound = std::nullopt);
  void setWatchStates(FolderWatchStates states);
  void setQueues(std::map<std::string, FolderQueue> queues);

  QVariantList tiles() const { return tiles_; }
  bool loaded() const { return folders_.has_value(); }
  bool selecting() const { return !selection_.selected().empty(); }
  QString selectionTitle() const;
  bool scanRunning() const { return !scanning_.empty(); }
  QString reading() const { return QString::fromStdString(reading_.value_or("")); }
  // "Reading <name>", with ", <n> files found" once the walk has counted some.
  QString readingLine() const;
  QString pickerTitle() const;
  const FolderSelection& selection() const { return selection_; }
  // The open question "Watch <name> as" (title, text, photosLine, filesLine); empty when none is open.
  QVariantMap question() const;

  // Asks the screen what a folder being added is. None when no screen is open, when the question is
  // dismissed, or when the screen or the model goes first.
  QCoro::Task<std::optional<FolderContent>> chooseContent(DroppedFolder folder);

  // Asks the desktop's chooser for a folder to watch and adds the one chosen.
  Q_INVOKABLE void chooseFolder();
  // A folder the picker gave (a path or a file URL); an empty choice does nothing.
  Q_INVOKABLE void addFolder(const QString& picked);
  // The picker did not open (Qt's own dialog could not load): the person is told.
  Q_INVOKABLE void pickerFailed();
  Q_INVOKABLE void rescanAll();
  Q_INVOKABLE void rescan(const QString& id);
  Q_INVOKABLE void reimport(const QString& id);
  Q_INVOKABLE void retryFailed(const QString& id);
  Q_INVOKABLE void toggleWatch(const QString& id);
  Q_INVOKABLE void compare(const QString& id);
  Q_INVOKABLE void seeWhy();
  Q_INVOKABLE void cleanUp();
  // `modifiers`: Qt::KeyboardModifiers of the tap.
  Q_INVOKABLE void tapTile(int index, int modifiers);
  Q_INVOKABLE void toggleAt(int index);
  Q_INVOKABLE void selectAll();
  Q_INVOKABLE void clearSelection();
  Q_INVOKABLE void rescanSelected();
  // The folders a removal asks about: the given one, or the selection when none is given.
  Q_INVOKABLE QStringList removalIds(const QString& id) const;
  Q_INVOKABLE QString removalTitle(const QStringList& ids) const;
  Q_INVOKABLE QString removalText(const QStringList& ids) const;
  // After the question was answered yes.
  Q_INVOKABLE void remove(const QStringList& ids);
  // The answer to "Watch <name> as": "photos", "files", anything else for none.
  Q_INVOKABLE void answerContent(const QString& choice);
  // A screen showing this model opened or closed; questions need one to be asked.
  Q_INVOKABLE void viewOpened();
  Q_INVOKABLE void viewClosed();

 Q_SIGNALS:
  void changed();
  void questionAsked();

 private:
  struct Question {
    FolderContentQuestion texts;
    std::coroutine_handle<> waiting;
    bool answered = false;
    std::optional<FolderContent> content;
  };
  struct Answer;
  static QCoro::Task<> pick(std::shared_ptr<bool> alive, WatchedFoldersModel* model);
  static QCoro::Task<std::optional<FolderContent>> ask(std::shared_ptr<bool> alive,
                                                       WatchedFoldersModel* model,
                                                       FolderContentQuestion texts);
  void settle(std::optional<FolderContent> content);
  std::vector<std::string> ids() const;
  std::vector<std::string> namesOf(const QStringList& ids) const;
  void rebuild();
  void tick();

  Actions actions_;
  std::function<int64_t()> nowMs_;
  std::optional<std::vector<WatchedFolder>> folders_;
  std::set<std::string> scanning_;
  std::optional<std::string> reading_;
  std::optional<int64_t> readingFound_;
  FolderWatchStates states_;
  std::map<std::string, FolderQueue> queues_;
  FolderSelection selection_;
  QVariantList tiles_;
  int views_ = 0;
  UiTimers* timers_;
  std::unique_ptr<OneShotTimer> ticking_;
  std::shared_ptr<Question> question_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::folder_import
