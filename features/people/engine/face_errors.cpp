/*
 * Turns a caught exception into the short name or text that may be passed on, by rethrowing it and
 * seeing which handler fits.
 */
#include "features/people/engine/face_errors.h"

#include <new>

#include "core/onnx_native/onnx_native.h"

namespace ombrel::people {

// The error must not be null, as rethrowing needs an exception. The first handler that fits wins,
// so special types belong above general ones.
std::string errorKindOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const FaceError& e) {
    return e.kind();
  } catch (const OnnxRuntimeUnavailable&) {
    return "OnnxRuntimeUnavailable";
  } catch (const OnnxOutputNotFloat&) {
    return "OnnxOutputNotFloat";
  } catch (const OnnxRuntimeError&) {
    return "OnnxRuntimeError";
  } catch (const std::bad_alloc&) {
    return "OutOfMemoryError";
  } catch (const std::invalid_argument&) {
    return "ArgumentError";
  } catch (const std::out_of_range&) {
    return "RangeError";
  } catch (...) {
    return "Exception";
  }
}

// Only the missing library's own message is passed on; other failures give just their kind.
std::string faceStartFailureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const OnnxRuntimeUnavailable& e) {
    return std::string("the ONNX Runtime library is not in this build, a full rebuild adds it: ") + e.what();
  } catch (...) {
    return "face models did not load: " + errorKindOf(error);
  }
}

}  // namespace ombrel::people
