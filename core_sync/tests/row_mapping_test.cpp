/*
 * Checks how a result row turns into a typed table row. Most tests build the cells by hand: a
 * column is found by its name, with or without a table prefix, and its stored value is converted
 * to the column's type, with UnexpectedNull for a missing required value and ConversionError for
 * one that does not fit. The last test reads a LEFT JOIN from a real index file, where one side
 * may have no row at all.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/joined_row.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/library_db_g.h"
#include "core_sync/tests/index_fixtures.h"
#include "testing/src/temp_dir.h"

namespace ombrel::sync::db {
namespace {

// Only its address is used, to construct the tables; mapping hand-built rows needs no open
// database.
const int kRowDatabase = 0;

// Splits the pairs into two parallel lists; a name and its value must keep the same index.
ResultRow rowOf(std::vector<std::pair<std::string, DbValue>> cells) {
  std::vector<std::string> names;
  std::vector<DbValue> values;
  for (auto& [name, value] : cells) {
    names.push_back(name);
    values.push_back(std::move(value));
  }
  return ResultRow(std::move(names), std::move(values));
}

TEST(RowMapping, ReadsBareNamesAndIgnoresOtherColumns) {
  LibraryTables tables(&kRowDatabase);
  auto row =
      tables.kv().map(rowOf({{"key", std::string("a")}, {"value", std::string("b")}, {"extra", int64_t{1}}}));
  EXPECT_EQ(row, KvRow({"a", "b"}));
  // A required column that is missing fails just like one that is null.
  EXPECT_THROW(tables.kv().map(rowOf({{"key", std::string("a")}})), UnexpectedNull);
  EXPECT_THROW(tables.kv().map(rowOf({{"key", std::string("a")}, {"value", DbValue()}})), UnexpectedNull);
  // A missing nullable column reads as absent.
  auto cursorless = tables.outbox().map(rowOf({{"id", int64_t{1}},
                                               {"op_json", std::string("{}")},
                                               {"hlc", std::string("h")},
                                               {"created_ms", int64_t{2}}}));
  EXPECT_FALSE(cursorless.uploadedSeq().has_value());
}

TEST(RowMapping, ColumnsInAnyOrderAndRowsTakenOverMapAlike) {
  LibraryTables tables(&kRowDatabase);
  std::vector<std::pair<std::string, DbValue>> inOrder = {
      {"file_id", std::string("f")}, {"version", int64_t{2}}, {"vec", Bytes{1, 2}}, {"scale", 0.5},
      {"scanned_ms", int64_t{9}},    {"shipped", int64_t{1}}};
  MlClipRow expected({"f", 2, Bytes{1, 2}, 0.5, 9, true});
  auto reversed = inOrder;
  std::reverse(reversed.begin(), reversed.end());
  auto prefixed = inOrder;
  // A foreign column with the same bare name and another value (3, not 2) now stands between
  // version and vec. The table's columns are no longer adjacent, and a lookup that ignored the
  // prefix or counted positions would read the wrong cell.
  prefixed.insert(prefixed.begin() + 2, {"x.version", int64_t{3}});
  for (auto& [name, value] : prefixed)
    if (name != "x.version") name = "c." + name;
  for (const auto& cells : {inOrder, reversed}) {
    ResultRow row = rowOf(cells);
    EXPECT_EQ(tables.mlClips().map(row), expected);
    // Mapping from a moved row may take its values over, so this comes last for each row and must
    // give the same result as the copy above.
    EXPECT_EQ(tables.mlClips().map(std::move(row)), expected);
  }
  ResultRow joined = rowOf(prefixed);
  EXPECT_EQ(tables.mlClips().map(joined, "c"), expected);
  EXPECT_EQ(tables.mlClips().map(std::move(joined), "c"), expected);
  // Rows of one statement share their names.
  ResultRow a = rowOf(inOrder);
  // Built from a shared list of names, as the rows of one statement are, and not from a list of
  // its own.
  ResultRow b(std::make_shared<const std::vector<std::string>>(a.names()), a.values());
  EXPECT_EQ(tables.mlClips().map(b), expected);
  EXPECT_EQ(b.indexOf("", "scale", 0), 3u);
  // A name that is not found gives size(), one past the last cell, and no exception; callers have
  // to compare before indexing.
  EXPECT_EQ(b.indexOf("", "nope", 3), b.size());
}

TEST(RowMapping, PrefixSelectsTheTablesShare) {
  LibraryTables tables(&kRowDatabase);
  ResultRow row = rowOf({{"key", std::string("bare")},
                         {"kv.key", std::string("prefixed")},
                         {"value", std::string("v1")},
                         {"kv.value", std::string("v2")}});
  // The row holds both a bare and a prefixed pair. Each call must take its own pair without mixing
  // them or falling back to the other.
  EXPECT_EQ(tables.kv().map(row, "kv"), KvRow({"prefixed", "v2"}));
  EXPECT_EQ(tables.kv().map(row), KvRow({"bare", "v1"}));
  EXPECT_THROW(tables.kv().map(row, ""), UnexpectedNull);
  EXPECT_EQ(tables.kv().map(rowOf({{".key", std::string("k")}, {".value", std::string("v")}}), ""),
            KvRow({"k", "v"}));
}

struct BooleanCase {
  DbValue stored;
  bool expected;
};

TEST(RowMapping, BooleansFollowTheStoredType) {
  LibraryTables tables(&kRowDatabase);
  const BooleanCase cases[] = {{int64_t{0}, false},      {int64_t{1}, true}, {int64_t{2}, true},
                               {int64_t{-1}, true},      {0.0, false},       {0.5, true},
                               {std::string("0"), true}, {Bytes{0}, true}};
  // Only a numeric zero is false. The text "0" and a blob holding a zero byte are true, because
  // their content is not looked at.
  for (const auto& c : cases) {
    auto row = tables.thumbPackIndexes().map(rowOf({{"id", std::string("p")}, {"usable", c.stored}}));
    EXPECT_EQ(row.usable(), c.expected);
  }
}

TEST(RowMapping, IntegersRealsTextsAndBlobsConvertOrFail) {
  LibraryTables tables(&kRowDatabase);
  // Puts the value under test into the integer column id; the other cells just satisfy the
  // required columns.
  auto cursor = [&](DbValue seq) {
    return tables.outbox().map(rowOf({{"id", seq},
                                      {"op_json", std::string("{}")},
                                      {"hlc", std::string("h")},
                                      {"created_ms", int64_t{2}}}));
  };
  EXPECT_EQ(cursor(2.9).id(), 2);
  // Reals are cut toward zero: -2.9 gives -2, where rounding down would give -3.
  EXPECT_EQ(cursor(-2.9).id(), -2);
  EXPECT_EQ(cursor(std::string("12")).id(), 12);
  EXPECT_EQ(cursor(std::string("-12")).id(), -12);
  // Caught by hand because the kind is checked too, which EXPECT_THROW cannot do.
  try {
    cursor(std::string("12a"));
    FAIL();
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.kind(), ConversionError::Kind::format);
  }
  EXPECT_THROW(cursor(Bytes{1}), ConversionError);
  // Far outside the range of a 64-bit integer, where a plain cast would be undefined behavior, so
  // it has to be refused first.
  EXPECT_THROW(cursor(1e300), ConversionError);

  auto face = [&](DbValue x, DbValue vec) {
    return tables.faces().map(rowOf({{"id", std::string("f")},
                                     {"file_id", std::string("file")},
                                     {"version", int64_t{1}},
                                     {"x", x},
                                     {"y", 0.0},
                                     {"w", 0.0},
                                     {"h", 0.0},
                                     {"quality", 0.0},
                                     {"vec", vec}}));
  };
  EXPECT_EQ(face(int64_t{3}, Bytes{1}).x(), 3.0);
  // Integer columns parse text, real columns do not: "12" was accepted above, "3" is refused here.
  EXPECT_THROW(face(std::string("3"), Bytes{1}), ConversionError);
  EXPECT_EQ(face(0.0, std::string("abc")).vec(), (Bytes{'a', 'b', 'c'}));
  // The two bytes of the literal are one character, and a blob read from text gets one byte per
  // character.
  EXPECT_EQ(face(0.0, std::string("\xc4\x80")).vec(), (Bytes{0x00}));  // U+0100 keeps its low byte
  EXPECT_THROW(face(0.0, int64_t{1}), ConversionError);
  EXPECT_THROW(face(0.0, DbValue()), UnexpectedNull);

  auto kv = tables.kv().map(rowOf({{"key", int64_t{42}}, {"value", 2.5}}));
  // Text columns take numbers and write them out as text.
  EXPECT_EQ(kv.key(), "42");
  EXPECT_EQ(kv.value(), "2.5");

  auto clip = tables.mlClips().map(rowOf({{"file_id", std::string("f")},
                                          {"version", int64_t{1}},
                                          {"scale", 0.5},
                                          {"scanned_ms", int64_t{1}},
                                          {"shipped", int64_t{0}}}));
  // vec may be null in this table, so leaving it out reads as absent; for faces the same null
  // throws.
  EXPECT_FALSE(clip.vec().has_value());
}

TEST(RowMapping, EveryTableMapsAFullRowAndFailsOnItsFirstMissingColumn) {
  LibraryTables tables(&kRowDatabase);
  // Goes through the table list itself, so a table added there is covered without a change here.
  for (const Table* table : tables.allTables()) {
    SCOPED_TRACE(table->sqlName());
    // Each column gets a value of its own, so a value read into or out of another column's place shows.
    std::vector<std::pair<std::string, DbValue>> cells;
    Json expected = Json::object();
    for (size_t i = 0; i < table->columns().size(); ++i) {
      const auto& column = table->columns()[i];
      // The values follow from the column's index. Column 3, for example, holds 103 as an integer,
      // 3.5 as a real, true as a boolean and {3, 7} as a blob.
      const auto n = static_cast<int64_t>(i);
      switch (column.type()) {
        case ColumnType::text:
          cells.emplace_back(column.sqlName(), std::string(column.sqlName()));
          expected[column.fieldName()] = column.sqlName();
          break;
        case ColumnType::integer:
          cells.emplace_back(column.sqlName(), 100 + n);
          expected[column.fieldName()] = 100 + n;
          break;
        case ColumnType::boolean:
          // A boolean has just two values, so alternating them at least tells neighboring columns
          // apart.
          cells.emplace_back(column.sqlName(), n % 2);
          expected[column.fieldName()] = n % 2 == 1;
          break;
        case ColumnType::real:
          cells.emplace_back(column.sqlName(), static_cast<double>(n) + 0.5);
          expected[column.fieldName()] = static_cast<double>(n) + 0.5;
          break;
        case ColumnType::blob:
          cells.emplace_back(column.sqlName(), Bytes{static_cast<uint8_t>(n), 7});
          expected[column.fieldName()] = Json::array({n, 7});
          break;
      }
    }
    Json mapped = table->mapToJson(rowOf(cells), std::nullopt);
    // Two columns that shared a field name would overwrite each other in the JSON, and the size
    // would come out smaller.
    EXPECT_EQ(mapped.size(), table->columns().size());
    EXPECT_EQ(mapped, expected);
    // Holds for a table only if it has at least one required column; one made of nullable columns
    // alone would map an empty row without throwing.
    EXPECT_THROW(table->mapToJson(rowOf({}), std::nullopt), UnexpectedNull);
  }
}

}  // namespace
}  // namespace ombrel::sync::db

namespace ombrel::sync::db {
namespace {

TEST(JoinedRead, LeftJoinGivesTheUnmatchedSideNoRow) {
  // Declared before the database so that it is destroyed after it, and the file is closed before
  // its directory goes.
  testing::TempDir dir;
  LibraryDb db((dir / "i.sqlite").string(), indexOpenHook(fixtures::testKey()));
  auto rows = db.call([&](DbContext& context) {
    context.execScript(
        "INSERT INTO files (id) VALUES ('alone'), ('member');"
        "INSERT INTO file_collections (file_id, collection_id) VALUES ('member', 'c1')");
    std::vector<JoinedRow> joined;
    for (auto& row :
         context.select("SELECT " + joinedColumns(db.files()) + ", " + joinedColumns(db.fileCollections()) +
                        " FROM files LEFT JOIN file_collections ON file_collections.file_id = files.id "
                        "ORDER BY files.id")) {
      // Each row is moved into a JoinedRow that is returned from the call, so the tables can be
      // read from it afterwards.
      joined.emplace_back(std::move(row));
    }
    return joined;
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].readTable(db.files()).id(), "alone");
  // All columns of the unmatched side are null, and that reads as no row. Asking for the row
  // outright is a UsageError, not an UnexpectedNull from its first column.
  EXPECT_FALSE(rows[0].readTableOrNull(db.fileCollections()).has_value());
  EXPECT_THROW(rows[0].readTable(db.fileCollections()), UsageError);
  EXPECT_EQ(rows[1].readTable(db.fileCollections()).collectionId(), "c1");
  // The INSERT did not name this column, so the value read is the table's default.
  EXPECT_FALSE(rows[1].readTable(db.fileCollections()).removed());
}

}  // namespace
}  // namespace ombrel::sync::db
