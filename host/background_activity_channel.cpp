/*
 * Keeps the machine awake while the app reports long work, draws its progress on the launcher and
 * posts notes whose click leads back to a route. Calls from the app enter through handle: the
 * first "update" starts a run in begin, later ones refresh lastHeard_, which checkSilence reads on
 * the watchdog's ticks. A run ends in stopActivity, on request or after silence. A click travels
 * from actionInvoked through pendingRoute_ to the app's next "takeRoute". The lock and the notes
 * are requested asynchronously, so inhibitor_, noteIds_ and routes_ change only when the answers
 * arrive.
 */
#include "host/background_activity_channel.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <array>

#include "core/log/log.h"

namespace ombrel {
namespace {

ScopedLog& activityLog() {
  static ScopedLog instance("host.background");
  return instance;
}

// Serves as the service name and as the interface name in the calls below.
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLauncherPath = QStringLiteral("/com/qorvapps/ombrel/launcher");

}  // namespace

bool isNotificationRoute(const std::string& route) {
  // The match is exact: "/uploads" passes, "/uploads/" does not.
  static const std::array<std::string, 5> allowed{"/", "/uploads", "/diagnostics/uploads",
                                                  "/settings/cleanup", "/settings/restore"};
  return std::find(allowed.begin(), allowed.end(), route) != allowed.end();
}

BackgroundActivity::BackgroundActivity(ChannelRegistry& registry, QDBusConnection system,
                                       QDBusConnection session, Options options, QObject* parent)
    : QObject(parent),
      channel_(registry, channelName("background_activity"), ChannelSide::Host),
      system_(std::move(system)),
      session_(std::move(session)),
      options_(std::move(options)),
      lastHeard_(std::chrono::steady_clock::now()) {
  watchdog_.setInterval(options_.watchdogTick);
  connect(&watchdog_, &QTimer::timeout, this, &BackgroundActivity::checkSilence);
  if (session_.isConnected()) {
    // This overload finds its slot by signature text, so actionInvoked must stay a declared slot
    // with exactly these parameter types.
    session_.connect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"),
                     this, SLOT(actionInvoked(uint, QString)));
  }
  channel_.setCallHandler(
      [self = QPointer<BackgroundActivity>(this)](const MethodCall& call, const ChannelResult& result) {
        if (self) return self->handle(call, result);
        result.notImplemented();
      });
}

BackgroundActivity::~BackgroundActivity() {
  if (session_.isConnected()) {
    session_.disconnect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"),
                        this, SLOT(actionInvoked(uint, QString)));
  }
}

void BackgroundActivity::handle(const MethodCall& call, const ChannelResult& result) {
  ChannelArgs args(call.arguments);
  if (call.method == "update") {
    // Restarts the silence clock on every update, while begin runs only on the first, so a steady
    // stream of updates asks logind for one lock.
    lastHeard_ = std::chrono::steady_clock::now();
    if (!working_) begin();
    showProgress(args.number("fraction"), args.text("badge"));
    // The answer does not wait for logind; inhibiting() tells whether the lock has really arrived.
    return result.success("held");
  }
  if (call.method == "stop") {
    stopActivity();
    return result.success();
  }
  if (call.method == "finish") {
    auto route = args.text("route").value_or("/uploads");
    // Only a route the app opens from a note travels with it.
    if (!isNotificationRoute(route)) route = "/uploads";
    const auto kind = args.text("kind");
    // Without an appActive callback the window counts as inactive, so the note is posted.
    const bool active = options_.appActive && options_.appActive();
    if (!active) {
      notify(args.text("title").value_or(""), args.text("text").value_or(""), route,
             kind == "check" ? "bucket_check" : "long_work_done");
    }
    // The run goes on after "finish": the lock and the progress stay until "stop" or the silence
    // limit.
    return result.success();
  }
  if (call.method == "notificationsAllowed" || call.method == "askPermission") {
    // Desktops ask nobody: notes are allowed wherever a notification server runs.
    return result.success(notificationServer());
  }
  if (call.method == "takeRoute") {
    // The exchange empties pendingRoute_, so a second call gets a null answer until another click.
    auto route = std::exchange(pendingRoute_, std::nullopt);
    return route ? result.success(*route) : result.success();
  }
  result.notImplemented();
}

void BackgroundActivity::begin() {
  working_ = true;
  watchdog_.start();
  // Without a system bus the run still counts, with its progress and watchdog, just without a
  // lock.
  if (!system_.isConnected()) return;
  auto call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep:idle") << QStringLiteral("Ombrel") << QStringLiteral("Long upload or sync")
       << QStringLiteral("block");
  // Never waits on the bus: the answer arrives while the work already runs.
  auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(call, 5000), this);
  // Marks the request with its run. If update, stop and update come before the first answer, runs_
  // goes 1, 2, 3; that answer finds working_ true but 1 != 3, and its descriptor is dropped
  // instead of being taken for the new run's lock.
  const quint64 run = ++runs_;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, run](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
    if (reply.isError()) {
      activityLog().w("the machine may sleep during long work: " + reply.error().name().toStdString());
      return;
    }
    // The lock holds as long as this descriptor stays open; a run already stopped lets it go at once.
    if (working_ && run == runs_) inhibitor_ = reply.value();
  });
}

void BackgroundActivity::stopActivity() {
  watchdog_.stop();
  working_ = false;
  ++runs_;
  // Overwriting the descriptor drops the copy held here; once the last copy is gone Qt closes it
  // and logind releases the lock.
  inhibitor_ = QDBusUnixFileDescriptor();
  showProgress(std::nullopt, std::nullopt);
}

void BackgroundActivity::checkSilence() {
  if (!working_) return;
  // With the default 30 s tick and 180 s limit, a run begun at 0 s and last updated at 10 s
  // survives the tick at 180 s (170 s of silence) and ends at 210 s (200 s).
  if (std::chrono::steady_clock::now() - lastHeard_ <= options_.silence) return;
  activityLog().i("no word of the long work for 3 minutes: letting the machine rest");
  stopActivity();
  // Sent after the state is cleared, so an "update" the app sends in response starts a new run.
  channel_.invokeMethod("stopped", ChannelValue("silent"));
}

void BackgroundActivity::showProgress(std::optional<double> fraction, std::optional<std::string> badge) {
  if (!session_.isConnected()) return;
  // Docks and launchers that follow the Unity launcher entry draw the bar and the count.
  auto signal = QDBusMessage::createSignal(kLauncherPath, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                           QStringLiteral("Update"));
  // No fraction hides the bar; one outside the range is pulled to its edge, so 1.2 is drawn as
  // 1.0.
  QVariantMap properties{{QStringLiteral("progress-visible"), fraction.has_value()},
                         {QStringLiteral("progress"), std::clamp(fraction.value_or(0.0), 0.0, 1.0)}};
  bool counted = false;
  qint64 count = 0;
  // The badge shows only as a whole number: "12" gives a visible 12, while "12+" or an empty text
  // leaves counted false and hides it.
  if (badge) count = QString::fromStdString(*badge).toLongLong(&counted);
  properties.insert(QStringLiteral("count-visible"), counted);
  properties.insert(QStringLiteral("count"), count);
  signal << QStringLiteral("application://ombrel.desktop") << properties;
  session_.send(signal);
}

void BackgroundActivity::notify(const std::string& title, const std::string& text, const std::string& route,
                                const std::string& identifier) {
  if (!session_.isConnected()) return;
  const auto earlier = noteIds_.find(identifier);
  // An id of 0 asks the server for a new note; any other id asks it to replace that note in place.
  const quint32 replaces = earlier == noteIds_.end() ? 0 : earlier->second;
  auto call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications,
                                             QStringLiteral("Notify"));
  QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("ombrel")}};
  // The actions are pairs of key and label, and "default" is the key servers report for a click on
  // the note itself. The final -1 leaves the display time to the server.
  call << QStringLiteral("Ombrel") << replaces << QStringLiteral("ombrel") << QString::fromStdString(title)
       << QString::fromStdString(text) << QStringList{QStringLiteral("default"), QStringLiteral("Open")}
       << hints << qint32(-1);
  auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(call, 5000), this);
  // The identifier and route are captured by copy, because the answer comes after notify has
  // returned.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, identifier, route, replaces](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            const QDBusPendingReply<quint32> reply = *done;
            if (reply.isError()) {
              activityLog().w("the note was not shown: " + reply.error().name().toStdString());
              return;
            }
            // The erase must come before the store, since a server that replaces a note normally
            // answers with the same id: for 7 replaced by 7, erasing last would delete the new
            // route. If the answer is 9, clicks on 7 no longer count.
            if (replaces != 0) routes_.erase(replaces);
            noteIds_[identifier] = reply.value();
            routes_[reply.value()] = route;
          });
}

void BackgroundActivity::actionInvoked(uint id, const QString& action) {
  // The signal reaches every listener on the bus: only this process's own notes count, and their route is
  // the one kept here, never anything the server sends.
  const auto route = routes_.find(id);
  if (route == routes_.end() || action != QStringLiteral("default")) return;
  // Stored before "open" is sent, because the app answers that message by asking for the route. A
  // later click overwrites a route not yet taken.
  pendingRoute_ = route->second;
  if (options_.bringToFront) options_.bringToFront();
  channel_.invokeMethod("open");
}

std::optional<std::pair<quint32, std::string>> BackgroundActivity::lastNote(
    const std::string& identifier) const {
  const auto id = noteIds_.find(identifier);
  if (id == noteIds_.end()) return std::nullopt;
  const auto route = routes_.find(id->second);
  // A known note without a stored route is returned with an empty route, not as nullopt.
  return std::make_pair(id->second, route == routes_.end() ? std::string() : route->second);
}

bool BackgroundActivity::notificationServer() const {
  if (!session_.isConnected() || !session_.interface()) return false;
  // Asks the bus whether the name has an owner now, and waits for the reply; a server that could
  // be started on demand but is not running gives false.
  return session_.interface()->isServiceRegistered(kNotifications).value();
}

}  // namespace ombrel
