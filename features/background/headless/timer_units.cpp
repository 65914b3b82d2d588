/*
 * Builds the text of a systemd service and its timer, and puts them on disk or takes them away
 * again. Installing makes the folders, writes the service, then the timer, and only then creates
 * the link that enables the timer. Removal starts with that link. The functions keep no state
 * between calls: what is installed is read from the files each time, and failures while installing
 * come out as std::runtime_error.
 */
#include "features/background/headless/timer_units.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace ombrel::background {
namespace {

// systemd splits ExecStart on spaces and reads backslashes and quotes: the program path is quoted.
std::string quotedForUnit(const std::string& text) {
  std::string out = "\"";
  // Percent signs are doubled because systemd expands % specifiers even inside quotes; a path such
  // as /opt/50%off becomes "/opt/50%%off".
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

void writeAtomically(const std::filesystem::path& path, const std::string& text) {
  auto temp = path;
  // The temporary file sits next to its target, so the rename stays within one filesystem and
  // replaces the old unit in one step. A reader finds either the old text or the new one, not half
  // a file.
  temp += ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings a failed write, such as a full disk, to light before the rename can
    // replace a good unit. The enclosing block closes the stream before the file is moved.
    if (!out.flush()) throw std::runtime_error("could not write " + path.string());
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  if (error) throw std::runtime_error("could not write " + path.string() + ": " + error.message());
}

}  // namespace

std::filesystem::path userUnitFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative value falls through to the home folder; the XDG rules tell
  // programs to ignore relative paths.
  if (config && *config && std::filesystem::path(config).is_absolute())
    return std::filesystem::path(config) / "systemd" / "user";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".config" / "systemd" / "user";
}

std::string drainServiceText(const std::string& program, const std::string& place) {
  if (program.empty() || program.find('\n') != std::string::npos)
    throw std::runtime_error("the program path cannot go into a unit file");
  // The cast matters where char is signed: without it the bytes of UTF-8 letters would be
  // negative, count as below 0x20 and be refused.
  if (place.empty() || std::any_of(place.begin(), place.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '%' || c == '\\';
      }))
    throw std::runtime_error("the store's word cannot go into a unit file");
  // With Type=oneshot, systemd runs ExecStartPost only after the ExecStart program has ended
  // successfully, so the two commands do not overlap.
  return "[Unit]\n"
         "Description=Ombrel: finish queued uploads and check the " +
         place +
         "\n"
         "\n"
         "[Service]\n"
         "Type=oneshot\n"
         "ExecStart=" +
         quotedForUnit(program) +
         " --drain\n"
         "ExecStartPost=-" +
         quotedForUnit(program) +
         " --monthly-check\n"
         "Nice=10\n"
         "IOSchedulingClass=idle\n";
}

std::string drainTimerText() {
  return "[Unit]\n"
         "Description=Ombrel: finish queued uploads every hour\n"
         "\n"
         "[Timer]\n"
         "OnStartupSec=15min\n"
         "OnUnitActiveSec=1h\n"
         "RandomizedDelaySec=5min\n"
         "Persistent=true\n"
         "\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

void installDrainTimer(const std::filesystem::path& unitFolder, const std::string& program,
                       const std::string& place) {
  std::error_code error;
  // One call makes the unit folder as well, since it is the parent of the wants folder.
  std::filesystem::create_directories(unitFolder / "timers.target.wants", error);
  if (error) throw std::runtime_error("could not make " + unitFolder.string() + ": " + error.message());
  writeAtomically(unitFolder / kDrainServiceUnit, drainServiceText(program, place));
  writeAtomically(unitFolder / kDrainTimerUnit, drainTimerText());
  const auto link = unitFolder / "timers.target.wants" / kDrainTimerUnit;
  // An existing link would make create_symlink fail. The outcome of the removal is not looked at,
  // because the next call sets the same error variable again.
  std::filesystem::remove(link, error);
  std::filesystem::create_symlink(std::filesystem::path("..") / kDrainTimerUnit, link, error);
  if (error) throw std::runtime_error("could not enable the timer: " + error.message());
}

void removeDrainTimer(const std::filesystem::path& unitFolder) {
  std::error_code ignored;
  std::filesystem::remove(unitFolder / "timers.target.wants" / kDrainTimerUnit, ignored);
  std::filesystem::remove(unitFolder / kDrainTimerUnit, ignored);
  std::filesystem::remove(unitFolder / kDrainServiceUnit, ignored);
}

bool drainTimerInstalled(const std::filesystem::path& unitFolder) {
  std::error_code ignored;
  // Both the timer file and its link must be there; the service file is not looked at. is_symlink
  // examines the link itself, so it does not matter where the link leads.
  return std::filesystem::exists(unitFolder / kDrainTimerUnit, ignored) &&
         std::filesystem::is_symlink(unitFolder / "timers.target.wants" / kDrainTimerUnit, ignored);
}

}  // namespace ombrel::background
