// Result rows of any stored types mapped into the row classes: a row or an error of the index, never a
// crash or a silent coercion beyond the conversions the mapping allows.
#include <cstdint>
#include <cstring>

#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/library_db_g.h"

using namespace ombrel::sync::db;

namespace {

// Reads values from the input: a type byte, then the value's bytes.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return offset_ >= size_; }
  uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  DbValue value() {
    switch (byte() % 5) {
      case 0:
        return std::monostate{};
      case 1: {
        int64_t number = 0;
        take(&number, sizeof number);
        return number;
      }
      case 2: {
        double number = 0;
        take(&number, sizeof number);
        return number;
      }
      case 3: {
        size_t length = byte() % 24;
        std::string text(length, '\0');
        take(text.data(), length);
        return text;
      }
      default: {
        size_t length = byte() % 24;
        ombrel::Bytes bytes(length);
        take(bytes.data(), length);
        return bytes;
      }
    }
  }

 private:
  void take(void* out, size_t length) {
    size_t available = offset_ < size_ ? std::min(length, size_ - offset_) : 0;
    if (available == 0) return;  // an empty value's buffer may be null
    std::memcpy(out, data_ + offset_, available);
    offset_ += available;
  }
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

template <class T>
void mapInto(const T& table, Reader& reader) {
  std::vector<std::string> names;
  std::vector<DbValue> values;
  for (const auto& column : table.columns()) {
    if (reader.byte() % 8 == 0) continue;  // sometimes leave a column out
    names.emplace_back(column.sqlName());
    values.push_back(reader.value());
  }
  try {
    auto row = table.map(ResultRow(std::move(names), std::move(values)));
    (void)row.toString();
    (void)row.toJson().dump(-1, ' ', false, ombrel::Json::error_handler_t::replace);
    (void)row.hash();
  } catch (const DbError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int database = 0;
  static const LibraryTables tables(&database);
  Reader reader(data, size);
  while (!reader.done()) {
    switch (reader.byte() % 6) {
      case 0:
        mapInto(tables.files(), reader);
        break;
      case 1:
        mapInto(tables.faces(), reader);
        break;
      case 2:
        mapInto(tables.mlClips(), reader);
        break;
      case 3:
        mapInto(tables.uploadQueue(), reader);
        break;
      case 4:
        mapInto(tables.nearHashes(), reader);
        break;
      default:
        mapInto(tables.thumbPackIndexes(), reader);
        break;
    }
  }
  return 0;
}
