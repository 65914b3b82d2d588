#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace ombrel {

// A serial queue of blocking work on its own thread, labelled com.qorv_apps.ombrel.<area>: work runs one
// piece at a time in the order posted, and results are handed back on the thread of a context object
// (the main thread), so channel handlers never block the event loop. The destructor lets queued work
// finish.
class WorkQueue {
 public:
  explicit WorkQueue(std::string area);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  const std::string& label() const { return label_; }

  void post(std::function<void()> work);

  // Runs `work` here, then `done(result)` on `context`'s thread while the context exists.
  template <typename Work, typename Done>
  void run(QObject* context, Work work, Done done) {
    post([context = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
      using Result = std::invoke_result_t<Work&>;
      if constexpr (std::is_void_v<Result>) {
        work();
        if (context) QMetaObject::invokeMethod(context.data(), std::move(done), Qt::QueuedConnection);
      } else {
        auto result = std::make_shared<Result>(work());
        if (context) {
          QMetaObject::invokeMethod(
              context.data(), [done = std::move(done), result]() mutable { done(std::move(*result)); },
              Qt::QueuedConnection);
        }
      }
    });
  }

 private:
  void loop();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ombrel
