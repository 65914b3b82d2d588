/*
 * Manages the autostart entry that opens the app at login. The entry file itself is the only
 * state: status reads it back from disk, and set removes it or writes entryText through
 * writeFileAtomically. The program's path passes through quoteExecArgument first, and a path that
 * cannot be quoted stops the write.
 */
#include "host/login_item.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "host/host_defaults.h"

namespace ombrel {
namespace {

// The folder can be written when it, or the nearest folder above it that exists, takes new entries.
bool writable(const std::filesystem::path& folder) {
  // A relative folder would depend on the current directory, so it counts as not writable.
  if (folder.empty() || !folder.is_absolute()) return false;
  std::error_code error;
  auto probe = folder;
  // Climbs to the nearest existing folder: with /home/u/.config missing, /home/u/.config/autostart
  // is judged by /home/u, where set would create the rest. The check inside ends the climb at the
  // root.
  while (!std::filesystem::exists(probe, error)) {
    if (!probe.has_parent_path() || probe.parent_path() == probe) return false;
    probe = probe.parent_path();
  }
  // Creating an entry in a folder takes both write and search permission.
  return std::filesystem::is_directory(probe, error) && ::access(probe.c_str(), W_OK | X_OK) == 0;
}

// Drops \r as well, because getline removes only the \n; " Hidden\r" becomes "Hidden", and text of
// blanks alone becomes empty.
std::string trim(std::string text) {
  auto begin = text.find_first_not_of(" \t\r");
  auto end = text.find_last_not_of(" \t\r");
  return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// An entry the desktop's autostart settings switched off stays in place but does not start anything.
bool disabledByDesktop(const std::filesystem::path& entry) {
  // A file that cannot be opened yields no lines and so reads as not disabled.
  std::ifstream in(entry);
  std::string line;
  bool inMainGroup = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (!line.empty() && line.front() == '[') {
      // Keys count only inside the main group; the same key under another heading is passed over.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    auto key = trim(line.substr(0, equals));
    auto value = trim(line.substr(equals + 1));
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Two layers of escaping apply, the quoting of the argument and that of the string value. The path
// /opt/a b$c becomes "/opt/a b\\$c", and one backslash becomes four. A valid result has at least
// its two quotes, so an empty one can only mean a control character.
std::string quoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // The cast keeps the bytes of UTF-8 letters, negative where char is signed, from being taken
    // for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
    switch (c) {
      // Escaped inside the quotes, and the backslash itself doubled again by the value's own escaping.
      case '"':
      case '`':
      case '$':
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      // A single % would start a field code such as %f, so it is doubled.
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  return quoted + "\"";
}

std::filesystem::path LoginItem::defaultFolder() {
  // A relative XDG_CONFIG_HOME is ignored and HOME is tried next.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config && config[0] == '/') {
    return std::filesystem::path(config) / "autostart";
  }
  if (const char* home = std::getenv("HOME"); home && *home && home[0] == '/') {
    return std::filesystem::path(home) / ".config" / "autostart";
  }
  return {};
}

std::string LoginItem::status() const {
  // Tested before the entry, so even an existing entry reports "unavailable" when the folder takes
  // no new files.
  if (!writable(folder_)) return "unavailable";
  std::error_code error;
  if (!std::filesystem::is_regular_file(entryPath(), error)) return "off";
  return disabledByDesktop(entryPath()) ? "off" : "on";
}

std::string LoginItem::entryText() const {
  auto exec = quoteExecArgument(program_.string());
  if (exec.empty()) return {};
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Ombrel\n"
         "Icon=ombrel\n"
         "Exec=" +
         exec + " " + kLoginLaunchArgument +
         "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<int> LoginItem::set(bool on) const {
  if (folder_.empty() || !folder_.is_absolute()) return ENOENT;
  std::error_code error;
  if (!on) {
    // remove returns false without an error when there was no entry, so switching off twice
    // succeeds.
    if (std::filesystem::remove(entryPath(), error) || !error) return std::nullopt;
    return error.value();
  }
  auto text = entryText();
  if (text.empty()) return EINVAL;
  std::filesystem::create_directories(folder_, error);
  if (error) return error.value();
  // Replaces the whole entry, so one that the desktop had disabled is enabled again.
  return writeFileAtomically(entryPath(), text);
}

}  // namespace ombrel
