#pragma once

// The app's side of the upload lease: while a headless run has the uploads the app holds its own worker
// and asks for them back; once the run let go, the app keeps the lease fresh until it ends.

#include "features/upload/providers/upload_gate.h"

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "features/sync/leases/engine_lease.h"

namespace ombrel::background {

class AppEngineHold : public QObject {
  Q_OBJECT

 public:
  struct Options {
    std::chrono::milliseconds retry{2000};
    std::chrono::milliseconds touch{30'000};
    LeaseOptions lease;
    // Called once the lease is the app's, to start the uploads that waited.
    std::function<void()> taken;
  };

  AppEngineHold(const std::filesystem::path& support, std::shared_ptr<UploadHold> hold, Options options);
  // Releases the lease when the app has it.
  ~AppEngineHold() override;

  bool owned() const { return owned_; }

 private:
  void tryTake();

  std::filesystem::path support_;
  std::shared_ptr<UploadHold> hold_;
  Options options_;
  EngineLease lease_;
  QTimer timer_;
  bool owned_ = false;
  bool holding_ = false;
};

}  // namespace ombrel::background
