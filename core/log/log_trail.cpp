#include "core/log/log_trail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/log/log.h"
#include "core/log/trail_line.h"
#include "core/log/trail_lines.h"
#include "core_base/src/json.h"

namespace ombrel {
namespace {

constexpr const char* kFileName = "longwork.log";
constexpr std::uintmax_t kTrimAt = 262'144;
constexpr std::uintmax_t kKeep = 131'072;

struct Trail {
  std::mutex mutex;
  bool started = false;
  std::filesystem::path file;
  std::string label;
  // Guarded by `pulling`, not `mutex`: only a pull reads or replaces it.
  std::mutex pulling;
  TrailLines seen;
};

Trail& trail() {
  static auto* value = new Trail();
  return *value;
}

std::string base36(uint32_t value) {
  const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  do {
    text.insert(text.begin(), digits[value % 36]);
    value /= 36;
  } while (value);
  return text;
}

// The file's bytes as they are at the end of the read; none when it cannot be opened or read.
std::optional<std::string> readWhole(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::string text;
  // Lines appended meanwhile are read too: the size is where the read starts, not where it stops.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) text.resize(static_cast<size_t>(info.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == text.size()) text.resize(std::max<size_t>(4096, text.size() * 2));
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    used += static_cast<size_t>(got);
  }
  ::close(fd);
  text.resize(used);
  return text;
}

void write(const LogRecord& record) {
  if (record.level.value < Level::info.value) return;
  std::filesystem::path file;
  std::string label;
  {
    std::lock_guard lock(trail().mutex);
    file = trail().file;
    label = trail().label;
  }
  Json line = Json::object();
  line["t"] = record.timeUs / 1000;
  line["l"] = record.level.value;
  line["n"] = record.loggerName;
  line["m"] = Log::redact(record.message);
  line["e"] = label;
  if (record.error) line["x"] = record.error->typeName;
  std::string text = compactJson(line) + "\n";
  // One write of the whole line on an append-only descriptor: lines of several engines never interleave.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace

void LogTrail::trim(const std::filesystem::path& file) {
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  if (error || size <= kTrimAt - 1) return;
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  std::string bytes = content.str();
  in.close();
  size_t from = bytes.size() > kKeep ? bytes.size() - kKeep : 0;
  auto cut = bytes.find('\n', from);
  std::string kept = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
  // Rewritten in place, so engines that append keep writing to the same file.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << kept;
}

void LogTrail::start(const std::filesystem::path& folder, const std::string& prefix) {
  {
    std::lock_guard lock(trail().mutex);
    if (trail().started) return;
    trail().started = true;
    std::random_device random;
    trail().label = prefix + "-" + base36(std::uniform_int_distribution<uint32_t>(0, 1'048'575)(random));
    trail().file = folder / kFileName;
  }
  trim(folder / kFileName);
  // The file may predate this start with wider rights; it holds what the app did, so it stays the owner's.
  std::error_code ignored;
  if (std::filesystem::exists(folder / kFileName, ignored)) {
    std::filesystem::permissions(folder / kFileName,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
  }
  Log::addHandler(write);
}

std::string LogTrail::label() {
  std::lock_guard lock(trail().mutex);
  return trail().label;
}

std::filesystem::path LogTrail::file() {
  std::lock_guard lock(trail().mutex);
  return trail().file;
}

void LogTrail::mergeOthers() {
  std::filesystem::path file;
  std::string own;
  {
    std::lock_guard lock(trail().mutex);
    if (!trail().started) return;
    file = trail().file;
    own = trail().label;
  }
  // One pull at a time, so two never take the same line.
  std::lock_guard pull(trail().pulling);
  std::optional<std::string> text = readWhole(file);
  if (!text) return;
  std::vector<LogEntry> entries;
  // Only lines still in the file are remembered: trimmed ones never come back.
  TrailLines inFile = TrailLines::read(std::move(*text), trail().seen, [&](std::string_view line) {
    auto parsed = parseTrailLine(line, own);
    if (!parsed) return;
    entries.push_back({parsed->timeMs * 1000, Level::byValue(parsed->levelValue),
                       std::move(parsed->loggerName), std::move(parsed->message),
                       std::move(parsed->errorType)});
  });
  trail().seen = std::move(inFile);
  if (!entries.empty()) Log::buffer().merge(std::move(entries));
}

}  // namespace ombrel
