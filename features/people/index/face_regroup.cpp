/*
 * Decides when the whole library should be grouped again and carries that out. FaceRegroupJob::run
 * reads persons and assignments, pages through all faces to build one input, has the grouping work
 * on a thread of its own, and writes the new cluster ids in one transaction. cancel, pause and
 * resume act through shared flags, which the worker looks at in rest() and run() partly checks
 * between its steps. The version and face count stored at the end are what isRegroupDue reads next
 * time.
 */
#include "features/people/index/face_regroup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <unordered_map>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"

namespace ombrel::people {

namespace {

using sync::db::DbContext;
using sync::db::DbValue;

constexpr int kRegroupPage = 2000;
// Each row binds an id and a cluster, so a full statement carries 800 parameters.
constexpr size_t kUpdateRows = 400;

// The faces the screens show: those of files that are listed.
constexpr const char* kVisibleFaces =
    " FROM faces f JOIN files fl ON fl.id = f.file_id WHERE fl.deleted_hlc IS NULL AND fl.trashed_ms IS "
    "NULL AND fl.meta_json IS NOT NULL AND fl.created_hlc <> '' AND fl.pair_role IS NULL AND fl.archived = 0 "
    "AND fl.hidden = 0 AND (fl.kind IS NULL OR fl.kind IN ('image', 'video', 'raw'))";

// The vote counts the visible faces of each cluster, in no order, so only their ids and clusters are read;
// and only of the clusters that hold a face given to a person, as no other cluster gets a vote.
std::vector<FaceListRow> visibleClusterFaces(sync::db::LibraryDb& db) {
  return db.call([](DbContext& context) {
    std::vector<FaceListRow> rows;
    context.eachRow(
        std::string("SELECT f.id, f.cluster_id") + kVisibleFaces +
            " AND f.cluster_id IN (SELECT af.cluster_id FROM face_assignments a JOIN faces af ON af.id = "
            "a.face_id WHERE a.person_id IS NOT NULL AND af.cluster_id IS NOT NULL)",
        {}, [&](const sync::db::RowView& row) {
          FaceListRow face;
          face.id = std::string(row.text(0));
          // Needs no null test: a NULL cluster_id never satisfies the IN condition.
          face.clusterId = row.integer(1);
          rows.push_back(std::move(face));
        });
    return rows;
  });
}

}  // namespace

// Due at once when the stored version is not "1", otherwise by growth since the last pass. With
// 2000 faces recorded, 1000 more are needed, as 30% would be only 600; with 10000 recorded it
// takes 3000. A shrinking library gives a negative difference and is not due.
bool isRegroupDue(sync::db::LibraryDb& db) {
  if (sync::db::getKv(db, kFaceGroupVersionKey) != std::optional<std::string>("1")) return true;
  int64_t recorded = std::max<int64_t>(sync::db::readKvInt(db, kFaceGroupFacesKey, 0), 0);
  int64_t now =
      db.call([](DbContext& context) { return sync::db::countOf(context, "SELECT count(*) FROM faces"); });
  return static_cast<double>(now - recorded) >= std::max(1000.0, 0.3 * static_cast<double>(recorded));
}

// Newest capture first, with the id breaking ties so that the order is stable. A face without a
// cluster keeps clusterId unset.
std::vector<FaceListRow> visibleFaceRows(sync::db::LibraryDb& db) {
  return db.call([](DbContext& context) {
    std::vector<FaceListRow> rows;
    context.eachRow(std::string("SELECT f.id, f.file_id, f.cluster_id, f.quality, f.x, f.y, f.w, f.h") +
                        kVisibleFaces + " ORDER BY fl.capture_ms DESC, f.id",
                    {}, [&](const sync::db::RowView& row) {
                      FaceListRow face;
                      face.id = std::string(row.text(0));
                      face.fileId = std::string(row.text(1));
                      if (!row.isNull(2)) face.clusterId = row.integer(2);
                      face.quality = row.real(3);
                      face.x = row.real(4);
                      face.y = row.real(5);
                      face.w = row.real(6);
                      face.h = row.real(7);
                      rows.push_back(std::move(face));
                    });
    return rows;
  });
}

FaceRegroupJob::FaceRegroupJob(sync::db::LibraryDb& db, Clock& clock, Grouping grouping)
    : db_(db), clock_(clock), grouping_(std::move(grouping)) {}

// Only signals the end and does not wait for it, so the job must outlive a run() in progress on
// another thread.
FaceRegroupJob::~FaceRegroupJob() {
  cancel();
}

// The flag is set under the mutex so that a worker about to wait in rest() cannot miss the
// wake-up. The token is for the sleep there, which does not listen to the condition variable.
void FaceRegroupJob::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  cancelToken_.cancel();
  resumed_.notify_all();
}

// Takes hold at the worker's next rest(); the database steps of run() do not look at it.
void FaceRegroupJob::pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void FaceRegroupJob::resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  resumed_.notify_all();
}

void FaceRegroupJob::throwIfCancelled() const {
  if (cancelled_) throw FaceRegroupCancelled();
}

// The grouping's pause points: a quarter of the work time asleep, held while paused, out once cancelled.
void FaceRegroupJob::rest() {
  throwIfCancelled();
  int64_t worked = std::max<int64_t>(clock_.nowMs() - workStartMs_, 0);
  // 100 ms of work gives 25 ms of sleep; under 4 ms the integer division yields 0 and the sleep is
  // skipped.
  if (worked / 4 > 0) clock_.sleepFor(std::chrono::milliseconds(worked / 4), &cancelToken_);
  {
    std::unique_lock lock(mutex_);
    // Cancelling also ends the wait, or a paused job could never be stopped.
    resumed_.wait(lock, [&] { return !paused_ || cancelled_; });
  }
  throwIfCancelled();
  // Restarted last, so that time spent asleep or paused is not counted as work.
  workStartMs_ = clock_.nowMs();
}

// Runs the grouping on its own thread and waits for it. An exception leaving a thread function
// would terminate the process, so it is carried over in `failure` and rethrown here after the
// join.
std::vector<int32_t> FaceRegroupJob::groupInWorker(FaceGroupInput input) {
  std::vector<int32_t> result;
  std::exception_ptr failure;
  // The input is moved into the closure to spare a copy of all vectors. The locals captured by
  // reference stay alive because the join comes before the return.
  std::thread worker([&, moved = std::move(input)] {
#ifdef __linux__
    pthread_setname_np(pthread_self(), "face grouping");
#endif
    try {
      workStartMs_ = clock_.nowMs();
      rest();  // a pause or cancel that came while starting holds here
      result = grouping_(moved, [this] { rest(); });
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const FaceRegroupCancelled&) {
      // Cancellation keeps its type so that callers can tell it from a failure; any other
      // exception becomes one general error.
      throw;
    } catch (...) {
      throw std::runtime_error("grouping failed");
    }
  }
  return result;
}

void FaceRegroupJob::run() {
  std::vector<FaceListRow> visible = visibleClusterFaces(db_);
  FaceAssignments assignments;
  std::vector<PersonInput> personList;
  // The faces there are now, so that the arrays below are made once rather than grown and copied.
  size_t expected = 0;
  db_.call([&](DbContext& context) {
    // Only a hint for reserve: faces added or removed before the paging ends do no harm to the
    // result.
    expected =
        static_cast<size_t>(std::max<int64_t>(sync::db::countOf(context, "SELECT count(*) FROM faces"), 0));
    for (auto& row : context.select("SELECT face_id, person_id FROM face_assignments"))
      assignments[sync::db::convertText(row["face_id"])] = sync::db::optionalText(row["person_id"]);
    for (auto& row : context.select("SELECT id, hidden, merged_into FROM persons")) {
      PersonInput person;
      person.id = sync::db::convertText(row["id"]);
      person.hidden = sync::db::convertInteger(row["hidden"], "hidden") != 0;
      person.mergedInto = sync::db::optionalText(row["merged_into"]);
      personList.push_back(std::move(person));
    }
  });
  PersonsById persons;
  for (auto& person : personList)
    persons[person.id] = person;
  std::unordered_map<std::string, std::string> rootCache;
  // Follows a person to its root, so that faces of merged persons get one label; the cache spares
  // repeating the walk for every face.
  auto root = [&](const std::string& id) -> std::string {
    auto cached = rootCache.find(id);
    if (cached != rootCache.end()) return cached->second;
    return rootCache[id] = rootPersonId(id, persons);
  };
  auto tied = clusterPersons(visible, assignments, root);
  throwIfCancelled();

  std::vector<std::string> ids;
  std::vector<std::string> excluded;
  FaceGroupInput input;
  std::optional<size_t> dims;
  std::unordered_map<std::string, int32_t> fileIndex;
  std::unordered_map<std::string, int32_t> labelOf;
  int64_t largest = 0;
  std::optional<std::string> after;
  ids.reserve(expected);
  input.qualities.reserve(expected);
  input.files.reserve(expected);
  input.labels.reserve(expected);
  // Pages by the last id seen rather than by offset, so rows added or deleted between pages cannot
  // shift others out of view. An empty page ends the loop.
  while (true) {
    std::vector<DbValue> args;
    std::string sql = "SELECT id, file_id, quality, cluster_id, vec FROM faces";
    if (after) {
      sql += " WHERE id > ?";
      args.emplace_back(*after);
    }
    sql += " ORDER BY id LIMIT " + std::to_string(kRegroupPage);
    bool any = false;
    db_.call([&](DbContext& context) {
      context.eachRow(sql, args, [&](const sync::db::RowView& row) {
        if (!any) {
          any = true;
          throwIfCancelled();
        }
        std::string id(row.text(0));
        // Set before an excluded face returns early; otherwise a page holding only such faces
        // would be read again without end.
        after = id;
        std::optional<int64_t> cluster;
        if (!row.isNull(3)) cluster = row.integer(3);
        // Taken by magnitude, as clusters tied to a person have negative ids, and before the
        // exclusion below, so that every old id read is covered.
        if (cluster) largest = std::max<int64_t>(largest, std::llabs(*cluster));
        std::optional<std::string> person;
        auto assigned = assignments.find(id);
        if (assigned != assignments.end()) {
          // An assignment without a person takes the face out of the grouping; its cluster is
          // cleared in the final write.
          if (!assigned->second) {
            excluded.push_back(std::move(id));
            return;
          }
          // A face's own assignment goes before the vote of its cluster, which is asked only when
          // there is none.
          person = root(*assigned->second);
        } else if (cluster) {
          auto vote = tied.find(*cluster);
          if (vote != tied.end()) person = vote->second;
        }
        auto [fileAt, newFile] =
            fileIndex.try_emplace(std::string(row.text(1)), static_cast<int32_t>(fileIndex.size()));
        (void)newFile;
        int32_t label = -1;
        // Labels are dense and in order of first appearance: the first person met gets 0, the next
        // new one 1. File indices are handed out the same way.
        if (person) label = labelOf.try_emplace(*person, static_cast<int32_t>(labelOf.size())).first->second;
        // Every vector takes the first one's length: a shorter one fails the pass, a longer one is cut.
        ByteView blob = row.blob(4);
        size_t values = blob.size() / 4;
        if (!dims) {
          dims = values;
          input.vectors.reserve(expected * values);
        }
        if (values < *dims) throw std::runtime_error("a face vector is too short");
        size_t at = input.vectors.size();
        input.vectors.resize(at + *dims);
        if (*dims > 0) std::memcpy(input.vectors.data() + at, blob.data(), *dims * 4);
        input.qualities.push_back(static_cast<float>(row.real(2)));
        input.files.push_back(fileAt->second);
        input.labels.push_back(label);
        // Pushed together with the quality, file and label, so that result[i] later belongs to
        // ids[i].
        ids.push_back(std::move(id));
      });
    });
    if (!any) break;
  }
  input.dims = static_cast<int>(dims.value_or(0));
  throwIfCancelled();
  std::vector<int32_t> result;
  if (!ids.empty()) result = groupInWorker(std::move(input));
  throwIfCancelled();
  // Checked before anything is written. With no face to group both sizes are 0, and the write
  // still clears excluded faces and records the pass.
  if (result.size() != ids.size()) throw std::runtime_error("grouping failed");

  // Moves new ids past every old one read. With a largest magnitude of 12 the base is 13: group 1
  // becomes 14, and label 0, returned as -1, becomes -14. The sign keeps telling person groups
  // from unnamed ones.
  const int64_t base = largest + 1;
  db_.call([&](DbContext& context) {
    // Cluster ids, exclusions and the record of the pass go in together, so a failure midway
    // cannot mark a half-written grouping as done.
    context.transaction([&] {
      // Many rows to a statement: the per-statement cost, not the row's, dominated the write.
      std::string full;
      std::vector<DbValue> args;
      for (size_t from = 0; from < ids.size(); from += kUpdateRows) {
        const size_t count = std::min(kUpdateRows, ids.size() - from);
        args.clear();
        for (size_t i = from; i < from + count; ++i) {
          DbValue value;
          if (result[i] > 0) value = DbValue(base + result[i]);
          if (result[i] < 0) value = DbValue(int64_t{result[i]} - base);
          args.push_back(DbValue(ids[i]));
          args.push_back(std::move(value));
        }
        // The text of a full statement is built once and reused. For 1000 faces the batches are
        // 400, 400 and 200, and only the first and last build their own.
        if (count == kUpdateRows && !full.empty()) {
          context.execute(full, args);
          continue;
        }
        std::string sql = "UPDATE faces SET cluster_id = v.column2 FROM (VALUES (?, ?)";
        for (size_t i = 1; i < count; ++i)
          sql += ", (?, ?)";
        sql += ") AS v WHERE faces.id = v.column1";
        context.execute(sql, args);
        if (count == kUpdateRows) full = std::move(sql);
      }
      for (const auto& chunk : sync::db::chunksOf(excluded)) {
        std::vector<DbValue> args(chunk.begin(), chunk.end());
        context.execute(
            "UPDATE faces SET cluster_id = NULL WHERE id IN (" + sync::db::placeholders(chunk.size()) + ")",
            args);
      }
      context.execute("INSERT OR REPLACE INTO kv (key, value) VALUES (?, '1')",
                      {DbValue(kFaceGroupVersionKey)});
      // Counts the faces this pass read, excluded ones too, to match the count over all faces in
      // isRegroupDue. Those added behind the paging meanwhile count as growth.
      context.execute("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)",
                      {DbValue(kFaceGroupFacesKey), DbValue(std::to_string(ids.size() + excluded.size()))});
    });
  });
}

}  // namespace ombrel::people
