#include "host/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>
#include <cerrno>

#include "host/login_item.h"

namespace ombrel {
namespace {

constexpr int kConnectMs = 2000;
// A running instance under load may take a while to answer; it is still there.
constexpr int kAnswerMs = 10000;

// A real folder (no link) of this user's that nobody else may enter.
bool privateFolder(const QString& folder) {
  struct stat info;
  return QDir::isAbsolutePath(folder) && ::lstat(QFile::encodeName(folder).constData(), &info) == 0 &&
         S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Whether the process at the other end of a connected socket runs as this user.
bool peerIsUs(qintptr descriptor) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return descriptor >= 0 &&
         ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         size == sizeof peer && peer.uid == ::geteuid();
}

}  // namespace

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent), socketName_(std::move(socketName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketName() {
  return socketNameIn(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
}

QString SingleInstance::socketNameIn(const QString& runtimeFolder, const QString& tempFolder) {
  QString socket = QStringLiteral("ombrel-%1.socket").arg(::geteuid());
  if (privateFolder(runtimeFolder)) return QDir(runtimeFolder).filePath(socket);
  if (!QDir::isAbsolutePath(tempFolder)) return {};
  QString own = QDir(tempFolder).filePath(QStringLiteral("ombrel-%1").arg(::geteuid()));
  // Someone else may have made it first, as a folder or a link of theirs: then it is not used at all.
  if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) return {};
  return privateFolder(own) ? QDir(own).filePath(socket) : QString();
}

QByteArray SingleInstance::encode(const Start& start) {
  QJsonObject object{{"cwd", start.workingFolder},
                     {"arguments", QJsonArray::fromStringList(start.arguments)}};
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n";
}

std::optional<SingleInstance::Start> SingleInstance::decode(const QByteArray& message) {
  QJsonParseError error;
  auto document = QJsonDocument::fromJson(message.trimmed(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  auto object = document.object();
  if (!object.value("cwd").isString() || !object.value("arguments").isArray()) return std::nullopt;
  Start start{{}, object.value("cwd").toString()};
  for (const auto& item : object.value("arguments").toArray()) {
    if (!item.isString()) return std::nullopt;
    start.arguments << item.toString();
  }
  return start;
}

bool SingleInstance::claim(const QStringList& arguments, const QString& workingFolder) {
  if (socketName_.isEmpty()) return true;
  switch (handOver(Start{arguments, workingFolder})) {
    case HandOver::Taken:
    case HandOver::NoAnswer:
      return false;
    case HandOver::Stranger:
      // Another user's socket: it gets nothing, and this start runs on its own.
      return true;
    case HandOver::NobodyListens:
      break;
  }
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketName_)) {
    // A socket left by a start that crashed: nobody answered on it, so it can go.
    QLocalServer::removeServer(socketName_);
    if (!server_->listen(socketName_)) {
      // Still running alone is better than not starting.
      server_.reset();
      return true;
    }
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
  return true;
}

SingleInstance::HandOver SingleInstance::handOver(const Start& start) {
  QLocalSocket socket;
  socket.connectToServer(socketName_);
  if (!socket.waitForConnected(kConnectMs)) return HandOver::NobodyListens;
  if (!peerIsUs(socket.socketDescriptor())) return HandOver::Stranger;
  socket.write(encode(start));
  if (!socket.waitForBytesWritten(kAnswerMs)) return HandOver::NoAnswer;
  // The running start answers once it has taken the message.
  if (socket.waitForReadyRead(kAnswerMs) && socket.readAll().startsWith("ok")) return HandOver::Taken;
  return HandOver::NoAnswer;
}

void SingleInstance::accept() {
  while (auto* socket = server_->nextPendingConnection()) {
    if (openConnections_ >= kMaxConnections || !peerIsUs(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++openConnections_;
    connect(socket, &QObject::destroyed, this, [this] { --openConnections_; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that never finishes its line does not keep its place.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    deadline->start(messageTimeLimit_);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxMessage) return socket->abort();
      if (!socket->canReadLine()) return;
      auto start = decode(socket->readLine(kMaxMessage));
      socket->write(start ? "ok\n" : "bad\n");
      socket->disconnectFromServer();
      if (start) Q_EMIT reopened(start->arguments, start->workingFolder);
    });
  }
}

QStringList filesToOpen(const QStringList& arguments, const QString& workingFolder) {
  QStringList paths;
  for (const auto& argument : arguments) {
    if (argument.isEmpty() || argument == LoginItem::kLoginLaunchArgument) continue;
    auto asPath = QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument));
    QUrl url(argument);
    if (argument.startsWith('/') || url.scheme().isEmpty() || QFileInfo::exists(asPath)) {
      paths << asPath;
    } else if (url.isLocalFile()) {
      paths << QDir::cleanPath(url.toLocalFile());
    }
  }
  return paths;
}

}  // namespace ombrel
