#include "features/files/index/files_providers.h"

#include <chrono>
#include <stdexcept>

#include "core/providers/core_providers.h"
#include "core/throttled_query/throttled_query.h"
#include "core_base/src/json.h"
#include "features/files/index/files_queries.h"

namespace ombrel::files {
namespace {

constexpr std::chrono::milliseconds kWaitingGap{2000};

std::vector<std::string> idsOfKey(const std::string& key) {
  Json list = Json::parse(key, nullptr, false);
  if (!list.is_array()) throw std::invalid_argument("waiting files key is not a list");
  std::vector<std::string> ids;
  for (const auto& id : list) {
    if (!id.is_string()) throw std::invalid_argument("waiting files key holds an id that is not text");
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

}  // namespace

std::string filesWaitingKey(const std::vector<std::string>& collectionIds) {
  return compactJson(Json(collectionIds));
}

StreamHandle FilesWaitingNotifier::open(Ref& ref, StreamSink<WaitingPlainFiles> sink) {
  auto db = ref.watch(databaseProvider);
  std::vector<std::string> ids = idsOfKey(key_);
  if (ids.empty() || !db) return justValue(std::make_shared<const std::vector<WaitingPlainFile>>(), sink);
  ThrottleOptions<WaitingPlainFiles> options;
  options.minGap = [](const WaitingPlainFiles&) { return kWaitingGap; };
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<WaitingPlainFiles>(
      *db, sync::db::TableSet{"upload_queue"},
      [ids](sync::db::DbContext& context) -> WaitingPlainFiles {
        return std::make_shared<const std::vector<WaitingPlainFile>>(loadWaitingPlainFilesIn(context, ids));
      },
      sink.onValue, sink.onError, std::move(options)));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

const NotifierProviderFamily<FilesWaitingNotifier, std::string> filesWaitingProvider(
    "filesWaitingProvider",
    [](const std::string& key) { return std::make_unique<FilesWaitingNotifier>(key); }, Lifetime::keep);

}  // namespace ombrel::files
