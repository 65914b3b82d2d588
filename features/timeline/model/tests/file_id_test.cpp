#include "features/timeline/model/file_id.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <utility>

namespace ombrel {
namespace {

// Texts on both sides of the inline room: empty, a system id, the longest inline, the shortest on the heap.
const std::string kTexts[] = {"",
                              "a",
                              "00000000-0000-4000-8000-000000000001",
                              std::string(39, 'x'),
                              std::string(40, 'y'),
                              std::string(300, 'z')};

TEST(FileId, HoldsItsTextInlineOrOnTheHeap) {
  for (const auto& text : kTexts) {
    const FileId id(text);
    EXPECT_EQ(id.size(), text.size());
    EXPECT_EQ(id.view(), text);
    EXPECT_EQ(std::string(id.c_str()), text);
    EXPECT_EQ(id.str(), text);
    EXPECT_EQ(id.empty(), text.empty());
    EXPECT_EQ(id, text);
    EXPECT_EQ(id, FileId(text.c_str()));
  }
  EXPECT_EQ(sizeof(FileId), 40u);
}

// Every way of giving an id a new value, between every two sizes, leaves the new text and no leak (the
// sanitizer's check), also when the text comes from the id itself.
TEST(FileId, TakesEveryNewValue) {
  for (const auto& from : kTexts)
    for (const auto& to : kTexts) {
      FileId copied(from);
      copied = FileId(to);
      EXPECT_EQ(copied, to);
      FileId assigned(from);
      assigned = to;
      EXPECT_EQ(assigned, to);
      // Against an id made afresh: a shorter text over a longer one leaves nothing of it behind.
      EXPECT_EQ(assigned, FileId(to));
      EXPECT_EQ(assigned == FileId(from), from == to);
      FileId moved(from);
      FileId source(to);
      moved = std::move(source);
      EXPECT_EQ(moved, to);
      EXPECT_TRUE(source.empty());
      FileId constructed(std::move(moved));
      EXPECT_EQ(constructed, to);
      FileId self(to);
      self.assign(self.view().substr(1 % (to.size() + 1)));
      EXPECT_EQ(self, to.substr(1 % (to.size() + 1)));
      EXPECT_EQ(self, FileId(to.substr(1 % (to.size() + 1))));
      const FileId& alias = self;
      self = alias;
      EXPECT_EQ(self, to.substr(1 % (to.size() + 1)));
    }
}

TEST(FileId, OrdersAndHashesAsItsText) {
  for (const auto& a : kTexts)
    for (const auto& b : kTexts) {
      EXPECT_EQ(FileId(a) == FileId(b), a == b);
      EXPECT_EQ(FileId(a) < FileId(b), a < b);
      EXPECT_EQ(FileId(a) < b, a < b);
      EXPECT_EQ(a == FileId(b), a == b);
    }
  std::unordered_set<FileId> set(std::begin(kTexts), std::end(kTexts));
  for (const auto& text : kTexts)
    EXPECT_EQ(set.count(text), 1u);
  EXPECT_EQ(std::hash<FileId>()(FileId("abc")), std::hash<std::string_view>()("abc"));
  EXPECT_EQ("photo-" + FileId("1"), "photo-1");
}

}  // namespace
}  // namespace ombrel
