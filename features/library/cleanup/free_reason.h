#pragma once

// Why a local original cannot be freed, or what became of it; no reason means it may go.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ombrel::library {

enum class FreeReason {
  notBackedUp,
  notInLibrary,
  uploadQueued,
  uploadFailed,
  deletedFromLibrary,
  inLibraryTrash,
  incomplete,
  recordsDisagree,
  notPushed,
  changedLocally,
  notRegularFile,
  outsideFolder,
  localUnreadable,
  goneLocally,
  objectMissing,
  objectWrongSize,
  readBackFailed,
  readBackMismatch,
  bucketUnreachable,
  trashRefused,
  movedUnconfirmed,
  backInLibrary,
  noLibraryRecord,
  noFolderAccess,
  partnerStays,
  liveCopyAppeared,
  declined,
  removalFailed,
  removalUnknown,
  notReached,
  newerFormat,
  unexpected,
};

inline constexpr int kFreeReasonCount = 32;

// The texts the screens show: a short label, a sentence that explains it, and for some the phone's own
// sentence (else empty).
struct FreeReasonTexts {
  std::string_view name;
  std::string_view label;
  std::string_view explanation;
  std::string_view phone;
};

const FreeReasonTexts& textsOf(FreeReason reason);
inline std::string_view nameOf(FreeReason reason) {
  return textsOf(reason).name;
}
std::optional<FreeReason> freeReasonNamed(std::string_view name);

// A check refuses an item by throwing this with its one reason.
class FreeRefusal : public std::runtime_error {
 public:
  explicit FreeRefusal(FreeReason reason)
      : std::runtime_error("FreeRefusal(" + std::string(nameOf(reason)) + ")"), reason(reason) {}
  FreeReason reason;
};

}  // namespace ombrel::library
