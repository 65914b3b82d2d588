#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "features/folder_import/scan/folder_scanner.h"
#include "features/settings/storage/largest_list.h"
#include "features/settings/storage/storage_texts.h"

// The storage page's watched values: the figures of the library, what freeing space could release here,
// and every stored original by size.
namespace ombrel::settings::storage {

class StorageView {
 public:
  StorageView() = default;
  StorageView(StorageStats stats, std::vector<SourceRank> sources, int64_t linkCount, int64_t linkBytes);

  const StorageStats& stats() const { return stats_; }
  const std::vector<SourceRank>& sources() const { return sources_; }
  const std::vector<std::string>& largestIds() const { return largestIds_; }
  int64_t linkCount() const { return linkCount_; }
  int64_t linkBytes() const { return linkBytes_; }
  bool operator==(const StorageView&) const = default;

 private:
  StorageStats stats_;
  std::vector<SourceRank> sources_;
  std::vector<std::string> largestIds_;
  int64_t linkCount_ = 0;
  int64_t linkBytes_ = 0;
};

// The kv key under which the Photos library import keeps its source collection.
inline constexpr const char* kPhotosLibrarySourceKey = "sourceCollection:photos:library";

// One run of the view on the database thread. Shared links are not recorded in this index yet: none.
StorageView storageViewIn(sync::db::LibraryDb& db, sync::db::DbContext& context);

class StorageViewNotifier : public StreamNotifier<StorageView> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<StorageView> sink) override;
  bool sameValue(const StorageView& a, const StorageView& b) const override { return a == b; }
};
extern const NotifierProvider<StorageViewNotifier> storageViewProvider;

struct FreeableSpace {
  int64_t bytes = 0;
  std::vector<folder_import::WatchedFolder> folders;
  std::map<std::string, int64_t> byFolder;
};
// The photo folders kept watched (not one-time ones), in list order.
std::vector<folder_import::WatchedFolder> freeableFolders(
    const std::vector<folder_import::WatchedFolder>& all);
// None when no folder qualifies.
extern const FutureProvider<std::optional<FreeableSpace>> freeableSpaceProvider;

class SizedItemsNotifier : public StreamNotifier<SizedItems> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<SizedItems> sink) override;
};
extern const NotifierProvider<SizedItemsNotifier> sizedItemsProvider;

}  // namespace ombrel::settings::storage
