/*
 * Turns raw drag data into local paths, decides where they go and runs each drop as a coroutine
 * that ends in a toast. Data passes through pathsFromDropData, importPathsInto and runImport,
 * which awaits the controller. Meanwhile the controller can call back into confirmLarge or
 * askLargeFiles, which park their coroutine in a shared question until the matching answer method,
 * or the destructor, resumes it. These coroutines are static and carry a copy of the alive flag,
 * since they can outlast the model and must check the flag before touching it.
 */
#include "features/folder_import/drops/drop_target.h"

#include <QPointer>
#include <filesystem>

#include "core/ui/size_format.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/oplog/sync_progress.h"
#include "features/folder_import/drops/drop_claims.h"
#include "features/library/actions/own_drag_files.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel::folder_import {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a file address on this machine, its escapes decoded to bytes; none for anything else.
std::optional<std::string> localPathOf(std::string_view line) {
  constexpr std::string_view scheme = "file://";
  if (line.size() < scheme.size() || lowerAscii(line.substr(0, scheme.size())) != scheme) return std::nullopt;
  line.remove_prefix(scheme.size());
  auto slash = line.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string host = lowerAscii(line.substr(0, slash));
  if (!host.empty() && host != "localhost") return std::nullopt;
  line.remove_prefix(slash);
  // The query and fragment go before decoding, so that an escaped %3F or %23 in a file name
  // survives as a plain ? or #.
  auto end = line.find_first_of("?#");
  if (end != std::string_view::npos) line = line.substr(0, end);
  std::string path;
  for (size_t i = 0; i < line.size(); ++i) {
    // Both hex digits must be present, else the % is kept as it stands: "a%20b" gives 2 * 16 + 0 =
    // 32, a space, while "100%" stays unchanged.
    if (line[i] == '%' && i + 2 < line.size() && hexValue(line[i + 1]) >= 0 && hexValue(line[i + 2]) >= 0) {
      path.push_back(static_cast<char>(hexValue(line[i + 1]) * 16 + hexValue(line[i + 2])));
      i += 2;
    } else {
      path.push_back(line[i]);
    }
  }
  // An escaped %00 decodes to a zero byte, at which system calls would end the path and so name a
  // different file.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // A folder's address can end in a slash, which would leave std::filesystem with an empty file
  // name. The size test keeps the root "/" itself.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

}  // namespace

std::vector<std::string> pathsFromDropData(const std::string& format, const QByteArray& data) {
  std::vector<std::string> paths;
  const std::string text = data.toStdString();
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool actionLine = first && format == "x-special/gnome-copied-files";
    first = false;
    // Lines that start with # are comments in a uri-list. `first` is cleared on every pass, so
    // only the opening line can count as the action.
    if (actionLine || line.empty() || line.front() == '#') continue;
    if (auto path = localPathOf(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::string largeDropTitle(int64_t count) {
  return "Import " + sync::groupedCount(count) + " photos and videos?";
}

std::string largeDropText(int64_t bytes) {
  return "That is " + formatBytesOrZero(bytes) +
         ". Keep the folder in place until the upload is through. Nothing in it is changed.";
}

std::string problemsTitle(size_t count) {
  return count == 1 ? "1 item was not imported" : std::to_string(count) + " items were not imported";
}

// Awaits a LargeQuestion. Sharing ownership keeps the question and its view alive after the model
// has dropped its own pointer, until the coroutine has read the answer.
struct DropTargetModel::LargeAnswer {
  std::shared_ptr<LargeQuestion> question;
  bool await_ready() const noexcept { return question->answered; }
  void await_suspend(std::coroutine_handle<> handle) { question->waiting = handle; }
  std::optional<LargeFilesAnswer> await_resume() const noexcept { return question->answer; }
};

struct DropTargetModel::Answer {
  std::shared_ptr<Question> question;
  bool await_ready() const noexcept { return question->answered; }
  void await_suspend(std::coroutine_handle<> handle) { question->waiting = handle; }
  bool await_resume() const noexcept { return question->yes; }
};

DropTargetModel::DropTargetModel(DropImportController& controller, const Clock& clock, QObject* parent)
    : QObject(parent), controller_(controller), clock_(clock) {}

// The alive flag falls first, so the coroutines resumed here finish without touching the model,
// and a further question from the same drop is declined at once.
DropTargetModel::~DropTargetModel() {
  *alive_ = false;
  // A question still open is declined, so the drop behind it ends without importing.
  if (auto question = std::exchange(question_, nullptr)) {
    question->answered = true;
    if (auto waiting = std::exchange(question->waiting, nullptr)) waiting.resume();
  }
  if (auto large = std::exchange(large_, nullptr)) {
    large->answered = true;
    if (auto waiting = std::exchange(large->waiting, nullptr)) waiting.resume();
  }
}

QString DropTargetModel::questionTitle() const {
  return question_ ? QString::fromStdString(largeDropTitle(question_->count)) : QString();
}

QString DropTargetModel::questionText() const {
  return question_ ? QString::fromStdString(largeDropText(question_->bytes)) : QString();
}

QString DropTargetModel::problemsTitleText() const {
  return QString::fromStdString(problemsTitle(controller_.problems().size()));
}

QVariantList problemRows(const std::vector<ImportProblem>& problems) {
  QVariantList list;
  for (const auto& problem : problems)
    list.append(QVariantMap{{"name", QString::fromStdString(shownName(problem.name))},
                            {"message", QString::fromStdString(problem.text)},
                            {"path", QString::fromStdString(shownName(problem.detail))}});
  return list;
}

QVariantList DropTargetModel::problems() const {
  return problemRows(controller_.problems());
}

bool DropTargetModel::takesDrops() const {
  return !library::OwnDragOut::active(clock_.nowMs());
}

void DropTargetModel::dragEntered() {
  // While another drop area claims the drag, or the drag is the app's own, the window shows no overlay.
  const bool over = !DropClaims::instance().claimed() && takesDrops();
  if (hovering_ == over) return;
  hovering_ = over;
  Q_EMIT changed();
}

namespace {

// One hook for all models, since setAlbumSpots is static. A function-local static is built at
// first use, so the order of static setup does not matter.
DropTargetModel::AlbumSpotAt& albumSpotsHook() {
  static DropTargetModel::AlbumSpotAt spots;
  return spots;
}

DropTargetModel::FilesFolderShown& filesShownHook() {
  static DropTargetModel::FilesFolderShown shown;
  return shown;
}

// Two layers of optional: the outer is none when no Files page shows or no hook is set, the inner
// is none for Files' top level. An outer value holding an empty inner one is therefore still a
// drop into Files.
std::optional<std::optional<std::string>> filesFolderShown() {
  return filesShownHook() ? filesShownHook()() : std::nullopt;
}

}  // namespace

void DropTargetModel::setAlbumSpots(AlbumSpotAt spots) {
  albumSpotsHook() = std::move(spots);
}

void DropTargetModel::setFilesShown(FilesFolderShown shown) {
  filesShownHook() = std::move(shown);
}

QString DropTargetModel::label() const {
  return filesFolderShown() ? QStringLiteral("Drop to add to Files")
                            : QStringLiteral("Drop to import photos and videos");
}

void DropTargetModel::dragMoved(double x, double y) {
  if (!hovering_ || !albumSpotsHook()) return;
  spot_ = albumSpotsHook()(std::make_pair(x, y));
}

void DropTargetModel::dragExited() {
  // Runs even when no overlay hovers: calling the hook with none tells the album screens that the
  // pointer left.
  if (spot_ || albumSpotsHook()) {
    spot_.reset();
    if (albumSpotsHook()) albumSpotsHook()(std::nullopt);
  }
  if (!hovering_) return;
  hovering_ = false;
  Q_EMIT changed();
}

void DropTargetModel::dropData(const QString& format, const QByteArray& data) {
  // Copied before dragExited, which resets spot_; the album would be lost otherwise.
  std::optional<DropAlbum> album = spot_;
  dragExited();
  // Asked again at the drop: a claim that came or went during the drag decides it as it stands now.
  if (DropClaims::instance().claimed() || !takesDrops()) return;
  // An album tile under the pointer takes the drop; else a Files page takes it into its folder.
  auto files = album ? std::nullopt : filesFolderShown();
  importPathsInto(pathsFromDropData(format.toStdString(), data), std::move(album), std::move(files));
}

void DropTargetModel::answer(bool yes) {
  // Taking the question out first makes a second answer a no-op and leaves question_ free for one
  // that the resumed drop may put up.
  auto question = std::exchange(question_, nullptr);
  if (!question) return;
  Q_EMIT changed();
  question->answered = true;
  question->yes = yes;
  // Resuming runs the drop right here up to its next suspension, so it comes last. The handle is
  // null if the answer came before the coroutine suspended; await_ready then sees `answered` and
  // goes straight on.
  if (auto waiting = std::exchange(question->waiting, nullptr)) waiting.resume();
}

void DropTargetModel::importPaths(std::vector<std::string> paths) {
  importPathsInto(std::move(paths), std::nullopt);
}

void DropTargetModel::answerLargeFiles(const QVariant& answer) {
  auto question = std::exchange(large_, nullptr);
  if (!question) return;
  question->answered = true;
  // An undefined or null answer leaves `answer` none, which leaves the files out. Keys missing
  // from the map read as false.
  if (answer.isValid() && !answer.isNull()) {
    const QVariantMap map = answer.toMap();
    question->answer = LargeFilesAnswer{map.value(QStringLiteral("asZip")).toBool(),
                                        map.value(QStringLiteral("skipGenerated")).toBool()};
  }
  if (auto waiting = std::exchange(question->waiting, nullptr)) waiting.resume();
}

QCoro::Task<std::optional<LargeFilesAnswer>> DropTargetModel::askLargeFiles(std::shared_ptr<bool> alive,
                                                                            DropTargetModel* model,
                                                                            LargeFilesDrop drop) {
  if (!*alive) co_return std::nullopt;
  auto question = std::make_shared<LargeQuestion>();
  question->view = std::make_unique<LargeFilesDropView>(std::move(drop));
  model->large_ = question;
  // The view belongs to the question, so receivers get a bare pointer that is good only until the
  // last holder of the question lets go, soon after the answer.
  Q_EMIT model->largeFilesAsked(question->view.get());
  // Named: GCC 12 destroys a temporary awaiter twice.
  LargeAnswer answer{std::move(question)};
  auto chosen = co_await answer;
  co_return chosen;
}

void DropTargetModel::importPathsInto(std::vector<std::string> paths, std::optional<DropAlbum> intoAlbum,
                                      std::optional<std::optional<std::string>> intoFiles) {
  // A file this app wrote for a drag out, dropped back onto it, is that drag: left out.
  auto& own = library::OwnDragFiles::instance();
  const int64_t nowMs = clock_.nowMs();
  const size_t before = paths.size();
  std::erase_if(paths, [&own, nowMs](const std::string& path) { return own.isOwn(path, nowMs); });
  if (paths.size() < before)
    logMessage(LogLevel::info, kDropLogScope,
               "left out " + std::to_string(before - paths.size()) + " files this app dragged out");
  if (paths.empty()) return;
  // The task is not kept: a QCoro task starts at once and runs on after its Task object is gone,
  // so importPaths can return while the drop is still running.
  runImport(alive_, this, std::move(paths), std::move(intoAlbum), std::move(intoFiles));
}

QCoro::Task<bool> DropTargetModel::confirmLarge(std::shared_ptr<bool> alive, DropTargetModel* model,
                                                int64_t count, int64_t bytes) {
  if (!*alive) co_return false;
  auto question = std::make_shared<Question>();
  question->count = count;
  question->bytes = bytes;
  model->question_ = question;
  Q_EMIT model->changed();
  Q_EMIT model->questionAsked();
  // Named: GCC 12 destroys a temporary awaiter twice.
  Answer answer{std::move(question)};
  const bool yes = co_await answer;
  co_return yes;
}

QCoro::Task<> DropTargetModel::runImport(std::shared_ptr<bool> alive, DropTargetModel* model,
                                         std::vector<std::string> paths, std::optional<DropAlbum> intoAlbum,
                                         std::optional<std::optional<std::string>> intoFiles) {
  ConfirmLargeDrop confirm = [alive, model](int64_t count, int64_t bytes) {
    return confirmLarge(alive, model, count, bytes);
  };
  std::optional<FilesDrop> toFiles;
  if (intoFiles)
    toFiles = FilesDrop{*intoFiles, [alive, model](LargeFilesDrop drop) {
                          return askLargeFiles(alive, model, std::move(drop));
                        }};
  DropResult result;
  // An exception must not leave this coroutine, as nobody awaits it. It becomes a failed result
  // instead, so the person still gets a toast.
  try {
    auto reading = model->controller_.readDropped(std::move(paths), std::move(confirm), std::move(intoAlbum),
                                                  std::move(toFiles));
    result = co_await std::move(reading);
  } catch (...) {
    logMessage(LogLevel::severe, kDropLogScope, "a drop failed", exceptionType(std::current_exception()));
    result = {true, kDropFailed};
  }
  if (!*alive) co_return;
  // The problem list is the controller's and may differ after this drop, so QML is told to read it
  // again.
  Q_EMIT model->changed();
  if (!result.text.empty()) {
    std::optional<ToastAction> details;
    if (!model->controller_.problems().empty()) {
      // The toast's action can be pressed after the model is destroyed; QPointer then reads null
      // and nothing happens.
      QPointer<DropTargetModel> guard(model);
      details = ToastAction{"Details", [guard] {
                              if (guard) guard->showProblems();
                            }};
    }
    showToast(result.text, std::move(details), result.failed ? ToastKind::error : ToastKind::info);
  }
  if (model->onResult) model->onResult(result);
}

}  // namespace ombrel::folder_import
