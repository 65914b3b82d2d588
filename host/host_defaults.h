#pragma once

#include <filesystem>
#include <optional>

namespace ombrel {

// The host's own settings, in a small JSON file of the data folder, read anew at every use so that a
// change takes effect at once.
class HostDefaults {
 public:
  explicit HostDefaults(std::filesystem::path file) : file_(std::move(file)) {}

  // keepRunningWithWindowClosed: true when absent, unreadable or not a boolean.
  bool keepRunning() const;
  // Stores the value; the error number when the file cannot be written.
  std::optional<int> setKeepRunning(bool on);
  // Whether the person was told that, with no tray on this desktop, closing the window quits.
  bool noTrayTold() const;
  std::optional<int> setNoTrayTold();

 private:
  std::optional<int> store(const char* key, bool value);

  std::filesystem::path file_;
};

// Writes `text` to `file` through a temporary file and a rename, so a reader never sees half of it;
// the error number on failure.
std::optional<int> writeFileAtomically(const std::filesystem::path& file, const std::string& text);

}  // namespace ombrel
