/*
 * Decides whether uploads have to wait and notices when that may have changed. A host channel
 * answers questions about network, charger and free space; UploadGate turns the answer into a wait
 * text under the given settings, and a text in UploadHold goes before it. UploadGateWatch follows
 * the worker's progress records and, while a drain runs or is held, looks again on device events
 * or on a timer, from its own thread. Listeners are copied out under the mutex and called after it
 * is released, so they may call back in.
 */
#include "features/upload/providers/upload_gate.h"

#include "core/channel/channel_registry.h"
#include "core/channel/method_channel.h"
#include "core_base/src/log.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

void gateLog(LogLevel level, const std::string& message) {
  logMessage(level, kUploadGateLogScope, message);
}

const std::string& stateChannel() {
  static const std::string name = channelName("device_state");
  return name;
}
const std::string& eventsChannel() {
  static const std::string name = channelName("device_state/events");
  return name;
}

}  // namespace

// Fails as a whole: a missing key, a charging value that is not a boolean or a network name
// outside the table gives nothing, so no half-read state reaches waitText() or a listener.
std::optional<DeviceConditions> DeviceConditions::fromMap(const ChannelValue& value) {
  const auto* map = value.map();
  if (!map) return std::nullopt;
  auto network = map->find("network");
  auto charging = map->find("charging");
  if (network == map->end() || charging == map->end()) return std::nullopt;
  const auto* name = network->second.text();
  auto isCharging = charging->second.toBool();
  if (!name || !isCharging) return std::nullopt;
  static const std::map<std::string, NetworkKind> kinds{{"unmetered", NetworkKind::unmetered},
                                                        {"wifi_metered", NetworkKind::meteredWifi},
                                                        {"metered", NetworkKind::metered},
                                                        {"mobile", NetworkKind::mobile},
                                                        {"none", NetworkKind::none}};
  auto kind = kinds.find(*name);
  if (kind == kinds.end()) return std::nullopt;
  return DeviceConditions{kind->second, *isCharging};
}

// With both settings on, a mobile network and no charger, the text is "Waiting for the charger";
// once plugged in it becomes "Waiting for Wi-Fi". With wifiOnly off the network is not looked at.
std::optional<std::string> DeviceConditions::waitText(bool chargingOnly, bool wifiOnly) const {
  if (chargingOnly && !charging) return "Waiting for the charger";
  if (!wifiOnly) return std::nullopt;
  switch (network) {
    case NetworkKind::meteredWifi:
      return "Waiting: this Wi-Fi is metered";
    case NetworkKind::metered:
      return "Waiting: this network is metered";
    case NetworkKind::mobile:
    case NetworkKind::none:
      return "Waiting for Wi-Fi";
    case NetworkKind::unmetered:
      return std::nullopt;
  }
  return std::nullopt;
}

DeviceStateClient::DeviceStateClient(ChannelRegistry& registry, Clock& clock,
                                     std::chrono::milliseconds answerWithin)
    : registry_(registry), clock_(clock), answerWithin_(answerWithin) {
  eventsToken_ = registry_.setHandler(ChannelSide::App, eventsChannel(),
                                      [this](const MethodCall& call, const ChannelResult& result) {
                                        event(call.arguments);
                                        result.success();
                                      });
}

DeviceStateClient::~DeviceStateClient() {
  registry_.removeHandler(ChannelSide::App, eventsChannel(), eventsToken_);
}

// Turns the registry's callback into a blocking call: it sends, then sleeps until the reply
// cancels the token or answerWithin_ runs out. The answer is shared with the callback, so a late
// reply still has a live object to write to.
std::optional<ChannelReply> DeviceStateClient::ask(const std::string& method, ChannelValue arguments) {
  struct Answer {
    std::mutex mutex;
    std::optional<ChannelReply> reply;
    CancelToken arrived;
  };
  auto answer = std::make_shared<Answer>();
  registry_.send(ChannelSide::Host, stateChannel(), MethodCall{method, std::move(arguments)},
                 [answer](const ChannelReply& reply) {
                   {
                     std::lock_guard lock(answer->mutex);
                     answer->reply = reply;
                   }
                   answer->arrived.cancel();
                 });
  clock_.sleepFor(answerWithin_, &answer->arrived);
  std::lock_guard lock(answer->mutex);
  return answer->reply;
}

std::optional<DeviceConditions> DeviceStateClient::conditions() {
  auto reply = ask("state", {});
  // A host that does not serve the method passes without a log line. Whatever the cause, an empty
  // result makes UploadGate::waitReason() let uploads go on.
  if (!reply || reply->isNotImplemented()) return std::nullopt;
  if (const auto* error = reply->error()) {
    gateLog(LogLevel::warning, "no device state: " + error->message.value_or(error->code));
    return std::nullopt;
  }
  return DeviceConditions::fromMap(reply->value());
}

std::optional<int64_t> DeviceStateClient::freeBytes(const std::string& path) {
  auto reply = ask("freeBytes", ChannelValue(path));
  if (!reply || !reply->isSuccess()) return std::nullopt;
  return reply->value().toInt();
}

std::shared_ptr<void> DeviceStateClient::listen(std::function<void(const DeviceConditions&)> onEvent) {
  // A host that reports changes serves its end of the events channel; without it there are no events.
  if (!registry_.hasHandler(ChannelSide::Host, eventsChannel())) return nullptr;
  std::lock_guard lock(mutex_);
  auto id = next_++;
  listeners_[id] = std::move(onEvent);
  return releaseHandle([this, id] {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
  });
}

void DeviceStateClient::event(const ChannelValue& value) {
  auto conditions = DeviceConditions::fromMap(value);
  if (!conditions) return;
  std::vector<std::function<void(const DeviceConditions&)>> listeners;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, listener] : listeners_)
      listeners.push_back(listener);
  }
  for (const auto& listener : listeners)
    listener(*conditions);
}

void UploadHold::hold(const std::string& text) {
  // The front text before the change, by which changed() tells whether the state moved. With "A"
  // held, holding "B" leaves "A" in front and no listener is called; releasing "A" then tells them
  // "B".
  std::optional<std::string> before;
  {
    std::lock_guard lock(mutex_);
    if (!holders_.empty()) before = holders_.front();
    holders_.push_back(text);
  }
  changed(before);
}

void UploadHold::release(const std::string& text) {
  std::optional<std::string> before;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(holders_.begin(), holders_.end(), text);
    if (it == holders_.end()) return;
    before = holders_.front();
    holders_.erase(it);
  }
  changed(before);
}

std::optional<std::string> UploadHold::state() const {
  std::lock_guard lock(mutex_);
  if (holders_.empty()) return std::nullopt;
  return holders_.front();
}

std::shared_ptr<void> UploadHold::onChange(std::function<void(const std::optional<std::string>&)> listener) {
  std::lock_guard lock(mutex_);
  auto id = next_++;
  listeners_[id] = std::move(listener);
  return releaseHandle([this, id] {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
  });
}

// Must be entered with the mutex free: state() takes it, and std::mutex is not recursive.
void UploadHold::changed(const std::optional<std::string>& before) {
  auto now = state();
  if (now == before) return;
  std::vector<std::function<void(const std::optional<std::string>&)>> listeners;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, listener] : listeners_)
      listeners.push_back(listener);
  }
  for (const auto& listener : listeners)
    listener(now);
}

std::optional<std::string> UploadGate::waitReason() {
  auto settings = settings_ ? settings_() : UploadGateSettings{};
  // With neither setting on the conditions cannot matter, so the blocking question to the host is
  // spared.
  if (!settings.wifiOnly && !settings.chargingOnly) return std::nullopt;
  auto conditions = device_.conditions();
  if (!conditions) return std::nullopt;
  return conditions->waitText(settings.chargingOnly, settings.wifiOnly);
}

std::optional<std::string> uploadWaitReason(const UploadHold& hold, UploadGate* gate) {
  if (auto held = hold.state()) return held;
  return gate ? gate->waitReason() : std::nullopt;
}

UploadGateWatch::UploadGateWatch(QueueUploadWorker& worker, DeviceStateSource& device, Options options)
    : worker_(worker),
      device_(device),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock::instance()) {
  thread_ = std::thread([this] { run(); });
  progress_ = worker_.onProgress([this](const UploadProgress& p) { update(p); });
  update(worker_.progress());
}

UploadGateWatch::~UploadGateWatch() {
  // The progress subscription ends first, so that update() is not fed while the rest is taken
  // down. The event handle is moved out and released without the mutex, because the release takes
  // the source's own lock. The cancelled sleep lets run() see closing_ before the join.
  progress_.reset();
  std::shared_ptr<void> events;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    events = std::move(events_);
    if (sleep_) sleep_->cancel();
  }
  events.reset();
  thread_.join();
}

void UploadGateWatch::resumed() {
  std::lock_guard lock(mutex_);
  if (!heldBy_) return;
  lookAsked_ = true;
  if (sleep_) sleep_->cancel();
}

bool UploadGateWatch::listening() const {
  std::lock_guard lock(mutex_);
  return wanted_;
}

void UploadGateWatch::update(const UploadProgress& progress) {
  std::shared_ptr<void> dropped;
  bool subscribe = false;
  {
    std::lock_guard lock(mutex_);
    draining_ = progress.draining;
    heldBy_ = progress.heldBy;
    const bool want = draining_ || heldBy_.has_value();
    // A stream of records during one drain gets no further than this, so the device is subscribed
    // to once.
    if (want == wanted_ || closing_) return;
    wanted_ = want;
    if (want)
      subscribe = true;
    else
      dropped = std::move(events_);
    if (sleep_) sleep_->cancel();
  }
  if (!subscribe) return;
  // Called outside the mutex, as the source locks its own. A null handle leaves events_ empty, and
  // run() then falls back to timed looks.
  auto events = device_.listen([this](const DeviceConditions&) {
    std::lock_guard lock(mutex_);
    lookAsked_ = true;
    if (sleep_) sleep_->cancel();
  });
  std::lock_guard lock(mutex_);
  // The want may have ended while listen() ran; the new handle is then dropped instead of stored.
  // The cancel below makes run() choose its sleep again, since it may have begun a 30 s one while
  // events_ was still empty.
  if (wanted_ && !closing_) events_ = std::move(events);
  if (sleep_) sleep_->cancel();
}

// Copies the flags so that neither the worker nor the drain action is called with the mutex held;
// a progress record they cause would need it in update().
void UploadGateWatch::freshLook() {
  bool draining, held;
  {
    std::lock_guard lock(mutex_);
    draining = draining_;
    held = heldBy_.has_value();
  }
  try {
    if (draining) {
      worker_.checkDevice();
    } else if (held && (!options_.foreground || options_.foreground())) {
      if (options_.drainAction) options_.drainAction();
    }
  } catch (...) {
    gateLog(LogLevel::warning,
            "looking at the device again failed: " + exceptionType(std::current_exception()));
  }
}

void UploadGateWatch::run() {
  for (;;) {
    CancelToken token;
    bool look = false, timed = false;
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
      if (lookAsked_) {
        lookAsked_ = false;
        look = true;
      } else {
        // Without device events, a look every 30 s while uploads drain or are held.
        timed = wanted_ && !events_;
        // Published under the same lock that found lookAsked_ clear, so a request made from here
        // on cancels this token and ends the sleep below instead of being missed.
        sleep_ = token;
      }
    }
    if (look) {
      freshLook();
      continue;
    }
    bool woken = clock_.sleepFor(timed ? 30s : std::chrono::hours(24), &token);
    std::lock_guard lock(mutex_);
    sleep_.reset();
    // A full 30 s without a wake counts as a request, taken up on the next pass. The state is
    // tested again because events may have come, or the drain ended, during the sleep.
    if (timed && !woken && wanted_ && !events_) lookAsked_ = true;
  }
}

}  // namespace ombrel
