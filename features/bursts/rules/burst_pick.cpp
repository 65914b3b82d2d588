/*
 * Proposes one frame of a burst by trying its rules from the strongest to the weakest: the user's
 * own marks, a merged picture, the looks, then size and position. The first rule that yields a
 * frame ends the search. The looks serve twice, once to break a tie among frames the user marked
 * alike and once as a rule over the whole burst. Where they decide nothing, the largest file
 * settles the tie and bestBurstFrame settles the whole burst.
 */
#include "features/bursts/rules/burst_pick.h"

#include <algorithm>
#include <limits>
#include <span>

#include "features/bursts/rules/burst_rule.h"

namespace ombrel::bursts {

namespace {

// The least ratio of the highest sharpness to the next one for a frame to win by it: 106 against
// 100 is enough, 105.9 is not.
constexpr double kStandsOut = 1.06;
// The share of the best face score the sharpest frame must reach to keep its claim: with a best
// score of 0.9 that is 0.855.
constexpr double kFacesClose = 0.95;
// The lead the best faces need once the sharpest frame is that close: 1.0 against 0.97 is about
// 1.031 and decides nothing.
constexpr double kFacesDecide = 1.05;

// The largest file among the frames; the first of equal sizes.
const BurstShot& largestOf(const std::vector<const BurstShot*>& frames) {
  // Needs at least one frame; suggestBurstFrame calls this only with candidates left.
  const BurstShot* best = frames.front();
  for (const BurstShot* f : frames)
    if (f->sizeBytes > best->sizeBytes) best = f;
  return *best;
}

// pickByLooks wants a vector of frames, the candidates are pointers. Its result owns a copy of the
// id, so these copies may die after the call.
std::vector<BurstShot> copiesOf(const std::vector<const BurstShot*>& frames) {
  std::vector<BurstShot> out;
  out.reserve(frames.size());
  for (const BurstShot* f : frames)
    out.push_back(*f);
  return out;
}

}  // namespace

std::string_view burstReasonLabel(BurstReason reason) {
  switch (reason) {
    case BurstReason::favorite:
      return "Your favorite";
    case BurstReason::rating:
      return "Rated highest";
    case BurstReason::merged:
      return "Merged from the frames";
    case BurstReason::faces:
      return "Faces look best";
    case BurstReason::sharpest:
      return "Sharpest";
    case BurstReason::largest:
      return "Largest file";
    case BurstReason::middle:
      break;
  }
  return "Middle frame";
}

std::pair<size_t, double> bestOf(const std::vector<double>& values) {
  size_t best = 0;
  for (size_t i = 1; i < values.size(); ++i)
    if (values[i] > values[best]) best = i;
  // Starts below 0, so a lone value gives infinity rather than a division.
  double runnerUp = -1;
  for (size_t i = 0; i < values.size(); ++i)
    if (i != best) runnerUp = std::max(runnerUp, values[i]);
  const double ratio = runnerUp > 0 ? values[best] / runnerUp : std::numeric_limits<double>::infinity();
  return {best, ratio};
}

std::optional<std::pair<std::string, BurstReason>> pickByLooks(const std::vector<BurstShot>& frames,
                                                               const FrameLooks& looks, bool facesKnown) {
  if (frames.empty()) return std::nullopt;
  std::vector<const FrameLook*> found;
  found.reserve(frames.size());
  for (const BurstShot& f : frames) {
    auto it = looks.find(f.id);
    // Scores are relative to the whole set, so a frame without a look leaves nothing to compare
    // fairly.
    if (it == looks.end()) return std::nullopt;
    found.push_back(&it->second);
  }
  std::vector<double> sharpness;
  size_t faceCount = 0;
  double sharpestFace = 0;
  for (const FrameLook* look : found) {
    sharpness.push_back(look->sharpness);
    faceCount = std::max(faceCount, look->faces.size());
    for (const auto& [quality, faceSharpness] : look->faces)
      sharpestFace = std::max(sharpestFace, faceSharpness);
  }
  const auto [sharpest, sharpRatio] = bestOf(sharpness);
  const bool standsOut = sharpRatio >= kStandsOut;
  const auto sharpestPick = std::make_pair(frames[sharpest].id, BurstReason::sharpest);

  if (facesKnown && faceCount > 0) {
    std::vector<double> scores;
    for (const FrameLook* look : found) {
      double sum = 0;
      for (const auto& [quality, faceSharpness] : look->faces) {
        // Half of a face's quality counts at any sharpness, the other half in proportion to the
        // sharpest face of the set. Quality 0.1 at sharpness 10, beside a face at 50, adds 0.1 *
        // (0.5 + 0.5 * 0.2) = 0.06.
        const double r = sharpestFace > 0 ? faceSharpness / sharpestFace : 0;
        sum += quality * (0.5 + 0.5 * r);
      }
      // Divided by the largest face count of the set, not the frame's own: a frame that misses a
      // face pays for it.
      scores.push_back(sum / double(faceCount));
    }
    const auto [bestFaces, faceRatio] = bestOf(scores);
    const auto facesPick = std::make_pair(frames[bestFaces].id, BurstReason::faces);
    if (scores[sharpest] >= kFacesClose * scores[bestFaces]) {
      if (standsOut) return sharpestPick;
      if (faceRatio < kFacesDecide) return std::nullopt;
      return facesPick;
    }
    return facesPick;
  }
  if (standsOut) return sharpestPick;
  return std::nullopt;
}

BurstSuggestion suggestBurstFrame(const std::vector<BurstShot>& frames, const FrameLooks& looks,
                                  bool facesKnown) {
  if (frames.empty()) return {};

  std::vector<const BurstShot*> candidates;
  for (const BurstShot& f : frames)
    if (f.favorite) candidates.push_back(&f);
  const bool favorites = !candidates.empty();
  if (!favorites) {
    int highest = 0;
    for (const BurstShot& f : frames)
      highest = std::max(highest, f.rating);
    if (highest > 0)
      for (const BurstShot& f : frames)
        if (f.rating == highest) candidates.push_back(&f);
  }
  if (!candidates.empty()) {
    const BurstReason reason = favorites ? BurstReason::favorite : BurstReason::rating;
    int top = candidates.front()->rating;
    for (const BurstShot* f : candidates)
      top = std::max(top, f->rating);
    // Ratings split favourites too: of two rated 3 and 5 only the second stays. `top` comes from
    // the candidates, so at least one survives.
    std::erase_if(candidates, [top](const BurstShot* f) { return f->rating != top; });
    // The looks choose among equals, but the reason given stays the user's mark.
    if (candidates.size() > 1)
      if (auto pick = pickByLooks(copiesOf(candidates), looks, facesKnown)) return {pick->first, reason};
    return {largestOf(candidates).id, reason};
  }

  // Searched from the back: the last merged frame in the list wins.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    if (it->merged) return {it->id, BurstReason::merged};

  if (auto pick = pickByLooks(frames, looks, facesKnown)) return {pick->first, pick->second};

  // Only id, time and size: with nothing marked the finder's pick is the clearly largest file or the
  // middle frame.
  std::vector<BurstFrame> plain(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    plain[i].id = frames[i].id;
    plain[i].captureMs = frames[i].captureMs;
    plain[i].sizeBytes = frames[i].sizeBytes;
  }
  const auto [index, why] = bestBurstFrame(std::span<const BurstFrame>(plain));
  return {frames[size_t(index)].id,
          why == BurstPick::largestFile ? BurstReason::largest : BurstReason::middle};
}

}  // namespace ombrel::bursts
