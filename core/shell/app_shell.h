#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <map>
#include <string>

#include "core/router/router.h"
#include "core/shell/shell_session.h"
#include "core/ui/shell_shortcuts.h"

class QQmlComponent;

namespace ombrel {

// What a screen sets to replace the narrow shell's bottom navigation bar; the shell makes one and keeps it.
class ShellBottomSlot : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the shell owns it")
  Q_PROPERTY(QQmlComponent* component READ component WRITE setComponent NOTIFY componentChanged)

 public:
  using QObject::QObject;
  QQmlComponent* component() const { return component_; }
  void setComponent(QQmlComponent* component);

 Q_SIGNALS:
  void componentChanged();

 private:
  QPointer<QQmlComponent> component_;
};

// The frame of the unlocked application: which branch shows, where each branch was last, the
// destination choices, the keys that work anywhere in the library, and the pages the views stack.
class ShellController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application root")
  Q_PROPERTY(QString location READ location NOTIFY locationChanged)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY locationChanged)
  Q_PROPERTY(int branchIndex READ branchIndex NOTIFY pagesChanged)
  Q_PROPERTY(bool covered READ covered NOTIFY pagesChanged)
  Q_PROPERTY(bool hasShell READ hasShell NOTIFY pagesChanged)
  Q_PROPERTY(bool canPop READ canPop NOTIFY pagesChanged)
  Q_PROPERTY(QString currentLocation READ currentLocation NOTIFY pagesChanged)
  Q_PROPERTY(QVariantList rootPages READ rootPages NOTIFY pagesChanged)
  Q_PROPERTY(QVariantList branchPages READ branchPages NOTIFY pagesChanged)
  Q_PROPERTY(QVariantList destinations READ destinations CONSTANT)
  Q_PROPERTY(ShellBottomSlot* bottomSlot READ bottomSlot CONSTANT)
  Q_PROPERTY(bool settingsNeedAttention READ settingsNeedAttention NOTIFY attentionChanged)
  // The upload status bar shows under every page but the uploads page.
  Q_PROPERTY(bool showsUploadBar READ showsUploadBar NOTIFY locationChanged)
  // The restore strip shows under every page but the uploads page and the restore page.
  Q_PROPERTY(bool showsRestoreBar READ showsRestoreBar NOTIFY locationChanged)

 public:
  ShellController(Router& router, ShellSession& session, ShellServices& services, QObject* parent = nullptr);
  ~ShellController() override;

  // The shell whose key handler the application's shortcut layer calls; the newest shell holds it.
  static ShellController* routeKeyHandler();

  QString location() const { return QString::fromStdString(location_); }
  int selectedIndex() const;
  int branchIndex() const { return static_cast<int>(router_.currentBranch()); }
  bool covered() const;
  bool hasShell() const { return router_.hasShell(); }
  bool canPop() const { return router_.canPop(); }
  QString currentLocation() const { return QString::fromStdString(router_.currentLocation()); }
  QVariantList rootPages() const;
  QVariantList branchPages() const;
  QVariantList destinations() const;
  ShellBottomSlot* bottomSlot() const { return bottomSlot_; }
  bool settingsNeedAttention() const { return services_.settingsNeedAttention(); }
  bool showsUploadBar() const;
  bool showsRestoreBar() const;
  // Where each branch was last, by branch index.
  const std::map<size_t, std::string>& lastLocations() const { return lastLocations_; }

  Q_INVOKABLE void go(const QString& location);
  Q_INVOKABLE void push(const QString& location);
  Q_INVOKABLE bool pop();
  // Pushes a location whose page grows out of the tile registered under its decoded path, when one shows.
  Q_INVOKABLE void pushWithContainer(const QString& location);
  // A destination chosen in the rail or the bottom bar.
  Q_INVOKABLE void select(int index);
  Q_INVOKABLE void openBranch(int index);
  Q_INVOKABLE void goFromSidebar(const QString& location);
  // Ctrl+1..6.
  Q_INVOKABLE void goByShortcut(const QString& path);
  Q_INVOKABLE void focusSearch();
  // The shell's keys; `typing`: the focus is in an editable text field.
  Q_INVOKABLE bool handleRouteKey(int key, int modifiers, const QString& text, bool typing);
  // The shell's own key listener: Ctrl+B on windows that fit the sidebar, then the route keys.
  Q_INVOKABLE bool handleShellKey(int key, int modifiers, const QString& text, bool typing,
                                  double windowWidth, double windowHeight);
  // The same from a key press in the shell's frame; the window and its focus come from `item`.
  Q_INVOKABLE bool shellKeyPressed(QQuickItem* item, int key, int modifiers, const QString& text);
  // The layout for a window of this size: {wide, fitsSidebar, railScrolls}.
  Q_INVOKABLE QVariantMap frameFor(double width, double height) const;
  // Photos dropped on the Library destination.
  Q_INVOKABLE void dropOnLibrary(const QVariantList& fileIds);
  // The shortcut layer hands the keys it does not use to the shell holding the handler slot.
  Q_INVOKABLE void attachShortcuts(ombrel::AppShortcuts* shortcuts, QQuickItem* item);
  // The nearest bottom slot above `item`, or none outside the narrow shell.
  Q_INVOKABLE QObject* bottomSlotOf(QQuickItem* item) const;

 Q_SIGNALS:
  void locationChanged();
  void pagesChanged();
  void attentionChanged();
  void toggleSidebarRequested();

 private:
  void readLocation();
  void afterTwoFrames(std::function<void()> then);

  Router& router_;
  ShellSession& session_;
  ShellServices& services_;
  std::string location_ = "/";
  std::map<size_t, std::string> lastLocations_;
  ShellBottomSlot* bottomSlot_;
  QPointer<QQuickItem> keyItem_;
};

// A page of the router as the views stack it.
QVariantMap pageDescriptor(const RouterPage& page);
// "NearDuplicatesScreen" reads "Near duplicates".
std::string screenTitle(const std::string& screenName);

}  // namespace ombrel
