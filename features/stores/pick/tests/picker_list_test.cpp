// The picker's list as a view sees it: a copy kept only from the list's signals must always read like
// the rows worked out afresh, and a search or a tick must move rows, never reset the list.

#include <gtest/gtest.h>

#include <QObject>

#include "core_sync/src/db/tables/collections_g.h"
#include "features/stores/pick/picker_models.h"

namespace ombrel::stores::picker_list_test {
namespace {

sync::db::CollectionRow album(const std::string& id, const std::string& name,
                              std::optional<std::string> parent = std::nullopt, const char* kind = "album") {
  sync::db::CollectionRow::Fields f;
  f.id = id;
  f.kind = kind;
  f.name = name;
  f.parentId = std::move(parent);
  f.createdHlc = "h1";
  return sync::db::CollectionRow(std::move(f));
}

// What one row of the list reads, each role as a view gets it.
struct Shown {
  QString id, heading, pathPrefix, name, warning;
  QStringList lines;
  bool checked = false;
  bool canTick = false;
  bool operator==(const Shown&) const = default;
};

Shown readRow(const PickerListModel& list, int row) {
  const auto at = list.index(row);
  return {list.data(at, PickerListModel::RowId).toString(),
          list.data(at, PickerListModel::Heading).toString(),
          list.data(at, PickerListModel::PathPrefix).toString(),
          list.data(at, PickerListModel::Name).toString(),
          list.data(at, PickerListModel::Warning).toString(),
          list.data(at, PickerListModel::Lines).toStringList(),
          list.data(at, PickerListModel::Checked).toBool(),
          list.data(at, PickerListModel::CanTick).toBool()};
}

Shown fromView(const PickerRow& row) {
  QStringList lines;
  for (const auto& line : row.lines)
    lines << QString::fromStdString(line);
  return {QString::fromStdString(row.id),
          QString::fromStdString(row.heading.value_or("")),
          QString::fromStdString(row.pathPrefix),
          QString::fromStdString(row.name),
          QString::fromStdString(row.warning.value_or("")),
          lines,
          row.checked,
          row.enabled};
}

// A view's copy of the list: rows are read only when the list says they came or changed.
struct Follower {
  const PickerListModel& list;
  std::vector<Shown> rows;
  int resets = 0;
  int moves = 0;

  explicit Follower(const PickerListModel& model) : list(model) {
    reread();
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved,
                     [this](const QModelIndex&, int first, int last) {
                       rows.erase(rows.begin() + first, rows.begin() + last + 1);
                       ++moves;
                     });
    QObject::connect(&list, &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) {
                       for (int row = first; row <= last; ++row)
                         rows.insert(rows.begin() + row, readRow(list, row));
                       ++moves;
                     });
    QObject::connect(&list, &QAbstractItemModel::dataChanged,
                     [this](const QModelIndex& from, const QModelIndex& to) {
                       for (int row = from.row(); row <= to.row(); ++row)
                         rows[static_cast<size_t>(row)] = readRow(list, row);
                     });
    QObject::connect(&list, &QAbstractItemModel::modelReset, [this] {
      reread();
      ++resets;
    });
  }
  void reread() {
    rows.clear();
    for (int row = 0; row < list.rowCount(); ++row)
      rows.push_back(readRow(list, row));
  }
};

std::vector<Shown> expected(const PlacementPickerModel& picker) {
  std::vector<Shown> out;
  for (const auto& row : picker.view().rows)
    out.push_back(fromView(row));
  return out;
}

// Three kinds, nested albums, names that searches cut in many places.
struct Rig {
  std::vector<sync::db::CollectionRow> rows;
  PickerInputs inputs;

  Rig() {
    const std::vector<std::string> words = {"Rome", "Beach", "Garden", "Rain"};
    for (int a = 0; a < 6; ++a) {
      const std::string top = "t" + std::to_string(a);
      rows.push_back(album(top, words[size_t(a) % words.size()] + " " + std::to_string(a)));
      for (int b = 0; b < 3; ++b)
        rows.push_back(
            album(top + "-" + std::to_string(b), words[size_t(a + b) % words.size()] + " day", top));
    }
    rows.push_back(album("phone", "Phone", std::nullopt, "source"));
    rows.push_back(album("scans", "Rome scans", std::nullopt, "file_folder"));
    rows.push_back(album("empty", "Rome, nothing in it"));
    inputs.storeId = "s";
    inputs.placeables = placeablesFrom(rows);
    for (const auto& row : rows)
      if (row.id() != "empty") inputs.counts[row.id()] = {{3, 0, 0, 3000}, {}};
    inputs.tree = std::make_shared<const sync::RuleTree>(std::map<std::string, sync::StoreSet>{{"t1", {"s"}}},
                                                         sync::CollectionTree(rows));
    inputs.plan = storage::StorePlan("home", {}, "home", {"s"});
    inputs.spaceKnown = true;
    inputs.freeBytes = 5000;
  }
};

TEST(PickerList, SearchesMoveRowsAndKeepHeadings) {
  Rig rig;
  PlacementPickerModel picker(nullptr, "s", {"t1"});
  picker.setInputs(rig.inputs);
  Follower view(picker.listModel());
  ASSERT_EQ(view.rows, expected(picker));

  // Narrowing, widening, nothing found, back to all, and jumps between unrelated words: headings move to
  // the first row left of each kind.
  for (const char* query : {"r", "ro", "rom", "rome ", "ro", "", "zzz", "", "day", "a", "rain", "scans",
                            "phone", "e", "garden 4", " RAIN DAY", ""}) {
    picker.setQuery(QString::fromUtf8(query));
    EXPECT_EQ(view.rows, expected(picker)) << "query '" << query << "'";
  }
  EXPECT_EQ(view.resets, 0);
  EXPECT_GT(view.moves, 0);
}

TEST(PickerList, ScatteredChangesStillReadRight) {
  // Hundreds of rows where every other one goes: more runs than the list sends one by one.
  std::vector<sync::db::CollectionRow> rows;
  PickerInputs inputs;
  inputs.storeId = "s";
  for (int n = 0; n < 300; ++n) {
    const std::string id = "a" + std::to_string(n);
    rows.push_back(album(id, (n % 2 ? "Odd " : "Even ") + std::to_string(n), std::nullopt,
                         n % 3 == 0 ? "source" : "album"));
    inputs.counts[id] = {{1, 0, 0, 10}, {}};
  }
  inputs.placeables = placeablesFrom(rows);
  PlacementPickerModel picker(nullptr, "s", {"a4"});
  picker.setInputs(inputs);
  Follower view(picker.listModel());
  for (const char* query : {"odd", "", "even", "odd", "1", "even 1", "", "zzz", "odd 2"}) {
    picker.setQuery(QString::fromUtf8(query));
    EXPECT_EQ(view.rows, expected(picker)) << "query '" << query << "'";
  }
  picker.toggle(QStringLiteral("a7"));
  EXPECT_EQ(view.rows, expected(picker));
  EXPECT_EQ(view.resets, 0);
}

TEST(PickerList, TicksUpdateRowsInPlace) {
  Rig rig;
  PlacementPickerModel picker(nullptr, "s", {});
  picker.setInputs(rig.inputs);
  picker.setQuery(QStringLiteral("day"));
  Follower view(picker.listModel());

  // Ticking a top album: its own row and the rows that now come with it change where they are.
  picker.toggle(QStringLiteral("t2"));
  EXPECT_EQ(view.rows, expected(picker));
  picker.setQuery({});
  EXPECT_EQ(view.rows, expected(picker));
  // A ticked album shows even with nothing in it; unticked it goes again.
  picker.setTicked({"empty", "t0"});
  EXPECT_EQ(view.rows, expected(picker));
  picker.toggle(QStringLiteral("empty"));
  EXPECT_EQ(view.rows, expected(picker));
  picker.setEnabled(false);
  EXPECT_EQ(view.rows, expected(picker));
  EXPECT_EQ(view.resets, 0);

  // Other placeables: the list starts over.
  rig.rows.push_back(album("new", "A new album"));
  rig.inputs.placeables = placeablesFrom(rig.rows);
  rig.inputs.counts["new"] = {{1, 0, 0, 10}, {}};
  picker.setInputs(rig.inputs);
  EXPECT_EQ(view.rows, expected(picker));
  EXPECT_EQ(view.resets, 1);
}

}  // namespace
}  // namespace ombrel::stores::picker_list_test
