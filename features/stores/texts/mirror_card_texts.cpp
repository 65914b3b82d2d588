/*
 * Puts the state of a store's full copy into the words its card shows. mirrorCardView assembles
 * the view from one input and calls the smaller functions, which each turn one count, problem or
 * hold into a phrase. Nothing is kept between calls, so equal inputs seen at the same time of day
 * zone give the same card. The status comes from the first matching case, while lines, figures and
 * notes are gathered independently of it and appear in the order they are pushed.
 */
#include "features/stores/texts/mirror_card_texts.h"

#include <QDateTime>
#include <algorithm>

#include "core/ui/count_format.h"
#include "core/ui/date_format.h"
#include "core/ui/relative_time.h"
#include "core/ui/size_format.h"

namespace ombrel::stores {

namespace {

using Tone = MirrorCardLine::Tone;

// Byte and object counts pass through here before formatting, so a negative one shows as nothing
// instead of with a minus sign.
int64_t atLeastZero(int64_t n) {
  return std::max<int64_t>(n, 0);
}

}  // namespace

std::string objectsText(int64_t n) {
  // The clamp comes before the singular test: -5 becomes 0 and reads "0 objects", and just 1 takes
  // the singular.
  n = atLeastZero(n);
  return n == 1 ? "1 object" : formatCount(n) + " objects";
}

std::string mirrorProblemText(storage::MirrorProblem problem) {
  using P = storage::MirrorProblem;
  // There is no default, so a compiler can warn when a new enumerator lacks a text; a value
  // outside the list falls through to the empty string. The sentences promise different things:
  // some say nothing was copied, others speak of deletes alone. A new case needs a promise that
  // fits how far the run gets.
  switch (problem) {
    case P::sourceUnreachable:
      return "The home could not be reached. Nothing was copied or deleted.";
    case P::sourceNoBundle:
      return "The home has no key bundle, so it may have been wiped. Nothing was copied or deleted. To move "
             "to this "
             "store, sign out on each device and join with it.";
    case P::sourceOtherLibrary:
      return "The home holds another library. Nothing was copied or deleted.";
    case P::sourceBundleUnreadable:
      return "The key bundle in the home cannot be read. Nothing was copied or deleted.";
    case P::sourceListingBroken:
      return "The home could not be listed completely. Nothing was deleted.";
    case P::targetUnreachable:
      return "This store could not be reached. Nothing changed on it.";
    case P::targetOtherLibrary:
      return "This store now holds another library. Nothing was written to it.";
    case P::targetBundleUnreadable:
      return "The key bundle in this store cannot be read. Nothing was deleted.";
    case P::targetListingBroken:
      return "This store could not be listed completely. Nothing was deleted.";
    case P::copyFailed:
      return "Copying stopped after repeated failures. The next run goes on where this one stopped. Nothing "
             "was "
             "deleted.";
  }
  return "";
}

// The count goes into every text except the one for primaryEmpty, which holds back everything and
// offers no way round it.
std::string deleteHoldText(storage::DeleteHold hold, int64_t held) {
  const auto n = objectsText(held);
  switch (hold) {
    case storage::DeleteHold::primaryEmpty:
      return "The home holds no files at all, so this store deletes nothing. That cannot be overridden here.";
    case storage::DeleteHold::primaryShrunk:
      return "The home holds less than half of what it once did. " + n +
             " stay here until you say otherwise.";
    case storage::DeleteHold::tooMany:
      return n +
             " are gone from the home, more than a normal clean-up. They stay here until you say otherwise.";
    case storage::DeleteHold::foreignWriter:
      return "This store has op batches the home never showed: another device may be writing to it "
             "directly. " +
             n + " stay until you say otherwise.";
  }
  return "";
}

MirrorCardView mirrorCardView(const MirrorCardInput& input) {
  MirrorCardView view;
  const auto& state = input.state;
  // True once some run has ended, whatever its outcome. It also implies that state holds a value,
  // which the later status branches and the figures rely on when they dereference it.
  const bool finished = state && state->lastFinishedMs;
  // A running copy wins over old trouble: the status stays calm and attention stays false, yet the
  // notes further down still list a recorded problem.
  if (input.active) {
    view.status = "Copying now";
  } else if (!finished) {
    // Before the first finished run a problem alone raises attention; conflicts and holds count
    // from then on.
    view.attention = state && state->problem;
    view.status = view.attention ? "Needs attention" : "Not copied yet";
  } else if (state->problem || state->conflicts > 0 || state->hold) {
    view.attention = true;
    view.status = "Needs attention";
  } else if (state->missingObjects < 1 && state->failedObjects < 1) {
    // Nothing is missing or failed here, so cutOff alone tells a run that ended early from a
    // current copy.
    view.status = storage::cutOff(*state) ? "Stopped part way" : "Up to date";
  } else {
    view.status = formatBytes(atLeastZero(state->missingBytes)) + " behind, " +
                  objectsText(state->missingObjects) + " to copy";
  }
  view.lines.push_back(
      {"Thumbnails, the history and the rest. Photos and files are counted above.", Tone::muted});
  // Looks at the last complete copy, not the last finished run, so a run that ended with gaps does
  // not renew this time. The hint about the 30 minutes appears while no run has finished and none
  // is active.
  if (state && state->lastCompleteMs)
    view.lines.push_back(
        {"Last full copy " + relativeTime(*state->lastCompleteMs, input.nowMs), Tone::muted});
  else if (!finished && !input.active)
    view.lines.push_back({"It copies while the app is open and unlocked, every 30 minutes.", Tone::muted});
  // Progress left over from an earlier run is ignored unless this store is active.
  if (input.active && input.progress) {
    const auto& p = *input.progress;
    view.progressShown = true;
    switch (p.phase) {
      case storage::MirrorPhase::listing:
        view.progressLine = "Comparing both stores, " + objectsText(p.listed) + " so far";
        break;
      case storage::MirrorPhase::copying:
        // Dividing as doubles keeps the fraction: 50 of 200 bytes gives 0.25, where integers would
        // give 0. The clamp holds 210 of 200 at 1.0, and a total of 0 gives -1, the endless bar,
        // instead of a division by zero.
        view.progress =
            p.bytes > 0
                ? std::clamp(static_cast<double>(p.doneBytes) / static_cast<double>(p.bytes), 0.0, 1.0)
                : -1;
        view.progressLine = formatBytes(atLeastZero(p.doneBytes)) + " of " +
                            formatBytes(atLeastZero(p.bytes)) + ", " +
                            formatCount(atLeastZero(p.doneObjects)) + " of " + objectsText(p.objects);
        break;
      case storage::MirrorPhase::deleting:
        view.progressLine = "Removing what has waited long enough";
        break;
    }
  }
  if (!input.active && input.waitingForUploads)
    view.lines.push_back({"Waiting until the uploads are through.", Tone::muted});
  // The full stop is added here, so the note has to come without one.
  if (!input.active && input.note) view.lines.push_back({*input.note + ".", Tone::muted});
  if (finished) {
    view.figures.emplace_back("This store", objectsText(state->targetObjects) + ", " +
                                                formatBytes(atLeastZero(state->targetBytes)));
    view.figures.emplace_back(
        "The home", objectsText(state->sourceObjects) + ", " + formatBytes(atLeastZero(state->sourceBytes)));
    if (!state->pendingDeletes.empty()) {
      // The emptiness test above makes begin() valid. The loop then looks for the smallest time,
      // since the entries are not taken to be in order of time.
      int64_t first = state->pendingDeletes.begin()->second;
      for (const auto& [key, seen] : state->pendingDeletes)
        first = std::min(first, seen);
      // The offset is 30 days in milliseconds, 30 * 24 * 60 * 60 * 1000, and has to agree with the
      // 30 days named in the release label. An object first seen gone on 1 March leaves on 31
      // March.
      const auto date = QDateTime::fromMSecsSinceEpoch(first + 2'592'000'000);
      view.notes.push_back({objectsText(static_cast<int64_t>(state->pendingDeletes.size())) +
                                " gone from the home leave this store, the first on " + formatDate(date) +
                                ".",
                            Tone::muted});
    }
  }
  // Kept outside the finished block, so a first run that never finished can still explain itself.
  if (state) {
    if (state->problem) view.notes.push_back({mirrorProblemText(*state->problem), Tone::error});
    if (state->failedObjects > 0)
      view.notes.push_back(
          {objectsText(state->failedObjects) + " could not be copied. The next run tries again.",
           Tone::error});
    if (state->conflicts > 0)
      view.notes.push_back(
          {objectsText(state->conflicts) +
               " should never change and differ between the two stores. This store keeps its copy.",
           Tone::error});
    if (state->hold) view.notes.push_back({deleteHoldText(*state->hold, state->heldDeletes), Tone::error});
    if (state->lastError) view.notes.push_back({*state->lastError, Tone::muted});
    // The label appears for holds the user may lift; primaryEmpty gets none, in line with its
    // text.
    if (state->hold && *state->hold != storage::DeleteHold::primaryEmpty)
      view.releaseLabel = "Let " + objectsText(state->heldDeletes) + " go after 30 days";
  }
  // A copy running for another store blocks this one too.
  view.canCopy = !input.anyActive;
  return view;
}

}  // namespace ombrel::stores
