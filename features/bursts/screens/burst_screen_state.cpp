/*
 * Turns the frames, their looks and the user's steps into the comparison's state, and that state
 * into pane boxes and the screen's words. Each answer from outside is stored and followed by
 * rebuild(), which sorts the frames, asks for a suggestion and may put it in the panes. The user's
 * first move sets moved_, and from then on no suggestion changes what the panes show. The kept set
 * and the trash list are worked out afresh on each call from the frames and marks. The functions
 * after the class keep no state and work from their arguments alone.
 */
#include "features/bursts/screens/burst_screen_state.h"

#include <qnamespace.h>

#include <algorithm>
#include <cmath>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"

namespace ombrel::bursts {

// Stable, so frames taken in the same millisecond keep the order they came in; the panes refer to
// frames by index.
std::vector<BurstShot> orderFrames(std::vector<BurstShot> shots) {
  std::stable_sort(shots.begin(), shots.end(),
                   [](const BurstShot& a, const BurstShot& b) { return a.captureMs < b.captureMs; });
  return shots;
}

BurstScreenState::BurstScreenState(std::vector<std::string> files, bool picked,
                                   std::optional<std::set<std::string>> kept)
    : files_(std::move(files)), picked_(picked), argsKept_(std::move(kept)) {}

std::string BurstScreenState::key() const {
  std::string out;
  for (const auto& id : files_) {
    if (!out.empty()) out += '|';
    out += id;
  }
  return out;
}

void BurstScreenState::setShots(std::vector<BurstShot> shots) {
  shots_ = std::move(shots);
  shotsFailed_ = false;
  rebuild();
}

// A failure after frames have arrived leaves them on screen; only one before the first answer
// counts as failed.
void BurstScreenState::setShotsFailed() {
  if (!shots_) shotsFailed_ = true;
  rebuild();
}

void BurstScreenState::setLooks(FrameLooks looks, bool facesKnown) {
  looks_ = std::move(looks);
  facesKnown_ = facesKnown;
  looksDone_ = true;
  rebuild();
}

// Old looks are dropped, so the next suggestion rests on the frames alone, and looksDone_ is set
// just as for an answer.
void BurstScreenState::setLooksFailed() {
  looks_.clear();
  facesKnown_ = false;
  looksDone_ = true;
  rebuild();
}

void BurstScreenState::setWaited() {
  waited_ = true;
  rebuild();
}

// Fills only what is still unset, so a later width change or an earlier choice by the user is left
// alone. A wide window starts with two panes and B highlighted, so the arrows step B while A stays
// put.
void BurstScreenState::firstLayout(bool wide) {
  if (!twoPanes_) twoPanes_ = wide;
  if (!highlightA_) highlightA_ = !wide;
}

void BurstScreenState::setAspect(const std::string& id, double aspect) {
  aspects_[id] = aspect;
}

BurstPhase BurstScreenState::phase() const {
  if (!shots_) return shotsFailed_ ? BurstPhase::failed : BurstPhase::loading;
  return frames_.size() < 2 ? BurstPhase::tooFew : BurstPhase::comparing;
}

// Below two frames the suggestion is dropped and the pane indexes stay as they are, possibly out
// of range; shotOf() checks for that.
void BurstScreenState::rebuild() {
  frames_ = shots_ ? orderFrames(*shots_) : std::vector<BurstShot>{};
  if (frames_.size() < 2) {
    suggestion_.reset();
    return;
  }
  suggestion_ = suggestBurstFrame(frames_, looks_, facesKnown_);
  // While the looks are still being measured, a suggestion enters the panes only once the wait is
  // over.
  applySuggestion(measuring() ? waited_ : true);
  // Frames may have gone since the last answer. With A at 3, B at 4 and three frames left, both
  // end at 2.
  const int last = count() - 1;
  aIndex_ = std::clamp(aIndex_, 0, last);
  bIndex_ = std::clamp(bIndex_, 0, last);
}

// Puts a new suggestion in A and its neighbour in B. The same suggestion again changes nothing. B
// takes the next frame, or the previous one at the end: with five frames and the suggestion at 4,
// B gets 3. This needs at least two frames, which rebuild() has checked.
void BurstScreenState::applySuggestion(bool ready) {
  if (moved_ || !ready || !suggestion_ || suggestion_->id == appliedSuggestion_) return;
  for (int i = 0; i < count(); ++i) {
    if (frames_[size_t(i)].id != suggestion_->id) continue;
    appliedSuggestion_ = suggestion_->id;
    aIndex_ = i;
    bIndex_ = i + 1 < count() ? i + 1 : i - 1;
    return;
  }
}

// Holds the reason back during measuring, since the looks may still change it.
std::optional<BurstReason> BurstScreenState::settledReason() const {
  if (!suggestion_ || measuring()) return std::nullopt;
  return suggestion_->reason;
}

// The user's own marks come first, then the marks the screen was opened with, limited to frames
// that are still there.
std::set<std::string> BurstScreenState::kept() const {
  std::set<std::string> out;
  if (keptOverride_) {
    out = *keptOverride_;
  } else if (argsKept_) {
    for (const auto& f : frames_)
      if (argsKept_->count(f.id)) out.insert(f.id);
  }
  // An empty set falls through to the defaults: the suggestion plus each favorite, rated, paired
  // or merged frame. With the suggestion at frame 3 and a rating on frame 5, both are kept.
  if (!out.empty()) return out;
  if (suggestion_) out.insert(suggestion_->id);
  for (const auto& f : frames_)
    if (f.favorite || f.rating > 0 || f.paired || f.merged) out.insert(f.id);
  return out;
}

bool BurstScreenState::comparisonShown() const {
  return appliedSuggestion_ || !measuring() || waited_;
}

// The pointer leads into frames_ and must not be held across a rebuild().
const BurstShot* BurstScreenState::shotOf(bool sideA) const {
  const int i = sideA ? aIndex_ : bIndex_;
  if (i < 0 || i >= count()) return nullptr;
  return &frames_[size_t(i)];
}

std::vector<bool> BurstScreenState::shownSides() const {
  if (twoPanes()) return {true, false};
  return {highlightA()};
}

// Starts from kept(), so the first toggle turns the defaults into fixed marks that later
// suggestions don't alter. Removing the last mark is refused: the marks stay and the text to show
// is returned.
std::optional<std::string> BurstScreenState::toggleKeep(const std::string& id) {
  auto marks = kept();
  if (marks.count(id)) {
    if (marks.size() == 1) return oneStaysToast(words());
    marks.erase(id);
  } else {
    marks.insert(id);
  }
  keptOverride_ = std::move(marks);
  return std::nullopt;
}

// Counts as a move even when the clamp holds the index at either end. The returned index tells the
// caller which tile to scroll to.
std::optional<int> BurstScreenState::stepSide(bool sideA, int delta) {
  if (count() < 2) return std::nullopt;
  moved_ = true;
  highlightA_ = sideA;
  int& index = sideA ? aIndex_ : bIndex_;
  index = std::clamp(index + delta, 0, count() - 1);
  return index;
}

std::optional<int> BurstScreenState::showInHighlighted(int index) {
  if (index < 0 || index >= count()) return std::nullopt;
  // Choosing the frame already shown is no move, so a later suggestion may still change the panes.
  if (index != highlightedIndex()) {
    moved_ = true;
    (highlightA() ? aIndex_ : bIndex_) = index;
  }
  return index;
}

void BurstScreenState::swapSides() {
  moved_ = true;
  // Two panes trade frames and the highlight stays on its side. A single pane shows the
  // highlighted side, so there the highlight flips instead.
  if (!twoPanes_ || *twoPanes_)
    std::swap(aIndex_, bIndex_);
  else
    highlightA_ = !highlightA();
}

void BurstScreenState::highlight(bool sideA) {
  highlightA_ = sideA;
}

void BurstScreenState::setTwoPanes(bool two) {
  twoPanes_ = two;
}

BurstKeyResult BurstScreenState::onKey(const KeyPress& press) {
  BurstKeyResult out;
  if (phase() != BurstPhase::comparing || press.ctrl || press.alt || press.type == KeyPress::Type::up)
    return out;
  const bool arrow = press.key == Qt::Key_Left || press.key == Qt::Key_Right;
  // Only the arrows repeat; a held K would flip the mark back and forth.
  if (press.type == KeyPress::Type::repeat && !arrow) return out;
  out.action = BurstKeyAction::consumed;
  // Plus and minus are matched by text, as their keys differ between keyboard layouts.
  if (press.text == "+" || press.text == "=") {
    out.action = BurstKeyAction::zoomIn;
    return out;
  }
  if (press.text == "-") {
    out.action = BurstKeyAction::zoomOut;
    return out;
  }
  switch (press.key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
      out.scrollTo = stepSide(highlightA(), press.key == Qt::Key_Right ? 1 : -1);
      break;
    case Qt::Key_Escape:
      out.action = BurstKeyAction::leave;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      out.action = BurstKeyAction::finish;
      break;
    case Qt::Key_Tab:
      highlight(!highlightA());
      break;
    case Qt::Key_A:
      highlight(true);
      break;
    case Qt::Key_B:
      highlight(false);
      break;
    case Qt::Key_S:
      swapSides();
      break;
    case Qt::Key_K:
      if (const auto* shot = shotOf(highlightA())) out.toast = toggleKeep(shot->id);
      break;
    case Qt::Key_1:
      setTwoPanes(false);
      break;
    case Qt::Key_2:
      setTwoPanes(true);
      break;
    case Qt::Key_Z:
      out.action = BurstKeyAction::actualPixels;
      break;
    case Qt::Key_0:
      out.action = BurstKeyAction::backToFit;
      break;
    // The action was set to consumed above, so an unknown key has to be handed back here.
    default:
      out.action = BurstKeyAction::ignored;
  }
  return out;
}

std::vector<std::string> BurstScreenState::trashIds() const {
  const auto marks = kept();
  std::vector<std::string> out;
  for (const auto& f : frames_)
    if (!marks.count(f.id)) out.push_back(f.id);
  return out;
}

// Uses the same test as trashIds(), so the size shown fits the frames that go.
int64_t BurstScreenState::trashBytes() const {
  const auto marks = kept();
  int64_t sum = 0;
  for (const auto& f : frames_)
    if (!marks.count(f.id)) sum += f.sizeBytes;
  return sum;
}

std::vector<std::string> BurstScreenState::frameIds() const {
  std::vector<std::string> out;
  for (const auto& f : frames_)
    out.push_back(f.id);
  return out;
}

// The narrowest frame sets the shape of every pane. A reported aspect beats the stored size, and a
// frame with neither counts as 4:3. Frames of 4000x3000 and 3000x4000 give 0.75.
double BurstScreenState::minAspect() const {
  std::optional<double> least;
  for (const auto& f : frames_) {
    double a = 4.0 / 3.0;
    if (auto it = aspects_.find(f.id); it != aspects_.end())
      a = it->second;
    else if (f.width >= 1 && f.height >= 1)
      a = double(f.width) / double(f.height);
    least = least ? std::min(*least, a) : a;
  }
  return least.value_or(4.0 / 3.0);
}

// At text scale 1 this is 40 + 22 = 62, at scale 2 it is 48 + 44 = 92.
double burstCaptionHeight(double textScale) {
  return std::max(40.0, 24 * textScale) + 22 * textScale;
}

namespace {

// A row of n panes of one box each, with their captions, centred in `area`.
void layRow(std::vector<BurstSideBox>& out, const std::vector<bool>& sides, RectD area, double gap,
            double captionH, double minAspect) {
  const double n = double(sides.size());
  const double w = (area.width - gap * (n - 1)) / n;
  const double pictureH = std::max(0.0, area.height - (captionH + 8));
  // The pane is limited by its share of the width or by the height left above the caption. In a
  // 1000x700 area with two panes, gap 12, caption 62 and aspect 0.75, the share is 494 and the
  // height 630, so a pane is 472.5 by 630.
  const double paneW = std::max(0.0, std::min(w, pictureH * minAspect));
  const double paneH = minAspect > 0 ? paneW / minAspect : 0;
  const double panesW = n * paneW + gap * (n - 1);
  const double groupW = std::max(panesW, std::min(n * w, 360.0));
  const double left = area.left + (area.width - groupW) / 2 + (groupW - panesW) / 2;
  const double top = area.top + (area.height - (paneH + 8 + captionH)) / 2;
  for (size_t i = 0; i < sides.size(); ++i) {
    const double x = left + double(i) * (paneW + gap);
    out.push_back({sides[i], {x, top, paneW, paneH}, {x, top + paneH + 8, paneW, captionH}});
  }
}

}  // namespace

std::vector<BurstSideBox> layBurstPanes(const BurstLayoutInput& in) {
  std::vector<BurstSideBox> out;
  const double gap = in.wide ? 12 : 8;
  const double captionH = burstCaptionHeight(in.textScale);
  const RectD all{0, 0, in.area.width, in.area.height};
  if (!in.twoPanes) {
    layRow(out, {in.highlightA}, all, gap, captionH, in.minAspect);
  } else if (in.wide) {
    layRow(out, {true, false}, all, gap, captionH, in.minAspect);
  } else {
    // Narrow windows stack A over B: a height of 608 with gap 8 gives two halves of 300, and B
    // starts at 308.
    const double half = (in.area.height - gap) / 2;
    layRow(out, {true}, {0, 0, in.area.width, half}, gap, captionH, in.minAspect);
    layRow(out, {false}, {0, half + gap, in.area.width, half}, gap, captionH, in.minAspect);
  }
  return out;
}

std::optional<double> stripScrollTarget(double maxExtent, double viewport, double pixels, int count,
                                        int index) {
  if (count < 1) return std::nullopt;
  // The scroll extent plus the viewport is the whole row, shared equally by the tiles. With extent
  // 600, viewport 400 and ten tiles, each takes 100.
  const double item = (maxExtent + viewport) / count;
  const double start = index * item;
  // Half a tile more is scrolled so that the neighbour peeks in. In that row at 300, tile 2
  // scrolls to 150, tile 7 to 450, and tiles 3 to 6 need no scrolling.
  if (start < pixels) return std::max(0.0, start - item / 2);
  if (start + item > pixels + viewport) return std::min(maxExtent, start + 1.5 * item - viewport);
  return std::nullopt;
}

// Expects the frames in capture order, as offsets count from the first. One offset with a part of
// a second gives all the later ones a decimal, so 0, 500 and 1000 ms don't mix styles.
std::vector<std::string> timeOffsetTexts(const std::vector<BurstShot>& frames) {
  std::vector<std::string> out;
  if (frames.empty()) return out;
  const int64_t first = frames.front().captureMs;
  bool whole = true;
  for (const auto& f : frames)
    if ((f.captureMs - first) % 1000 != 0) whole = false;
  for (const auto& f : frames) {
    const int64_t ms = f.captureMs - first;
    if (ms < 1)
      out.push_back("0 s");
    else if (whole)
      out.push_back("+" + formatCount(ms / 1000) + " s");
    else
      out.push_back("+" + fixedDecimals(double(ms) / 1000.0, 1) + " s");
  }
  return out;
}

std::string burstTitle(const BurstWords& w) {
  return w.picked ? "Compare photos" : "Compare frames";
}

std::optional<std::string> burstCountText(const BurstWords& w, int count) {
  if (count < 2) return std::nullopt;
  return formatCount(count) + " " + w.many();
}

std::string captionTitle(const BurstWords& w, int index, int count) {
  return w.One() + " " + std::to_string(index + 1) + " of " + std::to_string(count);
}

std::string captionDetail(const std::string& offset, int64_t sizeBytes) {
  return offset + " · " + formatBytes(sizeBytes);
}

std::optional<std::string> captionNote(const BurstWords& w, std::optional<BurstReason> reason,
                                       bool measuringPick) {
  if (reason) return "Suggested: " + std::string(burstReasonLabel(*reason));
  if (measuringPick) return "Comparing the " + w.many();
  return std::nullopt;
}

std::string withKey(const std::string& label, const std::string& key) {
  return label + " (" + key + ")";
}

// The label names the present state, the tooltip what a press would do.
KeepSwitchText keepSwitchText(const BurstWords& w, bool kept) {
  if (kept) return {"Keep", withKey("Move to the trash", "K")};
  return {"To trash", withKey("Keep this " + w.one(), "K")};
}

std::string keepCheckTooltip(const BurstWords& w, bool kept) {
  return kept ? "Move to the trash" : "Keep this " + w.one();
}

// Both letters appear when the two panes show the same frame.
std::string tileLetters(bool twoPanes, bool inA, bool inB) {
  if (!twoPanes) return {};
  if (inA && inB) return "A B";
  if (inA) return "A";
  if (inB) return "B";
  return {};
}

std::string tileAccessibleLabel(const BurstWords& w, int index, bool kept, bool suggested) {
  return w.One() + " " + std::to_string(index + 1) + ", " + (kept ? "kept" : "goes to the trash") +
         (suggested ? ", suggested" : "");
}

std::string applyBarText(const BurstWords& w, int trashCount, int64_t trashBytes, bool wide) {
  if (trashCount == 0)
    return w.picked ? "Every photo stays." : "Every frame stays, and the burst is not offered again.";
  std::string out = "Frees " + formatBytes(trashBytes) + " once the trash is emptied.";
  if (wide) out += " The kept " + w.one() + " takes over albums, favorite, rating, tags and captions.";
  return out;
}

std::string applyButtonLabel(int keptCount, int trashCount) {
  if (trashCount > 0)
    return "Keep " + formatCount(keptCount) + ", move " + formatCount(trashCount) + " to the trash";
  return "Keep all " + formatCount(keptCount);
}

std::string keyLegendIntro(const BurstWords& w, bool twoPanes) {
  if (twoPanes) return "Click a side to highlight it, then a " + w.one() + " in the row to show it there.";
  return "Click a " + w.one() + " in the row to show it.";
}

// A, B, Tab and S are listed only with two panes, though onKey() takes them with one as well.
std::vector<LegendEntry> keyLegendEntries(bool twoPanes) {
  std::vector<LegendEntry> out;
  out.push_back({{"←", "→"}, twoPanes ? "step the highlighted side" : "step"});
  if (twoPanes) {
    out.push_back({{"A", "B"}, "highlight a side"});
    out.push_back({{"Tab"}, "the other side"});
    out.push_back({{"S"}, "swap"});
  }
  out.push_back({{"K"}, "keep or trash"});
  out.push_back({{"Enter"}, "done"});
  return out;
}

// Until a fit is known there is no ratio to show. A pixel ratio of 0.5 reads as 50 %.
std::string zoomChipLabel(const BurstView& view, const std::optional<PaneFit>& fit) {
  if (!view.zoomed() || !fit) return "Fit";
  return formatCount(std::llround(fit->pixelRatio(view.scale()) * 100)) + " %";
}

std::string zoomChipTooltip(bool zoomed) {
  return zoomed ? withKey("Back to the fit", "0") : withKey("Actual pixels", "Z");
}

std::string oneStaysToast(const BurstWords& w) {
  return "One " + w.one() + " has to stay.";
}

}  // namespace ombrel::bursts
