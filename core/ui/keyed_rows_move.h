#pragma once

#include <functional>

#include <QString>

namespace ombrel {

// How a list model's rows become a new list keyed by id: rows gone are removed, rows that stay are updated
// in place, new ones inserted, so a view keeps the delegates of rows that stay (they do not fade in again).
// Neighbouring rows changed in the same roles go out as one change and neighbouring new rows as one
// insertion: a view handles one range at a time. When the rows that stay change order, the list starts
// afresh. The model does the steps on its rows and its signals; this says which and where.
struct KeyedRowsMove {
  int nextCount = 0;
  // Of the rows held now (their number changes as they are removed and inserted).
  std::function<int()> count;
  std::function<QString(int)> idAt;
  std::function<QString(int)> nextIdAt;
  std::function<void(int)> remove;
  // Every row replaced by the new list.
  std::function<void()> reset;
  // Row k held takes the new list's row k (the same id); the roles that changed, as bits, 0 for none.
  std::function<unsigned(int)> update;
  // The new list's rows [from, to) inserted at from.
  std::function<void(int, int)> insert;
  // Rows [from, to) changed in the roles of one `update` answer.
  std::function<void(int, int, unsigned)> changed;
};

void moveKeyedRows(const KeyedRowsMove& move);

}  // namespace ombrel
