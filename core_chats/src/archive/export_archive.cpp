/*
 * Lists the regular files of an export folder under cleaned relative paths, then streams them,
 * reads them as text or copies them out by those paths. FolderArchive::open walks the folder once
 * and fills paths_ and sizes_; later lookups go by that listing, so a file added afterwards is not
 * found. openRead hands chunks to a sink, and readText and extractTo build on it with their own
 * byte limits. A failed open, read or write throws ChatFileError, a passed limit ChatFormatError.
 */
#include "core_chats/src/archive/export_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core_media/src/text_util.h"

namespace ombrel::chats {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const std::string& path, int error) {
  throw ChatFileError(std::strerror(error), path, error);
}

// Closes the descriptor when the scope ends, whatever ends it.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Empty parts are kept: "a//b/" gives "a", "", "b", "", and an empty path gives one empty part.
// cleanEntryPath drops them.
std::vector<std::string> splitParts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

// Backslashes become slashes before the split, so "..\x" is refused just as "../x" is. A ".." is
// never resolved, while "a\.\b//c" becomes "a/b/c"; a path with nothing left, such as ".", gives
// nothing.
std::optional<std::string> cleanEntryPath(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  if (raw.front() == '/' || raw.front() == '\\') return std::nullopt;
  std::string text(raw);
  for (char& c : text)
    if (c == '\\') c = '/';
  std::string out;
  for (const auto& part : splitParts(text)) {
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find('\0') != std::string::npos) return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool isExportClutter(const std::string& cleanPath) {
  size_t firstSlash = cleanPath.find('/');
  if (cleanPath.substr(0, firstSlash) == "__MACOSX") return true;
  size_t lastSlash = cleanPath.rfind('/');
  std::string_view last =
      std::string_view(cleanPath).substr(lastSlash == std::string::npos ? 0 : lastSlash + 1);
  return last == ".DS_Store" || last.starts_with("._");
}

std::shared_ptr<FolderArchive> FolderArchive::open(const std::string& folder) {
  auto archive = std::shared_ptr<FolderArchive>(new FolderArchive());
  archive->path_ = folder;
  fs::path root(folder);
  archive->name_ = root.filename().string();
  // A folder given as "/x/export/" has an empty filename; its parent path is "/x/export", which
  // yields "export".
  if (archive->name_.empty()) archive->name_ = root.parent_path().filename().string();
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) throw ChatFileError(ec.message(), folder, ec.value());
  for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw ChatFileError(ec.message(), folder, ec.value());
    std::error_code statError;
    // symlink_status does not follow links, so a link to a file is skipped like a folder is.
    auto status = it->symlink_status(statError);
    if (statError || status.type() != fs::file_type::regular) continue;
    auto relative = it->path().lexically_relative(root).generic_string();
    auto clean = cleanEntryPath(relative);
    if (!clean || isExportClutter(*clean)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Two names on disk can clean to one path; the first met keeps it, so paths_ holds no path
    // twice.
    if (archive->sizes_.count(*clean)) continue;
    if (static_cast<int64_t>(archive->paths_.size()) >= kMaxExportFiles)
      throw ChatFormatError("the export holds too many files");
    archive->paths_.push_back(*clean);
    archive->sizes_[*clean] = st.st_size;
  }
  // A failed increment makes the iterator equal to the end and stops the loop, so without this
  // check a half-read folder would pass as complete.
  if (ec) throw ChatFileError(ec.message(), folder, ec.value());
  return archive;
}

int64_t FolderArchive::sizeOf(const std::string& path) const {
  auto it = sizes_.find(path);
  // An unknown path gives 0, the same as an empty file, so 0 does not prove that the file exists.
  return it == sizes_.end() ? 0 : it->second;
}

std::optional<std::string> FolderArchive::localPath(const std::string& path) const {
  if (!sizes_.count(path)) return std::nullopt;
  fs::path joined(path_);
  for (const auto& part : splitParts(path))
    joined /= part;
  return joined.string();
}

void FolderArchive::openRead(const std::string& path, const ChunkSink& sink) const {
  auto local = localPath(path);
  if (!local) throw ChatFileError("not in the export", path);
  FdCloser file{::open(local->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (file.fd < 0) throwErrno(*local, errno);
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throwErrno(*local, errno);
    }
    if (got == 0) return;
    // The next read overwrites the buffer, so a sink must copy what it keeps. Returning false ends
    // the reading early without an error.
    if (!sink(ByteView(buffer.data(), static_cast<size_t>(got)))) return;
  }
}

std::string readText(const ExportArchive& archive, const std::string& path, int64_t maxBytes) {
  if (archive.sizeOf(path) > maxBytes) throw ChatFormatError("the text of the export is too large");
  std::string bytes;
  archive.openRead(path, [&](ByteView chunk) {
    // The listed size was taken when the folder was opened, and the file may have grown since, so
    // the bytes that really arrive are counted too. Exactly maxBytes still passes.
    if (static_cast<int64_t>(bytes.size() + chunk.size()) > maxBytes)
      throw ChatFormatError("the text of the export is too large");
    bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return true;
  });
  return media::sanitizeUtf8(bytes);
}

void extractTo(const ExportArchive& archive, const std::string& path, const std::string& file,
               std::optional<int64_t> limit) {
  // A link or file left at the name is replaced, never written through.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) throwErrno(file, errno);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throwErrno(file, errno);
  try {
    int64_t received = 0;
    archive.openRead(path, [&](ByteView chunk) {
      received += static_cast<int64_t>(chunk.size());
      // Checked before the chunk is written, so the file on disk never grows past the limit.
      if (limit && received > *limit) throw ChatFormatError("an entry is larger than allowed");
      size_t done = 0;
      while (done < chunk.size()) {
        ssize_t wrote = ::write(fd, chunk.data() + done, chunk.size() - done);
        if (wrote < 0) {
          if (errno == EINTR) continue;
          throwErrno(file, errno);
        }
        // write may take only part of a chunk; the loop goes on from the first byte not yet
        // written.
        done += static_cast<size_t>(wrote);
      }
      return true;
    });
    if (::fsync(fd) != 0) throwErrno(file, errno);
    int closed = ::close(fd);
    // Cleared before the throw below, so the handler does not close the same number twice.
    fd = -1;
    if (closed != 0) throwErrno(file, errno);
  } catch (...) {
    // Whatever fails, in the archive, the limit or the writing, the partial file is removed and
    // the caller gets the first error.
    if (fd >= 0) ::close(fd);
    ::unlink(file.c_str());
    throw;
  }
}

}  // namespace ombrel::chats
