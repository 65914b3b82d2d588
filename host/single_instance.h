#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

namespace ombrel {

// One Ombrel per user session. The first start listens on a socket private to the user; a later start
// hands its arguments and working folder to it and ends, and the first one reports them as `reopened`.
// Both ends talk only to a process of the same user, whoever else can reach the socket.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `socketName` is a full path in a folder private to the user (see defaultSocketName); empty: every
  // start runs on its own.
  explicit SingleInstance(QString socketName, QObject* parent = nullptr);
  ~SingleInstance() override;

  static QString defaultSocketName();
  // The socket in `runtimeFolder` when that is a real folder of this user's that only they may enter;
  // else in the folder "ombrel-<uid>" of `tempFolder`, made 0700 when missing and held to the same test.
  // Empty when neither passes.
  static QString socketNameIn(const QString& runtimeFolder, const QString& tempFolder);

  // Becomes the running instance when nobody listens on the socket; false when an instance does (it got
  // the arguments, or is too busy to answer: a second app must not take its socket away).
  bool claim(const QStringList& arguments, const QString& workingFolder);

  // Longest message a start may hand over: a bounded read, whatever a peer sends.
  static constexpr qint64 kMaxMessage = 1 << 20;
  // A peer gets this long to send its whole message, and only so many are served at once.
  static constexpr std::chrono::milliseconds kMessageTimeLimit{5000};
  static constexpr int kMaxConnections = 8;
  void setMessageTimeLimit(std::chrono::milliseconds limit) { messageTimeLimit_ = limit; }
  int openConnections() const { return openConnections_; }

  struct Start {
    QStringList arguments;
    QString workingFolder;
  };
  static QByteArray encode(const Start& start);
  // The start a message describes, or empty when it is not one.
  static std::optional<Start> decode(const QByteArray& message);

 Q_SIGNALS:
  // Another start handed over its arguments (files to open, or nothing for a plain start).
  void reopened(const QStringList& arguments, const QString& workingFolder);

 private:
  enum class HandOver { Taken, NobodyListens, NoAnswer, Stranger };
  HandOver handOver(const Start& start);
  void accept();

  QString socketName_;
  std::chrono::milliseconds messageTimeLimit_ = kMessageTimeLimit;
  int openConnections_ = 0;
  std::unique_ptr<QLocalServer> server_;
};

// Turns a start's arguments into the paths of the files it opens: absolute paths and file URLs are kept in
// order, relative paths resolved from `workingFolder`, other URLs dropped. The login-start argument is
// not a file.
QStringList filesToOpen(const QStringList& arguments, const QString& workingFolder);

}  // namespace ombrel
