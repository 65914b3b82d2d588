/*
 * Lets the user drag out files that do not exist yet and has the app write them when the receiver
 * asks for the data. handle checks a "start" call, answers it and queues run, which gives QDrag a
 * PromisedFileList. On the first request for data, retrieveData calls writeFiles, which sends the
 * app a "write" for each file and runs a nested event loop until the answers are in or time is up.
 * dragging_ keeps a second drag out, and writing_ a second round of writing during that loop.
 */
#include "host/drag_out_channel.h"

#include <sys/stat.h>

#include <QDrag>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <memory>

#include "core/log/log.h"

namespace ombrel {

namespace fs = std::filesystem;

namespace {

const ScopedLog kDragOutHostLog("dragout");
const QString kDragOutUriList = QStringLiteral("text/uri-list");
// The preview is fitted into a square of this many pixels with its proportions kept: 400 by 200
// becomes 96 by 48.
constexpr int kPreviewSide = 96;

// A name the app offers is one plain file name; anything else is left out of the drag.
bool plainFileName(const std::string& name) {
  // The name is joined to the drag folder, so a slash or ".." would lead out of it, and a NUL
  // would cut the path short in system calls.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

PromisedFileList::PromisedFileList(ChannelRegistry& registry, fs::path openedFolder,
                                   std::vector<OfferedFile> files)
    : registry_(registry), opened_(std::move(openedFolder)), files_(std::move(files)) {}

QStringList PromisedFileList::formats() const {
  return {kDragOutUriList};
}

// Answered without writing anything, so a target that merely looks at the formats costs nothing.
bool PromisedFileList::hasFormat(const QString& mimeType) const {
  return mimeType == kDragOutUriList;
}

QVariant PromisedFileList::retrieveData(const QString& mimeType, QMetaType type) const {
  if (mimeType != kDragOutUriList) return {};
  // Written once and kept, even when the list came out empty: later requests get the same files
  // and a failure is not tried again.
  if (!written_) {
    // A second ask while the first still waits gets nothing rather than a second set of files.
    if (writing_) return {};
    writing_ = true;
    written_ = writeFiles();
    writing_ = false;
  }
  // As bytes the answer is uri-list text, where every address ends in CR LF; for other types it is
  // a list of QUrl.
  if (type.id() == QMetaType::QByteArray) {
    QByteArray text;
    for (const auto& url : *written_)
      text += url.toEncoded() + "\r\n";
    return text;
  }
  QVariantList urls;
  for (const auto& url : *written_)
    urls.append(url);
  return urls;
}

QList<QUrl> PromisedFileList::writeFiles() const {
  try {
    fs::create_directories(opened_);
    ::chmod(opened_.c_str(), 0700);
    const fs::path folder =
        opened_ / ("drag-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    // Created with its private mode in one step; mkdir also fails on an existing folder, so each
    // drag gets one of its own.
    if (::mkdir(folder.c_str(), 0700) != 0)
      throw fs::filesystem_error("no drag folder", folder, std::error_code(errno, std::generic_category()));
    folder_ = folder;
  } catch (...) {
    kDragOutHostLog.w("no folder for the dragged files", std::current_exception());
    return {};
  }
  // The desktop waits inside this call; the app writes the files on this same thread meanwhile. Answers
  // that come after the time limit find no loop and change nothing.
  struct Wait {
    std::vector<std::optional<bool>> answers;
    size_t open = 0;
    QEventLoop* loop = nullptr;
  };
  // Shared with the reply callbacks, because an answer may come after this method has returned.
  auto wait = std::make_shared<Wait>();
  wait->answers.resize(files_.size());
  wait->open = files_.size();
  QEventLoop loop;
  wait->loop = &loop;
  for (size_t i = 0; i < files_.size(); ++i) {
    const fs::path path = folder_ / files_[i].name;
    registry_.send(ChannelSide::App, channelName("drag_out"),
                   MethodCall{"write", ChannelMap{{"id", files_[i].id}, {"path", path.string()}}},
                   [wait, i](const ChannelReply& reply) {
                     if (!wait->loop) return;
                     wait->answers[i] = reply.isSuccess();
                     // With two files `open` goes from 2 to 1 to 0, and the last answer ends the
                     // loop. Failures count too, so a refused file does not use up the time limit.
                     if (--wait->open == 0) wait->loop->quit();
                   });
  }
  // Answers may already have come during send. A quit before exec has no effect, so starting the
  // loop then would wait for the full limit.
  if (wait->open > 0) {
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(std::chrono::duration_cast<std::chrono::milliseconds>(kWriteLimit));
    loop.exec();
  }
  // The loop lives on this stack; clearing the pointer turns late answers away before it is gone.
  wait->loop = nullptr;
  QList<QUrl> urls;
  for (size_t i = 0; i < files_.size(); ++i)
    if (wait->answers[i].value_or(false))
      urls.append(QUrl::fromLocalFile(QString::fromStdString((folder_ / files_[i].name).string())));
  return urls;
}

DragOutChannel::DragOutChannel(ChannelRegistry& registry, fs::path openedFolder, QObject* source,
                               Runner runner)
    : channel_(registry, channelName("drag_out"), ChannelSide::Host),
      opened_(std::move(openedFolder)),
      source_(source),
      runner_(std::move(runner)) {
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
}

DragOutChannel::~DragOutChannel() = default;

void DragOutChannel::handle(const MethodCall& call, const ChannelResult& result) {
  if (call.method != "start") return result.notImplemented();
  ChannelArgs args(call.arguments);
  const ChannelList* list = args.list("files");
  if (!list) return result.error("bad_arguments", "start needs files");
  std::vector<OfferedFile> files;
  for (const auto& value : *list) {
    ChannelArgs file(value);
    auto id = file.text("id");
    auto name = file.text("name");
    // An entry without an id or with an unsuitable name is skipped and the others still go; if
    // none is left, the call answers false below.
    if (id && name && plainFileName(*name)) files.push_back({*id, *name});
  }
  QImage preview;
  // Only the first image is used. Missing or undecodable data leaves the preview null, and the
  // drag goes on without a picture.
  if (const ChannelList* images = args.list("images"); images && !images->empty())
    if (const Bytes* bytes = images->front().bytes())
      preview.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
  if (dragging_ || files.empty() || !source_) return result.success(false);
  // Set here and not in run, so that a second "start" arriving before the queued run is refused.
  dragging_ = true;
  result.success(true);
  // The drag runs its own loop until the drop; the answer goes first.
  QMetaObject::invokeMethod(
      this, [this, files = std::move(files), preview] { run(files, preview); }, Qt::QueuedConnection);
}

void DragOutChannel::run(std::vector<OfferedFile> files, QImage preview) {
  // The source may have gone since the call was accepted; this object then stands in for it.
  auto drag = std::make_unique<QDrag>(source_ ? source_.data() : this);
  // QDrag takes ownership of the list.
  drag->setMimeData(new PromisedFileList(channel_.registry(), opened_, std::move(files)));
  if (!preview.isNull())
    drag->setPixmap(QPixmap::fromImage(
        preview.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  if (runner_)
    runner_(*drag);
  else
    drag->exec(Qt::CopyAction, Qt::CopyAction);
  drag.reset();
  // Cleared before the app hears "ended", so a "start" sent in response is not refused.
  dragging_ = false;
  channel_.invokeMethod("ended");
}

}  // namespace ombrel
