#pragma once

// The Files index and the waiting files of a folder as watched values of the service container: each
// follows the database and starts over on a new one.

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

// The waiting files of some collections, 50 at most; the key is their ids as a JSON list ("" for none).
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
extern const NotifierProviderFamily<FilesWaitingNotifier, std::string> filesWaitingProvider;

}  // namespace ombrel::files
