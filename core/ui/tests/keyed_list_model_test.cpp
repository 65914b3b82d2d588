#include "core/ui/keyed_list_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace ombrel {
namespace {

QVariantMap row(const QVariant& id, const QString& title) {
  return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}};
}

QStringList titles(const KeyedListModel& model) {
  QStringList out;
  for (int i = 0; i < model.count(); ++i)
    out << model.data(model.index(i), Qt::UserRole + 1).toString();
  return out;
}

// A new list keeps the rows that stay (a change is a data change of those rows alone) and removes the ones
// that went, whether the ids are numbers or text.
TEST(KeyedListModel, RowsThatStayAreUpdatedInPlaceAndGoneOnesRemovedForNumberAndTextIds) {
  for (bool text : {false, true}) {
    const auto id = [&](int n) {
      return text ? QVariant(QStringLiteral("a%1").arg(n)) : QVariant(qint64(n));
    };
    KeyedListModel model({"id", "title"});
    model.setRows({row(id(1), "one"), row(id(2), "two"), row(id(3), "three")});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRows({row(id(1), "one"), row(id(3), "three, renamed")});
    EXPECT_EQ(titles(model), (QStringList{"one", "three, renamed"})) << text;
    EXPECT_EQ(resets.count(), 0) << text;
    EXPECT_EQ(removed.count(), 1) << text;
    ASSERT_EQ(changed.count(), 1) << text;
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1) << text;
    // Neighbouring changes are one change of their range.
    model.setRows({row(id(1), "one, renamed"), row(id(3), "three")});
    ASSERT_EQ(changed.count(), 2) << text;
    EXPECT_EQ(changed[1][0].toModelIndex().row(), 0) << text;
    EXPECT_EQ(changed[1][1].toModelIndex().row(), 1) << text;
    // Another order starts afresh.
    model.setRows({row(id(3), "three"), row(id(1), "one")});
    EXPECT_EQ(resets.count(), 1) << text;
    EXPECT_EQ(titles(model), (QStringList{"three", "one"})) << text;
  }
}

// New rows next to each other arrive as one insertion: a first fill is one, and rows added between kept
// ones are one per run.
TEST(KeyedListModel, NeighbouringNewRowsAreOneInsertion) {
  KeyedListModel model({"id", "title"});
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  model.setRows({row("a", "A"), row("b", "B"), row("c", "C")});
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 2);
  inserted.clear();
  model.setRows({row("x", "X"), row("a", "A"), row("y", "Y"), row("z", "Z"), row("b", "B"), row("c", "C"),
                 row("w", "W")});
  EXPECT_EQ(titles(model), (QStringList{"X", "A", "Y", "Z", "B", "C", "W"}));
  ASSERT_EQ(inserted.count(), 3);
  const QList<std::pair<int, int>> runs{{0, 0}, {2, 3}, {6, 6}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(inserted[i][1].toInt(), runs[i].first) << i;
    EXPECT_EQ(inserted[i][2].toInt(), runs[i].second) << i;
  }
}

}  // namespace
}  // namespace ombrel
