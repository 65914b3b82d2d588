#include "features/cleanup/engine/free_space_engine.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "core_base/src/log.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/check_scope.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/deleted_content_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/folder_import/scan/folder_walk.h"
#include "features/stores/check/original_read_back.h"

namespace ombrel::cleanup {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::RowView;

namespace {

constexpr std::string_view kScope = "import_macos.free";

// A read-back broken off because the run must stop.
struct Stopped {};

// The file's key does not open on this device (a collection key not arrived yet): nothing says the
// stored copy is bad.
class NoFileKey : public std::runtime_error {
 public:
  NoFileKey() : std::runtime_error("no usable file key") {}
};

std::string typeNameOf(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : type.name();
  std::free(name);
  const auto colon = text.rfind("::");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

std::string currentErrorType() {
  try {
    throw;
  } catch (const storage::StoreException& error) {
    return error.className();
  } catch (const std::exception& error) {
    return typeNameOf(typeid(error));
  } catch (...) {
    return "unknown";
  }
}

void warn(const std::string& phrase) {
  logMessage(LogLevel::warning, kScope, phrase + " (" + currentErrorType() + ")");
}

std::optional<std::string> optText(const RowView& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return std::string(row.text(column));
}
std::optional<int64_t> optInt(const RowView& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return row.integer(column);
}

// The facts a file's state is decided on; the capture time follows them but for the survey, which decides
// and keeps nothing else.
constexpr std::string_view kStateColumns =
    "SELECT s.source_id, s.file_id, s.content_hash AS source_hash, s.backed_up_ms, f.id AS row_id, "
    "f.created_hlc, f.meta_json IS NOT NULL AS has_meta, f.deleted_hlc, f.trashed_ms, f.content_hash, "
    "f.size_bytes, f.original_bytes, f.file_enc_version, f.pair_id, f.pair_role";
const std::string kFactsColumns = std::string(kStateColumns) + ", f.capture_ms, f.tz_offset_min";
constexpr std::string_view kFactsFrom =
    " FROM source_items s LEFT JOIN files f ON f.id = s.file_id WHERE s.source_kind = ? AND (f.id IS NULL OR "
    "(f.kind IS NULL OR f.kind IN ('image', 'video', 'raw')))";
// What makes another library file hold a content that is still there: neither deleted nor trashed, and
// created. Unqualified, so it reads the files row of the statement it is put in.
constexpr std::string_view kLiveHolder = "deleted_hlc IS NULL AND trashed_ms IS NULL AND created_hlc <> ''";

const std::string kFactsSql = kFactsColumns + std::string(kFactsFrom);
const std::string kLiveCopySql =
    "SELECT 1 FROM files WHERE content_hash = ? AND id <> ? AND " + std::string(kLiveHolder) + " LIMIT 1";
// Only the rows that can be a file the library trashed or deleted (a folder's items are mostly live
// files: skipping them in the query spares building their facts), each with whether another file holds its
// content, in the same pass: asked a statement at a time, the live copies of 10,000 removed items cost
// 50 ms beside the query's 80; inside it, 8.
const std::string kRemovedFactsSql =
    std::string(kFactsColumns) +
    ", EXISTS (SELECT 1 FROM files g WHERE g.content_hash = s.content_hash AND g.id <> s.file_id AND " +
    std::string(kLiveHolder) + ")" + std::string(kFactsFrom) +
    " AND s.file_id IS NOT NULL AND s.backed_up_ms IS NOT NULL AND f.id IS NOT NULL AND "
    "(f.deleted_hlc IS NOT NULL OR f.trashed_ms IS NOT NULL OR f.pair_role IS NOT NULL)";

// Into a text the facts already hold, keeping its buffer: a survey reads a row for every file it knows.
void assignText(const RowView& row, int column, std::optional<std::string>& out) {
  if (row.isNull(column))
    out.reset();
  else if (out)
    out->assign(row.text(column));
  else
    out.emplace(row.text(column));
}

// The file row's columns from created_hlc to pair_role, in that order from `first`.
void readFileColumns(const RowView& row, int first, FreeFacts& facts) {
  assignText(row, first, facts.createdHlc);
  facts.hasMeta = row.integer(first + 1) == 1;
  assignText(row, first + 2, facts.deletedHlc);
  facts.trashedMs = optInt(row, first + 3);
  assignText(row, first + 4, facts.contentHash);
  facts.sizeBytes = optInt(row, first + 5);
  facts.originalBytes = optInt(row, first + 6);
  facts.fileEncVersion = optInt(row, first + 7);
  assignText(row, first + 8, facts.pairId);
  assignText(row, first + 9, facts.pairRole);
}

// The columns of kStateColumns.
void readStateInto(const RowView& row, FreeFacts& facts) {
  facts.sourceId.assign(row.text(0));
  assignText(row, 1, facts.fileId);
  assignText(row, 2, facts.sourceHash);
  facts.backedUpMs = optInt(row, 3);
  facts.hasRow = !row.isNull(4);
  readFileColumns(row, 5, facts);
}

void readFactsInto(const RowView& row, FreeFacts& facts) {
  readStateInto(row, facts);
  facts.captureMs = optInt(row, 15);
  facts.tzOffsetMin = optInt(row, 16);
}

FreeFacts factsOfRow(const RowView& row) {
  FreeFacts facts;
  readFactsInto(row, facts);
  return facts;
}

std::optional<std::string> queueStatusOf(sync::db::LibraryDb& db, const std::string& kind,
                                         const std::string& id) {
  auto row = sync::db::queueRowForSource(db, kind, id);
  if (!row) return std::nullopt;
  return row->status();
}

bool strongEtag(const std::optional<std::string>& etag) {
  return etag && !etag->empty() && !etag->starts_with("W/");
}

bool somethingAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  // Only a plain "not there" counts as gone: anything else may still hold the file.
  return errno != ENOENT && errno != ENOTDIR;
}

std::vector<FreeOutcome> allNotReached(const std::vector<FreeItem>& items) {
  std::vector<FreeOutcome> outcomes;
  outcomes.reserve(items.size());
  for (const auto& item : items)
    outcomes.push_back({.item = item, .reason = FreeReason::notReached});
  return outcomes;
}

}  // namespace

std::string freeVerifiedKey(const std::string& fileId) {
  return std::string(kFreeVerifiedPrefix) + fileId;
}
std::string freedFileKey(const std::string& path) {
  return std::string(kFreedFilePrefix) + path;
}

// One run over a list of items: `concurrency` threads take the items in order. Counters and slots are
// guarded by one mutex, never held across a blocking call.
struct RunItem {
  FreeSpaceEngine::Run& run;
  const FreeItem& item;
  std::optional<std::string> hash;
  std::vector<std::string> failedFileIds;
  int64_t partialBytes = 0;
};

class FreeSpaceEngine::Run {
 public:
  using Item = RunItem;

  Run(const FreeSpaceEngine& engine, const std::vector<FreeItem>& items, std::string root,
      ShouldStop shouldStop, OnProgress onProgress)
      : engine(engine),
        root(std::move(root)),
        items_(items),
        shouldStop_(std::move(shouldStop)),
        onProgress_(std::move(onProgress)),
        outcomes_(items.size()) {
    for (const auto& item : items)
      bytesTotal_ += item.size;
  }

  FreeRunResult execute(const std::function<FreeOutcome(Item&)>& step) {
    publish(true);
    const int workers =
        std::max(1, std::min<int>(engine.parts_.concurrency, static_cast<int>(items_.size())));
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
      threads.emplace_back([this, &step] { work(step); });
    for (auto& thread : threads)
      thread.join();
    FreeRunResult result;
    int64_t passed = 0, moved = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      FreeOutcome outcome = outcomes_[i] ? std::move(*outcomes_[i])
                                         : FreeOutcome{.item = items_[i], .reason = FreeReason::notReached};
      if (!outcome.reason) ++passed;
      if (outcome.moved) ++moved;
      result.outcomes.push_back(std::move(outcome));
    }
    result.stopMessage = stopMessage_;
    logMessage(LogLevel::info, kScope,
               "run ended: files=" + std::to_string(items_.size()) + " passed=" + std::to_string(passed) +
                   " moved=" + std::to_string(moved) + " stopped=" + (stopMessage_ ? "true" : "false"));
    return result;
  }

  bool stopping() {
    {
      std::lock_guard lock(mutex_);
      if (stopMessage_) return true;
    }
    return shouldStop_ && shouldStop_();
  }

  void stopWith(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (!stopMessage_) stopMessage_ = message;
  }

  void addPlainBytes(Item& item, int64_t increase) {
    {
      std::lock_guard lock(mutex_);
      item.partialBytes += increase;
      bytesDone_ += increase;
    }
    publish(false);
  }

  // Before each item of a moving run: a gate that passed more than the interval ago (or in the future)
  // is asked again; workers that find it due meanwhile wait for that same answer.
  void keepGateFresh() {
    std::unique_lock lock(mutex_);
    if (gateChecking_) {
      gateChanged_.wait(lock, [this] { return !gateChecking_; });
      return;
    }
    const int64_t now = engine.nowMs();
    if (now >= gatePassedMs_ && now - gatePassedMs_ < kGateIntervalMs) return;
    gateChecking_ = true;
    lock.unlock();
    const auto refusal = engine.askGate();
    lock.lock();
    gateChecking_ = false;
    if (!refusal)
      gatePassedMs_ = engine.nowMs();
    else if (!stopMessage_)
      stopMessage_ = refusal;
    gateChanged_.notify_all();
  }

  void gatePassedAt(int64_t ms) { gatePassedMs_ = ms; }

  const FreeSpaceEngine& engine;
  const std::string root;

 private:
  void work(const std::function<FreeOutcome(Item&)>& step) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopMessage_ || next_ >= items_.size()) return;
      }
      if (shouldStop_ && shouldStop_()) return;
      size_t index;
      {
        std::lock_guard lock(mutex_);
        if (stopMessage_ || next_ >= items_.size()) return;
        index = next_++;
        current_ = items_[index].path;
      }
      publish(false);
      Item item{*this, items_[index], std::nullopt, {}, 0};
      FreeOutcome outcome = processOne(item, step);
      {
        std::lock_guard lock(mutex_);
        if (outcome.reason == FreeReason::bucketUnreachable)
          ++bucketFailures_;
        else
          bucketFailures_ = 0;
        if (bucketFailures_ >= kBucketFailureLimit && !stopMessage_) stopMessage_ = kBucketStoppedText;
        ++done_;
        if (outcome.reason) ++refused_;
        if (outcome.moved) {
          ++moved_;
          movedBytes_ += item.item.size;
        }
        bytesDone_ += item.item.size - item.partialBytes;
        outcomes_[index] = std::move(outcome);
      }
      publish(true);
    }
  }

  FreeOutcome processOne(Item& item, const std::function<FreeOutcome(Item&)>& step) {
    if (item.item.reason) return {.item = item.item, .reason = item.item.reason};
    const auto refused = [&](FreeReason reason) {
      return FreeOutcome{
          .item = item.item, .reason = reason, .hash = item.hash, .failedFileIds = item.failedFileIds};
    };
    try {
      return step(item);
    } catch (const FreeRefusal& refusal) {
      return refused(refusal.reason);
    } catch (const Stopped&) {
      return {.item = item.item, .reason = FreeReason::notReached};
    } catch (...) {
      if (stopping()) return {.item = item.item, .reason = FreeReason::notReached};
      return refused(reasonOfCurrentError());
    }
  }

  static FreeReason reasonOfCurrentError() {
    try {
      throw;
    } catch (const storage::ObjectNotFound&) {
      return FreeReason::objectMissing;
    } catch (const storage::StoreException&) {
      return FreeReason::bucketUnreachable;
    } catch (const crypto::CryptoFailure&) {
      return FreeReason::readBackFailed;
    } catch (const std::system_error&) {
      return FreeReason::localUnreadable;
    } catch (...) {
      logMessage(LogLevel::warning, kScope, "unexpected " + currentErrorType() + " on one file");
      return FreeReason::unexpected;
    }
  }

  void publish(bool always) {
    if (!onProgress_) return;
    FreeProgress progress;
    {
      std::lock_guard lock(mutex_);
      const int64_t now = engine.nowMs();
      if (!always) {
        if (now - lastPublishMs_ < kProgressGapMs) return;
        lastPublishMs_ = now;
      }
      progress = {done_,       static_cast<int64_t>(items_.size()),
                  bytesDone_,  bytesTotal_,
                  refused_,    moved_,
                  movedBytes_, current_};
    }
    std::lock_guard publishing(publishMutex_);
    onProgress_(progress);
  }

  const std::vector<FreeItem>& items_;
  ShouldStop shouldStop_;
  OnProgress onProgress_;
  std::mutex mutex_;
  std::mutex publishMutex_;
  std::condition_variable gateChanged_;
  std::vector<std::optional<FreeOutcome>> outcomes_;
  std::optional<std::string> stopMessage_;
  int64_t gatePassedMs_ = 0;
  bool gateChecking_ = false;
  int bucketFailures_ = 0;
  int64_t done_ = 0, bytesDone_ = 0, refused_ = 0, moved_ = 0, movedBytes_ = 0, bytesTotal_ = 0;
  std::optional<std::string> current_;
  int64_t lastPublishMs_ = 0;
  size_t next_ = 0;
};

namespace {

using Item = RunItem;

struct Verification {
  int64_t ms = 0;
  bool earlier = false;
};

class Steps {
 public:
  explicit Steps(const FreeSpaceEngine& engine) : engine_(engine), parts_(engine.parts()) {}

  storage::ObjectInfo headOriginal(const FreeFacts& target) const {
    auto info = parts_.store->head("files/" + target.fileId.value_or("") + "/original");
    if (!info) throw FreeRefusal(FreeReason::objectMissing);
    if (info->size != target.originalBytes.value_or(0)) throw FreeRefusal(FreeReason::objectWrongSize);
    return *info;
  }

  // An earlier whole read-back vouches only for the very same bytes: a strong tag that still matches,
  // the same library hash and the same size. A weak tag promises nothing about the bytes.
  std::optional<int64_t> earlierVerification(const FreeFacts& target, const storage::ObjectInfo& info) const {
    if (!strongEtag(info.etag)) return std::nullopt;
    auto text = sync::db::getKv(*parts_.db, freeVerifiedKey(target.fileId.value_or("")));
    if (!text) return std::nullopt;
    auto record = readVerified(*text);
    if (!record || !strongEtag(record->etag) || !storage::sameEtag(record->etag, info.etag))
      return std::nullopt;
    if (record->hash != target.contentHash.value_or("") || record->size != info.size) return std::nullopt;
    return record->ms;
  }

  // Reads the original back whole; gives the time of the verification it recorded.
  int64_t readBackOriginal(Item& item, const FreeFacts& target, const storage::ObjectInfo& info) const {
    const int64_t version = target.fileEncVersion.value_or(0);
    if (version != 1 && version != 2) throw FreeRefusal(FreeReason::newerFormat);
    stores::StoredOriginal file{*target.fileId, target.originalBytes.value_or(0),
                                target.sizeBytes.value_or(0), target.contentHash.value_or(""),
                                static_cast<int>(version)};
    stores::ReadBackHooks hooks;
    hooks.beforeChunk = [&item] {
      if (item.run.stopping()) throw Stopped();
    };
    hooks.onPlainBytes = [&item](int64_t increase) { item.run.addPlainBytes(item, increase); };
    // The stream is opened under the scope, so its transfer carries the limit to the end.
    const storage::ReadIdleScope idle(parts_.readBackIdleMs);
    switch (stores::readBackStored(*parts_.store, *parts_.db, *parts_.crypto, file, hooks, info)) {
      case stores::ReadBackVerdict::whole:
        break;
      case stores::ReadBackVerdict::missing:
        throw FreeRefusal(FreeReason::objectMissing);
      case stores::ReadBackVerdict::wrongSize:
        throw FreeRefusal(FreeReason::objectWrongSize);
      case stores::ReadBackVerdict::noKey:
        throw NoFileKey();
      case stores::ReadBackVerdict::undecryptable:
        throw FreeRefusal(FreeReason::readBackFailed);
      case stores::ReadBackVerdict::differs:
        throw FreeRefusal(FreeReason::readBackMismatch);
    }
    const int64_t now = engine_.nowMs();
    parts_.db->putKv(freeVerifiedKey(*target.fileId),
                     verifiedJson({info.etag, info.size, target.contentHash.value_or(""), now}));
    return now;
  }

  Verification verify(Item& item, const FreeFacts& target) const {
    const auto info = headOriginal(target);
    if (auto ms = earlierVerification(target, info)) return {*ms, true};
    return {readBackOriginal(item, target, info), false};
  }

  std::string rootOf(const Item& item) const { return item.item.root.value_or(item.run.root); }

  FreeFacts recheckFolderItem(const Item& item, const std::string& root) const {
    auto found = engine_.freeFacts(item.item.path);
    const FreeFacts* facts = found.empty() ? nullptr : &found.front();
    const auto queue = queueStatusOf(*parts_.db, engine_.local().kind(), item.item.path);
    const bool unpushed = facts && facts->fileId && engine_.hasUnpushedOp(*facts->fileId);
    if (auto reason = liveFreeReason(facts, queue, unpushed)) throw FreeRefusal(*reason);
    if (facts->pairRole && libraryStateOf(*facts, engine_.pairPartners(*facts)) != LibraryState::live)
      throw FreeRefusal(FreeReason::inLibraryTrash);
    engine_.local().check(item.item, facts->sizeBytes, root);
    return *facts;
  }

  FreeOutcome folderCheck(Item& item) const {
    const std::string root = rootOf(item);
    const FreeFacts facts = recheckFolderItem(item, root);
    const auto info = headOriginal(facts);
    const auto hashed = engine_.local().hash(item.item);
    if (hashed.hash != facts.contentHash) throw FreeRefusal(FreeReason::changedLocally);
    if (!earlierVerification(facts, info)) readBackOriginal(item, facts, info);
    return {.item = item.item};
  }

  FreeOutcome folderMove(Item& item) const {
    const std::string root = rootOf(item);
    const FreeFacts facts = recheckFolderItem(item, root);
    const auto info = headOriginal(facts);
    if (!earlierVerification(facts, info)) readBackOriginal(item, facts, info);
    // Hashed only now, so an edit during a long read-back is caught.
    const auto hashed = engine_.local().hash(item.item);
    item.hash = hashed.hash;
    if (hashed.hash != facts.contentHash) throw FreeRefusal(FreeReason::changedLocally);
    const FreeFacts now = recheckFolderItem(item, root);
    if (hashed.hash != now.contentHash || now.fileId != facts.fileId)
      throw FreeRefusal(FreeReason::recordsDisagree);
    if (item.run.stopping()) return {.item = item.item, .reason = FreeReason::notReached};
    return moveToTrash(item, now, root, hashed);
  }

  FreeOutcome content(Item& item, bool moving) const {
    const std::string root = rootOf(item);
    const auto& local = engine_.local();
    local.check(item.item, item.item.size, root);
    auto hashed = local.hash(item.item);
    item.hash = hashed.hash;
    auto decision = engine_.decideContent(item.item.path, hashed.hash);
    if (decision.reason) {
      if (moving && decision.reason == FreeReason::notInLibrary)
        throw FreeRefusal(FreeReason::changedLocally);
      throw FreeRefusal(*decision.reason);
    }
    std::optional<FreeReason> firstFailure;
    std::exception_ptr firstError;
    for (const auto& target : decision.targets) {
      try {
        const auto verified = verify(item, target);
        FreeOutcome passed{.item = item.item,
                           .hash = hashed.hash,
                           .fileId = target.fileId,
                           .verifiedMs = verified.ms,
                           .verifiedEarlier = verified.earlier};
        if (!moving) return passed;
        if (item.run.stopping()) return {.item = item.item, .reason = FreeReason::notReached};
        if (!verified.earlier) {
          auto again = local.hash(item.item);
          if (again.hash != hashed.hash) throw FreeRefusal(FreeReason::changedLocally);
          hashed = std::move(again);
        }
        auto fresh = engine_.decideContent(item.item.path, hashed.hash);
        if (fresh.reason) throw FreeRefusal(*fresh.reason);
        const bool stillThere = std::any_of(fresh.targets.begin(), fresh.targets.end(),
                                            [&](const FreeFacts& f) { return f.fileId == target.fileId; });
        if (!stillThere) throw FreeRefusal(FreeReason::recordsDisagree);
        local.check(item.item, item.item.size, root);
        FreeOutcome moved = moveToTrash(item, target, root, hashed);
        moved.fileId = target.fileId;
        moved.verifiedMs = verified.ms;
        moved.verifiedEarlier = verified.earlier;
        return moved;
      } catch (const FreeRefusal& refusal) {
        const auto reason = refusal.reason;
        if (reason != FreeReason::objectMissing && reason != FreeReason::objectWrongSize &&
            reason != FreeReason::readBackMismatch && reason != FreeReason::readBackFailed)
          throw;
        item.failedFileIds.push_back(*target.fileId);
        if (!firstFailure && !firstError) firstFailure = reason;
      } catch (const Stopped&) {
        throw;
      } catch (const std::system_error&) {
        throw;
      } catch (const storage::ObjectNotFound&) {
        item.failedFileIds.push_back(*target.fileId);
        if (!firstFailure && !firstError) firstFailure = FreeReason::objectMissing;
      } catch (const crypto::CryptoFailure&) {
        item.failedFileIds.push_back(*target.fileId);
        if (!firstFailure && !firstError) firstFailure = FreeReason::readBackFailed;
      } catch (...) {
        if (!firstFailure && !firstError) firstError = std::current_exception();
      }
    }
    if (firstError) std::rethrow_exception(firstError);
    throw FreeRefusal(firstFailure.value_or(FreeReason::unexpected));
  }

  // The removed-file decision, then the local file, its hash, and the decision again with that hash.
  FreeFacts recheckRemovedHashed(Item& item, const std::string& root, HashedItem& hashed) const {
    engine_.recheckRemoved(item.item, std::nullopt);
    engine_.local().check(item.item, std::nullopt, root);
    hashed = engine_.local().hash(item.item);
    item.hash = hashed.hash;
    return *engine_.recheckRemoved(item.item, hashed.hash);
  }

  FreeOutcome removedCheck(Item& item) const {
    HashedItem hashed;
    recheckRemovedHashed(item, rootOf(item), hashed);
    return {.item = item.item, .hash = item.hash};
  }

  FreeOutcome removedMove(Item& item) const {
    const std::string root = rootOf(item);
    HashedItem hashed;
    FreeFacts facts = recheckRemovedHashed(item, root, hashed);
    std::optional<Verification> verified;
    // A file in the library's trash still has its stored original, and once the local one goes that copy
    // is all there is: it must read back whole first. A file deleted for good has none to read.
    if (libraryStateOf(facts, engine_.pairPartners(facts)) == LibraryState::trashed) {
      verified = verify(item, facts);
      facts = *engine_.recheckRemoved(item.item, hashed.hash);
    }
    if (item.run.stopping()) return {.item = item.item, .reason = FreeReason::notReached};
    FreeOutcome moved = moveToTrash(item, facts, root, hashed);
    if (verified) {
      moved.verifiedMs = verified->ms;
      moved.verifiedEarlier = verified->earlier;
    }
    return moved;
  }

  FreeOutcome moveToTrash(Item& item, const FreeFacts& target, const std::string& root,
                          const HashedItem& hashed) const {
    const std::string& path = item.item.path;
    // The bytes that were checked must be the bytes that go: a rewrite of the same size since the hash
    // still moves the change time.
    engine_.local().confirmUnchanged(item.item, hashed);
    FreedFileRecord record{target.fileId.value_or(""), std::nullopt, item.item.size, engine_.nowMs(), true};
    try {
      parts_.db->putKv(freedFileKey(path), freedFileJson(record));
    } catch (...) {
      warn("recording a moved file failed");
    }
    const TrashResult result = parts_.trash->trash(path, root);
    const bool stillThere = somethingAt(path);
    if (stillThere) {
      try {
        sync::db::deleteKv(*parts_.db, freedFileKey(path));
      } catch (...) {
        warn("dropping a move record failed");
      }
    }
    FreeOutcome outcome{.item = item.item, .hash = hashed.hash, .fileId = target.fileId};
    if (const auto* trashed = std::get_if<Trashed>(&result)) {
      if (stillThere) {
        outcome.reason = FreeReason::trashRefused;
        return outcome;
      }
      record.trash = trashed->path;
      record.moving = false;
      try {
        parts_.db->putKv(freedFileKey(path), freedFileJson(record));
      } catch (...) {
        warn("recording a moved file failed");
      }
      outcome.moved = true;
      outcome.trashPath = trashed->path;
      if (!trashed->confirmed) outcome.reason = FreeReason::movedUnconfirmed;
      return outcome;
    }
    const auto& refusal = std::get<TrashRefused>(result);
    outcome.detail = refusal.code;
    if (stillThere) {
      outcome.reason = FreeReason::trashRefused;
    } else {
      // Gone all the same: its record stays marked moving.
      outcome.reason = FreeReason::movedUnconfirmed;
      outcome.moved = true;
    }
    return outcome;
  }

 private:
  const FreeSpaceEngine& engine_;
  const FreeEngineParts& parts_;
};

std::optional<std::string> queueStatusIn(const std::map<std::string, std::string>& queue,
                                         const std::string& path) {
  auto status = queue.find(path);
  if (status == queue.end()) return std::nullopt;
  return status->second;
}

std::vector<std::pair<std::string, std::string>> freedFileRows(DbContext& context) {
  std::vector<std::pair<std::string, std::string>> found;
  // A key range rather than LIKE: LIKE would also match other capitalisations.
  context.eachRow("SELECT key, value FROM kv WHERE key >= ? AND key < ?",
                  {DbValue(std::string(kFreedFilePrefix)), DbValue(std::string("freedFile;"))},
                  [&](const RowView& row) { found.emplace_back(row.text(0), row.text(1)); });
  return found;
}

// The records whose path `keep` accepts; a `present` path is back: its record is deleted when it is
// still marked moving, and never listed. Sorted by path.
std::vector<FreedRecord> settleFreed(sync::db::LibraryDb& db,
                                     const std::vector<std::pair<std::string, std::string>>& rows,
                                     const std::function<bool(const std::string&)>& keep,
                                     const std::function<bool(const std::string&)>& present) {
  std::vector<FreedRecord> records;
  for (const auto& [key, value] : rows) {
    const std::string path = key.substr(kFreedFilePrefix.size());
    if (keep && !keep(path)) continue;
    auto record = readFreedFile(value);
    if (!record) continue;
    if (present(path)) {
      // Back in place: a move that never finished leaves nothing to list.
      if (record->moving) sync::db::deleteKv(db, key);
      continue;
    }
    records.push_back({path, record->trash, record->bytes});
  }
  std::sort(records.begin(), records.end(),
            [](const FreedRecord& a, const FreedRecord& b) { return a.path < b.path; });
  return records;
}

}  // namespace

FreeSpaceEngine::FreeSpaceEngine(FreeEngineParts parts) : parts_(std::move(parts)) {
  if (!parts_.local) parts_.local = std::make_shared<library::FolderFiles>();
  if (!parts_.clock) parts_.clock = &SystemClock::instance();
  if (parts_.concurrency < 1) parts_.concurrency = 1;
}

FreeSpaceEngine::~FreeSpaceEngine() = default;

std::vector<FreeFacts> FreeSpaceEngine::freeFacts(const std::optional<std::string>& sourceId) const {
  std::vector<DbValue> args{DbValue(local().kind())};
  std::string sql = kFactsSql;
  if (sourceId) {
    sql += " AND s.source_id = ?";
    args.emplace_back(*sourceId);
  }
  return factsWhere(sql, args);
}

std::vector<RemovedFacts> FreeSpaceEngine::removedFacts() const {
  return parts_.db->call([&](DbContext& context) {
    std::vector<RemovedFacts> removed;
    context.eachRow(kRemovedFactsSql, {DbValue(local().kind())}, [&](const RowView& row) {
      removed.push_back({factsOfRow(row), row.integer(17) == 1});
    });
    return removed;
  });
}

std::vector<FreeFacts> FreeSpaceEngine::factsWhere(const std::string& sql,
                                                   const std::vector<DbValue>& args) const {
  return parts_.db->call([&](DbContext& context) {
    std::vector<FreeFacts> facts;
    context.eachRow(sql, args, [&](const RowView& row) { facts.push_back(factsOfRow(row)); });
    return facts;
  });
}

std::map<std::string, std::vector<FreeFacts>> FreeSpaceEngine::pairPrimaries(
    const std::optional<std::string>& pairId) const {
  return parts_.db->call([&](DbContext& context) {
    std::map<std::string, std::vector<FreeFacts>> pairs;
    // Told that paired files are few, SQLite takes the pair index; else it reads every file row to find
    // them.
    std::string sql =
        "SELECT id, pair_id, created_hlc, deleted_hlc, trashed_ms FROM files WHERE unlikely(pair_id IS NOT "
        "NULL) AND pair_role IS NULL";
    std::vector<DbValue> args;
    if (pairId) {
      sql += " AND pair_id = ?";
      args.emplace_back(*pairId);
    }
    context.eachRow(sql, args, [&](const RowView& row) {
      FreeFacts facts;
      facts.fileId = std::string(row.text(0));
      facts.hasRow = true;
      facts.createdHlc = optText(row, 2);
      facts.deletedHlc = optText(row, 3);
      facts.trashedMs = optInt(row, 4);
      pairs[std::string(row.text(1))].push_back(std::move(facts));
    });
    return pairs;
  });
}

std::set<std::string> FreeSpaceEngine::filesToRestore(const std::vector<std::string>& hashes) const {
  return parts_.db->call([&](DbContext& context) {
    std::set<std::string> ids;
    std::set<std::string> pairs;
    for (const auto& hash : hashes)
      context.eachRow(
          "SELECT f.id, f.pair_id, f.pair_role FROM files f WHERE f.content_hash = ? AND f.deleted_hlc IS "
          "NULL",
          {DbValue(hash)}, [&](const RowView& row) {
            ids.insert(std::string(row.text(0)));
            if (!row.isNull(1) && !row.isNull(2)) pairs.insert(std::string(row.text(1)));
          });
    for (const auto& pair : pairs)
      context.eachRow("SELECT id FROM files WHERE pair_id = ? AND pair_role IS NULL AND deleted_hlc IS NULL",
                      {DbValue(pair)}, [&](const RowView& row) { ids.insert(std::string(row.text(0))); });
    return ids;
  });
}

std::vector<FreeFacts> FreeSpaceEngine::pairPartners(const FreeFacts& facts) const {
  if (!facts.pairId || !facts.pairRole) return {};
  auto pairs = pairPrimaries(facts.pairId);
  auto it = pairs.find(*facts.pairId);
  return it == pairs.end() ? std::vector<FreeFacts>{} : std::move(it->second);
}

std::set<std::string> FreeSpaceEngine::unpushedFileIds() const {
  return parts_.db->call([&](DbContext& context) {
    std::set<std::string> ids;
    context.eachRow(
        "SELECT json_extract(op_json, '$.fileId') AS file_id FROM outbox WHERE uploaded_seq IS NULL", {},
        [&](const RowView& row) {
          if (!row.isNull(0)) ids.insert(std::string(row.text(0)));
        });
    return ids;
  });
}

bool FreeSpaceEngine::hasUnpushedOp(const std::string& fileId) const {
  return parts_.db->call([&](DbContext& context) {
    return !context
                .select(
                    "SELECT 1 FROM outbox WHERE uploaded_seq IS NULL AND json_extract(op_json, '$.fileId') = "
                    "? LIMIT 1",
                    {DbValue(fileId)})
                .empty();
  });
}

bool FreeSpaceEngine::hasLiveCopy(const FreeFacts& facts) const {
  return liveCopies({&facts}).front();
}

std::vector<bool> FreeSpaceEngine::liveCopies(const std::vector<const FreeFacts*>& all) const {
  std::vector<bool> live(all.size(), false);
  if (all.empty()) return live;
  // One visit to the database thread for them all.
  parts_.db->call([&](DbContext& context) {
    for (size_t i = 0; i < all.size(); ++i) {
      const FreeFacts& facts = *all[i];
      if (!facts.sourceHash) continue;
      live[i] =
          !context.select(kLiveCopySql, {DbValue(*facts.sourceHash), DbValue(facts.fileId.value_or(""))})
               .empty();
    }
  });
  return live;
}

ContentDecision FreeSpaceEngine::decideContent(const std::string& path, const std::string& hash) const {
  std::vector<FreeFacts> rows = parts_.db->call([&](DbContext& context) {
    std::vector<FreeFacts> found;
    context.eachRow(
        "SELECT f.id AS row_id, f.created_hlc, f.meta_json IS NOT NULL AS has_meta, f.deleted_hlc, "
        "f.trashed_ms, "
        "f.content_hash, f.size_bytes, f.original_bytes, f.file_enc_version, f.pair_id, f.pair_role FROM "
        "files f "
        "WHERE f.content_hash = ?",
        {DbValue(hash)}, [&](const RowView& row) {
          FreeFacts facts;
          facts.sourceId = path;
          facts.fileId = std::string(row.text(0));
          facts.sourceHash = hash;
          facts.backedUpMs = 0;
          facts.hasRow = true;
          readFileColumns(row, 1, facts);
          found.push_back(std::move(facts));
        });
    return found;
  });
  std::vector<std::pair<FreeFacts, LibraryState>> candidates;
  std::set<std::string> unpushed;
  for (auto& facts : rows) {
    const LibraryState state = libraryStateOf(facts, pairPartners(facts));
    if (hasUnpushedOp(*facts.fileId)) unpushed.insert(*facts.fileId);
    candidates.emplace_back(std::move(facts), state);
  }
  const auto queue = queueStatusOf(*parts_.db, local().kind(), path);
  const bool deletedSource = sync::db::deletedImportOfContent(*parts_.db, hash).has_value();
  return decideContentCandidates(candidates, deletedSource, queue, unpushed);
}

std::optional<FreeFacts> FreeSpaceEngine::recheckRemoved(const FreeItem& item,
                                                         const std::optional<std::string>& hashNow) const {
  auto found = freeFacts(item.path);
  const FreeFacts* facts = found.empty() ? nullptr : &found.front();
  const auto queue = queueStatusOf(*parts_.db, local().kind(), item.path);
  const LibraryState state = facts ? libraryStateOf(*facts, pairPartners(*facts)) : LibraryState::unknown;
  const bool liveCopy = facts && hasLiveCopy(*facts);
  const auto decision = decideRemoved(facts, liveCopy, queue, state, hashNow);
  if (decision.reason) throw FreeRefusal(*decision.reason);
  if (decision.liveCopy && !item.liveCopy) throw FreeRefusal(FreeReason::liveCopyAppeared);
  return *facts;
}

std::vector<FreedRecord> FreeSpaceEngine::freedRecords(const std::function<bool(const std::string&)>& keep,
                                                       const std::set<std::string>& present) const {
  const auto rows = parts_.db->call([](DbContext& context) { return freedFileRows(context); });
  return settleFreed(*parts_.db, rows, keep,
                     [&](const std::string& path) { return present.count(path) > 0; });
}

// A survey's status reads go in runs of at most this many files of one folder, to this many helpers beside
// the calling thread.
constexpr size_t kStatusRun = 2048;
constexpr size_t kStatusHelpers = 3;

namespace {

// Eight bytes of a name from `from` on as a number that sorts as they do, zeros past its end: most names
// differ there, so ordering them rarely needs to read the names themselves.
uint64_t nameKey(std::string_view name, size_t from = 0) {
  uint64_t key = 0;
  for (size_t i = from; i < from + 8; ++i)
    key = key << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return key;
}

// Byte order of two names that share their first `from` bytes, given with their keys from there. Equal
// keys mean equal bytes up to the shorter name's end (a name holds no NUL), so the rest decides.
bool nameBefore(uint64_t keyA, std::string_view a, uint64_t keyB, std::string_view b, size_t from = 0) {
  if (keyA != keyB) return keyA < keyB;
  return a.substr(std::min(from + 8, a.size())) < b.substr(std::min(from + 8, b.size()));
}

// Files of one folder whose status a helper reads while the walk lists the next folders: each read waits
// on the file system alone, and after the walk, one after another, they would take longer than all the
// rest of the survey.
struct StatusRun {
  std::string dir;  // its own copy: the walk goes on adding folders
  size_t folder = 0;
  size_t first = 0;                // the survey index of its first file
  std::string names;               // side by side, each ended by a NUL for the status read
  std::vector<uint32_t> starts;    // where each name starts in `names`
  std::vector<int64_t> sizes;      // of the regular files
  std::vector<uint8_t> status;     // 0: a regular file, with its size; 1: unreadable; 2: not a regular file
  std::vector<std::string> paths;  // the files' whole paths, in walk order
  struct Ordered {
    uint64_t key;  // nameKey of its name after the bytes all the run's names share
    uint32_t n;
  };
  std::vector<Ordered> order;  // the files by name, in byte order
  size_t count() const { return starts.size(); }
  std::string_view name(size_t n) const {
    const size_t end = n + 1 < starts.size() ? starts[n + 1] - 1 : names.size() - 1;
    return std::string_view(names).substr(starts[n], end - starts[n]);
  }
};

void readStatuses(StatusRun& run) {
  run.sizes.assign(run.count(), 0);
  run.status.assign(run.count(), 0);
  // The folder once for all its files: a status read from it need not resolve each whole path.
  const int fd = ::open(run.dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  for (size_t n = 0; n < run.count(); ++n) {
    struct stat st {};
    if (fd < 0 || ::fstatat(fd, run.names.data() + run.starts[n], &st, 0) != 0)
      run.status[n] = 1;
    else if (!S_ISREG(st.st_mode))
      run.status[n] = 2;
    else
      run.sizes[n] = static_cast<int64_t>(st.st_size);
  }
  if (fd >= 0) ::close(fd);
  // The paths too: the helpers have the time while the walk goes on.
  run.paths.resize(run.count());
  for (size_t n = 0; n < run.count(); ++n) {
    const std::string_view name = run.name(n);
    run.paths[n].reserve(run.dir.size() + name.size());
    run.paths[n].append(run.dir).append(name);
  }
}

void orderNames(StatusRun& run) {
  // A camera numbers its files behind one prefix: the keys are taken after the bytes all the run's names
  // share, or most of them would be alike.
  size_t shared = run.count() > 0 ? run.name(0).size() : 0;
  for (size_t n = 1; n < run.count() && shared > 0; ++n) {
    const std::string_view first = run.name(0), name = run.name(n);
    shared = std::min(shared, name.size());
    shared = static_cast<size_t>(
        std::mismatch(first.begin(), first.begin() + static_cast<ptrdiff_t>(shared), name.begin()).first -
        first.begin());
  }
  auto& order = run.order;
  order.resize(run.count());
  uint64_t differ = 0;  // the key bits that are not alike in every name
  for (size_t n = 0; n < run.count(); ++n) {
    order[n] = {nameKey(run.name(n), shared), static_cast<uint32_t>(n)};
    differ |= order[n].key ^ order[0].key;
  }
  const auto before = [&](const StatusRun::Ordered& a, const StatusRun::Ordered& b) {
    return nameBefore(a.key, run.name(a.n), b.key, run.name(b.n), shared);
  };
  if (order.size() < 64) {
    std::sort(order.begin(), order.end(), before);
    return;
  }
  // By the keys a byte at a time, the last byte first, skipping the bytes alike in all of them: a sort
  // comparing the keys guesses each comparison's outcome wrong about half the time.
  std::vector<StatusRun::Ordered> spare(order.size());
  for (int shift = 0; shift < 64; shift += 8) {
    if (((differ >> shift) & 0xff) == 0) continue;
    std::array<size_t, 257> at{};
    for (const auto& o : order)
      ++at[((o.key >> shift) & 0xff) + 1];
    for (size_t b = 1; b < at.size(); ++b)
      at[b] += at[b - 1];
    for (const auto& o : order)
      spare[at[(o.key >> shift) & 0xff]++] = o;
    order.swap(spare);
  }
  // Names alike in their keys, by the rest.
  for (size_t from = 0; from < order.size();) {
    size_t to = from + 1;
    while (to < order.size() && order[to].key == order[from].key)
      ++to;
    if (to - from > 1)
      std::sort(order.begin() + static_cast<ptrdiff_t>(from), order.begin() + static_cast<ptrdiff_t>(to),
                before);
    from = to;
  }
}

}  // namespace

FreeSurvey FreeSpaceEngine::survey(const std::string& folder) const {
  const std::string& kind = local().kind();
  FreeSurvey survey;
  // Only the index's rows inside the folder: from "<folder>/" up to "<folder>0", '0' being the byte after
  // '/'.
  std::string from = folder;
  if (from.empty() || from.back() != '/') from.push_back('/');
  std::string to = from;
  to.back() = '0';
  // One row of the index as far as the survey needs it, decided as it is read. Its path, then its file
  // id, lie in the index's pool: a row is matched and dropped, so it needs no text of its own, and the
  // rows stay plain bytes to move as their list grows.
  struct Row {
    size_t from;
    uint32_t size;
    uint32_t idSize;
    std::optional<int64_t> sizeBytes;
    std::optional<FreeReason> reason;
    bool hasId;
  };
  struct Index {
    std::map<std::string, std::string> queue;
    std::string paths;
    std::vector<Row> rows;  // in the byte order of their paths
    std::vector<std::pair<std::string, std::string>> freed;
  };
  // The index is read while the folder is walked: the two take about as long, and neither needs the other
  // until the rows are matched to the files.
  auto reading = std::async(std::launch::async, [&] {
    Index index;
    index.queue = sync::db::queueStatesOfSource(*parts_.db, kind);
    const auto unpushed = unpushedFileIds();
    const auto pairs = pairPrimaries();
    parts_.db->call([&](DbContext& context) {
      static const std::vector<FreeFacts> none;
      static const std::string sql = std::string(kStateColumns) + std::string(kFactsFrom) +
                                     " AND s.source_id >= ? AND s.source_id < ? ORDER BY s.source_id";
      FreeFacts facts;  // the row's, its texts' buffers kept from one row to the next
      context.eachRow(sql, {DbValue(kind), DbValue(from), DbValue(to)}, [&](const RowView& row) {
        readStateInto(row, facts);
        auto reason = liveFreeReason(&facts, queueStatusIn(index.queue, facts.sourceId),
                                     facts.fileId && unpushed.count(*facts.fileId));
        if (!reason && facts.pairRole) {
          auto partners = pairs.find(facts.pairId.value_or(""));
          if (libraryStateOf(facts, partners == pairs.end() ? none : partners->second) != LibraryState::live)
            reason = FreeReason::inLibraryTrash;
        }
        const std::string_view id = facts.fileId ? std::string_view(*facts.fileId) : std::string_view();
        index.rows.push_back({index.paths.size(), static_cast<uint32_t>(facts.sourceId.size()),
                              static_cast<uint32_t>(id.size()), facts.sizeBytes, reason,
                              facts.fileId.has_value()});
        index.paths.append(facts.sourceId).append(id);
      });
      index.freed = freedFileRows(context);
    });
    return index;
  });
  // The walk only names the files, folder by folder; each run of names goes to the helpers as it is
  // complete, and the helpers sleep while there is none.
  struct Folder {
    size_t first;
    std::string dir;  // with its trailing slash
  };
  std::vector<Folder> folders;
  std::vector<std::unique_ptr<StatusRun>> runs;
  std::mutex lock;
  std::condition_variable queued;
  size_t taken = 0;
  bool walked = false;
  const auto nextRun = [&]() -> StatusRun* {
    std::unique_lock held(lock);
    queued.wait(held, [&] { return taken < runs.size() || walked; });
    return taken < runs.size() ? runs[taken++].get() : nullptr;
  };
  const auto work = [&] {
    while (StatusRun* run = nextRun())
      readStatuses(*run);
  };
  std::vector<std::jthread> helpers;
  // However the walk ends, the helpers are told so before they are joined.
  struct Release {
    std::mutex& lock;
    std::condition_variable& queued;
    bool& walked;
    void done() {
      {
        std::lock_guard held(lock);
        walked = true;
      }
      queued.notify_all();
    }
    ~Release() { done(); }
  } release{lock, queued, walked};
  size_t count = 0;
  {
    std::unique_ptr<StatusRun> run;
    const auto hand = [&] {
      if (!run) return;
      // Ordered here, so the rows can be matched to the names while the helpers still read statuses.
      orderNames(*run);
      {
        std::lock_guard held(lock);
        runs.push_back(std::move(run));
      }
      queued.notify_one();
      if (helpers.size() < kStatusHelpers) helpers.emplace_back(work);
    };
    folder_import::FolderWalk walk(folder, folder_import::FolderContent::photos, true, false,
                                   [](const std::filesystem::path&) {});
    while (const std::string* path = walk.nextFile()) {
      const char* name = walk.fileName();
      const size_t nameSize = std::strlen(name);
      const std::string_view dir = std::string_view(*path).substr(0, path->size() - nameSize);
      const bool newFolder = folders.empty() || dir != folders.back().dir;
      if (run && (newFolder || run->count() == kStatusRun)) hand();
      if (newFolder) folders.push_back({count, std::string(dir)});
      if (!run) {
        run = std::make_unique<StatusRun>();
        run->dir = folders.back().dir;
        run->folder = folders.size() - 1;
        run->first = count;
      }
      run->starts.push_back(static_cast<uint32_t>(run->names.size()));
      run->names.append(name, nameSize + 1);
      ++count;
    }
    hand();
    release.done();
  }
  // Each folder's names, with their files' places in walk order, in byte order: the index's rows come in
  // the byte order of their paths, and a folder's own files come in the order of their names among them,
  // so a row is matched by stepping on in its folder, not by looking the whole path up.
  struct Named {
    uint64_t key;  // nameKey of the name
    std::string_view name;
    size_t at;
    bool before(uint64_t otherKey, std::string_view other) const {
      return nameBefore(key, name, otherKey, other);
    }
  };
  // Only the names, starts and order of the runs are read until the helpers are done: they write the
  // rest.
  std::vector<Named> names;
  names.reserve(count);
  const auto byName = [](const Named& a, const Named& b) { return a.before(b.key, b.name); };
  for (const auto& run : runs) {
    const auto runFrom = static_cast<ptrdiff_t>(names.size());
    for (const auto& ordered : run->order) {
      const std::string_view name = run->name(ordered.n);
      names.push_back({nameKey(name), name, run->first + ordered.n});
    }
    // A folder of several runs: its names merged into one order.
    const auto folderFrom = static_cast<ptrdiff_t>(folders[run->folder].first);
    if (folderFrom < runFrom)
      std::inplace_merge(names.begin() + folderFrom, names.begin() + runFrom, names.end(), byName);
  }
  const auto folderEnd = [&](size_t f) { return f + 1 < folders.size() ? folders[f + 1].first : count; };
  const auto dirOf = [&](size_t f) -> std::string_view { return folders[f].dir; };
  std::vector<size_t> byDir(folders.size());
  for (size_t f = 0; f < folders.size(); ++f)
    byDir[f] = f;
  std::sort(byDir.begin(), byDir.end(), [&](size_t a, size_t b) { return dirOf(a) < dirOf(b); });
  const auto folderOf = [&](std::string_view dir) -> std::optional<size_t> {
    auto it = std::lower_bound(byDir.begin(), byDir.end(), dir,
                               [&](size_t f, std::string_view d) { return dirOf(f) < d; });
    if (it == byDir.end() || dirOf(*it) != dir) return std::nullopt;
    return *it;
  };
  // The file of a whole path, by its folder and its name there.
  const auto fileOf = [&](std::string_view path) -> std::optional<size_t> {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto f = folderOf(path.substr(0, slash + 1));
    if (!f) return std::nullopt;
    const std::string_view name = path.substr(slash + 1);
    const uint64_t key = nameKey(name);
    const auto first = names.begin() + static_cast<ptrdiff_t>(folders[*f].first);
    const auto last = names.begin() + static_cast<ptrdiff_t>(folderEnd(*f));
    auto it = std::lower_bound(first, last, name,
                               [key](const Named& n, std::string_view v) { return n.before(key, v); });
    if (it == last || it->name != name) return std::nullopt;
    return it->at;
  };
  Index index = reading.get();
  // What each file's row, if one names it, says of it. The rows are met in their order and the files are
  // listed in theirs, so the match lands in two small lists by place, read in walk order after, rather than
  // in the items or the rows reached out of order.
  struct Known {
    std::optional<int64_t> sizeBytes;
    std::optional<FreeReason> reason;
    bool known = false;
  };
  std::vector<Known> known(count);
  std::vector<std::optional<std::string>> fileIds(count);
  {
    // Rows of one folder mostly follow each other: the last one's folder is looked up once.
    std::string_view lastDir;
    std::optional<size_t> lastFolder;
    std::vector<size_t> next(folders.size());  // per folder, where its names are still to be stepped over
    for (size_t f = 0; f < folders.size(); ++f)
      next[f] = folders[f].first;
    for (const auto& row : index.rows) {
      const std::string_view path(index.paths.data() + row.from, row.size);
      const auto slash = path.rfind('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view dir = path.substr(0, slash + 1);
      if (dir != lastDir) {
        lastDir = dir;
        lastFolder = folderOf(dir);
      }
      if (!lastFolder) continue;
      const std::string_view name = path.substr(slash + 1);
      const uint64_t key = nameKey(name);
      size_t& at = next[*lastFolder];
      const size_t end = folderEnd(*lastFolder);
      while (at < end && names[at].before(key, name))
        ++at;
      if (at == end || names[at].name != name) continue;
      // A later row of the same path wins, as the last facts read would.
      const size_t file = names[at].at;
      known[file] = {row.sizeBytes, row.reason, true};
      if (row.hasId)
        fileIds[file].emplace(path.data() + row.size, row.idSize);
      else
        fileIds[file].reset();
    }
  }
  // The calling thread reads statuses too once the rows are matched; then every status is in.
  work();
  helpers.clear();
  std::vector<uint8_t> status;
  status.reserve(count);
  for (const auto& run : runs)
    status.insert(status.end(), run->status.begin(), run->status.end());
  // Every regular file as an item, in walk order, each written once. Its reason is its row's, or a size
  // other than the library's; what was not a regular file after all is passed over.
  survey.items.reserve(count);
  for (const auto& run : runs)
    for (size_t n = 0; n < run->count(); ++n) {
      const size_t at = run->first + n;
      if (status[at] == 2) continue;
      FreeItem& item = survey.items.emplace_back();
      item.path = std::move(run->paths[n]);
      if (status[at] == 1) {
        item.reason = FreeReason::localUnreadable;
        continue;
      }
      item.size = run->sizes[n];
      const Known& row = known[at];
      if (!row.known) {
        item.reason = liveFreeReason(nullptr, queueStatusIn(index.queue, item.path), false);
        continue;
      }
      item.reason = row.reason;
      if (!item.reason && row.sizeBytes != item.size) item.reason = FreeReason::changedLocally;
      item.fileId = std::move(fileIds[at]);
    }
  // Only a regular file whose status was read was seen.
  survey.freed = settleFreed(
      *parts_.db, index.freed, [&](const std::string& path) { return library::liesInside(path, folder); },
      [&](const std::string& path) {
        const auto at = fileOf(path);
        return at && status[*at] == 0;
      });
  return survey;
}

std::vector<FreeItem> FreeSpaceEngine::listBackedUp() const {
  const auto all = freeFacts();
  const auto queue = sync::db::queueStatesOfSource(*parts_.db, local().kind());
  const auto unpushed = unpushedFileIds();
  const auto pairs = pairPrimaries();
  static const std::vector<FreeFacts> none;
  std::vector<FreeItem> items;
  for (const auto& facts : all) {
    if (!facts.fileId) continue;
    auto partners = pairs.find(facts.pairId.value_or(""));
    if (libraryStateOf(facts, partners == pairs.end() ? none : partners->second) != LibraryState::live)
      continue;
    auto status = queue.find(facts.sourceId);
    const std::optional<std::string> queueStatus =
        status == queue.end() ? std::nullopt : std::optional<std::string>(status->second);
    items.push_back({.path = facts.sourceId,
                     .size = facts.sizeBytes.value_or(0),
                     .fileId = facts.fileId,
                     .reason = liveFreeReason(&facts, queueStatus, unpushed.count(*facts.fileId) > 0),
                     .pairId = facts.pairId,
                     .captureMs = facts.captureMs,
                     .tzOffsetMin = facts.tzOffsetMin});
  }
  return items;
}

std::vector<FreeItem> FreeSpaceEngine::listRemoved() const {
  auto all = removedFacts();
  const auto queue = sync::db::queueStatesOfSource(*parts_.db, local().kind());
  const auto pairs = pairPrimaries();
  static const std::vector<FreeFacts> none;
  std::vector<FreeItem> items;
  for (auto& [facts, liveCopy] : all) {
    if (!facts.fileId || !facts.backedUpMs) continue;
    auto partners = pairs.find(facts.pairId.value_or(""));
    const LibraryState state = libraryStateOf(facts, partners == pairs.end() ? none : partners->second);
    if (state != LibraryState::trashed && state != LibraryState::deleted) continue;
    auto status = queue.find(facts.sourceId);
    const std::optional<std::string> queueStatus =
        status == queue.end() ? std::nullopt : std::optional<std::string>(status->second);
    const auto decision = decideRemoved(&facts, liveCopy, queueStatus, state, std::nullopt);
    // The facts are not read again: their texts move into the item.
    items.push_back({.path = std::move(facts.sourceId),
                     .size = facts.sizeBytes.value_or(0),
                     .fileId = std::move(facts.fileId),
                     .reason = decision.reason,
                     .pairId = std::move(facts.pairId),
                     .captureMs = facts.captureMs,
                     .tzOffsetMin = facts.tzOffsetMin,
                     .liveCopy = decision.liveCopy,
                     .deletedInLibrary = state == LibraryState::deleted});
  }
  return items;
}

std::optional<std::string> FreeSpaceEngine::askGate() const {
  try {
    return parts_.gate->check();
  } catch (...) {
    warn("sync gate failed");
    return kGateFailedText;
  }
}

FreeRunResult FreeSpaceEngine::runChecked(const std::vector<FreeItem>& items, const std::string& root,
                                          const ShouldStop& shouldStop, const OnProgress& onProgress,
                                          const Step& step) const {
  Run run(*this, items, root, shouldStop, onProgress);
  return run.execute([&step](Run::Item& item) { return step(item); });
}

FreeRunResult FreeSpaceEngine::moveRun(const std::vector<FreeItem>& items, const std::string& root,
                                       const ShouldStop& shouldStop, const OnProgress& onProgress,
                                       const Step& step) const {
  if (auto refusal = askGate()) return {allNotReached(items), refusal};
  Run run(*this, items, root, shouldStop, onProgress);
  run.gatePassedAt(nowMs());
  return run.execute([&step](Run::Item& item) {
    item.run.keepGateFresh();
    if (item.run.stopping()) return FreeOutcome{.item = item.item, .reason = FreeReason::notReached};
    return step(item);
  });
}

FreeRunResult FreeSpaceEngine::checkFolder(const std::vector<FreeItem>& items, const std::string& root,
                                           const ShouldStop& shouldStop, const OnProgress& onProgress) const {
  Steps steps(*this);
  return runChecked(items, root, shouldStop, onProgress,
                    [&](Run::Item& item) { return steps.folderCheck(item); });
}

FreeRunResult FreeSpaceEngine::moveFolder(const std::vector<FreeItem>& items, const std::string& root,
                                          const ShouldStop& shouldStop, const OnProgress& onProgress) const {
  Steps steps(*this);
  return moveRun(items, root, shouldStop, onProgress,
                 [&](Run::Item& item) { return steps.folderMove(item); });
}

FreeRunResult FreeSpaceEngine::checkContent(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                                            const OnProgress& onProgress) const {
  Steps steps(*this);
  return runChecked(items, "", shouldStop, onProgress,
                    [&](Run::Item& item) { return steps.content(item, false); });
}

FreeRunResult FreeSpaceEngine::moveContent(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                                           const OnProgress& onProgress) const {
  Steps steps(*this);
  return moveRun(items, "", shouldStop, onProgress,
                 [&](Run::Item& item) { return steps.content(item, true); });
}

FreeRunResult FreeSpaceEngine::checkRemoved(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                                            const OnProgress& onProgress) const {
  Steps steps(*this);
  return runChecked(items, "", shouldStop, onProgress,
                    [&](Run::Item& item) { return steps.removedCheck(item); });
}

FreeRunResult FreeSpaceEngine::moveRemoved(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                                           const OnProgress& onProgress) const {
  Steps steps(*this);
  return moveRun(items, "", shouldStop, onProgress, [&](Run::Item& item) { return steps.removedMove(item); });
}

}  // namespace ombrel::cleanup
