/*
 * Runs the near-duplicate queries on a test index filled with hand-written metadata. The pair test
 * mixes valid marks with rows that must drop out at different stages, some in the SQL and one in
 * the parsing of the mark.
 */
#include "features/duplicates/providers/near_queries.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::duplicates::queries_test {

using sync::db::DbValue;

struct QueriesRig {
  sync::db::fixtures::TestIndex index;
  void file(const std::string& id, const std::string& meta = "{}") {
    index.exec("INSERT INTO files (id, created_hlc, meta_json, kind) VALUES (?, 'h1', ?, 'image')",
               {DbValue(id), DbValue(meta)});
  }
};

TEST(NearQueries, MergedPhotosArePairedWithTheirFrames) {
  QueriesRig rig;
  const std::string mark = R"({"ext":{"burstMerge":{"v":1,"frames":["a","b"],"ref":"a"}}})";
  rig.file("m", mark);
  rig.file("trashed", R"({"ext":{"burstMerge":{"v":1,"frames":["c"],"ref":"c"}}})");
  rig.index.exec("UPDATE files SET trashed_ms = 5 WHERE id = 'trashed'");
  rig.file("deleted", R"({"ext":{"burstMerge":{"v":1,"frames":["d"],"ref":"d"}}})");
  rig.index.exec("UPDATE files SET deleted_hlc = 'h2' WHERE id = 'deleted'");
  // The mark is a JSON string that merely contains an object's text, so its type is not 'object'
  // and the SQL drops it.
  rig.file("as text", R"({"ext":{"burstMerge":"{\"v\":1,\"frames\":[\"e\"],\"ref\":\"e\"}"}})");
  // Passes the SQL, but is rejected when the mark is parsed.
  rig.file("no ref", R"({"ext":{"burstMerge":{"v":1,"frames":["f"]}}})");
  // Matches the text search through its caption, yet has nothing at the mark's path.
  rig.file("plain", R"({"caption":"burstMerge"})");
  EXPECT_EQ(mergedPairKeys(*rig.index),
            (PairKeys{pairKey("m", "a"), pairKey("m", "b"), pairKey("trashed", "c")}));
}

TEST(NearQueries, FilesById) {
  QueriesRig rig;
  rig.file("f1");
  rig.file("f2");
  // An unknown id is left out of the result instead of raising an error.
  auto files = filesById(*rig.index, {"f2", "missing"});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at("f2").id(), "f2");
}

}  // namespace ombrel::duplicates::queries_test
