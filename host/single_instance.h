#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ombrel {

// One Ombrel per user session. The first start listens on a socket private to the user; a later start
// hands its arguments and working folder to it and ends, and the first one reports them as `reopened`.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `socketName` is a full path in the user's runtime folder (see defaultSocketName).
  explicit SingleInstance(QString socketName, QObject* parent = nullptr);
  ~SingleInstance() override;

  static QString defaultSocketName();

  // Becomes the running instance when nobody listens on the socket; false when an instance does (it got
  // the arguments, or is too busy to answer: a second app must not take its socket away).
  bool claim(const QStringList& arguments, const QString& workingFolder);

  // Longest message a start may hand over: a bounded read, whatever a peer sends.
  static constexpr qint64 kMaxMessage = 1 << 20;

  struct Start {
    QStringList arguments;
    QString workingFolder;
  };
  static QByteArray encode(const Start& start);
  // The start a message describes, or empty when it is not one.
  static std::optional<Start> decode(const QByteArray& message);

 signals:
  // Another start handed over its arguments (files to open, or nothing for a plain start).
  void reopened(const QStringList& arguments, const QString& workingFolder);

 private:
  enum class HandOver { Taken, NobodyListens, NoAnswer };
  HandOver handOver(const Start& start);
  void accept();

  QString socketName_;
  std::unique_ptr<QLocalServer> server_;
};

// Turns a start's arguments into the paths of the files it opens: absolute paths and file URLs are kept in
// order, relative paths resolved from `workingFolder`, other URLs dropped. The login-start argument is
// not a file.
QStringList filesToOpen(const QStringList& arguments, const QString& workingFolder);

}  // namespace ombrel
