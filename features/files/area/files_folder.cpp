/*
 * Keeps the folder of the Files area as one optional id and opens the area at a given folder.
 */
#include "features/files/area/files_folder.h"

namespace ombrel::files {

std::optional<std::string> FilesFolderNotifier::build(Ref&) {
  return std::nullopt;
}

void FilesFolderNotifier::set(std::optional<std::string> folderId) {
  if (folderId && folderId->empty()) folderId.reset();
  // Before the first state there is nothing to compare with, so the value is then set in any case.
  if (hasState() && state() == folderId) return;
  setState(std::move(folderId));
}

const NotifierProvider<FilesFolderNotifier> filesFolderProvider("filesFolderProvider", Lifetime::keep);

void openFilesAt(ProviderContainer& container, std::optional<std::string> folderId,
                 const std::function<void(const std::string& route)>& push) {
  container.notifier(filesFolderProvider).set(std::move(folderId));
  // Without a push function only the folder changes.
  if (push) push("/files");
}

}  // namespace ombrel::files
