#pragma once

#include <memory>

#include "features/upload/pipeline/tests/pipeline_rig.h"

namespace ombrel::testing {

// The rig's index as the pending components take it; the rig keeps owning it.
inline std::shared_ptr<sync::db::LibraryDb> sharedIndex(PipelineRig& rig) {
  return std::shared_ptr<sync::db::LibraryDb>(rig.db.get(), [](auto*) {});
}

}  // namespace ombrel::testing
