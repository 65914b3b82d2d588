#pragma once

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <memory>

namespace ombrel {

// Hands work from any thread to the UI thread, where it runs only while `alive` still holds true.
using UiHop = std::function<void(std::function<void()>)>;

template <class Flag>
UiHop uiHopWhile(std::shared_ptr<Flag> alive) {
  return [alive = std::move(alive)](std::function<void()> work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, work = std::move(work)] {
          if (*alive) work();
        },
        Qt::QueuedConnection);
  };
}

// A hold on a UI-thread object for work on another thread: when that work lets go of it last, the object is
// destroyed on the UI thread, where its timers and children belong, and never on the work's thread.
template <class T>
std::shared_ptr<T> heldForUiThread(std::shared_ptr<T> object) {
  if (!object) return object;
  T* raw = object.get();
  return std::shared_ptr<T>(raw, [kept = std::move(object)](T*) mutable {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
      kept.reset();
      return;
    }
    QMetaObject::invokeMethod(
        app, [last = std::move(kept)]() mutable { last.reset(); }, Qt::QueuedConnection);
  });
}

}  // namespace ombrel
