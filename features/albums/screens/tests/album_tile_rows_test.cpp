// The grid's rows: a new list keeps the albums that stay, and each change names only the roles that moved,
// so a count arriving re-reads the counts of the tiles and nothing else.
#include "features/albums/screens/album_tile_rows.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <map>

namespace ombrel {
namespace {

// The title follows from the id, so two tiles with one id differ only in the detail or cover
// passed in.
AlbumTileRow tile(const QString& id, const QString& detail = {}, const QString& cover = {}) {
  AlbumTileRow row;
  row.id = id;
  row.title = "Album " + id;
  row.detail = detail;
  row.coverFileId = cover;
  return row;
}

// Reads through data() and a role, the way a view does, and not from the stored rows.
QStringList ids(const AlbumTileRows& rows) {
  QStringList out;
  for (int i = 0; i < rows.count(); ++i)
    out << rows.data(rows.index(i), AlbumTileRows::AlbumIdRole).toString();
  return out;
}

// One change: its first and last row and its roles.
struct Change {
  // Both ends are inclusive: {0, 3} covers four rows. The roles compare in order, so the detail
  // role has to come before the cover role.
  int first, last;
  QList<int> roles;
  bool operator==(const Change&) const = default;
};

// dataChanged carries the first index, the last index and the roles, in that order.
std::vector<Change> changesOf(const QSignalSpy& spy) {
  std::vector<Change> out;
  for (const auto& change : spy)
    out.push_back(
        {change[0].toModelIndex().row(), change[1].toModelIndex().row(), change[2].value<QList<int>>()});
  return out;
}

TEST(AlbumTileRows, ChangesNameTheirRolesAndRunsOfOneKindAreOneChange) {
  using R = AlbumTileRows;
  struct Case {
    const char* what;
    std::vector<AlbumTileRow> next;
    std::vector<Change> changes;
  };
  // In the last case row 1 stays as it was, which parts row 0 from the rest. Rows 2 and 3 are
  // neighbours, but row 2 also changes its detail, so they stay two changes: a run joins only rows
  // with the same roles.
  const std::vector<Case> cases{
      {"nothing moved", {tile("a"), tile("b"), tile("c"), tile("d")}, {}},
      {"every count arrives: one change of the counts",
       {tile("a", "1 item"), tile("b", "2 items"), tile("c", "3 items"), tile("d", "4 items")},
       {{0, 3, {R::DetailRole}}}},
      {"two covers apart and one with its count",
       {tile("a", {}, "p1"), tile("b"), tile("c", "3 items", "p3"), tile("d", {}, "p4")},
       {{0, 0, {R::CoverFileIdRole}},
        {2, 2, {R::DetailRole, R::CoverFileIdRole}},
        {3, 3, {R::CoverFileIdRole}}}},
  };
  for (const auto& c : cases) {
    AlbumTileRows rows;
    rows.setRows({tile("a"), tile("b"), tile("c"), tile("d")});
    // The spies start after the first fill, so its insertion is not counted.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    rows.setRows(c.next);
    EXPECT_EQ(resets.count(), 0) << c.what;
    EXPECT_EQ(changesOf(changed), c.changes) << c.what;
    EXPECT_EQ(rows.rows(), c.next) << c.what;
  }
}

TEST(AlbumTileRows, AlbumsThatStayAreKeptGoneOnesRemovedNewOnesInsertedAnotherOrderStartsAfresh) {
  AlbumTileRows rows;
  QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
  QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
  QSignalSpy counts(&rows, &AlbumTileRows::countChanged);
  rows.setRows({tile("a"), tile("b"), tile("c")});
  ASSERT_EQ(inserted.count(), 1) << "a first fill is one insertion";
  // The arguments of rowsInserted are parent, first and last; three rows end at 2.
  EXPECT_EQ(inserted[0][2].toInt(), 2);
  // "b" goes, which leaves "a" and "c"; "x" and "y" then enter between them as rows 1 to 2.
  rows.setRows({tile("a"), tile("x"), tile("y"), tile("c")});
  EXPECT_EQ(ids(rows), (QStringList{"a", "x", "y", "c"}));
  EXPECT_EQ(removed.count(), 1);
  ASSERT_EQ(inserted.count(), 2) << "neighbouring new albums are one insertion";
  EXPECT_EQ(inserted[1][1].toInt(), 1);
  EXPECT_EQ(inserted[1][2].toInt(), 2);
  EXPECT_EQ(resets.count(), 0);
  // "a" and "c" both stay but swap places, which removals and insertions around kept rows cannot
  // express, so the model resets.
  rows.setRows({tile("c"), tile("a")});
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(ids(rows), (QStringList{"c", "a"}));
  rows.setRows({});
  EXPECT_EQ(rows.count(), 0);
  // The count went 3, 4, 2, 0: one signal for each of the four calls, even where one call both
  // removed and inserted rows.
  EXPECT_EQ(counts.count(), 4);
  EXPECT_EQ(rows.maps(), QVariantList{});
}

// Rows made from their ids: only the ones read are made. A new list compares those with what they are
// now; a row never read sends no change and shows the new value when it is read.
TEST(AlbumTileRows, RowsMadeOnDemandAreMadeWhenReadAndOnlyThoseSendChanges) {
  std::map<QString, QString> details{{"a", "1 item"}, {"b", "2 items"}, {"c", "3 items"}};
  std::vector<QString> made;
  // The model calls this after setIds has returned. It captures by reference, so both containers
  // are declared before the model and outlive it.
  const auto make = [&](const QString& id) {
    made.push_back(id);
    return tile(id, details[id]);
  };
  AlbumTileRows rows;
  QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
  rows.setIds({"a", "b", "c"}, make);
  EXPECT_EQ(rows.count(), 3);
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_TRUE(made.empty()) << "nothing read yet";
  EXPECT_EQ(rows.data(rows.index(1), AlbumTileRows::DetailRole).toString(), "2 items");
  EXPECT_EQ(made, std::vector<QString>{"b"});
  QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
  // All three details change, but only "b" has been read. The next setIds makes "b" again, finds
  // its detail moved and reports row 1 alone.
  details = {{"a", "4 items"}, {"b", "5 items"}, {"c", "6 items"}};
  made.clear();
  rows.setIds({"a", "b", "c"}, make);
  EXPECT_EQ(made, std::vector<QString>{"b"}) << "only the row read is made again";
  EXPECT_EQ(changesOf(changed), (std::vector<Change>{{1, 1, {AlbumTileRows::DetailRole}}}));
  // "c" was never made under the old details, so there is no stale row to replace: its first read
  // takes the new value.
  EXPECT_EQ(rows.data(rows.index(2), AlbumTileRows::DetailRole).toString(), "6 items");
  // Asking for all the rows makes the ones still unread.
  EXPECT_EQ(rows.rows(),
            (std::vector<AlbumTileRow>{tile("a", "4 items"), tile("b", "5 items"), tile("c", "6 items")}));
}

}  // namespace
}  // namespace ombrel
