/*
 * Passes the drops' folder requests on to the import controller, with the flags that tell photo
 * folders from plain-file folders. The controller is held weakly and locked at the start of a
 * call; the locked pointer then lives in the coroutine's frame, so the controller stays while its
 * own coroutine runs. Rescans are made without a toast, which leaves the telling to the caller.
 */
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/control/folder_drop_imports.h"

namespace ombrel::folder_import {

// A controller gone with its library answers as a folder that could not be imported.

QCoro::Task<bool> FolderDropImports::importFolderOnce(std::string path, int64_t expected,
                                                      std::optional<std::string> intoAlbum) {
  auto controller = controller_.lock();
  if (!controller) co_return false;
  // The false selects photo content. A true answer means that the import was taken on, not that
  // its scan has ended.
  auto importing = controller->importFolderOnce(std::move(path), expected, false, std::move(intoAlbum));
  co_return co_await std::move(importing);
}

QCoro::Task<std::optional<ScanResult>> FolderDropImports::rescanPath(std::string path) {
  auto controller = controller_.lock();
  if (!controller) co_return std::nullopt;
  auto rescanning = controller->rescanPath(std::move(path), false, false, true);
  auto rescanned = co_await std::move(rescanning);
  // No covering folder and a scan without a result both come out as nullopt here.
  co_return rescanned ? rescanned->result : std::nullopt;
}

QCoro::Task<std::optional<ScanResult>> FolderDropImports::scanFolder(std::string folderId,
                                                                     std::set<std::string> files) {
  auto controller = controller_.lock();
  if (!controller) co_return std::nullopt;
  ScanRequest request;
  request.announce = false;
  // Only the re-import is narrowed to these files. The request sets no scope, so the scan still
  // counts as one of the whole folder.
  request.reimport = ReimportScope{std::move(files)};
  auto scanning = controller->scanFolder(std::move(folderId), std::move(request));
  co_return co_await std::move(scanning);
}

QCoro::Task<bool> FolderDropImports::importFilesFolderOnce(std::string path, int64_t expected,
                                                           std::optional<std::string> intoFolder,
                                                           bool skipGenerated) {
  auto controller = controller_.lock();
  if (!controller) co_return false;
  auto importing =
      controller->importFolderOnce(std::move(path), expected, true, std::move(intoFolder), skipGenerated);
  co_return co_await std::move(importing);
}

QCoro::Task<std::optional<ScanResult>> FolderDropImports::rescanFilesPath(std::string path) {
  auto controller = controller_.lock();
  if (!controller) co_return std::nullopt;
  auto rescanning = controller->rescanPath(std::move(path), false, true, false);
  auto rescanned = co_await std::move(rescanning);
  co_return rescanned ? rescanned->result : std::nullopt;
}

}  // namespace ombrel::folder_import
