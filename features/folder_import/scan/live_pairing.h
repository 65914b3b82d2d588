#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/upload/pipeline/upload_pipeline.h"

namespace ombrel::folder_import {

// What the pairing test reads of one library file.
struct PairFacts {
  std::string kind;
  std::optional<int64_t> captureMs;
  std::optional<std::string> captureSource;
  std::optional<int64_t> durationMs;
};

// Times that were guessed rather than read from the media.
bool isWeakPairingSource(const std::optional<std::string>& source);

// A still and a clip that a camera made as one live photo: real capture times at most 3 s apart and a clip
// of at most 6 s.
bool isLivePair(const PairFacts& still, const PairFacts& clip);

// The paths tried as the other half of `path`, in order; empty when its extension is neither a still's nor
// a clip's. Only the lower- and upper-case forms of each extension are tried.
std::vector<std::string> partnerPathsOf(const std::string& path, bool& isStill);

// Joins the still and the clip of a live photo that a watched folder delivered as two files, once both are
// in the library: both get a common live-pair id in their metadata, the clip the role "clip".
class FolderLivePairing {
 public:
  FolderLivePairing(sync::db::LibraryDb& db, MetadataWriter& writer) : db_(db), writer_(writer) {}
  void pair(const std::string& path);

 private:
  struct PairRow {
    std::string fileId;
    PairFacts facts;
    std::optional<std::string> pairId;
    std::optional<std::string> pairRole;
  };
  std::optional<std::string> companionOf(const std::string& path);
  std::optional<PairRow> rowFor(const std::string& path);

  sync::db::LibraryDb& db_;
  MetadataWriter& writer_;
};

}  // namespace ombrel::folder_import
