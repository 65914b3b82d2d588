/*
 * An in-memory media fetcher for tests that need thumbnails and nothing else. Both thumbnail calls
 * go through one helper, which looks up the bytes or fails on request, while the calls about
 * originals give empty answers or do nothing. Tests fill the map, set the failure flag and read
 * the counters directly.
 */
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel::testing {

// Thumbnails from a map under the id and ":small" or ":large"; counts every fetch and release.
class FakeMediaFetcher final : public MediaFetcher {
 public:
  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string id) override { return answer(id, false); }
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string id) override { return answer(id, true); }
  void releaseThumb(const std::string& id, bool large) override {
    // Only recorded: the bytes stay in the map and can be fetched again.
    released.push_back(id + (large ? ":large" : ":small"));
  }
  QCoro::Task<std::optional<std::string>> mimeOf(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string) override {
    co_return std::shared_ptr<SeekableOriginal>();
  }
  QCoro::Task<std::filesystem::path> original(std::string, Progress) override { co_return {}; }
  void holdOriginal(const std::string&) override {}
  void releaseOriginal(const std::string&) override {}
  QCoro::Task<> cancelOriginal(std::string) override { co_return; }

  std::map<std::string, Bytes> thumbs;
  bool failing = false;
  int fetches = 0;
  std::vector<std::string> released;

 private:
  QCoro::Task<std::optional<Bytes>> answer(std::string id, bool large) {
    // Counted before the outcome is known, so failed and missing thumbnails count as fetches too.
    ++fetches;
    // Thrown inside a coroutine, so the error comes out where the task is awaited. A missing entry
    // gives an empty optional instead.
    if (failing) throw std::runtime_error("the thumbnail does not open");
    auto found = thumbs.find(id + (large ? ":large" : ":small"));
    if (found == thumbs.end()) co_return std::nullopt;
    co_return found->second;
  }
};

}  // namespace ombrel::testing
