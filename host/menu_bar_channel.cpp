#include "host/menu_bar_channel.h"

#include <QEvent>
#include <QProcess>

#include "core/log/log.h"
#include "features/background/headless/timer_units.h"

namespace ombrel {
namespace {

ScopedLog& presenceLog() {
  static ScopedLog instance("host.presence");
  return instance;
}

const QString kNothingRunning = QStringLiteral("Nothing running");

QPointer<MenuBarPresence>& sharedPresence() {
  static QPointer<MenuBarPresence> presence;
  return presence;
}

QString toggleTitle(const std::string& uploads) {
  return uploads == "pause" ? QStringLiteral("Pause uploads") : QStringLiteral("Resume uploads");
}

}  // namespace

MenuBarPresence::MenuBarPresence(QWindow* window, ChannelRegistry& registry, HostDefaults& defaults,
                                 LoginItem loginItem, QObject* parent)
    : QObject(parent),
      window_(window),
      channel_(registry, channelName("menu_bar"), ChannelSide::Host),
      defaults_(defaults),
      loginItem_(std::move(loginItem)),
      line_(kNothingRunning) {
  sharedPresence() = this;
  if (window_) {
    window_->installEventFilter(this);
    connect(window_, &QWindow::visibilityChanged, this, &MenuBarPresence::visibilityChanged);
    connect(window_, &QWindow::activeChanged, this, [this] {
      // Whatever brought the window back, the presence leaves its hidden state. A late activation of
      // the window it just hid does not count.
      if (window_ && window_->isVisible() && window_->isActive() && hidden_) showWindow();
    });
  }
  channel_.setCallHandler(
      [self = QPointer<MenuBarPresence>(this)](const MethodCall& call, const ChannelResult& result) {
        if (self) return self->handle(call, result);
        result.notImplemented();
      });
}

MenuBarPresence::~MenuBarPresence() {
  if (window_) window_->removeEventFilter(this);
}

MenuBarPresence* MenuBarPresence::shared() {
  return sharedPresence().data();
}

void MenuBarPresence::handle(const MethodCall& call, const ChannelResult& result) {
  ChannelArgs args(call.arguments);
  if (call.method == "update") {
    auto line = args.text("line");
    line_ = line ? QString::fromStdString(*line) : kNothingRunning;
    auto uploads = args.text("uploads");
    uploads_ = uploads && (*uploads == "pause" || *uploads == "resume") ? uploads : std::nullopt;
    Q_EMIT menuChanged();
    return result.success();
  }
  if (call.method == "settings") {
    return result.success(ChannelMap{{"keepRunning", keepRunning()},
                                     {"openAtLogin", loginItem_.status()},
                                     {"trayShown", trayShown_ && trayShown_()}});
  }
  if (call.method == "setKeepRunning") {
    bool on = args.boolean("on").value_or(true);
    if (auto error = defaults_.setKeepRunning(on)) return result.error("refused", std::to_string(*error));
    return result.success(on);
  }
  if (call.method == "setOpenAtLogin") {
    bool on = args.boolean("on").value_or(false);
    if (auto error = loginItem_.set(on)) return result.error("refused", std::to_string(*error));
    return result.success(loginItem_.status());
  }
  // The hourly run that finishes queued uploads while the app is closed.
  if (call.method == "backgroundUploads") return result.success(backgroundUploads());
  if (call.method == "setBackgroundUploads") {
    const bool on = args.boolean("on").value_or(false);
    if (backgroundUploads() == "unavailable") return result.error("unavailable", "no program to start");
    try {
      if (on) {
        // The unit's description names the home's kind of store, as the app tells it.
        background::installDrainTimer(unitFolder_, drainProgram_, args.text("place").value_or("bucket"));
      } else {
        background::removeDrainTimer(unitFolder_);
      }
    } catch (const std::exception& error) {
      presenceLog().w(std::string("the background run's timer was not changed: ") + error.what());
      return result.error("refused", error.what());
    }
    return result.success(backgroundUploads());
  }
  if (call.method == "openLoginItems") {
    // Linux desktops have no common login-items pane, and the entry never waits for an approval.
    return result.success();
  }
  result.notImplemented();
}

std::string MenuBarPresence::backgroundUploads() const {
  if (drainProgram_.empty() || unitFolder_.empty()) return "unavailable";
  return background::drainTimerInstalled(unitFolder_) ? "on" : "off";
}

std::vector<MenuEntry> MenuBarPresence::dockMenu() const {
  std::vector<MenuEntry> menu{{line_, false, {}}};
  if (uploads_) menu.push_back({toggleTitle(*uploads_), true, *uploads_});
  return menu;
}

void MenuBarPresence::toggleUploads() {
  if (uploads_) channel_.invokeMethod(*uploads_);
}

void MenuBarPresence::finishLaunching(bool loginLaunch) {
  if (loginLaunch && hidesOnClose()) hideWindow();
}

void MenuBarPresence::hideWindow() {
  if (!window_) return;
  if (window_->visibility() == QWindow::FullScreen) {
    // Leave full screen first; the window hides once it has.
    hideAfterFullScreen_ = true;
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowFullScreen);
    return;
  }
  hidden_ = true;
  window_->hide();
}

void MenuBarPresence::showWindow() {
  hidden_ = false;
  hideAfterFullScreen_ = false;
  if (!window_) return;
  if (window_->windowStates() & Qt::WindowMinimized) {
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  }
  window_->show();
  window_->raise();
  // Activation raises the window too, where the desktop allows it (Wayland decides on its own).
  window_->requestActivate();
}

void MenuBarPresence::visibilityChanged(QWindow::Visibility visibility) {
  if (!hideAfterFullScreen_ || visibility == QWindow::FullScreen || visibility == QWindow::Hidden) return;
  // Leaving full screen may report this before it shows the window again: hide after it is done.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Shown again meanwhile, or still full screen: a later change decides.
        if (!hideAfterFullScreen_ || !window_ || window_->visibility() == QWindow::FullScreen) return;
        hideAfterFullScreen_ = false;
        hideWindow();
      },
      Qt::QueuedConnection);
}

QString MenuBarPresence::noTrayNotice() const {
  return QStringLiteral(
             "This desktop shows no tray icon to bring the window back from, so Ombrel cannot keep running "
             "without it. ") +
         (drainProgram_.empty()
              ? QStringLiteral("Uploads still waiting go on when Ombrel starts again.")
              : QStringLiteral("Uploads under way go on in the background until they are done."));
}

void MenuBarPresence::answerNoTrayNotice(bool close) {
  if (!close) return;
  closeForGood();
  if (window_) window_->hide();
}

void MenuBarPresence::closeForGood() {
  if (keepRunning() && uploadsUnderWay() && !drainProgram_.empty()) {
    // The uploads would stop with the process: the headless run takes them over once the app let go.
    const bool started = startHeadless_ ? startHeadless_()
                                        : QProcess::startDetached(QString::fromStdString(drainProgram_),
                                                                  {QStringLiteral("--drain")});
    if (started)
      presenceLog().i("window closed with no tray item shown: the background run finishes the uploads");
    else
      presenceLog().w("window closed with no tray item shown: the background run did not start");
  } else if (keepRunning()) {
    presenceLog().i("window closed with no tray item shown: quitting instead of running on");
  }
  Q_EMIT closedForGood();
}

bool MenuBarPresence::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close) {
    if (hidesOnClose()) {
      event->ignore();
      hideWindow();
      return true;
    }
    // Keep-running is on but nothing could bring a hidden window back: the person learns it once.
    if (keepRunning() && !defaults_.noTrayTold()) {
      defaults_.setNoTrayTold();
      event->ignore();
      Q_EMIT noTrayNoticeWanted();
      return true;
    }
    closeForGood();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ombrel
