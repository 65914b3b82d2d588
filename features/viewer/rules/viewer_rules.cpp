/*
 * Decides from a snapshot of the shown item what a command, key or bar button may do, and works
 * out the texts and sizes around the picture. A key press enters at resolveViewerKey, which offers
 * the key's commands to viewerActionFor first and then tries paging, video keys, Enter and ownKey,
 * so a command the item refuses leaves the key to a later stage. The bar builders test the item
 * themselves instead of asking viewerActionFor, so a rule changed in one does not change the
 * other. Only ViewerIds and SecondaryClick keep state between calls.
 */
#include "features/viewer/rules/viewer_rules.h"

#include <QDateTime>
#include <QLocale>
#include <Qt>
#include <algorithm>
#include <cmath>

#include "features/calendar/days/capture_date_time.h"

namespace ombrel::viewer {
namespace {

using C = PhotoCommand;
using K = ViewerKeyAction;

// Both flags are false by default, so an item without an entry can pass; the callers test the
// entry as well.
bool isPhotoLike(const ViewerItem& item) {
  return !item.video && !item.plainFile;
}

ViewerKeyResult handledKey(K action, bool run) {
  return ViewerKeyResult{.handled = true, .run = run, .action = action};
}

// The video keys that also act on repeat: seeking and stepping frames.
std::optional<K> videoRepeatKey(const KeyPress& press) {
  // Letters are matched by key code but punctuation by the typed text, so "<" and ">" do not match
  // here and go on to the speed keys in ownKey.
  if (press.key == Qt::Key_J) return K::videoSeekBack;
  if (press.key == Qt::Key_L) return K::videoSeekForward;
  if (press.text == ",") return K::videoFrameBack;
  if (press.text == ".") return K::videoFrameForward;
  return std::nullopt;
}

std::optional<K> ownKey(const KeyPress& press, const ViewerKeyState& state) {
  const bool video = state.hasVideoKeys;
  switch (press.key) {
    // Escape undoes one layer per press: with the picture zoomed and the inspector open, the zoom
    // goes first, then the inspector, and only then the viewer.
    case Qt::Key_Escape:
      if (state.zoomed) return K::resetZoom;
      if (state.inspectorShown) return K::closeInspector;
      return K::close;
    case Qt::Key_Home:
      return K::goFirst;
    case Qt::Key_End:
      return K::goLast;
    case Qt::Key_H:
      return K::toggleChrome;
    case Qt::Key_Space:
      return video ? K::videoTogglePlay : K::toggleChrome;
    case Qt::Key_K:
      if (video) return K::videoTogglePlay;
      return std::nullopt;
    case Qt::Key_M:
      if (video) return K::videoMute;
      return std::nullopt;
    case Qt::Key_O:
      if (video) return K::videoOpenElsewhere;
      return std::nullopt;
    case Qt::Key_V:
      if (state.hasClip) return K::toggleClip;
      return std::nullopt;
    case Qt::Key_Z:
      if (state.hasZoomSetter) return K::toggleZoom;
      return std::nullopt;
    default:
      break;
  }
  if (video && press.text == "<") return K::videoSlower;
  if (video && press.text == ">") return K::videoFaster;
  // "=" counts as zooming in because on a US keyboard it is the "+" key without Shift.
  if (state.hasZoomSetter && (press.text == "+" || press.text == "=")) return K::zoomIn;
  if (state.hasZoomSetter && press.text == "-") return K::zoomOut;
  return std::nullopt;
}

}  // namespace

std::optional<ViewerAction> viewerActionFor(PhotoCommand command, const ViewerItem& item) {
  using A = ViewerAction;
  // Info and copying come before the pending and trashed tests, which would otherwise refuse them.
  if (command == C::info) {
    if (item.features.info) return A::infoToggle;
    return std::nullopt;
  }
  if (command == C::copy || command == C::copySmaller) {
    // The scope is tested here, not trashed(), so an entry with a trash time shown in another
    // scope can still be copied.
    if (item.scopeKind == TimelineScopeKind::trash || !item.features.copy) return std::nullopt;
    return command == C::copy ? A::copy : A::copySmaller;
  }
  // Must come before the trash command: a pending item can only leave the queue, never be moved to
  // the trash or deleted.
  if (item.pending()) {
    if (command == C::removeFromQueue) return A::removeFromQueue;
    return std::nullopt;
  }
  // While the entry loads, trashed() goes by the scope, so in the trash scope this command already
  // means permanent deletion.
  if (command == C::trash) return item.trashed() ? A::deletePermanently : A::moveToTrash;
  if (item.trashed()) {
    if (command == C::restore) return A::restore;
    return std::nullopt;
  }
  // A::rate does not carry the rating; it has to be read from the command.
  if (ratingOf(command)) {
    if (item.features.rating) return A::rate;
    return std::nullopt;
  }
  switch (command) {
    case C::favorite:
      if (item.entry) return A::favorite;
      return std::nullopt;
    // This and the next three need no entry, so they also work while the snapshot loads.
    case C::addToAlbum:
      return A::addToAlbum;
    case C::exportCopy:
      return A::exportCopy;
    case C::setDate:
      return A::setDate;
    case C::editDetails:
      return A::editDetails;
    case C::rotate:
      if (!item.video && item.features.rotate) return A::rotate;
      return std::nullopt;
    case C::enhance:
      if (!item.video && item.features.enhance) return A::enhance;
      return std::nullopt;
    case C::copyAdjustments:
      if (!item.video && item.features.lookClipboard) return A::copyAdjustments;
      return std::nullopt;
    case C::pasteAdjustments:
      if (!item.video && item.features.lookClipboard && item.lookCopied) return A::pasteAdjustments;
      return std::nullopt;
    default:
      // setCover waits for the albums' cover operation; open, confirmDate, the selection and the date
      // jump are the grid's.
      return std::nullopt;
  }
}

ViewerKeyResult resolveViewerKey(const KeyPress& press, const ViewerKeyState& state) {
  if (!press.isDown()) return {};
  // A press that passed isDown() but is not of type down is a repeat. Each stage below chooses
  // whether a repeat runs or is only swallowed.
  const bool down = press.type == KeyPress::Type::down;
  // The first command the item accepts wins. When it accepts none, the key goes on to the stages
  // below.
  for (PhotoCommand command : commandsForKey(press, false)) {
    if (auto action = viewerActionFor(command, state.item)) {
      return ViewerKeyResult{
          .handled = true, .run = down, .action = K::command, .command = command, .commandAction = action};
    }
  }
  // Tested after the commands, so shortcuts with Ctrl or Alt still work, while Ctrl+Left does not
  // page. Shift is not tested.
  if (press.ctrl || press.alt) return {};
  // Runs on repeats too, so holding the key keeps paging.
  if (press.key == Qt::Key_Left || press.key == Qt::Key_PageUp) return handledKey(K::stepBack, true);
  if (press.key == Qt::Key_Right || press.key == Qt::Key_PageDown) return handledKey(K::stepForward, true);
  if (state.hasVideoKeys) {
    if (auto key = videoRepeatKey(press)) return handledKey(*key, true);
  }
  const bool enter = press.key == Qt::Key_Return || press.key == Qt::Key_Enter;
  // Left unhandled for the focused control. This has to precede both the editor on Enter and the
  // Space case in ownKey.
  if ((enter || press.key == Qt::Key_Space) && state.controlWouldActivate) return {};
  if (enter) {
    const ViewerItem& item = state.item;
    // With an entry, trashed() looks only at its trash time, so the trash scope is excluded
    // separately.
    if (item.features.editor && item.entry && !item.pending() && !item.trashed() && isPhotoLike(item) &&
        item.scopeKind != TimelineScopeKind::trash) {
      return handledKey(K::openEditor, down);
    }
    return {};
  }
  // A held key is swallowed but runs once; otherwise holding H would flicker the chrome.
  if (auto action = ownKey(press, state)) return handledKey(*action, down);
  return {};
}

// A window 650 wide is stacked at height 800 but a single row at 450; from 700 wide the height no
// longer matters.
BarLayout barLayoutFor(double width, double height) {
  if (width < 400) return BarLayout::icons;
  if (width >= 700) return BarLayout::inlineRow;
  return height >= 500 ? BarLayout::stacked : BarLayout::inlineRow;
}

// Text scale 1 gives 42 + 20 = 62; scale 1.33 gives 26.6, rounded up to 27, so 69.
double viewerBarHeight(BarLayout layout, double textScale) {
  if (layout != BarLayout::stacked) return 48;
  // A line of 16-point text is 1.25 of its size high.
  return 42 + std::ceil(16 * 1.25 * textScale);
}

std::string tooltipOf(const BarButton& button) {
  return button.key ? button.label + " (" + *button.key + ")" : button.label;
}

bool showsBursts(const TimelineScope& scope, bool stacking) {
  return stacking && scope.kind() == TimelineScopeKind::timeline && !scope.hasFilters();
}

std::vector<BarButton> topBarButtons(const TopBarState& state) {
  const ViewerItem& item = state.item;
  const bool known = item.entry.has_value();
  std::vector<BarButton> out;
  const bool favourite = known && item.entry->favorite;
  // Stays in the row but disabled without an entry or for a pending item; the other buttons are
  // left out when they do not apply.
  out.push_back(
      {"favorite", favourite ? "favorite" : "favorite_border", "Favorite", "F", known && !item.pending()});
  if (known && !item.pending() && !item.trashed() && isPhotoLike(item) && item.features.enhance) {
    if (state.enhancing)
      out.push_back({"enhancing", "autorenew", "Enhancing…", std::nullopt, true});
    else
      out.push_back(
          {"enhance", state.autoToned ? "auto_awesome" : "auto_fix_normal", "Enhance", "Shift+E", true});
  }
  // Merging, the motion clip and rotating need the wide bar; the remaining buttons show at any
  // width.
  if (state.wide && state.burstFrames && !state.mergedRun && state.canMerge && known && !item.pending() &&
      !item.trashed() && isPhotoLike(item))
    out.push_back({"mergeBurst", "layers", "Merge into one photo", std::nullopt, true});
  if (state.wide && state.clipLabel)
    out.push_back({"motion", "motion_photos_on", "Play the " + *state.clipLabel, "V", true});
  if (state.wide && known && !item.pending() && !item.trashed() && !item.video && item.features.rotate)
    out.push_back({"rotate", "rotate_right", "Rotate", "Shift+R", true});
  if (item.features.info)
    out.push_back({"info", state.inspectorShown ? "info" : "info_outline", "Info", "I", true});
  if (item.features.menu) out.push_back({"more", "more_vert", "More", std::nullopt, true});
  return out;
}

std::string waitingText(PendingPhase phase) {
  switch (phase) {
    case PendingPhase::uploading:
      return "Uploading from this device";
    case PendingPhase::failed:
      return "Upload failed. See Failed uploads.";
    case PendingPhase::waiting:
      break;
  }
  return "Waiting to upload. Not in the library yet.";
}

// bottomBarActions picks its icon by comparing these exact words, so a reworded label must be
// changed there too, or the icon falls back to "archive".
std::string archiveLabel(TimelineScopeKind kind) {
  if (kind == TimelineScopeKind::archived) return "Unarchive";
  if (kind == TimelineScopeKind::hidden) return "Unhide";
  return "Archive";
}

std::vector<BarButton> bottomBarActions(const ViewerItem& item) {
  // Pending is tested before trashed, in the same order as viewerActionFor.
  if (item.pending()) return {{"removeFromQueue", "cloud_off", "Remove from queue", "X", true}};
  if (item.trashed()) {
    return {{"restore", "restore_from_trash", "Restore", "R", true},
            {"deletePermanently", "delete_forever", "Delete", "Delete", true}};
  }
  std::vector<BarButton> out;
  out.push_back({"addToAlbum", "photo_album", "Album", "A", true});
  if (item.entry && isPhotoLike(item) && item.features.editor)
    out.push_back({"edit", "tune", "Edit", "Return", true});
  out.push_back({"exportCopy", "file_download", "Export", "E", true});
  if (item.features.archive) {
    const std::string label = archiveLabel(item.scopeKind);
    out.push_back({"archive",
                   label == "Unhide"      ? "visibility"
                   : label == "Unarchive" ? "unarchive"
                                          : "archive",
                   label, std::nullopt, true});
  }
  out.push_back({"trash", "delete", "Trash", "Delete", true});
  return out;
}

// At width 450 the time shows only without a place; from 560 it shows either way.
std::string titleDatePattern(double width, bool hasPlace) {
  if (width >= 560 || (width >= 400 && !hasPlace)) return "d MMM yyyy, HH:mm";
  return "d MMM yyyy";
}

std::string titleDate(std::optional<int64_t> captureMs, std::optional<int64_t> tzOffsetMin,
                      const std::string& pattern) {
  // A capture time of 0 counts as unknown, so no 1970 date appears for it.
  if (!captureMs || *captureMs == 0) return {};
  const QDateTime at = captureDateTime(*captureMs, tzOffsetMin);
  // The C locale keeps month names in English whatever the system language.
  return QLocale::c().toString(at, QString::fromStdString(pattern)).toStdString();
}

std::string positionText(int index, int count) {
  return std::to_string(index + 1) + " / " + std::to_string(count);
}

std::string titleDetails(const std::string& date, const std::optional<std::string>& place) {
  if (date.empty()) return place.value_or("");
  if (!place || place->empty()) return date;
  return date + " · " + *place;
}

// The crop is taken in the unturned frame, so it must come before the swap. 4000 x 3000 with one
// turn gives 3000 x 4000; -1 turns also swaps, since -1 % 2 is -1, not 0.
SizeD fitSizeInto(SizeD size, const std::optional<media::PhotoEdit>& edit, int quarterTurns) {
  if (edit) {
    const media::PixelRect kept = edit->outputRect({size.width, size.height});
    size = {kept.width(), kept.height()};
  }
  if (quarterTurns % 2 != 0) return {size.height, size.width};
  return size;
}

media::PhotoTone toneOf(const std::optional<media::PhotoEdit>& edit) {
  return edit ? edit->tone() : media::PhotoTone{};
}

bool hasToneOrBrightness(const std::optional<media::PhotoEdit>& edit) {
  return edit && (edit->brightness() != 0 || !edit->tone().isNone());
}

PictureGeometry geometryOf(const std::optional<media::PhotoEdit>& edit, int quarterTurns) {
  // C++ remainders keep the sign, hence the added 4: turns of -1, 3 and 7 all become 3, so equal
  // geometries compare equal.
  PictureGeometry geometry{.quarterTurns = ((quarterTurns % 4) + 4) % 4};
  if (edit) {
    geometry.crop = edit->crop();
    geometry.angle = edit->angle();
  }
  return geometry;
}

int decodeSideLimit(std::optional<double> largestDisplaySide) {
  constexpr int kMost = 4096;
  if (!largestDisplaySide || !std::isfinite(*largestDisplaySide) || *largestDisplaySide <= 0) return kMost;
  // The minimum is taken as a double before the cast, so a huge side cannot overflow int. 1440
  // gives 2880; 2560 would give 5120 and is held at 4096.
  return static_cast<int>(std::min<double>(kMost, std::ceil(*largestDisplaySide * 2)));
}

// The aspect is width over height. Aspect 1.5 in a 1200 x 600 box: 1200 / 1.5 = 800 is too high,
// so the height decides and the result is 900 x 600.
SizeD containSize(double aspect, SizeD box) {
  if (aspect <= 0 || box.height <= 0) return {0, 0};
  if (box.width / aspect >= box.height) return {box.height * aspect, box.height};
  return {box.width, box.width / aspect};
}

// The same test with the branches swapped: aspect 1.5 over 1200 x 600 gives 1200 x 800.
SizeD coverSize(double aspect, SizeD box) {
  if (aspect <= 0 || box.height <= 0) return {0, 0};
  if (box.width / aspect >= box.height) return {box.width, box.width / aspect};
  return {box.height * aspect, box.height};
}

std::string formatDuration(int64_t milliseconds) {
  // Part seconds are cut off, so 75999 ms shows "1:15"; negative durations show "0:00".
  const int64_t total = std::max<int64_t>(0, milliseconds / 1000);
  const int64_t hours = total / 3600;
  const int64_t minutes = (total / 60) % 60;
  const int64_t seconds = total % 60;
  auto two = [](int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (hours > 0) return std::to_string(hours) + ":" + two(minutes) + ":" + two(seconds);
  return std::to_string(minutes) + ":" + two(seconds);
}

int ringPercent(double fraction) {
  // NaN has to be caught before rounding, as clamp would let it through. Infinity gives 0 too, not
  // 100.
  if (!std::isfinite(fraction)) return 0;
  // Rounds to nearest, so 0.996 already reads 100.
  return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
}

PointD pinchPosition(PointD focal, PointD anchor, PointD position, double currentScale, double newScale) {
  // Written as a negation so that NaN is refused along with 0 and negative scales.
  if (!(currentScale > 0)) return position;
  const double ratio = newScale / currentScale;
  // The offset from the picture's centre to the anchor grows by the ratio and is taken back from
  // the focal point. With position 0 and both points at x = 100, going from scale 1 to 2 puts the
  // centre at 100 - 200 = -100.
  return {focal.x - (anchor.x - position.x) * ratio, focal.y - (anchor.y - position.y) * ratio};
}

// Sets up the invariant the other methods keep and current() relies on: index_ is a valid
// position, or 0 when the list is empty.
ViewerIds::ViewerIds(std::vector<std::string> ids, int index) : ids_(std::move(ids)) {
  index_ = ids_.empty() ? 0 : std::clamp(index, 0, size() - 1);
}

std::optional<std::string> ViewerIds::current() const {
  if (ids_.empty()) return std::nullopt;
  return ids_[static_cast<size_t>(index_)];
}

// A linear search for the first match. insert() refuses duplicates but the constructor does not
// check for them.
int ViewerIds::positionOf(const std::string& id) const {
  auto it = std::find(ids_.begin(), ids_.end(), id);
  return it == ids_.end() ? -1 : static_cast<int>(it - ids_.begin());
}

// Unlike the constructor this refuses an index out of range instead of clamping it. True means the
// position really changed.
bool ViewerIds::setIndex(int index) {
  if (index < 0 || index >= size() || index == index_) return false;
  index_ = index;
  return true;
}

bool ViewerIds::remove(const std::string& id) {
  const int p = positionOf(id);
  if (p < 0) return false;
  ids_.erase(ids_.begin() + p);
  // With a, b, c and c current, removing a moves the index from 2 to 1 to stay on c, while
  // removing c moves it to b. Removing a current b keeps index 1, now c. The max keeps 0 when the
  // list becomes empty.
  if (p < index_ || index_ >= size()) index_ = std::max(0, index_ - 1);
  return true;
}

bool ViewerIds::insert(const std::string& id, int position) {
  if (positionOf(id) >= 0) return false;
  // size() is allowed, one past the last id, so an id removed from the end can return there.
  const int q = std::clamp(position, 0, size());
  ids_.insert(ids_.begin() + q, id);
  index_ = q;
  return true;
}

std::optional<PointD> SecondaryClick::release(PointD at) {
  const auto pressed = pressed_;
  // Forgotten before the distance test, so a release too far away also ends the press and a second
  // release gives nothing.
  pressed_.reset();
  if (!pressed || std::hypot(at.x - pressed->x, at.y - pressed->y) >= kSlop) return std::nullopt;
  return at;
}

}  // namespace ombrel::viewer
