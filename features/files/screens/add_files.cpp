/*
 * Runs the add flow as pick, import, then read problems, with each step passed in so that the flow
 * itself knows neither the chooser nor the import controller.
 */
#include "features/files/screens/add_files.h"

#include "core/startup/pick_plain_files.h"

namespace ombrel::files {

QCoro::Task<std::optional<AddFilesOutcome>> addPlainFiles(AddFilesSteps steps, FolderKey folder) {
  auto picking = steps.pick();
  std::vector<std::string> chosen = co_await std::move(picking);
  if (chosen.empty()) co_return std::nullopt;
  auto importing = steps.import(std::move(chosen), std::move(folder));
  const folder_import::PlainFilesImport result = co_await std::move(importing);
  AddFilesOutcome outcome{result.failed, result.text, {}};
  // Asked for only after the import was awaited, since the list is the one the controller holds at
  // that moment.
  if (steps.problems) outcome.problems = steps.problems();
  co_return outcome;
}

AddFilesSteps appAddFilesSteps(ProviderContainer& container, std::shared_ptr<MethodChannel> files) {
  // The steps keep a plain pointer, so the container must outlive them.
  auto* box = &container;
  AddFilesSteps steps;
  steps.pick = [files] { return pickPlainFiles(files, PlainFilesChoice{kAddFilesTitle, {}, {}}); };
  steps.import = [box](std::vector<std::string> paths,
                       FolderKey folder) -> QCoro::Task<folder_import::PlainFilesImport> {
    // The controller is looked up when an import starts, not when the steps are made.
    auto controller = box->read(folder_import::importControllerProvider);
    auto importing = controller->importPlainFiles(std::move(paths), std::move(folder));
    co_return co_await std::move(importing);
  };
  steps.problems = [box] { return box->read(folder_import::importControllerProvider)->state().problems; };
  return steps;
}

}  // namespace ombrel::files
