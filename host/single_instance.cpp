#include "host/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QUrl>

#include "host/login_item.h"

namespace ombrel {
namespace {

constexpr int kConnectMs = 2000;
// A running instance under load may take a while to answer; it is still there.
constexpr int kAnswerMs = 10000;

}  // namespace

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent), socketName_(std::move(socketName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketName() {
  // The runtime folder is the user's own (mode 0700) and lives as long as the session.
  auto folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return QDir(folder).filePath(QStringLiteral("ombrel-%1.socket").arg(::getuid()));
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
  if (handOver(Start{arguments, workingFolder}) != HandOver::NobodyListens) return false;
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
  socket.write(encode(start));
  if (!socket.waitForBytesWritten(kAnswerMs)) return HandOver::NoAnswer;
  // The running start answers once it has taken the message.
  if (socket.waitForReadyRead(kAnswerMs) && socket.readAll().startsWith("ok")) return HandOver::Taken;
  return HandOver::NoAnswer;
}

void SingleInstance::accept() {
  while (auto* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxMessage) return socket->abort();
      if (!socket->canReadLine()) return;
      auto start = decode(socket->readLine(kMaxMessage));
      socket->write(start ? "ok\n" : "bad\n");
      socket->disconnectFromServer();
      if (start) emit reopened(start->arguments, start->workingFolder);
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
