#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/library/thumbs/thumb_source.h"
#include "features/timeline/contracts/timeline_contracts.h"
#include "features/timeline/model/timeline_entry.h"
#include "features/timeline/model/timeline_scope.h"
#include "features/timeline/reveal/grid_reveal.h"
#include "features/trash/confirm/permanent_delete.h"
#include "features/viewer/info/info_rows.h"
#include "features/viewer/motion/photo_motion.h"
#include "features/viewer/rules/viewer_rules.h"
#include "features/viewer/video/video_player.h"

namespace ombrel::viewer {

// The live facts of the scope the viewer was opened on. Entries are none while the scope loads.
class ViewerEntries {
 public:
  virtual ~ViewerEntries() = default;
  virtual std::optional<TimelineEntry> entryOf(const std::string& id) const = 0;
  // The file left the scope since the viewer opened (deleted on another device, hidden, trashed), so no
  // command may act on it any more.
  virtual bool isGone(const std::string& id) const = 0;
  // The upload phase of a file still waiting to upload; none when unknown.
  virtual std::optional<PendingPhase> pendingPhaseOf(const std::string&) const { return std::nullopt; }
  // The file's name from its details, read once; none when they cannot be had.
  virtual QCoro::Task<std::optional<std::string>> fileNameOf(std::string id) = 0;
  // Called on the UI thread after every change.
  void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

 protected:
  void changed() const {
    if (onChanged_) onChanged_();
  }

 private:
  std::function<void()> onChanged_;
};

// Archiving and hiding, from the archive's own part; the viewer offers its action only when given one.
class ViewerArchiveActions {
 public:
  virtual ~ViewerArchiveActions() = default;
  virtual QCoro::Task<> setArchived(std::vector<std::string> ids, bool archived,
                                    std::function<void()> onUndo) = 0;
  virtual QCoro::Task<> setHidden(std::vector<std::string> ids, bool hidden,
                                  std::function<void()> onUndo) = 0;
};

// The enhance toggle, from the automatic tone's part: puts an automatic tone on a photo, or takes it off
// one that has it, and reports its own outcome.
class ViewerEnhancer {
 public:
  virtual ~ViewerEnhancer() = default;
  virtual QCoro::Task<> toggle(std::string id) = 0;
};

// The look clipboard, from the editor's part: copies one photo's adjustments and pastes them onto others,
// each reporting its own outcome.
class ViewerLooks {
 public:
  virtual ~ViewerLooks() = default;
  virtual QCoro::Task<> copy(std::string id) = 0;
  virtual QCoro::Task<> paste(std::vector<std::string> ids) = 0;
  // Whether adjustments are copied and can be pasted.
  virtual bool holdsLook() const = 0;
  // Whether the photo's stored edit has adjustments to copy.
  virtual bool hasLook(const std::string& id) const = 0;
};

// What the info panel reads beside a file's details; the parts whose owners this build lacks answer nothing.
class InfoSources {
 public:
  virtual ~InfoSources() = default;
  // The collections among `ids` that exist and are not deleted, with their parents' names as a path.
  virtual QCoro::Task<std::vector<InfoCollection>> collections(std::vector<std::string> ids) = 0;
  // The library's tags, most used first, for the tag field's suggestions.
  virtual std::vector<std::string> libraryTags() { return {}; }
  // The other places that show the file, seen from no scope in particular; empty when it is gone.
  virtual QCoro::Task<std::vector<PhotoPlace>> placesOf(std::string) { co_return std::vector<PhotoPlace>{}; }
  // Leaves the viewer for one of them, whose grid then brings the file into view.
  virtual void showInPlace(const std::string&, const PhotoPlace&) {}
  // The row of the people in the photo shown, which follows its "fileId" property and lists its "chips";
  // none in a build without people.
  virtual std::unique_ptr<QObject> peopleRow() { return nullptr; }
};

// Town names and the map; without them the panel shows coordinates and offers no "Show on map".
class ViewerPlaces {
 public:
  virtual ~ViewerPlaces() = default;
  // The long label of the town that names a position; none while the places load or when none is near.
  virtual std::optional<std::string> placeLabel(double lat, double lon) = 0;
  // Opens the map on the position, with a pin.
  virtual void showOnMap(double lat, double lon) = 0;
  // Tells `loaded` once the names are there (at once when they already are); holding the result keeps
  // the watch.
  virtual std::shared_ptr<void> whenLoaded(std::function<void()> loaded) {
    (void)loaded;
    return nullptr;
  }
};

// The burst runs of the Photos timeline as the viewer reads them: the last runs computed stay while new
// ones load; none before the first.
class ViewerBursts {
 public:
  virtual ~ViewerBursts() = default;
  // Starts following the runs; the viewer asks only where it shows bursts, so no other scope computes them.
  virtual void watch() {}
  // Whether the grid stacks bursts ("Stack bursts").
  virtual bool stacking() const = 0;
  // The ids of the run holding the file, newest first; none outside every run or before the first runs.
  virtual std::optional<std::vector<std::string>> framesOf(const std::string& id) const = 0;
  // The file carries a burst merge mark.
  virtual bool isMerged(const std::string& id) const = 0;
  // Called on the UI thread after every change of the runs or of the setting.
  void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

 protected:
  void changed() const {
    if (onChanged_) onChanged_();
  }

 private:
  std::function<void()> onChanged_;
};

// What the viewer reads and acts through; the app gives the library's, tests give fakes.
struct ViewerServices {
  std::shared_ptr<MediaFetcher> fetcher;
  // Told once for every file an original() gave when the page stops using it, so the source of a file
  // still waiting to upload is closed again; optional.
  std::function<void(const std::string& id)> originalDone;
  // The thumbnails already in memory; optional.
  std::shared_ptr<library::ThumbSource> thumbs;
  std::shared_ptr<FileActions> actions;
  std::shared_ptr<PendingActions> pending;
  // The clipboard's copies of files; without it nothing is copied.
  std::shared_ptr<PhotoCopies> copies;
  std::function<std::shared_ptr<ViewerEntries>(const TimelineScope& scope)> entriesFor;
  // The info panel's details and the editor's tag reads; without it the panel shows nothing.
  std::shared_ptr<TimelineRepository> repository;
  std::shared_ptr<InfoSources> infoSources;
  std::shared_ptr<ViewerPlaces> places;
  // The copies on this computer; without it the menu offers no "Show in Files".
  std::shared_ptr<LocalCopies> localCopies;
  // Optional parts; without them their actions stay away.
  std::shared_ptr<ViewerArchiveActions> archive;
  std::shared_ptr<ViewerEnhancer> enhancer;
  std::shared_ptr<ViewerLooks> looks;
  // The burst runs and the merge of a burst's frames; without them no burst is shown or merged.
  std::shared_ptr<ViewerBursts> bursts;
  std::shared_ptr<BurstMerger> merger;
  // The platform's video players; without them a video shows its poster alone.
  std::shared_ptr<VideoPlayers> players;
  // Which photos carry a clip; without it (or the players) photos play none.
  std::shared_ptr<ViewerMotions> motions;
  // The question before a file is deleted for good; without it the question names no counts.
  std::function<QCoro::Task<trash::PermanentDeleteQuestion>(std::vector<std::string> ids)> deleteQuestion;
  ViewerFeatures features;
};

}  // namespace ombrel::viewer
