/*
 * Turns the counts and the end of a drain into the texts a person reads. While the drain runs,
 * DrainLineBuilder makes a status line from each set of counts and LineThrottle decides whether it
 * goes out; at the end drainFinalNote() picks the closing note or none. The builder remembers the
 * highest fraction and the throttle the last line sent, so one of each has to serve the whole run.
 */
#include "features/background/headless/drain_report.h"

#include <algorithm>
#include <cmath>

#include "features/upload/status/byte_text.h"

namespace ombrel::background {
namespace {

// Cuts instead of rounding, so that a bar does not look full too early: 0.9996 gives 0.999, not 1.
double cutToThousandths(double value) {
  return std::floor(std::clamp(value, 0.0, 1.0) * 1000.0) / 1000.0;
}

std::string countOf(int64_t count, const char* one, const char* many) {
  return count == 1 ? std::string("1 ") + one : std::to_string(count) + " " + many;
}

}  // namespace

std::string drainEndName(DrainEnd end) {
  switch (end) {
    case DrainEnd::finished:
      return "finished";
    case DrainEnd::paused:
      return "paused";
    case DrainEnd::takenBack:
      return "takenBack";
    case DrainEnd::deviceHeld:
      return "deviceHeld";
    case DrainEnd::stalled:
      return "stalled";
    case DrainEnd::timeLimit:
      return "timeLimit";
    case DrainEnd::lockedOut:
      return "lockedOut";
    case DrainEnd::failed:
      return "failed";
  }
  // Reached only by a value outside the enum. The switch has no default, so that a compiler can
  // warn when a new end has no name.
  return "failed";
}

StatusLine DrainLineBuilder::build(const DrainLineInput& input) {
  // Waiting comes before the counts and leaves fraction_ alone, so the bar goes on from its old
  // place afterwards.
  if (input.waitingFor) return {"Upload is waiting", *input.waitingFor, std::nullopt};
  if (input.left == 0 && !input.draining) return {"Going on in the background", "", std::nullopt};
  StatusLine line{"Uploading", "", std::nullopt};
  std::string bytes;
  // The sum must be at least 1, as it is the divisor below.
  if (input.sent && input.remaining && *input.sent + *input.remaining >= 1) {
    const double total = static_cast<double>(*input.sent + *input.remaining);
    // The bar only advances: a queue that grows shares out the rest instead of moving back.
    const double now = static_cast<double>(*input.sent) / total;
    // With 5 of 10 sent the fraction is 0.5; if the queue then grows to 6 of 20, the new 0.3 loses
    // and 0.5 stays.
    fraction_ = std::max(fraction_, now);
    bytes = formatTransferred(*input.sent, *input.sent + *input.remaining, input.estimate);
    line.fraction = cutToThousandths(fraction_);
  }
  if (input.left > 0) line.text = countOf(input.left, "file left", "files left");
  if (!bytes.empty()) line.text += (line.text.empty() ? "" : ", ") + bytes;
  return line;
}

std::optional<FinalNote> drainFinalNote(const DrainOutcome& outcome) {
  const std::string uploads = "/uploads";
  switch (outcome.end) {
    case DrainEnd::failed:
      return FinalNote{"Uploads stopped for now", "They go on by themselves, or when you open Ombrel.",
                       uploads, std::nullopt};
    case DrainEnd::lockedOut:
      return FinalNote{"Uploads wait for Ombrel", "Open Ombrel to go on.", uploads, std::nullopt};
    case DrainEnd::timeLimit:
      return FinalNote{
          "Stopped for now",
          "Android allows 6 hours of this a day. The rest goes on by itself, or when you open Ombrel.",
          uploads, std::nullopt};
    case DrainEnd::stalled:
      return FinalNote{"Uploads stopped for now",
                       "No bytes went out for " + std::to_string(outcome.stallTime.count() / 60) +
                           " minutes. They go on by themselves when the connection works, or when you open "
                           "Ombrel.",
                       uploads, std::nullopt};
    case DrainEnd::deviceHeld:
      return FinalNote{"Upload is waiting",
                       outcome.heldBy ? *outcome.heldBy + ". It goes on by itself." : "It goes on by itself.",
                       uploads, std::nullopt};
    case DrainEnd::paused:
    case DrainEnd::takenBack:
      return std::nullopt;
    case DrainEnd::finished:
      break;
  }
  // Only a finished drain gets here. Failures are told however short the run was, while a plain
  // success needs a full minute.
  if (outcome.failed > 0) {
    return FinalNote{countOf(outcome.failed, "upload failed", "uploads failed"),
                     outcome.done == 0
                         ? "Tap to see why."
                         : std::to_string(outcome.done) + " went up. Tap to see why the others did not.",
                     "/diagnostics/uploads", std::nullopt};
  }
  // A count that went below one (a worker made anew mid-run) says nothing worth a note.
  if (outcome.runTime >= std::chrono::seconds(60) && outcome.done > 0) {
    return FinalNote{outcome.done == 1 ? "Upload finished, 1 file"
                                       : "Upload finished, " + std::to_string(outcome.done) + " files",
                     "", uploads, std::nullopt};
  }
  return std::nullopt;
}

bool LineThrottle::offer(const StatusLine& line, int64_t nowMs, bool forced) {
  if (!forced && last_) {
    const int64_t since = nowMs - lastSentMs_;
    // Under 1 s nothing goes out, from 1 s only a changed line, from 30 s any line. A refused line
    // is not remembered, so its change still counts as new at the next offer.
    if (since < 30'000 && (line == *last_ || since < 1'000)) return false;
  }
  last_ = line;
  lastSentMs_ = nowMs;
  return true;
}

}  // namespace ombrel::background
