#pragma once

// The scan schedule in the container: the battery state over the host's device-state channel, shared by a
// container's scanners, and the permission to scan on battery, which lasts until the library locks.

#include <chrono>
#include <functional>
#include <memory>

#include "core/container/provider_container.h"
#include "core_base/src/clock.h"
#include "features/sync/rules/scan_pace.h"

namespace ombrel {

class ChannelRegistry;

// Asks the host's "isOnBattery" and waits at most `answerWithin` (on a worker thread: the answer comes on
// the UI thread's event loop). A host without the channel gives no answer; a host error counts as failed.
std::function<PowerAnswer()> hostPowerAsk(ChannelRegistry& registry, Clock& clock = SystemClock::instance(),
                                          std::chrono::milliseconds answerWithin = std::chrono::seconds(15));

// The host's channels for the power question; none (the default) gives no answer.
extern const Provider<ChannelRegistry*> scanChannelsProvider;
extern const Provider<std::shared_ptr<MacPower>> macPowerProvider;

// Whether the person allowed scanning on battery; false again whenever the library is not unlocked.
class ScanOnBattery : public Notifier<bool> {
 public:
  bool build(Ref& ref) override;
  bool allow() {
    setState(true);
    return true;
  }
};
extern const NotifierProvider<ScanOnBattery> scanOnBatteryProvider;

}  // namespace ombrel
