#pragma once

#include <QCoreApplication>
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

}  // namespace ombrel
