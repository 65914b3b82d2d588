#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/albums/sidebar/albums_sidebar_source.h"

class QQmlEngine;
class QJSEngine;

namespace ombrel {

class AppLifecycle;

class AppLockView;
class ChannelRegistry;

// What only the application's entry can wire: the session behind the shell and the splash, the session
// the app lock follows, and the app lock's environment with the host's channels (none: no screen-lock
// events), and the application's lifecycle unless another is given; the device state over the host's
// channels, and the lock step's stop of the upload work.
std::vector<ProviderOverride> rootOverrides(ChannelRegistry* channels, AppLifecycle* lifecycle = nullptr);
// A container without a window (the headless run): no host channels, no sync rounds of its own, and a
// session that knows nobody is there to type a passphrase.
std::vector<ProviderOverride> headlessOverrides();

// The application root: keeps the long-lived services alive, clears the undo stack whenever the library
// stops being unlocked, and gives the window its app-lock cover. QML reaches it as `OmbrelRoot`.
class OmbrelRoot : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged)

 public:
  static OmbrelRoot& instance();
  static OmbrelRoot* create(QQmlEngine*, QJSEngine*);

  // Installs the shell's root too; the container outlives the installation.
  void install(ProviderContainer& container);
  void uninstall();
  bool covered() const;

  // The album name dialog behind the sidebar's "New album": it lives with the album screens, which link
  // this root, so their wiring hands it in (none: the sidebar's button makes nothing).
  using AlbumNameDialog = std::function<QCoro::Task<std::optional<std::string>>(std::string title)>;
  void setAlbumNameDialog(AlbumNameDialog ask);
  // The album menu behind a secondary click on a sidebar row, handed in the same way.
  using AlbumMenu = std::function<void(QObject* context, sync::db::CollectionRow album, QPointF at)>;
  void setAlbumMenu(AlbumMenu show);

 Q_SIGNALS:
  void coveredChanged();

 private:
  OmbrelRoot() = default;
  std::unique_ptr<AppLockView> appLock_;
  // The library's albums in the sidebar's tree.
  std::unique_ptr<AlbumsSidebarSource> sidebarAlbums_;
  AlbumNameDialog albumNameDialog_;
  AlbumMenu albumMenu_;
  Subscription session_;
  Subscription uploads_;
  Subscription sync_;
  Subscription mirrors_;
  Subscription moves_;
  Subscription storeChecks_;
  Subscription packs_;
  Subscription folderWatch_;
  Subscription cards_;
};

}  // namespace ombrel
