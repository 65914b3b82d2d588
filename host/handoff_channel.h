#pragma once

#include <QDBusConnection>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "core/channel/method_channel.h"

namespace ombrel {

// Files on the clipboard: as a file list for file managers and, for one picture, its own bytes plus images
// rendered only when somebody pastes them (at most 4096 pixels on the longest side). No plain text, so the
// paths are not pasted as text.
class ClipboardFiles : public QMimeData {
 public:
  static constexpr int kMaxSide = 4096;

  ClipboardFiles(const QStringList& paths, bool picture);

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  QString file_;
  QString ownType_;
  QStringList bitmapTypes_;
  mutable std::map<QString, QByteArray> bitmaps_;
};

// com.qorv_apps.ombrel/handoff: files and secrets to the clipboard, web links to the browser, files shown
// in the file manager. There is no share sheet on this desktop: `share` and `shareText` answer false.
class HandoffChannel : public QObject {
 public:
  using UrlOpener = std::function<bool(const QUrl&)>;
  using Later = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  static constexpr std::chrono::milliseconds kSecretLifetime{120'000};

  // `openUrl` opens addresses with the desktop (the browser, a folder); `later` runs work after a delay
  // on the main thread.
  HandoffChannel(ChannelRegistry& registry, QDBusConnection sessionBus, UrlOpener openUrl = {},
                 Later later = {});
  ~HandoffChannel() override;

  bool copy(const QStringList& paths, bool image);
  bool copySecret(const QString& text);
  bool openUrl(const QString& address);
  bool reveal(const QString& path);
  // Hands a sealed in-memory page to the desktop's print dialog: true once printed, false when the person
  // cancelled, none when there is no print dialog here.
  void print(int fd, const QString& title, std::function<void(std::optional<bool>)> done);

 private:
  void handle(const MethodCall& call, const ChannelResult& result);

  MethodChannel channel_;
  QDBusConnection bus_;
  UrlOpener openUrl_;
  Later later_;
  QPointer<QMimeData> secret_;
  int nextToken_ = 0;
};

}  // namespace ombrel
