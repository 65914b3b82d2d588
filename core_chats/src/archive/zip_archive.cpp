/*
 * Reads zip files through positioned reads on a descriptor, so no file position is shared between
 * readings. readZipDirectory finds the end record in the file's tail, follows it to the central
 * directory and keeps the usable records in a ZipDirectory. ZipArchive holds that directory for
 * its lifetime but not the descriptor: openRead looks an entry up, opens the file anew and has
 * readZipEntry stream and check it. Structural faults leave as ChatFormatError and failed system
 * calls as ChatFileError.
 */
#include "core_chats/src/archive/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core_base/src/utf16.h"

namespace ombrel::chats {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kLocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr int64_t kEndRecordBytes = 22;
// The record's comment length is a 16-bit field, so the record starts at most 22 + 65535 = 65557
// bytes before the end of the file.
constexpr int64_t kTailBytes = kEndRecordBytes + 65535;
constexpr size_t kReadChunk = 1 << 20;
constexpr size_t kInflateChunk = 256 << 10;

uint16_t le16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) {
  return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

[[noreturn]] void formatError(const char* message) {
  throw ChatFormatError(message);
}

// Closes the descriptor on every way out of a scope, exceptions included. Keep it a local: a copy
// would close the same descriptor twice.
struct ZipFd {
  int fd = -1;
  ~ZipFd() {
    if (fd >= 0) ::close(fd);
  }
};

int64_t fileLength(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw ChatFileError(std::strerror(errno), path, errno);
  return st.st_size;
}

// Reads up to `count` bytes at `offset`; fewer only at the end of the file.
size_t readAt(int fd, const std::string& path, uint8_t* out, size_t count, int64_t offset) {
  // pread may return less than asked without being at the end, hence the loop. Callers compare the
  // result with the count they wanted to notice a file that ends too soon.
  size_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + int64_t(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ChatFileError(std::strerror(errno), path, errno);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// The central directory read through a window of the file, so it is never held whole: a record, at most
// 46 + 3 * 65535 bytes, is whole in the window once `has` says so.
class DirectoryWindow {
 public:
  // The path is kept by reference and must outlive the window. One MiB exceeds the largest record,
  // 196651 bytes, so the buffer never has to grow; a smaller directory fits in it whole.
  DirectoryWindow(int fd, const std::string& path, int64_t offset, int64_t size)
      : fd_(fd),
        path_(path),
        offset_(offset),
        left_(size),
        window_(static_cast<size_t>(std::min<int64_t>(size, kReadChunk))) {}

  // Whether `count` bytes from the read position are in the window, read in when the directory holds them.
  bool has(size_t count) {
    if (end_ - begin_ >= count) return true;
    if (int64_t(count) > int64_t(end_ - begin_) + left_) return false;
    // The unread rest moves to the front so that a record split by the window's end becomes
    // contiguous. This makes pointers obtained from `at` before the call stale.
    std::memmove(window_.data(), window_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(int64_t(window_.size() - end_), left_));
    if (readAt(fd_, path_, window_.data() + end_, want, offset_) != want)
      formatError("the zip directory is damaged");
    offset_ += int64_t(want);
    left_ -= int64_t(want);
    end_ += want;
    return end_ - begin_ >= count;
  }
  const uint8_t* at() const { return window_.data() + begin_; }
  void skip(size_t count) { begin_ += count; }

 private:
  int fd_;
  const std::string& path_;
  int64_t offset_;  // of the first byte not yet read
  int64_t left_;    // directory bytes not yet read
  std::vector<uint8_t> window_;
  size_t begin_ = 0, end_ = 0;
};

// Code page 437's upper half, taken once from ICU's converter.
const std::array<char16_t, 128>& cp437High() {
  // A static local is initialised once even when several threads arrive together. Bytes the
  // converter cannot map, or all of them when it cannot be opened, become U+FFFD, so names still
  // decode.
  static const std::array<char16_t, 128> table = [] {
    std::array<char16_t, 128> out{};
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("ibm-437", &status);
    for (int b = 0; b < 128; ++b) {
      char byte = static_cast<char>(0x80 + b);
      UChar unit = 0xFFFD;
      if (converter && U_SUCCESS(status)) {
        UErrorCode one = U_ZERO_ERROR;
        int32_t n = ucnv_toUChars(converter, &unit, 1, &byte, 1, &one);
        if (U_FAILURE(one) || n != 1) unit = 0xFFFD;
        ucnv_reset(converter);
      }
      out[b] = static_cast<char16_t>(unit);
    }
    if (converter) ucnv_close(converter);
    return out;
  }();
  return table;
}

}  // namespace

// Looks the path up without building a string, as the index's hash and comparison accept views.
// The pointer leads into the directory's own entries and is null for an unknown path.
const ZipEntry* ZipDirectory::find(std::string_view path) const {
  auto it = index_.find(path);
  return it == index_.end() ? nullptr : &entries_[*it];
}

// For an empty directory only, since the index is replaced by an empty one. The paths get their
// room first because the key stores the buffer's address; moving the directory later keeps that
// buffer, so the address stays right.
void ZipDirectory::reserve(size_t count) {
  paths_.reserve(count);
  entries_.reserve(count);
  const ZipPathKey key{paths_.data()};
  index_ = std::unordered_set<uint32_t, ZipPathKey, ZipPathKey>(count, key, key);
}

bool ZipDirectory::add(std::string path, const ZipEntry& entry) {
  // The index reads the kept paths in place: they must never move.
  if (paths_.size() == paths_.capacity()) return false;
  if (index_.find(std::string_view(path)) != index_.end()) return false;
  // The path must be in place before its number enters the index, because hashing the number reads
  // the path at that position. Paths and entries grow together, so one number serves both.
  paths_.push_back(std::move(path));
  entries_.push_back(entry);
  index_.insert(static_cast<uint32_t>(entries_.size() - 1));
  return true;
}

// Plain ASCII names leave at the first return whatever the flag says. An unflagged name of the
// bytes "caf" and 0x82 is not valid UTF-8, so 0x82 takes place 2 of the upper half and the name
// becomes "café".
std::string zipEntryName(ByteView bytes, uint16_t flags) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (isValidUtf8(raw)) return std::string(raw);
  if (flags & 0x800) return fromUtf16(toUtf16(raw));
  const auto& high = cp437High();
  std::u16string text;
  text.reserve(bytes.size());
  for (uint8_t b : bytes)
    text.push_back(b < 0x80 ? char16_t(b) : high[b - 0x80]);
  return fromUtf16(text);
}

// Works from the back of the file: the end record, the Zip64 record if the end record defers to
// it, then the central directory record by record. Entries that cannot be read here are left out
// silently, while a damaged structure fails the whole zip.
ZipDirectory readZipDirectory(int fd, const std::string& path) {
  const int64_t length = fileLength(fd, path);
  if (length < kEndRecordBytes) formatError("not a zip");
  const int64_t tailSize = std::min(length, kTailBytes);
  const int64_t tailStart = length - tailSize;
  std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
  if (readAt(fd, path, tail.data(), tail.size(), tailStart) != tail.size()) formatError("not a zip");

  // The last signature whose record and comment fit in the tail. A comment can hold a whole forged record
  // that fits too; the real record comes before its own comment, so among the records whose comment ends
  // exactly at the end of the file the earliest wins.
  int64_t at = -1, exact = -1;
  for (int64_t i = tailSize - kEndRecordBytes; i >= 0; --i) {
    const uint8_t* p = tail.data() + i;
    if (le32(p) != kEndSignature) continue;
    const int64_t recordEnd = i + kEndRecordBytes + le16(p + 20);
    if (recordEnd > tailSize) continue;
    // Going backwards, `at` keeps the first hit and `exact` the last. In a tail of 122 bytes, a
    // record at 100 without a comment and one at 60 with a 40-byte comment both end at 122;
    // `exact` finishes as 60, and the one at 100 counts as comment text.
    if (at < 0) at = i;
    if (recordEnd == tailSize) exact = i;
  }
  if (exact >= 0) at = exact;
  if (at < 0) formatError("not a zip");
  const uint8_t* end = tail.data() + at;
  int64_t count = le16(end + 10);
  int64_t dirSize = le32(end + 12);
  int64_t dirOffset = le32(end + 16);
  // A field with all bits set says that the real value is in the Zip64 record. That record is
  // found through a 20-byte locator lying directly before the end record.
  if (count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) {
    const int64_t endPos = tailStart + at;
    if (endPos < 20) formatError("a Zip64 zip without its locator");
    uint8_t locator[20];
    if (readAt(fd, path, locator, sizeof locator, endPos - 20) != sizeof locator ||
        le32(locator) != kLocatorSignature)
      formatError("a Zip64 zip without its locator");
    // An unsigned value too large for int64_t turns negative here, which the range check below
    // catches; the same holds for the three values taken from the record.
    const int64_t recordOffset = static_cast<int64_t>(le64(locator + 8));
    if (recordOffset < 0 || recordOffset > length - 56) formatError("a Zip64 record points past the end");
    uint8_t record[56];
    if (readAt(fd, path, record, sizeof record, recordOffset) != sizeof record ||
        le32(record) != kZip64EndSignature)
      formatError("a Zip64 record is missing");
    count = static_cast<int64_t>(le64(record + 32));
    dirSize = static_cast<int64_t>(le64(record + 40));
    dirOffset = static_cast<int64_t>(le64(record + 48));
  }
  if (count < 0 || count > kMaxZipEntries) formatError("the zip holds too many files");
  // Compared by subtraction, so that a huge offset cannot overflow a sum. A directory size above
  // the file's length makes the right side negative, which a valid offset exceeds.
  if (dirSize < 0 || dirSize > kMaxZipDirectoryBytes || dirOffset < 0 || dirOffset > length - dirSize)
    formatError("the zip directory is damaged");

  DirectoryWindow dir(fd, path, dirOffset, dirSize);
  ZipDirectory out;
  // A record takes at least 46 bytes, so a small directory cannot make the count's room worth reserving.
  out.reserve(static_cast<size_t>(std::min<int64_t>(count, dirSize / 46)));
  for (int64_t n = 0; n < count; ++n) {
    if (!dir.has(46)) formatError("the zip directory is damaged");
    const uint8_t* r = dir.at();
    if (le32(r) != kCentralSignature) formatError("the zip directory is damaged");
    const uint16_t flags = le16(r + 8);
    const uint16_t method = le16(r + 10);
    const uint32_t crc = le32(r + 16);
    int64_t compressed = le32(r + 20);
    int64_t size = le32(r + 24);
    const size_t nameLen = le16(r + 28), extraLen = le16(r + 30), commentLen = le16(r + 32);
    int64_t offset = le32(r + 42);
    if (!dir.has(46 + nameLen + extraLen + commentLen)) formatError("the zip directory is damaged");
    // The second `has` may have shifted the window, so the record's address is taken again.
    r = dir.at();
    const uint8_t* name = r + 46;
    const uint8_t* extra = name + nameLen;
    // Extra data is a run of blocks, each a 2-byte id, a 2-byte length and its content. A block
    // running past the end stops the walk without failing the zip.
    for (size_t e = 0; e + 4 <= extraLen;) {
      const uint16_t id = le16(extra + e);
      const size_t blockLen = le16(extra + e + 2);
      if (e + 4 + blockLen > extraLen) break;
      if (id == 1) {
        const uint8_t* data = extra + e + 4;
        size_t left = blockLen;
        for (int64_t* field : {&size, &compressed, &offset}) {
          // Block 1 holds 64-bit values only for the fields that are saturated, in this fixed
          // order. If size and offset are saturated but the compressed size is not, its first 8
          // bytes are the size and the next 8 the offset.
          if (*field != 0xFFFFFFFF || left < 8) continue;
          *field = static_cast<int64_t>(le64(data));
          data += 8;
          left -= 8;
        }
      }
      e += 4 + blockLen;
    }
    // Skipped before the filters below, so that each `continue` goes on from the next record.
    dir.skip(46 + nameLen + extraLen + commentLen);

    // Bit 0 marks an encrypted entry. The following filters drop compression methods readZipEntry
    // does not handle, 64-bit values that turned negative, and folders, whose names end in "/".
    if (flags & 1) continue;
    if (method != 0 && method != 8) continue;
    if (size < 0 || compressed < 0 || offset < 0) continue;
    if (nameLen > 0 && name[nameLen - 1] == '/') continue;
    auto clean = cleanEntryPath(zipEntryName(ByteView(name, nameLen), flags));
    if (!clean || isExportClutter(*clean)) continue;
    out.add(std::move(*clean), ZipEntry{method, crc, compressed, size, offset});
  }
  return out;
}

void readZipEntry(int fd, const std::string& path, const ZipEntry& entry, const ChunkSink& sink) {
  const int64_t length = fileLength(fd, path);
  if (entry.headerOffset > length - 30) formatError("a zip entry points past the end");
  uint8_t header[30];
  if (readAt(fd, path, header, sizeof header, entry.headerOffset) != sizeof header ||
      le32(header) != kLocalSignature)
    formatError("a zip entry has no header");
  // The name and extra lengths come from the local header because its extra data may differ from
  // the directory's. With the header at 100, a name of 8 and an extra of 28 bytes, the data starts
  // at 100 + 30 + 8 + 28 = 166.
  const int64_t start = entry.headerOffset + 30 + le16(header + 26) + le16(header + 28);
  if (start > length || entry.compressedSize > length - start) formatError("a zip entry runs past the end");

  int64_t total = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  // False when the consumer stopped listening.
  auto deliver = [&](const uint8_t* data, size_t n) {
    if (n == 0) return true;
    total += static_cast<int64_t>(n);
    if (total > entry.size) formatError("a zip entry is larger than it says");
    crc = crc32(crc, data, static_cast<uInt>(n));
    return sink(ByteView(data, n));
  };

  std::vector<uint8_t> input(
      static_cast<size_t>(std::min<int64_t>(kReadChunk, std::max<int64_t>(entry.compressedSize, 1))));
  int64_t readPos = start;
  const int64_t readEnd = start + entry.compressedSize;
  if (entry.method == 0) {
    while (readPos < readEnd) {
      size_t want = static_cast<size_t>(std::min<int64_t>(int64_t(input.size()), readEnd - readPos));
      size_t got = readAt(fd, path, input.data(), want, readPos);
      if (got != want) formatError("a zip entry runs past the end");
      readPos += int64_t(got);
      if (!deliver(input.data(), got)) return;
    }
  } else {
    z_stream z{};
    // Negative window bits select raw deflate data, which is how a zip stores it, without the zlib
    // header and trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    // Frees zlib's state on an early return and also when the sink or a check throws.
    struct InflateEnd {
      z_stream* z;
      ~InflateEnd() { inflateEnd(z); }
    } ender{&z};
    std::vector<uint8_t> output(kInflateChunk);
    bool ended = false;
    while (!ended) {
      if (z.avail_in == 0) {
        if (readPos >= readEnd) formatError("a zip entry is damaged");
        size_t want = static_cast<size_t>(std::min<int64_t>(int64_t(input.size()), readEnd - readPos));
        size_t got = readAt(fd, path, input.data(), want, readPos);
        if (got != want) formatError("a zip entry runs past the end");
        readPos += int64_t(got);
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(got);
      }
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      int status = inflate(&z, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        ended = true;
      } else if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in == 0)) {
        formatError("a zip entry is damaged");
      }
      if (!deliver(output.data(), output.size() - z.avail_out)) return;
    }
  }
  // These can be checked only after the last chunk, so the sink already has the bytes when this
  // throws and its caller must discard them. A sink that stopped early returned before this point.
  if (total != entry.size || static_cast<uint32_t>(crc) != entry.crc) formatError("a zip entry is damaged");
}

// The name is the file's name without its last extension: "chat.zip" gives "chat". If the
// directory cannot be read, the exception closes the descriptor and no archive comes out.
std::shared_ptr<ZipArchive> ZipArchive::open(const std::string& path) {
  ZipFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw ChatFileError(std::strerror(errno), path, errno);
  auto archive = std::shared_ptr<ZipArchive>(new ZipArchive());
  archive->path_ = path;
  archive->name_ = std::filesystem::path(path).stem().string();
  archive->directory_ = readZipDirectory(file.fd, path);
  return archive;
}

// An empty entry also gives 0; `entry` tells it apart from an unknown path by returning null for
// the latter.
int64_t ZipArchive::sizeOf(const std::string& path) const {
  const ZipEntry* e = directory_.find(path);
  return e ? e->size : 0;
}

const ZipEntry* ZipArchive::entry(const std::string& path) const {
  return directory_.find(path);
}

// An unknown entry is reported with the entry's path, a failure to open with the zip's. The
// records date from `open`, so a file replaced since then is still judged against the old offsets,
// sizes and checksums.
void ZipArchive::openRead(const std::string& path, const ChunkSink& sink) const {
  const ZipEntry* e = directory_.find(path);
  if (!e) throw ChatFileError("not in the zip", path);
  ZipFd file{::open(path_.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw ChatFileError(std::strerror(errno), path_, errno);
  readZipEntry(file.fd, path_, *e, sink);
}

}  // namespace ombrel::chats
