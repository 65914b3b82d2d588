#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/channel/method_channel.h"
#include "core/channel/work_queue.h"
#include "host/file_trash.h"

namespace ombrel {

// Asks the desktop portal for folders (or files, with `folders` false); answers an empty list when the user
// cancels, and none when no portal (or no chooser behind it) answers.
class PortalFolderChooser : public QObject {
  Q_OBJECT

 public:
  explicit PortalFolderChooser(QDBusConnection bus, QObject* parent = nullptr);

  void choose(const QString& prompt, const QString& startFolder, bool multiple,
              std::function<void(std::optional<QStringList>)> done, bool folders = true);
  // The portal's open panel for files (not folders) matching the glob patterns, under one filter name;
  // any file without patterns.
  void chooseFiles(const QString& title, bool multiple, const QString& filterName,
                   const QStringList& patterns, std::function<void(std::optional<QStringList>)> done);
  // The portal's save panel with a suggested file name: the one chosen path, or an empty list when the
  // user cancels; none without a portal.
  void save(const QString& name, std::function<void(std::optional<QStringList>)> done);

 private:
  void ask(const QString& method, QVariantMap options, std::function<void(std::optional<QStringList>)> done,
           const QString& title = {});

  QDBusConnection bus_;
  int nextToken_ = 0;
};

// com.qorv_apps.ombrel/file_trash: `choose`, `chooseFiles` and `save` (the error "unavailable" without a
// portal, so the app opens its own chooser), `canWrite`, and the moves `trash`, `putBack` and
// `trashEmptyFolder`, which run one after another on their own queue.
class FileTrashChannel : public QObject {
 public:
  FileTrashChannel(ChannelRegistry& registry, FileTrash trash = FileTrash(),
                   QDBusConnection bus = QDBusConnection::sessionBus());

  static ChannelValue toValue(const TrashOutcome& outcome);

 private:
  void handle(const MethodCall& call, const ChannelResult& result);

  MethodChannel channel_;
  FileTrash trash_;
  PortalFolderChooser chooser_;
  WorkQueue queue_{"file_trash"};
};

}  // namespace ombrel
