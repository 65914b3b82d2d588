#pragma once

#include <memory>

#include "core/container/provider_container.h"
#include "core_sync/src/db/library_db.h"
#include "features/viewer/screen/viewer_services.h"

namespace ombrel::viewer {

// The info panel's collections from the local index, read off the UI thread: names as stored, the path
// made of the parents' names from the top down.
class IndexInfoSources final : public InfoSources {
 public:
  explicit IndexInfoSources(std::shared_ptr<sync::db::LibraryDb> db) : db_(std::move(db)) {}
  QCoro::Task<std::vector<InfoCollection>> collections(std::vector<std::string> ids) override;
  // The same read, on the calling thread.
  static std::vector<InfoCollection> collectionsNow(sync::db::LibraryDb& db,
                                                    const std::vector<std::string>& ids);

 private:
  std::shared_ptr<sync::db::LibraryDb> db_;
};

}  // namespace ombrel::viewer
