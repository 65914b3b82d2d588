/*
 * Reads byte ranges from memory, from an open file, or through a cache of another source's first
 * bytes. ByteSource::read sizes a buffer and fills it through the virtual readInto, which each
 * source implements with its own handling of the end. CachedSource loads its head on the first
 * readInto and passes on what the head cannot answer.
 */
#include "core_media/src/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ombrel::media {

Bytes ByteSource::read(uint64_t offset, size_t count) const {
  uint64_t len = length();
  if (offset >= len || count == 0) return {};
  uint64_t available = len - offset;
  // Clamped before the buffer is allocated, so an oversized count costs no more than the bytes
  // left.
  if (count > available) count = static_cast<size_t>(available);
  Bytes out(count);
  out.resize(readInto(offset, out.data(), count));
  return out;
}

size_t MemorySource::readInto(uint64_t offset, uint8_t* out, size_t count) const {
  if (offset >= bytes_.size()) return 0;
  size_t n = std::min<uint64_t>(count, bytes_.size() - offset);
  std::memcpy(out, bytes_.data() + offset, n);
  return n;
}

size_t CachedSource::readInto(uint64_t offset, uint8_t* out, size_t count) const {
  if (!loaded_) {
    head_ = inner_.read(0, headBytes_);
    loaded_ = true;
  }
  // A read that runs past the head goes whole to the inner source, unless the head already holds
  // everything there is.
  if (offset + count <= head_.size() || (offset < head_.size() && head_.size() == length())) {
    size_t n = std::min<uint64_t>(count, head_.size() - offset);
    std::memcpy(out, head_.data() + offset, n);
    return n;
  }
  return inner_.readInto(offset, out, count);
}

std::optional<FileSource> FileSource::open(const std::filesystem::path& path) {
  // Without O_NONBLOCK a named pipe in place of a file would block the open until someone writes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return FileSource(fd, static_cast<uint64_t>(st.st_size));
}

FileSource::FileSource(FileSource&& other) noexcept : fd_(other.fd_), length_(other.length_) {
  // Without this, both destructors would close the same descriptor.
  other.fd_ = -1;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

size_t FileSource::readInto(uint64_t offset, uint8_t* out, size_t count) const {
  if (offset >= length_) return 0;
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ReadFailure(std::string("read failed: ") + std::strerror(errno));
    }
    // The file may have become shorter since open took length_; the caller then gets the bytes
    // that came.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace ombrel::media
