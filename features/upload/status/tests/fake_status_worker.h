/*
 * Stands in for the upload worker: publish stores a progress and then calls the listener, which
 * can read it back through progress(), while pause and resume count their calls and succeed at
 * once, leaving p untouched.
 */
#pragma once

#include "features/upload/status/upload_status.h"

namespace ombrel::testing {

// An upload worker that publishes what the test sets.
class FakeStatusWorker final : public UploadStatusWorker {
 public:
  WorkerProgress progress() const override { return p; }
  std::shared_ptr<void> onProgress(std::function<void()> changed) override {
    listener = std::move(changed);
    // A dummy handle: dropping it leaves the listener in place.
    return std::make_shared<int>(0);
  }
  void pause(std::function<void(std::exception_ptr)> done) override {
    ++pauses;
    done(nullptr);
  }
  void resume(std::function<void(std::exception_ptr)> done) override {
    ++resumes;
    done(nullptr);
  }
  void publish(const WorkerProgress& next) {
    p = next;
    if (listener) listener();
  }

  WorkerProgress p;
  std::function<void()> listener;
  int pauses = 0;
  int resumes = 0;
};

}  // namespace ombrel::testing
