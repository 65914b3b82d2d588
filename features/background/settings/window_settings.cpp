/*
 * Reads and changes the host's window settings over the menu_bar channel and keeps the last known
 * values as the notifier's state. Calls go through one helper that limits the wait, and the host's
 * answers, words or booleans, are turned into typed values here. The load runs first: it stores
 * the channel registry and the timers that the later calls use, and it throws when there is no
 * registry or the host fails the first call. After a successful change a setter publishes a copy
 * of the state with one field replaced, so no full reload is needed.
 */
#include "features/background/settings/window_settings.h"

#include <QObject>
#include <memory>
#include <stdexcept>

#include "core/channel/bounded_call.h"
#include "core/channel/method_channel.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/startup/app_lifecycle.h"
#include "features/sync/service/sync_service_providers.h"

namespace ombrel::background {
namespace {

const ScopedLog kWindowSettingsLog("menubar");

// A host that does not answer costs a call this long.
constexpr std::chrono::seconds kHostWithin(15);

// Thrown out of build, so the settings fail to load as a whole. The setters do not throw it: they
// log or return an empty result.
class HostCallFailed : public std::runtime_error {
 public:
  explicit HostCallFailed(const std::string& method)
      : std::runtime_error("the host did not answer " + method) {}
};

// channels must not be null, and each caller tests it first. Null timers are allowed and fall back
// to the system ones.
BoundedReplyAwaiter askHost(ChannelRegistry* channels, UiTimers* timers, std::string method,
                            ChannelValue arguments = {}) {
  return BoundedReplyAwaiter(*channels, ChannelSide::Host, channelName("menu_bar"),
                             MethodCall{std::move(method), std::move(arguments)}, kHostWithin,
                             timers ? *timers : UiTimers::system());
}

// A reply that carries no text becomes nullopt, which both word parsers treat like an unknown
// word.
std::optional<std::string> wordOf(const ChannelValue& value) {
  return value.text() ? std::optional(*value.text()) : std::nullopt;
}

// Keep nullopt apart from false: "off" is a timer that can be switched on, while nullopt means
// there is no switch to offer. An empty word equals neither literal and so ends in nullopt.
std::optional<bool> hourlyRunFromWord(const std::optional<std::string>& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

// The log lines live outside the coroutines: GCC 12 mis-builds text literals in a coroutine's frame.
void logKeepRunningFailed(const std::string& type) {
  kWindowSettingsLog.w("keeping the app running failed: " + type);
}
void logLoginItemRefused(const ChannelError& error) {
  // The message is optional in a channel error; without one the line ends after the code.
  kWindowSettingsLog.w("login item refused: " + error.code + " " + error.message.value_or(""));
}
void logOpeningLoginItemsFailed(const ChannelReply& reply) {
  kWindowSettingsLog.w("opening Login Items failed: " + replyFailureType(reply));
}
void logHourlyRunFailed(const ChannelReply& reply) {
  kWindowSettingsLog.w("the hourly run was not switched: " + replyFailureType(reply));
}
// The argument map for the plain switches. setHourlyRun builds its own, since it also sends a
// place.
ChannelValue onArgument(bool on) {
  return ChannelMap{{"on", on}};
}

}  // namespace

LoginItem loginItemFromWord(const std::optional<std::string>& word) {
  if (word == "on") return LoginItem::on;
  if (word == "approval") return LoginItem::needsApproval;
  if (word == "off") return LoginItem::off;
  return LoginItem::unavailable;
}

// Gives null by itself, which build and the setters read as having no host.
const Provider<ChannelRegistry*> windowSettingsChannelsProvider("windowSettingsChannelsProvider",
                                                                [](Ref&) -> ChannelRegistry* {
                                                                  return nullptr;
                                                                });

QCoro::Task<MacWindowSettings> MacWindowSettingsNotifier::build(Ref& ref) {
  channels_ = ref.watch(windowSettingsChannelsProvider);
  timers_ = ref.read(syncTimersProvider);
  container_ = &ref.container();
  // Back in front, the settings are read again: the person may have changed them outside the app.
  if (AppLifecycle* lifecycle = ref.watch(syncLifecycleProvider)) {
    // The connection lives only as long as this context object, and after this block the dispose
    // callback holds the last reference to it. Without that capture the object would die at the
    // closing brace and Qt would drop the connection at once.
    auto context = std::make_shared<QObject>();
    ProviderContainer* container = &ref.container();
    QObject::connect(lifecycle, &AppLifecycle::changed, context.get(), [container](AppLifecycleState state) {
      if (state == AppLifecycleState::resumed) container->invalidate(macWindowSettingsProvider);
    });
    ref.onDispose([context] { QObject::disconnect(context.get(), nullptr, nullptr, nullptr); });
  }
  if (!channels_) throw HostCallFailed("settings");
  // Copied before the first wait, so both calls use the same registry and timers even if the
  // members are set again meanwhile.
  ChannelRegistry* channels = channels_;
  UiTimers* timers = timers_;
  ChannelReply reply = co_await askHost(channels, timers, "settings");
  if (!reply.isSuccess()) throw HostCallFailed("settings");
  ChannelArgs args(reply.value());
  MacWindowSettings settings;
  settings.keepRunning = args.boolean("keepRunning").value_or(true);
  settings.openAtLogin = loginItemFromWord(args.text("openAtLogin"));
  settings.trayShown = args.boolean("trayShown").value_or(true);
  // The timer's state is its own call: an older host without it leaves the switch out.
  ChannelReply hourly = co_await askHost(channels, timers, "backgroundUploads");
  // A failure here leaves hourlyRun empty but still returns the settings, unlike the first call,
  // which throws. The two calls run one after the other, so a slow host can hold the load for up
  // to 30 seconds, 15 for each.
  if (hourly.isSuccess()) settings.hourlyRun = hourlyRunFromWord(wordOf(hourly.value()));
  co_return settings;
}

QCoro::Task<> MacWindowSettingsNotifier::setKeepRunning(bool on) {
  if (!channels_) {
    logKeepRunningFailed(replyFailureType(ChannelReply::notImplemented()));
    co_return;
  }
  ChannelReply reply = co_await askHost(channels_, timers_, "setKeepRunning", onArgument(on));
  if (!reply.isSuccess()) {
    logKeepRunningFailed(replyFailureType(reply));
    co_return;
  }
  // The state is looked up after the wait, so a change to another field made during the call is
  // kept. With nothing loaded, nothing is published.
  if (const auto& loaded = state().value()) {
    MacWindowSettings changed = *loaded;
    changed.keepRunning = on;
    setData(changed);
  }
}

QCoro::Task<std::optional<LoginItem>> MacWindowSettingsNotifier::setOpenAtLogin(bool on) {
  if (!channels_) co_return std::nullopt;
  ChannelReply reply = co_await askHost(channels_, timers_, "setOpenAtLogin", onArgument(on));
  if (reply.isNotImplemented()) co_return std::nullopt;
  if (const ChannelError* error = reply.error()) {
    logLoginItemRefused(*error);
    // The switch asked for did not take effect, so the settings are read again from the host
    // rather than guessed.
    ref().container().invalidate(macWindowSettingsProvider);
    co_return std::nullopt;
  }
  // The host's word decides, not the value asked for: switching on can come back as "approval",
  // which is published and returned as needsApproval.
  const LoginItem item = loginItemFromWord(wordOf(reply.value()));
  MacWindowSettings changed = state().value().value_or(MacWindowSettings{});
  changed.openAtLogin = item;
  setData(changed);
  co_return item;
}

QCoro::Task<> MacWindowSettingsNotifier::openLoginItems() {
  if (!channels_) co_return;
  ChannelReply reply = co_await askHost(channels_, timers_, "openLoginItems");
  if (!reply.isSuccess()) logOpeningLoginItemsFailed(reply);
}

QCoro::Task<std::optional<bool>> MacWindowSettingsNotifier::setHourlyRun(bool on) {
  if (!channels_) co_return std::nullopt;
  // The unit's description says where the run checks the library: the home's word for it.
  const std::string place = container_ ? homeStoreWord(container_->read(homeStoreProvider)) : "bucket";
  ChannelReply reply =
      co_await askHost(channels_, timers_, "setBackgroundUploads", ChannelMap{{"on", on}, {"place", place}});
  if (!reply.isSuccess()) {
    logHourlyRunFailed(reply);
    co_return std::nullopt;
  }
  // Even a successful reply can give nullopt here, when its word is neither "on" nor "off"; that
  // is published too and takes the switch away.
  const auto hourly = hourlyRunFromWord(wordOf(reply.value()));
  if (const auto& loaded = state().value()) {
    MacWindowSettings changed = *loaded;
    changed.hourlyRun = hourly;
    setData(changed);
  }
  co_return hourly;
}

const AsyncNotifierProvider<MacWindowSettingsNotifier> macWindowSettingsProvider("macWindowSettingsProvider");

}  // namespace ombrel::background
