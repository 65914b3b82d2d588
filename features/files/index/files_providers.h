#pragma once

// The Files index and the waiting files of some folders as watched values of the service container: each
// follows the database and starts over on a new one. The Files screen and the move picker share them.

#include <memory>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "features/files/index/files_index.h"

namespace ombrel::files {

// The plain files and folders merged with the queued groups; a value only once both have been read,
// then a new one whenever either changes. An error of either is the provider's error.
class FilesIndexNotifier : public StreamNotifier<FilesIndexPtr> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<FilesIndexPtr> sink) override;
};

using WaitingPlainFiles = std::vector<WaitingPlainFile>;

// The queued plain files of the collections of one key (filesWaitingKey), row by row, lowest ids first and
// at most 50, following the queue no more often than every 2 s. A key of no ids yields an empty list
// without a query; a key that is not a JSON list of texts fails.
class FilesWaitingNotifier : public StreamNotifier<WaitingPlainFiles> {
 public:
  explicit FilesWaitingNotifier(std::string key) : key_(std::move(key)) {}

 protected:
  StreamHandle open(Ref& ref, StreamSink<WaitingPlainFiles> sink) override;
  bool sameValue(const WaitingPlainFiles& a, const WaitingPlainFiles& b) const override { return a == b; }

 private:
  std::string key_;
};

extern const NotifierProvider<FilesIndexNotifier> filesIndexProvider;
// Members stay when unwatched: the Files screen goes back and forth between a few folders.
extern const NotifierProviderFamily<FilesWaitingNotifier, std::string> filesWaitingProvider;

}  // namespace ombrel::files
