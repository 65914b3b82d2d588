#include "features/viewer/screen/info_sources.h"

#include <set>

#include "core/async/worker.h"
#include "core_sync/src/db/queries.h"

namespace ombrel::viewer {
namespace {

// Deep enough for any real tree; a loop in corrupt parent links ends here too.
constexpr int kMaxDepth = 32;

}  // namespace

std::vector<InfoCollection> IndexInfoSources::collectionsNow(sync::db::LibraryDb& db,
                                                             const std::vector<std::string>& ids) {
  std::vector<InfoCollection> out;
  for (const auto& id : ids) {
    auto row = sync::db::collectionById(db, id);
    if (!row || row->deletedHlc()) continue;
    InfoCollection collection{row->id(), row->kind(), row->name().value_or(""), std::nullopt};
    std::vector<std::string> parents;
    std::set<std::string> seen{row->id()};
    auto parentId = row->parentId();
    while (parentId && static_cast<int>(parents.size()) < kMaxDepth && seen.insert(*parentId).second) {
      auto parent = sync::db::collectionById(db, *parentId);
      if (!parent || parent->deletedHlc()) break;
      parents.insert(parents.begin(), collectionTitle(parent->kind(), parent->name().value_or("")));
      parentId = parent->parentId();
    }
    if (!parents.empty()) {
      std::string path;
      for (const auto& name : parents)
        path += (path.empty() ? "" : " / ") + name;
      collection.path = path;
    }
    out.push_back(std::move(collection));
  }
  return out;
}

QCoro::Task<std::vector<InfoCollection>> IndexInfoSources::collections(std::vector<std::string> ids) {
  auto db = db_;
  if (!db) co_return std::vector<InfoCollection>{};
  auto work = onWorker([db, ids] { return collectionsNow(*db, ids); });
  co_return co_await std::move(work);
}

}  // namespace ombrel::viewer
