#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "features/folder_import/scan/local_file_locator.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel {
class ChannelRegistry;
}

namespace ombrel::folder_import {

inline constexpr const char* kFileGone = "The file is no longer there.";
inline constexpr const char* kFileNotShown = "The file manager did not show the file.";

// The app's face of the locator: its look-ups on the blocking pool, what it finds shown in the file manager.
class FolderLocalCopies final : public LocalCopies {
 public:
  struct Parts {
    std::shared_ptr<LocalFileLocator> locator;
    // Asks the file manager to show the file; `done(false)` when it did not.
    std::function<void(const std::string& path, std::function<void(bool shown)> done)> show;
    std::function<void(const std::string& text)> errorToast;
  };
  explicit FolderLocalCopies(Parts parts);

  QCoro::Task<bool> hasLocalFile(std::string id) override;
  QCoro::Task<> revealLocalCopy(std::string id) override;
  QCoro::Task<> reveal(std::string path) override;

 private:
  void showFound(const std::optional<std::string>& path);
  Parts parts_;
};

// `localFileLocatorProvider` over the watched folders' source, the index and the hand-off channel.
std::vector<ProviderOverride> localCopiesRootOverrides(ChannelRegistry* channels);

}  // namespace ombrel::folder_import
