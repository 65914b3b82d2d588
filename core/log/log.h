#pragma once

// Logging: named loggers "ombrel.<scope>" under one root, a ring of the last 2000 redacted entries for
// the log screen, and the console. Paths, media and document file names and key-like tokens are
// redacted before a line is kept or printed; errors are kept only as their type name.

#include <QObject>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// The logger's levels (name and numeric value).
struct Level {
  std::string_view name;
  int value;
  bool operator==(const Level& other) const { return value == other.value; }

  static const Level all, finest, finer, fine, config, info, warning, severe, shout, off;
  // The standard level with this value; INFO when none has it.
  static Level byValue(int value);
};

enum class LogSeverity { debug, info, warning, error };
LogSeverity severityOf(int levelValue);
// "LogSeverity.debug" ...
std::string toString(LogSeverity severity);

// What a record keeps of an error: its type name and, for the console only, its text.
struct LogError {
  std::string typeName;
  std::string text;            // never kept in an entry
  std::optional<int> osErrno;  // file-system errors
  bool fileSystem = false;
  static LogError of(std::exception_ptr error);
};

struct LogRecord {
  int64_t timeUs;  // epoch microseconds
  Level level;
  std::string loggerName;
  std::string message;
  std::optional<LogError> error;
  std::optional<std::string> stackTrace;
  // False for what another handler already printed (Qt's own warnings).
  bool toConsole = true;
};

// One record as it is kept and shown: the message redacted, the error reduced to its type name.
struct LogEntry {
  int64_t timeUs;
  Level level;
  std::string loggerName;
  std::string message;
  std::optional<std::string> errorType;

  // "2024-05-01T10:11:12.345 INFO    ombrel.startup: message | Type: text".
  std::string format(const std::optional<std::string>& errorText = std::nullopt) const;
};

// The ring behind the log screen; listeners hear of changes once per turn of the event loop for adds,
// at once for clear, merge and level changes. Safe to feed from any thread.
class LogBuffer : public QObject {
  Q_OBJECT
 public:
  static constexpr size_t kCapacity = 2000;

  void add(LogEntry entry);
  std::vector<LogEntry> entries() const;
  void clear();
  std::string text() const;
  void merge(std::vector<LogEntry> entries);
  // The root logger's level; debug lines are FINE records, kept only while the root lets them through.
  Level level() const;
  void setRootLevel(Level level);
  void keepDebugLines(bool on);

 Q_SIGNALS:
  void changed();

 private:
  mutable std::mutex mutex_;
  std::deque<LogEntry> entries_;
  bool notificationPending_ = false;
};

class Log {
 public:
  static std::string redact(std::string_view text);
  static LogBuffer& buffer();
  // Whether records are printed to the console (on by default).
  static void setConsole(bool on);
  // Handlers of the root logger: every record at or above the root level reaches each of them.
  using Handler = std::function<void(const LogRecord&)>;
  static void addHandler(Handler handler);
  static void setRootLevel(Level level);
  static Level rootLevel();
  static void log(Level level, std::string loggerName, std::string message,
                  std::exception_ptr error = nullptr, std::optional<std::string> stackTrace = std::nullopt);
  // The handler of configureLogging: the buffer and the console.
  static void handle(const LogRecord& record);
  // The console's line of a record: the entry's line with the error's redacted text (for file-system
  // errors only "errno N").
  static std::string consoleLine(const LogRecord& record);
};

// A source area's logger: "ombrel." + scope.
class ScopedLog {
 public:
  explicit ScopedLog(std::string_view scope) : name_("ombrel." + std::string(scope)) {}
  const std::string& name() const { return name_; }
  void i(std::string message) const { Log::log(Level::info, name_, std::move(message)); }
  void d(std::string message) const { Log::log(Level::fine, name_, std::move(message)); }
  void w(std::string message, std::exception_ptr error = nullptr,
         std::optional<std::string> stack = std::nullopt) const {
    Log::log(Level::warning, name_, std::move(message), error, std::move(stack));
  }
  void e(std::string message, std::exception_ptr error,
         std::optional<std::string> stack = std::nullopt) const {
    Log::log(Level::severe, name_, std::move(message), error, std::move(stack));
  }

 private:
  std::string name_;
};

// Root level INFO, the buffer and console handler, the packages' log sink and the uncaught-error hooks.
// Only the first call does anything.
void configureLogging();
// What reached the top of an asynchronous flow without a handler: logged at SEVERE, then dropped.
void logUncaught(std::exception_ptr error);

}  // namespace ombrel
