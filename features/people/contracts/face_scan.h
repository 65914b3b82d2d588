#pragma once

#include <memory>
#include <string>

#include "core/container/provider_container.h"

namespace ombrel {

enum class FaceScanPhase { idle, starting, scanning, paused, done };

struct FaceScanStatus {
  FaceScanPhase phase = FaceScanPhase::idle;
  // What the scan shows while it waits, such as "Waiting for the charger".
  std::string text;
  bool operator==(const FaceScanStatus&) const = default;
};

// The face scan as other background work sees it: they yield while it runs and wait for the charger
// when it does. `status` is safe to call from any thread.
class FaceScanner {
 public:
  virtual ~FaceScanner() = default;
  virtual FaceScanStatus status() const = 0;
};

// The device's face scanner; none where faces are not scanned. Until people come, a scanner that is
// always idle.
extern const Provider<std::shared_ptr<FaceScanner>> faceScannerProvider;

}  // namespace ombrel
