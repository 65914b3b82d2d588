/*
 * Checks that a store which can only list one folder at a time still yields flat, ordered, paged
 * key listings. A fake tree answers the folder requests in reversed order and counts them, so the
 * tests can see both the resulting pages and how much listing they cost. The later tests cover the
 * helpers for stores that already hold a sorted listing: cutting pages, finding the folder of a
 * prefix and stashing the remainder between pages.
 */
#include "core_storage/src/common/tree_listing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "core_storage/tests/store_test_values.h"
#include "testing/src/fake_clock.h"

namespace ombrel::storage {
namespace {

// A folder tree built from a set of keys, listed one folder at a time.
class FakeTree {
 public:
  explicit FakeTree(std::set<std::string> keys) : keys_(std::move(keys)) {}

  // Keys below a subfolder collapse into one folder entry: listing the root with "b/1" and "b/2"
  // gives a single "b". The map key of a folder ends in a slash, so a file and a folder of the
  // same name do not overwrite each other.
  std::vector<TreeEntry> children(const std::string& folder) {
    ++calls;
    // The trailing slash keeps siblings apart: for folder "a" the base is "a/", which "ab/x" does
    // not start with.
    std::string base = folder.empty() ? "" : folder + "/";
    std::map<std::string, TreeEntry> found;
    for (const auto& key : keys_) {
      if (!key.starts_with(base)) continue;
      std::string rest = key.substr(base.size());
      auto slash = rest.find('/');
      if (slash == std::string::npos) {
        found[key] = TreeEntry{false, key, ObjectInfo{key, 1, std::nullopt, std::nullopt}, std::nullopt};
      } else {
        std::string path = base + rest.substr(0, slash);
        found[path + "/"] = TreeEntry{true, path, std::nullopt, hasContent};
      }
    }
    for (const auto& folderPath : emptyFolders) {
      if (parentOf(folderPath) == folder)
        found[folderPath + "/"] = TreeEntry{true, folderPath, std::nullopt, hasContent};
    }
    std::vector<TreeEntry> out;
    for (auto& [k, v] : found)
      out.push_back(v);
    std::reverse(out.begin(), out.end());  // any order
    return out;
  }
  TreeLister::Children fn() {
    // The callback holds a pointer to this tree, so the tree must outlive the lister that uses it.
    return [this](const std::string& folder) { return children(folder); };
  }

  // Atomic so that the count stays right if folders are listed from several threads.
  std::atomic<int> calls = 0;
  // Reported with every folder entry. Unset, it leaves the lister to find out whether a folder
  // holds anything.
  std::optional<bool> hasContent;
  std::vector<std::string> emptyFolders;

 private:
  static std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
  }
  std::set<std::string> keys_;
};

TEST(TreeLister, FlatListingIsInKeyOrder) {
  // "!" sorts before "/" and "/" before "0", so the folder must take its place as "a/". Sorted by
  // its bare name "a" it would come before "a!" and break key order.
  FakeTree tree({"a!", "a/b", "a0"});
  TreeLister lister(tree.fn());
  EXPECT_EQ(keysOf(lister.list("", std::nullopt, 1000, std::nullopt)),
            (std::vector<std::string>{"a!", "a/b", "a0"}));
  // The prefix ends in the middle of a name, so it matches both the file "ab" and everything under
  // the folder "abc".
  FakeTree prefixed({"ab", "abc/d", "b"});
  TreeLister lister2(prefixed.fn());
  EXPECT_EQ(keysOf(lister2.list("ab", std::nullopt, 1000, std::nullopt)),
            (std::vector<std::string>{"ab", "abc/d"}));
}

TEST(TreeLister, FlatPagesGoOnFromTheStashedWalk) {
  testing::FakeClock clock;
  FakeTree tree({"x/1", "x/2", "x/3"});
  TreeLister lister(tree.fn(), clock);
  auto first = lister.list("", std::nullopt, 2, std::nullopt);
  EXPECT_EQ(keysOf(first), (std::vector<std::string>{"x/1", "x/2"}));
  EXPECT_TRUE(first.truncated);
  EXPECT_EQ(first.nextStartAfter, "x/2");
  int callsBefore = tree.calls;
  auto second = lister.list("", std::nullopt, 2, first.nextStartAfter);
  EXPECT_EQ(keysOf(second), (std::vector<std::string>{"x/3"}));
  EXPECT_FALSE(second.truncated);
  EXPECT_EQ(tree.calls, callsBefore);  // nothing listed again
  // After a minute the walk is gone; a new one gives the same answer.
  auto again = lister.list("", std::nullopt, 2, std::nullopt);
  clock.advance(std::chrono::seconds(61));
  EXPECT_EQ(keysOf(lister.list("", std::nullopt, 2, again.nextStartAfter)),
            (std::vector<std::string>{"x/3"}));
  // An exact multiple of maxKeys ends with a page that is not truncated.
  FakeTree two({"a", "b"});
  TreeLister lister2(two.fn(), clock);
  EXPECT_FALSE(lister2.list("", std::nullopt, 2, std::nullopt).truncated);
}

TEST(TreeLister, DelimiterListingOneLevel) {
  FakeTree tree({"a", "b/1", "b/2", "c"});
  tree.emptyFolders = {"e"};
  TreeLister lister(tree.fn());
  // Objects and prefixes share the limit: "a" and "b/" fill a page of two. The second page must
  // start behind everything under "b/", or the prefix would be reported twice.
  auto page = lister.list("", "/", 2, std::nullopt);
  EXPECT_EQ(keysOf(page), (std::vector<std::string>{"a"}));
  EXPECT_EQ(page.commonPrefixes, (std::vector<std::string>{"b/"}));
  EXPECT_TRUE(page.truncated);
  auto next = lister.list("", "/", 2, page.nextStartAfter);
  EXPECT_EQ(keysOf(next), (std::vector<std::string>{"c"}));  // the empty folder e gives no prefix
  EXPECT_TRUE(next.commonPrefixes.empty());
  EXPECT_FALSE(next.truncated);
}

TEST(TreeLister, FolderKnownToHoldContentIsNotOpened) {
  FakeTree tree({"b/1"});
  tree.hasContent = true;
  TreeLister lister(tree.fn());
  auto page = lister.list("", "/", 10, std::nullopt);
  EXPECT_EQ(page.commonPrefixes, (std::vector<std::string>{"b/"}));
  // The single call is the root listing; without the flag, "b" would have to be opened to learn
  // whether it gives a prefix.
  EXPECT_EQ(tree.calls, 1);
}

TEST(TreeLister, FailureAheadIsRaisedWhenReached) {
  TreeLister lister([](const std::string& folder) -> std::vector<TreeEntry> {
    if (folder == "z") throw StoreUnavailable("busy", 503);
    if (folder == "x") {
      return {TreeEntry{false, "x/1", ObjectInfo{"x/1", 1, {}, {}}, {}},
              TreeEntry{false, "x/2", ObjectInfo{"x/2", 1, {}, {}}, {}}};
    }
    return {TreeEntry{true, "x", {}, {}}, TreeEntry{true, "z", {}, {}}};
  });
  // One key fills this page, so the failing folder "z" does not disturb it. The second page has
  // room for five and must pass "x/2" into "z", so it throws instead of passing off a short page
  // as the end.
  auto first = lister.list("", std::nullopt, 1, std::nullopt);
  EXPECT_EQ(keysOf(first), (std::vector<std::string>{"x/1"}));
  EXPECT_THROW(lister.list("", std::nullopt, 5, first.nextStartAfter), StoreUnavailable);
  EXPECT_THROW(lister.list("", std::nullopt, 0, std::nullopt), std::invalid_argument);
}

TEST(TreeListing, PageOfSortedAndPrefixFolders) {
  std::vector<ObjectInfo> sorted = {{"a/1", 1, {}, {}}, {"a/2", 1, {}, {}}, {"b", 1, {}, {}}};
  auto page = pageOfSorted(sorted, "/", 1, "", std::nullopt);
  EXPECT_EQ(page.commonPrefixes, (std::vector<std::string>{"a/"}));
  // The page resumes after the last key folded into the prefix. Resuming after "a/" would meet
  // "a/1" again and repeat the prefix.
  EXPECT_EQ(page.nextStartAfter, "a/2");
  auto next = pageOfSorted(sorted, "/", 1, "", page.nextStartAfter);
  EXPECT_EQ(keysOf(next), (std::vector<std::string>{"b"}));
  // The folder is the text before the last slash, so "a/b/" gives "a/b", and a prefix with no
  // slash or only a leading one gives the root.
  EXPECT_EQ(folderOfPrefix("a/b/c"), "a/b");
  EXPECT_EQ(folderOfPrefix("a/b/"), "a/b");
  EXPECT_EQ(folderOfPrefix("abc"), "");
  EXPECT_EQ(folderOfPrefix("/x"), "");
}

TEST(TreeListing, SortedStashKeepsFourAndExpires) {
  testing::FakeClock clock;
  SortedListingStash stash(clock);
  // A stashed remainder is found again by the key at which its page ended, so each page here needs
  // its own nextStartAfter.
  auto pageAfter = [](std::string key) {
    ListPage page;
    page.truncated = true;
    page.nextStartAfter = key;
    return page;
  };
  for (std::string k : {"a", "b", "c", "d", "e"})
    stash.keep("", std::nullopt, pageAfter(k), {{k, 1, {}, {}}});
  EXPECT_EQ(stash.take("", std::nullopt, "a"), std::nullopt);  // the oldest was dropped
  EXPECT_EQ(stash.take("", std::nullopt, "b")->front().key, "b");
  EXPECT_EQ(stash.take("", std::nullopt, "b"), std::nullopt);  // used once
  clock.advance(std::chrono::seconds(61));
  EXPECT_EQ(stash.take("", std::nullopt, "c"), std::nullopt);
  // A listing from the beginning has no earlier page to go on from, so it never takes a stashed
  // one.
  EXPECT_EQ(stash.take("", std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace ombrel::storage
