/*
 * Defines the four providers through which the app finds its background scans; each is built from
 * a function that returns null, so callers must check the pointer before using it.
 */
#include "features/sync/scan/library_scanner.h"

namespace ombrel {
namespace {

std::shared_ptr<LibraryScanner> noScanner(Ref&) {
  return nullptr;
}

}  // namespace

const Provider<std::shared_ptr<LibraryScanner>> faceScanWorkProvider("faceScanWorkProvider", noScanner);
const Provider<std::shared_ptr<LibraryScanner>> textScanWorkProvider("textScanWorkProvider", noScanner);
const Provider<std::shared_ptr<LibraryScanner>> clipScanWorkProvider("clipScanWorkProvider", noScanner);
const Provider<std::shared_ptr<LibraryScanner>> nearScanWorkProvider("nearScanWorkProvider", noScanner);

}  // namespace ombrel
