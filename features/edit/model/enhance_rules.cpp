/*
 * Decides what a batch enhance or paste does to one file's metadata and words the result of the
 * whole batch. enhanceChangeOf and pasteChangeOf write nothing themselves: they return a patch, or
 * the outcome that leaves the file alone, plus the old value for undo. The summaries read the
 * tallied outcomes and mention a group only when it has members, apart from the written count,
 * which is always given.
 */
#include "features/edit/model/enhance_rules.h"

#include <utility>
#include <vector>

namespace ombrel::edit {

std::string enhanceSubject(int written) {
  return std::to_string(written) + (written == 1 ? " photo" : " photos");
}

std::string enhanceSummary(const EnhanceCounts& c) {
  using O = EnhanceOutcome;
  std::vector<std::string> parts;
  if (c.stopped) parts.push_back("Stopped.");
  // Stated even at zero, so the text is never empty. Three written, one same and two videos give
  // "3 photos enhanced. 1 needed no change. 2 videos left as they are."
  parts.push_back(enhanceSubject(c[O::written]) + " enhanced.");
  auto n = [&c](O o) { return std::to_string(c[o]); };
  if (c[O::same] > 0) parts.push_back(n(O::same) + " needed no change.");
  if (c[O::video] > 0)
    parts.push_back(c[O::video] == 1 ? "1 video left as it is." : n(O::video) + " videos left as they are.");
  if (c[O::handMade] > 0)
    parts.push_back(c[O::handMade] == 1 ? "1 photo with its own tone left as it is."
                                        : n(O::handMade) + " photos with their own tone left as they are.");
  if (c[O::tooNew] > 0) parts.push_back(n(O::tooNew) + " left alone, a newer app version wrote them.");
  if (c[O::unavailable] > 0) parts.push_back(n(O::unavailable) + " not available yet.");
  if (c[O::failed] > 0) parts.push_back(n(O::failed) + " could not be enhanced.");
  std::string out;
  for (const auto& p : parts)
    out += (out.empty() ? "" : " ") + p;
  return out;
}

bool enhanceSummaryIsError(const EnhanceCounts& c) {
  // Stopping, videos, unchanged photos and photos with their own tone are ordinary results and do
  // not make the summary an error.
  return c[EnhanceOutcome::tooNew] + c[EnhanceOutcome::unavailable] + c[EnhanceOutcome::failed] > 0;
}

bool removesEnhancement(const std::optional<media::PhotoEdit>& stored) {
  return stored && stored->tone().changesTone() && stored->tone().autoTone;
}

// Crop, angle and brightness carry over. The result is none only when the whole edit is neutral,
// so clearing the tone of a cropped photo still returns an edit with its crop.
std::optional<media::PhotoEdit> withEnhanceTone(const std::optional<media::PhotoEdit>& stored,
                                                const media::PhotoTone& tone) {
  const media::PhotoEdit base = stored.value_or(media::PhotoEdit());
  media::PhotoEdit next(base.crop(), base.angle(), base.brightness(), tone);
  if (next.isNone()) return std::nullopt;
  return next;
}

EnhanceChange enhanceChangeOf(const Json& metadata, const media::PhotoTone& tone) {
  EnhanceChange out;
  // Metadata that is not an object and a missing key both give null, the same value that stands
  // for no edit.
  const Json stored = metadata.is_object() && metadata.contains("edit") ? metadata["edit"] : Json();
  out.before = Json::object();
  // Filled before any return, so undo data is there for skipped files too.
  out.before["edit"] = stored;
  // The string test comes first, so a missing or oddly typed kind is treated as a photo.
  if (metadata.is_object() && metadata.value("kind", Json()).is_string() && metadata["kind"] == "video") {
    out.leftAlone = EnhanceOutcome::video;
    return out;
  }
  // Has to come before fromJson, which reads an unreadable value as no edit; a newer edit could
  // otherwise be overwritten.
  if (media::PhotoEdit::isNewerVersion(stored)) {
    out.leftAlone = EnhanceOutcome::tooNew;
    return out;
  }
  // An unreadable stored value counts as no edit.
  const std::optional<media::PhotoEdit> edit = media::PhotoEdit::fromJson(stored);
  if (media::hasManualTone(edit)) {
    out.leftAlone = EnhanceOutcome::handMade;
    return out;
  }
  const auto next = withEnhanceTone(edit, tone);
  Json patch = Json::object();
  // The null is deliberate: it removes the stored edit, whereas an empty patch object would leave
  // it in place.
  patch["edit"] = next ? next->toJson(stored) : Json();
  out.patch = std::move(patch);
  return out;
}

}  // namespace ombrel::edit

namespace ombrel::edit {

// Says nothing of handMade or stopped. The first sentence always appears, and each later one
// brings its own leading space.
std::string pasteSummary(const EnhanceCounts& c) {
  using O = EnhanceOutcome;
  auto n = [&c](O o) { return std::to_string(c[o]); };
  std::string out = c[O::written] == 1 ? "Adjustments pasted on 1 photo."
                                       : "Adjustments pasted on " + n(O::written) + " photos.";
  if (c[O::same] > 0) out += " " + n(O::same) + " had them already.";
  if (c[O::video] > 0)
    out += c[O::video] == 1 ? " 1 video left as it is." : " " + n(O::video) + " videos left as they are.";
  if (c[O::tooNew] > 0) out += " " + n(O::tooNew) + " left alone, a newer app version wrote them.";
  if (c[O::unavailable] > 0) out += " " + n(O::unavailable) + " not available yet.";
  if (c[O::failed] > 0) out += " " + n(O::failed) + " could not be changed.";
  return out;
}

// Follows the same order as enhanceChangeOf but has no check for a hand-made tone, so a paste
// replaces that as well.
EnhanceChange pasteChangeOf(const Json& metadata, const media::CopiedLook& look) {
  EnhanceChange out;
  const Json stored = metadata.is_object() && metadata.contains("edit") ? metadata["edit"] : Json();
  out.before = Json::object();
  out.before["edit"] = stored;
  if (metadata.is_object() && metadata.value("kind", Json()).is_string() && metadata["kind"] == "video") {
    out.leftAlone = EnhanceOutcome::video;
    return out;
  }
  if (media::PhotoEdit::isNewerVersion(stored)) {
    out.leftAlone = EnhanceOutcome::tooNew;
    return out;
  }
  const std::optional<media::PhotoEdit> edit = media::PhotoEdit::fromJson(stored);
  const media::PhotoEdit next = media::withTone(look, edit);
  // Already there (an unreadable value reads as the neutral edit): nothing to write.
  if (next == edit.value_or(media::PhotoEdit())) return out;
  Json patch = Json::object();
  patch["edit"] = next.isNone() ? Json() : next.toJson(stored);
  out.patch = std::move(patch);
  return out;
}

}  // namespace ombrel::edit
