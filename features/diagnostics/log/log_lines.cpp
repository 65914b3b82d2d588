/*
 * Decides which log entries the page shows and how each one reads as text. The typed filter goes
 * through searchNeedle once, and lineVisible expects that result for each entry; lineParts then
 * splits an entry into its display pieces. The chips take another path, from severityCounts into
 * logChips, which reads the counts by the same enumeration values. The functions keep no state,
 * though the times they write depend on the process's time zone.
 */
#include "features/diagnostics/log/log_lines.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cctype>

#include "core/ui/count_format.h"

namespace ombrel::diagnostics {
namespace {

// Folds byte by byte, so a UTF-8 letter of several bytes is not folded as one letter. The inner
// cast matters because std::tolower is undefined for negative char values.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Lowers only the text, so the needle must already be in lower case, as searchNeedle returns it.
bool holds(const std::string& text, const std::string& needle) {
  return lowered(text).find(needle) != std::string::npos;
}

}  // namespace

std::string severityTag(LogSeverity severity) {
  switch (severity) {
    case LogSeverity::debug:
      return "DEBUG";
    case LogSeverity::info:
      return "INFO";
    case LogSeverity::warning:
      return "WARN";
    case LogSeverity::error:
      return "ERROR";
  }
  return "INFO";
}

std::string severityChipLabel(LogSeverity severity) {
  switch (severity) {
    case LogSeverity::debug:
      return "Debug";
    case LogSeverity::info:
      return "Info";
    case LogSeverity::warning:
      return "Warnings";
    case LogSeverity::error:
      return "Errors";
  }
  return "Info";
}

std::string severityKey(LogSeverity severity) {
  switch (severity) {
    case LogSeverity::debug:
      return "debug";
    case LogSeverity::info:
      return "info";
    case LogSeverity::warning:
      return "warning";
    case LogSeverity::error:
      return "error";
  }
  return "info";
}

// Searches by severityKey itself, so the two directions cannot drift apart; the match is
// case-sensitive and an unknown key gives nullopt.
std::optional<LogSeverity> severityOfKey(std::string_view key) {
  for (LogSeverity s : {LogSeverity::debug, LogSeverity::info, LogSeverity::warning, LogSeverity::error})
    if (severityKey(s) == key) return s;
  return std::nullopt;
}

std::string shortLoggerName(const std::string& name) {
  if (name == "ombrel") return "app";
  // The 7 is the length of "ombrel." with its dot, so "ombrelx" keeps its full name.
  if (name.starts_with("ombrel.")) return name.substr(7);
  return name;
}

std::string searchNeedle(std::string_view query) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!query.empty() && blank(query.front()))
    query.remove_prefix(1);
  while (!query.empty() && blank(query.back()))
    query.remove_suffix(1);
  return lowered(query);
}

bool lineVisible(const LogEntry& entry, const std::string& needle, const std::set<LogSeverity>& shown) {
  if (!shown.empty() && !shown.contains(severityOf(entry.level.value))) return false;
  if (needle.empty()) return true;
  return holds(entry.message, needle) || holds(entry.loggerName, needle) ||
         (entry.errorType && holds(*entry.errorType, needle));
}

std::array<int64_t, 4> severityCounts(const std::vector<LogEntry>& entries) {
  std::array<int64_t, 4> counts{};
  // The value of severityOf is the array index, so this relies on the enumeration staying within 0
  // to 3.
  for (const LogEntry& entry : entries)
    ++counts[static_cast<size_t>(severityOf(entry.level.value))];
  return counts;
}

std::vector<LogChip> logChips(const std::array<int64_t, 4>& counts, const std::set<LogSeverity>& shown,
                              Level root) {
  std::vector<LogChip> chips;
  for (LogSeverity s : {LogSeverity::error, LogSeverity::warning, LogSeverity::info, LogSeverity::debug}) {
    const int64_t n = counts[static_cast<size_t>(s)];
    if (s == LogSeverity::debug && !debugLinesKept(root) && n == 0) continue;
    chips.push_back({s, severityChipLabel(s) + " " + formatCount(n), shown.contains(s)});
  }
  return chips;
}

LogLineParts lineParts(const LogEntry& entry) {
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(entry.timeUs / 1000);
  const LogSeverity severity = severityOf(entry.level.value);
  std::string tag = severityTag(severity);
  // Pads to five characters and never cuts: "WARN" gains one space here and one below, which makes
  // it six wide like "ERROR ".
  tag.resize(std::max<size_t>(tag.size(), 5), ' ');
  return {when.toString(QStringLiteral("HH:mm:ss.zzz ")).toStdString(),
          tag + " ",
          severity == LogSeverity::error,
          shortLoggerName(entry.loggerName) + ": ",
          entry.message,
          entry.errorType.value_or("")};
}

std::string logFileName(int64_t nowMs) {
  return "ombrel-log-" +
         QDateTime::fromMSecsSinceEpoch(nowMs).toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString() +
         ".txt";
}

}  // namespace ombrel::diagnostics
