#include "features/camera/cable/card_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <system_error>

#include "core_base/src/json.h"
#include "core_base/src/utf16.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/folder_import/drops/dropped_folder.h"

namespace ombrel::camera {

namespace fs = std::filesystem;

std::vector<CardFile> listCardFiles(const fs::path& dcim) {
  std::vector<std::string> found;
  const std::string base = dcim.string();
  // Links are not followed; hidden folders are not entered at all, so nothing inside them costs a read.
  for (auto it = fs::recursive_directory_iterator(dcim), end = fs::recursive_directory_iterator(); it != end;
       ++it) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() == '.') {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink()) found.push_back(it->path().string());
  }
  std::vector<std::string> media = folder_import::splitDroppedPaths(found).media;
  std::sort(media.begin(), media.end());
  std::vector<CardFile> files;
  files.reserve(media.size());
  const size_t prefix = base.size() + (base.empty() || base.back() != '/' ? 1 : 0);
  for (std::string& path : media) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      throw fs::filesystem_error("card file status", fs::path(path),
                                 std::error_code(errno, std::generic_category()));
    }
    if (!S_ISREG(info.st_mode)) continue;
    const int64_t ms = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    CardFile file{
        .path = std::move(path), .size = static_cast<int64_t>(info.st_size), .modifiedSeconds = ms / 1000};
    file.relativePath = file.path.substr(std::min(prefix, file.path.size()));
    files.push_back(std::move(file));
  }
  return files;
}

namespace {

constexpr int64_t kKnownWindowSeconds = 50'402;
constexpr int64_t kQuarterHourSeconds = 900;
constexpr int64_t kKnownToleranceSeconds = 2;
constexpr int kCardKnownVersion = 2;

// JSON holds only UTF-8, and a card's names are whatever bytes its camera wrote. Any other name is kept
// as a NUL (which no file name holds) followed by its bytes in hex, so it reads back as the same name.
std::string knownKeyOf(const std::string& relativePath) {
  if (isValidUtf8(relativePath) && (relativePath.empty() || relativePath.front() != '\0'))
    return relativePath;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key(1, '\0');
  key.reserve(1 + relativePath.size() * 2);
  for (const unsigned char byte : relativePath) {
    key.push_back(kDigits[byte >> 4]);
    key.push_back(kDigits[byte & 0xf]);
  }
  return key;
}

int knownHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> relativePathOf(const std::string& key) {
  if (key.empty() || key.front() != '\0') return key;
  if (key.size() % 2 == 0) return std::nullopt;
  std::string path;
  path.reserve(key.size() / 2);
  for (size_t i = 1; i < key.size(); i += 2) {
    const int high = knownHexDigit(key[i]);
    const int low = knownHexDigit(key[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    path.push_back(static_cast<char>(high << 4 | low));
  }
  return path;
}

}  // namespace

bool sameCardFileTime(int64_t recordedSeconds, int64_t currentSeconds) {
  // Both come from files or the stored value; a difference that overflows is no match.
  int64_t d = 0;
  if (__builtin_sub_overflow(recordedSeconds, currentSeconds, &d) || d == INT64_MIN) return false;
  d = d < 0 ? -d : d;
  if (d > kKnownWindowSeconds) return false;
  const int64_t rest = d % kQuarterHourSeconds;
  return rest <= kKnownToleranceSeconds || rest >= kQuarterHourSeconds - kKnownToleranceSeconds;
}

std::string cardKnownKey(std::string_view uuid) {
  return "cameraCard." + std::string(uuid) + ".known";
}

namespace {

// Reads a stored known list straight from its text, members in their written order: a document in
// between keeps its members in order by searching them all at each insertion, which for a card of
// thousands of files cost more than listing the card. Entries are kept only once the whole text reads
// as JSON.
class KnownListReader : public nlohmann::json_sax<Json> {
 public:
  struct Entry {
    std::string key;
    KnownCardFile file;
    bool good = false;
  };

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t v) override { return number(true, v); }
  bool number_unsigned(number_unsigned_t v) override {
    return number(v <= static_cast<uint64_t>(INT64_MAX), static_cast<int64_t>(v));
  }
  bool number_float(number_float_t, const string_t&) override { return number(false, 0); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      rootIsObject_ = true;
    } else if (depth_ == 1 && topKey_ == "files") {
      // A later "files" replaces an earlier one, as a document would.
      filesIsObject_ = true;
      entries_.clear();
      inFiles_ = true;
    } else if (inFiles_ && depth_ == 2) {
      entries_.back().good = false;
    } else if (inFiles_ && depth_ == 3) {
      element();
    }
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == 1) inFiles_ = false;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      topKey_ = k;
    } else if (inFiles_ && depth_ == 2) {
      entries_.push_back({k, {}, false});
      at_ = -1;
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && topKey_ == "files") {
      filesIsObject_ = false;
      entries_.clear();
    } else if (inFiles_ && depth_ == 2) {
      at_ = 0;
      entries_.back().good = true;
    } else if (inFiles_ && depth_ == 3) {
      element();
    }
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    if (inFiles_ && depth_ == 2 && at_ < 2) entries_.back().good = false;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  KnownCardFiles files() const {
    KnownCardFiles files;
    if (!rootIsObject_ || !filesIsObject_) return files;
    for (const Entry& entry : entries_) {
      if (!entry.good) break;
      auto relative = relativePathOf(entry.key);
      if (!relative) break;
      files.insert_or_assign(std::move(*relative), entry.file);
    }
    return files;
  }

 private:
  // A value inside a member's array: its first two must be whole numbers.
  void element() {
    if (at_ == 0 || at_ == 1) entries_.back().good = false;
    ++at_;
  }
  bool scalar() {
    if (depth_ == 1 && topKey_ == "files") {
      filesIsObject_ = false;
      entries_.clear();
    } else if (inFiles_ && depth_ == 2) {
      entries_.back().good = false;
    } else if (inFiles_ && depth_ == 3) {
      element();
    }
    return true;
  }
  bool number(bool whole, int64_t value) {
    if (!(inFiles_ && depth_ == 3 && (at_ == 0 || at_ == 1))) return scalar();
    if (!whole) entries_.back().good = false;
    (at_ == 0 ? entries_.back().file.size : entries_.back().file.seconds) = value;
    ++at_;
    return true;
  }

  int depth_ = 0;
  std::string topKey_;
  bool rootIsObject_ = false;
  bool filesIsObject_ = false;
  bool inFiles_ = false;
  int at_ = -1;
  std::vector<Entry> entries_;
};

}  // namespace

KnownCardFiles parseCardKnown(std::string_view text) {
  // The parser takes a NUL byte for the end of its input; no JSON text holds one.
  if (text.find('\0') != std::string_view::npos) return {};
  KnownListReader reader;
  if (!Json::sax_parse(text.begin(), text.end(), &reader)) return {};
  return reader.files();
}

std::string cardKnownText(const KnownCardFiles& files) {
  Json entries = Json::object();
  for (const auto& [path, entry] : files)
    entries[knownKeyOf(path)] = Json::array({entry.size, entry.seconds});
  Json root = Json::object();
  root["v"] = kCardKnownVersion;
  root["files"] = std::move(entries);
  return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

CardKnown CardKnown::load(sync::db::LibraryDb& db, std::string_view uuid) {
  CardKnown known(db, cardKnownKey(uuid));
  if (auto value = sync::db::getKv(db, known.key_)) known.files_ = parseCardKnown(*value);
  return known;
}

bool CardKnown::isKnown(const CardFile& file) const {
  const auto it = files_.find(file.relativePath);
  return it != files_.end() && it->second.size == file.size &&
         sameCardFileTime(it->second.seconds, file.modifiedSeconds);
}

void CardKnown::add(const CardFile& file) {
  files_.insert_or_assign(file.relativePath,
                          KnownCardFile{.size = file.size, .seconds = file.modifiedSeconds});
}

void CardKnown::keepOnly(const std::vector<std::string>& relativePaths) {
  const std::set<std::string_view> keep(relativePaths.begin(), relativePaths.end());
  std::erase_if(files_, [&](const auto& entry) { return !keep.count(entry.first); });
}

void CardKnown::save() {
  db_->putKv(key_, cardKnownText(files_));
}

}  // namespace ombrel::camera
