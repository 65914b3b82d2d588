/*
 * Turns the known figures about a device into the wording of the Clean up page: a headline with
 * its two shares, and a short value for the rows of the page. The functions share no state and
 * build their strings from the facts passed in. For the removed, phone, folder and near rows an
 * absent figure gives no value while a known zero gives a word such as None or Nothing, so callers
 * must not turn unknown into 0 for them.
 */
#include "features/cleanup/review/hub_texts.h"

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"

namespace ombrel::cleanup {
namespace {

std::string deviceWord(const HubFacts& facts) {
  return facts.onPhone ? "this phone" : "this computer";
}

// "<n photos>" and, with at least one byte, ", <bytes>".
std::string photosAndBytes(int64_t count, int64_t bytes) {
  std::string text = countNoun(count, "photo");
  if (bytes >= 1) text += ", " + formatBytes(bytes);
  return text;
}

}  // namespace

HubSummary hubSummary(const HubFacts& facts) {
  HubSummary summary;
  // One known figure is enough to leave the looking form; the other then counts as 0 below. With
  // both unknown the form stays at its default, looking.
  if (!facts.removedBytes && !facts.freeableBytes) {
    summary.headline = "Looking at this device";
    return summary;
  }
  const int64_t removed = facts.removedBytes.value_or(0);
  const int64_t freeable = facts.freeableBytes.value_or(0);
  const int64_t total = removed + freeable;
  // Removed 2'000'000 with freeable unknown gives a total of 2'000'000. Removed unknown with
  // freeable 0 gives 0 and falls through to the nothing form.
  if (total != 0) {
    summary.form = HubSummary::Form::total;
    summary.headline = "You could free " + formatBytes(total) + " on " + deviceWord(facts);
    // The two values add up to the total in the headline. A share of 0 still gets its segment, so
    // there are two segments whenever the form is total.
    summary.segments = {{formatBytes(freeable) + (facts.onPhone ? " backed up" : " in watched folders"),
                         freeable, ShareTone::safe},
                        {formatBytes(removed) + " you removed", removed, ShareTone::other}};
    return summary;
  }
  summary.form = HubSummary::Form::nothing;
  summary.headline = "Nothing to free on " + deviceWord(facts);
  if (!facts.onPhone) summary.line = "Check files looks at anything you drop here.";
  return summary;
}

std::optional<std::string> removedValue(const HubFacts& facts) {
  if (!facts.removedCount) return std::nullopt;
  if (*facts.removedCount == 0) return "None";
  return photosAndBytes(*facts.removedCount, facts.removedBytes.value_or(0));
}

std::optional<std::string> phoneValue(const HubFacts& facts) {
  if (!facts.phoneCount) return std::nullopt;
  if (*facts.phoneCount == 0) return "None";
  return photosAndBytes(*facts.phoneCount, facts.freeableBytes.value_or(0));
}

std::optional<std::string> checkFilesValue(const HubFacts& facts) {
  // A running phase wins over the safe count, so figures from an earlier check stay hidden until
  // the work ends.
  switch (facts.checkPhase) {
    case CheckPhase::walking:
      return "Looking";
    case CheckPhase::checking:
      return "Checking " + formatCount(facts.checkDone) + " of " + formatCount(facts.checkTotal);
    case CheckPhase::moving:
      return "Moving to the Trash";
    case CheckPhase::undoing:
      return "Putting back";
    default:
      break;
  }
  if (facts.safeCount < 1) return std::nullopt;
  return formatCount(facts.safeCount) + " safe, " + formatBytes(facts.safeBytes);
}

std::optional<std::string> folderValue(const std::optional<int64_t>& freeable) {
  if (!freeable) return std::nullopt;
  if (*freeable == 0) return "Nothing";
  return "Up to " + formatBytes(*freeable);
}

std::optional<std::string> nearValue(const HubFacts& facts) {
  if (!facts.nearGroups) return std::nullopt;
  if (*facts.nearGroups == 0) return "None";
  // Unknown bytes are written as a formatted 0 here, while photosAndBytes leaves the size out
  // below one byte.
  return countNoun(*facts.nearGroups, "group") + ", " + formatBytes(facts.nearBytes.value_or(0));
}

std::optional<std::string> largestValue(const HubFacts& facts) {
  if (!facts.largestFile) return std::nullopt;
  return "Up to " + formatBytes(*facts.largestFile);
}

std::optional<std::string> cleanupRowSubtitle(const std::optional<int64_t>& removedHere) {
  if (!removedHere || *removedHere < 1) return std::nullopt;
  return countNoun(*removedHere, "photo") + " you removed " + (*removedHere == 1 ? "is" : "are") +
         " still on this computer";
}

}  // namespace ombrel::cleanup
