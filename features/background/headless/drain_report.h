#pragma once

// What a headless drain tells the person: its one status line while it runs and the closing note when it
// ends. Plain functions of the drain's counts, so that every text is decided in one place.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ombrel::background {

// How a drain ended; the name is what the run reports when it exits.
enum class DrainEnd { finished, paused, takenBack, deviceHeld, stalled, timeLimit, lockedOut, failed };
std::string drainEndName(DrainEnd end);

// A closing note: shown once when the work ends; a click opens the route.
struct FinalNote {
  std::string title;
  std::string text;
  std::optional<std::string> route;
  std::optional<std::string> kind;
  bool operator==(const FinalNote&) const = default;
};

struct StatusLine {
  std::string title;
  std::string text;
  std::optional<double> fraction;  // 0..1, three decimals at most; none when it cannot be told
  bool operator==(const StatusLine&) const = default;
};

struct DrainLineInput {
  int64_t left = 0;  // pending + active rows
  bool draining = false;
  std::optional<std::string> waitingFor;  // the device's reason while the drain waits for it
  // Bytes sent and still to send; none while nothing is known.
  std::optional<int64_t> sent;
  std::optional<int64_t> remaining;
  bool estimate = false;
};

// Keeps the upload fraction from moving back between lines.
class DrainLineBuilder {
 public:
  StatusLine build(const DrainLineInput& input);

 private:
  double fraction_ = 0.0;
};

struct DrainOutcome {
  DrainEnd end = DrainEnd::finished;
  int64_t done = 0;
  int64_t failed = 0;
  std::chrono::seconds runTime{0};
  std::optional<std::string> heldBy;
  std::chrono::seconds stallTime{540};
};

// The closing note of a drain, or none when the person needs no word of it.
std::optional<FinalNote> drainFinalNote(const DrainOutcome& outcome);

// Sends the line only when it changed and the last send is a second old, and repeats an unchanged line
// every 30 s, so that the person's desktop is told often enough but never flooded.
class LineThrottle {
 public:
  // True when `line` should go out at `nowMs` (and remembers it as sent).
  bool offer(const StatusLine& line, int64_t nowMs, bool forced = false);

 private:
  std::optional<StatusLine> last_;
  int64_t lastSentMs_ = 0;
};

}  // namespace ombrel::background
