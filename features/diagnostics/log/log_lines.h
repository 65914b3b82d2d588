#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.h"

namespace ombrel::diagnostics {

// "DEBUG", "INFO", "WARN", "ERROR": the tag every line carries.
std::string severityTag(LogSeverity severity);
// "Debug", "Info", "Warnings", "Errors".
std::string severityChipLabel(LogSeverity severity);
// "debug", "info", "warning", "error": the name QML passes back.
std::string severityKey(LogSeverity severity);
std::optional<LogSeverity> severityOfKey(std::string_view key);

// "ombrel" reads "app", "ombrel.upload" reads "upload" (and "ombrel.upload @service" "upload @service").
std::string shortLoggerName(const std::string& name);

// The filter text as the search uses it: trimmed and in lower case.
std::string searchNeedle(std::string_view query);
// Chosen severities (none: all) and a needle in the message, the full logger name or the error type.
bool lineVisible(const LogEntry& entry, const std::string& needle, const std::set<LogSeverity>& shown);

// Entries of the whole buffer by severity, indexed by the enumeration's value.
std::array<int64_t, 4> severityCounts(const std::vector<LogEntry>& entries);

struct LogChip {
  LogSeverity severity;
  std::string label;  // "Warnings 3"
  bool selected;
};
// Errors, warnings, info, then debug only while debug lines are kept or the buffer holds one.
std::vector<LogChip> logChips(const std::array<int64_t, 4>& counts, const std::set<LogSeverity>& shown,
                              Level root);

// One line's pieces: "10:11:12.345 ", "WARN  ", "upload: ", the message and the error's type name.
struct LogLineParts {
  std::string time;
  std::string tag;
  bool error;
  std::string head;
  std::string message;
  std::string errorType;  // empty when none
};
LogLineParts lineParts(const LogEntry& entry);

// "ombrel-log-20240501-101112.txt" for a local time given as epoch milliseconds.
std::string logFileName(int64_t nowMs);

// Whether the root level keeps debug lines.
inline bool debugLinesKept(Level root) {
  return root.value <= 500;
}

}  // namespace ombrel::diagnostics
