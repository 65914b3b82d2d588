#include "features/people/providers/people_queries.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"
#include "core_base/src/utf16.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_sync/src/db/table.h"

namespace ombrel::people {

using sync::db::DbValue;
using sync::db::StorageClass;

namespace {

// A JSON string as SQLite's json functions write it: quotes, backslashes and control characters escaped,
// every other byte as it is.
void appendJsonText(std::string& out, std::string_view text) {
  out += '"';
  size_t plainFrom = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plainFrom, at - plainFrom);
    plainFrom = at + 1;
    out += '\\';
    switch (c) {
      case '"':
      case '\\':
        out += static_cast<char>(c);
        break;
      case '\b':
        out += 'b';
        break;
      case '\t':
        out += 't';
        break;
      case '\n':
        out += 'n';
        break;
      case '\f':
        out += 'f';
        break;
      case '\r':
        out += 'r';
        break;
      default: {
        const char* hex = "0123456789abcdef";
        out += "u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
      }
    }
  }
  out.append(text.data() + plainFrom, text.size() - plainFrom);
  out += '"';
}

// A real in its shortest text that reads back as the same double; SQLite's own printing keeps 15 digits
// and costs several times as much. An infinity becomes null, which spoils only its element: SQLite's
// 9.0e+999 made the JSON reader refuse the whole list. (SQLite stores no NaN.)
void appendJsonReal(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<size_t>(written.ptr - digits));
}

void appendJsonInteger(std::string& out, int64_t value) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<size_t>(written.ptr - digits));
}

constexpr int kFaceListColumns = 11;

}  // namespace

std::string faceListJson(sync::db::DbContext& context) {
  // The rows are written out here rather than by SQLite's json_group_array: its printing of the reals was
  // most of the list's cost. Each value is written by the type it is stored as, so a value of an odd type
  // makes the element the reader skips, as SQLite's text would.
  std::string list = "[";
  context.eachRow(
      "SELECT fa.id, fa.file_id, fa.cluster_id, fa.quality, fa.x, fa.y, fa.w, fa.h, f.capture_ms, "
      "s.face_id IS NOT NULL, s.person_id "
      "FROM faces fa JOIN files f ON f.id = fa.file_id LEFT JOIN face_assignments s ON s.face_id = fa.id "
      "WHERE f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL "
      "AND NOT (f.created_hlc = '') AND f.pair_role IS NULL AND f.archived = 0 AND f.hidden = 0 "
      "AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw'))",
      {}, [&](const sync::db::RowView& row) {
        const size_t start = list.size();
        list += start == 1 ? "[" : ",[";
        for (int column = 0; column < kFaceListColumns; ++column) {
          if (column > 0) list += ',';
          switch (row.storageClass(column)) {
            case StorageClass::integer:
              appendJsonInteger(list, row.integer(column));
              break;
            case StorageClass::real:
              appendJsonReal(list, row.real(column));
              break;
            case StorageClass::text:
              appendJsonText(list, row.text(column));
              break;
            case StorageClass::blob:
              // JSON holds no blob: the row is left out, as the reader would skip it.
              list.resize(start);
              return;
            case StorageClass::null:
              list += "null";
          }
        }
        list += ']';
      });
  list += ']';
  return list;
}

namespace {

// Reads the face list straight into rows, without a document in between (a document of 100,000 faces is
// over a million values). An element is kept when it has the shape text, text, integer or null, five
// numbers, integer or null, integer, text or null; any other element is skipped whole.
class FaceListReader : public nlohmann::json_sax<Json> {
 public:
  struct Element {
    FaceListRow row;
    std::optional<int64_t> capture;
    bool assigned = false;
    std::optional<std::string> person;
  };

  explicit FaceListReader(std::vector<Element>& elements) : elements_(elements) {}

  bool notAList() const { return notAList_; }

  bool null() override {
    if (!inElement()) return topScalar();
    switch (at_++) {
      case 2:
      case 8:
      case 10:
        return true;
      default:
        return bad();
    }
  }
  bool boolean(bool) override { return inElement() ? (++at_, bad()) : topScalar(); }
  bool number_integer(number_integer_t value) override { return integer(value); }
  bool number_unsigned(number_unsigned_t value) override {
    if (inElement() && at_ >= 3 && at_ <= 7) return real(static_cast<double>(value));
    return integer(static_cast<int64_t>(value));
  }
  bool number_float(number_float_t value, const string_t&) override {
    if (!inElement()) return topScalar();
    if (at_ >= 3 && at_ <= 7) return real(value);
    ++at_;
    return bad();
  }
  bool string(string_t& value) override {
    if (!inElement()) return topScalar();
    switch (at_++) {
      case 0:
        element_.row.id = std::move(value);
        return true;
      case 1:
        element_.row.fileId = std::move(value);
        return true;
      case 10:
        element_.person = std::move(value);
        return true;
      default:
        return bad();
    }
  }
  bool binary(binary_t&) override { return inElement() ? (++at_, bad()) : topScalar(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && skipped_ == 0) {
      ++depth_;
      element_ = Element();
      at_ = 0;
      bad_ = false;
      return true;
    }
    if (depth_ == 0) {
      ++depth_;
      return true;
    }
    return open();
  }
  bool end_array() override {
    if (skipped_ > 0) return close();
    --depth_;
    if (depth_ == 1 && !bad_ && at_ == 11) elements_.push_back(std::move(element_));
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    notAList_ = true;
    return false;
  }

 private:
  bool inElement() const { return depth_ == 2 && skipped_ == 0; }
  // A value outside any element: at the top the text is no list; inside the list, an element that is no
  // list is skipped.
  bool topScalar() {
    if (skipped_ > 0 || depth_ == 1) return true;
    notAList_ = true;
    return false;
  }
  bool bad() {
    bad_ = true;
    return true;
  }
  bool integer(int64_t value) {
    if (!inElement()) return topScalar();
    if (at_ >= 3 && at_ <= 7) return real(static_cast<double>(value));
    switch (at_++) {
      case 2:
        element_.row.clusterId = value;
        return true;
      case 8:
        element_.capture = value;
        return true;
      case 9:
        element_.assigned = value == 1;
        return true;
      default:
        return bad();
    }
  }
  // Only called for the five numbers.
  bool real(double value) {
    double* slots[] = {&element_.row.quality, &element_.row.x, &element_.row.y, &element_.row.w,
                       &element_.row.h};
    *slots[at_ - 3] = value;
    ++at_;
    return true;
  }
  // An object anywhere, or a list inside an element, is read past; inside an element it spoils it.
  bool open() {
    if (depth_ == 0) {
      notAList_ = true;
      return false;
    }
    if (skipped_ == 0 && depth_ == 2) {
      ++at_;
      bad_ = true;
    }
    ++skipped_;
    return true;
  }
  bool close() {
    --skipped_;
    return true;
  }

  std::vector<Element>& elements_;
  Element element_;
  int depth_ = 0;
  int skipped_ = 0;
  int at_ = 0;
  bool bad_ = false;
  bool notAList_ = false;
};

// The face list in the exact form faceListJson writes it, read without the general reader, which spends
// most of its time building a text for every token: no white space, texts of plain ASCII without escapes,
// every element of the kept shape, numbers the general reader would take as this reads them. Nothing for
// any other text, which the general reader then reads whole; both give the same elements.
class PlainFaceListReader {
 public:
  explicit PlainFaceListReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool read(std::vector<FaceListReader::Element>& elements) {
    if (!take('[')) return false;
    if (take(']')) return at_ == end_;
    do {
      FaceListReader::Element element;
      if (!readElement(element)) return false;
      elements.push_back(std::move(element));
    } while (take(','));
    return take(']') && at_ == end_;
  }

 private:
  bool readElement(FaceListReader::Element& element) {
    auto& row = element.row;
    int64_t assigned = 0;
    if (!(take('[') && text(row.id) && take(',') && text(row.fileId) && take(',') &&
          integerOrNull(row.clusterId) && take(',') && number(row.quality) && take(',') && number(row.x) &&
          take(',') && number(row.y) && take(',') && number(row.w) && take(',') && number(row.h) &&
          take(',') && integerOrNull(element.capture) && take(',') && integer(assigned) && take(',')))
      return false;
    element.assigned = assigned == 1;
    if (literal("null")) {
      element.person.reset();
    } else {
      element.person.emplace();
      if (!text(*element.person)) return false;
    }
    return take(']');
  }

  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
      return false;
    at_ += word.size();
    return true;
  }
  bool text(std::string& out) {
    if (!take('"')) return false;
    const char* from = at_;
    while (at_ != end_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        out.assign(from, at_);
        ++at_;
        return true;
      }
      // Escapes, control characters and other than ASCII (which the general reader checks) go to it.
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
      ++at_;
    }
    return false;
  }
  // The extent of a JSON number at the cursor, and whether it is an integer, which the general reader
  // reads as one.
  bool numberText(std::string_view& digits, bool& whole) {
    const char* from = at_;
    take('-');
    if (take('0')) {
      // A leading zero stands alone.
    } else if (at_ != end_ && *at_ >= '1' && *at_ <= '9') {
      skipDigits();
    } else {
      return false;
    }
    whole = true;
    if (take('.')) {
      whole = false;
      if (!skipDigits()) return false;
    }
    if (take('e') || take('E')) {
      whole = false;
      if (!take('+')) take('-');
      if (!skipDigits()) return false;
    }
    digits = std::string_view(from, static_cast<size_t>(at_ - from));
    return true;
  }
  bool skipDigits() {
    const char* from = at_;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9')
      ++at_;
    return at_ != from;
  }
  bool integer(int64_t& out) {
    std::string_view digits;
    bool whole = false;
    if (!numberText(digits, whole) || !whole) return false;
    const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return read.ec == std::errc() && read.ptr == digits.data() + digits.size();
  }
  bool integerOrNull(std::optional<int64_t>& out) {
    if (literal("null")) return true;
    int64_t value = 0;
    if (!integer(value)) return false;
    out = value;
    return true;
  }
  // An integer becomes the double nearest to it, as the general reader's conversion gives; a value out of
  // a double's range goes to the general reader.
  bool number(double& out) {
    std::string_view digits;
    bool whole = false;
    if (!numberText(digits, whole)) return false;
    const char* last = digits.data() + digits.size();
    if (whole) {
      int64_t value = 0;
      const auto read = std::from_chars(digits.data(), last, value);
      if (read.ec == std::errc() && read.ptr == last) {
        out = static_cast<double>(value);
        return true;
      }
      if (digits.front() != '-') {
        uint64_t big = 0;
        const auto unsignedRead = std::from_chars(digits.data(), last, big);
        if (unsignedRead.ec == std::errc() && unsignedRead.ptr == last) {
          out = static_cast<double>(big);
          return true;
        }
      }
    }
    const auto read = std::from_chars(digits.data(), last, out);
    return read.ec == std::errc() && read.ptr == last;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

ParsedFaceList parseFaceList(std::string_view text) {
  ParsedFaceList parsed;
  if (text.find('\0') != std::string_view::npos) return parsed;
  std::vector<FaceListReader::Element> elements;
  if (!PlainFaceListReader(text).read(elements)) {
    elements.clear();
    FaceListReader reader(elements);
    if (!Json::sax_parse(text.begin(), text.end(), &reader) || reader.notAList()) return parsed;
  }
  // The order of faceListOrder, sorted on small keys: the elements are read only where capture times tie.
  struct SortKey {
    int64_t capture;
    size_t at;
    bool noCapture;
  };
  std::vector<SortKey> order;
  order.reserve(elements.size());
  for (size_t at = 0; at < elements.size(); ++at) {
    const auto& capture = elements[at].capture;
    order.push_back({capture.value_or(0), at, !capture});
  }
  std::sort(order.begin(), order.end(), [&](const SortKey& a, const SortKey& b) {
    if (a.noCapture != b.noCapture) return b.noCapture;
    if (a.capture != b.capture) return a.capture > b.capture;
    return elements[a.at].row.id < elements[b.at].row.id;
  });
  parsed.faces.reserve(elements.size());
  // Assignments in list order, so that a later row of one face replaces an earlier one.
  for (auto& element : elements)
    if (element.assigned) parsed.assignments[element.row.id] = std::move(element.person);
  for (const SortKey& key : order)
    parsed.faces.push_back(std::move(elements[key.at].row));
  return parsed;
}

std::string personNameContext(const std::string& personId) {
  return "people/" + personId + "/name";
}

std::string sealPersonName(const sync::SyncCrypto& crypto, const std::string& personId,
                           const std::string& name) {
  Bytes plain(name.begin(), name.end());
  return base64Encode(crypto.sealMessage(plain, personNameContext(personId)));
}

std::optional<std::string> openPersonName(const sync::SyncCrypto& crypto, const std::string& personId,
                                          const std::string& sealed) {
  auto bytes = base64Decode(sealed);
  if (!bytes) return std::nullopt;
  Bytes plain;
  try {
    plain = crypto.openMessage(*bytes, personNameContext(personId));
  } catch (const crypto::CryptoFailure&) {
    return std::nullopt;
  }
  std::string name(plain.begin(), plain.end());
  if (!isValidUtf8(name)) return std::nullopt;
  return name;
}

std::optional<std::string> PersonNameCache::nameOf(const sync::SyncCrypto& crypto,
                                                   const std::string& personId, const std::string& sealed) {
  if (sealed.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto found = seen_.find(personId);
  if (found != seen_.end() && found->second.sealed == sealed) return found->second.name;
  auto name = openPersonName(crypto, personId, sealed);
  ++opens_;
  seen_[personId] = Seen{sealed, name};
  return name;
}

PeopleInputs loadPeopleInputs(sync::db::DbContext& context, const sync::SyncCrypto& crypto,
                              PersonNameCache& names) {
  PeopleInputs inputs;
  inputs.faceList = faceListJson(context);
  for (const auto& row :
       context.select("SELECT id, name_sealed, hidden, merged_into, cover_face_id FROM persons")) {
    PersonInput person;
    person.id = sync::db::convertText(row["id"]);
    person.name = names.nameOf(crypto, person.id, sync::db::convertText(row["name_sealed"]));
    person.hidden = sync::db::convertInteger(row["hidden"], "hidden") != 0;
    if (!sync::db::isNull(row["merged_into"])) person.mergedInto = sync::db::convertText(row["merged_into"]);
    if (!sync::db::isNull(row["cover_face_id"]))
      person.coverFaceId = sync::db::convertText(row["cover_face_id"]);
    inputs.persons.push_back(std::move(person));
  }
  return inputs;
}

PeopleIndex buildPeopleIndex(const PeopleInputs& inputs) {
  auto parsed = parseFaceList(inputs.faceList);
  return PeopleIndex::build(std::move(parsed.faces), parsed.assignments, inputs.persons);
}

std::vector<PersonEntry> peopleEntries(const PeopleIndex& index) {
  std::vector<PersonEntry> visible;
  for (const auto& entry : index.people())
    if (!entry.hidden) visible.push_back(entry);
  return visible;
}

std::vector<std::string> unassignedFacesOfCluster(sync::db::DbContext& context, int64_t clusterId) {
  std::vector<std::string> ids;
  for (const auto& row : context.select("SELECT id FROM faces WHERE cluster_id = ? AND NOT EXISTS "
                                        "(SELECT 1 FROM face_assignments s WHERE s.face_id = faces.id)",
                                        {DbValue(clusterId)}))
    ids.push_back(sync::db::convertText(row["id"]));
  return ids;
}

std::optional<std::string> missingFacesReason(sync::db::DbContext& context,
                                              const std::vector<std::string>& faceIds) {
  if (faceIds.empty()) return std::nullopt;
  std::string sql = "SELECT COUNT(*) AS n FROM faces WHERE id IN (";
  std::vector<DbValue> args;
  for (size_t i = 0; i < faceIds.size(); ++i) {
    sql += i ? ", ?" : "?";
    args.emplace_back(faceIds[i]);
  }
  sql += ")";
  auto rows = context.select(sql, args);
  int64_t present = rows.empty() ? 0 : sync::db::convertInteger(rows.front()["n"], "n");
  auto total = static_cast<int64_t>(faceIds.size());
  if (present == total) return std::nullopt;
  return std::to_string(total - present) + " of " + std::to_string(total) + " faces went with their photos.";
}

}  // namespace ombrel::people
