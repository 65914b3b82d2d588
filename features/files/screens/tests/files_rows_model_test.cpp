// The Files list model moving from one listing to the next: what stays keeps its place, runs leave and
// arrive as one change each, a new order starts afresh, and the model ends holding the new listing.
#include "features/files/screens/files_rows_model.h"
#include "core_sync/src/db/tables/files_g.h"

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
           // A short list keeps its rows through many runs.
           {all, everyOther(all), 31, 0, false},
           {everyOther(all), all, 0, 31, false},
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

// A keystroke that thins a long list out everywhere starts it afresh, rather than moving the rows behind
// each of its thousands of runs; a few runs in the same list still go one by one.
TEST(FilesRowsModel, ALongListCutUpEverywhereStartsAfresh) {
  std::string json = "[";
  for (int i = 0; i < 4000; ++i)
    json += std::string(i ? "," : "") + "[\"f" + std::to_string(10000 + i) + "\", \"n\", 1, 0, 0, []]";
  const auto index = FilesIndex::build(json + "]", {});
  const auto& top = *index->files().find(std::nullopt);
  auto listingOfEvery = [&](size_t step, size_t skipFrom, size_t skipTo) {
    FilesListing listing(index);
    for (size_t i = 0; i < top.second.size(); i += step)
      if (i < skipFrom || i >= skipTo) listing.add(PlainRowItem{top.second[i], &top.first, nullptr});
    return listing;
  };
  FilesRowsModel model({nullptr, nullptr, nullptr});
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.setListing(listingOfEvery(1, 0, 0));
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  model.setListing(listingOfEvery(1, 100, 200));
  EXPECT_EQ(model.count(), 3900);
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(resets.size(), 0);
  model.setListing(listingOfEvery(2, 0, 0));
  EXPECT_EQ(model.count(), 2000);
  EXPECT_EQ(resets.size(), 1);
  EXPECT_EQ(model.row(1999)["id"].toString(), "f13998");
}

}  // namespace ombrel::files::rows_model_test
