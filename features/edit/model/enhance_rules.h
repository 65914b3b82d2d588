#pragma once

#include <array>
#include <optional>
#include <string>

#include "core_base/src/json.h"
#include "core_media/src/edit/photo_edit.h"

// What Enhance decides for a photo and says about a batch, without the toolkit.
namespace ombrel::edit {

enum class EnhanceOutcome { written, same, video, handMade, tooNew, unavailable, failed };

struct EnhanceCounts {
  std::array<int, 7> counts{};
  bool stopped = false;
  int& operator[](EnhanceOutcome o) { return counts[size_t(o)]; }
  int operator[](EnhanceOutcome o) const { return counts[size_t(o)]; }
};

// The batch's one-line summary, as its toast shows it.
std::string enhanceSummary(const EnhanceCounts& counts);
// The summary is an error when some photos were left for a reason the user may want to look at.
bool enhanceSummaryIsError(const EnhanceCounts& counts);
// "1 photo", "3 photos".
std::string enhanceSubject(int written);

// The one-photo toggle takes a stored automatic tone off instead of computing one.
bool removesEnhancement(const std::optional<media::PhotoEdit>& stored);
// The stored edit (or the neutral one) with its tone replaced; none when that changes nothing.
std::optional<media::PhotoEdit> withEnhanceTone(const std::optional<media::PhotoEdit>& stored,
                                                const media::PhotoTone& tone);

// A batch's change of one file's metadata map: the patch to write ({"edit": value}, null removing the edit),
// or the outcome that leaves the file alone. `before` is {"edit": the stored value} for undo, null when the
// file had none.
struct EnhanceChange {
  std::optional<Json> patch;
  std::optional<EnhanceOutcome> leftAlone;
  Json before;
};
EnhanceChange enhanceChangeOf(const Json& metadata, const media::PhotoTone& tone);

}  // namespace ombrel::edit

namespace ombrel::edit {

// A paste's one-line summary; outcomes are those of Enhance without `handMade`.
std::string pasteSummary(const EnhanceCounts& counts);
// A paste's change of one file's metadata: the copied look on the stored edit, whose crop and angle stay.
// A file that has the look already is left alone with no outcome (it counts as `same`).
EnhanceChange pasteChangeOf(const Json& metadata, const media::CopiedLook& look);

}  // namespace ombrel::edit
