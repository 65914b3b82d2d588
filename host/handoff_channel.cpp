#include "host/handoff_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QTimer>
#include <climits>
#include <cstdlib>
#include <optional>

namespace ombrel {
namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kGnomeFiles = QStringLiteral("x-special/gnome-copied-files");

// Waits for the print portal's answer to one request, then goes.
class PrintRequest : public QObject {
  Q_OBJECT

 public:
  PrintRequest(QDBusConnection bus, std::function<void(std::optional<bool>)> done)
      : bus_(std::move(bus)), done_(std::move(done)) {}

  void listen(const QString& path) {
    if (listening_.contains(path)) return;
    listening_ << path;
    bus_.connect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"),
                 QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
  }

  void finish(std::optional<bool> printed) {
    if (!done_) return;
    for (const QString& path : listening_)
      bus_.disconnect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"),
                      QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    auto done = std::move(done_);
    done_ = nullptr;
    done(printed);
    deleteLater();
  }

 public Q_SLOTS:
  // 0: printed; 1: the person cancelled; anything else: the dialog failed, so the page goes another way.
  void response(uint code, const QVariantMap&) {
    if (code == 0) return finish(true);
    if (code == 1) return finish(false);
    finish(std::nullopt);
  }

 private:
  QDBusConnection bus_;
  std::function<void(std::optional<bool>)> done_;
  QStringList listening_;
};

QByteArray render(const QString& file, const QString& mimeType) {
  QImageReader reader(file);
  reader.setAutoTransform(true);
  QSize size = reader.size();
  if (size.isValid() && std::max(size.width(), size.height()) > ClipboardFiles::kMaxSide) {
    reader.setScaledSize(
        size.scaled(ClipboardFiles::kMaxSide, ClipboardFiles::kMaxSide, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix().toLatin1());
  if (!writer.write(image)) return {};
  return bytes;
}

// The folder `path` really is, links resolved; none when it is no folder.
std::optional<QString> realFolder(const QString& path) {
  char resolved[PATH_MAX];
  if (path.isEmpty() || !::realpath(QFile::encodeName(path).constData(), resolved)) return std::nullopt;
  struct stat info;
  if (::lstat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return QFile::decodeName(resolved);
}

}  // namespace

ClipboardFiles::ClipboardFiles(const QStringList& paths, bool picture) {
  QList<QUrl> urls;
  QByteArray gnome("copy");
  for (const QString& path : paths) {
    urls << QUrl::fromLocalFile(path);
    gnome += '\n' + urls.back().toEncoded();
  }
  setUrls(urls);
  setData(kGnomeFiles, gnome);
  if (!picture || paths.size() != 1) return;
  QImageReader reader(paths.front());
  if (!reader.canRead()) return;
  file_ = paths.front();
  QMimeType own = QMimeDatabase().mimeTypeForFile(file_, QMimeDatabase::MatchExtension);
  if (own.name().startsWith(QLatin1String("image/"))) ownType_ = own.name();
  const auto writable = QImageWriter::supportedMimeTypes();
  for (const char* type : {"image/png", "image/tiff"}) {
    if (writable.contains(type) && ownType_ != QLatin1String(type)) bitmapTypes_ << QString::fromLatin1(type);
  }
}

QStringList ClipboardFiles::formats() const {
  QStringList all{kUriList, kGnomeFiles};
  if (!ownType_.isEmpty()) all << ownType_;
  return all + bitmapTypes_;
}

bool ClipboardFiles::hasFormat(const QString& mimeType) const {
  return formats().contains(mimeType);
}

QVariant ClipboardFiles::retrieveData(const QString& mimeType, QMetaType type) const {
  if (!ownType_.isEmpty() && mimeType == ownType_) {
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }
  if (bitmapTypes_.contains(mimeType)) {
    // Rendered at the first paste and kept; a failed rendering is tried again next time.
    auto& kept = bitmaps_[mimeType];
    if (kept.isEmpty()) kept = render(file_, mimeType);
    return kept.isEmpty() ? QVariant() : QVariant(kept);
  }
  // An empty text, rather than none: otherwise Qt makes text of the file list, and paths paste as text.
  if (mimeType == QLatin1String("text/plain")) return QByteArray();
  if (mimeType != kUriList && mimeType != kGnomeFiles) return {};
  return QMimeData::retrieveData(mimeType, type);
}

HandoffChannel::HandoffChannel(ChannelRegistry& registry, QDBusConnection sessionBus, UrlOpener openUrl,
                               Later later)
    : channel_(registry, channelName("handoff"), ChannelSide::Host),
      bus_(std::move(sessionBus)),
      openUrl_(openUrl ? std::move(openUrl)
                       : UrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); })),
      later_(later ? std::move(later)
                   : Later([this](std::chrono::milliseconds delay, std::function<void()> work) {
                       QTimer::singleShot(delay, this, std::move(work));
                     })) {
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
}

// A secret still on the clipboard when Ombrel ends does not outlive it.
HandoffChannel::~HandoffChannel() {
  if (secret_ && QGuiApplication::clipboard()->mimeData() == secret_) QGuiApplication::clipboard()->clear();
}

bool HandoffChannel::copy(const QStringList& paths, bool image) {
  auto* items = new ClipboardFiles(paths, image);
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setMimeData(items);
  return clipboard->mimeData() == items;
}

bool HandoffChannel::copySecret(const QString& text) {
  auto* data = new QMimeData;
  data->setText(text);
  // Clipboard managers leave contents marked so out of their history.
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setMimeData(data);
  secret_ = data;
  // Cleared later only while the clipboard still holds this very copy; anything copied since stays.
  later_(kSecretLifetime, [guard = QPointer<QMimeData>(data)] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (guard && clipboard->mimeData() == guard) clipboard->clear();
  });
  return clipboard->mimeData() == data;
}

bool HandoffChannel::openUrl(const QString& address) {
  QUrl url(address, QUrl::StrictMode);
  // Only web addresses: a file or another program's scheme is never opened from here.
  if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
      url.host().isEmpty()) {
    return false;
  }
  return openUrl_(url);
}

bool HandoffChannel::reveal(const QString& path) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded())} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  QString parent = QFileInfo(path).absolutePath();
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, parent](QDBusPendingCallWatcher* done) {
    // Without a file manager on the bus, the folder opens instead; only a real folder, since the system
    // opener runs what it is given, a desktop entry or a script named like a folder included.
    if (done->isError()) {
      if (auto folder = realFolder(parent)) openUrl_(QUrl::fromLocalFile(*folder));
    }
    done->deleteLater();
  });
  return true;
}

void HandoffChannel::print(int fd, const QString& title, std::function<void(std::optional<bool>)> done) {
  // Only a sealed in-memory file: nothing that could change under the printer, nor a file on disk.
  const int seals = fd >= 0 ? ::fcntl(fd, F_GET_SEALS) : -1;
  if (seals < 0 || !(seals & F_SEAL_WRITE) || !bus_.isConnected()) return done(std::nullopt);
  const QString portal = QStringLiteral("/org/freedesktop/portal/desktop");
  const QString token = QStringLiteral("ombrelprint%1_%2").arg(::getpid()).arg(++nextToken_);
  const QString sender = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
  auto* request = new PrintRequest(bus_, std::move(done));
  request->setParent(this);
  // Listen before asking: the answer may come before the reply that names the request.
  request->listen(portal + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
  QDBusMessage message =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), portal,
                                     QStringLiteral("org.freedesktop.portal.Print"), QStringLiteral("Print"));
  message << QString() << title << QVariant::fromValue(QDBusUnixFileDescriptor(fd))
          << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("modal"), true}};
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), request);
  connect(watcher, &QDBusPendingCallWatcher::finished, request, [request](QDBusPendingCallWatcher* call) {
    QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) return request->finish(std::nullopt);
    request->listen(reply.value().path());
  });
}

void HandoffChannel::handle(const MethodCall& call, const ChannelResult& result) {
  ChannelArgs args(call.arguments);
  const std::string& method = call.method;
  if (method == "copy") {
    QStringList paths;
    if (const ChannelList* list = args.list("paths")) {
      for (const auto& item : *list) {
        if (item.text()) paths << QString::fromStdString(*item.text());
      }
    }
    return result.success(copy(paths, args.boolean("image").value_or(false)));
  }
  if (method == "share" || method == "shareText") return result.success(false);
  if (method == "print") {
    const auto fd = args.integer("fd");
    if (!fd || *fd < 0 || *fd > INT_MAX) return result.error("unavailable", "no page to print");
    // The caller keeps the descriptor open until the answer; the bus message takes its own copy of it.
    print(int(*fd), QString::fromStdString(args.text("title").value_or("")),
          [result](std::optional<bool> printed) {
            if (!printed) return result.error("unavailable", "no print dialog");
            result.success(*printed);
          });
    return;
  }
  if (method == "copySecret" || method == "openUrl" || method == "reveal") {
    auto text = args.text(method == "copySecret" ? "text" : method == "openUrl" ? "url" : "path");
    if (!text) return result.success(false);
    QString value = QString::fromStdString(*text);
    if (method == "copySecret") return result.success(copySecret(value));
    if (method == "openUrl") return result.success(openUrl(value));
    return result.success(reveal(value));
  }
  result.notImplemented();
}

}  // namespace ombrel

#include "handoff_channel.moc"
