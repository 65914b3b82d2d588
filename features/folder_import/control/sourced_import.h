#pragma once

// Imports of files that other parts of the app found on this computer (unpacked chat and Takeout exports,
// memory cards, a shared link's inbox, a camera's pull): each file is staged into the drop inbox, filed
// into its album and queued, all under one upload operation. Blocking: run off the UI thread.
#include "features/folder_import/scan/folder_scanner.h"
#include "features/upload/pipeline/drop_inbox.h"
#include "features/upload/pipeline/upload_source.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::folder_import {

// One album of a sourced import. Its key is also its source key: the same key finds the same album again.
struct SourcedAlbum {
  std::string key;
  std::string name;
  std::optional<std::string> parentKey;
  std::string kind = "album";  // "source" for the top album of a source
};

struct SourcedRequest {
  // Parents before their children.
  std::vector<SourcedAlbum> albums;
  std::map<std::string, std::vector<std::string>> filesByAlbum;
  std::string operationKind;
  std::string operationName;
  // Moves the files into the inbox instead of copying them.
  bool move = false;
  // Told each path as given and its staged copy, one file at a time, on the import's thread.
  std::function<void(const std::string& given, const std::string& staged)> onStaged;
  // Files handled (staged or not) of all.
  std::function<void(int64_t done, int64_t total)> onProgress;
};

struct SourcedImport {
  int64_t queued = 0;
  std::optional<int64_t> operationId;
  // Every album of the request by its key, also the empty ones.
  std::map<std::string, std::string> collections;
  bool operator==(const SourcedImport&) const = default;
};

SourcedImport importSourcedFiles(ScanContext& context, const DropInbox& inbox, const SourcedRequest& request);

struct ContribImport {
  int64_t staged = 0;
  std::optional<int64_t> operationId;
  bool operator==(const ContribImport&) const = default;
};

// Stages the files into the existing album `collectionId`, each contributed one with a `.contrib` note of
// where it came from that its upload reads back, and queues them under one operation of `kind`, named
// `name` or after the files. No operation when nothing could be staged.
ContribImport stageContribution(ScanContext& context, const DropInbox& inbox,
                                const std::vector<std::string>& files, const std::string& collectionId,
                                const std::map<std::string, StagedContrib>& contribs, const std::string& kind,
                                const std::optional<std::string>& name);

// A link's uploads into its album: only photos, videos and raw pictures of `paths` are staged. Fails with
// ScanFailure when the album is missing or deleted.
ContribImport importContributionFiles(ScanContext& context, const DropInbox& inbox,
                                      const std::vector<std::string>& paths, const std::string& collectionId,
                                      const std::map<std::string, StagedContrib>& contribs,
                                      const std::string& kind, const std::optional<std::string>& name);

inline constexpr const char* kContribAlbumGone = "That album is gone. Pick another one.";

// The `.contrib` note's text.
std::string contribNoteText(const StagedContrib& contrib);

}  // namespace ombrel::folder_import
