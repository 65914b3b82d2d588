// Texts the queries take from users, other devices and stored columns: search terms become full-text
// arguments, packed grid and source-state texts decode, stored records and sidecar-style JSON read back.
// Each gives a result or the index's own error, never a crash; the two grid readers agree.
#include <cstdint>
#include <optional>
#include <string>

#include "core_sync/src/db/capture_facts.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/text_queries.h"
#include "core_sync/src/db/upload_tables.h"

using namespace ombrel::sync::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)ftsQuote(text);
  if (auto parts = ftsMatchQuery(text); parts && parts->size() != 6) __builtin_trap();
  // Both forms of a term's statement take the same terms, with the same values.
  const auto byFile = textSearchFileIds(text);
  const auto byRow = textSearchRowids(text);
  if (byFile.has_value() != byRow.has_value() || (byFile && byFile->args != byRow->args)) __builtin_trap();
  (void)cases(text);
  (void)clipRunes(text, size % 64);
  (void)parseCaptureSource(text);
  (void)jsonMapOrEmpty(text);
  // Rows handed one by one are the decoded rows, each after a start that made room for them.
  std::optional<std::vector<GridFileRow>> whole;
  try {
    whole = decodeGridRows(text);
  } catch (const DbError&) {
  }
  std::vector<GridFileRow> each;
  size_t room = 0;
  try {
    decodeGridRowsEach(
        text,
        [&](size_t count) {
          each.clear();
          room = count;
        },
        [&](GridFileRow&& row) { each.push_back(std::move(row)); });
    if (!whole || each != *whole || each.size() > room) __builtin_trap();
  } catch (const DbError&) {
    if (whole) __builtin_trap();
  }
  // Where the plain grid reader answers, the general reader must give the same rows.
  std::vector<GridFileRow> plain;
  if (decodePlainGridRows(text, plain)) {
    try {
      if (decodeGridRowsAnyShape(text) != plain) __builtin_trap();
    } catch (const DbError&) {
      __builtin_trap();
    }
  }
  return 0;
}
