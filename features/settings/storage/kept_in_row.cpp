/*
 * Compares where a file's copies are with where they should be, and words the difference as short
 * lines. Arrivals come first, then departures that wait for a copy, dated departures, and last the
 * note on the file's own rule.
 */
#include "features/settings/storage/kept_in_row.h"

#include <algorithm>
#include <climits>

#include "features/stores/placement/placement_providers.h"

namespace ombrel::settings::storage {

// `held` points into `stores.entries`, so `stores` must outlive the result and stay unchanged.
KeptInContent keptInContent(const stores::LibraryStores& stores, const stores::FilePlacement& placement,
                            int64_t nowMs, const std::function<std::string(int64_t)>& formatDay) {
  KeptInContent content;
  for (const auto& entry : stores.entries)
    if (placement.present.count(entry.id)) content.held.push_back(&entry);
  // A copy counts for the moves below only in an open store that isn't leaving itself, though
  // `held` still names the others.
  stores::StoreIds usable;
  for (const auto* entry : stores.openEntries())
    if (!entry->leaving) usable.insert(entry->id);
  stores::StoreIds heldUsable;
  for (const auto& id : placement.present)
    if (usable.count(id)) heldUsable.insert(id);
  auto names = [&](const stores::StoreIds& ids) { return stores::keptInNames(stores, ids); };

  stores::StoreIds coming;
  for (const auto& id : placement.targets)
    if (!heldUsable.count(id)) coming.insert(id);
  if (!coming.empty()) content.lines.push_back("On its way to " + names(coming));

  stores::StoreIds undated;
  std::vector<std::string> dated;
  for (const auto& id : heldUsable) {
    if (placement.targets.count(id)) continue;
    // A copy outside the targets gets a date only if its leaving has begun; otherwise it waits for
    // the targets.
    if (placement.leaving.count(id))
      dated.push_back(id);
    else
      undated.insert(id);
  }
  if (!undated.empty())
    content.lines.push_back("Leaves " + names(undated) + " once the copy in " + names(placement.targets) +
                            " is checked");
  for (const auto& [id, since] : placement.leaving) {
    // Skips leaving records of stores that hold no usable copy or are targets again.
    if (std::find(dated.begin(), dated.end(), id) == dated.end()) continue;
    // A damaged time must not overflow: anything that far out is simply later than now.
    int64_t due = since > INT64_MAX - kLeaveAfterMs ? INT64_MAX : since + kLeaveAfterMs;
    // With `since` 1,000 the copy is due at 604,801,000; once `nowMs` reaches that, the line says
    // "with the next move".
    content.lines.push_back("Leaves " + names({id}) + " " +
                            (due > nowMs ? "on " + formatDay(due) : std::string("with the next move")));
  }
  if (placement.ownRule) content.lines.push_back("Chosen for this one, over its albums");
  return content;
}

}  // namespace ombrel::settings::storage
