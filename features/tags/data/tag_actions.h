#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "features/timeline/contracts/timeline_contracts.h"
#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// What one rename or removal run did: the earlier tags of each file it wrote, and the files it left alone.
struct TagEditOutcome {
  std::map<std::string, Json> before;
  int64_t tooNew = 0;
  int64_t unavailable = 0;
};

// Renames and removes a tag on files by rewriting their metadata's tag lists, one file at a time, each
// its own metadata write (and op). Errors of the writer other than the per-file outcomes end the run.
class TagActions {
 public:
  // The metadata writer's update; blocking, so it runs on the blocking pool.
  using Update = std::function<MetadataWriteResult(const std::string& fileId, const MetadataChange& change)>;
  using Progress = std::function<void(int64_t done)>;

  explicit TagActions(Update update) : update_(std::move(update)) {}

  // Every spelling of the tag goes.
  QCoro::Task<TagEditOutcome> remove(TagCount tag, std::vector<std::string> fileIds,
                                     Progress onProgress = {});
  // A file that already carries the new name in another spelling keeps its own, once.
  QCoro::Task<TagEditOutcome> rename(TagCount tag, std::vector<std::string> fileIds, std::string newName,
                                     Progress onProgress = {});

 private:
  QCoro::Task<TagEditOutcome> applyToFiles(std::vector<std::string> fileIds,
                                           std::function<Json(const Json& metadata)> patchOf,
                                           Progress onProgress);

  Update update_;
};

}  // namespace ombrel
