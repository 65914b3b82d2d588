#pragma once

// "Add files": the system chooser for several files of any kind, then their import into the folder shown.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/channel/method_channel.h"
#include "features/files/screens/files_screen_controller.h"
#include "features/folder_import/control/import_controller.h"

namespace ombrel::files {

inline constexpr const char* kAddFilesTitle = "Add files";

struct AddFilesSteps {
  // The chosen local paths; none when the chooser was closed.
  std::function<QCoro::Task<std::vector<std::string>>()> pick;
  std::function<QCoro::Task<folder_import::PlainFilesImport>(std::vector<std::string> paths,
                                                             FolderKey folder)>
      import;
  // The problems the import controller lists once the import is done.
  std::function<std::vector<ImportProblem>()> problems;
};

// Nothing when nothing was chosen; else what the import gave, for the screen's toast.
QCoro::Task<std::optional<AddFilesOutcome>> addPlainFiles(AddFilesSteps steps, FolderKey folder);

// The steps of the running app: the host's chooser over the file channel and the import controller of
// `container`.
AddFilesSteps appAddFilesSteps(ProviderContainer& container, std::shared_ptr<MethodChannel> files);

}  // namespace ombrel::files
