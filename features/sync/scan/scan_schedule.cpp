/*
 * Connects the scan rules to the container. The power question goes to the host as a message, the
 * calling thread sleeps until the reply or the time limit, and MacPower remembers the outcome. The
 * permission to scan on battery is a separate state that follows the session.
 */
#include "features/sync/scan/scan_schedule.h"

#include <mutex>

#include "core/channel/channel_registry.h"
#include "core/channel/method_channel.h"
#include "core/session/session_notifier.h"
#include "core_base/src/cancel_token.h"

namespace ombrel {

std::function<PowerAnswer()> hostPowerAsk(ChannelRegistry& registry, Clock& clock,
                                          std::chrono::milliseconds answerWithin) {
  // The registry and the clock are held by reference and must outlive the returned function.
  return [&registry, &clock, answerWithin]() -> PowerAnswer {
    struct Answer {
      std::mutex mutex;
      std::optional<ChannelReply> reply;
      CancelToken arrived;
    };
    // Shared with the reply handler, so a reply after the time limit still finds its memory alive.
    auto answer = std::make_shared<Answer>();
    registry.send(ChannelSide::Host, channelName("device_state"), MethodCall{"isOnBattery", {}},
                  [answer](const ChannelReply& reply) {
                    {
                      std::lock_guard lock(answer->mutex);
                      answer->reply = reply;
                    }
                    // Ends the sleep below early, and only once the reply is stored, so the woken
                    // thread finds it.
                    answer->arrived.cancel();
                  });
    clock.sleepFor(answerWithin, &answer->arrived);
    std::lock_guard lock(answer->mutex);
    if (!answer->reply || answer->reply->isNotImplemented()) return PowerAnswer{PowerAnswer::Kind::noHandler};
    if (answer->reply->isError()) return PowerAnswer{PowerAnswer::Kind::failed};
    const auto onBattery = answer->reply->value().toBool();
    // A reply that is not a bool counts as failed, not as mains power.
    if (!onBattery) return PowerAnswer{PowerAnswer::Kind::failed};
    return PowerAnswer{PowerAnswer::Kind::answered, *onBattery};
  };
}

const Provider<ChannelRegistry*> scanChannelsProvider("scanChannelsProvider",
                                                      [](Ref&) -> ChannelRegistry* { return nullptr; });

const Provider<std::shared_ptr<MacPower>> macPowerProvider(
    "macPowerProvider",
    [](Ref& ref) {
      ChannelRegistry* channels = ref.read(scanChannelsProvider);
      std::function<PowerAnswer()> ask;
      // Without channels the function stays empty, which MacPower treats as no answer.
      if (channels) ask = hostPowerAsk(*channels);
      return std::make_shared<MacPower>(SystemClock::instance(), std::move(ask));
    },
    Lifetime::keep);

bool ScanOnBattery::build(Ref& ref) {
  ref.listen(sessionProvider, [this](const AsyncValue<SessionState>& value) {
    // A loading or failed value carries the state before it.
    const bool unlocked = value.value() && std::holds_alternative<Unlocked>(*value.value());
    if (!unlocked) setState(false);
  });
  return false;
}

const NotifierProvider<ScanOnBattery> scanOnBatteryProvider("scanOnBatteryProvider", Lifetime::keep);

}  // namespace ombrel
