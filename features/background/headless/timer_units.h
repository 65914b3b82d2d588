#pragma once

// The systemd user timer that starts the headless run hourly: written into the user's systemd folder and
// enabled by the link under timers.target.wants, removed again when the person switches it off.

#include <filesystem>
#include <string>

namespace ombrel::background {

inline constexpr const char* kDrainServiceUnit = "ombrel-drain.service";
inline constexpr const char* kDrainTimerUnit = "ombrel-drain.timer";

// $XDG_CONFIG_HOME/systemd/user, or ~/.config/systemd/user.
std::filesystem::path userUnitFolder();

// `place` is the home's word for where the library is kept ("bucket", "folder"; see homeStoreWord).
std::string drainServiceText(const std::string& program, const std::string& place = "bucket");
std::string drainTimerText();

// Writes both units and the enabling link; throws std::runtime_error with a clear message on failure.
void installDrainTimer(const std::filesystem::path& unitFolder, const std::string& program,
                       const std::string& place = "bucket");
// Removes the units and the link; missing files are fine.
void removeDrainTimer(const std::filesystem::path& unitFolder);
bool drainTimerInstalled(const std::filesystem::path& unitFolder);

}  // namespace ombrel::background
