/*
 * Looks up file rows by id, content hash or pair, and decodes the packed JSON text that grid
 * queries return. packedGridSql fixes the position of each value in a row, and both decoders read
 * by that position. A strict reader tries the text first; when it meets something outside the
 * plain shape, what it delivered is dropped and the general JSON reader starts again from the
 * beginning. Long texts can be split between two threads under the same rule. The pair, missing-id
 * and merge checks at the end work on rows read through the database thread.
 */
#include "core_sync/src/db/file_queries.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>
#include <thread>
#include <unordered_set>

#include "core_base/src/thread_priority.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/tables/files_g.h"

namespace ombrel::sync::db {
namespace {

// `f` must be the primary part, the one without a role, and `c` the part with the wanted role. A
// file without a pair_id finds nothing, since NULL equals nothing in SQL. The order by id makes
// the choice the same each time when several parts fit.
constexpr const char* kPartnerSql =
    "SELECT c.id FROM files f JOIN files c ON c.pair_id = f.pair_id WHERE f.id = ? AND f.pair_role IS NULL "
    "AND "
    "c.pair_role = ? AND c.deleted_hlc IS NULL AND c.meta_json IS NOT NULL ORDER BY c.id LIMIT 1";

std::optional<FileRow> firstFile(LibraryDb& db, DbContext& context, const std::string& sql,
                                 const std::vector<DbValue>& args) {
  auto rows = context.select(sql, args);
  if (rows.empty()) return std::nullopt;
  return db.files().map(std::move(rows.front()));
}

// A packed JSON element as an integer: whole numbers as they are, finite reals truncated toward zero,
// anything else (null, text, out of range) as absent.
std::optional<int64_t> jsonInt(const Json& value) {
  if (value.is_number_integer()) return intOrNull(value);
  if (value.is_number_float()) {
    double number = value.get<double>();
    // The bounds stay inside the 64-bit range, as casting a larger double would be undefined. 12.9
    // gives 12 and -12.9 gives -12.
    if (!std::isfinite(number) || number >= 9.2e18 || number <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

// 1 and 1.0 pass. 1.5 is cut to 1 by jsonInt, so the last test looks at the real value again and
// turns it down.
bool jsonIsOne(const Json& value) {
  auto number = jsonInt(value);
  return number && *number == 1 && (value.is_number_integer() || value.get<double>() == 1.0);
}

}  // namespace

// Adds literal tests and no placeholders, so the arguments that belong to the condition keep their
// order. `qualified` has to be the same for each part, or the column names would not match the
// query around it.
Condition isMainTimelineVisible(const FilesTable& files, bool qualified) {
  auto visible = isTimelineVisible(files, qualified);
  // The created test again in the form the grid's partial index states it, so the planner can use that index.
  visible.sql += " AND " + files.archived().reference(qualified) + " = 0 AND " +
                 files.hidden().reference(qualified) + " = 0 AND " + files.createdHlc().reference(qualified) +
                 " <> ''";
  return visible;
}

GridFileRow GridFileRow::fromRow(const ResultRow& row) {
  // The grid's columns usually come in this order: each is looked for where the previous one ended.
  size_t next = 0;
  auto column = [&](std::string_view name) -> const DbValue& {
    // Static because the lambda returns a reference, which must outlive the call. A missing column
    // reads as null and leaves `next` where it was, so the following columns are still sought from
    // the right place.
    static const DbValue kNull;
    size_t index = row.indexOf({}, name, next);
    if (index >= row.size()) return kNull;
    next = index + 1;
    return row.values()[index];
  };
  GridFileRow grid;
  grid.id = convertText(column("id"));
  grid.captureMs = optionalInteger(column("capture_ms"), "grid").value_or(0);
  grid.tzOffsetMin = optionalInteger(column("tz_offset_min"), "grid");
  grid.width = optionalInteger(column("width"), "grid").value_or(0);
  grid.height = optionalInteger(column("height"), "grid").value_or(0);
  const DbValue& kind = column("kind");
  // A kind that is null or not text counts as not a video.
  grid.isVideo = std::holds_alternative<std::string>(kind) && std::get<std::string>(kind) == "video";
  grid.durationMs = optionalInteger(column("duration_ms"), "grid");
  grid.favorite = optionalInteger(column("favorite"), "grid").value_or(0) == 1;
  grid.trashedMs = optionalInteger(column("trashed_ms"), "grid");
  return grid;
}

// The order of the values is a contract with readRow and anyShapeEach: 0 is the id, 5 the video
// test as 1 or 0, 8 the trash time. Change them together. The query is put in parentheses, so it
// must name these columns and carry no closing semicolon.
std::string packedGridSql(const std::string& query) {
  return "SELECT json_group_array(json_array(id, capture_ms, tz_offset_min, width, height, kind = 'video', "
         "duration_ms, favorite, trashed_ms)) AS j FROM (" +
         query + ")";
}

std::string selectPackedGrid(DbContext& context, const std::string& query, const std::vector<DbValue>& args) {
  auto rows = context.select(packedGridSql(query), args);
  if (rows.empty() || rows.front().size() == 0) return "[]";
  return convertText(std::move(rows.front().valueAt(0)));
}

namespace {

// The whole text is parsed before `start` is called, so text that is not an array throws with
// nothing handed over. A bad row throws later, when the rows before it have already gone to `add`.
void anyShapeEach(const std::string& text, const std::function<void(size_t)>& start,
                  const std::function<void(GridFileRow&&)>& add) {
  auto parsed = parseJson(text);
  if (!parsed || !parsed->is_array()) throw GridDecodeError("grid rows are not a JSON array");
  start(parsed->size());
  for (const auto& item : *parsed) {
    if (!item.is_array() || item.empty() || !item[0].is_string())
      throw GridDecodeError("grid row is not an array with a text id first");
    auto at = [&](size_t i) -> const Json& {
      // Positions past the end of a short row read as null and so get the same defaults as real
      // nulls.
      static const Json null;
      return i < item.size() ? item[i] : null;
    };
    GridFileRow row;
    row.id = item[0].get<std::string>();
    row.captureMs = jsonInt(at(1)).value_or(0);
    row.tzOffsetMin = jsonInt(at(2));
    row.width = jsonInt(at(3)).value_or(0);
    row.height = jsonInt(at(4)).value_or(0);
    row.isVideo = jsonIsOne(at(5));
    row.durationMs = jsonInt(at(6));
    row.favorite = jsonIsOne(at(7));
    row.trashedMs = jsonInt(at(8));
    add(std::move(row));
  }
}

}  // namespace

std::vector<GridFileRow> decodeGridRowsAnyShape(const std::string& text) {
  std::vector<GridFileRow> rows;
  anyShapeEach(
      text, [&](size_t count) { rows.reserve(count); },
      [&](GridFileRow&& row) { rows.push_back(std::move(row)); });
  return rows;
}

namespace {

// Reads the text SQLite packs grids into: ids without escapes or non-ASCII bytes, whole numbers that fit
// 64 bits, nulls. Anything else ends the reading with false, and the general reader takes over.
class PlainGridReader {
 public:
  // Holds just pointers into the text, which must outlive the reader.
  explicit PlainGridReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  // On false, rows may already have gone to `add`, and the caller has to drop them. Only white
  // space may follow the closing bracket.
  bool read(const std::function<void(GridFileRow&&)>& add) {
    skipSpace();
    if (!take('[')) return false;
    skipSpace();
    // The empty array is taken here because readRows expects at least one row.
    if (!take(']') && !readRows(add, nullptr)) return false;
    skipSpace();
    return at_ == end_;
  }

  // The rows of the array's start up to the comma at `stop`: true only when a row ends right there.
  bool readUntil(const char* stop, const std::function<void(GridFileRow&&)>& add) {
    skipSpace();
    if (!take('[')) return false;
    skipSpace();
    return readRows(add, stop) && at_ == stop;
  }

  // Rows from the start of one to the array's end.
  bool readToEnd(const std::function<void(GridFileRow&&)>& add) {
    if (!readRows(add, nullptr)) return false;
    skipSpace();
    return at_ == end_;
  }

 private:
  enum class Kind { null, integer, text };
  struct Element {
    Kind kind = Kind::null;
    int64_t number = 0;
    std::string_view text;
  };

  // Rows and the array's closing bracket, or rows up to the comma at `stop`.
  bool readRows(const std::function<void(GridFileRow&&)>& add, const char* stop) {
    while (true) {
      GridFileRow row;
      if (!readRow(row)) return false;
      add(std::move(row));
      skipSpace();
      // Checked before the brackets and commas, since `stop` is itself the comma after a row.
      // Without a stop it is nullptr and never matches.
      if (at_ == stop) return true;
      // With a stop set, reaching the array's end means the stop was missed, so this is a failure.
      if (take(']')) return !stop;
      if (!take(',')) return false;
      skipSpace();
      // The stop lay inside the row just read, as when an id contains "],[". Giving up here spares
      // reading the rest of the text.
      if (stop && at_ > stop) return false;
    }
  }

  // A short row keeps the defaults of GridFileRow, and elements past the ninth are checked but not
  // kept. An empty row fails, as it has no id.
  bool readRow(GridFileRow& row) {
    if (!take('[')) return false;
    for (size_t index = 0;; ++index) {
      skipSpace();
      Element element;
      if (!readElement(element)) return false;
      if (index == 0) {
        if (element.kind != Kind::text) return false;
        // Copies the id out of the text, so the finished row no longer depends on it.
        row.id.assign(element.text);
      } else if (index <= 8) {
        std::optional<int64_t> number;
        // Text in a number's place leaves `number` empty, which is what jsonInt makes of it in the
        // general reader. The two readers must agree on such cases.
        if (element.kind == Kind::integer) number = element.number;
        switch (index) {
          case 1:
            row.captureMs = number.value_or(0);
            break;
          case 2:
            row.tzOffsetMin = number;
            break;
          case 3:
            row.width = number.value_or(0);
            break;
          case 4:
            row.height = number.value_or(0);
            break;
          case 5:
            // Comparing an empty optional with 1 gives false, so null means not a video.
            row.isVideo = number == 1;
            break;
          case 6:
            row.durationMs = number;
            break;
          case 7:
            row.favorite = number == 1;
            break;
          default:
            row.trashedMs = number;
            break;
        }
      }
      skipSpace();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // Moves past the element on success. The view it gives for a text leaves out the quotes and
  // points into the source.
  bool readElement(Element& element) {
    if (at_ == end_) return false;
    char c = *at_;
    if (c == '"') {
      const char* start = ++at_;
      while (at_ != end_) {
        auto byte = static_cast<unsigned char>(*at_);
        if (byte == '"') {
          element.kind = Kind::text;
          element.text = std::string_view(start, static_cast<size_t>(at_ - start));
          ++at_;
          return true;
        }
        // Escapes need decoding and bytes from 0x80 need a UTF-8 check, which are left to the
        // general reader.
        if (byte == '\\' || byte < 0x20 || byte >= 0x80) return false;
        ++at_;
      }
      return false;
    }
    if (c == 'n') {
      // The length is tested first so that the view never reaches past the end of the text.
      if (end_ - at_ < 4 || std::string_view(at_, 4) != "null") return false;
      at_ += 4;
      element.kind = Kind::null;
      return true;
    }
    bool negative = c == '-';
    const char* digits = negative ? at_ + 1 : at_;
    const char* p = digits;
    while (p != end_ && *p >= '0' && *p <= '9')
      ++p;
    size_t count = static_cast<size_t>(p - digits);
    // Leading zeros, fractions and exponents are not the plain shape.
    if (count == 0 || count > 19 || (count > 1 && *digits == '0')) return false;
    // Without this, 12.5 would be read as 12 and fail at the point. Refusing it here lets the
    // general reader cut it to 12.
    if (p != end_ && (*p == '.' || *p == 'e' || *p == 'E')) return false;
    uint64_t magnitude = 0;
    for (const char* d = digits; d != p; ++d)
      magnitude = magnitude * 10 + static_cast<uint64_t>(*d - '0');
    // Nineteen digits stay below 2^64; beyond 64-bit integers the general reader decides.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return false;
    element.kind = Kind::integer;
    // The subtraction is done unsigned, where it wraps, because negating the smallest 64-bit
    // integer as a signed value would overflow. For -5 it gives 2^64 - 5, which converts to -5.
    element.number = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    at_ = p;
    return true;
  }

  void skipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
      ++at_;
  }
  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

// Rows read before a failure are cleared, so false always comes with an empty list.
bool decodePlainGridRows(std::string_view text, std::vector<GridFileRow>& rows) {
  rows.clear();
  // About one row per 80 characters of packed text.
  rows.reserve(text.size() / 80 + 1);
  if (PlainGridReader(text).read([&](GridFileRow&& row) { rows.push_back(std::move(row)); })) return true;
  rows.clear();
  return false;
}

// Text the general reader cannot take either ends in its GridDecodeError.
std::vector<GridFileRow> decodeGridRows(const std::string& text) {
  std::vector<GridFileRow> rows;
  if (decodePlainGridRows(text, rows)) return rows;
  return decodeGridRowsAnyShape(text);
}

namespace {

// Counted a block at a time into a byte, which the compiler does many bytes at once; std::count's wide
// counter does one, and took a tenth of a whole grid's decoding.
size_t countOf(std::string_view text, char wanted) {
  size_t total = 0;
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    // 255 is the most a byte can count, so `found` cannot wrap even when every character matches.
    // 600 characters go as blocks of 255, 255 and 90.
    const size_t block = std::min<size_t>(left, 255);
    uint8_t found = 0;
    for (size_t i = 0; i < block; ++i)
      found += at[i] == wanted;
    total += found;
    at += block;
    left -= block;
  }
  return total;
}

}  // namespace

void decodeGridRowsEach(const std::string& text, const std::function<void(size_t)>& start,
                        const std::function<void(GridFileRow&&)>& add) {
  // Each row opens one bracket, so the receiver can make room once and never move what it holds.
  start(countOf(text, '['));
  if (PlainGridReader(text).read(add)) return;
  // Calls `start` a second time, which tells the receiver to drop the rows the plain reader had
  // already added.
  anyShapeEach(text, start, add);
}

// `startSecond` and `addSecond` run on the second thread while `add` runs on the caller's, so the
// two pairs must not touch shared state without a lock.
void decodeGridRowsInTwo(const std::string& text, const std::function<void(size_t)>& start,
                         const std::function<void(GridFileRow&&)>& add,
                         const std::function<void(size_t)>& startSecond,
                         const std::function<void(GridFileRow&&)>& addSecond, double secondShare) {
  const std::string_view all(text);
  // The share is clamped so that the start stays within the text. A share of 0.25 on 200000
  // characters looks for a cut from 150000 on.
  const auto from =
      static_cast<size_t>(static_cast<double>(all.size()) * (1 - std::clamp(secondShare, 0.0, 1.0)));
  // SQLite packs rows with nothing between them; a "],[" in an id is caught by the first part's reader.
  const size_t cut = all.size() < kWorkerDecodeThreshold ? std::string_view::npos : all.find("],[", from);
  if (cut == std::string_view::npos) {
    // No second thread was started, so the receiver is told here, on the calling thread, that its
    // second part is empty.
    startSecond(0);
    decodeGridRowsEach(text, start, add);
    return;
  }
  // `cut` is the bracket closing a row, cut + 1 the comma and cut + 2 the bracket opening the next
  // row. The second part therefore begins with a row and still holds the array's closing bracket.
  const std::string_view second = all.substr(cut + 2);
  const size_t secondRows = countOf(second, '[');
  start(countOf(all.substr(0, cut + 2), '[') + secondRows);
  // Written by the second thread and read here after it has been joined, which is why neither
  // needs a lock.
  bool secondPlain = false;
  std::exception_ptr secondFailure;
  {
    // A jthread joins when it goes out of scope. If `add` throws below, the thread still ends
    // before the variables it refers to are gone.
    std::jthread other([&] {
      // Below the UI thread, which may share its core: a frame waits for no grid.
      lowerThisThread();
      try {
        startSecond(secondRows);
        secondPlain = PlainGridReader(second).readToEnd(addSecond);
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is kept and thrown
        // again on the calling thread.
        secondFailure = std::current_exception();
      }
    });
    if (PlainGridReader(all).readUntil(all.data() + cut + 1, add)) {
      // Joined by hand because the results are read inside the block, before the destructor would
      // do it.
      other.join();
      if (secondFailure) std::rethrow_exception(secondFailure);
      if (secondPlain) return;
    }
  }
  // Reached when either part left the plain shape. The block's end has joined the thread, so its
  // failure can be read and both receivers used from here.
  if (secondFailure) std::rethrow_exception(secondFailure);
  startSecond(0);
  decodeGridRowsEach(text, start, add);
}

// The text is moved into the task, so the caller's string need not live on. A decoding error comes
// out of the future's get(). The future's destructor waits for the task, so dropping it at once
// makes the call block.
std::future<std::vector<GridFileRow>> decodeGridRowsInWorker(std::string text) {
  return std::async(std::launch::async, [text = std::move(text)] { return decodeGridRows(text); });
}

Json jsonMapOrEmpty(const std::string& text) {
  auto parsed = parseJson(text);
  if (!parsed || !parsed->is_object()) return Json::object();
  return *parsed;
}

std::optional<FileRow> fileById(LibraryDb& db, const std::string& fileId) {
  return db.call([&](DbContext& context) { return fileByIdIn(db, context, fileId); });
}

// Does not test deleted_hlc, so a deleted file's row is returned too, unlike in the look-ups by
// hash.
std::optional<FileRow> fileByIdIn(LibraryDb& db, DbContext& context, const std::string& fileId) {
  return firstFile(db, context, "SELECT * FROM \"files\" WHERE \"id\" = ?", {DbValue(fileId)});
}

// Takes just the SQL text of the media condition, which leaves the hash as the one bound value.
// There is no ordering, so when several live files share the hash, any of them may come back.
std::optional<FileRow> mediaFileByHash(LibraryDb& db, const std::string& contentHash) {
  std::string sql = "SELECT * FROM \"files\" WHERE \"content_hash\" = ? AND \"deleted_hlc\" IS NULL AND (" +
                    hasMediaKind(db.files()).sql + ") LIMIT 1";
  return db.call([&](DbContext& context) { return firstFile(db, context, sql, {DbValue(contentHash)}); });
}

std::optional<FileRow> plainFileByHash(LibraryDb& db, const std::string& contentHash) {
  return db.call([&](DbContext& context) {
    return firstFile(
        db, context,
        "SELECT * FROM \"files\" WHERE \"content_hash\" = ? AND \"deleted_hlc\" IS NULL AND \"kind\" = "
        "'file' LIMIT 1",
        {DbValue(contentHash)});
  });
}

Subscription watchPartnerId(LibraryDb& db, const std::string& fileId, const std::string& pairRole,
                            std::function<void(const std::optional<std::string>&)> onResult,
                            std::function<void(std::exception_ptr)> onError) {
  return db.database().watch<std::optional<std::string>>(
      {"files"},
      [fileId, pairRole](DbContext& context) -> std::optional<std::string> {
        // The id and role are captured by value because the query runs again after this function
        // has returned.
        auto rows = context.select(kPartnerSql, {DbValue(fileId), DbValue(pairRole)});
        if (rows.empty()) return std::nullopt;
        return convertText(rows.front()["id"]);
      },
      std::move(onResult), std::move(onError));
}

std::optional<std::string> partnerId(LibraryDb& db, const std::string& fileId, const std::string& pairRole) {
  return db.call([&](DbContext& context) -> std::optional<std::string> {
    auto rows = context.select(kPartnerSql, {DbValue(fileId), DbValue(pairRole)});
    if (rows.empty()) return std::nullopt;
    return convertText(rows.front()["id"]);
  });
}

std::vector<std::string> pairCompanionIds(LibraryDb& db, const std::string& fileId, CompanionKeep keepFor) {
  return db.call([&](DbContext& context) { return pairCompanionIdsIn(db, context, fileId, keepFor); });
}

// Answers which companion parts go along when the primary `fileId` changes. If A and B are
// primaries sharing companion C and B is in the trash, `never` and `liveOther` give C for A, while
// `anyOther` gives nothing.
std::vector<std::string> pairCompanionIdsIn(LibraryDb& db, DbContext& context, const std::string& fileId,
                                            CompanionKeep keepFor) {
  std::vector<std::string> companions;
  auto file = firstFile(db, context, "SELECT * FROM \"files\" WHERE \"id\" = ?", {DbValue(fileId)});
  // A file that is unknown, unpaired or itself a companion takes no others along.
  if (!file || !file->pairId() || file->pairRole()) return companions;
  auto rows = context.select("SELECT * FROM \"files\" WHERE \"pair_id\" = ? AND \"deleted_hlc\" IS NULL",
                             {DbValue(*file->pairId())});
  std::vector<FileRow> pair;
  for (auto& row : rows)
    pair.push_back(db.files().map(std::move(row)));
  bool anyOther = false;
  bool liveOther = false;
  for (const auto& part : pair) {
    // Passes over the file itself, the companions and rows with an empty created_hlc, so the last
    // do not hold companions back.
    if (part.id() == file->id() || part.pairRole() || part.createdHlc().empty()) continue;
    anyOther = true;
    // A trashed primary counts for `anyOther` but not for `liveOther`.
    if (!part.trashedMs()) liveOther = true;
  }
  if (keepFor == CompanionKeep::anyOther && anyOther) return companions;
  if (keepFor == CompanionKeep::liveOther && liveOther) return companions;
  for (const auto& part : pair)
    if (part.pairRole()) companions.push_back(part.id());
  return companions;
}

std::vector<std::string> missingFileIds(LibraryDb& db, const std::vector<std::string>& ids) {
  std::vector<std::string> missing;
  if (ids.empty()) return missing;
  auto present = db.call([&](DbContext& context) {
    std::unordered_set<std::string> found;
    // Asked in chunks because SQLite limits how many values one statement can bind.
    for (const auto& chunk : chunksOf(ids)) {
      std::vector<DbValue> args(chunk.begin(), chunk.end());
      for (const auto& row : context.select("SELECT id FROM files WHERE id IN (" +
                                                placeholders(chunk.size()) + ") AND deleted_hlc IS NULL",
                                            args))
        found.insert(convertText(row["id"]));
    }
    return found;
  });
  // Keeps the first place of a repeated id: for b, a, b with only a live, the result is one b.
  std::unordered_set<std::string> seen;
  for (const auto& id : ids)
    if (!present.count(id) && seen.insert(id).second) missing.push_back(id);
  return missing;
}

// The query holds `db` by reference, so the database must outlive the subscription. Newest in the
// trash comes first, and the id settles equal times so the order stays steady. Companion parts are
// left out.
Subscription watchTrashFiles(LibraryDb& db, std::function<void(const std::vector<FileRow>&)> onResult,
                             std::function<void(std::exception_ptr)> onError) {
  return db.database().watch<std::vector<FileRow>>(
      {"files"},
      [&db](DbContext& context) {
        std::vector<FileRow> rows;
        for (auto& row : context.select(
                 "SELECT * FROM \"files\" WHERE \"deleted_hlc\" IS NULL AND \"trashed_ms\" IS NOT NULL AND "
                 "NOT "
                 "(\"created_hlc\" = '') AND \"pair_role\" IS NULL ORDER BY \"trashed_ms\" DESC, \"id\" ASC"))
          rows.push_back(db.files().map(std::move(row)));
        return rows;
      },
      std::move(onResult), std::move(onError));
}

std::optional<std::string> checkStagedMerge(LibraryDb& db, const std::vector<StagedMergeOutcome>& outcomes) {
  // Ids are gathered over all outcomes and looked up together. missingFileIds drops repeats, so a
  // photo named in two outcomes counts once in the message.
  std::vector<std::string> ids;
  for (const auto& outcome : outcomes) {
    ids.push_back(outcome.keptId);
    ids.insert(ids.end(), outcome.mergedIds.begin(), outcome.mergedIds.end());
  }
  auto missing = missingFileIds(db, ids);
  if (missing.size() == 1) return std::string("a photo in it was deleted for good.");
  if (missing.size() > 1) return std::to_string(missing.size()) + " photos in it were deleted for good.";
  for (const auto& outcome : outcomes) {
    // A merge that wrote no values has nothing that a later edit could have changed.
    if (!outcome.writtenValues || !outcome.writtenValues->is_object()) continue;
    auto kept = fileById(db, outcome.keptId);
    // The row is read after the check for missing files and may have gone or lost its metadata
    // since, in which case it compares as an empty object.
    Json meta = jsonMapOrEmpty(kept && kept->metaJson() ? *kept->metaJson() : "{}");
    for (const auto& [key, written] : outcome.writtenValues->items()) {
      // An absent key equals a written null, so a merge that cleared the caption still matches
      // metadata without one. Keys the merge did not write are not compared, and editing those
      // does not stop it.
      Json current = meta.contains(key) ? meta[key] : Json(nullptr);
      if (compactJson(current) != compactJson(written)) return std::string("a kept photo was edited since.");
    }
  }
  return std::nullopt;
}

}  // namespace ombrel::sync::db
