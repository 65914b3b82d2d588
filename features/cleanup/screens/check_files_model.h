#pragma once

// What the Check files page draws, made from the controller's state: the texts of its banners, headline,
// share bar, move bar and progress panel, and one list of rows (section headers, folders, files, the left
// out and the moved earlier) that a ListView creates only as far as it shows them.

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>

#include "features/cleanup/check/library_place.h"
#include "features/cleanup/screens/check_files_controller.h"

namespace ombrel::cleanup {

QVariantMap checkFilesView(const CheckFilesState& state);
// Rows Page Up and Page Down move: the whole rows that fit the list's viewport, 1 to 1000; 10 until the
// list is laid out.
int checkPageRows(std::optional<double> viewportHeight, double rowHeight);
// The rows of the empty-folders sheet: path, name and where it lies.
QVariantList emptyFolderRows(const std::vector<EmptyFolder>& folders);
// The folders of `folders` whose paths were kept ticked, in their order.
std::vector<EmptyFolder> chosenFolders(const std::vector<EmptyFolder>& folders, const QStringList& paths);
// After folders went to the Trash: "2 empty folders in the Trash"; nothing when none went.
void toastFoldersMoved(int moved);

class CheckListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Kind { section, folder, file, leftOutHeader, leftOut, earlierHeader, earlier };
  struct Item {
    Kind kind = section;
    CheckClass checkClass = CheckClass::safe;
    int index = 0;  // the row within its class, or the entry of its list
    int flat = -1;  // the row's place in the keyboard's row list
  };

  explicit CheckListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void rebuild(const CheckFilesState& state, bool leftOutOpen, bool earlierOpen, int cursor,
               bool cursorShown);
  // Moves the cursor's highlight without rebuilding the rows.
  void setCursor(int cursor, bool cursorShown);
  // The list row of flat row `flat`, or -1.
  int rowOfFlat(int flat) const;
  const Item* itemAt(int row) const;
  const CheckRow* checkRowOf(const Item& item) const;
  const CheckFilesState* state() const { return state_; }

 private:
  QUrl pictureUrlOf(const CheckEntry& entry) const;
  mutable std::map<std::string, bool> readable_;
  const CheckFilesState* state_ = nullptr;
  std::vector<Item> items_;
  std::vector<std::string> leftOut_;  // "text\tpath"
  int cursor_ = 0;
  bool cursorShown_ = false;
};

class CheckFilesModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap view READ view NOTIFY changed)
  Q_PROPERTY(QObject* rows READ rows CONSTANT)

 public:
  explicit CheckFilesModel(CheckFilesController& controller,
                           std::function<void(const std::string&)> copy = nullptr);
  ~CheckFilesModel() override;

  QVariantMap view() const { return view_; }
  QObject* rows() { return &rows_; }

  Q_INVOKABLE void dropUrls(const QVariantList& urls);
  Q_INVOKABLE void choose();
  Q_INVOKABLE void reset();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void setFilter(const QString& text);
  Q_INVOKABLE void setSort(int sort);
  Q_INVOKABLE void tapRow(int row);
  Q_INVOKABLE void tickRow(int row);
  Q_INVOKABLE void tickAll();
  Q_INVOKABLE void classAction(int row, const QString& action);
  // The back-up target button of a row: "values" (the offered targets), "labels" by value and "current"
  // (-1 when the button shows none); empty when the row has no button.
  Q_INVOKABLE QVariantMap targetChoice(int row) const;
  // The picked target for the row's file, or for every file under the row's folder that can take it.
  Q_INVOKABLE void pickTarget(int row, int target);
  Q_INVOKABLE void copyClass(int row);
  Q_INVOKABLE void move();
  Q_INVOKABLE void undoMove();
  Q_INVOKABLE void dismissMove();
  Q_INVOKABLE QVariantList emptyFolderRows() const;
  Q_INVOKABLE QString emptyFoldersQuestion(int n) const;
  // The folders the sheet kept ticked, once the question was answered yes.
  Q_INVOKABLE void trashEmptyFolders(const QStringList& paths);
  Q_INVOKABLE void loadEarlierMoves();
  // The keys of the row list: true when handled.
  Q_INVOKABLE bool key(int key, int modifiers);
  // The list's viewport as laid out, for the page keys; a height of 0 or less: no list.
  Q_INVOKABLE void setViewport(double height, double rowHeight);
  int cursor() const { return cursor_; }
  bool cursorShown() const { return cursorShown_; }
  Q_INVOKABLE QVariantMap moveQuestion() const;
  // The sheet of one checked file; empty when the book no longer holds it.
  Q_INVOKABLE QVariantMap detail(const QString& path) const;
  // Where the library keeps a file: empty while it loads or when there is none. Looked up once per id.
  Q_INVOKABLE QVariantMap place(const QString& fileId);
  // "finder", "open" or "copy" on a path; false when nothing took it.
  Q_INVOKABLE bool fileAction(const QString& action, const QString& path);
  Q_INVOKABLE QUrl fileUrl(const QString& path) const;
  Q_INVOKABLE void openInLibrary(const QString& fileId);
  // An empty id opens the top of the Files area.
  Q_INVOKABLE void openInFiles(const QString& folderId);

  using PlaceLookup = std::function<QCoro::Task<std::optional<LibraryPlace>>(std::string fileId)>;
  using FileOpener = std::function<bool(const std::string& action, const std::string& path)>;
  void setPlaceLookup(PlaceLookup lookup) { placeLookup_ = std::move(lookup); }
  void setFileOpener(FileOpener opener) { opener_ = std::move(opener); }
  // A library file in the viewer, or a folder of the Files area (none: its top).
  using LibraryOpener =
      std::function<void(std::optional<std::string> fileId, std::optional<std::string> folderId)>;
  void setLibraryOpener(LibraryOpener opener) { libraryOpener_ = std::move(opener); }

 Q_SIGNALS:
  void changed();
  void openDetail(QString path);
  void placeLoaded(QString fileId);
  void askMove();
  // Command-F: the name filter takes the keys.
  void focusFilter();
  // A key moved the cursor to list row `row`: the list brings it into view.
  void cursorMoved(int row);

 private:
  struct TargetButton {
    std::vector<std::string> paths;
    std::vector<BackUpTarget> offered;
    std::optional<BackUpTarget> current;
  };
  std::optional<TargetButton> targetButtonOf(int row) const;
  void refresh();
  void moveCursor(int target);
  int flatCount() const;

  CheckFilesController& controller_;
  std::function<void(const std::string&)> copy_;
  PlaceLookup placeLookup_;
  FileOpener opener_;
  LibraryOpener libraryOpener_;
  // None while the lookup runs or when it found nothing.
  std::map<std::string, std::optional<LibraryPlace>> places_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  CheckListModel rows_;
  QVariantMap view_;
  bool leftOutOpen_ = false;
  bool earlierOpen_ = false;
  int cursor_ = 0;
  bool cursorShown_ = false;
  std::optional<double> viewport_;
  double rowHeight_ = 0;
};

}  // namespace ombrel::cleanup
