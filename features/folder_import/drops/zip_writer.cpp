/*
 * Packs a list of files into one ZIP archive, writing each entry's local header and data in turn
 * and the central directory last, from records kept in memory. writeZip sorts and names the
 * entries, hands them to writeZipEntry and turns the private exception types into results: a
 * file's failure cuts the archive back to where its entry began, while an output failure or a stop
 * ends the run. Bytes go through ZipOut, whose position supplies the offsets the directory
 * records. Files under 1 MiB are written with a final header; longer ones are streamed and their
 * header is patched afterwards.
 */
#include "features/folder_import/drops/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "core_base/src/utf16.h"

namespace ombrel::folder_import {
namespace {

// Size of both the read buffer and the output buffer, and so also the step between stop checks
// while a file is streamed.
constexpr size_t kZipChunk = 1'048'576;
// In a 32-bit field this value means "look in the Zip64 extra", so a real value equal to it has to
// move there too. That is why the comparisons use >= and not >.
constexpr uint64_t kMax32 = 0xFFFFFFFFull;
constexpr uint16_t kMadeBy = 0x032D;
constexpr uint16_t kUtf8Flag = 0x0800;

using ZipBytes = std::vector<uint8_t>;

// Little-endian whatever the host's byte order: 0x0102 becomes the bytes 02 01.
void put16(ZipBytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(ZipBytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(v >> (8 * i)));
}
void put64(ZipBytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out.push_back(uint8_t(v >> (8 * i)));
}
void putBytes(ZipBytes& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A write, truncate or seek on the archive failed: the archive cannot go on.
struct ZipOutputFailed {
  std::string message;
  int code;
};
// One file could not go in; it is cut back out.
struct ZipEntryFailed {
  std::string message;
  std::optional<int> code;
};
// Not a ZipEntryFailed, so the per-file handler in writeZip lets it through and the whole run
// ends.
struct ZipStopped {};

ZipEntryFailed entryErrno(int code) {
  return {std::strerror(code), code};
}

// Appends to the archive through a 1 MiB buffer. The descriptor is borrowed, not closed here, and
// destruction flushes nothing, so the owner must call flush() after the last add.
class ZipOut {
 public:
  explicit ZipOut(int fd) : fd_(fd), buffer_(kZipChunk) {}
  // Counts buffered bytes as well as written ones, so it is the offset of the next byte even
  // before a flush.
  uint64_t position() const { return position_; }

  void add(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // Earlier bytes must reach the file before a piece that does not fit beside them, or the order
    // would break. A piece larger than the whole buffer then skips the copy.
    if (size > buffer_.size() - buffered_) flush();
    if (size > buffer_.size()) {
      writeRaw(data, size);
    } else {
      std::memcpy(buffer_.data() + buffered_, data, size);
      buffered_ += size;
    }
    position_ += size;
  }
  void add(const ZipBytes& bytes) { add(bytes.data(), bytes.size()); }
  void flush() {
    writeRaw(buffer_.data(), buffered_);
    buffered_ = 0;
  }
  void rewind(uint64_t offset) {
    // With bytes still buffered, `offset` could lie past the end of the file, and ftruncate would
    // fill the gap with zeros.
    flush();
    // Truncating does not move the descriptor's write offset; without the seek the next write
    // would leave a hole after the cut.
    if (::ftruncate(fd_, off_t(offset)) != 0 || ::lseek(fd_, off_t(offset), SEEK_SET) < 0) fail();
    position_ = offset;
  }
  void patch(uint64_t offset, const ZipBytes& bytes) {
    // The bytes to overwrite may still sit in the buffer, and a later flush would then put the old
    // ones back.
    flush();
    size_t done = 0;
    while (done < bytes.size()) {
      // pwrite leaves the descriptor's own offset alone, so appending goes on at the end and
      // position_ stays right.
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail();
      done += size_t(n);
    }
  }

 private:
  [[noreturn]] void fail() {
    const int code = errno ? errno : EIO;
    throw ZipOutputFailed{std::strerror(code), code};
  }
  void writeRaw(const uint8_t* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail();
      data += n;
      size -= size_t(n);
    }
  }

  int fd_;
  ZipBytes buffer_;
  size_t buffered_ = 0;
  uint64_t position_ = 0;
};

// What the central header needs to know about an entry once its data is written.
struct ZipFacts {
  uint32_t crc = 0;
  uint16_t date = 0, time = 0;
  uint16_t method = 0;
  uint32_t mode = 0;
  uint64_t compressed = 0, size = 0;
  // The local header carries a Zip64 extra: the central header then carries the sizes there too.
  bool zip64Local = false;
};

// Packs local time into the two 16-bit DOS fields, which hold the years 1980 to 2107 and seconds
// in steps of two; times outside are clamped to the nearest end. 2024-03-15 13:45:31 gives (44 <<
// 9) | (3 << 5) | 15 = 22639 and (13 << 11) | (45 << 5) | 15 = 28079, which reads back as second
// 30.
std::pair<uint16_t, uint16_t> dosDateTime(time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) return {uint16_t((0 << 9) | (1 << 5) | 1), 0};
  if (year > 2107) return {uint16_t((127 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29)};
  uint16_t date = uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  uint16_t time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return {date, time};
}

// The field order fixes the offsets that writeZipEntry patches: checksum at 14, compressed size at
// 18, size at 22, name at 30, then the extra. Changing a field here means changing those offsets
// as well.
ZipBytes localHeader(std::string_view name, uint32_t crc, uint16_t date, uint16_t time, uint16_t method,
                     uint64_t compressed, uint64_t size, bool zip64) {
  ZipBytes out;
  put32(out, 0x04034B50);
  put16(out, zip64 ? 45 : 20);
  put16(out, kUtf8Flag);
  put16(out, method);
  put16(out, time);
  put16(out, date);
  put32(out, crc);
  put32(out, zip64 ? uint32_t(kMax32) : uint32_t(compressed));
  put32(out, zip64 ? uint32_t(kMax32) : uint32_t(size));
  put16(out, uint16_t(name.size()));
  // Two bytes of id, two of length and two 8-byte sizes make 20. The sizes start as zeros and are
  // patched after the data.
  put16(out, zip64 ? 20 : 0);
  putBytes(out, name);
  if (zip64) {
    put16(out, 1);
    put16(out, 16);
    put64(out, 0);
    put64(out, 0);
  }
  return out;
}

// Appends one directory record. Each value too large for its 32-bit field is replaced by the mark
// and put in the extra, and only those values appear there: an entry whose offset alone is too
// large gets an extra of 4 + 8 = 12 bytes. The name must be shorter than 65,536 bytes, which
// writeZip checks.
void centralHeader(ZipBytes& out, std::string_view name, uint64_t offset, const ZipFacts& facts) {
  const bool bigSize = facts.size >= kMax32 || facts.zip64Local;
  const bool bigCompressed = facts.compressed >= kMax32 || facts.zip64Local;
  const bool bigOffset = offset >= kMax32;
  const int values = int(bigSize) + int(bigCompressed) + int(bigOffset);
  put32(out, 0x02014B50);
  put16(out, kMadeBy);
  put16(out, values > 0 ? 45 : 20);
  put16(out, kUtf8Flag);
  put16(out, facts.method);
  put16(out, facts.time);
  put16(out, facts.date);
  put32(out, facts.crc);
  put32(out, bigCompressed ? uint32_t(kMax32) : uint32_t(facts.compressed));
  put32(out, bigSize ? uint32_t(kMax32) : uint32_t(facts.size));
  put16(out, uint16_t(name.size()));
  put16(out, values > 0 ? uint16_t(4 + 8 * values) : 0);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  // The high half carries the Unix mode as a regular file: permissions 0644 become 0100644, so the
  // field is 0x81A40000.
  put32(out, ((facts.mode & 0777) | 0100000) << 16);
  put32(out, bigOffset ? uint32_t(kMax32) : uint32_t(offset));
  putBytes(out, name);
  if (values > 0) {
    put16(out, 1);
    put16(out, uint16_t(8 * values));
    // The extra has a fixed order, size before compressed size, the reverse of the 32-bit fields
    // above.
    if (bigSize) put64(out, facts.size);
    if (bigCompressed) put64(out, facts.compressed);
    if (bigOffset) put64(out, offset);
  }
}

// Closes the archive. With `zip64`, the 64-bit record and its locator come before the classic end
// record, whose count, size and offset then hold only marks.
void endRecords(ZipOut& out, uint64_t count, uint64_t cdOffset, uint64_t cdSize, bool zip64) {
  ZipBytes end;
  if (zip64) {
    // Taken before anything is added, because the locator must point at the first byte of the
    // 64-bit record.
    const uint64_t recordOffset = out.position();
    put32(end, 0x06064B50);
    // The length of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put64(end, 44);
    put16(end, kMadeBy);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, cdSize);
    put64(end, cdOffset);
    put32(end, 0x07064B50);
    put32(end, 0);
    put64(end, recordOffset);
    put32(end, 1);
  }
  put32(end, 0x06054B50);
  put16(end, 0);
  put16(end, 0);
  put16(end, zip64 ? 0xFFFF : uint16_t(count));
  put16(end, zip64 ? 0xFFFF : uint16_t(count));
  put32(end, zip64 ? uint32_t(kMax32) : uint32_t(cdSize));
  put32(end, zip64 ? uint32_t(kMax32) : uint32_t(cdOffset));
  put16(end, 0);
  out.add(end);
}

// Goes by the last extension only, ignoring ASCII case. A dot in a folder part does no harm:
// "old.zip/readme" yields ".zip/readme", which is not in the set.
bool isCompressedAlready(std::string_view name) {
  static const std::set<std::string, std::less<>> done{
      ".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic", ".heif", ".avif", ".jxl",  ".mp4", ".mov",  ".m4v",
      ".mkv", ".webm", ".avi", ".mp3", ".m4a",  ".aac",  ".ogg",  ".opus", ".flac", ".zip", ".gz",   ".tgz",
      ".bz2", ".xz",   ".7z",  ".rar", ".zst",  ".jar",  ".apk",  ".ipa",  ".aab",  ".dmg", ".woff2"};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return done.count(ext) > 0;
}

// A raw deflate stream at level 1.
class ZipDeflater {
 public:
  ZipDeflater() {
    // Negative window bits make zlib leave out its own header and trailer, since a ZIP entry holds
    // bare deflate data.
    if (deflateInit2(&stream_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflate could not start");
  }
  ~ZipDeflater() { deflateEnd(&stream_); }
  ZipDeflater(const ZipDeflater&) = delete;
  ZipDeflater& operator=(const ZipDeflater&) = delete;

  // Feeds bytes; `sink` gets the output as it comes.
  template <class Sink>
  void feed(const uint8_t* data, size_t size, bool finish, Sink&& sink) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = uInt(size);
    int result;
    // A full output buffer means more may be waiting, so the loop goes on until deflate leaves
    // room; when finishing, it goes on until the stream's end is reported. The sink can be handed
    // zero bytes.
    do {
      stream_.next_out = out_.data();
      stream_.avail_out = uInt(out_.size());
      result = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      sink(out_.data(), out_.size() - stream_.avail_out);
    } while (stream_.avail_out == 0 || (finish && result != Z_STREAM_END));
  }

 private:
  z_stream stream_{};
  std::array<uint8_t, 65536> out_{};
};

ZipBytes deflateAll(const uint8_t* data, size_t size) {
  ZipBytes out;
  ZipDeflater deflater;
  deflater.feed(data, size, true, [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  return out;
}

// A count below `size` means the end of the file and not just a short read; writeZipEntry relies
// on this to tell when a file is complete. A read error counts against this one file.
size_t readFull(int fd, uint8_t* buffer, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = ::read(fd, buffer + filled, size - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw entryErrno(errno);
    if (n == 0) break;
    filled += size_t(n);
  }
  return filled;
}

struct ZipFd {
  int fd = -1;
  ~ZipFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes header and data of one file at the current position. `buffer` must be kZipChunk long. On
// a ZipEntryFailed the archive may already hold part of the entry, and the caller has to rewind
// it.
ZipFacts writeZipEntry(const std::string& path, const std::string& name, ZipOut& out, ZipBytes& buffer,
                       const std::function<bool()>& stop) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw entryErrno(errno);
  // Checked before open, because opening a named pipe for reading can block until a writer turns
  // up.
  if (!S_ISREG(info.st_mode)) throw ZipEntryFailed{"Not a regular file.", std::nullopt};
  ZipFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw entryErrno(errno);
  // Asked again through the descriptor, since the path may point at another file by now; date,
  // mode and size then describe the file actually read.
  if (::fstat(file.fd, &info) != 0) throw entryErrno(errno);
  if (!S_ISREG(info.st_mode)) throw ZipEntryFailed{"Not a regular file.", std::nullopt};
  ZipFacts facts;
  std::tie(facts.date, facts.time) = dosDateTime(info.st_mtim.tv_sec);
  facts.mode = info.st_mode & 0777;
  const bool compressible = !isCompressedAlready(name);

  const size_t first = readFull(file.fd, buffer.data(), buffer.size());
  // The whole file is in the buffer, so checksum and sizes are final before the header is written.
  // An empty file comes this way too, stored with size 0.
  if (first < buffer.size()) {
    facts.crc = uint32_t(crc32(0, buffer.data(), uInt(first)));
    facts.size = first;
    ZipBytes deflated;
    if (compressible && first >= 129) deflated = deflateAll(buffer.data(), first);
    // Deflate has to pay off: 1,000 bytes that deflate to 1,000 or more are stored as they are.
    const bool useDeflate = !deflated.empty() && deflated.size() < first;
    facts.method = useDeflate ? 8 : 0;
    facts.compressed = useDeflate ? deflated.size() : first;
    out.add(localHeader(name, facts.crc, facts.date, facts.time, facts.method, facts.compressed, facts.size,
                        false));
    if (useDeflate)
      out.add(deflated);
    else
      out.add(buffer.data(), first);
    return facts;
  }

  // Streamed: the header first, its sizes and checksum patched in after the data.
  const uint64_t offset = out.position();
  // Must be settled before the header goes out, because the extra takes room there. The switch
  // comes at 3 GiB, which leaves a file 1 GiB to grow while it is read before the 32-bit fields
  // run out.
  const bool zip64 = uint64_t(info.st_size) > 0xBFFFFFFFull;
  bool useDeflate = false;
  // The first MiB serves as a sample: the file is deflated only if that part shrinks below 95%, at
  // most 996,147 of 1,048,576 bytes. The sample's output is thrown away, and the stream below
  // starts afresh.
  if (compressible) useDeflate = deflateAll(buffer.data(), first).size() < size_t(0.95 * double(kZipChunk));
  facts.method = useDeflate ? 8 : 0;
  facts.zip64Local = zip64;
  out.add(localHeader(name, 0, facts.date, facts.time, facts.method, 0, 0, zip64));
  ZipDeflater deflater;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t read = 0, compressed = 0;
  auto sink = [&](const uint8_t* p, size_t n) {
    out.add(p, n);
    compressed += n;
  };
  size_t chunk = first;
  while (true) {
    if (stop && stop()) throw ZipStopped{};
    crc = crc32(crc, buffer.data(), uInt(chunk));
    read += chunk;
    if (useDeflate)
      deflater.feed(buffer.data(), chunk, false, sink);
    else
      sink(buffer.data(), chunk);
    // The header has no room for 64-bit sizes, so the entry is given up. The compressed count is
    // tested as well, because deflate can make data larger.
    if (!zip64 && (read >= kMax32 || compressed >= kMax32))
      throw ZipEntryFailed{"The file grew while it was being read.", std::nullopt};
    // A partly filled buffer was the last one. A file of exact MiB multiples ends at the empty
    // read below instead.
    if (chunk < buffer.size()) break;
    chunk = readFull(file.fd, buffer.data(), buffer.size());
    if (chunk == 0) break;
  }
  if (useDeflate) deflater.feed(nullptr, 0, true, sink);
  // Finishing the stream may have added bytes since the check in the loop.
  if (!zip64 && (read >= kMax32 || compressed >= kMax32))
    throw ZipEntryFailed{"The file grew while it was being read.", std::nullopt};
  facts.crc = uint32_t(crc);
  facts.size = read;
  facts.compressed = compressed;
  ZipBytes fields;
  put32(fields, facts.crc);
  put32(fields, zip64 ? uint32_t(kMax32) : uint32_t(compressed));
  put32(fields, zip64 ? uint32_t(kMax32) : uint32_t(read));
  // Overwrites checksum, compressed size and size in one go, the three fields that start at byte
  // 14 of the header.
  out.patch(offset + 14, fields);
  if (zip64) {
    ZipBytes sizes;
    put64(sizes, read);
    put64(sizes, compressed);
    // Skips the 30 fixed bytes, the name and the extra's id and length, and so lands on the first
    // of the two 8-byte sizes.
    out.patch(offset + 30 + name.size() + 4, sizes);
  }
  return facts;
}

// The path shown for a failure, built from the original names and not the cleaned ones: "./a" and
// "b.txt" give "a/b.txt".
std::string normalisedJoin(std::string_view dir, std::string_view base) {
  if (dir.empty() || dir == ".") return std::string(base);
  std::string joined(dir);
  while (joined.starts_with("./"))
    joined.erase(0, 2);
  return joined + "/" + std::string(base);
}

}  // namespace

// Works on UTF-16 units; none of the replaced ranges touches surrogates, so characters outside the
// basic plane pass whole.
std::string safeNameSegment(std::string_view segment) {
  const std::u16string units = toUtf16(segment);
  std::u16string safe;
  for (char16_t c : units) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool direction = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
    safe.push_back(c == u'/' || c == u'\\' || control || direction ? u'_' : c);
  }
  // True for an empty part as well. Turning ".." into "_" keeps an entry from naming a parent
  // folder.
  if (std::all_of(safe.begin(), safe.end(), [](char16_t c) { return c == u'.'; })) return "_";
  return fromUtf16(safe);
}

std::string zipEntryName(std::string_view folderName, std::string_view relativeDir,
                         std::string_view baseName) {
  std::string name = safeNameSegment(folderName);
  if (relativeDir != "." && !relativeDir.empty()) {
    size_t start = 0;
    // With <=, a trailing slash still yields its empty last part, which becomes "_". Parts that
    // are "." are dropped, so "./src" adds only "/src".
    while (start <= relativeDir.size()) {
      size_t slash = relativeDir.find('/', start);
      if (slash == std::string_view::npos) slash = relativeDir.size();
      auto part = relativeDir.substr(start, slash - start);
      if (part != ".") name += "/" + safeNameSegment(part);
      start = slash + 1;
    }
  }
  return name + "/" + safeNameSegment(baseName);
}

// Needed even for distinct files, since "a\b" and "a_b" clean to the same name. "top/a.txt"
// becomes "top/a (2).txt".
std::string uniqueEntryName(const std::string& name, std::set<std::string>& used) {
  if (used.insert(name).second) return name;
  const size_t slash = name.rfind('/');
  const size_t lastStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  // A dot that starts the last part, or sits in a folder part, is no extension: ".gitignore"
  // becomes ".gitignore (2)".
  if (dot == std::string::npos || dot <= lastStart) dot = name.size();
  for (int n = 2;; ++n) {
    std::string candidate = name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
    if (used.insert(candidate).second) return candidate;
  }
}

std::string zipNameFor(std::string_view folderName) {
  std::string safe = safeNameSegment(folderName);
  if (safe.size() > 200) {
    size_t cut = 200;
    // Steps back over continuation bytes so that no character is split: with 199 ASCII bytes and
    // then a two-byte "é", the cut moves from 200 to 199.
    while (cut > 0 && (uint8_t(safe[cut]) & 0xC0) == 0x80)
      --cut;
    safe.resize(cut);
  }
  return safe + ".zip";
}

ZipResult writeZip(std::string_view folderName, const std::function<void(int64_t, int64_t)>& onProgress,
                   const std::vector<ZipSource>& sources, const std::string& tempPath,
                   const std::function<bool()>& stop) {
  ZipFd archive{::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (archive.fd < 0) throw std::system_error(errno, std::generic_category(), "could not create the zip");
  ZipOut out(archive.fd);
  ZipResult result;

  // Holds pointers into `sources`, which must stay unchanged during the run.
  std::vector<std::pair<std::string, const ZipSource*>> named;
  named.reserve(sources.size());
  for (const auto& source : sources) {
    auto slash = source.path.rfind('/');
    named.emplace_back(zipEntryName(folderName, source.relativeDir,
                                    slash == std::string::npos ? source.path : source.path.substr(slash + 1)),
                       &source);
  }
  // Sorted before duplicates are renamed; being stable, it lets the earlier of two equal names in
  // the input keep the plain one.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return compareUtf16(a.first, b.first) < 0; });

  ZipBytes central;
  std::set<std::string> used;
  ZipBytes buffer(kZipChunk);
  int64_t files = 0, bytes = 0;
  bool zip64 = false;
  auto lastReport = std::chrono::steady_clock::now();
  try {
    for (const auto& [entryName, source] : named) {
      if (stop && stop()) throw ZipStopped{};
      // Counts files tried, including those that fail, while `bytes` grows only with packed ones.
      ++files;
      const uint64_t offset = out.position();
      auto slash = source->path.rfind('/');
      const std::string display = normalisedJoin(
          source->relativeDir, slash == std::string::npos ? source->path : source->path.substr(slash + 1));
      const std::string name = uniqueEntryName(entryName, used);
      // The header stores the name's length in 16 bits.
      if (name.size() >= 65'536) {
        result.failures.push_back({display, "The path is too long for a zip.", std::nullopt});
        continue;
      }
      try {
        ZipFacts facts = writeZipEntry(source->path, name, out, buffer, stop);
        // Only after the entry is complete, so that a file cut back out leaves no record in the
        // directory.
        centralHeader(central, name, offset, facts);
        zip64 = zip64 || offset >= kMax32 || facts.compressed >= kMax32 || facts.size >= kMax32 ||
                facts.zip64Local;
        ++result.entries;
        bytes += int64_t(facts.size);
      } catch (const ZipEntryFailed& failed) {
        // If the cut itself fails, ZipOutputFailed leaves this handler for the outer one and ends
        // the run.
        out.rewind(offset);
        result.failures.push_back({display, failed.message, failed.code});
      }
      auto now = std::chrono::steady_clock::now();
      if (onProgress && now - lastReport >= std::chrono::milliseconds(200)) {
        lastReport = now;
        onProgress(files, bytes);
      }
    }
    const uint64_t cdOffset = out.position();
    out.add(central);
    // Entry count, directory offset and directory size have narrow fields of their own, so they
    // can call for Zip64 even when no single entry did.
    zip64 = zip64 || result.entries >= 65'536 || cdOffset >= kMax32 || central.size() >= kMax32;
    endRecords(out, uint64_t(result.entries), cdOffset, central.size(), zip64);
    // Up to 1 MiB may still be buffered, so a full disk can first show here; the flush has to stay
    // inside the try.
    out.flush();
    if (onProgress) onProgress(files, bytes);
  } catch (const ZipOutputFailed& failed) {
    // Entries and failures gathered so far stay in the result, so `error` has to be looked at
    // before `entries` is taken as success.
    result.error = failed.message;
    result.errorNumber = failed.code;
  } catch (const ZipStopped&) {
    result.error = "The zip was stopped.";
  }
  return result;
}

}  // namespace ombrel::folder_import
