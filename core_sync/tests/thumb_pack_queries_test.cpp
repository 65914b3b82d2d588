/*
 * Checks which pack each file's thumbnail is read from as pack indexes arrive, replace one
 * another, become unusable or are forgotten. The tests apply indexes through applyPackIndex and
 * then read two tables back as maps: the entries, from file to pack, and the indexes, from pack to
 * its usable flag. The two are checked separately because an index row can exist without entries
 * and entries can outlast the flag.
 */
#include "core_sync/src/db/thumb_pack_queries.h"

#include <gtest/gtest.h>

#include <map>

#include "core_sync/src/db/tables/thumb_pack_entries_g.h"
#include "core_sync/src/db/tables/thumb_pack_indexes_g.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::Emissions;
using fixtures::TestIndex;

// Keyed by file, so a size check counts files, not rows.
std::map<std::string, std::string> packOfFile(TestIndex& index) {
  return index->call([&](DbContext& context) {
    std::map<std::string, std::string> packs;
    for (const auto& row : context.selectRows(index->thumbPackEntries()))
      packs[row.fileId()] = row.packId();
    return packs;
  });
}

std::map<std::string, bool> usable(TestIndex& index) {
  return index->call([&](DbContext& context) {
    std::map<std::string, bool> out;
    for (const auto& row : context.selectRows(index->thumbPackIndexes()))
      out[row.id()] = row.usable();
    return out;
  });
}

TEST(ThumbPacks, ThePackThatSortsFirstKeepsAFile) {
  // Both orders of arrival must give the same owner, or devices that receive the packs differently
  // would disagree.
  for (bool aFirst : {true, false}) {
    TestIndex index;
    std::vector<std::string> order =
        aFirst ? std::vector<std::string>{"a-pack", "b-pack"} : std::vector<std::string>{"b-pack", "a-pack"};
    for (const auto& pack : order)
      applyPackIndex(*index, pack, {}, {{"f", 0, 10}, {pack + "-only", 10, 5}});
    auto packs = packOfFile(index);
    EXPECT_EQ(packs["f"], "a-pack") << aFirst;
    // The shared file f plus one file of its own for each pack.
    EXPECT_EQ(packs.size(), 3u);
  }
}

TEST(ThumbPacks, ReplacedPacksAndUnusableIndexes) {
  TestIndex index;
  // An index without entries is still recorded, and as usable.
  applyPackIndex(*index, "empty", {}, {});
  EXPECT_EQ(usable(index), (std::map<std::string, bool>{{"empty", true}}));
  applyPackIndex(*index, "old", {}, {{"f1", 0, 10}});
  markPackIndexUnusable(*index, "old");
  EXPECT_EQ(packOfFile(index).size(), 1u);  // marking keeps the entries
  // f1 moves to zmerged although "old" sorts first, because "old" is named as replaced.
  applyPackIndex(*index, "zmerged", {"old", "never-seen"}, {{"f1", 0, 10}});
  EXPECT_EQ(packOfFile(index)["f1"], "zmerged");
  // A replaced pack that was never applied gets a row too, marked usable, and "old" keeps its
  // earlier false.
  EXPECT_EQ(usable(index), (std::map<std::string, bool>{
                               {"empty", true}, {"never-seen", true}, {"old", false}, {"zmerged", true}}));
  // Both file and pack must match, so a late delete for the former pack leaves the new entry
  // alone.
  EXPECT_EQ(deletePackEntry(*index, "f1", "old"), 0);
  EXPECT_EQ(deletePackEntry(*index, "f1", "zmerged"), 1);
  applyPackIndex(*index, "p", {}, {{"g1", 0, 1}, {"g2", 1, 1}});
  EXPECT_EQ(dropPackEntries(*index, "p"), 2);
  forgetPacks(*index, {"p", "old", "empty"});
  EXPECT_EQ(usable(index), (std::map<std::string, bool>{{"never-seen", true}, {"zmerged", true}}));
}

TEST(ThumbPacks, UnreadableSlotsAreLeftOut) {
  TestIndex index;
  // A slot needs an offset of at least 0, a length above 0 and an end that fits in int64.
  // INT64_MAX - 2 + 5 would overflow, while INT64_MAX - 5 + 5 lands exactly on the limit and is
  // kept.
  applyPackIndex(*index, "p", {},
                 {{"neg", -1, 10}, {"zero", 0, 0}, {"over", INT64_MAX - 2, 5}, {"ok", INT64_MAX - 5, 5}});
  EXPECT_EQ(packOfFile(index), (std::map<std::string, std::string>{{"ok", "p"}}));
}

TEST(ThumbPacks, EntryReadersHearOfEveryAppliedIndex) {
  TestIndex index;
  Emissions<int64_t> count;
  auto stream = index->database().watch<int64_t>(
      {"thumb_pack_entries"},
      [](DbContext& context) {
        return convertInteger(context.select("SELECT count(*) FROM thumb_pack_entries")[0].at(0), "n");
      },
      count.sink());
  applyPackIndex(*index, "p", {}, {{"f", 0, 3}});
  index.drain();
  // Just the latest count is compared, so the number of emissions before it is left open.
  EXPECT_EQ(count.last(), 1);
}

}  // namespace
}  // namespace ombrel::sync::db
