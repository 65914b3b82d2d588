#pragma once

#include <filesystem>
#include <string>

namespace ombrel {

// The log trail: background engines append their records (INFO and up, redacted) as JSON lines to
// "longwork.log" in the support folder, one whole line per append, shared by every engine on the
// machine; a log screen merges the other engines' lines into its buffer.
class LogTrail {
 public:
  // Once per process: labels this engine prefix + "-" + a random base-36 number, trims the file back
  // to its last 128 KiB of whole lines when it has reached 256 KiB, and starts appending records.
  static void start(const std::filesystem::path& folder, const std::string& prefix);
  // Reads the lines of other engines that were not taken before into Log::buffer().
  static void mergeOthers();
  // This engine's label; empty before start.
  static std::string label();
  static std::filesystem::path file();

  // The trimming step on its own (file-system errors are ignored).
  static void trim(const std::filesystem::path& file);
};

}  // namespace ombrel
