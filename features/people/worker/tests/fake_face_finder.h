#pragma once

#include <atomic>
#include <memory>

#include "features/people/engine/face_finder.h"
#include "features/people/worker/tests/owner_loop.h"

namespace ombrel::people::testing {

// What a fake engine did, kept past its end.
struct FakeFinderLog {
  std::atomic<int> pictures{0};
  std::atomic<int> terminated{0};
  std::atomic<int> destroyed{0};
  std::atomic<size_t> lastDetectorBytes{0};
  std::atomic<int> threads{0};
};

// A stand-in engine: one face per picture whose quality is the first pixel's red value / 255 and whose
// vector is (1, 0, 0, 0). With a gate, each picture waits at it until the gate opens or the run is
// terminated (then it fails as a terminated run does).
class FakeFaceFinder : public FaceFinder {
 public:
  FakeFaceFinder(std::shared_ptr<FakeFinderLog> log, std::shared_ptr<Gate> gate) : log_(log), gate_(gate) {}
  ~FakeFaceFinder() override { ++log_->destroyed; }
  std::vector<FaceResult> findFaces(ByteView rgba, int, int) override {
    ++log_->pictures;
    if (gate_) {
      gate_->wait();
      if (log_->terminated > 0) throw std::runtime_error("terminated");
    }
    return {FaceResult{0.25, 0.5, 0.1, 0.2, rgba[0] / 255.0, {1, 0, 0, 0}}};
  }
  void terminate() override {
    ++log_->terminated;
    if (gate_) gate_->open();
  }

 private:
  std::shared_ptr<FakeFinderLog> log_;
  std::shared_ptr<Gate> gate_;
};

inline FaceFinderOpener fakeOpener(std::shared_ptr<FakeFinderLog> log,
                                   std::shared_ptr<Gate> runGate = nullptr,
                                   std::shared_ptr<Gate> openGate = nullptr) {
  return [=](Bytes detector, Bytes, int threads) -> std::unique_ptr<FaceFinder> {
    if (openGate) openGate->wait();
    log->lastDetectorBytes = detector.size();
    log->threads = threads;
    return std::make_unique<FakeFaceFinder>(log, runGate);
  };
}

}  // namespace ombrel::people::testing
