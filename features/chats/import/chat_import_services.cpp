/*
 * Binds each step of a chat import to the app's providers, looking each one up when the step runs
 * and not when the bindings are made. Failures in joins and captions are logged and end there, so
 * the run goes on to the next one, while errors from the import or the date reading reach the
 * caller.
 */
#include "features/chats/import/chat_import_services.h"

#include "core/async/worker.h"
#include "core_base/src/log.h"
#include "features/chats/watch/chat_captions.h"
#include "features/folder_import/control/import_controller.h"
#include "features/library/actions/db_file_actions.h"
#include "features/library/actions/library_metadata_writer.h"
#include "features/library/wiring/library_wiring.h"

namespace ombrel::chats {

ChatImportServices chatImportServices(ProviderContainer& container, std::function<void(double)> progress) {
  // The lambdas keep this bare pointer, so the container has to outlive the services and any run
  // using them.
  ProviderContainer* box = &container;
  ChatImportServices services;
  services.importSourced = [box](folder_import::SourcedRequest request) {
    return box->read(folder_import::importControllerProvider)->importSourced(std::move(request));
  };
  services.shareDates = [](std::vector<std::string> paths) { return media::shareDates(paths); };
  services.join = [box](std::string collectionId, std::vector<std::string> fileIds) -> QCoro::Task<int64_t> {
    try {
      auto actions = box->read(dbFileActionsProvider);
      // Counted before the ids are moved into the call below. The result is the number of ids
      // handed over, not a figure reported by the album action.
      const auto count = static_cast<int64_t>(fileIds.size());
      auto adding = actions->addToCollection(std::move(fileIds), std::move(collectionId));
      co_await std::move(adding);
      co_return count;
    } catch (const std::exception& e) {
      logMessage(LogLevel::warning, "chats",
                 std::string("library photos could not join a chat album: ") + e.what());
    }
    co_return 0;
  };
  services.caption = [box](std::string fileId, std::string caption) -> QCoro::Task<> {
    try {
      auto writer = box->read(libraryMetadataWriterProvider);
      // The writer and both strings are captured by value, so the worker holds its own copies.
      co_await onWorker([writer, fileId, caption] {
        applyChatCaption(
            [writer](const std::string& id, const auto& change) {
              // Only a written result counts as success for applyChatCaption; any other outcome is
              // reported to it as false.
              return writer->update(id, change) == MetadataWriteResult::written;
            },
            fileId, caption);
      });
    } catch (const std::exception& e) {
      logMessage(LogLevel::warning, "chats",
                 std::string("a caption from a chat could not be written: ") + e.what());
    }
  };
  services.progress = std::move(progress);
  return services;
}

}  // namespace ombrel::chats
