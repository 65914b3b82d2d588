#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <memory>

#include "core/container/provider_container.h"
#include "core/shell/app_shell.h"
#include "core/shell/shell_session.h"
#include "core/shell/sidebar_controller.h"

#include <QUrl>

class QQmlEngine;
class QJSEngine;

namespace ombrel {

// The session as the splash screen shows it: waiting, or failed with the reason and two ways out.
class SplashModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application root")
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  // "locked" or "missing" when the start-up failed at the keyring, else empty.
  Q_PROPERTY(QString keyringTrouble READ keyringTrouble NOTIFY changed)
  Q_PROPERTY(bool unlockingKeyring READ unlockingKeyring NOTIFY changed)

 public:
  explicit SplashModel(ShellSession& session, QObject* parent = nullptr);
  bool failed() const;
  QString errorText() const;
  QString keyringTrouble() const;
  bool unlockingKeyring() const;
  Q_INVOKABLE void tryAgain();
  Q_INVOKABLE void unlockKeyring();
  // After the user confirmed forgetting this device. Work that never reached the home store stops it and
  // asks `discardAsked` first.
  Q_INVOKABLE void forgetDevice();
  // After the user chose to delete that work as well.
  Q_INVOKABLE void forgetDiscarding();

 Q_SIGNALS:
  void changed();
  void discardAsked(const QString& title, const QString& text);

 private:
  void signOut(bool discardUnsent);
  ShellSession& session_;
};

// The session, the library services and the one router of the process. Until the application wires its
// session, the session stays starting and the splash waits.
extern const Provider<std::shared_ptr<ShellSession>> shellSessionProvider;
extern const Provider<std::shared_ptr<ShellServices>> shellServicesProvider;
extern const Provider<std::shared_ptr<Router>> routerProvider;

// What the window's root view shows: the router's pages with the shell and the splash, from the
// container the application installed. QML reaches it as the `AppRoot` singleton.
class AppRoot : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(ShellController* shell READ shell NOTIFY installedChanged)
  Q_PROPERTY(SplashModel* splash READ splash NOTIFY installedChanged)
  Q_PROPERTY(SidebarController* sidebar READ sidebar NOTIFY installedChanged)

 public:
  static AppRoot& instance();
  static AppRoot* create(QQmlEngine*, QJSEngine*);

  // Builds the router and the shell from the container and shows the undo stack's outcomes as toasts;
  // the container outlives the installation.
  void install(ProviderContainer& container);
  void uninstall();
  ShellController* shell() const { return shell_.get(); }
  SplashModel* splash() const { return splash_.get(); }
  Router* router() const { return router_.get(); }
  SidebarController* sidebar() const { return sidebar_.get(); }
  // The albums the sidebar's tree shows; none leaves the tree empty. Not owned.
  void setSidebarAlbums(SidebarAlbumSource* albums);

 Q_SIGNALS:
  void installedChanged();

 private:
  AppRoot() = default;
  std::shared_ptr<Router> router_;
  std::shared_ptr<ShellSession> session_;
  std::shared_ptr<ShellServices> services_;
  std::unique_ptr<ShellController> shell_;
  std::unique_ptr<SplashModel> splash_;
  std::unique_ptr<SidebarController> sidebar_;
  QPointer<SidebarAlbumSource> sidebarAlbums_;
  ProviderContainer* container_ = nullptr;
  Subscription settingsWatch_;
  void makeSidebar();
};

// The window's content: the router's pages, the shell and the splash.
inline QUrl shellUrl() {
  return QUrl(QStringLiteral("qrc:/qt/qml/Ombrel/Ui/qml/AppRootView.qml"));
}

}  // namespace ombrel
