/*
 * Checks the tag queries and the ranking of suggestions against exact expected lists. The count
 * and file tests fill a fresh index with rows whose tags sit in their metadata JSON, then compare
 * names, spellings and order. The suggestion test needs no index and passes a hand-made list of
 * counts.
 */
#include <gtest/gtest.h>

#include "core_sync/tests/query_fixtures.h"
#include "features/tags/data/tag_counts.h"
#include "features/tags/data/tag_files.h"
#include "features/tags/data/tag_suggestions.h"

namespace ombrel {
namespace {

using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;
using Strings = std::vector<std::string>;

// Both strings are pasted into SQL assignments, so a single quote in `tagsJson` would end the
// literal early. `more` adds further column assignments after the capture time.
void tagged(TestIndex& index, const std::string& id, const std::string& tagsJson,
            const std::string& more = "", int64_t captureMs = 1000) {
  addFile(index, id,
          "meta_json = '{\"tags\":" + tagsJson + "}', capture_ms = " + std::to_string(captureMs) +
              (more.empty() ? "" : ", " + more));
}

struct Summary {
  std::string name;
  int64_t count;
  Strings spellings;
  bool operator==(const Summary&) const = default;
};
std::vector<Summary> summaries(const std::vector<TagCount>& counts) {
  std::vector<Summary> out;
  for (const auto& c : counts)
    out.push_back({c.name, c.count, c.spellings});
  return out;
}

TEST(TagCounts, GroupSpellingsCountVisibleFilesAndSortByCountThenName) {
  TestIndex index;
  // Three "Beach" and five "beach" fold into one tag of 8, shown in the spelling that occurs more
  // often.
  for (int i = 0; i < 3; ++i)
    tagged(index, "B" + std::to_string(i), R"(["Beach"])");
  for (int i = 0; i < 5; ++i)
    tagged(index, "b" + std::to_string(i), R"(["beach", "apple"])");
  // The number and the object are skipped, while "Banana" still counts. With the four below that
  // makes 5, a tie with "apple" that the name settles.
  tagged(index, "banana", R"(["Banana", 7, {"x":1}])");
  for (int i = 0; i < 4; ++i)
    tagged(index, "ban" + std::to_string(i), R"(["banana"])");
  tagged(index, "numbers", "[2019, 2020]");
  addFile(index, "notJsonTags", R"(meta_json = '{"tags":"solo"}')");  // a text, not a list: still a tag
  // Each condition alone must hide a file. "secret" occurs on these files only, so one that
  // slipped through would show up as an extra tag.
  for (const char* hiddenBy :
       {"trashed_ms = 5", "archived = 1", "hidden = 1", "pair_role = 'clip'", "deleted_hlc = 'x'"}) {
    static int n = 0;
    tagged(index, "hidden" + std::to_string(n++), R"(["beach", "secret"])", hiddenBy);
  }
  EXPECT_EQ(summaries(loadTagCounts(*index)), (std::vector<Summary>{{"beach", 8, {"beach", "Beach"}},
                                                                    {"apple", 5, {"apple"}},
                                                                    {"banana", 5, {"banana", "Banana"}},
                                                                    {"solo", 1, {"solo"}}}));
}

TEST(TagFiles, FindEverySpellingUnderEachFilterNewestFirst) {
  TestIndex index;
  tagged(index, "old", R"(["Beach"])", "", 100);
  tagged(index, "new", R"(["BEACH"])", "", 900);  // a spelling the list does not name: lower() finds it
  tagged(index, "tie", R"(["beach"])", "", 900);
  tagged(index, "trashed", R"(["beach"])", "trashed_ms = 1", 500);
  tagged(index, "archived", R"(["beach"])", "archived = 1", 400);
  tagged(index, "number", "[1]");
  // Matching takes the whole tag, so "beaches" must stay out of both results.
  tagged(index, "other", R"(["beaches"])");
  TagCount beach{"beach", 3, {"beach", "Beach"}};
  EXPECT_EQ(fileIdsWithTag(*index, beach, kVisibleTagFile), (Strings{"new", "tie", "old"}));
  // An edit also reaches files in the trash and the archive, merged by capture time: 900, 900,
  // 500, 400, 100.
  EXPECT_EQ(tagEditTargets(*index, beach), (Strings{"new", "tie", "trashed", "archived", "old"}));
  EXPECT_EQ(tagEditTargets(*index, TagCount{"1", 1, {"1"}}), Strings{});  // numbers are no tags
}

TEST(SuggestTags, PrefixesFirstThenContainedNoneAlreadySet) {
  const std::vector<TagCount> counts = {{"vacation", 9, {}}, {"cat", 8, {}}, {"Car", 7, {}}, {"dog", 6, {}},
                                        {"sea", 5, {}},      {"sky", 4, {}}, {"sun", 3, {}}, {"tree", 2, {}}};
  // The blanks and the case are ignored. "vacation" has the highest count but only contains "ca",
  // so it follows both prefixes.
  EXPECT_EQ(suggestTags(counts, " Ca ", {}), (Strings{"cat", "Car", "vacation"}));
  EXPECT_EQ(suggestTags(counts, "", {"CAT", " dog"}),
            (Strings{"vacation", "Car", "sea", "sky", "sun", "tree"}));
  // All eight tags qualify here, so this pins the limit of six.
  EXPECT_EQ(suggestTags(counts, "", {}).size(), 6u);
  EXPECT_EQ(suggestTags(counts, "zzz", {}), Strings{});
}

}  // namespace
}  // namespace ombrel
