#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/clock.h"
#include "features/folder_import/drops/drop_import.h"
#include "features/folder_import/drops/large_files_drop.h"

namespace ombrel::folder_import {

// The local paths of a drop's data: `text/uri-list`, or `x-special/gnome-copied-files` (an action line,
// then the addresses). Only file addresses on this machine count; percent escapes are decoded byte by byte,
// so names that are not UTF-8 keep their bytes.
std::vector<std::string> pathsFromDropData(const std::string& format, const QByteArray& data);

std::string largeDropTitle(int64_t count);
std::string largeDropText(int64_t bytes);
// "1 item was not imported", "<n> items were not imported".
std::string problemsTitle(size_t count);
// The rows of the problems dialog: each problem's name, why, and where it was.
QVariantList problemRows(const std::vector<ImportProblem>& problems);

// The window's drop zone as QML sees it: whether a drag hovers, the overlay's label, the large-drop question
// and the problems of the last drop. Drops are handed to the controller and end in one toast.
class DropTargetModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hovering READ hovering NOTIFY changed)
  Q_PROPERTY(QString label READ label NOTIFY changed)
  Q_PROPERTY(bool asking READ asking NOTIFY changed)
  Q_PROPERTY(QString questionTitle READ questionTitle NOTIFY changed)
  Q_PROPERTY(QString questionText READ questionText NOTIFY changed)
  Q_PROPERTY(QString problemsTitle READ problemsTitleText NOTIFY changed)
  Q_PROPERTY(QVariantList problems READ problems NOTIFY changed)

 public:
  DropTargetModel(DropImportController& controller, const Clock& clock, QObject* parent = nullptr);
  ~DropTargetModel() override;

  bool hovering() const { return hovering_; }
  QString label() const;
  bool asking() const { return question_ != nullptr; }
  QString questionTitle() const;
  QString questionText() const;
  QString problemsTitleText() const;
  QVariantList problems() const;

  // False while the app's own drag out runs: the drag over the window is that drag, and its data is not
  // read, since reading it writes every file it promises.
  Q_INVOKABLE bool takesDrops() const;
  Q_INVOKABLE void dragEntered();
  // The pointer of a drag from outside, in window coordinates: the album drop spot under it lights.
  Q_INVOKABLE void dragMoved(double x, double y);
  Q_INVOKABLE void dragExited();
  // The drop itself: the data of its best format.
  Q_INVOKABLE void dropData(const QString& format, const QByteArray& data);
  // The answer to the large-drop question.
  Q_INVOKABLE void answer(bool yes);
  // The answer to the large drop into Files: {asZip, skipGenerated}, or undefined to leave them out.
  Q_INVOKABLE void answerLargeFiles(const QVariant& answer);
  Q_INVOKABLE void showProblems() { Q_EMIT problemsRequested(); }

  // Imports paths into the library, leaving out this app's own dragged-out files; also the desktop's
  // hand-over. Returns at once.
  void importPaths(std::vector<std::string> paths);
  // The album drop spot under a window position (none: the drag left), as the album screens mark them;
  // set once by the app. Without it every drop goes by the library's own rules.
  using AlbumSpotAt =
      std::function<std::optional<DropAlbum>(std::optional<std::pair<double, double>> pointer)>;
  static void setAlbumSpots(AlbumSpotAt spots);
  // While a page of the Files area shows: the folder it holds (none: its top level); nothing elsewhere.
  // Set once by the app; drops then go into that folder, unless an album tile is under the pointer.
  using FilesFolderShown = std::function<std::optional<std::optional<std::string>>()>;
  static void setFilesShown(FilesFolderShown shown);
  // Told with each drop's result once it is shown.
  std::function<void(const DropResult&)> onResult;

 Q_SIGNALS:
  void changed();
  void questionAsked();
  // Ask how a large drop into Files is read; answered through answerLargeFiles.
  void largeFilesAsked(QObject* view);
  void problemsRequested();

 private:
  struct Question {
    int64_t count = 0;
    int64_t bytes = 0;
    std::coroutine_handle<> waiting;
    bool answered = false;
    bool yes = false;
  };
  struct Answer;
  struct LargeQuestion {
    std::unique_ptr<LargeFilesDropView> view;
    std::coroutine_handle<> waiting;
    bool answered = false;
    std::optional<LargeFilesAnswer> answer;
  };
  struct LargeAnswer;
  static QCoro::Task<std::optional<LargeFilesAnswer>> askLargeFiles(std::shared_ptr<bool> alive,
                                                                    DropTargetModel* model,
                                                                    LargeFilesDrop drop);
  static QCoro::Task<bool> confirmLarge(std::shared_ptr<bool> alive, DropTargetModel* model, int64_t count,
                                        int64_t bytes);
  static QCoro::Task<> runImport(std::shared_ptr<bool> alive, DropTargetModel* model,
                                 std::vector<std::string> paths, std::optional<DropAlbum> intoAlbum,
                                 std::optional<std::optional<std::string>> intoFiles);
  void importPathsInto(std::vector<std::string> paths, std::optional<DropAlbum> intoAlbum,
                       std::optional<std::optional<std::string>> intoFiles = std::nullopt);

  DropImportController& controller_;
  const Clock& clock_;
  bool hovering_ = false;
  std::optional<DropAlbum> spot_;
  std::shared_ptr<Question> question_;
  std::shared_ptr<LargeQuestion> large_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::folder_import
