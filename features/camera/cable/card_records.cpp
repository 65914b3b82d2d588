/*
 * Converts the card list between an in-memory map and JSON text, and reads or replaces the file
 * that holds it. A read goes through a size-capped loop to parseCardRecords, which hands each
 * entry to CardRecord::fromJson; a write runs back through toJson and cardRecordsText into a
 * temporary file that is renamed into place. Unusable text gives an empty map without an error,
 * while a failing system call shows up as readError on a read and as a thrown std::system_error on
 * a write. Nothing here locks, and writers of one file share one temporary name, so the caller has
 * to run them one at a time.
 */
#include "features/camera/cable/card_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

namespace ombrel::camera {

// An argument left at none keeps the old value, so this cannot clear lastMs or lastCount; the uuid
// is carried over.
CardRecord CardRecord::copyWith(std::optional<std::string> newName, std::optional<std::string> bookmarkBase64,
                                bool dropBookmark, std::optional<int64_t> newLastMs,
                                std::optional<int64_t> newLastCount) const {
  CardRecord next = *this;
  if (newName) next.name = std::move(*newName);
  // Tested first, so dropping wins when a new bookmark is passed as well.
  if (dropBookmark)
    next.bookmark.reset();
  else if (bookmarkBase64)
    next.bookmark = std::move(*bookmarkBase64);
  if (newLastMs) next.lastMs = newLastMs;
  if (newLastCount) next.lastCount = newLastCount;
  return next;
}

namespace {

// An integer that fits in 64 signed bits; doubles and huge unsigned numbers are the wrong type.
bool readRecordInteger(const Json& value, std::optional<int64_t>& out) {
  // Has to come before the is_number_integer test, which also accepts unsigned numbers:
  // 9223372036854775808, one above the signed maximum, is refused here and not wrapped to a
  // negative.
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(value.get<uint64_t>());
    return true;
  }
  if (!value.is_number_integer()) return false;
  out = value.get<int64_t>();
  return true;
}

}  // namespace

std::optional<CardRecord> CardRecord::fromJson(std::string uuid, const Json& value) {
  if (!value.is_object()) return std::nullopt;
  CardRecord record{.uuid = std::move(uuid)};
  if (auto it = value.find("name"); it != value.end()) {
    if (!it->is_string()) return std::nullopt;
    record.name = it->get<std::string>();
  }
  if (auto it = value.find("bookmark"); it != value.end()) {
    if (!it->is_string()) return std::nullopt;
    record.bookmark = it->get<std::string>();
  }
  // An absent member leaves the field empty, but a present null is a wrong type and rejects the
  // record.
  if (auto it = value.find("lastMs"); it != value.end() && !readRecordInteger(*it, record.lastMs))
    return std::nullopt;
  if (auto it = value.find("lastCount"); it != value.end() && !readRecordInteger(*it, record.lastCount))
    return std::nullopt;
  return record;
}

// The uuid is left out because it is the key in the file. Empty fields are omitted, not written as
// null, which fromJson would refuse.
Json CardRecord::toJson() const {
  Json out = Json::object();
  out["name"] = name;
  if (bookmark) out["bookmark"] = *bookmark;
  if (lastMs) out["lastMs"] = *lastMs;
  if (lastCount) out["lastCount"] = *lastCount;
  return out;
}

CardRecords parseCardRecords(std::string_view text) {
  const auto root = parseJson(text, JsonLimits{.maxBytes = kCardRecordsMaxBytes, .maxDepth = 8});
  if (!root || !root->is_object()) return {};
  const auto cards = root->find("cards");
  if (cards == root->end() || !cards->is_object()) return {};
  CardRecords records;
  for (const auto& [uuid, value] : cards->items()) {
    // Only the non-object entry is lost here: {"a": 5, "b": {"name": "X"}} still gives b. An
    // object with a wrongly typed member, such as {"name": 5}, empties the whole result below.
    if (!value.is_object()) continue;
    auto record = CardRecord::fromJson(uuid, value);
    if (!record) return {};
    records.insert_or_assign(uuid, std::move(*record));
  }
  return records;
}

std::string cardRecordsText(const CardRecords& records) {
  Json cards = Json::object();
  for (const auto& [uuid, record] : records)
    cards[uuid] = record.toJson();
  Json root = Json::object();
  root["v"] = 1;
  root["cards"] = std::move(cards);
  return root.dump();
}

namespace {

// Call it before the close and unlink of an error path, since either can overwrite errno.
std::system_error lastSystemError(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

CardRecordsRead readCardRecordsFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return {.readError = "FileSystemException"};
  }
  CardRecordsRead read;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // A folder or a file above 8388608 bytes skips this branch and gives no records, with
    // readError unset.
    read.readError = "FileSystemException";
  } else if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= kCardRecordsMaxBytes) {
    std::string text;
    char buffer[16384];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        read.readError = "FileSystemException";
        break;
      }
      if (got == 0) break;
      text.append(buffer, static_cast<size_t>(got));
      // The file can grow after fstat, so the cap is checked again here; the text passes it by at
      // most one buffer.
      if (text.size() > kCardRecordsMaxBytes) break;
    }
    // Bytes read before an error are dropped, so half a file is not parsed as a whole one.
    if (!read.readError) read.records = parseCardRecords(text);
  }
  ::close(fd);
  return read;
}

void writeCardRecordsFile(const std::filesystem::path& file, const CardRecords& records) {
  std::error_code made;
  std::filesystem::create_directories(file.parent_path(), made);
  if (made) throw std::system_error(made, "create " + file.parent_path().string());
  const std::string text = cardRecordsText(records);
  const std::filesystem::path temporary = file.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw lastSystemError("open " + temporary.string());
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      auto failure = lastSystemError("write " + temporary.string());
      ::close(fd);
      ::unlink(temporary.c_str());
      throw failure;
    }
    // A write may take fewer bytes than offered: if 60 of 100 go through, the next pass offers the
    // remaining 40.
    written += static_cast<size_t>(put);
  }
  // Flushed before the rename; otherwise a crash could leave the final name on data that never
  // reached the disk.
  if (::fsync(fd) != 0) {
    auto failure = lastSystemError("flush " + temporary.string());
    ::close(fd);
    ::unlink(temporary.c_str());
    throw failure;
  }
  ::close(fd);
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    auto failure = lastSystemError("rename " + temporary.string());
    ::unlink(temporary.c_str());
    throw failure;
  }
}

}  // namespace ombrel::camera
