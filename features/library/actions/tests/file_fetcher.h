/*
 * Answers a MediaFetcher's calls from maps and local files that a test fills in, and records what
 * was asked for and held. A call for an original or a small thumbnail first waits at the gate if a
 * closed one is set, and looks up its id only afterwards. Opening the gate resumes the waiting
 * calls, so a test can look at the state in between.
 */
#pragma once

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <coroutine>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/library/originals/original_download.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel::library {

namespace fs = std::filesystem;

// Holds originals back until the test opens it.
struct FetchGate {
  bool opened = false;
  std::vector<std::coroutine_handle<>> waiting;
  struct Wait {
    FetchGate* gate;
    bool await_ready() const noexcept { return gate->opened; }
    void await_suspend(std::coroutine_handle<> handle) { gate->waiting.push_back(handle); }
    void await_resume() const noexcept {}
  };
  void open() {
    // Set before anyone is resumed, because a resumed coroutine may ask for the next file at once
    // and must pass. The list is moved out first so that the loop does not run over one that
    // changes.
    opened = true;
    auto resumed = std::move(waiting);
    for (auto handle : resumed)
      handle.resume();
  }
};

// Originals served from local files, with the holds counted.
class FileFetcher final : public MediaFetcher {
 public:
  std::map<std::string, fs::path> files;
  std::map<std::string, int> holds;
  std::vector<std::string> cancelled;
  std::function<void(const std::string&)> onOriginal;

  std::map<std::string, Bytes> thumbs;
  std::map<std::string, int> asked;
  // While set and closed, originals wait for it.
  std::shared_ptr<FetchGate> gate;

  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string id) override {
    // The local copy of the pointer lives in the coroutine's frame and keeps the gate alive during
    // the wait, even if the test sets another.
    if (auto waitFor = gate; waitFor && !waitFor->opened) co_await FetchGate::Wait{waitFor.get()};
    auto found = thumbs.find(id);
    if (found == thumbs.end()) co_return std::nullopt;
    std::optional<Bytes> thumb = found->second;
    co_return thumb;
  }
  std::map<std::string, Bytes> large;
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string id) override {
    auto found = large.find(id);
    if (found == large.end()) co_return std::nullopt;
    std::optional<Bytes> thumb = found->second;
    co_return thumb;
  }
  void releaseThumb(const std::string&, bool) override {}
  QCoro::Task<std::optional<std::string>> mimeOf(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string) override {
    co_return std::shared_ptr<SeekableOriginal>();
  }
  QCoro::Task<fs::path> original(std::string id, Progress onProgress) override {
    if (onOriginal) onOriginal(id);
    ++asked[id];
    if (auto waitFor = gate; waitFor && !waitFor->opened) co_await FetchGate::Wait{waitFor.get()};
    // Checked after the gate, so a cancel that comes during the wait still takes effect. The entry
    // is not removed, so later tries for the same id throw too.
    if (std::count(cancelled.begin(), cancelled.end(), id)) throw DownloadCancelled();
    auto found = files.find(id);
    if (found == files.end()) throw std::runtime_error("not stored");
    if (onProgress) onProgress(1, 1);
    // QCoro moves from what co_return names.
    fs::path file = found->second;
    co_return file;
  }
  void holdOriginal(const std::string& id) override { ++holds[id]; }
  void releaseOriginal(const std::string& id) override { --holds[id]; }
  QCoro::Task<> cancelOriginal(std::string id) override {
    cancelled.push_back(id);
    co_return;
  }
  // True when nothing was ever held. One release too many leaves -1 and fails here just like a
  // forgotten one.
  bool allReleased() const {
    return std::all_of(holds.begin(), holds.end(), [](const auto& hold) { return hold.second == 0; });
  }
};

}  // namespace ombrel::library
