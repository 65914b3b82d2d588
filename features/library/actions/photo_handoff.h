#pragma once

// Library files handed to the rest of the desktop: copied to the clipboard as files or offered to a share
// menu. The bytes are encrypted in the store, so every hand-off first prepares plain copies in a folder of
// its own under the opened folder (originals, or 1600-pixel copies for "smaller"), then asks the host.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/channel/method_channel.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/library/actions/action_notices.h"
#include "features/library/actions/video_trim.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel {
class ProgressToast;
}

namespace ombrel::library {

class CacheSweeper;

enum class HandoffPurpose { copy, share };

struct HandoffTexts {
  std::string action;  // the question's button and title start
  std::string busy;    // the progress toast's start
  std::string done;    // the finishing toast's start
  std::string verb;    // inside sentences
};
const HandoffTexts& handoffTexts(HandoffPurpose purpose);

struct HandoffRequest {
  std::vector<std::string> ids;
  // The files come from the hidden items.
  bool hidden = false;
  // The stored originals, without edits and rotation.
  bool original = false;
  // Photos as 1600-pixel JPEG copies.
  bool smaller = false;
  bool operator==(const HandoffRequest&) const = default;
};

// The question before a large hand-off; tests answer it.
class HandoffQuestion {
 public:
  virtual ~HandoffQuestion() = default;
  virtual QCoro::Task<bool> confirm(QObject* context, ActionQuestion question) = 0;
};

struct PhotoHandoffParts {
  std::shared_ptr<TimelineRepository> repository;
  std::shared_ptr<MediaFetcher> fetcher;
  std::filesystem::path cacheDir;
  std::shared_ptr<ActionNotices> notices;
  std::shared_ptr<HandoffQuestion> question;
  // Keeps the folder of the last copy (the lock sweeps spare it); may be null.
  CacheSweeper* sweeper = nullptr;
  // Whether the hidden items are open now; none: they are closed.
  std::function<bool()> isHiddenOpen;
  // A lone video goes through the trim screen first; without it videos go whole.
  std::shared_ptr<TrimScreens> trimScreens;
};

// The large question's text.
ActionQuestion largeHandoffQuestion(HandoffPurpose purpose, size_t count, int64_t bytes);

// Over 50 files or 1 GiB to download asks first.
inline constexpr size_t kHandoffAskCount = 50;
inline constexpr int64_t kHandoffAskBytes = int64_t(1) << 30;

class PhotoHandoff final : public PhotoCopies, public std::enable_shared_from_this<PhotoHandoff> {
 public:
  PhotoHandoff(ChannelRegistry& channels, PhotoHandoffParts parts);
  ~PhotoHandoff() override;

  QCoro::Task<> copyFiles(QObject* context, std::vector<std::string> ids, bool hidden, bool smaller) override;

  QCoro::Task<> copy(QObject* context, HandoffRequest request);
  QCoro::Task<> share(QObject* context, HandoffRequest request, std::optional<std::pair<double, double>> at);
  // Stops the running hand-off: its downloads are withdrawn and its folder deleted.
  QCoro::Task<> cancelCurrent();
  bool busy() const { return current_ != nullptr; }

  struct Job;
  struct Item;

 private:
  QCoro::Task<> handOff(HandoffPurpose purpose, QObject* context, HandoffRequest request,
                        std::optional<std::pair<double, double>> at);
  QCoro::Task<std::shared_ptr<Job>> start(HandoffPurpose purpose, QObject* context, HandoffRequest request);
  QCoro::Task<std::optional<int64_t>> plan(std::shared_ptr<Job> job);
  QCoro::Task<> prepare(std::shared_ptr<Job> job);
  QCoro::Task<> prepareWorker(std::shared_ptr<Job> job);
  QCoro::Task<Item> prepareOne(std::shared_ptr<Job> job, Item item);
  QCoro::Task<Item> writeFromOriginal(std::shared_ptr<Job> job, Item item);
  QCoro::Task<> cancel(std::shared_ptr<Job> job);
  // The lone video's trim step: the item to hand over, none when the hand-off ended here.
  QCoro::Task<std::optional<Item>> trimmedCopy(std::shared_ptr<Job> job, Item item);
  void endQuietly(const std::shared_ptr<Job>& job);
  void showProgress(const std::shared_ptr<Job>& job, bool offerSmaller);
  void dropProgress(const std::shared_ptr<Job>& job);
  void reportDone(const std::shared_ptr<Job>& job, bool quietWhenWhole);
  void reportFailure(const std::shared_ptr<Job>& job, const std::string& text);
  void reportCouldNot(const std::shared_ptr<Job>& job);
  void clearCurrent(const std::shared_ptr<Job>& job);

  ChannelRegistry& channels_;
  MethodChannel channel_;
  PhotoHandoffParts parts_;
  std::shared_ptr<Job> current_;
};

// Copies `source` to `target` (a new, empty file), leaving out the video of a motion photo and turning its
// motion flags off. Answers whether a video part was left out. Blocking.
bool copyWithoutMotion(const std::filesystem::path& source, const std::filesystem::path& target);

// The one MIME type of all, else "<major>/*" of one major type, else "*/*".
std::string commonMimeType(const std::vector<std::string>& types);

}  // namespace ombrel::library
