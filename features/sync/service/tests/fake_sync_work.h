/*
 * Stands in for the library under the sync service: calls add to counters or lists, and answers
 * come from public fields that a test sets beforehand. A round passes through open(), which keeps
 * its progress callback for the test to call, and pull(), which can be stopped at a gate between
 * hold() and release(). The fields have no lock, so tests use them from the thread the service
 * runs on.
 */
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/container/shared_future.h"
#include "features/sync/service/sync_work.h"

namespace ombrel::testing {

// A scripted library for the sync service: counts what a round did, answers with the reports it is given,
// and holds a pull until the test lets it go.
class FakeSyncWork final : public SyncWork {
 public:
  QCoro::Task<> lookForHomeMove() override {
    ++looks;
    // The text names a private path on purpose, so that a test can check that it stays out of the
    // log.
    if (lookFails) throw std::runtime_error("marker of /home/someone/Secret Album");
    co_return;
  }
  QCoro::Task<> open(std::function<void(const sync::SyncProgress&)> onProgress) override {
    if (lockedEngine) throw std::runtime_error("library is locked");
    progress = std::move(onProgress);
    ++opens;
    co_return;
  }
  void close() override { progress = nullptr; }
  QCoro::Task<> publishDeviceRecord() override {
    ++records;
    co_return;
  }
  QCoro::Task<sync::SyncReport> pull() override {
    ++pulls;
    if (gate) {
      // Waits on its own copy, because release() resets `gate` while this coroutine is still
      // suspended.
      SharedFuture<Done> waiting = *gate;
      co_await waiting;
    }
    // Checked after the gate, so a test can decide on the failure while the pull is held.
    if (pullThrows) throw std::runtime_error("listing of photos/Secret Name.jpg cut short");
    co_return pullReport;
  }
  QCoro::Task<sync::SyncReport> push() override {
    ++pushes;
    co_return pushReport;
  }
  QCoro::Task<int64_t> purgeExpiredTrash() override {
    ++purges;
    co_return purged;
  }
  QCoro::Task<int64_t> pendingOps() override { co_return pending; }
  QCoro::Task<std::optional<std::string>> readKv(std::string key) override {
    auto found = kv.find(key);
    co_return found == kv.end() ? std::nullopt : std::optional(found->second);
  }
  QCoro::Task<> writeKv(std::string key, std::string value) override {
    kv[key] = value;
    co_return;
  }
  std::optional<int64_t> serverOffsetMs() override { return offset; }
  void roundEnded(bool changed) override { ended.push_back(changed); }
  bool unlocked() override { return sessionUnlocked; }
  std::shared_ptr<void> watchPending(std::function<void(int64_t)> onCount,
                                     std::function<void(std::exception_ptr)>) override {
    pendingWatch = std::move(onCount);
    // Only has to be non-null. Dropping it does not clear pendingWatch, which a test can go on
    // calling.
    return std::make_shared<int>(0);
  }

  // Holds every pull until the returned future completes.
  SharedFuture<Done> hold() {
    // A new future for each hold, as a completed one would let the next pull straight through.
    gate = SharedFuture<Done>();
    return *gate;
  }
  // Does nothing when no gate is set, so clean-up code can call it without asking.
  void release() {
    if (gate) gate->complete(Done{});
    gate.reset();
  }

  int looks = 0, opens = 0, records = 0, pulls = 0, pushes = 0, purges = 0;
  bool lookFails = false, lockedEngine = false, pullThrows = false, sessionUnlocked = true;
  sync::SyncReport pullReport, pushReport;
  int64_t purged = 0, pending = 0;
  std::optional<int64_t> offset;
  std::map<std::string, std::string> kv;
  std::vector<bool> ended;
  std::optional<SharedFuture<Done>> gate;
  std::function<void(const sync::SyncProgress&)> progress;
  std::function<void(int64_t)> pendingWatch;
};

}  // namespace ombrel::testing
