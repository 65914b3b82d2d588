#pragma once

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel::bursts::fakes {

// A file name of this process alone: test programs run side by side.
inline std::filesystem::path tempFile(const std::string& name) {
  return std::filesystem::path(::testing::TempDir()) /
         (std::to_string(QCoreApplication::applicationPid()) + "-" + name);
}

// Originals that come when the test lets them: each `original` waits for `answer` or `fail`.
class GatedFetcher final : public MediaFetcher {
 public:
  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string) override { co_return std::nullopt; }
  void releaseThumb(const std::string&, bool) override {}
  QCoro::Task<std::optional<std::string>> mimeOf(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string) override {
    co_return std::shared_ptr<SeekableOriginal>();
  }
  QCoro::Task<std::filesystem::path> original(std::string id, Progress) override {
    asked.push_back(id);
    while (!outcomes.count(id))
      co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    ++returned;
    if (!outcomes[id]) throw std::runtime_error("no original");
    co_return std::filesystem::path(*outcomes[id]);
  }
  void holdOriginal(const std::string& id) override {
    std::lock_guard lock(mutex);
    ++holds[id];
  }
  // Releases come from the blocking pool.
  void releaseOriginal(const std::string& id) override {
    std::lock_guard lock(mutex);
    --holds[id];
    ++releases;
  }
  // A cancelled download ends as failed, as the real one does.
  QCoro::Task<> cancelOriginal(std::string id) override {
    cancelled.push_back(id);
    if (!outcomes.count(id)) outcomes[id] = std::nullopt;
    co_return;
  }
  void answer(const std::string& id, std::filesystem::path file) { outcomes[id] = file; }
  void fail(const std::string& id) { outcomes[id] = std::nullopt; }
  int heldCount(const std::string& id) {
    std::lock_guard lock(mutex);
    return holds[id];
  }
  // Every original asked for has answered.
  bool settled() const { return returned == int(asked.size()); }
  int releaseCount() {
    std::lock_guard lock(mutex);
    return releases;
  }

  std::vector<std::string> asked;
  std::vector<std::string> cancelled;
  int returned = 0;
  std::map<std::string, std::optional<std::filesystem::path>> outcomes;

 private:
  std::mutex mutex;
  std::map<std::string, int> holds;
  int releases = 0;
};

}  // namespace ombrel::bursts::fakes
