#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "features/upload/pipeline/upload_source.h"

namespace ombrel {

using UploadSourceMap = std::map<std::string, std::shared_ptr<UploadSource>>;

// The upload sources by kind. Thread-safe: rows look sources up while imports register theirs.
class UploadSourceRegistry {
 public:
  explicit UploadSourceRegistry(UploadSourceMap sources = {}) : sources_(std::move(sources)) {}

  // None for a kind nobody registered.
  std::shared_ptr<UploadSource> lookup(const std::string& kind) const;
  // Replaces any source of the same kind.
  void registerSource(std::shared_ptr<UploadSource> source);
  // Registers the source only when its kind is missing; true when it did.
  bool registerIfMissing(std::shared_ptr<UploadSource> source);

 private:
  mutable std::mutex mutex_;
  UploadSourceMap sources_;
};

// The registry with the two built-in sources (the staged one kept to `inbox` when given), then every entry of
// `extra` (which may replace them).
std::shared_ptr<UploadSourceRegistry> buildSourceRegistry(const UploadSourceMap& extra,
                                                          StagedFileSource::OnContribution onContribution,
                                                          StagedFileSource::OnPatch onPatch,
                                                          std::optional<std::string> inbox = std::nullopt);

}  // namespace ombrel
