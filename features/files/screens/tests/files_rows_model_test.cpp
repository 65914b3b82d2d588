// The Files list model moving from one listing to the next: what stays keeps its place, runs leave and
// arrive as one change each, a new order starts afresh, and the model ends holding the new listing.
#include "features/files/screens/files_rows_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace ombrel::files::rows_model_test {

using Ids = std::vector<std::string>;

constexpr const char* kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A file for each of those letters and digits at the top level.
FilesIndexPtr lettersIndex() {
  std::string json = "[";
  for (const char* c = kLetters; *c; ++c) {
    if (json.size() > 1) json += ",";
    json += std::string("[\"") + *c + "\", \"" + *c + ".txt\", 1, 0, 0, []]";
  }
  return FilesIndex::build(json + "]", {});
}

std::string everyOther(std::string_view letters) {
  std::string out;
  for (size_t i = 1; i < letters.size(); i += 2)
    out += letters[i];
  return out;
}

FilesListing listingOf(const FilesIndexPtr& index, const std::string& letters) {
  FilesListing listing(index);
  const FolderKey* top = &index->files().find(std::nullopt)->first;
  for (char c : letters)
    listing.add(PlainRowItem{index->fileById(std::string(1, c)), top, nullptr});
  return listing;
}

std::string idsIn(const FilesRowsModel& model) {
  std::string ids;
  for (int i = 0; i < model.count(); ++i)
    ids += model.row(i)["id"].toString().toStdString();
  return ids;
}

TEST(FilesRowsModel, MovesFromOneListingToTheNext) {
  struct Case {
    std::string from;
    std::string to;
    int removals;
    int insertions;
    bool reset;
  };
  const auto index = lettersIndex();
  const std::string all = kLetters;
  for (const auto& c : std::vector<Case>{
           {"abcdefgh", "bdh", 3, 0, false},  // runs a, c, efg leave
           {"bdh", "abcdefgh", 0, 3, false},  // and come back
           {"", "abc", 0, 1, false},
           {"abc", "", 1, 0, false},
           {"abc", "abc", 0, 0, false},
           {"ace", "bcdf", 2, 2, false},
           {"abc", "cba", 0, 0, true},  // a new order
           {"abcd", "dbe", 2, 1, true},
           // A keystroke that thins a long list out everywhere: more runs than a view should take.
           {all, everyOther(all), 0, 0, true},
           {everyOther(all), all, 0, 0, true},
           {all.substr(0, 24), everyOther(all.substr(0, 24)), 12, 0, false},
       }) {
    FilesRowsModel model({nullptr, nullptr, nullptr});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setListing(listingOf(index, c.from));
    ASSERT_EQ(idsIn(model), c.from);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setListing(listingOf(index, c.to));
    EXPECT_EQ(idsIn(model), c.to) << c.from << " to " << c.to;
    EXPECT_EQ(resets.size(), c.reset ? 1 : 0) << c.from << " to " << c.to;
    if (!c.reset) {
      EXPECT_EQ(removed.size(), c.removals) << c.from << " to " << c.to;
      EXPECT_EQ(inserted.size(), c.insertions) << c.from << " to " << c.to;
    }
  }
}

// The marks come from the screen's state each time the view asks, for the selectable place of the row;
// the summary row has none.
TEST(FilesRowsModel, MarksAreReadWhenAsked) {
  const auto index = lettersIndex();
  std::string selected = "b";
  FilesRowsModel model({nullptr, nullptr, [&](int selectable, const std::string& key) {
                          FilesRowsModel::Marks marks;
                          marks.selected = key == selected;
                          marks.focused = selectable == 0;
                          return marks;
                        }});
  auto listing = listingOf(index, "ab");
  listing.add(WaitingCountItem{60, 600, 0});
  model.setListing(listing);
  ASSERT_EQ(idsIn(model), "queueab");
  EXPECT_FALSE(model.row(0)["focused"].toBool());
  EXPECT_TRUE(model.row(1)["focused"].toBool());
  EXPECT_TRUE(model.row(2)["selected"].toBool());
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  selected = "a";
  model.marksChanged();
  ASSERT_EQ(changed.size(), 1);
  EXPECT_TRUE(model.row(1)["selected"].toBool());
  EXPECT_FALSE(model.row(2)["selected"].toBool());
  EXPECT_EQ(model.row(0)["title"].toString(), "60 files waiting to upload");
  EXPECT_EQ(model.row(2)["title"].toString(), "b.txt");
}

}  // namespace ombrel::files::rows_model_test
