#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/channel/channel_registry.h"
#include "features/background/headless/timer_units.h"
#include "host/background_activity_channel.h"
#include "host/camera_channel.h"
#include "host/cards_channel.h"
#include "host/chat_names_channel.h"
#include "host/code_scan.h"
#include "host/device_state_channel.h"
#include "host/dock_drops_channel.h"
#include "host/dock_drops_inbox.h"
#include "host/drag_out_channel.h"
#include "host/file_trash_channel.h"
#include "host/folder_watch_channel.h"
#include "host/handoff_channel.h"
#include "host/host_defaults.h"
#include "host/login_item.h"
#include "host/menu_bar_channel.h"
#include "host/open_elsewhere_channel.h"
#include "host/screen_lock_channel.h"
#include "host/text_recognition_channel.h"
#include "host/trim_channel.h"
#include "host/unserved_channel.h"
#include "host/window_background.h"

namespace ombrel {

// What the window's set-up reaches outside the process; tests give private buses and folders. The buses
// start out unconnected: the program hands in the desktop's own.
struct HostServices {
  QDBusConnection systemBus{QString()};
  QDBusConnection sessionBus{QString()};
  std::filesystem::path powerSupplies = "/sys/class/power_supply";
  std::filesystem::path autostartFolder = LoginItem::defaultFolder();
  std::filesystem::path program;
  // The user's systemd units: the hourly background run's timer goes there.
  std::filesystem::path unitFolder = background::userUnitFolder();
  // The page the window shows; empty shows the bare background.
  QUrl page;
  // The app's opened folder, where dragged-out files are written; empty leaves the drag out unserved.
  std::filesystem::path openedFolder;
};

// Ombrel's one window with its Qt Quick engine, and the sixteen channels it opens, in their fixed order.
// Everything made here lives as long as the process; closing the window only hides it.
class MainWindow : public QObject {
  Q_OBJECT

 public:
  MainWindow(ChannelRegistry& registry, HostDefaults& defaults, DockDropsInbox& inbox, HostServices services,
             QObject* parent = nullptr);
  ~MainWindow() override;

  QQuickWindow* window() const { return window_; }
  QQmlApplicationEngine& engine() { return engine_; }
  MenuBarPresence& menuBar() { return *menuBar_; }
  DockDropsInbox& inbox() { return inbox_; }

  // The channel names in the order the window opens them.
  static const std::vector<std::string>& channelOrder();

 private:
  // The notice of the first close that quits for want of a tray, over the window.
  void tellClosingQuits();

  ChannelRegistry& registry_;
  DockDropsInbox& inbox_;
  WindowBackground background_;
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
  std::vector<std::unique_ptr<UnservedChannel>> unserved_;
  std::unique_ptr<DeviceStateChannel> deviceState_;
  std::unique_ptr<MenuBarPresence> menuBar_;
  std::unique_ptr<ScreenLockWatch> screenLock_;
  std::unique_ptr<CameraChannel> camera_;
  // Made on the first scanCode call, kept for the window's life.
  std::unique_ptr<CodeScan> codeScan_;
  std::unique_ptr<BackgroundActivity> backgroundActivity_;
  std::unique_ptr<OpenElsewhereChannel> openElsewhere_;
  std::unique_ptr<FileTrashChannel> fileTrash_;
  std::unique_ptr<HandoffChannel> handoff_;
  std::unique_ptr<FolderWatchChannel> folderWatch_;
  std::unique_ptr<DockDropsChannel> dockDrops_;
  std::unique_ptr<DragOutChannel> dragOut_;
  std::unique_ptr<TrimChannel> trim_;
  std::unique_ptr<CardsChannel> cards_;
  std::unique_ptr<TextRecognitionChannel> textRecognition_;
  std::unique_ptr<ChatNamesChannel> chatNames_;
  std::unique_ptr<QObject> closeNotice_;
};

}  // namespace ombrel
