#pragma once

// The engine's blocking views of the UI-thread services it stands on: the sync gate and the Trash. The
// engine's workers wait while the UI thread does the asking.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/cleanup/device/local_trash.h"
#include "features/cleanup/device/sync_round_gate.h"

namespace ombrel::cleanup {

// Runs asynchronous UI-thread work from a worker thread and waits for it. Never from the UI thread.
class UiThreadCaller {
 public:
  explicit UiThreadCaller(QObject* context) : context_(context) {}
  // Throws when the context is gone or when called on its own thread.
  template <class T>
  T call(std::function<QCoro::Task<T>()> work) const;

 private:
  void post(std::function<void()> run) const;
  QPointer<QObject> context_;
};

// The engine's blocking views of the gate and the Trash.
class EngineGate final : public SyncGate {
 public:
  EngineGate(std::shared_ptr<SyncRoundGate> gate, UiThreadCaller caller)
      : gate_(std::move(gate)), caller_(std::move(caller)) {}
  std::optional<std::string> check() override;

 private:
  std::shared_ptr<SyncRoundGate> gate_;
  UiThreadCaller caller_;
};

class EngineTrash final : public LocalTrash {
 public:
  EngineTrash(std::shared_ptr<NativeLocalTrash> trash, UiThreadCaller caller)
      : trash_(std::move(trash)), caller_(std::move(caller)) {}
  TrashResult trash(const std::string& path, const std::string& root) override;
  bool canWrite(const std::string& path) override;

 private:
  std::shared_ptr<NativeLocalTrash> trash_;
  UiThreadCaller caller_;
};

}  // namespace ombrel::cleanup
