#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/bursts/burst_runs.h"

namespace ombrel {

class LocalCopies;

// The operations of subsystems not built yet that the bars and menus offer. Each is given by its owner
// when it lands; an entry whose operation is absent is not shown.
struct LaterActions {
  using Ids = std::vector<std::string>;
  std::function<void(Ids ids, bool smaller, bool original)> share;
  std::function<void(Ids ids, bool archived)> setArchived;
  std::function<void(Ids ids, bool hidden)> setHidden;
  std::function<void(Ids ids)> compare;
  std::function<void(Ids ids)> merge;
  // Merges a burst's frames into one photo, aligned to `reference` when given.
  std::function<void(Ids frames, std::optional<std::string> reference)> mergeFrames;
  // The Photos timeline's burst runs when some grid already computed them; none otherwise. Asking never
  // starts that work.
  std::function<std::optional<bursts::BurstRuns>()> burstRuns;
  std::function<void(Ids ids)> shareLink;
  std::function<void(Ids ids)> keepIn;
  std::function<void(Ids ids)> enhance;
  std::function<void(Ids ids)> pasteLook;
  std::function<void(std::string id)> copyLook;
  std::function<void(std::string id)> edit;
  std::function<void(std::string id)> info;
  std::function<void(std::string id)> showIn;
  // The copies on this computer: "Show in Files" is offered for a file that has one.
  std::shared_ptr<LocalCopies> localCopies;
  std::function<void(std::string albumId, std::string id)> setCover;
  std::function<bool()> copiedLook;
  // Whether the file's stored edit has adjustments to copy (its tone or brightness).
  std::function<bool(const std::string& id)> copyableLook;
  std::function<bool()> severalStores;
};

// Opens the photo editor on a file; the app's wiring sets it once, none until then.
void setPhotoEditorOpener(std::function<void(std::string id)> open);
const std::function<void(std::string id)>& photoEditorOpener();

// Told by the comparison of the frames its decision trashed and the one kept; answers the action that puts
// the trashed back. Only the viewer passes one, to take them out of its pages.
using BurstPagesApplied =
    std::function<std::function<void()>(const std::vector<std::string>& trashed, const std::string& kept)>;
// Opens the comparison of frames (`picked` false: a burst's frames) or of photos picked in a grid; the
// app's wiring sets it once, none until then.
using BurstOpener =
    std::function<void(std::vector<std::string> ids, bool picked, BurstPagesApplied onApplied)>;
void setBurstOpener(BurstOpener open);
const BurstOpener& burstOpener();
// "Keep in..." for chosen files and whether the library has several stores; the app's wiring sets it
// once, none until then.
struct KeepInOpener {
  std::function<void(std::vector<std::string> ids)> open;
  std::function<bool()> severalStores;
};
void setKeepInOpener(KeepInOpener opener);
const KeepInOpener& keepInOpener();
// "Share link..." for chosen files: the share-link dialog, or why the library cannot make links; the
// app's wiring sets it once, none until then.
void setLinkSharer(std::function<void(std::vector<std::string> ids)> share);
const std::function<void(std::vector<std::string> ids)>& linkSharer();

}  // namespace ombrel
