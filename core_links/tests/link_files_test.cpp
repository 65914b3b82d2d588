// Which files' originals sit outside the link bucket, on a real encrypted index.

#include "core_links/src/records/link_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core_sync/tests/query_fixtures.h"

namespace ombrel::links {
namespace {

using sync::db::DbValue;

std::set<std::string> elsewhereFiles(sync::db::fixtures::TestIndex& index,
                                     const std::optional<std::string>& link,
                                     const std::optional<std::string>& home) {
  auto expression = elsewhereExpression(link, home);
  std::set<std::string> out;
  index->call([&](sync::db::DbContext& context) {
    for (auto& row : context.select("SELECT f.id FROM files f WHERE " + expression.sql, expression.args))
      out.insert(sync::db::convertText(row.at(0)));
  });
  return out;
}

void stored(sync::db::fixtures::TestIndex& index, const std::string& file, const std::string& store,
            bool present) {
  index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES (?, ?, ?)",
             {DbValue(file), DbValue(store), DbValue(int64_t{present})});
}

// Store ids reach the index from other devices: one with a quote and a LIKE wildcard matches only itself.
TEST(LinkFilesTest, LinkStoreIdWithQuoteAndWildcardMatchesExactly) {
  sync::db::fixtures::TestIndex index;
  const std::string linkStore = "st'%x";
  for (const char* id : {"a", "b", "c", "d"})
    sync::db::fixtures::addFile(index, id);
  stored(index, "a", linkStore, true);
  stored(index, "b", "st'%xy", true);
  stored(index, "c", "st'%X", true);
  stored(index, "d", linkStore, false);
  EXPECT_EQ(elsewhereFiles(index, linkStore, "home"), (std::set<std::string>{"b", "c", "d"}));
}

TEST(LinkFilesTest, WithTheHomeStoreHostingLinksOnlyOriginalsMissingFromHomeAreElsewhere) {
  sync::db::fixtures::TestIndex index;
  index->putKv("libraryId", "lib'%");
  for (const char* id : {"a", "b", "c"})
    sync::db::fixtures::addFile(index, id);
  stored(index, "a", "lib'%", false);
  stored(index, "b", "lib'%", true);
  stored(index, "c", "lib'%x", false);
  EXPECT_EQ(elsewhereFiles(index, "lib'%", "lib'%"), std::set<std::string>{"a"});
  EXPECT_EQ(elsewhereFiles(index, std::nullopt, "lib'%"), std::set<std::string>{"a"});
}

}  // namespace
}  // namespace ombrel::links
