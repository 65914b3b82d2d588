#include "features/folder_import/scan/scan_index_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "core_base/src/log.h"

#include "core_base/src/json.h"

namespace ombrel::folder_import {
namespace {

bool validUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t point = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      point = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      point = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
        (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// `value` as a JSON string; it is valid UTF-8, so only quotes, backslashes and control characters need
// escaping.
void appendJsonString(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write scan index");
    }
    done += static_cast<size_t>(n);
  }
}

void writeAtomically(const std::filesystem::path& file, const std::string& text) {
  auto temp = file;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open scan index");
  try {
    writeAll(fd, text);
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush scan index");
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (::rename(temp.c_str(), file.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "replace scan index");
}

// Reads the whole file into `text`, whose room is reused from file to file.
bool readTextInto(const std::filesystem::path& file, std::string& text) {
  text.clear();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) text.reserve(static_cast<size_t>(info.st_size) + 1);
  while (true) {
    const size_t had = text.size();
    if (text.capacity() - had < 4096) text.reserve(text.capacity() * 2 + 4096);
    text.resize(text.capacity());
    ssize_t n = ::read(fd, text.data() + had, text.size() - had);
    if (n < 0 && errno == EINTR) {
      text.resize(had);
      continue;
    }
    text.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
  }
  ::close(fd);
  return true;
}

std::optional<std::string> readText(const std::filesystem::path& file) {
  std::string text;
  if (!readTextInto(file, text)) return std::nullopt;
  return text;
}

// A plain (sorted) JSON object: the ordered kind looks keys up one by one, which a folder of 100,000 files
// cannot afford. None when the text is not a JSON object.
std::optional<nlohmann::json> parseObject(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

// Reads the text entries of a stored object straight into the index, without building the JSON tree first:
// an index of 100,000 files is read at every scan. Entries whose value is not text are passed over; a text
// that is not a JSON object adds nothing.
class EntryReader : public nlohmann::json::json_sax_t {
 public:
  EntryReader(ScanIndex& index, const std::function<bool(std::string_view)>* wanted)
      : index_(index), wanted_(wanted) {}

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& text) override {
    if (depth_ == 1 && (!wanted_ || (*wanted_)(relativeDirOf(key_))))
      found_.emplace_back(std::move(key_), std::move(text));
    return value();
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0) object_ = true;
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return depth_ > 1;  // an array at the top is no index
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // Only a whole, well-formed object counts.
  void finish(bool parsed) {
    if (!parsed || !object_) return;
    for (auto& [path, signature] : found_)
      index_.insert_or_assign(std::move(path), std::move(signature));
  }

 private:
  bool value() { return true; }

  ScanIndex& index_;
  const std::function<bool(std::string_view)>* wanted_;
  std::vector<std::pair<std::string, std::string>> found_;
  std::string key_;
  int depth_ = 0;
  bool object_ = false;
};

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One string at `at` (just past its opening quote) that needs no unescaping: plain UTF-8 up to the closing
// quote. None when it holds an escape, a control character or bytes that are not UTF-8.
std::optional<std::string_view> plainString(std::string_view text, size_t& at) {
  // What each byte is to a plain string: most are ordinary and pass with one look-up.
  enum : unsigned char { ordinary, quote, stop, high };
  static constexpr auto kinds = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c)
      table[c] = stop;
    table['\\'] = stop;
    table['"'] = quote;
    for (int c = 0x80; c < 0x100; ++c)
      table[c] = high;
    return table;
  }();
  size_t start = at;
  bool ascii = true;
  const char* bytes = text.data();
  const size_t size = text.size();
  while (at < size) {
    const unsigned char kind = kinds[static_cast<unsigned char>(bytes[at])];
    if (kind == ordinary) {
      ++at;
      continue;
    }
    if (kind == quote) {
      std::string_view found = text.substr(start, at - start);
      ++at;
      if (!ascii && !validUtf8(found)) return std::nullopt;
      return found;
    }
    if (kind == stop) return std::nullopt;
    ascii = false;
    ++at;
  }
  return std::nullopt;
}

// The index as this store writes it, a flat object of plain texts, read without the general parser, which
// costs more than the rest of a re-scan. False, with nothing added, for anything else (escapes, other
// values, malformed text): the general reader then decides.
bool addPlainEntries(std::string_view text, ScanIndex& index,
                     const std::function<bool(std::string_view)>* wanted) {
  // Kept from part to part: a large allocation for each would also sort the allocator's freed chunks.
  thread_local std::vector<std::pair<std::string_view, std::string_view>> found;
  found.clear();
  size_t at = 0;
  auto skipSpace = [&] {
    while (at < text.size() && isSpace(text[at]))
      ++at;
  };
  skipSpace();
  if (at >= text.size() || text[at] != '{') return false;
  ++at;
  skipSpace();
  if (at < text.size() && text[at] == '}') {
    ++at;
  } else {
    while (true) {
      if (at >= text.size() || text[at] != '"') return false;
      auto key = plainString(text, ++at);
      if (!key) return false;
      skipSpace();
      if (at >= text.size() || text[at] != ':') return false;
      ++at;
      skipSpace();
      if (at >= text.size() || text[at] != '"') return false;
      auto value = plainString(text, ++at);
      if (!value) return false;
      found.emplace_back(*key, *value);
      skipSpace();
      if (at < text.size() && text[at] == ',') {
        ++at;
        skipSpace();
        continue;
      }
      if (at < text.size() && text[at] == '}') {
        ++at;
        break;
      }
      return false;
    }
  }
  skipSpace();
  if (at != text.size()) return false;
  // No reserve per part: growing by a part's size at a time would rehash the whole index once a part.
  for (const auto& [path, signature] : found)
    if (!wanted || (*wanted)(relativeDirOf(path)))
      index.insert_or_assign(std::string(path), std::string(signature));
  return true;
}

void addEntries(const std::string& text, ScanIndex& index,
                const std::function<bool(std::string_view)>* wanted) {
  if (addPlainEntries(text, index, wanted)) return;
  EntryReader reader(index, wanted);
  reader.finish(nlohmann::json::sax_parse(text, &reader));
}

// A part's file name from its folder's path: short, fixed and safe whatever the folder is called.
std::string partNameFor(const std::string& dir, const std::set<std::string>& taken) {
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : dir) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  std::string name = std::string(hex) + ".json";
  for (int n = 2; taken.count(name); ++n)
    name = std::string(hex) + "-" + std::to_string(n) + ".json";
  return name;
}

constexpr const char* kPartsFile = "dirs.json";

}  // namespace

std::string fileSignature(int64_t sizeBytes, int64_t modifiedMs) {
  return std::to_string(sizeBytes) + ":" + std::to_string(modifiedMs);
}

std::string_view relativeDirOf(std::string_view relativePath) {
  auto slash = relativePath.rfind('/');
  return slash == std::string_view::npos ? std::string_view(".") : relativePath.substr(0, slash);
}

void moveToNewName(const std::filesystem::path& oldPath, const std::filesystem::path& newPath) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(oldPath, error)) ||
      std::filesystem::exists(std::filesystem::symlink_status(newPath, error)))
    return;
  std::filesystem::rename(oldPath, newPath, error);
  if (error)
    logMessage(LogLevel::warning, "folder_import.scan", "an earlier version's file kept its name",
               "errno " + std::to_string(error.value()));
}

ScanIndexStore::ScanIndexStore(std::filesystem::path supportDir) : dir_(supportDir / kScanIndexFolder) {
  moveToNewName(supportDir / kOldScanIndexFolder, dir_);
}

std::filesystem::path ScanIndexStore::fileOf(const std::string& folderId) const {
  // The id names a file of our own folder: nothing that could leave it.
  if (folderId.empty() || folderId == "." || folderId == ".." || folderId.find('/') != std::string::npos ||
      folderId.find('\0') != std::string::npos)
    throw std::invalid_argument("folder id is not a plain name");
  return dir_ / (folderId + ".json");
}

std::filesystem::path ScanIndexStore::dirOf(const std::string& folderId) const {
  fileOf(folderId);
  return dir_ / folderId;
}

std::optional<ScanIndexStore::Parts> ScanIndexStore::readParts(const std::string& folderId) const {
  auto json = parseObject(readText(dirOf(folderId) / kPartsFile));
  if (!json) return std::nullopt;
  Parts parts;
  for (auto it = json->begin(); it != json->end(); ++it) {
    if (!it.value().is_string()) continue;
    auto name = it.value().get<std::string>();
    // A part names a file beside the list, nothing else.
    if (name.empty() || name.find('/') != std::string::npos || name == kPartsFile || name == "." ||
        name == "..")
      continue;
    parts.emplace(it.key(), std::move(name));
  }
  return parts;
}

ScanIndex ScanIndexStore::read(const std::string& folderId) const {
  return read(folderId, nullptr);
}

ScanIndex ScanIndexStore::read(const std::string& folderId,
                               const std::function<bool(std::string_view dir)>& wanted) const {
  ScanIndex index;
  std::string text;
  const auto* filter = wanted ? &wanted : nullptr;
  if (auto parts = readParts(folderId)) {
    const auto folder = dirOf(folderId);
    bool sized = false;
    for (const auto& [dir, name] : *parts) {
      if (filter && !wanted(dir)) continue;
      if (readTextInto(folder / name, text)) addEntries(text, index, filter);
      // Room for as many parts of the first one's size, so that the index is not rehashed as it grows.
      if (!sized && !index.empty()) {
        sized = true;
        index.reserve(index.size() * parts->size());
      }
    }
    return index;
  }
  if (readTextInto(fileOf(folderId), text)) addEntries(text, index, filter);
  return index;
}

void ScanIndexStore::write(const std::string& folderId, const ScanIndex& index) const {
  writeWhole(folderId, index, readParts(folderId).value_or(Parts{}));
}

void ScanIndexStore::writeSingle(const std::string& id, const ScanIndex& index) const {
  std::error_code error;
  std::filesystem::create_directories(dir_, error);
  if (error) throw std::system_error(error, "create scan index folder");
  // Written as text straight from the index: building a sorted JSON document of a large library first
  // costs more than the scan's own walk.
  std::string text = "{";
  bool first = true;
  for (const auto& [key, signature] : index) {
    if (!validUtf8(key) || !validUtf8(signature)) continue;
    if (!first) text += ',';
    first = false;
    appendJsonString(text, key);
    text += ':';
    appendJsonString(text, signature);
  }
  text += '}';
  writeAtomically(fileOf(id), text);
}

void ScanIndexStore::writeWhole(const std::string& folderId, const ScanIndex& index,
                                const Parts& before) const {
  const auto folder = dirOf(folderId);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw std::system_error(error, "create scan index folder");
  std::map<std::string, nlohmann::json> byDir;
  for (const auto& [path, signature] : index)
    if (validUtf8(path)) byDir[std::string(relativeDirOf(path))].emplace(path, signature);
  Parts parts;
  std::set<std::string> taken;
  for (auto& [dir, json] : byDir) {
    auto kept = before.find(dir);
    std::string name = kept != before.end() ? kept->second : partNameFor(dir, taken);
    if (taken.count(name)) name = partNameFor(dir, taken);
    taken.insert(name);
    writeAtomically(folder / name, json.dump());
    parts.emplace(dir, std::move(name));
  }
  writeAtomically(folder / kPartsFile, nlohmann::json(parts).dump());
  // Only once the new list stands: parts no longer listed, and the whole file of earlier versions.
  for (const auto& [dir, name] : before)
    if (!taken.count(name)) std::filesystem::remove(folder / name, error);
  std::filesystem::remove(fileOf(folderId), error);
}

void ScanIndexStore::update(const std::string& folderId, const ScanIndex& index,
                            const std::set<std::string>& dirs) const {
  if (dirs.empty()) return;
  auto stored = readParts(folderId);
  if (!stored) {
    // Kept whole by an earlier version (or not at all): split it now, with the new entries in place.
    ScanIndex whole = read(folderId);
    std::erase_if(whole,
                  [&](const auto& entry) { return dirs.count(std::string(relativeDirOf(entry.first))); });
    for (const auto& [path, signature] : index)
      if (dirs.count(std::string(relativeDirOf(path)))) whole.insert_or_assign(path, signature);
    writeWhole(folderId, whole, {});
    return;
  }
  Parts& parts = *stored;
  const auto folder = dirOf(folderId);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw std::system_error(error, "create scan index folder");
  std::map<std::string, nlohmann::json> byDir;
  for (const auto& [path, signature] : index) {
    auto dir = relativeDirOf(path);
    if (!dirs.count(std::string(dir)) || !validUtf8(path)) continue;
    byDir[std::string(dir)].emplace(path, signature);
  }
  std::set<std::string> taken;
  for (const auto& [dir, name] : parts)
    taken.insert(name);
  bool listChanged = false;
  std::vector<std::string> gone;
  for (const auto& dir : dirs) {
    auto entries = byDir.find(dir);
    auto part = parts.find(dir);
    if (entries == byDir.end()) {
      if (part == parts.end()) continue;
      gone.push_back(part->second);
      parts.erase(part);
      listChanged = true;
      continue;
    }
    if (part == parts.end()) {
      if (!validUtf8(dir)) continue;
      part = parts.emplace(dir, partNameFor(dir, taken)).first;
      taken.insert(part->second);
      listChanged = true;
    }
    writeAtomically(folder / part->second, entries->second.dump());
  }
  if (listChanged) writeAtomically(folder / kPartsFile, nlohmann::json(parts).dump());
  for (const auto& name : gone)
    std::filesystem::remove(folder / name, error);
}

bool ScanIndexStore::exists(const std::string& folderId) const {
  std::error_code error;
  return std::filesystem::exists(dirOf(folderId) / kPartsFile, error) ||
         std::filesystem::exists(fileOf(folderId), error);
}

void ScanIndexStore::remove(const std::string& folderId) const {
  std::error_code error;
  std::filesystem::remove(fileOf(folderId), error);
  std::filesystem::remove_all(dirOf(folderId), error);
}

}  // namespace ombrel::folder_import
