#pragma once

// Where Files rows can be dropped: a folder row, the folder path bar, the sidebar's Files item and the
// list of the folder shown. A drop target takes only drags of Files rows whose move can go into its folder,
// and opens its folder after the drag has hovered for a while.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include "features/files/mover/files_move_request.h"

namespace ombrel::files {

inline constexpr int kDropOpenDelayMs = 700;

// What a drag of Files rows carries: the move it would make, and what became of it. The Files screen
// starts one per drag.
class FilesDragPayload : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool opened READ opened NOTIFY changed)
  Q_PROPERTY(bool dropped READ dropped NOTIFY changed)

 public:
  explicit FilesDragPayload(FilesMoveRequest request, QObject* parent = nullptr)
      : QObject(parent), request_(std::move(request)) {}
  const FilesMoveRequest& request() const { return request_; }
  bool opened() const { return opened_; }
  bool dropped() const { return dropped_; }
  void markOpened();
  void markDropped();

 Q_SIGNALS:
  void changed();

 private:
  FilesMoveRequest request_;
  bool opened_ = false;
  bool dropped_ = false;
};

// The state of one drop target. `folderId` is a folder's id, or null or undefined for the top level.
class FilesDropTargetState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant folderId READ folderId WRITE setFolderId NOTIFY folderIdChanged)
  // Hovering opens the folder (a folder row, a crumb); the sidebar's Files item never opens.
  Q_PROPERTY(bool opens READ opens WRITE setOpens NOTIFY opensChanged)
  // An acceptable drag is over the target.
  Q_PROPERTY(bool lit READ lit NOTIFY litChanged)

 public:
  explicit FilesDropTargetState(QObject* parent = nullptr);

  QVariant folderId() const;
  void setFolderId(const QVariant& id);
  bool opens() const { return opens_; }
  void setOpens(bool opens);
  bool lit() const { return lit_; }
  FolderKey folder() const { return folder_; }
  bool openPending() const { return timer_.isActive(); }

  // A drag came over the target; true when the target takes it.
  Q_INVOKABLE bool enter(QObject* drag);
  Q_INVOKABLE void leave();
  // The drag was let go over the target.
  Q_INVOKABLE void drop(QObject* drag);

 Q_SIGNALS:
  void folderIdChanged();
  void opensChanged();
  void litChanged();
  // Show this target's folder: the drag hovered long enough.
  void openRequested();
  void dropped(QObject* drag);

 private:
  void setLit(bool lit);

  FolderKey folder_;
  bool opens_ = false;
  bool lit_ = false;
  QPointer<FilesDragPayload> hovering_;
  QTimer timer_;
};

}  // namespace ombrel::files
