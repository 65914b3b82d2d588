#pragma once

// Photos dragged out of the window. The library's bytes are encrypted and mostly not on this computer, so
// the host's drag offers names and types only; when a drop target asks for the files, the host calls back
// with a path for each under the opened folder, and the original is fetched, decrypted and written there.

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "core/channel/method_channel.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/library/actions/action_notices.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel::library {

inline constexpr const char* kDragOutTooMany = "Drag up to 500 at a time. Save a copy takes any number.";

// One promised file of a drag: the file id, the name offered and its MIME type.
struct PromisedFile {
  std::string id;
  std::string name;
  std::string mime;
  bool operator==(const PromisedFile&) const = default;
};

struct DragOutParts {
  std::shared_ptr<TimelineRepository> repository;
  std::shared_ptr<MediaFetcher> fetcher;
  // The application's cache folder: files are written only inside its opened folder.
  std::filesystem::path cacheDir;
  std::shared_ptr<ActionNotices> notices;
  UiTimers* timers = &UiTimers::system();
};

// The one service behind com.qorv_apps.ombrel/drag_out: starts drags and writes the files they promise.
class DragOut final : public PhotoDragOut, public std::enable_shared_from_this<DragOut> {
 public:
  static constexpr size_t kMaxFiles = 500;
  static constexpr int kMaxWrites = 4;
  static constexpr int kPreviews = 3;
  static constexpr std::chrono::milliseconds kDescribeLimit{1500};
  static constexpr std::chrono::milliseconds kPreviewLimit{300};
  static constexpr std::chrono::milliseconds kFailureDelay{1000};

  DragOut(ChannelRegistry& channels, DragOutParts parts);
  ~DragOut() override;

  QCoro::Task<bool> start(std::vector<std::string> ids, std::string anchor) override;
  // Writes the file `id` at `path` or, when that name is taken, at the first free numbered form of it.
  // Throws when it could not; nothing is left behind then.
  QCoro::Task<> write(std::string id, std::filesystem::path path);

  // When the running drag began (the timers' wall clock); none between drags.
  std::optional<int64_t> startedAtMs() const { return startedAtMs_; }
  int writing() const { return writing_; }

  // The promised files of `order`, with unique names; ids without details are left out.
  QCoro::Task<std::vector<PromisedFile>> describe(std::vector<std::string> order);

 private:
  struct Turn;
  void handle(const MethodCall& call, const ChannelResult& result);
  QCoro::Task<> answerWrite(std::string id, std::string path, ChannelResult result);
  QCoro::Task<> fill(std::string id, std::filesystem::path file);
  QCoro::Task<std::optional<Bytes>> previewImage(std::string id);
  void noteFailure(std::exception_ptr error);
  void showFailures();
  void wakeNext();

  MethodChannel channel_;
  DragOutParts parts_;
  bool starting_ = false;
  int writing_ = 0;
  std::deque<std::coroutine_handle<>> waiters_;
  std::map<std::string, sync::db::FileDetails> details_;
  int failedWrites_ = 0;
  std::exception_ptr firstFailure_;
  std::unique_ptr<OneShotTimer> failureTimer_;
  std::optional<int64_t> startedAtMs_;
};

// Creates `path` as a new file or, when it exists, the first free of "name (2).ext" .. "name (999).ext" in
// its folder; throws a file-system error when none is free. Blocking.
std::filesystem::path createFreeFile(const std::filesystem::path& path);

}  // namespace ombrel::library
