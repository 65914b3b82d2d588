/*
 * Maps a source kind to the object that serves it, behind one mutex. `buildSourceRegistry` fills a
 * plain map first and wraps it at the end, so no lock is needed while it is built.
 */
#include "features/upload/pipeline/source_registry.h"

namespace ombrel {

std::shared_ptr<UploadSource> UploadSourceRegistry::lookup(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  auto it = sources_.find(kind);
  // The caller gets a shared pointer of its own, so a source replaced meanwhile lives on until its
  // users let go.
  return it == sources_.end() ? nullptr : it->second;
}

void UploadSourceRegistry::registerSource(std::shared_ptr<UploadSource> source) {
  std::lock_guard lock(mutex_);
  auto kind = source->kind();
  sources_[kind] = std::move(source);
}

bool UploadSourceRegistry::registerIfMissing(std::shared_ptr<UploadSource> source) {
  std::lock_guard lock(mutex_);
  // `emplace` leaves an existing entry alone, and `second` tells whether this one went in.
  return sources_.emplace(source->kind(), source).second;
}

std::shared_ptr<UploadSourceRegistry> buildSourceRegistry(const UploadSourceMap& extra,
                                                          StagedFileSource::OnContribution onContribution,
                                                          StagedFileSource::OnPatch onPatch,
                                                          std::optional<std::string> inbox) {
  UploadSourceMap sources;
  sources[source_kind::plainFile] = std::make_shared<StagedPlainFileSource>();
  sources[source_kind::stagedFile] = std::make_shared<StagedFileSource>(
      std::move(onContribution), std::move(onPatch), nullptr, std::move(inbox));
  for (const auto& [kind, source] : extra)
    sources[kind] = source;
  return std::make_shared<UploadSourceRegistry>(std::move(sources));
}

}  // namespace ombrel
