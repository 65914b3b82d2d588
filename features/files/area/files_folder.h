#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/container/provider_container.h"

namespace ombrel::files {

// The folder the Files area shows: a "file_folder" collection id, or none for the top level. It is kept
// in the service container rather than in the screen, so the area reopens where it was left and other
// areas can open it at the folder of a file.
class FilesFolderNotifier : public Notifier<std::optional<std::string>> {
 public:
  std::optional<std::string> build(Ref& ref) override;
  // An empty id is the top level. Setting the folder already shown tells no one.
  void set(std::optional<std::string> folderId);
};

extern const NotifierProvider<FilesFolderNotifier> filesFolderProvider;

// Opens the Files area at a folder (none: its top level). The folder is set before the route is pushed,
// so the screen's first build already shows it.
void openFilesAt(ProviderContainer& container, std::optional<std::string> folderId,
                 const std::function<void(const std::string& route)>& push);

}  // namespace ombrel::files
