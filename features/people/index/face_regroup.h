#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/people/grouping/group_faces.h"
#include "features/people/index/people_index.h"

// The regrouping of every face from scratch: persons carried in as hard labels, the batch grouping on a
// thread of its own ("face grouping"), fresh cluster ids written in one transaction.
namespace ombrel::people {

class FaceRegroupCancelled : public std::runtime_error {
 public:
  FaceRegroupCancelled() : std::runtime_error("FaceRegroupCancelled") {}
};

inline constexpr const char* kFaceGroupVersionKey = "faceGroup.version";
inline constexpr const char* kFaceGroupFacesKey = "faceGroup.faces";

// Due when the rules changed, or when the faces grew by max(1000, 0.3 × those of the last pass).
bool isRegroupDue(sync::db::LibraryDb& db);

// The faces of live, shown files, newest capture first, then by face id.
std::vector<FaceListRow> visibleFaceRows(sync::db::LibraryDb& db);

// One pass. `run` blocks its caller (run it off the UI thread) until the ids are committed; pause, resume
// and cancel may come from any thread.
class FaceRegroupJob {
 public:
  using Grouping = std::function<std::vector<int32_t>(const FaceGroupInput&, const GroupRest&)>;
  FaceRegroupJob(sync::db::LibraryDb& db, Clock& clock, Grouping grouping = groupFaces);
  ~FaceRegroupJob();

  // Throws FaceRegroupCancelled once cancelled (nothing written), or the error that stopped it.
  void run();
  void cancel();
  void pause();
  void resume();

 private:
  void throwIfCancelled() const;
  void rest();
  std::vector<int32_t> groupInWorker(FaceGroupInput input);

  sync::db::LibraryDb& db_;
  Clock& clock_;
  Grouping grouping_;
  CancelToken cancelToken_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable resumed_;
  bool paused_ = false;
  int64_t workStartMs_ = 0;
};

}  // namespace ombrel::people
