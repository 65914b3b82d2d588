#pragma once

// The Files screen's controller: what the QML draws (rows, path bar, app bar, body state) and every
// command the screen runs, over the screen's state kernel. The library comes in through services, so
// the controller is tested with fakes and without a window.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/container/shared_future.h"
#include "core_base/src/clock.h"
#include "features/files/commands/files_row_texts.h"
#include "features/files/commands/files_screen_kernel.h"
#include "features/files/drop/files_drop_target.h"
#include "features/files/screens/files_rows_model.h"
#include "features/timeline/contracts/timeline_contracts.h"
#include "features/upload/pipeline/drop_inbox.h"

namespace ombrel::files {

// What adding files gave: the toast's text, whether it is an error, and the problems the import controller
// lists now (shown behind the toast's "Details").
struct AddFilesOutcome {
  bool failed = false;
  std::string text;
  std::vector<ImportProblem> problems;
};

// "Keep in..." for one folder or for files.
struct KeepInTarget {
  std::optional<std::string> folderId;
  std::string folderName;
  std::vector<std::string> fileIds;
};

struct FilesScreenServices {
  Clock* clock = nullptr;  // the system clock when none
  // The folder the area shows: the controller sets it when it navigates.
  std::function<void(FolderKey)> setFolder;
  // Dialogs: a folder name (trimmed, none when cancelled or blank), a file name as typed (none when
  // cancelled), the folder question, the trash question of files only.
  std::function<QCoro::Task<std::optional<std::string>>(std::string title, std::string confirm,
                                                        std::string initial)>
      askFolderName;
  std::function<QCoro::Task<std::optional<std::string>>(std::string name)> askFileName;
  std::function<QCoro::Task<bool>(ConfirmTexts texts)> confirmFolderDelete;
  std::function<QCoro::Task<bool>(std::vector<std::string> fileIds)> confirmTrash;
  // The note about files that exist nowhere but in the library, or none.
  std::function<QCoro::Task<std::optional<std::string>>(std::vector<std::string> fileIds)> onlyInLibraryNote;
  // Writes.
  std::function<QCoro::Task<>(std::string name, FolderKey parent)> createFolder;
  std::function<QCoro::Task<>(std::string folderId, std::string name)> renameFolder;
  std::function<QCoro::Task<MetadataWriteResult>(std::string fileId, std::string name)> renameFile;
  // Queue rows out of the upload queue; how many it took.
  std::function<QCoro::Task<int64_t>(std::vector<int64_t> queueIds)> unqueue;
  // Every unfinished queue row of the doomed folders out, the files that stay only leave those folders,
  // and the folders that hold nothing deleted outright.
  std::function<QCoro::Task<>(FilesDeletion plan, std::vector<std::string> deleteOutright)> removeFolders;
  std::function<QCoro::Task<>(std::vector<std::string> fileIds)> trashFiles;
  // Every waiting file's queue row of those collections, for moving them all.
  std::function<QCoro::Task<std::vector<int64_t>>(std::vector<std::string> collectionIds)> queuedIds;
  // The move picker for a request; the mover itself for a known target. Neither is awaited.
  std::function<void(FilesMoveRequest request)> pickMoveTarget;
  std::function<void(FilesMoveRequest request, FolderKey target)> move;
  // The chooser and the import into a folder; none when nothing was chosen.
  std::function<QCoro::Task<std::optional<AddFilesOutcome>>(FolderKey folder)> addFiles;
  std::function<void(std::string fileId)> openElsewhere;
  std::function<void(std::string route)> push;
  std::function<void(std::vector<std::string> fileIds)> copy;
  std::function<void(std::vector<std::string> fileIds)> saveCopies;
  std::function<void(KeepInTarget target)> keepIn;
  std::function<bool()> severalStores;
  // A toast with an optional action ("Details").
  std::function<void(std::string text, bool error, std::optional<std::string> action)> toast;
  std::function<void()> sweepDropInbox;
  // Whether the screen is shown: the index is followed only then.
  std::function<void(bool shown)> watch;
  // Builds the index again ("Try again").
  std::function<void()> reload;
  // "3 Mar 2024" of a capture time.
  std::function<std::string(int64_t ms)> dayText;
};

class FilesScreenController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* rows READ rows CONSTANT)
  Q_PROPERTY(QString bodyState READ bodyState NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool searching READ searching NOTIFY changed)
  Q_PROPERTY(QString query READ query NOTIFY changed)
  Q_PROPERTY(bool folderShown READ folderShown NOTIFY changed)
  Q_PROPERTY(QVariantList crumbs READ crumbs NOTIFY changed)
  Q_PROPERTY(bool selectionActive READ selectionActive NOTIFY selectionChanged)
  Q_PROPERTY(QString barTitle READ barTitle NOTIFY selectionChanged)
  Q_PROPERTY(QVariantList barActions READ barActions NOTIFY selectionChanged)
  Q_PROPERTY(QVariantList barMore READ barMore NOTIFY selectionChanged)
  Q_PROPERTY(bool canStepBack READ canStepBack NOTIFY selectionChanged)
  Q_PROPERTY(bool wide READ wide NOTIFY changed)
  Q_PROPERTY(double rowExtent READ rowExtent NOTIFY changed)
  Q_PROPERTY(int leading READ leading NOTIFY changed)
  Q_PROPERTY(bool dragging READ dragging NOTIFY dragChanged)
  Q_PROPERTY(QString dragLabel READ dragLabel NOTIFY dragChanged)
  // The folder shown: its id, or null at the top level.
  Q_PROPERTY(QVariant folderId READ folderId NOTIFY changed)
  // What the last "Add files" could not add, for its problems dialog.
  Q_PROPERTY(QString problemsTitle READ problemsTitle NOTIFY problemsChanged)
  Q_PROPERTY(QVariantList problems READ problems NOTIFY problemsChanged)

 public:
  explicit FilesScreenController(FilesScreenServices services, QObject* parent = nullptr);
  ~FilesScreenController() override;

  // Inputs: the index (or its failure, keeping the last one), the folder shown and the waiting files of
  // the member `waitingKey` names (none while they have not arrived or failed).
  void setIndex(FilesIndexPtr index);
  void setIndexError(std::exception_ptr error);
  void setFolder(FolderKey folder);
  void setWaiting(const std::string& key, std::optional<std::vector<WaitingPlainFile>> files);
  const std::string& waitingKey() const { return waitingKey_; }

  QObject* rows() { return &rows_; }
  const FilesRowsModel& rowsModel() const { return rows_; }
  QString bodyState() const;
  QString errorText() const { return QString::fromStdString(errorText_); }
  bool searching() const { return kernel_.searching(); }
  QString query() const { return QString::fromStdString(kernel_.query()); }
  bool folderShown() const { return folder_.has_value(); }
  QVariantList crumbs() const;
  bool selectionActive() const { return kernel_.selection().isActive(); }
  QString barTitle() const;
  QVariantList barActions() const;
  QVariantList barMore() const;
  bool canStepBack() const { return folder_ || kernel_.searching() || kernel_.selection().isActive(); }
  bool wide() const { return kernel_.wide(); }
  double rowExtent() const { return kernel_.rowExtent(); }
  int leading() const { return kernel_.listing().leading(); }
  bool dragging() const { return drag_ != nullptr; }
  QString dragLabel() const {
    return drag_ ? QString::fromStdString(drag_->request().labelText()) : QString();
  }
  QVariant folderId() const { return folder_ ? QVariant(QString::fromStdString(*folder_)) : QVariant(); }
  QString problemsTitle() const;
  QVariantList problems() const;

  // The screen's clicks and keys; `position` is a place in the list, the summary row included.
  Q_INVOKABLE void click(int position, bool shift, bool command);
  Q_INVOKABLE void clickedNowhere();
  // True when the key was handled.
  Q_INVOKABLE bool key(int key, int modifiers, const QString& text, bool repeat, bool typing);
  Q_INVOKABLE bool backStep();
  Q_INVOKABLE void go(const QString& folderId);
  Q_INVOKABLE void goUp();
  Q_INVOKABLE void openSearch(const QString& text = {});
  Q_INVOKABLE void closeSearch();
  Q_INVOKABLE void setQuery(const QString& text);
  Q_INVOKABLE void setListWidth(double width);
  Q_INVOKABLE void setViewport(double offset, double height);
  Q_INVOKABLE void setCompact(bool compact);
  Q_INVOKABLE void barAction(const QString& id);
  Q_INVOKABLE void newFolder() { (void)runNewFolder(); }
  Q_INVOKABLE void addFiles() { (void)runAddFiles(); }
  // The action of a toast this screen showed was chosen: "Details" asks the page for the problems dialog.
  Q_INVOKABLE void toastAction(const QString& action);
  Q_INVOKABLE void tryAgain();
  Q_INVOKABLE void deselectAll();
  // The screen appeared (sweep the drop inbox, follow the index) or went.
  Q_INVOKABLE void shown();
  Q_INVOKABLE void hidden();
  // A row's context menu: its entries for a secondary click at `position` (the selection, or that row
  // alone, which then shows its focus ring), the menu closing, and the chosen entry.
  Q_INVOKABLE QVariantList openMenu(int position);
  Q_INVOKABLE void menuClosed();
  Q_INVOKABLE void menuAction(const QString& id);
  // A row drag: its payload, whose move is built now from the selection (when the row is selected) or
  // the row alone; none for the summary of waiting files.
  Q_INVOKABLE QObject* startDrag(int position);
  // A drag let go on one of this screen's targets: it moves into that folder (undefined: the top level).
  Q_INVOKABLE void dropped(QObject* drag, const QVariant& folderId);
  // Hovering a drag over a folder row opened it.
  Q_INVOKABLE void openDuringDrag(const QString& folderId);
  // The drag ended; `accepted` when a target took it.
  Q_INVOKABLE void endDrag(bool accepted);
  // The page's answer to a question asked through questionAsked (undefined: cancelled).
  Q_INVOKABLE void answer(int request, const QVariant& value);
  // The rename prompt: whether "Rename" is enabled, and where its first selection ends.
  Q_INVOKABLE bool acceptsFileName(const QString& name) const;
  Q_INVOKABLE int fileNameSelectionEnd(const QString& name) const;

  // A question through the page.
  QCoro::Task<bool> askConfirmation(ConfirmTexts texts, bool destructive);

  // The commands, awaitable for tests.
  QCoro::Task<> runNewFolder();
  QCoro::Task<> runRename(std::string key);
  QCoro::Task<> runTrash(std::vector<std::string> keys);
  QCoro::Task<> runUnqueue(std::vector<int64_t> queueIds);
  QCoro::Task<> runAddFiles();
  // "Move to..." of the summary row: every waiting file of the folder shown.
  QCoro::Task<> runMoveWaitingCount();
  void copy(const std::vector<std::string>& keys);
  void moveTo(const std::vector<std::string>& keys);
  void keepIn(const std::vector<std::string>& keys);
  void openRow(const std::string& key);
  void cut();
  void paste();

  const FilesScreenKernel& kernel() const { return kernel_; }
  std::vector<std::string> targets() const { return kernel_.targets(); }
  const FolderKey& folder() const { return folder_; }

 Q_SIGNALS:
  void changed();
  void selectionChanged();
  void focusList();
  void focusSearch();
  void scrollTo(double offset);
  // The body slides in from `shift` pixels to the side (0: it only fades in).
  void arrive(int shift);
  // The folder shown needs another member of the waiting files.
  void waitingKeyChanged();
  // A dialog for the page to show: "folderName" (title, confirm, initial), "fileName" (name) or "confirm"
  // (title, text, confirmLabel, destructive); the page answers with answer().
  void questionAsked(int request, const QString& kind, const QVariantMap& args);
  void dragChanged();
  void problemsChanged();
  // Show the problems of the last "Add files".
  void problemsRequested();

 private:
  void rebuild();
  void refreshRows();
  FilesRowsModel::Marks marksOf(int selectable, const std::string& key) const;
  void runCommand(const FilesKeyOutcome& outcome);
  void toast(const std::string& text, bool error = false, std::optional<std::string> action = std::nullopt);
  const FilesIndex& index() const;
  int64_t nowMs() const;
  QCoro::Task<QVariant> ask(QString kind, QVariantMap args);

  FilesScreenServices services_;
  FilesScreenKernel kernel_;
  FilesRowsModel rows_;
  FilesIndexPtr index_;
  bool failed_ = false;
  std::string errorText_;
  FolderKey folder_;
  std::string waitingKey_;
  std::optional<std::vector<WaitingPlainFile>> waiting_;
  bool compact_ = false;
  std::shared_ptr<void> selectionListener_;
  std::map<int, SharedFuture<QVariant>> questions_;
  int lastQuestion_ = 0;
  std::vector<std::string> menuTargets_;
  std::string menuKey_;
  bool menuRing_ = false;
  // The drag in progress: its payload, the keys it carries and the folder it started in.
  std::unique_ptr<FilesDragPayload> drag_;
  std::set<std::string> dragKeys_;
  FolderKey dragFrom_;
  std::vector<ImportProblem> problems_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::files
