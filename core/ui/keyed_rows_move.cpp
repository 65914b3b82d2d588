/*
 * Turns the held rows into the new list through the model's callbacks: removals first, then one
 * pass from front to back that updates and inserts. Held rows are read afresh through count and
 * idAt, so each callback must change the rows before it returns.
 */
#include "core/ui/keyed_rows_move.h"

#include <QSet>

namespace ombrel {

void moveKeyedRows(const KeyedRowsMove& m) {
  if (m.count() == 0) {
    if (m.nextCount > 0) m.insert(0, m.nextCount);
    return;
  }
  // The same ids in the same order, the common case (a count, a cover, the selection): updates only.
  bool sameIds = m.count() == m.nextCount;
  for (int i = 0; sameIds && i < m.nextCount; ++i)
    sameIds = m.idAt(i) == m.nextIdAt(i);
  if (!sameIds) {
    QSet<QString> nextIds;
    nextIds.reserve(m.nextCount);
    for (int i = 0; i < m.nextCount; ++i)
      nextIds.insert(m.nextIdAt(i));
    // From the back, so that a removal does not shift the rows still to be looked at.
    for (int i = m.count() - 1; i >= 0; --i)
      if (!nextIds.contains(m.idAt(i))) m.remove(i);
  }
  // The rows that stay must keep their order.
  int kept = 0;
  // Held A, B against A, X, B keeps 2 of 2; held B, A against A, B keeps only 1, which leads to
  // the reset.
  for (int i = 0; i < m.nextCount; ++i)
    if (kept < m.count() && m.idAt(kept) == m.nextIdAt(i)) ++kept;
  if (kept != m.count()) {
    m.reset();
    return;
  }
  QSet<QString> stayingIds;
  if (!sameIds) {
    stayingIds.reserve(m.count());
    for (int i = 0; i < m.count(); ++i)
      stayingIds.insert(m.idAt(i));
  }
  int changedFrom = -1;
  unsigned changedIn = 0;
  const auto flush = [&](int end) {
    if (changedFrom >= 0) m.changed(changedFrom, end, changedIn);
    changedFrom = -1;
    changedIn = 0;
  };
  for (int k = 0; k < m.nextCount;) {
    if (k < m.count() && m.idAt(k) == m.nextIdAt(k)) {
      const unsigned roles = m.update(k);
      // Answers 1, 1, 0 for rows 0 to 2 send one change for [0, 2) on reaching row 2.
      if (roles != changedIn) flush(k);
      if (roles != 0) {
        if (changedFrom < 0) changedFrom = k;
        changedIn = roles;
      }
      ++k;
      continue;
    }
    flush(k);
    int end = k + 1;
    // Held A, D against A, B, C, D inserts [1, 3) in one go.
    while (end < m.nextCount && !stayingIds.contains(m.nextIdAt(end)))
      ++end;
    m.insert(k, end);
    k = end;
  }
  flush(m.nextCount);
}

}  // namespace ombrel
