/*
 * Supplies the face scanner that scans nothing and the provider that hands it out by default.
 */
#include "features/people/contracts/face_scan.h"

namespace ombrel {
namespace {

class IdleFaceScanner final : public FaceScanner {
 public:
  FaceScanStatus status() const override { return {}; }
  // Lets callers tell this one from a real scanner that happens to be idle.
  bool standsIn() const override { return true; }
};

}  // namespace

std::shared_ptr<FaceScanner> idleFaceScanner() {
  return std::make_shared<IdleFaceScanner>();
}

const Provider<std::shared_ptr<FaceScanner>> faceScannerProvider(
    "faceScannerProvider", [](Ref&) -> std::shared_ptr<FaceScanner> { return idleFaceScanner(); },
    Lifetime::keep);

}  // namespace ombrel
