#pragma once

// The failed uploads as the index holds them, watched: the rows the page lists, the number of failed rows
// that the shell and other pages read, and the album names the rows' sources show. Each query runs again
// when its tables change, at most every 2 s for the queue.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_sync/src/db/upload_queue_queries.h"

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel::diagnostics {

using FailedUploadRows = std::shared_ptr<const std::vector<sync::db::UploadQueueRow>>;
using AlbumNames = std::shared_ptr<const std::map<std::string, std::string>>;

class FailedUploadsNotifier : public StreamNotifier<FailedUploadRows> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<FailedUploadRows> sink) override;
};

class FailedUploadCountNotifier : public StreamNotifier<int64_t> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<int64_t> sink) override;
  bool sameValue(const int64_t& a, const int64_t& b) const override { return a == b; }
};

class CollectionNamesNotifier : public StreamNotifier<AlbumNames> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<AlbumNames> sink) override;
};

extern const NotifierProvider<FailedUploadsNotifier> failedUploadsProvider;
extern const NotifierProvider<FailedUploadCountNotifier> failedUploadCountProvider;
extern const NotifierProvider<CollectionNamesNotifier> collectionNamesProvider;

}  // namespace ombrel::diagnostics
