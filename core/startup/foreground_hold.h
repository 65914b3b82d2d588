#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <exception>
#include <type_traits>
#include <utility>

namespace ombrel {

// The count of system panels and prompts open right now (file pickers, permission prompts, device-owner
// authentication). Such a panel takes the window out of the foreground without the person leaving the
// app, so the app lock waits while it is held.
class ForegroundHold : public QObject {
  Q_OBJECT

 public:
  // The process's hold.
  static ForegroundHold& instance();

  int count() const { return count_; }
  void raise();
  void lower();

  // Runs the panel that `body()` opens while the hold is counted; gives its result or rethrows its
  // error, and always lowers the count again.
  template <class F>
  auto run(F body) -> std::invoke_result_t<F&> {
    using Task = std::invoke_result_t<F&>;
    return runHeld<typename ValueOf<Task>::Type>(std::move(body));
  }

 Q_SIGNALS:
  void countChanged(int count);

 private:
  template <class T>
  struct ValueOf;
  template <class T>
  struct ValueOf<QCoro::Task<T>> {
    using Type = T;
  };

  template <class T, class F>
  QCoro::Task<T> runHeld(F body) {
    raise();
    try {
      if constexpr (std::is_void_v<T>) {
        co_await body();
        lower();
      } else {
        T value = co_await body();
        lower();
        co_return value;
      }
    } catch (...) {
      lower();
      throw;
    }
  }

  int count_ = 0;
};

}  // namespace ombrel
