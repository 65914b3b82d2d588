#pragma once

// The burst screen without the toolkit: the frames in order, which frame each side shows, the keep marks,
// the proposal and when it moves the panes, what the keys do, the layout of the panes and the texts around
// them. Lives as long as the screen.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ui/key_chords.h"
#include "features/bursts/providers/burst_queries.h"
#include "features/bursts/rules/burst_pick.h"
#include "features/bursts/screens/burst_zoom.h"

namespace ombrel::bursts {

// The words that change when the user picked photos rather than opened a burst.
struct BurstWords {
  bool picked = false;
  std::string one() const { return picked ? "photo" : "frame"; }
  std::string One() const { return picked ? "Photo" : "Frame"; }
  std::string many() const { return picked ? "photos" : "frames"; }
};

// By capture time; equal times keep the order given.
std::vector<BurstShot> orderFrames(std::vector<BurstShot> shots);

enum class BurstPhase { loading, failed, tooFew, comparing };

enum class BurstKeyAction { ignored, consumed, leave, finish, actualPixels, backToFit, zoomIn, zoomOut };

struct BurstKeyResult {
  BurstKeyAction action = BurstKeyAction::ignored;
  std::optional<std::string> toast;
  // The row of frames is to bring this index into view.
  std::optional<int> scrollTo;
};

inline constexpr int burstWaitMs = 1500;
inline constexpr double burstWideFrom = 720;

class BurstScreenState {
 public:
  BurstScreenState(std::vector<std::string> files, bool picked,
                   std::optional<std::set<std::string>> kept = std::nullopt);

  const std::vector<std::string>& files() const { return files_; }
  // The providers' key: the files joined with "|".
  std::string key() const;
  BurstWords words() const { return {picked_}; }
  bool picked() const { return picked_; }

  // What the providers answered. Each call rebuilds.
  void setShots(std::vector<BurstShot> shots);
  void setShotsFailed();
  void setLooks(FrameLooks looks, bool facesKnown);
  // The looks could not be measured: the screen carries on without them.
  void setLooksFailed();
  void setWaited();
  // The first layout decides the panes: a wide window starts with two frames and side B highlighted.
  void firstLayout(bool wide);
  void setAspect(const std::string& id, double aspect);

  BurstPhase phase() const;
  const std::vector<BurstShot>& frames() const { return frames_; }
  int count() const { return int(frames_.size()); }
  bool measuring() const { return !looksDone_; }
  const std::optional<BurstSuggestion>& suggestion() const { return suggestion_; }
  // The suggestion's reason once the looks are measured.
  std::optional<BurstReason> settledReason() const;
  std::set<std::string> kept() const;
  bool isKept(const std::string& id) const { return kept().count(id) > 0; }
  // The panes wait up to 1.5 s for the looks before the first proposal shows.
  bool comparisonShown() const;

  int aIndex() const { return aIndex_; }
  int bIndex() const { return bIndex_; }
  bool highlightA() const { return highlightA_.value_or(false); }
  bool highlightSet() const { return highlightA_.has_value(); }
  bool twoPanes() const { return twoPanes_.value_or(true); }
  bool moved() const { return moved_; }
  bool busy() const { return busy_; }
  void setBusy(bool busy) { busy_ = busy; }
  int highlightedIndex() const { return highlightA() ? aIndex_ : bIndex_; }
  // The frame shown on a side.
  const BurstShot* shotOf(bool sideA) const;
  // The sides shown, in layout order.
  std::vector<bool> shownSides() const;

  // Operations; each answers what the screen does beyond its state.
  std::optional<std::string> toggleKeep(const std::string& id);
  std::optional<int> stepSide(bool sideA, int delta);
  std::optional<int> showInHighlighted(int index);
  void swapSides();
  void highlight(bool sideA);
  void setTwoPanes(bool two);
  BurstKeyResult onKey(const KeyPress& press);

  // The frames not kept, in frame order.
  std::vector<std::string> trashIds() const;
  int64_t trashBytes() const;
  std::vector<std::string> frameIds() const;

  // The smallest aspect over all frames, so every pane gets the same box while stepping.
  double minAspect() const;

 private:
  void rebuild();
  void applySuggestion(bool ready);

  std::vector<std::string> files_;
  bool picked_ = false;
  std::optional<std::set<std::string>> argsKept_;

  std::optional<std::vector<BurstShot>> shots_;
  bool shotsFailed_ = false;
  FrameLooks looks_;
  bool facesKnown_ = false;
  bool looksDone_ = false;

  std::vector<BurstShot> frames_;
  std::optional<BurstSuggestion> suggestion_;
  int aIndex_ = 0, bIndex_ = 1;
  std::optional<bool> highlightA_;
  std::optional<bool> twoPanes_;
  bool moved_ = false;
  std::optional<std::string> appliedSuggestion_;
  bool waited_ = false;
  std::map<std::string, double> aspects_;
  std::optional<std::set<std::string>> keptOverride_;
  bool busy_ = false;
};

// The pane boxes and their captions inside the panes area.
struct BurstSideBox {
  bool sideA = true;
  RectD pane;
  RectD caption;
};
struct BurstLayoutInput {
  SizeD area;
  bool wide = true;
  bool twoPanes = true;
  bool highlightA = false;
  double textScale = 1;
  double minAspect = 4.0 / 3.0;
};
std::vector<BurstSideBox> layBurstPanes(const BurstLayoutInput& in);
double burstCaptionHeight(double textScale);

// Where the row of frames scrolls to bring tile `index` into view; none when it is in view.
std::optional<double> stripScrollTarget(double maxExtent, double viewport, double pixels, int count,
                                        int index);

// Texts.
std::vector<std::string> timeOffsetTexts(const std::vector<BurstShot>& frames);
std::string burstTitle(const BurstWords& w);
// The subtitle's count part; the date is added by the screen.
std::optional<std::string> burstCountText(const BurstWords& w, int count);
std::string captionTitle(const BurstWords& w, int index, int count);
std::string captionDetail(const std::string& offset, int64_t sizeBytes);
// The caption's second line: with a reason, "Suggested: " and its label; while measuring the suggestion,
// "Comparing the frames"; else none.
std::optional<std::string> captionNote(const BurstWords& w, std::optional<BurstReason> reason,
                                       bool measuringPick);
struct KeepSwitchText {
  std::string label;
  std::string tooltip;
};
KeepSwitchText keepSwitchText(const BurstWords& w, bool kept);
std::string keepCheckTooltip(const BurstWords& w, bool kept);
// "A", "B", "A B" or nothing.
std::string tileLetters(bool twoPanes, bool inA, bool inB);
std::string tileAccessibleLabel(const BurstWords& w, int index, bool kept, bool suggested);
std::string applyBarText(const BurstWords& w, int trashCount, int64_t trashBytes, bool wide);
std::string applyButtonLabel(int keptCount, int trashCount);
std::string withKey(const std::string& label, const std::string& key);
struct LegendEntry {
  std::vector<std::string> keys;
  std::string meaning;
};
std::string keyLegendIntro(const BurstWords& w, bool twoPanes);
std::vector<LegendEntry> keyLegendEntries(bool twoPanes);
// The zoom chip: "Fit", or the share of actual pixels, "100 %".
std::string zoomChipLabel(const BurstView& view, const std::optional<PaneFit>& fit);
std::string zoomChipTooltip(bool zoomed);
std::string oneStaysToast(const BurstWords& w);

}  // namespace ombrel::bursts
