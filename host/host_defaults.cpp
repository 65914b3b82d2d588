/*
 * Keeps two yes/no settings in a JSON file and offers the atomic file write that the login entry
 * uses as well. Nothing is cached: each getter parses the file again, and each setter goes through
 * store, which reads the whole object, changes one key and replaces the file.
 */
#include "host/host_defaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <string>

namespace ombrel {
namespace {

constexpr const char* kKeepRunning = "keepRunningWithWindowClosed";
constexpr const char* kNoTrayTold = "toldClosingQuitsWithoutTray";

// An empty path, a file that cannot be opened and broken JSON all give an empty object, so callers
// fall back to their defaults.
QJsonObject readObject(const std::filesystem::path& file) {
  if (file.empty()) return {};
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly)) return {};
  // Anything but a JSON object reads as no settings.
  return QJsonDocument::fromJson(in.read(64 * 1024)).object();
}

}  // namespace

std::optional<int> writeFileAtomically(const std::filesystem::path& file, const std::string& text) {
  // The temporary file sits beside the target because rename cannot cross file systems.
  auto temporary = file;
  temporary += ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  size_t written = 0;
  while (written < text.size()) {
    // write may take only part of the text: if 60 of 100 bytes went out, the next round starts at
    // offset 60 with 40 left.
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close and unlink may overwrite errno.
      int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return error;
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return error;
  }
  // Comes only after fsync and close succeeded, so the final name does not point at data that is
  // still unwritten.
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return error;
  }
  return std::nullopt;
}

bool HostDefaults::keepRunning() const {
  auto value = readObject(file_).value(kKeepRunning);
  // A value of another type, such as the string "false", also counts as true.
  return value.isBool() ? value.toBool() : true;
}

std::optional<int> HostDefaults::setKeepRunning(bool on) {
  return store(kKeepRunning, on);
}

bool HostDefaults::noTrayTold() const {
  return readObject(file_).value(kNoTrayTold).toBool(false);
}

std::optional<int> HostDefaults::setNoTrayTold() {
  return store(kNoTrayTold, true);
}

std::optional<int> HostDefaults::store(const char* key, bool value) {
  // No path means there is no data folder to store into.
  if (file_.empty()) return ENOENT;
  auto object = readObject(file_);  // other keys stay
  object.insert(QLatin1String(key), value);
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return error.value();
  return writeFileAtomically(file_, QJsonDocument(object).toJson().toStdString());
}

}  // namespace ombrel
