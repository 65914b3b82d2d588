#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ombrel {

// Open at login as an XDG autostart entry. The entry starts Ombrel with kLoginLaunchArgument, which is
// how a start at login is told apart from one by the person.
class LoginItem {
 public:
  static constexpr const char* kLoginLaunchArgument = "--autostart";
  static constexpr const char* kEntryName = "com.qorvapps.ombrel.desktop";

  // `folder` is the autostart folder; `program` the executable the entry starts.
  LoginItem(std::filesystem::path folder, std::filesystem::path program)
      : folder_(std::move(folder)), program_(std::move(program)) {}

  // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart; empty when neither can be told.
  static std::filesystem::path defaultFolder();

  // "on" (an enabled entry), "off" (none, or one the desktop disabled) or "unavailable" (the folder
  // cannot be written).
  std::string status() const;

  // Writes (on) or removes (off) the entry; the error number when that fails.
  std::optional<int> set(bool on) const;

  // The entry's text, or empty when the program's path cannot be written into an Exec line.
  std::string entryText() const;

  std::filesystem::path entryPath() const { return folder_ / kEntryName; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path program_;
};

// One argument of an Exec line, quoted as desktop entries want it; empty for text no Exec line can carry
// (control characters).
std::string quoteExecArgument(const std::string& argument);

}  // namespace ombrel
