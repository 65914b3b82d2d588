/*
 * Writes made-up photo rows and their prints through a bare sqlite3 handle, then reads them back
 * as NearInput records. The two functions meet only in the tables: the fill gives each file a
 * near_hashes row under the same id, and the read joins on that id. The tables must exist before
 * the fill, and the fill must have committed before another connection can see its rows.
 */
#pragma once

// A library index of printed photos for the near-print benchmarks, and the raw read of its prints that
// they compare against: the near-duplicate select on a plain connection, rows built into NearInputs.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/raw_index.h"
#include "features/duplicates/match/near_inputs.h"

namespace ombrel::bench {

// `files` photos of 4000 × 3000, each with a 256-byte grey grid and a hash, in one transaction.
inline void fillPrintedFiles(sqlite3* raw, int files) {
  // Without this, SQLite would commit after every insert. Transactions don't nest, so the
  // connection must not have one open already.
  exec(raw, "BEGIN");
  sqlite3_stmt* file = nullptr;
  sqlite3_stmt* print = nullptr;
  sqlite3_prepare_v2(
      raw,
      "INSERT INTO files (id, created_hlc, meta_json, kind, width, height, size_bytes, capture_ms, "
      "capture_source, file_name) VALUES (?, 'h', '{}', 'image', 4000, 3000, ?, ?, 'exif', ?)",
      -1, &file, nullptr);
  // The version 1 and the 256-byte grid must agree with the join and length filter in
  // rawNearInputs, or the rows drop out of the read.
  sqlite3_prepare_v2(raw, "INSERT INTO near_hashes (file_id, version, dhash, gray) VALUES (?, 1, ?, ?)", -1,
                     &print, nullptr);
  std::vector<uint8_t> gray(256);
  for (int i = 0; i < files; ++i) {
    const std::string id = "file-" + std::to_string(i);
    const std::string name = "IMG_" + std::to_string(i) + ".JPG";
    sqlite3_bind_text(file, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(file, 2, 3'000'000 + i);
    // Captures lie one second apart: file 5 gets 1,500,000,005,000. The LL keeps the product in 64
    // bits for large counts.
    sqlite3_bind_int64(file, 3, 1'500'000'000'000LL + i * 1000LL);
    sqlite3_bind_text(file, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(file);
    sqlite3_reset(file);
    // The cast keeps the low byte: file 1, cell 20 gives 7 + 260 = 267, stored as 11. Grids
    // therefore repeat every 256 files, while the hashes below stay distinct.
    for (size_t c = 0; c < gray.size(); ++c)
      gray[c] = static_cast<uint8_t>(i * 7 + c * 13);
    sqlite3_bind_text(print, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(print, 2, static_cast<int64_t>(i) * 2654435761LL);
    sqlite3_bind_blob(print, 3, gray.data(), 256, SQLITE_TRANSIENT);
    sqlite3_step(print);
    sqlite3_reset(print);
  }
  sqlite3_finalize(file);
  sqlite3_finalize(print);
  exec(raw, "COMMIT");
}

// The prints as the near-duplicate reading selects them, built into the same records.
inline std::vector<duplicates::NearInput> rawNearInputs(sqlite3* raw) {
  // The column order here fixes the indices read below.
  const std::string sql =
      "SELECT f.id, h.dhash, h.gray, f.width, f.height, f.size_bytes, f.capture_ms, f.tz_offset_min, "
      "f.capture_source, f.file_name, f.kind, f.pair_id IS NOT NULL FROM files f JOIN near_hashes h ON "
      "h.file_id = f.id AND h.version = 1 WHERE length(h.gray) = 256 AND " +
      std::string(duplicates::kPrintableFilesWhere);
  std::vector<duplicates::NearInput> inputs;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(raw, sql.c_str(), -1, &select, nullptr);
  while (sqlite3_step(select) == SQLITE_ROW) {
    duplicates::NearInput input;
    input.id = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    input.dhash = sqlite3_column_int64(select, 1);
    // SQLite owns this memory only until the next step, so the bytes are copied out at once.
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(select, 2));
    input.gray.assign(blob, blob + sqlite3_column_bytes(select, 2));
    input.width = sqlite3_column_int64(select, 3);
    input.height = sqlite3_column_int64(select, 4);
    input.sizeBytes = sqlite3_column_int64(select, 5);
    input.captureMs = sqlite3_column_int64(select, 6);
    // A null column yields a null pointer, which must not reach a string assignment; the field
    // keeps its default instead.
    if (sqlite3_column_type(select, 8) != SQLITE_NULL)
      input.captureSource = reinterpret_cast<const char*>(sqlite3_column_text(select, 8));
    if (sqlite3_column_type(select, 9) != SQLITE_NULL)
      input.fileName = reinterpret_cast<const char*>(sqlite3_column_text(select, 9));
    if (sqlite3_column_type(select, 10) != SQLITE_NULL)
      input.kind = reinterpret_cast<const char*>(sqlite3_column_text(select, 10));
    input.paired = sqlite3_column_int(select, 11) != 0;
    inputs.push_back(std::move(input));
  }
  sqlite3_finalize(select);
  return inputs;
}

}  // namespace ombrel::bench
