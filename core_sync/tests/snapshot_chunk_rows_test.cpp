// A chunk read straight into rows gives what parsing it whole and decoding that document gives: the same
// version, rows, kept entries (to the byte of their text as stored again) and errors.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/sync_engine/snapshot_chunk_rows.h"
#include "core_sync/src/sync_engine/snapshot_reader.h"
#include "core_sync/tests/test_bytes.h"

namespace ombrel::sync {
namespace {

// Either the error or what was read, in a form compared whole.
struct Read {
  std::optional<std::string> error;
  int64_t version = -1;
  SnapshotRows rows;
  std::vector<std::string> entries;
};

Read byDocument(const std::string& text) {
  Read read;
  Json map;
  try {
    map = parseSnapshotJson(bytesOf(text));
  } catch (const storage::FormatError& error) {
    read.error = error.what();
    return read;
  }
  auto v = map.find("v");
  read.version = v == map.end() ? -1 : db::intOrNull(*v).value_or(-1);
  read.rows = decodeSnapshotRows(map);
  return read;
}

Read byScan(const std::string& text, SnapshotRows reuse = {}) {
  Read read;
  try {
    SnapshotChunkRows scanned = readSnapshotChunkRows(bytesOf(text), std::move(reuse));
    read.version = scanned.version;
    read.rows = std::move(scanned.rows);
  } catch (const storage::FormatError& error) {
    read.error = error.what();
  }
  return read;
}

void expectSame(Read byDocument, Read byScan) {
  EXPECT_EQ(byScan.error, byDocument.error);
  EXPECT_EQ(byScan.version, byDocument.version);
  EXPECT_EQ(byScan.rows.elementCount, byDocument.rows.elementCount);
  EXPECT_EQ(byScan.rows.collections, byDocument.rows.collections);
  EXPECT_EQ(byScan.rows.memberships, byDocument.rows.memberships);
  EXPECT_EQ(byScan.rows.files, byDocument.rows.files);
  EXPECT_EQ(byScan.rows.librarySettings, byDocument.rows.librarySettings);
  EXPECT_EQ(byScan.rows.persons, byDocument.rows.persons);
  EXPECT_EQ(byScan.rows.faceAssignments, byDocument.rows.faceAssignments);
  // The entries as unknown_ops stores them: their members' order and every value's form count.
  auto texts = [](const SnapshotRows& rows) {
    std::vector<std::string> out;
    for (const auto& entry : rows.unknownOps)
      out.push_back(compactJson(entry));
    return out;
  };
  EXPECT_EQ(texts(byScan.rows), texts(byDocument.rows));
}

std::vector<std::string> chunkCases() {
  std::string many = R"({"v":2,"memberships":[)";
  for (int i = 0; i < 300; ++i)
    many += std::string(i ? "," : "") + R"({"fileId":"f)" + std::to_string(i) +
            R"(","collectionId":"c","fileKeyWrappedJson":"{\"n\":\"x\"}","hlc":"h","removed":false})";
  many += "]}";
  std::vector<std::string> cases = {
      // As a writer lays it out, every family present.
      R"({"v":2,"collections":[{"id":"c","kind":"album","keyWrappedJson":"{\"k\":1}","nameSealed":"n",)"
      R"("nameHlc":"h","sourceDeviceId":null,"createdHlc":"h","deletedHlc":null,"parentId":null,)"
      R"("parentHlc":"","coverFileId":"f","coverHlc":"h"}],"memberships":[{"fileId":"f","collectionId":"c",)"
      R"("fileKeyWrappedJson":null,"hlc":"h","removed":true}],"files":[{"id":"f","createdHlc":"h",)"
      R"("metaSealed":"m","metaHlc":"h","primaryCollectionId":"c","originalBytes":10,"thumbSBytes":1,)"
      R"("thumbLBytes":2,"fileEncVersion":2,"blobEncVersion":1,"favorite":true,"favoriteHlc":"h",)"
      R"("archived":false,"archivedHlc":"","hidden":false,"hiddenHlc":"","trashedMs":null,"trashHlc":"",)"
      R"("deletedHlc":null}],"unknownOps":[{"t":"fileStored","h":"h1","fileId":"f","storeId":"s",)"
      R"("present":true}],"librarySettings":[{"key":"k","value":"v","hlc":"h"}],"persons":[{"id":"p",)"
      R"("nameSealed":"n","nameHlc":"h","hidden":true,"hiddenHlc":"h","mergedInto":null,"mergedHlc":"",)"
      R"("coverFaceId":"x","coverHlc":"h"}],"faceAssignments":[{"faceId":"x","personId":null,"hlc":"h"}]})",
      many,
      // Members out of order, unknown, repeated (the last value counts), nested and of every wrong type.
      R"({"files":[{"hlc":1,"originalBytes":"7","id":"a","id":"b","trashedMs":-2.9,"favorite":1,)"
      R"("metaSealed":{"x":[1,{"y":2}]},"createdHlc":[],"thumbSBytes":1e300,"thumbLBytes":-0.0,)"
      R"("fileEncVersion":18446744073709551615,"blobEncVersion":-9223372036854775808,"deletedHlc":false,)"
      R"("hidden":true,"hidden":null,"id\u0000":"c","ID":"d"}],"v":2})",
      // Elements that are no objects count but give no row; a family of another type gives nothing.
      R"({"v":2,"files":[1,"x",null,[{"id":"deep"}],{},true],"persons":{"id":"p"},"collections":"c",)"
      R"("faceAssignments":[[],[[]]]})",
      // A repeated family replaces the earlier one whole; so does a repeated version.
      R"({"v":2,"files":[{"id":"a"},{"id":"b"}],"v":"2","files":[{"id":"c"}],"v":2.7,"files2":[{}]})",
      R"({"v":2,"files":[{"id":"a"}],"files":7})",
      // Entries kept as they are: without a text `h` dropped, escapes and numbers as the parser reads them.
      R"({"v":2,"unknownOps":[{"t":"x"},{"h":1},"s",{"h":"a","t":"new\/kind","p":"\u00e9\ud83d\ude00\t",)"
      R"("n":[1.0,1e2,-0,12345678901234567890,-9223372036854775809,0.1],"o":{"b":1,"a":{"c":[]}},)"
      R"("h":"b","o":null,"z":false},{"h":"c","t":7}],"unknownOps2":[]})",
      R"({"v":2,"unknownOps":[{"h":"a"}],"unknownOps":[{"h":"b"},{"h":"c","nested":[[[{"h":"d"}]]]}]})",
      // Brackets inside texts do not nest.
      R"({"v":2,"files":[{"id":")" + std::string(70, '[') + std::string(70, '{') + R"("}]})",
      // Not a chunk at all, or no JSON: the same error either way.
      "[1,2]",
      "\"v\"",
      "7",
      "{}",
      " \n{\"v\" : 2 , \"files\" : [ { \"id\" : \"a\" } ] }\t",
      "",
      R"({"v":2,"files":[{"id":"a"})",
      R"({"v":2,"files":[{"id":"a"}]})"
      "x",
      R"({"v":2}{})",
      R"({"v":2,"files":[{"id":"a",}]})",
      std::string(R"({"v":2,"files":[{"id":"a)") + '\0' + R"("}]})",
      R"({"v":2,"files":[{"id":")" + std::string("\xc3\x28") + R"("}]})",
      R"({"v":2,"files":[{"id":"\ud800"}]})",
      R"({"v":2,"files":[)" + std::string(70, '[') + std::string(70, ']') + "]}",
      R"({"v":2,"files":[)" + std::string(62, '[') + std::string(62, ']') + "]}",
      R"({"v":2,"files":[)" + std::string(61, '[') + "{}" + std::string(61, ']') + "]}",
      R"({"v":2,"files":[)" + std::string(62, '[') + "{}" + std::string(62, ']') + "]}",
      // Too deep and no JSON as well, in either order: told too deep, as a count before any parse tells it.
      R"({"v":2,"files":[)" + std::string(70, '[') + "1,]" + std::string(70, ']') + "]}",
      R"({"v":2,"files":[1,],"x":)" + std::string(70, '[') + std::string(70, ']') + "}",
      std::string(R"({"v":2,"files":["a)") + '\0' + R"("],"x":)" + std::string(70, '[') + "}",
      R"({"v":2,"x":)" + std::string(70, '[') + std::string(69, ']') + "}",
  };
  return cases;
}

TEST(SnapshotChunkRows, ReadAsTheWholeDocumentIsRead) {
  for (const auto& text : chunkCases()) {
    SCOPED_TRACE(text.substr(0, 120));
    expectSame(byDocument(text), byScan(text));
  }
}

// Read over the rows of an earlier chunk, which a load hands back: nothing of them is left in the rows read,
// whether they were more or fewer, held texts where these hold none, or numbers where these hold texts.
TEST(SnapshotChunkRows, ReadOverAnEarlierChunksRowsAsIntoNone) {
  const std::vector<std::string> cases = chunkCases();
  std::vector<std::string> earlier = {cases[0], cases[1], cases[2]};
  earlier.push_back(
      R"({"v":2,"collections":[{"id":"c2","sourceDeviceId":"dev","deletedHlc":"gone","parentId":"p"},)"
      R"({"id":"c3"}],"files":[{"id":"f2","deletedHlc":"gone","trashedMs":5,"metaSealed":")" +
      std::string(300, 'm') +
      R"("},{"id":7,"createdHlc":null},{}],"memberships":[{"fileKeyWrappedJson":"k"}]})");
  for (const auto& before : earlier)
    for (const auto& text : cases) {
      SCOPED_TRACE(before.substr(0, 60) + " then " + text.substr(0, 120));
      SnapshotRows reuse = readSnapshotChunkRows(bytesOf(before)).rows;
      ASSERT_FALSE(reuse.files.empty() && reuse.memberships.empty() && reuse.collections.empty());
      expectSame(byDocument(text), byScan(text, std::move(reuse)));
    }
}

TEST(SnapshotChunkRows, ALargerTextThanAnyChunkIsRefusedBeforeItIsRead) {
  std::string text = R"({"v":2,"files":[{"metaSealed":")" + std::string(kMaxBucketJsonBytes, 'a') + R"("}]})";
  EXPECT_EQ(byScan(text).error, "json too large");
  expectSame(byDocument(text), byScan(text));
}

}  // namespace
}  // namespace ombrel::sync
