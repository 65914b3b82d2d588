#pragma once
// Puts opened uploads on the disk behind their download: a writer thread writes each upload's bytes as the
// opener hands them over, and flushers make each finished upload durable and describe it while the next
// ones download. An upload has landed once its file, its description and its folder's entry are on the disk.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core_base/src/bytes.h"
#include "features/links/contrib/contrib_inbox.h"

namespace ombrel {

// The points of an upload's landing, in order, for tests that cut a pass at one of them.
enum class LandingStep { written, dataFlushed, drafted, placed, folderFlushed };

class ContribLanding {
 public:
  // `onStep` is told each step once it is done, on the thread that did it.
  explicit ContribLanding(const ContribInbox& inbox,
                          std::function<void(LandingStep, const ContribItem&)> onStep = nullptr);
  // Drops the upload under way and waits for the landings under way.
  ~ContribLanding();
  ContribLanding(const ContribLanding&) = delete;
  ContribLanding& operator=(const ContribLanding&) = delete;

  // Creates an upload's file at `part`, readable by this user alone, and returns it open for writing.
  static int createPart(const std::filesystem::path& part);
  // Starts the next upload into `fd` (from createPart), which the landing closes. One upload is under way at
  // a time.
  void begin(int fd);
  // Takes `plain`'s first `length` bytes for the upload under way and leaves a free buffer in their place;
  // waits while every buffer is on its way to the disk. Throws once a write of this upload failed.
  void take(Bytes& plain, size_t length);
  // The upload under way opened whole as `item`, its file already moved to `item.path`.
  void land(const ContribItem& item);
  // Gives up the upload under way: its writes stop and its file is closed, for the caller to delete.
  void drop() noexcept;

  struct Landed {
    std::vector<ContribItem> items;  // in the order they were landed
    std::exception_ptr failure;      // the first upload that did not land; its folder is gone
  };
  // Waits for every upload landed so far and flushes the folders that hold theirs.
  Landed wait();

 private:
  struct Write {
    int fd = -1;
    Bytes bytes;
    size_t length = 0;
    std::optional<size_t> landing;  // set on the upload's last job: its index among the landings
    bool drop = false;
  };
  struct Flush {
    int fd = -1;
    size_t landing = 0;
    int error = 0;  // the upload's first failed write
  };

  void writeLoop();
  void flushLoop();
  // Flushes, describes and places one upload; throws what failed.
  void landOne(const Flush& flush, const ContribItem& item);

  const ContribInbox& inbox_;
  std::function<void(LandingStep, const ContribItem&)> onStep_;
  std::mutex mutex_;
  std::condition_variable toWrite_;    // the writer's
  std::condition_variable toFlush_;    // the flushers'
  std::condition_variable forCaller_;  // the collector's: a buffer free, a drop done, every landing ended
  std::deque<Write> writes_;
  std::deque<Flush> flushes_;
  std::vector<Bytes> free_;
  int fd_ = -1;          // the upload under way
  int failedWrite_ = 0;  // errno of its first failed write, for take()
  int writingFd_ = -1;   // the file the writer writes to outside the lock
  std::vector<ContribItem> landing_;
  std::map<size_t, bool> done_;  // landings ended, and whether each landed
  std::exception_ptr failure_;
  size_t waiting_ = 0;  // landings not ended
  bool stopping_ = false;
  int idleFlushers_ = 0;
  std::thread writer_;
  std::vector<std::thread> flushers_;
};

}  // namespace ombrel
