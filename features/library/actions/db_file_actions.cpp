/*
 * Carries out user actions on library files: flags, trash, metadata edits and album membership. An
 * action typically gathers the user's choices, hands its database reads and writes to onWorker,
 * and then resumes to report through options_.notices. The methods ending in Now do blocking work
 * and are called from inside those worker tasks. They return what was really changed, and the undo
 * entry is built from that result rather than from the ids asked for. Coroutines hold a shared
 * pointer to the object, so options_ outlives their suspensions; the object must therefore be
 * owned by a shared_ptr.
 */
#include "features/library/actions/db_file_actions.h"

#include <QPointer>
#include <ctime>

#include "core/async/worker.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_sync/src/db/db_value.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/oplog/op.h"
#include "features/calendar/days/capture_date_time.h"
#include "features/library/actions/bulk_edit.h"
#include "features/library/actions/count_text.h"

namespace ombrel {

using sync::db::DbContext;
using sync::db::DbValue;

namespace {

constexpr const char* kAlbumUnavailable = "That album is not available yet.";
constexpr const char* kNewerEdit = "A newer app version edited this photo. Update the app to change it.";
constexpr const char* kPhotoUnavailable = "This photo is not available yet.";

// Absent keys, nulls and values of another type all come back as nullopt, so callers need no type
// checks of their own. A number still has to pass intOrNull, which may refuse it.
std::optional<int64_t> intOf(const Json& metadata, const char* key) {
  auto found = metadata.find(key);
  if (found == metadata.end() || !found->is_number()) return std::nullopt;
  return sync::db::intOrNull(*found);
}

// Keeps the key in a patch with an explicit null when there is no value, instead of leaving the
// key out.
Json nullableInt(std::optional<int64_t> value) {
  return value ? Json(*value) : Json(nullptr);
}

// Order follows the first appearance: b, a, b becomes b, a. The flag and album actions use this so
// a repeated id gives one op and is counted once in the toast and the undo entry.
std::vector<std::string> withoutRepeats(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

// Builds one op per id and passes them to the writer in a single writeAll call. It does not look
// at the present flag, so callers filter first.
void writeFavorites(sync::OpWriter& writer, const std::vector<std::string>& ids, bool favorite) {
  std::vector<sync::OpPtr> ops;
  for (const auto& id : ids) {
    auto op = std::make_shared<sync::FilePrivateUpdated>();
    op->fileId = id;
    op->favorite = favorite;
    ops.push_back(op);
  }
  writer.writeAll(std::move(ops));
}

// The count becomes the entry's detail line, while the three callbacks are only stored here.
// `undo` and `redo` start a fresh task on every call, so an entry can be used repeatedly. `check`
// yields a sentence saying what stands in the way, or nullopt when nothing does.
UndoEntryRef makeEntry(std::string label, int64_t count, std::function<QCoro::Task<>()> undo,
                       std::function<QCoro::Task<>()> redo,
                       std::function<QCoro::Task<std::optional<std::string>>()> check) {
  auto entry = std::make_shared<UndoEntry>();
  entry->label = std::move(label);
  entry->detail = itemsText(count);
  entry->undo = std::move(undo);
  entry->redo = std::move(redo);
  entry->check = std::move(check);
  return entry;
}

// Undo callbacks keep their state in the coroutine frame, never in the lambda that started it.
QCoro::Task<> writeThenCall(std::function<void()> write, std::function<void()> after) {
  auto work = onWorker(std::move(write));
  co_await std::move(work);
  // Runs after the awaited write, so a callback that reloads a screen finds the files already put
  // back. The test is needed because calling an empty std::function throws.
  if (after) after();
}

}  // namespace

// Ids with no row are simply missing from the map, and callers must handle that case apart from a
// false flag. Repeated ids do no harm, since they land on the same key.
std::map<std::string, FileFlags> readFileFlags(sync::db::LibraryDb& db, const std::vector<std::string>& ids) {
  std::map<std::string, FileFlags> flags;
  // The ids are split up so that each query binds only one slice; the placeholder count and the
  // argument list must both come from that same slice.
  for (const auto& slice : sync::db::chunksOf(ids)) {
    db.call([&](DbContext& context) {
      for (auto& row :
           context.select("SELECT id, favorite, archived, hidden, trashed_ms FROM files WHERE id IN (" +
                              sync::db::placeholders(slice.size()) + ")",
                          std::vector<DbValue>(slice.begin(), slice.end()))) {
        // A flag is set only when the column holds the integer 1; a null or a value of another
        // type reads as false. Trashed is different: whatever trashed_ms holds, it counts as
        // trashed unless it is null.
        auto isOne = [&](const char* column) {
          const auto* value = std::get_if<int64_t>(&row[column]);
          return value && *value == 1;
        };
        flags[sync::db::convertText(row["id"])] = {
            isOne("favorite"), isOne("archived"), isOne("hidden"),
            sync::db::storageClassOf(row["trashed_ms"]) != sync::db::StorageClass::null};
      }
    });
  }
  return flags;
}

// Returns a sentence fragment for an undo entry's check, or nullopt when every file still exists.
// One id needs no numbers; for five ids with two gone the text is "2 of 5 were deleted for good."
std::optional<std::string> deletedForGoodNote(sync::db::LibraryDb& db, const std::vector<std::string>& ids) {
  auto gone = sync::db::missingFileIds(db, ids);
  if (gone.empty()) return std::nullopt;
  if (ids.size() == 1) return "it was deleted for good.";
  return std::to_string(gone.size()) + " of " + std::to_string(ids.size()) + " were deleted for good.";
}

// Confirming a date writes the present time and offset back unchanged and marks the source as
// manual. Files without a usable date, or whose date is already manual, give no patch, which keeps
// them out of the count of confirmed dates.
std::optional<Json> confirmDatePatch(const Json& metadata) {
  auto capture = metadata.find("captureMs");
  if (capture == metadata.end() || !capture->is_number()) return std::nullopt;
  auto source = metadata.find("captureSource");
  if (source != metadata.end() && source->is_string() && source->get<std::string>() == "manual")
    return std::nullopt;
  auto captureMs = sync::db::intOrNull(*capture);
  if (!captureMs) return std::nullopt;
  return Json{{"captureMs", *captureMs},
              {"tzOffsetMin", nullableInt(intOf(metadata, "tzOffsetMin"))},
              {"captureSource", "manual"}};
}

// Turns are added to what the file already has, modulo four, and videos give no patch. The mask
// also handles turns to the left: stored 3 plus 2 is 5, which becomes 1, and stored 0 plus -1
// becomes 3.
std::optional<Json> rotationPatch(const Json& metadata, int turns) {
  auto kind = metadata.find("kind");
  if (kind != metadata.end() && kind->is_string() && kind->get<std::string>() == "video") return std::nullopt;
  int64_t current = 0;
  auto stored = metadata.find("quarterTurns");
  if (stored != metadata.end() && stored->is_number_integer()) {
    auto value = stored->get<int64_t>();
    // Only 1 to 3 are accepted as a stored rotation. Anything else, such as 7, counts as
    // unrotated, so one more turn gives 1.
    if (value >= 1 && value <= 3) current = value;
  }
  return Json{{"quarterTurns", (turns + current) & 3}};
}

// Splits an instant into the calendar fields a picker shows, milliseconds included, so that
// wallClockToMs can put the same fraction back.
WallClock captureWallClock(int64_t captureMs, std::optional<int64_t> tzOffsetMin) {
  const QDateTime at = captureDateTime(captureMs, tzOffsetMin);
  // A damaged record's time outside any calendar starts the picker at the epoch.
  if (!at.isValid()) return {};
  const QDate date = at.date();
  const QTime time = at.time();
  return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec()};
}

// Reads the wall time in the given offset, or in the device's own time zone when there is none.
// With an offset of 120 minutes, 02:00 on 1 January 1970 is 7200 seconds as UTC, less 120 * 60,
// which gives 0.
int64_t wallClockToMs(const WallClock& wall, std::optional<int64_t> tzOffsetMin) {
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0, while WallClock holds the plain year and
  // months from 1.
  parts.tm_year = wall.year - 1900;
  parts.tm_mon = wall.month - 1;
  parts.tm_mday = wall.day;
  parts.tm_hour = wall.hour;
  parts.tm_min = wall.minute;
  parts.tm_sec = wall.second;
  // A negative value makes mktime work out for itself whether daylight saving applies on that
  // date; zero would claim that it does not, and shift summer times by the saving.
  parts.tm_isdst = -1;
  int64_t seconds = tzOffsetMin ? static_cast<int64_t>(timegm(&parts)) - *tzOffsetMin * 60
                                : static_cast<int64_t>(std::mktime(&parts));
  // std::tm has no field for fractions of a second, so the milliseconds are added after the
  // conversion.
  return seconds * 1000 + wall.millisecond;
}

// Gives text such as "5 March 2024, 09:07", without seconds. A month outside 1 to 12 leaves the
// name blank instead of reading past the table.
std::string formatWallClock(const WallClock& wall) {
  static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  // Eight bytes hold the longest result: the remainders keep each number within three characters,
  // sign included, so "-99:-99" and its terminator just fit.
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", wall.hour % 100, wall.minute % 100);
  const char* month = wall.month >= 1 && wall.month <= 12 ? months[wall.month - 1] : "";
  return std::to_string(wall.day) + " " + month + " " + std::to_string(wall.year) + ", " + time;
}

DbFileActions::DbFileActions(Options options) : options_(std::move(options)) {}

// Flags ----------------------------------------------------------------------------------------------------

QCoro::Task<> DbFileActions::setFavorite(std::vector<std::string> ids, bool favorite) {
  auto self = shared_from_this();
  auto work = onWorker([self, ids, favorite] {
    auto flags = readFileFlags(*self->options_.parts.db, ids);
    std::vector<std::string> changed;
    for (const auto& id : withoutRepeats(ids)) {
      auto found = flags.find(id);
      // A file with no row has no known flag, so it is written rather than skipped. The same
      // choice is made in trash and restore.
      if (found == flags.end() || found->second.favorite != favorite) changed.push_back(id);
    }
    if (!changed.empty()) writeFavorites(*self->options_.parts.opWriter(), changed, favorite);
    return changed;
  });
  auto changed = co_await std::move(work);
  if (changed.empty()) co_return;
  // Makes the write for either value, so undo and redo share one body. The opposite value is a
  // correct undo because files that already had the wanted flag were filtered out.
  auto write = [self, changed](bool value) {
    return [self, changed, value] { writeFavorites(*self->options_.parts.opWriter(), changed, value); };
  };
  auto entry = makeEntry(
      favorite ? "Add to favorites" : "Remove from favorites", static_cast<int64_t>(changed.size()),
      [write, favorite] { return onWorker(write(!favorite)); },
      [write, favorite] { return onWorker(write(favorite)); },
      [self, changed] {
        return onWorker([self, changed] { return deletedForGoodNote(*self->options_.parts.db, changed); });
      });
  // The test looks at how many files were asked for, not how many changed. A single file gets a
  // quiet undo entry; a selection gets a toast, even if only one of its files needed the write.
  if (ids.size() > 1)
    options_.notices->offerUndo(countDone(static_cast<int64_t>(changed.size()), "item", "items",
                                          favorite ? "added to favorites" : "removed from favorites"),
                                entry);
  else
    options_.notices->pushUndo(entry);
}

// Files already in the trash are left out, so undo does not restore something that was trashed
// earlier. `onUndo` belongs to the undo direction alone: redo trashes the files again without
// calling it.
QCoro::Task<> DbFileActions::trash(std::vector<std::string> ids, std::function<void()> onUndo) {
  auto self = shared_from_this();
  auto work = onWorker([self, ids] {
    auto flags = readFileFlags(*self->options_.parts.db, ids);
    std::vector<std::string> kept;
    for (const auto& id : withoutRepeats(ids)) {
      auto found = flags.find(id);
      if (found == flags.end() || !found->second.trashed) kept.push_back(id);
    }
    if (!kept.empty()) self->options_.parts.opWriter()->trashFiles(kept);
    return kept;
  });
  auto kept = co_await std::move(work);
  if (kept.empty()) co_return;
  auto entry = makeEntry(
      "Move to trash", static_cast<int64_t>(kept.size()),
      [self, kept, onUndo] {
        return writeThenCall([self, kept] { self->options_.parts.opWriter()->restoreFiles(kept); }, onUndo);
      },
      [self, kept] { return onWorker([self, kept] { self->options_.parts.opWriter()->trashFiles(kept); }); },
      [self, kept] {
        return onWorker([self, kept] { return deletedForGoodNote(*self->options_.parts.db, kept); });
      });
  options_.notices->offerUndo(countDone(static_cast<int64_t>(kept.size()), "item", "items", "moved to trash"),
                              entry);
}

// The mirror of trash: only files that are in the trash are restored, and undo sends exactly those
// back before calling `onUndo`.
QCoro::Task<> DbFileActions::restore(std::vector<std::string> ids, std::function<void()> onUndo) {
  auto self = shared_from_this();
  auto work = onWorker([self, ids] {
    auto flags = readFileFlags(*self->options_.parts.db, ids);
    std::vector<std::string> kept;
    for (const auto& id : withoutRepeats(ids)) {
      auto found = flags.find(id);
      if (found == flags.end() || found->second.trashed) kept.push_back(id);
    }
    if (!kept.empty()) self->options_.parts.opWriter()->restoreFiles(kept);
    return kept;
  });
  auto kept = co_await std::move(work);
  if (kept.empty()) co_return;
  auto entry = makeEntry(
      "Restore", static_cast<int64_t>(kept.size()),
      [self, kept, onUndo] {
        return writeThenCall([self, kept] { self->options_.parts.opWriter()->trashFiles(kept); }, onUndo);
      },
      [self, kept] {
        return onWorker([self, kept] { self->options_.parts.opWriter()->restoreFiles(kept); });
      },
      [self, kept] {
        return onWorker([self, kept] { return deletedForGoodNote(*self->options_.parts.db, kept); });
      });
  options_.notices->offerUndo(countDone(static_cast<int64_t>(kept.size()), "item", "items", "restored"),
                              entry);
}

// Leaves no undo entry and shows no notice; the ids go to the purge as given, without a look at
// their flags.
QCoro::Task<> DbFileActions::deletePermanently(std::vector<std::string> ids) {
  auto self = shared_from_this();
  auto work = onWorker([self, ids] { self->options_.purge->deleteForGood(ids); });
  co_await std::move(work);
}

// Metadata edits -------------------------------------------------------------------------------------------

MetadataEdits DbFileActions::editMetadataNow(const std::vector<std::string>& ids,
                                             const MetadataChange& change) {
  MetadataEdits edits;
  for (const auto& id : ids) {
    Json before = Json::object();
    Json after;
    auto result = options_.metadata->update(id, [&](const Json& metadata) -> std::optional<Json> {
      auto patch = change(metadata);
      if (!patch || !patch->is_object()) return std::nullopt;
      // Only keys the patch touches are saved, so undoing leaves other keys alone. A key the file
      // did not have is saved as null: for a first rating of 4, `before` is rating null and
      // `after` is rating 4.
      for (const auto& [key, value] : patch->items()) {
        auto old = metadata.find(key);
        before[key] = old == metadata.end() ? Json(nullptr) : *old;
      }
      after = *patch;
      return patch;
    });
    switch (result) {
      case MetadataWriteResult::written:
        // `before` and `after` are filled only for a confirmed write, because the callback may
        // have built a patch that update then did not store.
        edits.before.emplace_back(id, std::move(before));
        edits.after.emplace_back(id, std::move(after));
        break;
      case MetadataWriteResult::tooNew:
        ++edits.tooNew;
        break;
      case MetadataWriteResult::unavailable:
        ++edits.unavailable;
        break;
      case MetadataWriteResult::unchanged:
        break;
    }
  }
  return edits;
}

// Puts fixed values in place whatever the file holds now, and ignores the result of each update. A
// later change to the same keys is therefore overwritten, while changes to other keys are not part
// of the patch.
void DbFileActions::putMetadataNow(const std::vector<std::pair<std::string, Json>>& values) {
  for (const auto& [id, patch] : values)
    options_.metadata->update(id, [&patch = patch](const Json&) -> std::optional<Json> { return patch; });
}

// Tells why an edit cannot be undone or redone: files deleted for good come first, then metadata
// this version should not write over. The first file that blocks ends the search.
std::optional<std::string> DbFileActions::editBlockerNow(const std::vector<std::string>& ids) {
  if (auto note = deletedForGoodNote(*options_.parts.db, ids)) return note;
  for (const auto& id : ids) {
    auto row = sync::db::fileById(*options_.parts.db, id);
    // A row can vanish after the check above, and such a file is passed over here.
    if (!row) continue;
    auto metadata = row->metaJson() ? parseJson(*row->metaJson()) : std::nullopt;
    // Metadata that is absent, does not parse or is not an object blocks like a newer version
    // does. With a readable object, no "v" or a "v" of 1 passes, while 2 or a "v" that is not a
    // number blocks.
    bool newer = !metadata || !metadata->is_object();
    if (!newer) {
      auto version = metadata->find("v");
      newer = version != metadata->end() && (!version->is_number() || version->get<double>() > 1);
    }
    if (newer) return "a newer app version wrote one of them.";
  }
  return std::nullopt;
}

// Undo and redo replay recorded values instead of running the change again. A photo turned from 1
// to 2 is redone by writing 2, so repeated undo and redo cannot rotate it further.
UndoEntryRef DbFileActions::editEntry(const MetadataEdits& edits, const std::string& label) {
  auto self = shared_from_this();
  std::vector<std::string> written;
  for (const auto& each : edits.before)
    written.push_back(each.first);
  // The callbacks outlive the caller's `edits`, so they capture copies of these lists.
  auto before = edits.before;
  auto after = edits.after;
  return makeEntry(
      label, static_cast<int64_t>(written.size()),
      [self, before] { return onWorker([self, before] { self->putMetadataNow(before); }); },
      [self, after] { return onWorker([self, after] { self->putMetadataNow(after); }); },
      [self, written] { return onWorker([self, written] { return self->editBlockerNow(written); }); });
}

// Puts the headline first, then the files skipped by choice, then those too new or unavailable.
// With nothing written there is nothing to undo, so a plain toast is shown, flagged when files
// were held back for one of the last two reasons.
void DbFileActions::reportEdit(const MetadataEdits& edits, const std::string& headline,
                               const std::string& label, const std::optional<std::string>& skippedAlso) {
  std::string text = headline;
  if (skippedAlso) text += " " + *skippedAlso;
  if (edits.tooNew > 0)
    text += " " + std::to_string(edits.tooNew) + " left alone, a newer app version wrote them.";
  if (edits.unavailable > 0) text += " " + std::to_string(edits.unavailable) + " not available yet.";
  if (edits.before.empty()) {
    options_.notices->toast(text, edits.tooNew + edits.unavailable > 0);
    return;
  }
  options_.notices->offerUndo(text, editEntry(edits, label));
}

QCoro::Task<> DbFileActions::confirmDates(std::vector<std::string> ids) {
  auto self = shared_from_this();
  auto work = onWorker([self, ids] { return self->editMetadataNow(ids, confirmDatePatch); });
  auto edits = co_await std::move(work);
  reportEdit(edits, countDone(static_cast<int64_t>(edits.before.size()), "date", "dates", "confirmed"),
             "Confirm date");
}

QCoro::Task<> DbFileActions::setDate(QObject* context, std::vector<std::string> ids) {
  if (ids.empty() || !options_.pickers) co_return;
  auto self = shared_from_this();
  auto read =
      onWorker([self, first = ids.front()] { return sync::db::fileById(*self->options_.parts.db, first); });
  auto row = co_await std::move(read);
  if (!row) co_return;
  // The picker starts from the first file's date in that file's offset, or from the current time
  // when it has none. The other files' dates do not affect it.
  WallClock start = row->captureMs() ? captureWallClock(*row->captureMs(), row->tzOffsetMin())
                                     : captureWallClock(SystemClock::instance().nowMs(), std::nullopt);
  auto pick = options_.pickers->pickCaptureDate(context, start);
  auto picked = co_await std::move(pick);
  if (!picked) co_return;
  // A single file needs no second question, but a selection loses its differing dates, so it is
  // confirmed before anything is written.
  if (ids.size() > 1) {
    const std::string n = std::to_string(ids.size());
    auto ask = options_.pickers->confirm(
        context,
        {"Set the date of " + n + " items?",
         "All " + n + " get " + formatWallClock(*picked) +
             " in place of the date they have now, on every device. The files themselves do not change.",
         "Set date", "Cancel"});
    bool confirmed = co_await std::move(ask);
    if (!confirmed) co_return;
  }
  WallClock wall = *picked;
  auto work = onWorker([self, ids, wall] {
    return self->editMetadataNow(ids, [wall](const Json& metadata) -> std::optional<Json> {
      // Each file keeps its own offset, so one picked wall time can become different instants:
      // 12:00 is 10:00 UTC for a file at 120 minutes and 12:00 UTC for one at 0. A file without an
      // offset uses the device's time zone and stores null again.
      auto offset = intOf(metadata, "tzOffsetMin");
      return Json{{"captureMs", wallClockToMs(wall, offset)},
                  {"tzOffsetMin", nullableInt(offset)},
                  {"captureSource", "manual"}};
    });
  });
  auto edits = co_await std::move(work);
  reportEdit(edits, countDone(static_cast<int64_t>(edits.before.size()), "date", "dates", "set"), "Set date");
}

QCoro::Task<> DbFileActions::rotate(std::vector<std::string> ids, int turns) {
  auto self = shared_from_this();
  auto work = onWorker([self, ids, turns] {
    return self->editMetadataNow(ids,
                                 [turns](const Json& metadata) { return rotationPatch(metadata, turns); });
  });
  auto edits = co_await std::move(work);
  const auto written = static_cast<int64_t>(edits.before.size());
  // Rotating one photo shows on the photo itself, so it only gets an undo entry. One file that was
  // not written still goes on to the report below.
  if (ids.size() == 1 && written == 1) {
    options_.notices->pushUndo(editEntry(edits, "Rotate"));
    co_return;
  }
  // What is left after written, too new and unavailable files are those that got no patch. Of six
  // files with three written and one too new, two are left.
  int64_t left = static_cast<int64_t>(ids.size()) - written - edits.tooNew - edits.unavailable;
  std::optional<std::string> skipped;
  if (left == 1)
    skipped = "1 video left as it is.";
  else if (left > 1)
    skipped = std::to_string(left) + " videos left as they are.";
  reportEdit(edits, countDone(written, "photo", "photos", "rotated"), "Rotate", skipped);
}

QCoro::Task<> DbFileActions::setRating(std::vector<std::string> ids, std::optional<int> stars) {
  auto self = shared_from_this();
  // No stars, zero or a negative number clears the rating by writing null, and more than five is
  // cut to 5. The value is fixed before the worker starts, so each file gets the same one.
  Json value = !stars || *stars < 1 ? Json(nullptr) : Json(std::min(*stars, 5));
  auto work = onWorker([self, ids, value] {
    return self->editMetadataNow(ids, [value](const Json&) -> std::optional<Json> {
      return Json{{"rating", value}};
    });
  });
  auto edits = co_await std::move(work);
  bool clearing = value.is_null();
  reportEdit(
      edits,
      countDone(static_cast<int64_t>(edits.before.size()), "item", "items", clearing ? "unrated" : "rated"),
      clearing ? "Clear rating" : "Rate");
}

// Returns false when no edit was attempted: no ids, no sheet, the screen gone, or the sheet
// dismissed or left empty. True means the edit ran, even if no file was changed in the end.
QCoro::Task<bool> DbFileActions::editDetails(QObject* context, std::vector<std::string> ids) {
  auto self = shared_from_this();
  if (ids.empty() || !options_.bulkEdit) co_return false;
  // The screen can be destroyed while the tags are counted. QPointer turns null when that happens,
  // which the raw `context` pointer cannot show.
  QPointer<QObject> screen(context);
  auto counting = onWorker([db = options_.parts.db, ids] { return library::tagCountsOf(*db, ids); });
  auto counts = co_await std::move(counting);
  if (!screen) co_return false;
  auto showing =
      options_.bulkEdit->showBulkEditSheet(context, static_cast<int>(ids.size()), std::move(counts));
  std::optional<library::BulkEdit> edit = co_await std::move(showing);
  if (!edit || edit->isEmpty()) co_return false;
  auto work = onWorker([self, ids, change = *edit] {
    return self->editMetadataNow(
        ids, [&change](const Json& metadata) -> std::optional<Json> { return change.patchFor(metadata); });
  });
  auto edits = co_await std::move(work);
  reportEdit(edits, countDone(static_cast<int64_t>(edits.before.size()), "item", "items", "changed"),
             "Edit details");
  co_return true;
}

// Hands back the raw result without a toast or an undo entry, so the caller has to report both
// success and failure.
QCoro::Task<MetadataWriteResult> DbFileActions::writeMetadata(std::string id, MetadataChange change) {
  auto self = shared_from_this();
  auto work = onWorker([self, id, change] { return self->options_.metadata->update(id, change); });
  co_return co_await std::move(work);
}

// Stores the edit and the rotation in one patch, so a single undo brings both back. Unlike rotate,
// `quarterTurns` is the final rotation and is not added to the stored one. The result is false
// only when the photo is too new or unavailable; a video writes nothing and still returns true.
QCoro::Task<bool> DbFileActions::saveEdit(std::string id, std::optional<media::PhotoEdit> edit,
                                          std::string undoLabel, int quarterTurns,
                                          std::optional<std::string> announce) {
  auto self = shared_from_this();
  // Shared between the worker, which sets it, and the code after the await, which reads it. A
  // refused patch alone would look the same as a video's.
  auto newer = std::make_shared<bool>(false);
  auto codec = options_.editCodec;
  auto work = onWorker([self, id, edit = std::move(edit), quarterTurns, newer, codec] {
    return self->editMetadataNow({id}, [&](const Json& metadata) -> std::optional<Json> {
      auto kind = metadata.find("kind");
      if (kind != metadata.end() && kind->is_string() && kind->get<std::string>() == "video")
        return std::nullopt;
      auto stored = metadata.find("edit");
      if (stored != metadata.end() && codec && codec->isNewerVersion(*stored)) {
        *newer = true;
        return std::nullopt;
      }
      // Written over the stored map, so keys another device added stay.
      Json editValue = nullptr;
      // With no edit, or one that changes nothing, null is written in place of the stored map.
      if (edit && !edit->isNone()) editValue = edit->toJson(stored != metadata.end() ? *stored : Json());
      return Json{{"edit", editValue}, {"quarterTurns", quarterTurns & 3}};
    });
  });
  auto edits = co_await std::move(work);
  if (*newer || edits.tooNew > 0) {
    options_.notices->toast(kNewerEdit, true);
    co_return false;
  }
  if (edits.unavailable > 0) {
    options_.notices->toast(kPhotoUnavailable, true);
    co_return false;
  }
  if (!edits.before.empty()) {
    auto entry = editEntry(edits, undoLabel);
    if (announce)
      options_.notices->offerUndo(*announce, entry);
    else
      options_.notices->pushUndo(entry);
  }
  co_return true;
}

// Albums ---------------------------------------------------------------------------------------------------

std::set<std::string> DbFileActions::albumMembersNow(const std::string& albumId,
                                                     const std::vector<std::string>& ids) {
  std::set<std::string> members;
  for (const auto& slice : sync::db::chunksOf(ids)) {
    // The album id comes first because its question mark stands before the file list in the query.
    std::vector<DbValue> args{DbValue(albumId)};
    args.insert(args.end(), slice.begin(), slice.end());
    options_.parts.db->call([&](DbContext& context) {
      for (auto& row :
           context.select("SELECT file_id FROM file_collections WHERE collection_id = ? AND removed = 0 "
                          "AND file_id IN (" +
                              sync::db::placeholders(slice.size()) + ")",
                          args))
        members.insert(sync::db::convertText(row["file_id"]));
    });
  }
  return members;
}

// Wraps the file's key with the album's key and puts it in the join op, so whoever holds the album
// key can unwrap the file's.
sync::OpPtr albumJoinOp(const sync::SodiumSyncCrypto& crypto, const std::string& fileId,
                        const crypto::GuardedKey& fileKey, const std::string& albumId,
                        const crypto::GuardedKey& albumKey) {
  auto op = std::make_shared<sync::FileAddedToCollection>();
  op->fileId = fileId;
  op->collectionId = albumId;
  op->fileKeyByCollectionKey = crypto.wrapJson(fileKey, albumKey);
  return op;
}

// Adds the files not yet in the album and reports both groups, so undo can leave earlier members
// alone. Throws AlbumUnavailable before writing anything when the album is missing, deleted or has
// no wrapped key.
AlbumAdd DbFileActions::addFilesToAlbumNow(const std::vector<std::string>& ids, const std::string& albumId) {
  auto& db = *options_.parts.db;
  auto album = sync::db::collectionById(db, albumId);
  if (!album || album->deletedHlc() || album->keyWrappedJson().empty()) throw AlbumUnavailable();
  auto members = albumMembersNow(albumId, ids);
  auto writer = options_.parts.opWriter();
  AlbumAdd result;
  std::vector<sync::OpPtr> ops;
  {
    // The enclosing braces end the album key's lifetime before the ops are written; by then the
    // ops hold the wrapped keys and no longer need it.
    crypto::GuardedKey albumKey = options_.parts.crypto->collectionKey(album->keyWrappedJson());
    for (const auto& id : withoutRepeats(ids)) {
      if (members.count(id)) {
        result.already.push_back(id);
        continue;
      }
      try {
        crypto::GuardedKey fileKey = options_.parts.crypto->fileKey(db, id);
        ops.push_back(albumJoinOp(*options_.parts.crypto, id, fileKey, albumId, albumKey));
        // Reached only after the key was read and wrapped, so `added` matches the ops one for one.
        result.added.push_back(id);
      } catch (const crypto::CryptoFailure&) {
        // A file whose key cannot be read stays out of the album without a word.
      }
    }
  }
  writer->writeAll(std::move(ops));
  return result;
}

// Writes a removal for each id without checking membership; callers pass ids they have already
// narrowed down.
void DbFileActions::removeFilesFromAlbumNow(const std::vector<std::string>& ids, const std::string& albumId) {
  std::vector<sync::OpPtr> ops;
  for (const auto& id : ids) {
    auto op = std::make_shared<sync::FileRemovedFromCollection>();
    op->fileId = id;
    op->collectionId = albumId;
    ops.push_back(op);
  }
  options_.parts.opWriter()->writeAll(std::move(ops));
}

// Albums are checked before files, since putting files back needs the album as well. The first
// missing or deleted album decides the text.
std::optional<std::string> DbFileActions::undoCheckNow(const std::vector<std::string>& albumIds,
                                                       const std::vector<std::string>& ids) {
  for (const auto& albumId : albumIds) {
    auto album = sync::db::collectionById(*options_.parts.db, albumId);
    if (!album || album->deletedHlc()) return "an album it touched no longer exists.";
  }
  return deletedForGoodNote(*options_.parts.db, ids);
}

namespace {

// With three added and one present before, the count sentence is followed by "1 was already
// there."
std::string addedText(const AlbumAdd& result) {
  std::string text = countDone(static_cast<int64_t>(result.added.size()), "item", "items", "added to album");
  if (!result.already.empty())
    text += " " + std::to_string(result.already.size()) + " " +
            (result.already.size() == 1 ? "was" : "were") + " already there.";
  return text;
}

}  // namespace

QCoro::Task<> DbFileActions::addWithToast(std::vector<std::string> ids, std::string albumId) {
  auto self = shared_from_this();
  // The exception is turned into nullopt inside the worker, so the code after the await has just
  // one failure case to test.
  auto work = onWorker([self, ids, albumId]() -> std::optional<AlbumAdd> {
    try {
      return self->addFilesToAlbumNow(ids, albumId);
    } catch (const AlbumUnavailable&) {
      return std::nullopt;
    }
  });
  auto result = co_await std::move(work);
  if (!result) {
    options_.notices->toast(kAlbumUnavailable, true);
    co_return;
  }
  // Nothing was added, so there is nothing to undo; the toast still says how many were there
  // before.
  if (result->added.empty()) {
    options_.notices->toast(addedText(*result), false);
    co_return;
  }
  auto added = result->added;
  auto entry = makeEntry(
      "Add to album", static_cast<int64_t>(added.size()),
      [self, added, albumId] {
        return onWorker([self, added, albumId] { self->removeFilesFromAlbumNow(added, albumId); });
      },
      [self, added, albumId] {
        return onWorker([self, added, albumId] { self->addFilesToAlbumNow(added, albumId); });
      },
      [self, added, albumId] {
        return onWorker([self, added, albumId] { return self->undoCheckNow({albumId}, added); });
      });
  options_.notices->offerUndo(addedText(*result), entry);
}

QCoro::Task<> DbFileActions::addToCollection(std::vector<std::string> ids, std::string collectionId) {
  auto adding = addWithToast(std::move(ids), std::move(collectionId));
  co_await std::move(adding);
}

QCoro::Task<> DbFileActions::addToAlbum(QObject* context, std::vector<std::string> ids) {
  if (!options_.pickers) co_return;
  auto pick = options_.pickers->pickAlbum(context, "Add to album", std::nullopt);
  auto albumId = co_await std::move(pick);
  if (!albumId) co_return;
  auto adding = addWithToast(std::move(ids), *albumId);
  co_await std::move(adding);
}

QCoro::Task<> DbFileActions::moveToAlbum(QObject* context, std::vector<std::string> ids,
                                         std::string fromCollectionId) {
  if (!options_.pickers) co_return;
  auto pick = options_.pickers->pickAlbum(context, "Move to", fromCollectionId);
  auto picked = co_await std::move(pick);
  // Moving to the same album must stop here: the files would count as already there and then be
  // removed from it.
  if (!picked || *picked == fromCollectionId) co_return;
  auto self = shared_from_this();
  std::string target = *picked;
  auto work = onWorker([self, ids, target, fromCollectionId]() -> std::optional<AlbumAdd> {
    AlbumAdd result;
    try {
      result = self->addFilesToAlbumNow(ids, target);
    } catch (const AlbumUnavailable&) {
      return std::nullopt;
    }
    // Files leave the source only if they are in the target, whether just added or there before.
    // Take a, b and c, with b already in the target and c's key unreadable: a and b move, and c
    // stays in the source.
    std::set<std::string> placed(result.added.begin(), result.added.end());
    placed.insert(result.already.begin(), result.already.end());
    std::vector<std::string> moved;
    for (const auto& id : withoutRepeats(ids))
      if (placed.count(id)) moved.push_back(id);
    self->removeFilesFromAlbumNow(moved, fromCollectionId);
    // `already` carries the moved ids from here on.
    result.already = moved;
    return result;
  });
  auto result = co_await std::move(work);
  if (!result) {
    options_.notices->toast(kAlbumUnavailable, true);
    co_return;
  }
  auto moved = result->already;
  auto added = result->added;
  if (moved.empty()) {
    options_.notices->toast(countDone(0, "item", "items", "moved"), false);
    co_return;
  }
  auto from = fromCollectionId;
  auto entry = makeEntry(
      "Move to album", static_cast<int64_t>(moved.size()),
      [self, moved, added, from, target] {
        // Undo returns all moved files to the source but takes only the newly added ones out of
        // the target, so in that example b stays there. Adding comes first: if the source album is
        // gone, it throws before the target loses anything.
        return onWorker([self, moved, added, from, target] {
          self->addFilesToAlbumNow(moved, from);
          self->removeFilesFromAlbumNow(added, target);
        });
      },
      [self, moved, added, from, target] {
        return onWorker([self, moved, added, from, target] {
          self->addFilesToAlbumNow(added, target);
          self->removeFilesFromAlbumNow(moved, from);
        });
      },
      [self, moved, from, target] {
        return onWorker([self, moved, from, target] { return self->undoCheckNow({from, target}, moved); });
      });
  options_.notices->offerUndo(countDone(static_cast<int64_t>(moved.size()), "item", "items", "moved"), entry);
}

QCoro::Task<> DbFileActions::removeFromAlbum(std::vector<std::string> ids, std::string collectionId) {
  auto self = shared_from_this();
  auto work = onWorker([self, ids, collectionId] {
    // Only real members are removed and remembered; otherwise undo would add files to the album
    // that were never in it.
    auto members = self->albumMembersNow(collectionId, ids);
    std::vector<std::string> present;
    for (const auto& id : withoutRepeats(ids))
      if (members.count(id)) present.push_back(id);
    if (!present.empty()) self->removeFilesFromAlbumNow(present, collectionId);
    return present;
  });
  auto removed = co_await std::move(work);
  if (removed.empty()) co_return;
  auto entry = makeEntry(
      "Remove from album", static_cast<int64_t>(removed.size()),
      [self, removed, collectionId] {
        return onWorker([self, removed, collectionId] { self->addFilesToAlbumNow(removed, collectionId); });
      },
      [self, removed, collectionId] {
        return onWorker(
            [self, removed, collectionId] { self->removeFilesFromAlbumNow(removed, collectionId); });
      },
      [self, removed, collectionId] {
        return onWorker(
            [self, removed, collectionId] { return self->undoCheckNow({collectionId}, removed); });
      });
  options_.notices->offerUndo(
      countDone(static_cast<int64_t>(removed.size()), "item", "items", "removed from album"), entry);
}

// Not this part's: export and opening elsewhere come with their own screens.

QCoro::Task<> DbFileActions::exportFiles(QObject* context, std::vector<std::string> ids) {
  // Without a handOut the action does nothing and shows no notice. The local copy means nothing is
  // read from options_ after the await.
  if (!options_.handOut) co_return;
  auto handOut = options_.handOut;
  auto work = handOut->exportFiles(context, std::move(ids));
  co_await std::move(work);
}

QCoro::Task<> DbFileActions::openElsewhere(QObject* context, std::string id) {
  if (!options_.handOut) co_return;
  auto handOut = options_.handOut;
  auto work = handOut->openElsewhere(context, std::move(id));
  co_await std::move(work);
}

}  // namespace ombrel
