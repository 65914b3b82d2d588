/*
 * Checks that EntryRows, which holds its rows in pieces of kPiece, behaves like the plain vector
 * it was made from. Each check runs on rows wrapped from a shared list and on rows gathered by the
 * Builder, since both ways must read alike. The replacement test also compares addresses, to see
 * which pieces are shared and which were copied.
 */
#include "features/timeline/model/entry_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "features/timeline/model/tests/model_fixtures.h"

namespace ombrel {
namespace {

using testing_timeline::entry;
using testing_timeline::listOf;
using testing_timeline::rowsOf;

// Capture times fall from n to 1, so the rows are newest first and row i has time n - i.
std::vector<TimelineEntry> numbered(size_t n) {
  std::vector<TimelineEntry> rows;
  for (size_t i = 0; i < n; ++i)
    rows.push_back(entry("r" + std::to_string(i), int64_t(n - i)));
  return rows;
}

EntryRows built(const std::vector<TimelineEntry>& rows) {
  EntryRows::Builder builder(rows.size());
  for (const auto& row : rows)
    builder.push_back(row);
  return std::move(builder).finish();
}

TEST(EntryRows, PiecesReadAsTheListTheyHold) {
  constexpr size_t kPiece = EntryRows::kPiece;
  // The sizes sit around the piece boundary: no rows, one, one short of a piece, exactly one, one
  // over, and several pieces with a short last one.
  for (size_t n : {size_t{0}, size_t{1}, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 7}) {
    SCOPED_TRACE(n);
    const auto rows = numbered(n);
    for (const EntryRows& read : {EntryRows(listOf(rows)), built(rows)}) {
      ASSERT_EQ(read.size(), n);
      EXPECT_EQ(read.empty(), n == 0);
      EXPECT_EQ(read, rows);
      EXPECT_EQ(rowsOf(read), rows);
      EXPECT_EQ(size_t(read.end() - read.begin()), n);
      EXPECT_TRUE(read.sharesRowsWith(EntryRows(read)));
      EXPECT_EQ(read.sharesRowsWith(built(rows)), n == 0);  // equal rows elsewhere are not the same
      if (n == 0) continue;
      EXPECT_EQ(read.front().id, "r0");
      EXPECT_EQ(read.back().id, rows.back().id);
      EXPECT_EQ(read[n / 2].id, rows[n / 2].id);
      // Lists newest first are searched by time, as the runs' patch does.
      auto newer = [](const TimelineEntry& e, int64_t ms) { return e.captureMs > ms; };
      // Row n / 3 has exactly the time searched for. With n = 10 the times run 10, 9, 8, 7 and the
      // search for 7 stops at row 3.
      EXPECT_EQ(std::lower_bound(read.begin(), read.end(), int64_t(n - n / 3), newer) - read.begin(),
                std::ptrdiff_t(n / 3));
    }
  }
}

TEST(EntryRows, ReplacingRowsCopiesOnlyTheirPieces) {
  constexpr size_t kPiece = EntryRows::kPiece;
  const auto rows = numbered(3 * kPiece + 10);
  struct Case {
    const char* name;
    std::vector<size_t> replaced;
  };
  // With 3 * kPiece + 10 rows the last piece holds ten, so 3 * kPiece + 9 is the last valid row
  // and 3 * kPiece + 10 the first one past the end.
  const Case cases[] = {
      {"the first row", {0}},
      {"both sides of a piece's edge", {kPiece - 1, kPiece}},
      {"two rows of one piece", {kPiece + 3, 2 * kPiece - 2}},
      {"the last row of the short piece", {3 * kPiece + 9}},
      {"rows past the end are left", {5, 3 * kPiece + 10, 10 * kPiece}},
  };
  for (const EntryRows& before : {EntryRows(listOf(rows)), built(rows)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::map<size_t, TimelineEntry> changes;
      auto expected = rows;
      for (size_t row : c.replaced) {
        auto now = entry("new" + std::to_string(row), 0);
        // A row past the end still goes into the changes but leaves the expected list alone: it
        // must be ignored, not appended.
        if (row < rows.size()) expected[row] = now;
        changes.emplace(row, now);
      }
      const EntryRows after = before.replaced(changes);
      EXPECT_EQ(after, expected);
      EXPECT_EQ(before, rows);  // the rows replaced from are left as they were
      // Untouched pieces are the same memory, never copies.
      const EntryRows again = after.replaced({{size_t{0}, entry("again", 0)}});
      // Starts at piece 1 because row 0 was replaced, so the first piece has to be a new copy.
      for (size_t piece = 1; piece * kPiece < rows.size(); ++piece)
        EXPECT_EQ(&again[piece * kPiece], &after[piece * kPiece]) << piece;
      EXPECT_NE(&again[0], &after[0]);
    }
  }
  EXPECT_EQ(EntryRows(listOf(rows)).replaced({}), rows);
}

}  // namespace
}  // namespace ombrel
