#pragma once

#include <QObject>
#include <atomic>
#include <thread>

#include "features/camera/pull/camera_pull.h"

namespace ombrel::camera {

// Runs the blocking pull on a worker thread of its own and brings its states to the UI thread, where the
// camera screens read them.
class CameraPullRunner : public QObject {
  Q_OBJECT

 public:
  explicit CameraPullRunner(CameraPull& pull, QObject* parent = nullptr);
  // Stops a running pull and waits for it to end.
  ~CameraPullRunner() override;

  // Starts a pull; nothing while one runs.
  void pull(CameraConfig config);
  void cancel() { pull_.cancel(); }
  // The latest state that reached the UI thread.
  const CameraPullState& state() const { return state_; }
  // Whether a started pull has not yet ended on the UI thread (its last state comes before its toast).
  bool running() const { return running_; }

 Q_SIGNALS:
  void stateChanged();

 private:
  CameraPull& pull_;
  CameraPullState state_;
  std::atomic<bool> running_ = false;
  std::thread worker_;
};

}  // namespace ombrel::camera
