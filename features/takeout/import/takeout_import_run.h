#pragma once

#include <qcoro/qcorotask.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/takeout/import/takeout_unpack.h"

namespace ombrel::takeout {

// The stop switch of one run, shared by the screen and the run's worker.
struct TakeoutStop {
  std::atomic<bool> stopped{false};
  void call() { stopped.store(true); }
};

// What a run calls; the app binds them to the import controller and the metadata reader.
struct TakeoutImportServices {
  std::function<QCoro::Task<folder_import::SourcedImport>(folder_import::SourcedRequest)> importSourced;
  // Blocking: run on a worker.
  std::function<std::vector<media::SharedItem>(std::vector<std::string>)> shareDates;
  // The "takeout" line of the import activity; none clears it. On the UI thread.
  std::function<void(std::optional<std::string>)> activity;
  // The run's bar, 0 to 1; on the UI thread.
  std::function<void(double)> progress;
};

// Imports the chosen folders (indexes into library->folders, in library order): unpacked when the export
// has zips, dated with Google's times where the files' own are missing or off, filed into "Google Photos"
// and an album per album. Throws TakeoutStopped or TakeoutProblem; the run folder is gone in every case.
QCoro::Task<folder_import::SourcedImport> importTakeout(TakeoutImportServices services,
                                                        std::shared_ptr<const TakeoutLibrary> library,
                                                        std::vector<size_t> chosen,
                                                        std::shared_ptr<TakeoutStop> stop,
                                                        std::filesystem::path inbox);

}  // namespace ombrel::takeout
