/*
 * Lets a worker thread run coroutine work on the UI thread and block until the result is there.
 * EngineGate and EngineTrash wrap each request in a lambda holding its own shared pointer; call
 * queues it through post, and the value or exception returns through a promise.
 */
#include "features/cleanup/device/engine_bridges.h"

#include <QThread>
#include <future>
#include <stdexcept>

namespace ombrel::cleanup {

void UiThreadCaller::post(std::function<void()> run) const {
  QObject* context = context_.data();
  if (!context) throw std::runtime_error("the UI side is gone");
  // Waiting here would block the very event loop that has to run the queued work, so the wait
  // would never end.
  if (QThread::currentThread() == context->thread())
    throw std::logic_error("a blocking call on the UI thread");
  QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection);
}

template <class T>
T UiThreadCaller::call(std::function<QCoro::Task<T>()> work) const {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  QPointer<QObject> context = context_;
  post([promise, work = std::move(work), context]() mutable {
    // This lambda captures nothing: parameters are kept in the coroutine's frame, while captures
    // would die with the lambda at the first suspension.
    auto run = [](std::shared_ptr<std::promise<T>> promise,
                  std::function<QCoro::Task<T>()> work) -> QCoro::Task<> {
      try {
        promise->set_value(co_await work());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    };
    QCoro::connect(run(promise, std::move(work)), context.data(), [] {});
  });
  // Blocks the worker, and rethrows here whatever the work threw.
  return answer.get();
}

// The template's body is visible only in this file, so each result type needs its own line here to
// link.
template std::optional<std::string> UiThreadCaller::call(
    std::function<QCoro::Task<std::optional<std::string>>()>) const;
template TrashResult UiThreadCaller::call(std::function<QCoro::Task<TrashResult>()>) const;
template bool UiThreadCaller::call(std::function<QCoro::Task<bool>()>) const;

std::optional<std::string> EngineGate::check() {
  return caller_.call<std::optional<std::string>>([gate = gate_] { return gate->check(); });
}

TrashResult EngineTrash::trash(const std::string& path, const std::string& root) {
  return caller_.call<TrashResult>([trash = trash_, path, root] { return trash->trash(path, root); });
}

bool EngineTrash::canWrite(const std::string& path) {
  return caller_.call<bool>([trash = trash_, path] { return trash->canWrite(path); });
}

}  // namespace ombrel::cleanup
