/*
 * Stores and removes the pairs of photos a person called different, and asks before photos found
 * only in the library go to the trash. What rememberAsDifferent returns is what forgetDifferent
 * takes to undo it.
 */
#include "features/duplicates/merge/near_decisions.h"

#include <unordered_set>

#include "core_base/src/utf16.h"

#include "core/ui/count_format.h"
#include "features/duplicates/match/near_inputs.h"
#include "features/trash/confirm/permanent_delete.h"
#include "features/trash/only/only_in_library.h"

namespace ombrel::duplicates {

std::vector<std::pair<std::string, std::string>> rememberAsDifferent(
    sync::db::LibraryDb& db, const std::vector<std::vector<std::string>>& lists) {
  return db.call([&](sync::db::DbContext& context) {
    return context.transaction([&] {
      // Read inside the transaction, so the pairs known and the pairs added belong to one state of
      // the table.
      PairKeys known = dismissedPairKeysIn(context);
      std::vector<std::pair<std::string, std::string>> added;
      for (const auto& ids : lists) {
        for (size_t i = 0; i < ids.size(); ++i) {
          for (size_t j = i + 1; j < ids.size(); ++j) {
            if (ids[i] == ids[j]) continue;
            // The order must be the one pairKey uses, or the matching would not find the pair.
            const bool firstLess = compareUtf16(ids[i], ids[j]) < 0;
            const std::string& lesser = firstLess ? ids[i] : ids[j];
            const std::string& greater = firstLess ? ids[j] : ids[i];
            // Skips pairs already stored and repeats across the lists, so an undo leaves older
            // decisions alone. The list {c, a, b} adds (a, c), (b, c), (a, b).
            if (!known.insert(lesser + "|" + greater).second) continue;
            context.execute("INSERT OR IGNORE INTO near_dismissals (file_a, file_b) VALUES (?, ?)",
                            {sync::db::DbValue(lesser), sync::db::DbValue(greater)});
            added.emplace_back(lesser, greater);
          }
        }
      }
      return added;
    });
  });
}

// Each pair must come lesser id first, as stored; a reversed one matches no row.
void forgetDifferent(sync::db::LibraryDb& db, const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (pairs.empty()) return;
  db.call([&](sync::db::DbContext& context) {
    context.transaction([&] {
      for (const auto& [a, b] : pairs)
        context.execute("DELETE FROM near_dismissals WHERE file_a = ? AND file_b = ?",
                        {sync::db::DbValue(a), sync::db::DbValue(b)});
    });
  });
}

std::string moveToTrashTitle(int64_t count) {
  if (count == 1) return "Move to trash?";
  return "Move " + formatCount(count) + " items to trash?";
}

QCoro::Task<bool> confirmTrash(ProviderContainer& container, QPointer<QObject> context,
                               std::vector<std::string> ids, library::HandoffQuestion& ask) {
  // Counted before ids is moved away in the next statement.
  const auto total = static_cast<int64_t>(ids.size());
  const auto found = co_await container.read(trash::onlyInLibraryProvider)(std::move(ids));
  auto note = trash::onlyInLibraryNote(found.count, total, found.days);
  if (!note) co_return true;
  // The screen may have closed during the wait above, which empties the QPointer.
  if (!context) co_return false;
  co_return co_await ask.confirm(context, {moveToTrashTitle(total), *note, "Move to trash", "Cancel"});
}

}  // namespace ombrel::duplicates
