#pragma once

// The viewer's decisions as plain functions: which action a command or key runs for the item shown,
// which bar buttons exist, how the bottom bar lays out, the title's texts, and the picture arithmetic
// (fitted sizes, the trackpad pinch, the download ring's number).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/key_chords.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "features/timeline/model/pending_index.h"
#include "features/timeline/model/timeline_entry.h"
#include "features/timeline/model/timeline_scope.h"

namespace ombrel::viewer {

// The parts of the viewer that stand on subsystems this build may lack; a missing one keeps its
// commands and buttons away.
struct ViewerFeatures {
  bool info = true;
  bool menu = true;
  // Copying to the clipboard through the library's hand-off.
  bool copy = true;
  bool editor = false;
  bool enhance = false;
  bool archive = false;
  bool lookClipboard = false;
  bool rating = true;
  bool rotate = true;
};

// The item shown, as the commands see it.
struct ViewerItem {
  TimelineScopeKind scopeKind = TimelineScopeKind::timeline;
  bool hasCollection = false;
  // The scope snapshot's entry; none while it loads.
  std::optional<TimelineEntry> entry{};
  // From the snapshot, else from the last entry seen for the id.
  bool video = false;
  bool plainFile = false;
  bool lookCopied = false;
  ViewerFeatures features{};

  bool pending() const { return entry && entry->pending; }
  // Without an entry, everything of the trash scope counts as trashed.
  bool trashed() const {
    return entry ? entry->trashedMs.has_value() : scopeKind == TimelineScopeKind::trash;
  }
};

enum class ViewerAction {
  infoToggle,
  copy,
  copySmaller,
  removeFromQueue,
  deletePermanently,
  moveToTrash,
  restore,
  rate,
  favorite,
  addToAlbum,
  exportCopy,
  setDate,
  editDetails,
  rotate,
  enhance,
  copyAdjustments,
  pasteAdjustments,
  setCover,
};

// The action the viewer runs for a menu or shortcut command on the item, or none.
std::optional<ViewerAction> viewerActionFor(PhotoCommand command, const ViewerItem& item);

enum class ViewerKeyAction {
  none,
  command,
  stepBack,
  stepForward,
  goFirst,
  goLast,
  toggleChrome,
  resetZoom,
  closeInspector,
  close,
  openEditor,
  toggleClip,
  toggleZoom,
  zoomIn,
  zoomOut,
  videoTogglePlay,
  videoMute,
  videoOpenElsewhere,
  videoSlower,
  videoFaster,
  videoSeekBack,
  videoSeekForward,
  videoFrameBack,
  videoFrameForward,
};

struct ViewerKeyState {
  ViewerItem item{};
  bool zoomed = false;
  bool inspectorShown = false;
  bool hasZoomSetter = false;
  bool hasClip = false;
  bool hasVideoKeys = false;
  // Another control than the viewer has the focus and would act on Enter or Space.
  bool controlWouldActivate = false;
};

struct ViewerKeyResult {
  bool handled = false;
  // False for a repeat of a command key: handled, not run again.
  bool run = false;
  ViewerKeyAction action = ViewerKeyAction::none;
  std::optional<PhotoCommand> command{};
  std::optional<ViewerAction> commandAction{};
};

// The viewer's key map, in its order: commands, then paging, video keys, Enter, and its own keys.
ViewerKeyResult resolveViewerKey(const KeyPress& press, const ViewerKeyState& state);

enum class BarLayout { icons, inlineRow, stacked };
// From the window width less its side insets and the window height.
BarLayout barLayoutFor(double width, double height);
// The bottom bar's height: 48, or in the stacked layout 42 plus the height of 16-point text.
double viewerBarHeight(BarLayout layout, double textScale);

struct BarButton {
  std::string name{};  // "back", "favorite", "trash", ...
  std::string icon{};
  std::string label{};
  std::optional<std::string> key{};
  bool enabled = true;
};

// "Favorite (F)", or the label alone without a key.
std::string tooltipOf(const BarButton& button);

struct TopBarState {
  ViewerItem item{};
  bool wide = false;
  bool inspectorShown = false;
  bool autoToned = false;
  bool enhancing = false;
  // The label of the photo's motion clip ("Live Photo", "Motion Photo"); none without one.
  std::optional<std::string> clipLabel{};
  // The frames of the item's burst are known; the run holds a merged photo; a merge can be started.
  bool burstFrames = false;
  bool mergedRun = false;
  bool canMerge = false;
};

// The viewer knows bursts only over the plain timeline with burst stacking on.
bool showsBursts(const TimelineScope& scope, bool stacking);

// The per-item buttons right of the title, left to right (back and the title come first).
std::vector<BarButton> topBarButtons(const TopBarState& state);
// The bottom bar's actions; a pending item gives the waiting label's "Remove from queue" alone.
std::vector<BarButton> bottomBarActions(const ViewerItem& item);
// What the bottom bar says of a file waiting to upload, by its phase.
std::string waitingText(PendingPhase phase);
// "Archive", "Unarchive" or "Unhide" by the scope.
std::string archiveLabel(TimelineScopeKind kind);

// The title's date pattern for a width less the side insets.
std::string titleDatePattern(double width, bool hasPlace);
// The capture date in the pattern, at the wall-clock time where it was taken; empty without a time.
std::string titleDate(std::optional<int64_t> captureMs, std::optional<int64_t> tzOffsetMin,
                      const std::string& pattern);
// "3 / 12".
std::string positionText(int index, int count);
// The date and the place joined by " · "; empty when both are.
std::string titleDetails(const std::string& date, const std::optional<std::string>& place);

struct SizeD {
  double width = 0;
  double height = 0;
  bool operator==(const SizeD&) const = default;
};

// The shown size of a picture of `size` pixels: the part its edit keeps (crop and straightening), then
// turned by quarter turns.
SizeD fitSizeInto(SizeD size, const std::optional<media::PhotoEdit>& edit, int quarterTurns);

// The tone of an edit; the neutral tone without one.
media::PhotoTone toneOf(const std::optional<media::PhotoEdit>& edit);
// Whether comparing with the untoned picture shows anything: the brightness is not 0 or the tone is not
// neutral. Crop, straightening and turns do not count.
bool hasToneOrBrightness(const std::optional<media::PhotoEdit>& edit);
// What the picture's geometry hangs on: the turns, the crop and the straightening angle.
struct PictureGeometry {
  int quarterTurns = 0;
  media::EditCrop crop{};
  double angle = 0;
  bool operator==(const PictureGeometry&) const = default;
};
PictureGeometry geometryOf(const std::optional<media::PhotoEdit>& edit, int quarterTurns);

// The longest side a toned original is decoded to: twice the largest display's longer side in device
// pixels, rounded up, and at most 4096; 4096 when no display is known.
int decodeSideLimit(std::optional<double> largestDisplaySide);
// The largest size of `aspect` inside `box`, and the smallest that covers it.
SizeD containSize(double aspect, SizeD box);
SizeD coverSize(double aspect, SizeD box);

// "1:15", "1:02:05".
std::string formatDuration(int64_t milliseconds);

// The download ring's number: the share done as a whole percentage.
int ringPercent(double fraction);

struct PointD {
  double x = 0;
  double y = 0;
  bool operator==(const PointD&) const = default;
};

// The trackpad pinch: where the picture's centre goes so the point under the fingers at the last update
// moves to where the fingers are now, scaled by the change of scale. Positions relative to the view's
// centre. A current scale of 0 or less leaves the position alone.
PointD pinchPosition(PointD focal, PointD anchor, PointD position, double currentScale, double newScale);

// A click of the secondary button: the press is remembered, and a release less than 18 logical pixels
// from it is a click at the release; a cancelled pointer forgets the press.
class SecondaryClick {
 public:
  static constexpr double kSlop = 18;
  void press(PointD at) { pressed_ = at; }
  // The click's position, or none when the pointer moved too far or nothing was pressed.
  std::optional<PointD> release(PointD at);
  void cancel() { pressed_.reset(); }

 private:
  std::optional<PointD> pressed_;
};

// The ids the viewer pages over, with the current position.
class ViewerIds {
 public:
  ViewerIds(std::vector<std::string> ids, int index);
  const std::vector<std::string>& ids() const { return ids_; }
  int index() const { return index_; }
  int size() const { return static_cast<int>(ids_.size()); }
  bool empty() const { return ids_.empty(); }
  std::optional<std::string> current() const;
  int positionOf(const std::string& id) const;
  bool setIndex(int index);
  // Drops an id: the next item shows when the current one goes, the one before when it was last.
  // False when the list lacks it.
  bool remove(const std::string& id);
  // Puts an id back at its old position (clamped) and makes it current; false when it is there already.
  bool insert(const std::string& id, int position);

 private:
  std::vector<std::string> ids_;
  int index_ = 0;
};

}  // namespace ombrel::viewer
