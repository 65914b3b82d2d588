#pragma once

// Which photos of a timeline form a burst, and which frame a burst shows first. Pure; safe on any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"
#include "features/duplicates/match/near_groups.h"
#include "features/timeline/model/timeline_snapshot.h"

namespace ombrel::bursts {

// One photo of a possible burst. The frame borrows its print: `gray` stays valid while the frame is used.
struct BurstFrame {
  std::string id;
  int64_t captureMs = 0;
  // The day section that holds the frame; 0 where sections do not matter.
  int section = 0;
  // The 256-byte grey grid, or empty.
  ByteView gray;
  int64_t width = 0;
  int64_t height = 0;
  int64_t sizeBytes = 0;
  std::optional<std::string> fileName;
  bool favorite = false;
  int rating = 0;
  bool paired = false;
  // Carries a merge mark with at least one frame.
  bool merged = false;
  // Follows the previous candidate of its section and is tied to it by merge marks.
  bool linked = false;

  // The print has enough contrast to be compared.
  bool usable() const;

  // What the name tells, as burstIdOf and sameBurstName read it. A run compares each frame with its
  // neighbours: worked out once a frame, on first use (the name is not changed after).
  struct NameFacts {
    bool named = false;  // a stem to compare; sameBurstName holds for any name against none
    std::optional<std::string> burstId;
    std::string extension;  // jpeg and jpe read as jpg
    std::string letters;    // the stem's letters, lower-cased
  };
  const NameFacts& nameFacts() const;

 private:
  mutable std::optional<bool> usable_;
  mutable std::optional<NameFacts> names_;
};

// A frame list; an empty slot is a break no run spans.
using BurstFrames = std::vector<std::optional<BurstFrame>>;

// Positions in a frame list: start .. end - 1, and the frame shown first.
struct BurstRun {
  int start = 0;
  int end = 0;
  int pick = 0;
  bool operator==(const BurstRun&) const = default;
};

// Why a run's frame was chosen.
enum class BurstPick { marked, merged, largestFile, middle };

inline constexpr int64_t kBurstGapMs = 3000;

// A still photo the grid shows (not a video, not waiting for upload, not a plain file).
bool isBurstCandidate(const TimelineEntry& entry);
// The entry at `position` of the section is a candidate with a candidate neighbour in the section at
// most 3 s away.
bool burstNeighbourWithin3s(const std::vector<TimelineEntry>& entries, const DaySection& section,
                            int position);
bool burstNeighbourWithin3s(const EntryRows& entries, const DaySection& section, int position);
bool sameSectionWithin3s(int64_t timeA, int sectionA, int64_t timeB, int sectionB);

// The burst id a camera puts into its file names: the digits of "burst12345678", or the part before
// "_burst01"; none for other names.
std::optional<std::string> burstIdOf(const std::optional<std::string>& fileName);
// The names belong to one camera's numbering (same letters of the stem, same format); true when either
// has no name.
bool sameBurstName(const std::optional<std::string>& a, const std::optional<std::string>& b);
BurstFrame::NameFacts burstNameFactsOf(const std::optional<std::string>& fileName);

// Both frames hold 256-byte prints.
bool looksAlike(const BurstFrame& a, const BurstFrame& b, double meanBound, double shiftBound);
// The smallest mean difference of the inner cells when the camera moved by up to one grid cell.
double shiftedGrayDiff(ByteView a, ByteView b);

// `current` continues the run that began at `first` and whose latest unmerged frame is `previous`.
bool continuesBurst(const BurstFrame& first, const BurstFrame& previous, const BurstFrame& current);

// The runs of at least two frames, in order; frames come in grid order (newest first).
std::vector<BurstRun> burstRunsOf(const BurstFrames& frames);

// The frame a run shows first: its position within the frames, and why.
std::pair<int, BurstPick> bestBurstFrame(std::span<const BurstFrame> frames);
std::pair<int, BurstPick> bestBurstFrame(std::span<const std::optional<BurstFrame>> frames);

// A burst offered for clean-up.
struct BurstGroup {
  duplicates::NearGroup group;
  std::string suggested;
  // The suggested frame and every favourite, rated, paired or merged frame.
  std::vector<std::string> keep;
  std::vector<std::string> favorites;
  std::map<std::string, int> ratings;
  std::string key() const { return group.key(); }
};
// Shared and never changed once made, like NearGroupList.
using BurstGroupList = std::shared_ptr<const std::vector<BurstGroup>>;

// The frames in grid order; the group lists them oldest first.
BurstGroup burstGroupOf(const std::vector<BurstFrame>& frames,
                        const std::function<duplicates::NearInput(const BurstFrame&)>& toInput);

}  // namespace ombrel::bursts
