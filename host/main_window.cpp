/*
 * Builds the application window and everything attached to it, then handles the one question that
 * closing it may raise. The constructor does nearly all the work in a strict sequence: theme, QML
 * engine, window, then one channel object per name in the fixed list. The window has to come
 * before the channels because several of them are handed its pointer. Later traffic runs through
 * callbacks and signals that reach back into the members, so these must stay alive as long as the
 * channels do.
 */
#include "host/main_window.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QUrl>
#include <stdexcept>

#include "core/motion/reduced_motion.h"
#include "core/theme/theme.h"
#include "host/screen_fit.h"

namespace ombrel {
namespace {

// The object exists only to carry one function. The dialog answers later through the callback,
// which calls answerNoTrayNotice on the presence passed in, so nothing here waits for the person.
const char* kCloseNoticeQml = R"(
import QtQuick
import Ombrel.Ui
QtObject {
  function ask(item, text, presence) {
    Dialogs.confirmDialog(item, {title: "Closing the window quits Ombrel", text: text, confirmLabel: "Quit"},
                          (yes) => presence.answerNoTrayNotice(yes))
  }
}
)";

}  // namespace

// The constructor's branches compare against these exact strings. A name added here without a
// branch still opens, as an unserved channel, while a branch whose name is not listed never runs.
const std::vector<std::string>& MainWindow::channelOrder() {
  static const std::vector<std::string> order{"open_elsewhere",
                                              "file_trash",
                                              "handoff",
                                              "device_state",
                                              "text_recognition",
                                              "folder_watch",
                                              "camera",
                                              "dock_drops",
                                              "cards",
                                              "trim",
                                              "photo_bursts",
                                              "chat_names",
                                              "background_activity",
                                              "menu_bar",
                                              "drag_out",
                                              "screen_lock"};
  return order;
}

MainWindow::MainWindow(ChannelRegistry& registry, HostDefaults& defaults, DockDropsInbox& inbox,
                       HostServices services, QObject* parent)
    : QObject(parent), registry_(registry), inbox_(inbox) {
  // The engine and the window first, dressed by its QML: minimum size and the background colour.
  // The kit's QML modules are compiled into the app library under this path.
  engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
  Theme::instance().setDark(WindowBackground::isDark(QGuiApplication::palette()));
  // The handler reads the palette afresh at each change, and the call above it covers the start,
  // before any change has been signalled.
  connect(&background_, &WindowBackground::colorChanged, this,
          [] { Theme::instance().setDark(WindowBackground::isDark(QGuiApplication::palette())); });
  // Every motion of the kit follows the desktop's reduced-motion setting, also when it changes.
  Theme::instance().setReducedMotion(ReducedMotion::instance().reduced());
  connect(&ReducedMotion::instance(), &ReducedMotion::reducedChanged, this,
          [](bool reduced) { Theme::instance().setReducedMotion(reduced); });
  // Initial properties reach the root object only if they are set before load(). The background is
  // passed as a plain pointer to a member, which stays valid for the QML because background_ is
  // declared before engine_ and so is destroyed after it.
  engine_.setInitialProperties(
      {{"background", QVariant::fromValue<QObject*>(&background_)}, {"page", services.page}});
  engine_.load(QUrl(QStringLiteral("qrc:/Ombrel/Host/qml/Main.qml")));
  auto roots = engine_.rootObjects();
  // The engine owns the window and window_ only borrows it. A failed load leaves no root objects,
  // and a root that is not a QQuickWindow casts to null; both end in the exception below, before
  // any channel is made.
  window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
  if (!window_) throw std::runtime_error("The main window did not load");
  fitWindowToScreen(*window_);

  // Then the channels, in their fixed order.
  for (const auto& name : channelOrder()) {
    if (name == "device_state") {
      deviceState_ =
          std::make_unique<DeviceStateChannel>(registry_, services.systemBus, services.powerSupplies);
    } else if (name == "menu_bar") {
      menuBar_ = std::make_unique<MenuBarPresence>(window_, registry_, defaults,
                                                   LoginItem(services.autostartFolder, services.program));
      // An empty program path arrives as an empty string, which makes the presence report
      // background uploads as "unavailable" and word its closing notice differently.
      menuBar_->setDrainTimer(services.unitFolder, services.program.string());
      // The presence has already ignored the close event when it emits this, so the window stays
      // open until tellClosingQuits leads to an answer.
      connect(menuBar_.get(), &MenuBarPresence::noTrayNoticeWanted, this, &MainWindow::tellClosingQuits);
    } else if (name == "background_activity") {
      BackgroundActivity::Options options;
      options.appActive = [this] { return window_ && window_->isActive(); };
      // "background_activity" comes before "menu_bar" in the order, so menuBar_ is still null when
      // this lambda is made. It therefore looks the member up at each call and does nothing until
      // the presence exists.
      options.bringToFront = [this] {
        if (menuBar_) menuBar_->showWindow();
      };
      backgroundActivity_ =
          std::make_unique<BackgroundActivity>(registry_, services.systemBus, services.sessionBus, options);
    } else if (name == "open_elsewhere") {
      openElsewhere_ = std::make_unique<OpenElsewhereChannel>(registry_);
    } else if (name == "file_trash") {
      fileTrash_ = std::make_unique<FileTrashChannel>(registry_, FileTrash(), services.sessionBus);
    } else if (name == "handoff") {
      handoff_ = std::make_unique<HandoffChannel>(registry_, services.sessionBus);
    } else if (name == "folder_watch") {
      folderWatch_ = std::make_unique<FolderWatchChannel>(registry_);
    } else if (name == "dock_drops") {
      dockDrops_ = std::make_unique<DockDropsChannel>(registry_, inbox_);
    } else if (name == "drag_out" && !services.openedFolder.empty()) {
      dragOut_ = std::make_unique<DragOutChannel>(registry_, services.openedFolder, window_);
    } else if (name == "trim") {
      trim_ = std::make_unique<TrimChannel>(registry_);
    } else if (name == "camera") {
      camera_ = std::make_unique<CameraChannel>(
          registry_, services.systemBus, CameraChannel::defaultSettingsCommands(), "/proc/net/route",
          [this](const std::string& prompt, std::function<void(ChannelReply)> reply) {
            // The scanner is built on first use and then reused, so a session that never scans a
            // code creates none.
            if (!codeScan_) codeScan_ = std::make_unique<CodeScan>(window_->contentItem(), &engine_);
            codeScan_->scan(prompt, std::move(reply));
          });
    } else if (name == "cards") {
      cards_ =
          std::make_unique<CardsChannel>(registry_, services.sessionBus, CardsPaths{}, services.systemBus);
    } else if (name == "text_recognition") {
      textRecognition_ = std::make_unique<TextRecognitionChannel>(registry_);
    } else if (name == "chat_names") {
      // No on-device language model here: the channel answers as a system without one.
      chatNames_ = std::make_unique<ChatNamesChannel>(registry_);
    } else if (name == "screen_lock") {
      screenLock_ = std::make_unique<ScreenLockWatch>(registry_, services.systemBus, services.sessionBus);
    } else {
      // "photo_bursts" has no branch and lands here, as does "drag_out" when no folder is opened,
      // because its condition then fails and no later branch matches.
      unserved_.push_back(std::make_unique<UnservedChannel>(registry_, channelName(name)));
    }
  }
}

// Members go in reverse order of declaration: the notice and the channels first, then the engine
// with its window, then the background. Moving engine_ below the channels in the header would
// destroy the window while they still hold it.
MainWindow::~MainWindow() = default;

void MainWindow::tellClosingQuits() {
  // The notice object is kept for later calls. If the QML fails to build, create() returns null
  // and the pointer stays empty, which the check below turns into an answer of true.
  if (!closeNotice_) {
    QQmlComponent component(&engine_);
    component.setData(kCloseNoticeQml, QUrl());
    closeNotice_.reset(component.create());
  }
  // Without a way to say it, the window closes as it would have.
  if (!closeNotice_ || !window_) return menuBar_->answerNoTrayNotice(true);
  // Parameters of an untyped QML function are QVariants to the meta-object system, so each
  // argument is wrapped as one; passing a plain QString or pointer type would not match "ask".
  QMetaObject::invokeMethod(closeNotice_.get(), "ask",
                            Q_ARG(QVariant, QVariant::fromValue(window_->contentItem())),
                            Q_ARG(QVariant, menuBar_->noTrayNotice()),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(menuBar_.get()))));
}

}  // namespace ombrel
