/*
 * Log calls, the packages' sink, Qt messages and uncaught exceptions all become LogRecords, which
 * dispatch hands to the registered handlers on the calling thread. The root level filters records
 * before dispatch, except Qt critical and fatal messages, which skip that check. Log::handle
 * redacts a record into an entry for the ring and prints it to stderr. The level, console flag and
 * handler list sit in one shared Root, while the ring has its own mutex. Until configureLogging or
 * addHandler registers a handler, records go nowhere.
 */
#include "core/log/log.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "core_base/src/log.h"

namespace ombrel {

const Level Level::all{"ALL", 0};
const Level Level::finest{"FINEST", 300};
const Level Level::finer{"FINER", 400};
const Level Level::fine{"FINE", 500};
const Level Level::config{"CONFIG", 700};
const Level Level::info{"INFO", 800};
const Level Level::warning{"WARNING", 900};
const Level Level::severe{"SEVERE", 1000};
const Level Level::shout{"SHOUT", 1200};
const Level Level::off{"OFF", 2000};

Level Level::byValue(int value) {
  for (const Level* level : {&all, &finest, &finer, &fine, &config, &info, &warning, &severe, &shout, &off})
    if (level->value == value) return *level;
  // A custom root level such as 850 therefore reads back as INFO, while the filters still compare
  // against 850.
  return info;
}

// Works on ranges, so values between the named levels also map: 850 is info and 950 is warning.
// CONFIG (700) counts as debug.
LogSeverity severityOf(int value) {
  if (value > 999) return LogSeverity::error;
  if (value > 899) return LogSeverity::warning;
  if (value < 800) return LogSeverity::debug;
  return LogSeverity::info;
}

std::string toString(LogSeverity severity) {
  switch (severity) {
    case LogSeverity::debug:
      return "LogSeverity.debug";
    case LogSeverity::info:
      return "LogSeverity.info";
    case LogSeverity::warning:
      return "LogSeverity.warning";
    case LogSeverity::error:
      return "LogSeverity.error";
  }
  return "LogSeverity.info";
}

namespace {

// "ombrel::storage::StoreUnavailable" -> "StoreUnavailable".
std::string shortTypeName(const char* mangled) {
  int status = 0;
  // The result is allocated with malloc, hence the free below; on failure it is null and the
  // mangled name is used.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  // Only a "::" before the first '<' may cut, so namespaces inside template arguments stay:
  // "a::Box<b::C>" gives "Box<b::C>".
  auto template_start = name.find('<');
  auto cut = name.rfind("::", template_start == std::string::npos ? std::string::npos : template_start);
  return cut == std::string::npos ? name : name.substr(cut + 2);
}

}  // namespace

// The pointer must not be null, because rethrowing is how the type is found. The file-system
// handler has to come before std::exception, its base class, or it would never be reached.
LogError LogError::of(std::exception_ptr error) {
  LogError result;
  try {
    std::rethrow_exception(error);
  } catch (const std::filesystem::filesystem_error& failure) {
    result.typeName = shortTypeName(typeid(failure).name());
    // The what() of such an error can contain paths, so text stays empty and only the error number
    // is kept.
    result.fileSystem = true;
    if (failure.code().value() != 0) result.osErrno = failure.code().value();
  } catch (const std::exception& failure) {
    result.typeName = shortTypeName(typeid(failure).name());
    result.text = failure.what();
  } catch (...) {
    result.typeName = "unknown";
  }
  return result;
}

std::string LogEntry::format(const std::optional<std::string>& errorText) const {
  // Rounds down for times before 1970 too, so micros is never negative: -1 gives second -1 and
  // 999999 micros, where plain division would give second 0 and -1.
  int64_t seconds = timeUs >= 0 ? timeUs / 1'000'000 : (timeUs - 999'999) / 1'000'000;
  int64_t micros = timeUs - seconds * 1'000'000;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  int year = local.tm_year + 1900;
  char stamp[64];
  // Years beyond four digits get a sign and six digits: 12024 becomes "+012024".
  if (year >= -9999 && year <= 9999) {
    std::snprintf(stamp, sizeof(stamp), "%04d", year);
  } else {
    std::snprintf(stamp, sizeof(stamp), "%c%06d", year < 0 ? '-' : '+', std::abs(year));
  }
  std::string line = stamp;
  std::snprintf(stamp, sizeof(stamp), "-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(micros / 1000));
  line += stamp;
  // Microseconds appear only when they are not zero: 345678 prints ".345678", 345000 prints
  // ".345".
  if (micros % 1000 != 0) {
    std::snprintf(stamp, sizeof(stamp), "%03d", static_cast<int>(micros % 1000));
    line += stamp;
  }
  line += ' ';
  std::string levelName(level.name);
  // Pads to the width of "WARNING" so that logger names line up; a longer name would not be cut.
  levelName.resize(std::max<size_t>(levelName.size(), 7), ' ');
  line += levelName;
  line += ' ';
  line += loggerName;
  line += ": ";
  line += message;
  if (errorType) {
    line += " | " + *errorType;
    if (errorText) line += ": " + *errorText;
  }
  return line;
}

// ---- The ring.

void LogBuffer::add(LogEntry entry) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    while (entries_.size() > kCapacity)
      entries_.pop_front();
    // A burst of adds shares one queued notification: only the add that finds the flag down
    // schedules it.
    if (!notificationPending_) {
      notificationPending_ = true;
      schedule = true;
    }
  }
  if (schedule) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          {
            // The flag drops before the signal goes out, so an entry added while listeners run
            // schedules a new notification instead of going unannounced.
            std::lock_guard lock(mutex_);
            notificationPending_ = false;
          }
          Q_EMIT changed();
        },
        Qt::QueuedConnection);
  }
}

std::vector<LogEntry> LogBuffer::entries() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

void LogBuffer::clear() {
  {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return;
    entries_.clear();
  }
  // Emitted after the lock is released: a directly connected listener that calls entries() takes
  // the same non-recursive mutex and would deadlock.
  Q_EMIT changed();
}

std::string LogBuffer::text() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const auto& entry : entries_) {
    if (!text.empty()) text += '\n';
    text += entry.format();
  }
  return text;
}

// Entries are not compared for equality, so one that the ring already holds would appear twice;
// callers pass only new ones. Sorting the argument happens before the lock to keep other threads
// waiting less.
void LogBuffer::merge(std::vector<LogEntry> more) {
  const auto earlier = [](const LogEntry& a, const LogEntry& b) { return a.timeUs < b.timeUs; };
  // The ring and a pull are nearly always in time order already. Each is sorted only when it is not, and
  // one merge then orders them as sorting them together would, with the ring's entry first on a tie.
  if (!std::is_sorted(more.begin(), more.end(), earlier)) std::stable_sort(more.begin(), more.end(), earlier);
  {
    std::lock_guard lock(mutex_);
    if (!std::is_sorted(entries_.begin(), entries_.end(), earlier))
      std::stable_sort(entries_.begin(), entries_.end(), earlier);
    std::deque<LogEntry> merged;
    // Moves the entries out of the ring, which is left hollow until the assignment below; the lock
    // has to cover both.
    std::merge(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()),
               std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()),
               std::back_inserter(merged), earlier);
    // Drops the oldest entries: 1990 held plus 50 merged makes 2040, so the first 40 go.
    if (merged.size() > kCapacity)
      merged.erase(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(merged.size() - kCapacity));
    entries_ = std::move(merged);
  }
  Q_EMIT changed();
}

Level LogBuffer::level() const {
  return Log::rootLevel();
}

// Log::setRootLevel alone sends no signal; a change made through here also reaches listeners of
// the ring.
void LogBuffer::setRootLevel(Level level) {
  if (Log::rootLevel() == level) return;
  Log::setRootLevel(level);
  Q_EMIT changed();
}

// Switching off returns to INFO, whatever level was set before.
void LogBuffer::keepDebugLines(bool on) {
  setRootLevel(on ? Level::fine : Level::info);
}

// ---- Redaction.

namespace {

struct Patterns {
  // Group 1 keeps the lead-in. The lookahead binds only to " to '", so " to 'done'" is left alone.
  // A quote inside the path does not end the match unless one of the listed endings follows it.
  QRegularExpression quotedPath{R"((path = '| to '(?=~|[A-Za-z]:|[\\/])).*?'(?=, path = | \(OS Error|$))",
                                QRegularExpression::MultilineOption};
  // Needs at least two separator-led segments: "/a/b" matches, "24/7" does not.
  QRegularExpression path{R"((?:~|[A-Za-z]:)?(?:[/\\][^\s/\\"'`<>|:*?]+){2,}[/\\]?)"};
  // Names may contain blanks, so plain words in front are taken along: "opened my cat.jpg" is
  // matched whole.
  QRegularExpression fileName{
      R"((?<![\p{L}\p{N}_])[\p{L}\p{N}_.()\[\] -]+\.(?:jpe?g|jpe|png|gif|webp|heic|heif|avif|dng|cr[23]|nef|arw|raf|orf|rw2|tiff?|bmp|mp4|mov|m4v|3gp|mkv|avi|webm|mts|pdf|docx?|xlsx?|pptx?|txt|rtf|csv|zip)\b)",
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption};
  QRegularExpression keyLike{R"([A-Za-z0-9+/_-]{20,}={0,2})"};
  // Anchored at both ends, so it accepts a token only when the whole of it is a UUID.
  QRegularExpression uuid{R"(^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$)"};
  Patterns() {
    for (auto* pattern : {&quotedPath, &path, &fileName, &keyLike, &uuid})
      pattern->optimize();
  }
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// Replaces every match with what `replace` makes of it.
QString replaceAll(const QString& text, const QRegularExpression& pattern,
                   const std::function<QString(const QRegularExpressionMatch&)>& replace) {
  auto matches = pattern.globalMatch(text);
  if (!matches.hasNext()) return text;
  QString result;
  // End of the previous match; the text between there and the next match is copied unchanged.
  qsizetype last = 0;
  while (matches.hasNext()) {
    auto match = matches.next();
    result += QStringView(text).mid(last, match.capturedStart() - last);
    result += replace(match);
    last = match.capturedEnd();
  }
  result += QStringView(text).mid(last);
  return result;
}

}  // namespace

// The order matters. Quoted paths go first because the plain path pattern stops at a blank and
// would leave the rest of the name. Key-like tokens go last because their characters include '/',
// so a long path would otherwise be taken for a key.
std::string Log::redact(std::string_view input) {
  const auto& p = patterns();
  QString text = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size()));
  text = replaceAll(text, p.quotedPath,
                    [](const QRegularExpressionMatch& m) { return m.captured(1) + "<path>'"; });
  text = replaceAll(text, p.path, [](const QRegularExpressionMatch&) { return QStringLiteral("<path>"); });
  text =
      replaceAll(text, p.fileName, [](const QRegularExpressionMatch&) { return QStringLiteral("<file>"); });
  text = replaceAll(text, p.keyLike, [&p](const QRegularExpressionMatch& m) {
    QString token = m.captured(0);
    // A UUID's 36 characters fit the key pattern too, but it is kept; other tokens leave only
    // their length, as in "<redacted:24>".
    if (p.uuid.match(token).hasMatch()) return token;
    return QStringLiteral("<redacted:%1>").arg(token.size());
  });
  return text.toStdString();
}

// ---- Loggers and handlers.

namespace {

// The level and console flag are atomics, so filtering takes no lock; the mutex guards only the
// handler list.
struct Root {
  std::atomic<int> level{Level::info.value};
  std::atomic<bool> console{true};
  std::mutex mutex;
  std::vector<Log::Handler> handlers;
};

Root& root() {
  // Never deleted, so records logged during static destruction still find it.
  static auto* value = new Root();
  return *value;
}

int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Handlers run on a copy of the list, without the lock, so a handler may itself log or add a
// handler without deadlock.
void dispatch(const LogRecord& record) {
  std::vector<Log::Handler> handlers;
  {
    std::lock_guard lock(root().mutex);
    handlers = root().handlers;
  }
  for (const auto& handler : handlers)
    handler(record);
}

// The packages' records: the sink's error is already a type name.
class PackageSink final : public LogSink {
 public:
  void write(LogLevel level, std::string_view scope, std::string_view message,
             std::string_view error) override {
    Level mapped = level == LogLevel::fine      ? Level::fine
                   : level == LogLevel::info    ? Level::info
                   : level == LogLevel::warning ? Level::warning
                                                : Level::severe;
    // The sink bypasses Log::log, so it has to apply the root level itself.
    if (mapped.value < root().level.load()) return;
    LogRecord record{nowUs(),      mapped,      "ombrel." + std::string(scope), std::string(message),
                     std::nullopt, std::nullopt};
    if (!error.empty()) record.error = LogError{std::string(error), {}, std::nullopt, false};
    dispatch(record);
  }
};

QtMessageHandler previousQtHandler = nullptr;

void qtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // A handler that warns again while one is kept must not go round in circles.
  static thread_local bool inside = false;
  if (type == QtWarningMsg && !inside && Level::warning.value >= root().level.load()) {
    inside = true;
    // QML's warnings among them: kept with the app's records (and so in the trail's file). Qt's own
    // handler still prints it.
    const bool qml = context.category &&
                     (std::strcmp(context.category, "qml") == 0 || std::strcmp(context.category, "js") == 0);
    LogRecord record{nowUs(),      Level::warning, qml ? "ombrel.qml" : "ombrel.qt", message.toStdString(),
                     std::nullopt, std::nullopt};
    record.toConsole = false;
    dispatch(record);
    inside = false;
  }
  // Qt's text travels as the error's text, so the ring keeps only "QtCritical" and the text can
  // show only on the console. A critical message ends here; a fatal one goes on to the previous
  // handler.
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::string library = context.category && *context.category ? context.category : "Qt";
    LogRecord record{nowUs(),
                     Level::severe,
                     "ombrel.uncaught",
                     "caught by the " + library,
                     LogError{"QtCritical", message.toStdString(), std::nullopt, false},
                     std::nullopt};
    dispatch(record);
    if (type == QtCriticalMsg) return;
  }
  if (previousQtHandler) previousQtHandler(type, context, message);
}

std::terminate_handler previousTerminate = nullptr;

// An exception that left every handler ends the process; it is written down first, with the console on,
// so the reason is not lost with the process.
[[noreturn]] void onTerminate() {
  // Null when terminate was called with no exception in flight; nothing is logged then.
  if (auto error = std::current_exception()) {
    Log::setConsole(true);
    logUncaught(error);
  }
  if (previousTerminate) previousTerminate();
  std::abort();
}

}  // namespace

LogBuffer& Log::buffer() {
  static LogBuffer* buffer = [] {
    auto* created = new LogBuffer();
    // The first call may come from a worker thread; moving the ring lets the application's event
    // loop deliver its queued notifications. Without an application object it stays on the
    // creating thread.
    if (auto* app = QCoreApplication::instance()) created->moveToThread(app->thread());
    return created;
  }();
  return *buffer;
}

void Log::setConsole(bool on) {
  root().console = on;
}

void Log::addHandler(Handler handler) {
  std::lock_guard lock(root().mutex);
  root().handlers.push_back(std::move(handler));
}

void Log::setRootLevel(Level level) {
  root().level = level.value;
}

Level Log::rootLevel() {
  return Level::byValue(root().level.load());
}

// The level is checked first, so a filtered record never costs a rethrow of its error.
void Log::log(Level level, std::string loggerName, std::string message, std::exception_ptr error,
              std::optional<std::string> stackTrace) {
  if (level.value < root().level.load()) return;
  LogRecord record{
      nowUs(), level, std::move(loggerName), std::move(message), std::nullopt, std::move(stackTrace)};
  if (error) record.error = LogError::of(error);
  dispatch(record);
}

namespace {

// The ring's entries pass through here: the message is redacted, and the error's text and the
// stack trace are dropped.
LogEntry entryOf(const LogRecord& record) {
  return LogEntry{record.timeUs, record.level, record.loggerName, Log::redact(record.message),
                  record.error ? std::optional(record.error->typeName) : std::nullopt};
}

}  // namespace

std::string Log::consoleLine(const LogRecord& record) {
  std::optional<std::string> errorText;
  if (record.error) {
    // A missing file ends in "filesystem_error: errno 2"; without a number only the type name is
    // printed.
    if (record.error->fileSystem) {
      if (record.error->osErrno) errorText = "errno " + std::to_string(*record.error->osErrno);
    } else if (!record.error->text.empty()) {
      errorText = redact(record.error->text);
    }
  }
  return entryOf(record).format(errorText);
}

void Log::handle(const LogRecord& record) {
  // The ring gets the entry even when the console is off.
  buffer().add(entryOf(record));
  if (!root().console.load() || !record.toConsole) return;
  std::string line = consoleLine(record) + '\n';
  if (record.stackTrace && record.level.value >= 1000) line += redact(*record.stackTrace) + '\n';
  // The line and its stack trace go out in one call, so output from other threads does not land
  // between them.
  std::fputs(line.c_str(), stderr);
}

void configureLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    Log::setRootLevel(Level::info);
    // Creates the ring now, so its thread is settled here and not by whichever thread logs first.
    Log::buffer();
    Log::addHandler(Log::handle);
    // setLogSink receives a bare pointer, so the sink must outlive this lambda.
    static PackageSink sink;
    setLogSink(&sink);
    previousQtHandler = qInstallMessageHandler(qtMessages);
    previousTerminate = std::set_terminate(onTerminate);
  });
}

void logUncaught(std::exception_ptr error) {
  static const ScopedLog uncaught("uncaught");
  uncaught.e("not caught anywhere", error);
}

}  // namespace ombrel
