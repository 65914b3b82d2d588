#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/library/thumbs/thumb_source.h"
#include "features/timeline/contracts/timeline_contracts.h"
#include "features/timeline/model/timeline_entry.h"
#include "features/timeline/model/timeline_scope.h"
#include "features/viewer/rules/viewer_rules.h"

namespace ombrel::viewer {

// The live facts of the scope the viewer was opened on. Entries are none while the scope loads.
class ViewerEntries {
 public:
  virtual ~ViewerEntries() = default;
  virtual std::optional<TimelineEntry> entryOf(const std::string& id) const = 0;
  // The file left the scope since the viewer opened (deleted on another device, hidden, trashed), so no
  // command may act on it any more.
  virtual bool isGone(const std::string& id) const = 0;
  // Called on the UI thread after every change.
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
  // The thumbnails already in memory; optional.
  std::shared_ptr<library::ThumbSource> thumbs;
  std::shared_ptr<FileActions> actions;
  std::shared_ptr<PendingActions> pending;
  std::function<std::shared_ptr<ViewerEntries>(const TimelineScope& scope)> entriesFor;
  ViewerFeatures features;
};

}  // namespace ombrel::viewer
