#include "core_sync/src/sync_engine/snapshot_chunk_rows.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core_base/src/json_depth.h"
#include "core_base/src/json_scan.h"
#include "core_base/src/utf16.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/sync_engine/snapshot_common.h"

namespace ombrel::sync {

using db::DbValue;

namespace {

enum Family { collections, memberships, files, unknownOps, librarySettings, persons, faceAssignments, none };
constexpr int kFamilies = none;
constexpr std::array<const char*, kFamilies> kFamilyNames = {
    "collections", "memberships", "files", "unknownOps", "librarySettings", "persons", "faceAssignments"};

const SnapshotFamily* plainFamily(int family) {
  switch (family) {
    case collections:
      return &collectionsFamily();
    case memberships:
      return &membershipsFamily();
    case files:
      return &filesFamily();
    case librarySettings:
      return &librarySettingsFamily();
    case persons:
      return &personsFamily();
    case faceAssignments:
      return &faceAssignmentsFamily();
  }
  return nullptr;
}

// A cell given a text value, into the text it holds when it holds one: its room is used again.
void assignText(DbValue& cell, const std::string& text) {
  if (auto* held = std::get_if<std::string>(&cell))
    held->assign(text);
  else
    cell = text;
}

// A row set back to the defaults, keeping the room of the texts it holds.
void resetRow(std::vector<DbValue>& row, const std::vector<DbValue>& defaults) {
  if (row.size() != defaults.size()) {
    row = defaults;
    return;
  }
  for (size_t i = 0; i < defaults.size(); ++i) {
    auto* held = std::get_if<std::string>(&row[i]);
    auto* fallback = std::get_if<std::string>(&defaults[i]);
    if (held && fallback && fallback->empty())
      held->clear();
    else
      row[i] = defaults[i];
  }
}

// The scan's events read into rows. Where the value is: depth 0 the whole text, 1 a member of the chunk,
// 2 an element of a family's array, 3 a member of a row. A value nobody reads is passed over whole. The rows
// of an earlier chunk, when given, are written over in place: a chunk's rows are read without an allocation
// each for the row and its texts.
class ChunkScan {
 public:
  explicit ChunkScan(SnapshotRows reuse) {
    for (int family = 0; family < kFamilies; ++family)
      if (auto* rows = plainRows(family)) *rows = std::move(*plainRows(reuse, family));
    for (int family = 0; family < kFamilies; ++family)
      if (const SnapshotFamily* plain = plainFamily(family))
        for (const auto& member : plain->members) {
          defaults_[family].push_back(takeCell(nullptr, member.cell));
          names_[family].emplace_back(member.json);
        }
  }

  SnapshotChunkRows take() {
    for (int64_t count : elements_)
      out_.rows.elementCount += count;
    for (int family = 0; family < kFamilies; ++family)
      if (auto* rows = plainRows(family)) rows->resize(counts_[family]);
    return std::move(out_);
  }
  bool isObject() const { return isObject_; }

  // The scanner's calls, those of the library's SAX interface.
  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return scalar(Json(value)); }
  bool binary(Json::binary_t&) { return true; }
  bool string(std::string& value) {
    if (skip_ > 0) return true;
    if (depth_ == 3 && !builder_.building()) {
      if (member_ >= 0) {
        SnapshotCell cell = plainFamily(family_)->members[member_].cell;
        if (cell == SnapshotCell::text || cell == SnapshotCell::textOrNull)
          assignText((*row_)[member_], value);
        else
          (*row_)[member_] = takeCell(nullptr, cell);
      }
      return true;
    }
    return scalar(Json(std::move(value)));
  }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    if (skip_ > 0) return true;
    if (builder_.building()) {
      builder_.key(name);
    } else if (depth_ == 1) {
      topKey(name);
    } else if (depth_ == 3) {
      member_ = memberIndex(name);
    }
    return true;
  }

 private:
  static std::vector<std::vector<DbValue>>* plainRows(SnapshotRows& rows, int family) {
    switch (family) {
      case collections:
        return &rows.collections;
      case memberships:
        return &rows.memberships;
      case files:
        return &rows.files;
      case librarySettings:
        return &rows.librarySettings;
      case persons:
        return &rows.persons;
      case faceAssignments:
        return &rows.faceAssignments;
    }
    return nullptr;
  }
  std::vector<std::vector<DbValue>>* plainRows(int family) { return plainRows(out_.rows, family); }

  // A repeated member of the chunk replaces the earlier one's value whole, as in a document of it.
  void topKey(const std::string& name) {
    isVersion_ = name == "v";
    family_ = none;
    for (int family = 0; family < kFamilies; ++family)
      if (name == kFamilyNames[family]) family_ = family;
    if (isVersion_) out_.version = -1;
    if (family_ == none) return;
    elements_[family_] = 0;
    if (family_ == unknownOps)
      out_.rows.unknownOps.clear();
    else
      counts_[family_] = 0;
  }

  // Members come in the format's order, so the one after the last is tried first.
  int memberIndex(const std::string& name) {
    const auto& names = names_[family_];
    const int count = static_cast<int>(names.size());
    for (int step = 0; step < count; ++step) {
      int at = (nextMember_ + step) % count;
      if (name == names[at]) {
        nextMember_ = at + 1;
        return at;
      }
    }
    return -1;
  }

  bool scalar(Json value) {
    if (skip_ > 0) return true;
    if (builder_.building()) {
      builder_.scalar(std::move(value));
      return true;
    }
    switch (depth_) {
      case 0:
        isObject_ = false;
        break;
      case 1:
        if (isVersion_) out_.version = db::intOrNull(value).value_or(-1);
        break;
      case 2:
        ++elements_[family_];
        break;
      case 3:
        if (member_ >= 0) (*row_)[member_] = takeCell(&value, plainFamily(family_)->members[member_].cell);
        break;
    }
    return true;
  }

  bool open(bool object) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (builder_.building()) {
      builder_.open(object ? Json::object() : Json::array());
      return true;
    }
    switch (depth_) {
      case 0:
        isObject_ = object;
        if (object) {
          depth_ = 1;
          return true;
        }
        break;
      case 1:
        if (family_ != none && !object) {
          depth_ = 2;
          return true;
        }
        break;
      case 2:
        ++elements_[family_];
        if (object && family_ == unknownOps) {
          builder_.open(Json::object());
          return true;
        }
        if (object) {
          // The row takes its place now; a text that is no JSON is thrown away whole.
          auto& rows = *plainRows(family_);
          const size_t at = counts_[family_]++;
          if (at < rows.size())
            resetRow(rows[at], defaults_[family_]);
          else
            rows.push_back(defaults_[family_]);
          row_ = &rows[at];
          nextMember_ = 0;
          depth_ = 3;
          return true;
        }
        break;
      case 3:
        if (member_ >= 0) (*row_)[member_] = takeCell(nullptr, plainFamily(family_)->members[member_].cell);
        break;
    }
    skip_ = 1;
    return true;
  }

  bool close() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    if (builder_.building()) {
      if (builder_.close()) {
        Json entry = builder_.take();
        auto h = entry.find("h");
        if (h != entry.end() && h->is_string()) out_.rows.unknownOps.push_back(std::move(entry));
      }
      return true;
    }
    --depth_;
    return true;
  }

  SnapshotChunkRows out_;
  std::array<std::vector<DbValue>, kFamilies> defaults_;
  // The members' names, their lengths known: a row's every key is matched against them.
  std::array<std::vector<std::string_view>, kFamilies> names_;
  std::array<int64_t, kFamilies> elements_{};
  // An unknownOps entry, built whole.
  JsonValueBuilder builder_;
  // The rows of each family read so far; those past them are an earlier chunk's, to be written over.
  std::array<size_t, kFamilies> counts_{};
  std::vector<DbValue>* row_ = nullptr;
  int depth_ = 0;
  int skip_ = 0;
  int family_ = none;
  bool isVersion_ = false;
  int member_ = -1;
  int nextMember_ = 0;
  bool isObject_ = true;
};

}  // namespace

SnapshotChunkRows readSnapshotChunkRows(ByteView bytes, SnapshotRows reuse) {
  // The bounds checkedBucketJsonText checks before a parser runs, but the nesting is counted by the scan
  // itself rather than by a pass of its own over the text. A text the scan refuses is counted again, so a
  // text both too deep and malformed further in is told too deep, as that check tells it; a NUL byte
  // always stops the scan.
  if (bytes.size() > kMaxBucketJsonBytes) throw storage::FormatError("json too large");
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!isValidUtf8(text)) throw storage::FormatError("malformed utf-8");
  ChunkScan scan(std::move(reuse));
  JsonScanner<ChunkScan> scanner(text, scan, kMaxBucketJsonDepth);
  if (!scanner.scan()) {
    if (scanner.tooDeep() || jsonNestsDeeperThan(text, kMaxBucketJsonDepth))
      throw storage::FormatError("json nested too deeply");
    throw storage::FormatError("malformed json");
  }
  if (!scan.isObject()) throw storage::FormatError("snapshot");
  return scan.take();
}

}  // namespace ombrel::sync
