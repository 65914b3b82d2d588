#pragma once

// How the app lives beside its window: whether it keeps running (and uploading) with the window closed,
// whether the desktop starts it at login, and whether the hourly background run finishes queued uploads
// after the app quit. The host owns all three; this side reads and changes them over the menu_bar
// channel.

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

#include "core/container/provider_container.h"

namespace ombrel {
class ChannelRegistry;
class UiTimers;
}  // namespace ombrel

namespace ombrel::background {

enum class LoginItem { on, needsApproval, off, unavailable };

// "on", "approval", "off"; any other word, or none, is `unavailable`.
LoginItem loginItemFromWord(const std::optional<std::string>& word);

struct MacWindowSettings {
  bool keepRunning = true;
  LoginItem openAtLogin = LoginItem::unavailable;
  // The hourly run's systemd timer: none where the host cannot install it.
  std::optional<bool> hourlyRun;
  // Whether a tray item is there to bring a hidden window back; without one, closing the window quits.
  bool trayShown = true;

  bool operator==(const MacWindowSettings&) const = default;
};

// The host's channels; none without a host (the settings then fail to load). Every call waits at most 15 s
// for the host's answer, on the UI thread's timers of the sync service.
extern const Provider<ChannelRegistry*> windowSettingsChannelsProvider;

class MacWindowSettingsNotifier : public AsyncNotifier<MacWindowSettings> {
 public:
  // Reads the settings, and again whenever the app comes back to the front.
  QCoro::Task<MacWindowSettings> build(Ref& ref) override;

  QCoro::Task<> setKeepRunning(bool on);
  // The item the host reports after the change; none when it could not be made.
  QCoro::Task<std::optional<LoginItem>> setOpenAtLogin(bool on);
  QCoro::Task<> openLoginItems();
  // The state of the timer after the change; none when it could not be made.
  QCoro::Task<std::optional<bool>> setHourlyRun(bool on);

 private:
  ChannelRegistry* channels_ = nullptr;
  UiTimers* timers_ = nullptr;
  ProviderContainer* container_ = nullptr;
};

extern const AsyncNotifierProvider<MacWindowSettingsNotifier> macWindowSettingsProvider;

}  // namespace ombrel::background
