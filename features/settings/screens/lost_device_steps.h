#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/store_record.h"

namespace ombrel {
struct StorageGuide;
}

namespace ombrel::settings {

struct LostDeviceStep {
  int number;
  std::string title;
  std::string text;
  std::string button;                  // empty: none
  std::optional<std::string> route;    // a page of the app
  std::optional<std::string> address;  // the provider's console, in the browser
};

// The S3 offer the home's bucket belongs to: its name and its set-up guide (none for an unknown one).
struct LostDeviceOffer {
  std::string name;
  const StorageGuide* guide = nullptr;
};

// "bucket", "folder", "Dropbox folder", "OneDrive folder".
std::string lostDeviceStorageNoun(std::optional<storage::StoreKind> kind);
// Where the keys are in the offer's console, from the guide's key step, "**" markers dropped.
std::string consoleHint(const StorageGuide* guide);
// The numbered steps for a home of this kind (none known reads as S3).
std::vector<LostDeviceStep> lostDeviceSteps(std::optional<storage::StoreKind> kind,
                                            const std::optional<LostDeviceOffer>& offer);

inline constexpr const char* kLostDeviceIntro =
    "A lost or stolen device holds the library's key and the storage keys. Removing it stops your other "
    "devices "
    "from taking anything it writes, it can no longer pass itself off as another device, and if it joins "
    "again it "
    "shows up as new. It does not take back what it already has.";

}  // namespace ombrel::settings
