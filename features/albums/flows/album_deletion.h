#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel {

// Delete only the chosen albums (photos stay, sub-albums move up), or their sub-albums too with the
// photos no other album holds.
enum class AlbumDeletion { albumOnly, withContents };

// What deleting a set of albums does to their photos.
struct AlbumContents {
  std::vector<std::string> leftInNoAlbum;  // in the order first met
  int64_t stays = 0;
  int64_t leftBytes = 0;
  bool operator==(const AlbumContents&) const = default;
};

struct QueuedUploads {
  int64_t count = 0;
  int64_t bytes = 0;
  bool operator==(const QueuedUploads&) const = default;
};

// How many of the photos left in no album exist only in this library, and how long the trash keeps them.
struct OnlyInLibrary {
  int64_t count = 0;
  int64_t retentionDays = 0;
};

// The chosen albums with everything below them, in order; just the chosen ones without a tree.
std::vector<std::string> albumDeletionSet(const sync::CollectionTree* tree,
                                          const std::vector<sync::db::CollectionRow>& albums);

// Device folders never keep an album's photo: only another album does, or, for a photo of a deleted
// device folder, another device folder.
AlbumContents albumContents(sync::db::LibraryDb& db, const std::vector<std::string>& ids);
// Unfinished uploads into the albums that no cancelled operation holds.
QueuedUploads queuedUploadTotals(sync::db::LibraryDb& db, const std::vector<std::string>& ids);

struct AlbumDeletionInput {
  std::vector<std::string> titles;  // of the chosen albums
  AlbumContents contents;
  int64_t inside = 0;
  std::optional<OnlyInLibrary> onlyInLibrary;
  QueuedUploads queued;
  int64_t watched = 0;
};

struct AlbumDeletionChoice {
  AlbumDeletion value;
  std::string title;
  std::vector<std::string> lines;
  bool destructive = false;
  bool keeps = false;
  bool operator==(const AlbumDeletionChoice&) const = default;
};

// A choice between keeping and deleting, or (nothing but the albums to lose) a plain confirmation.
struct AlbumDeletionDialog {
  std::string title;
  std::vector<std::string> notes;
  std::vector<AlbumDeletionChoice> choices;  // keep first; empty for the confirmation
  std::string confirmMessage;                // the confirmation's text, "Delete" confirms
};

AlbumDeletionDialog albumDeletionDialog(const AlbumDeletionInput& input);

// "1 photo", "1,200 photos".
std::string photoCountText(int64_t count);
// The trash entry after a deletion with contents: "Restore 3 photos" and what undoing it says.
std::string albumRestoreLabel(int64_t photos);
std::string albumRestoredMessage(int64_t photos);

}  // namespace ombrel
