#include "features/duplicates/providers/near_queries.h"

#include <gtest/gtest.h>

#include "core_sync/tests/query_fixtures.h"

namespace ombrel::duplicates::queries_test {

using sync::db::DbValue;

struct QueriesRig {
  sync::db::fixtures::TestIndex index;
  void file(const std::string& id, const std::string& meta = "{}") {
    index.exec("INSERT INTO files (id, created_hlc, meta_json, kind) VALUES (?, 'h1', ?, 'image')",
               {DbValue(id), DbValue(meta)});
  }
  void album(const std::string& id, const std::string& name, const std::string& kind = "album") {
    index.exec("INSERT INTO collections (id, kind, name) VALUES (?, ?, ?)",
               {DbValue(id), DbValue(kind), DbValue(name)});
  }
  void add(const std::string& file, const std::string& album, int removed = 0) {
    index.exec("INSERT INTO file_collections (file_id, collection_id, removed) VALUES (?, ?, ?)",
               {DbValue(file), DbValue(album), DbValue(int64_t{removed})});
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
  rig.file("as text", R"({"ext":{"burstMerge":"{\"v\":1,\"frames\":[\"e\"],\"ref\":\"e\"}"}})");
  rig.file("no ref", R"({"ext":{"burstMerge":{"v":1,"frames":["f"]}}})");
  rig.file("plain", R"({"caption":"burstMerge"})");
  EXPECT_EQ(mergedPairKeys(*rig.index),
            (PairKeys{pairKey("m", "a"), pairKey("m", "b"), pairKey("trashed", "c")}));
}

TEST(NearQueries, AlbumsOfFilesByName) {
  QueriesRig rig;
  for (const char* id : {"f1", "f2", "f3"})
    rig.file(id);
  rig.album("zoo", "Zoo");
  rig.album("beach", "Beach");
  rig.album("gone", "Gone");
  rig.index.exec("UPDATE collections SET deleted_hlc = 'h2' WHERE id = 'gone'");
  rig.album("folder", "Folder", "folder");
  rig.add("f1", "zoo");
  rig.add("f1", "beach");
  rig.add("f1", "gone");
  rig.add("f1", "folder");
  rig.add("f2", "zoo", 1);
  rig.add("f3", "zoo");
  auto albums = albumsOfFiles(*rig.index, {"f1", "f2"});
  EXPECT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums["f1"], (std::vector<NearAlbum>{{"beach", "Beach"}, {"zoo", "Zoo"}}));
  EXPECT_TRUE(albumsOfFiles(*rig.index, {}).empty());
}

TEST(NearQueries, FilesById) {
  QueriesRig rig;
  rig.file("f1");
  rig.file("f2");
  auto files = filesById(*rig.index, {"f2", "missing"});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at("f2").id(), "f2");
}

}  // namespace ombrel::duplicates::queries_test
