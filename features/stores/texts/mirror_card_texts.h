#pragma once

// The card of a store that keeps a full copy of the library: how current the copy is, what runs now,
// what went wrong and which deletes it holds back.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_storage/src/mirror/mirror_engine.h"
#include "core_storage/src/mirror/mirror_state.h"

namespace ombrel::stores {

// "1 object", "1,200 objects"; a negative count reads as 0.
std::string objectsText(int64_t n);

struct MirrorCardLine {
  enum class Tone { normal, muted, error };
  std::string text;
  Tone tone = Tone::muted;
  bool operator==(const MirrorCardLine&) const = default;
};

struct MirrorCardView {
  std::string status;
  bool attention = false;
  std::vector<MirrorCardLine> lines;  // under the status, before the figures
  bool progressShown = false;
  double progress = -1;  // -1: running without end
  std::string progressLine;
  std::vector<std::pair<std::string, std::string>> figures;
  std::vector<MirrorCardLine> notes;  // after the figures
  bool canCopy = false;
  std::string releaseLabel;  // empty: no button
};

struct MirrorCardInput {
  std::optional<storage::MirrorState> state;
  bool active = false;     // this store is being copied now
  bool anyActive = false;  // some store is
  std::optional<storage::MirrorProgress> progress;
  bool waitingForUploads = false;
  std::optional<std::string> note;
  int64_t nowMs = 0;
};

MirrorCardView mirrorCardView(const MirrorCardInput& input);
std::string mirrorProblemText(storage::MirrorProblem problem);
std::string deleteHoldText(storage::DeleteHold hold, int64_t held);

}  // namespace ombrel::stores
