#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ombrel {

// Runs one piece of background work on a thread of its own, one run at a time: a request during a run makes
// exactly one more run follow it.
class SerialRunner {
 public:
  // `busyChanged` is called, on the thread that changed it, when runs start and end.
  explicit SerialRunner(std::function<void()> work, std::function<void(bool busy)> busyChanged = {});
  // Stops and waits for the run under way; the work must end soon by itself (its own stop flag).
  ~SerialRunner();
  SerialRunner(const SerialRunner&) = delete;
  SerialRunner& operator=(const SerialRunner&) = delete;

  void request();
  // No run starts after this; one under way finishes.
  void stop();
  bool stopped() const;
  bool busy() const;
  // Blocks until no run is under way or asked for.
  void waitIdle();

 private:
  void loop();
  void notifyBusy();

  std::function<void()> work_;
  std::function<void(bool)> busyChanged_;
  mutable std::mutex mutex_;
  std::mutex notifyMutex_;
  std::condition_variable idle_;
  bool running_ = false;
  bool rerun_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace ombrel
