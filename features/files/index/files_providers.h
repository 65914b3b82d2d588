#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/container/stream_notifier.h"
#include "features/files/index/files_index.h"

namespace ombrel::files {

using WaitingPlainFiles = std::shared_ptr<const std::vector<WaitingPlainFile>>;

// The key of filesWaitingProvider for a list of collection ids: the list itself as JSON text, so that an id
// holding a comma (ids come from other devices) stays one id.
std::string filesWaitingKey(const std::vector<std::string>& collectionIds);

// The queued plain files of the collections of one key, row by row, lowest ids first and at most 50,
// following the queue no more often than every 2 s. A key of no ids yields an empty list without a query;
// a key that is not a list of texts fails.
class FilesWaitingNotifier : public StreamNotifier<WaitingPlainFiles> {
 public:
  explicit FilesWaitingNotifier(std::string key) : key_(std::move(key)) {}

 protected:
  StreamHandle open(Ref& ref, StreamSink<WaitingPlainFiles> sink) override;

 private:
  std::string key_;
};

// Members stay when unwatched: the Files screen goes back and forth between a few folders.
extern const NotifierProviderFamily<FilesWaitingNotifier, std::string> filesWaitingProvider;

}  // namespace ombrel::files
