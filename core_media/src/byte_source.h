#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "core_base/src/bytes.h"

namespace ombrel::media {

// A read on an open file failed; readers treat it as the end of what they can learn.
class ReadFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Random access to the bytes of one file or buffer. Reads past the end give fewer bytes, never an error.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t length() const = 0;
  // Copies up to count bytes at offset into out and answers how many came.
  virtual size_t readInto(uint64_t offset, uint8_t* out, size_t count) const = 0;

  Bytes read(uint64_t offset, size_t count) const;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(ByteView bytes) : bytes_(bytes) {}
  uint64_t length() const override { return bytes_.size(); }
  size_t readInto(uint64_t offset, uint8_t* out, size_t count) const override;

 private:
  ByteView bytes_;
};

// An open regular file, read with pread; closed on destruction.
class FileSource final : public ByteSource {
 public:
  // Nothing when the path cannot be opened for reading or is no regular file.
  static std::optional<FileSource> open(const std::filesystem::path& path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&&) = delete;
  FileSource(const FileSource&) = delete;
  ~FileSource() override;

  uint64_t length() const override { return length_; }
  size_t readInto(uint64_t offset, uint8_t* out, size_t count) const override;

 private:
  FileSource(int fd, uint64_t length) : fd_(fd), length_(length) {}
  int fd_;
  uint64_t length_;
};

// Keeps the first bytes of another source after one read, so the readers of one file share a single read of
// its headers.
class CachedSource final : public ByteSource {
 public:
  explicit CachedSource(const ByteSource& inner, size_t headBytes = 64 * 1024)
      : inner_(inner), headBytes_(headBytes) {}
  uint64_t length() const override { return inner_.length(); }
  size_t readInto(uint64_t offset, uint8_t* out, size_t count) const override;

 private:
  const ByteSource& inner_;
  size_t headBytes_;
  mutable bool loaded_ = false;
  mutable Bytes head_;
};

inline uint16_t readU16Be(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t readU32Be(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint64_t readU64Be(const uint8_t* p) {
  return static_cast<uint64_t>(readU32Be(p)) << 32 | readU32Be(p + 4);
}
inline uint16_t readU16Le(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace ombrel::media
