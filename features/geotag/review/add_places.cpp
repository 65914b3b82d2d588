/*
 * Writes matched positions into photo metadata and makes the result undoable. addPlaces runs
 * applyFixes on a worker, then builds an undo entry from the values really written and reports
 * through the notices. Undo and redo start their own worker runs over those same values. Each pass
 * checks the metadata again at the moment of writing, so a place that came from elsewhere in the
 * meantime is not overwritten or cleared.
 */
#include "features/geotag/review/add_places.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <cmath>

#include "core/async/worker.h"
#include "core/ui/size_format.h"
#include "core_base/src/log.h"
#include "features/library/actions/db_file_actions.h"

namespace ombrel::geotag {
namespace {

// A null counts as no value, which matters because undo clears keys by setting them to null.
bool hasValue(const Json& meta, const char* key) {
  return meta.is_object() && meta.contains(key) && !meta[key].is_null();
}

// English grouping, whatever the locale: "1,200".
std::string grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  // Goes from the right, so that a comma already inserted does not move the places still to come:
  // 1234567 becomes "1234,567", then "1,234,567".
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<size_t>(i), ",");
  return n < 0 ? "-" + digits : digits;
}

// False if either side is missing or not a number. Numbers are compared as doubles, so a stored 52
// equals a written 52.0.
bool sameNumber(const Json& meta, const Json& written, const char* key) {
  if (!hasValue(meta, key) || !written.contains(key)) return false;
  const Json& a = meta[key];
  const Json& b = written[key];
  return a.is_number() && b.is_number() && a.get<double>() == b.get<double>();
}

std::string skippedNote(int skipped, const char* what) {
  return countLabel(skipped, "photo") + " " + what + ".";
}

// The undo entry's runs keep their state in the coroutine frame, never in the lambda that started them.
// What `hold` gives, kept while a run writes.
std::shared_ptr<void> taken(const RunHold& hold) {
  return hold ? hold() : nullptr;
}

// Takes its arguments by value, so they live in the coroutine frame across the wait. The entry
// comes as a weak pointer because it owns the function that starts this run.
QCoro::Task<> undoPlaces(MetadataUpdate update, std::vector<std::pair<std::string, Json>> after,
                         std::weak_ptr<UndoEntry> weak, RunHold hold) {
  auto work = onWorker([update, after, hold] {
    // Held until the writes have returned, then released on the worker.
    const auto held = taken(hold);
    return removeWrittenPlaces(update, after);
  });
  const int skipped = co_await std::move(work);
  // The entry may be gone by the time the run ends. If it is still there, a run that skipped
  // nothing also clears the message of an earlier one.
  if (auto self = weak.lock())
    self->undoneMessage = skipped > 0
                              ? std::optional<std::string>("Add places undone. " +
                                                           skippedNote(skipped, "kept a place given since"))
                              : std::nullopt;
}

QCoro::Task<> redoPlaces(MetadataUpdate update, std::vector<std::pair<std::string, Json>> after,
                         RunHold hold) {
  auto work = onWorker([update, after, hold] {
    const auto held = taken(hold);
    return rewritePlaces(update, after);
  });
  co_await std::move(work);
}

}  // namespace

double roundedTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // 52.123456789 to 7 decimals scales to 521234567.89, rounds to 521234568 and comes back as
  // 52.1234568.
  return std::round(value * scale) / scale;
}

GeotagOutcome applyFixes(const MetadataUpdate& update,
                         const std::vector<std::pair<std::string, GeotagFix>>& fixes,
                         const std::function<void(int)>& onProgress) {
  GeotagOutcome outcome;
  int handled = 0;
  for (const auto& entry : fixes) {
    const std::string& id = entry.first;
    const GeotagFix& fix = entry.second;
    // Filled by the change function while update runs, and kept in the outcome only if the file
    // was written.
    Json before;
    Json after;
    bool hadPlace = false;
    const MetadataChange change = [&](const Json& meta) -> std::optional<Json> {
      // One coordinate alone is enough to count as a place, so a half-filled pair is never
      // completed from a track.
      if (hasValue(meta, "lat") || hasValue(meta, "lon")) {
        hadPlace = true;
        return std::nullopt;
      }
      before = Json::object({{"lat", nullptr}, {"lon", nullptr}});
      after = Json::object({{"lat", roundedTo(fix.lat, 7)}, {"lon", roundedTo(fix.lon, 7)}});
      // An altitude already in the file stays. As its key is then missing from `after`, undo will
      // not clear it either.
      if (fix.ele && !hasValue(meta, "alt")) {
        before["alt"] = nullptr;
        after["alt"] = roundedTo(*fix.ele, 1);
      }
      return after;
    };
    MetadataWriteResult result;
    try {
      result = update(id, change);
    } catch (const std::exception& error) {
      // Returns what was gathered so far, so that the files already written can still be undone.
      // The failing file is not reported as progress.
      outcome.failure = error.what();
      logMessage(LogLevel::warning, "geotag", "adding places failed", error.what());
      return outcome;
    }
    switch (result) {
      case MetadataWriteResult::written:
        outcome.before.emplace_back(id, std::move(before));
        outcome.after.emplace_back(id, std::move(after));
        break;
      case MetadataWriteResult::unchanged:
        // Only files turned down for having a place count as kept; other unchanged results are not
        // counted at all.
        if (hadPlace) ++outcome.kept;
        break;
      case MetadataWriteResult::tooNew:
        ++outcome.newer;
        break;
      case MetadataWriteResult::unavailable:
        ++outcome.unavailable;
        break;
    }
    if (onProgress) onProgress(++handled);
  }
  return outcome;
}

int removeWrittenPlaces(const MetadataUpdate& update,
                        const std::vector<std::pair<std::string, Json>>& after) {
  int skipped = 0;
  for (const auto& entry : after) {
    const std::string& id = entry.first;
    const Json& written = entry.second;
    bool moved = false;
    const auto result = update(id, [&](const Json& meta) -> std::optional<Json> {
      // A place given since (another device, the info editor) stays.
      if (!sameNumber(meta, written, "lat") || !sameNumber(meta, written, "lon")) {
        moved = true;
        return std::nullopt;
      }
      // Clears just the keys this file was given, so "alt" is touched only if the run wrote it.
      Json clear = Json::object();
      for (const auto& item : written.items())
        clear[item.key()] = nullptr;
      return clear;
    });
    // Also counts files the writer could not or did not change, not just those with a different
    // place.
    if (moved || result != MetadataWriteResult::written) ++skipped;
  }
  return skipped;
}

int rewritePlaces(const MetadataUpdate& update, const std::vector<std::pair<std::string, Json>>& after) {
  int skipped = 0;
  for (const auto& entry : after) {
    const std::string& id = entry.first;
    const Json& written = entry.second;
    bool placed = false;
    const auto result = update(id, [&](const Json& meta) -> std::optional<Json> {
      if (hasValue(meta, "lat") || hasValue(meta, "lon")) {
        placed = true;
        return std::nullopt;
      }
      // Works on a copy, as the recorded values are needed whole for later undo and redo runs. An
      // altitude the file has gained since then wins over the recorded one.
      Json values = written;
      if (hasValue(meta, "alt")) values.erase("alt");
      return values;
    });
    if (placed || result != MetadataWriteResult::written) ++skipped;
  }
  return skipped;
}

// Counts the written files whose id is not in partIds: three written with one of them a part gives
// 2.
int64_t placedPhotos(const GeotagOutcome& outcome, const std::set<std::string>& partIds) {
  int64_t n = 0;
  for (const auto& [id, values] : outcome.after)
    n += partIds.count(id) == 0;
  return n;
}

std::string geotagSummary(const GeotagOutcome& outcome, const std::set<std::string>& partIds) {
  std::string text = countLabel(placedPhotos(outcome, partIds), "photo") + " got a place.";
  if (outcome.kept == 1)
    text += " 1 had one by then and kept it.";
  else if (outcome.kept > 1)
    text += " " + grouped(outcome.kept) + " had one by then and kept it.";
  if (outcome.newer > 0)
    text += " " + std::to_string(outcome.newer) + " left alone, a newer app version wrote them.";
  if (outcome.unavailable > 0) text += " " + std::to_string(outcome.unavailable) + " not available yet.";
  return text;
}

QCoro::Task<> addPlaces(GeotagReview review, MetadataUpdate update, std::shared_ptr<sync::db::LibraryDb> db,
                        std::shared_ptr<ActionNotices> notices, std::function<void(int)> onProgress,
                        RunHold hold) {
  auto fixes = review.fixes;
  // Called on the worker after each file; the queued call carries the number over to the
  // application object's thread, so the callback never runs on the worker.
  auto post = [onProgress](int done) {
    if (!onProgress) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [onProgress, done] { onProgress(done); }, Qt::QueuedConnection);
  };
  auto run = onWorker([update, fixes, post, hold] {
    const auto held = taken(hold);
    return applyFixes(update, fixes, post);
  });
  GeotagOutcome outcome = co_await std::move(run);

  const int64_t photos = placedPhotos(outcome, review.partIds);
  UndoEntryRef entry;
  // With nothing written there is nothing to undo, and the empty entry tells the code below so.
  if (!outcome.after.empty()) {
    std::vector<std::string> written;
    for (const auto& each : outcome.after)
      written.push_back(each.first);
    auto after = outcome.after;
    entry = std::make_shared<UndoEntry>();
    entry->label = "Add places";
    entry->detail = countLabel(photos, "photo");
    // The entry stores its undo function, so a strong pointer captured there would keep the entry
    // alive forever.
    std::weak_ptr<UndoEntry> weak = entry;
    entry->undo = [update, after, weak, hold] { return undoPlaces(update, after, weak, hold); };
    entry->redo = [update, after, hold] { return redoPlaces(update, after, hold); };
    entry->check = [db, written] {
      return onWorker([db, written] { return deletedForGoodNote(*db, written); });
    };
  }
  // A failed run may still have placed some photos. Those are named in the message and stay
  // undoable.
  if (outcome.failure) {
    std::string text = "The places could not be added.";
    if (entry) text += " " + countLabel(photos, "photo") + " got a place.";
    notices->toast(text, true);
    if (entry) notices->pushUndo(entry);
    co_return;
  }
  const std::string summary = geotagSummary(outcome, review.partIds);
  if (!entry) {
    // The flag is the one the failure message sets; here it depends on files that were too new or
    // unavailable, not on those that kept their place.
    notices->toast(summary, outcome.newer + outcome.unavailable > 0);
    co_return;
  }
  notices->offerUndo(summary, entry);
}

}  // namespace ombrel::geotag
