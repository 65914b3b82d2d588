/*
 * Mirrors long-running work into a hold kept by the host, and into its menu. A timer calls tick,
 * which has follow gather one line per kind of work from the sources, passes the lines to policy_
 * and acts on the returned step: start a hold, show a line or end it. Replies reach onAnswer,
 * where a refusal or an absent host side ends the hold, and endHold may post a closing note. The
 * host can also call in to open a route, pause uploads or report a stopped hold. Work is gathered
 * only while the session is unlocked.
 */
#include "features/background/driver/background_driver.h"

#include <QPointer>
#include <algorithm>
#include <array>

#include "core/channel/bounded_call.h"
#include "core/log/log.h"

namespace ombrel::background {
namespace {

// How long the driver waits for the host: an update, and every other call.
constexpr std::chrono::seconds kUpdateWithin(10);
constexpr std::chrono::seconds kCallWithin(15);

ScopedLog& trail() {
  static ScopedLog instance("longwork");
  return instance;
}

ScopedLog& failures() {
  static ScopedLog instance("background");
  return instance;
}

const char* answerName(HoldAnswer answer) {
  switch (answer) {
    case HoldAnswer::held:
      return "held";
    case HoldAnswer::refused:
      return "refused";
    case HoldAnswer::missing:
      return "missing";
  }
  return "held";
}

// Absent text travels as an empty value, so the key is still present in the map.
ChannelValue optionalText(const std::optional<std::string>& text) {
  return text ? ChannelValue(*text) : ChannelValue();
}

// Every import's text but the cleanup's, then a bare "Reading" for each scan and read without one.
std::vector<std::string> importTexts(const folder_import::ImportState& state) {
  std::vector<std::string> texts;
  for (const auto& [key, text] : state.activity)
    if (!key.starts_with("cleanup:")) texts.push_back(text);
  // An id with its own text was added above and must not count twice. With a text for a, scans of
  // a and b, and reading set, the result is a's text and two "Reading".
  for (const auto& id : state.scanning)
    if (!state.activity.count(id)) texts.emplace_back("Reading");
  if (state.reading) texts.emplace_back("Reading");
  return texts;
}

std::optional<int64_t> countsDone(const ScanSnapshot& snapshot) {
  return snapshot.counts ? std::optional(snapshot.counts->done) : std::nullopt;
}

std::optional<int64_t> countsTotal(const ScanSnapshot& snapshot) {
  return snapshot.counts ? std::optional(snapshot.counts->total) : std::nullopt;
}

}  // namespace

// Matches whole routes only: "/uploads" passes, "/uploads/1" doesn't.
bool isNoteRoute(const std::string& route) {
  static const std::array<std::string, 5> allowed{"/", "/uploads", "/diagnostics/uploads",
                                                  "/settings/cleanup", "/settings/restore"};
  return std::find(allowed.begin(), allowed.end(), route) != allowed.end();
}

// Each of the three scan watches turns a snapshot into a line, stores it in its own field and has
// followScans choose again which one is shown.
BackgroundDriver::BackgroundDriver(ChannelRegistry& registry, Sources sources, std::chrono::milliseconds tick,
                                   UiTimers* timers)
    : channel_(registry, channelName("background_activity"), ChannelSide::App),
      sources_(std::move(sources)),
      timers_(timers ? *timers : UiTimers::system()),
      menuChannel_(registry, channelName("menu_bar"), ChannelSide::App),
      faceWatch_(
          [](const ScanSnapshot& s, int64_t ticks) {
            return scanLine(ticks, countsDone(s), true, countsTotal(s), {false, s.status.message});
          },
          [this](const std::optional<WorkLine>& line) {
            faceLine_ = line;
            followScans();
          }),
      textWatch_([](const ScanSnapshot& s,
                    int64_t ticks) { return scanLine(ticks, countsDone(s), false, countsTotal(s)); },
                 [this](const std::optional<WorkLine>& line) {
                   textLine_ = line;
                   followScans();
                 }),
      clipWatch_(
          [](const ScanSnapshot& s, int64_t ticks) {
            return scanLine(ticks, countsDone(s), false, countsTotal(s), {true, std::nullopt});
          },
          [this](const std::optional<WorkLine>& line) {
            clipLine_ = line;
            followScans();
          }) {
  // Both handlers capture this, so the destructor has to clear them.
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
  // The tray's upload entry: only an unlocked library pauses or resumes.
  menuChannel_.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
    if (session_ == SessionStateKind::Unlocked) {
      if (call.method == "pause" && sources_.pauseUploads) sources_.pauseUploads();
      if (call.method == "resume" && sources_.resumeUploads) sources_.resumeUploads();
    }
    result.success();
  });
  // Whatever an earlier run left in the host ends now; a note that started the app leads where it says.
  callHost("stop");
  takeRoute();
  ticker_.setInterval(tick);
  connect(&ticker_, &QTimer::timeout, this, &BackgroundDriver::tick);
  ticker_.start();
}

// Handlers go first, so no call from the host can reach a half-destroyed driver. The policy may be
// holding before the host has confirmed, and hold_ is set only by that confirmation, so either one
// is reason to send the stop.
BackgroundDriver::~BackgroundDriver() {
  channel_.setCallHandler({});
  menuChannel_.setCallHandler({});
  if (policy_.holding() || hold_) callHost("stop");
}

// Sends one call with a time limit. Once the host side is known to be missing, calls are dropped
// and onReply isn't run. Otherwise onReply also gets timeouts and errors, so it must test for
// success itself. The QPointer lets a late reply find the driver gone; failures are logged even
// then.
void BackgroundDriver::callHost(std::string method, ChannelValue arguments, ReplyHandler onReply) {
  if (missing_) return;
  QPointer<BackgroundDriver> self(this);
  sendWithin(
      channel_.registry(), ChannelSide::Host, channel_.name(), MethodCall{method, std::move(arguments)},
      kCallWithin,
      [self, method, onReply = std::move(onReply)](const ChannelReply& reply) {
        if (self && self->noteMissing(reply)) return;
        if (isTimeout(reply)) {
          failures().w("background call failed: " + replyFailureType(reply));
        } else if (reply.isError()) {
          failures().w(method + " failed: " + replyFailureType(reply));
        }
        if (self && onReply) onReply(reply);
      },
      timers_);
}

// Returns true for a "not implemented" reply and sets missing_, which makes callHost and show stop
// asking. The flag is tested before it is set so the log line appears once.
bool BackgroundDriver::noteMissing(const ChannelReply& reply) {
  if (!reply.isNotImplemented()) return false;
  if (!missing_) failures().i("no native side, a full rebuild brings it");
  missing_ = true;
  return true;
}

// Methods it doesn't know are also answered with success, so the host isn't left waiting.
void BackgroundDriver::handle(const MethodCall& call, const ChannelResult& result) {
  const auto reason = call.arguments.text() ? std::optional(*call.arguments.text()) : std::nullopt;
  if (call.method == "open") {
    takeRoute();
  } else if (call.method == "pause") {
    if (sources_.pauseUploads) sources_.pauseUploads();
  } else if (call.method == "stopped") {
    const std::string why = reason.value_or("refused");
    trail().i("service stopped the hold: " + why);
    // The host has already dropped the hold, so endHold is told not to send "stop". The cool-down
    // comes first to keep the policy from starting again at once. A report with no hold running is
    // just logged.
    if (policy_.holding() || hold_) {
      policy_.coolDown(sources_.nowUs());
      endHold(why == "time_limit" ? HoldEnd::timeLimit : HoldEnd::refused, false);
    }
  } else if (call.method == "drainEnded") {
    trail().i("the service drain ended: " + reason.value_or("ended"));
  }
  result.success();
}

// Asks the host for a waiting route. While locked the route is parked in pendingRoute_, where a
// newer one replaces it, and follow opens it at the next unlock.
void BackgroundDriver::takeRoute() {
  QPointer<BackgroundDriver> self(this);
  callHost("takeRoute", {}, [self](const ChannelReply& reply) {
    if (!self || !reply.isSuccess() || !reply.value().text()) return;
    const std::string route = *reply.value().text();
    // Whatever the host hands back, only the app's own note routes open.
    if (!isNoteRoute(route)) return;
    if (self->unlocked_) {
      if (self->sources_.openRoute) self->sources_.openRoute(route);
    } else {
      self->pendingRoute_ = route;
    }
  });
}

// Brings session state and all work lines up to date before the policy looks at them. It handles
// the change of lock state first, since everything after depends on it.
void BackgroundDriver::follow() {
  // While the session loads or failed, it keeps the state it had.
  if (auto now = sources_.session ? sources_.session() : std::nullopt) session_ = now;
  const bool unlocked = session_ == SessionStateKind::Unlocked;
  if (unlocked && !unlocked_) {
    unlocked_ = true;
    // The exchange empties the parked route as it is read, so it opens once and not again at a
    // later unlock.
    if (auto route = std::exchange(pendingRoute_, std::nullopt); route && sources_.openRoute)
      sources_.openRoute(*route);
  } else if (!unlocked && unlocked_) {
    unlocked_ = false;
    trail().i(std::string("locked") + (hold_ ? " during a hold" : ""));
  }
  if (!unlocked_) {
    // The listeners start afresh with the next unlock.
    syncWatch_.reset();
    // Attaching nothing releases the scanners. With lines_ emptied too, the policy sees no work
    // while locked.
    for (auto* watch : {&faceWatch_, &textWatch_, &clipWatch_})
      watch->attach(nullptr);
    near_.reset();
    lines_.clear();
    view_.reset();
    return;
  }
  // Subscribes once per unlock. The counters are reset before subscribing, so a status delivered
  // during the call already meets fresh ones.
  if (!syncWatch_ && sources_.syncStatuses) {
    syncFailures_ = 0;
    syncArmed_ = true;
    syncWatch_ = sources_.syncStatuses([this](const SyncStatus& status) { followSync(status); });
  }
  followImports();
  faceWatch_.attach(sources_.faceScanner ? sources_.faceScanner() : nullptr);
  textWatch_.attach(sources_.textScanner ? sources_.textScanner() : nullptr);
  clipWatch_.attach(sources_.clipScanner ? sources_.clipScanner() : nullptr);
  if (sources_.nearScanner) near_ = sources_.nearScanner();
  const auto view = sources_.uploads ? sources_.uploads() : std::nullopt;
  view_ = view;
  // Without a view the last counts stay, so a hold that ends after locking can still report what
  // was uploaded.
  if (view) {
    uploaded_ = view->done;
    failed_ = view->failed;
    left_ = view->pending + view->active;
    paused_ = view->paused;
    holdReason_ = view->heldBy;
  }
  setLine(WorkKind::upload, view ? uploadLine(*view) : std::nullopt);
  const auto moves = sources_.moves ? sources_.moves() : std::nullopt;
  setLine(WorkKind::move, moves ? moveLine(moves->first, moves->second) : std::nullopt);
}

// Keeps at most one line per kind. No line means that work is over, so its entry is removed
// instead of being left empty.
void BackgroundDriver::setLine(WorkKind kind, const std::optional<WorkLine>& line) {
  if (line) {
    lines_[kind] = *line;
  } else {
    lines_.erase(kind);
  }
}

void BackgroundDriver::followSync(const SyncStatus& status) {
  auto line = syncLine(status.activity ? &*status.activity : nullptr);
  if (!line && !status.syncing) {
    // An error counts only once a round has finished, and the summary in endHold reads this flag
    // later.
    syncFailed_ = status.lastError && status.finishedARound;
    if (syncFailed_ && policy_.holding() && policy_.seenKinds().count(WorkKind::sync)) {
      // The same failure seen again counts once; after the third the retries go on without a line.
      if (syncArmed_) ++syncFailures_;
      syncArmed_ = false;
      if (syncFailures_ <= 3) line = syncRetryLine(syncFailures_);
    } else {
      // A good round, or a failure outside a hold that has seen sync, starts the count over.
      syncFailures_ = 0;
    }
  } else {
    // Sync is busy again, so the next failure is a new one.
    syncArmed_ = true;
  }
  setLine(WorkKind::sync, line);
}

void BackgroundDriver::followImports() {
  const auto state = sources_.imports ? sources_.imports() : std::nullopt;
  std::optional<std::string> check;
  if (state) {
    // This one cleanup entry gets its own readBack line; importTexts leaves out all keys with the
    // cleanup prefix.
    if (auto it = state->activity.find("cleanup:check"); it != state->activity.end()) check = it->second;
  }
  setLine(WorkKind::import, state ? importLine(importTexts(*state)) : std::nullopt);
  setLine(WorkKind::readBack, checkLine(check));
}

void BackgroundDriver::followScans() {
  // Locking lets go of the scanners, which clears their lines: the lines go with the lock anyway.
  if (!unlocked_) return;
  // All three scans share one line: faces win over text, and text over clips.
  setLine(WorkKind::scan, faceLine_ ? faceLine_ : textLine_ ? textLine_ : clipLine_);
}

// Runs one round in a fixed order: gather, let the policy decide, start, show, end, then update
// the menu. The start has to come before the line is shown, because it clears what the last hold
// left behind.
void BackgroundDriver::tick() {
  // A slow host answer skips ticks until it came or timed out.
  if (busy_) return;
  follow();
  // With no source to ask, the app counts as being in front.
  const bool inFront = !sources_.inFront || sources_.inFront();
  std::vector<WorkLine> lines;
  for (const auto& [kind, line] : lines_)
    lines.push_back(line);
  const auto step = policy_.step(sources_.nowUs(), lines, inFront);
  if (step.started) holdStarted(inFront);
  if (step.line) show(*step.line);
  if (step.ended) {
    // A stuck hold is reported as such even if uploads were also held back. Otherwise a reason
    // from the upload view makes it deviceHeld, and none means the work finished.
    if (step.stuck) {
      endHold(HoldEnd::stuck);
    } else if (!holdReason_) {
      endHold(HoldEnd::finished);
    } else {
      // Copied before endHold, which puts heldReason_ in the summary; holdReason_ itself follows
      // the live upload view.
      heldReason_ = holdReason_;
      endHold(HoldEnd::deviceHeld);
    }
  }
  sayMenu();
}

// Sends the menu state only when it differs from the last one sent, so a quiet tick costs no call.
// A host without this menu sets menuMissing_, which is separate from missing_: either channel can
// be absent alone.
void BackgroundDriver::sayMenu() {
  const auto state = menuBarStateFor(session_, shown_, view_);
  if (menuMissing_ || state == menuLast_) return;
  menuLast_ = state;
  QPointer<BackgroundDriver> self(this);
  sendWithin(
      menuChannel_.registry(), ChannelSide::Host, menuChannel_.name(),
      MethodCall{"update", ChannelMap{{"line", state.line}, {"uploads", optionalText(state.uploads)}}},
      kCallWithin,
      [self](const ChannelReply& reply) {
        if (!self) return;
        if (reply.isNotImplemented()) self->menuMissing_ = true;
        if (reply.isError()) ScopedLog("menubar").w("the Dock menu refused: " + reply.error()->code);
      },
      timers_);
}

void BackgroundDriver::holdStarted(bool inFront) {
  trail().i(std::string("hold started") + (inFront ? "" : " with the app away"));
  // Cleared so that the first answer of each hold is logged, even if it equals the last one.
  lastAnswer_.reset();
  heldReason_.reset();
  // Baselines for the summary: with 40 uploaded here and 52 at the end, the note counts 12. The
  // follow call earlier in the same tick has just refreshed the totals.
  uploadedAtStart_ = uploaded_;
  failedAtStart_ = failed_;
  if (sources_.setHeld) sources_.setHeld(true);
}

void BackgroundDriver::show(const WorkLine& line) {
  // A host without the channel holds nothing: the answer is known without asking.
  if (missing_) return onAnswer(line, HoldAnswer::missing);
  ChannelMap map{{"title", line.title},
                 {"text", line.text},
                 {"fraction", line.fraction ? ChannelValue(*line.fraction) : ChannelValue()},
                 {"badge", optionalText(line.badge)},
                 {"pausable", line.pausable},
                 {"uploads", uploadsGoing()},
                 {"entry", ChannelValue()}};
  QPointer<BackgroundDriver> self(this);
  // Keeps tick from running until the reply or the timeout clears it, so two updates can't
  // overlap.
  busy_ = true;
  sendWithin(
      channel_.registry(), ChannelSide::Host, channel_.name(), MethodCall{"update", map}, kUpdateWithin,
      [self, line](const ChannelReply& reply) {
        if (!self) return;
        self->busy_ = false;
        if (isTimeout(reply)) {
          // The hold goes on; the next update follows the policy's timing.
          failures().w("showing the line failed: " + replyFailureType(reply));
          return;
        }
        // Held is the default: an ordinary error or an unexpected text keeps the hold going. Only
        // "refused" or a missing host side changes that.
        HoldAnswer answer = HoldAnswer::held;
        if (self->noteMissing(reply)) {
          answer = HoldAnswer::missing;
        } else if (reply.isError()) {
          failures().w("update failed: " + replyFailureType(reply));
        } else if (reply.value().text() && *reply.value().text() == "refused") {
          answer = HoldAnswer::refused;
        }
        self->onAnswer(line, answer);
      },
      timers_);
}

// Applies the host's answer to the hold. Repeated equal answers are logged once.
void BackgroundDriver::onAnswer(const WorkLine& line, HoldAnswer answer) {
  if (answer != lastAnswer_) {
    lastAnswer_ = answer;
    trail().i(std::string("service: ") + answerName(answer));
  }
  if (!policy_.holding()) return;  // the hold ended while the host answered
  switch (answer) {
    case HoldAnswer::held:
      hold_ = true;
      // The signal goes out only when the line really differs, so an unchanged update doesn't stir
      // the listeners.
      if (shown_ != line) {
        shown_ = line;
        Q_EMIT shownChanged();
      }
      break;
    case HoldAnswer::refused:
      // A refusal may pass, so the policy only pauses.
      policy_.coolDown(sources_.nowUs());
      endHold(HoldEnd::refused, false);
      break;
    case HoldAnswer::missing:
      // A missing host side won't appear while the app runs, so the policy is switched off instead
      // of cooled down.
      policy_.disable();
      endHold(HoldEnd::refused, false);
      break;
  }
}

// Clears the hold, informs the sources and, if asked, the host, then builds the closing note. It
// doesn't change the policy, so callers do that first through step, coolDown or disable. Pass
// tellHost as false when the host has nothing left to stop.
void BackgroundDriver::endHold(HoldEnd end, bool tellHost) {
  const auto startedAt = policy_.startedAt();
  // Remembered before the reset, because the signal is sent after it; listeners then read the
  // cleared state.
  const bool wasShown = shown_.has_value();
  hold_ = false;
  shown_.reset();
  if (sources_.setHeld) sources_.setHeld(false);
  const bool inFront = !sources_.inFront || sources_.inFront();
  trail().i("hold ended: " + holdEndName(end) + (inFront ? "" : ", app away"));
  if (tellHost) callHost("stop");
  if (wasShown) Q_EMIT shownChanged();
  // Without a start time no duration can be given, so no note is posted.
  if (!startedAt) return;
  HoldSummary summary;
  summary.end = end;
  // The clock is in microseconds: 90,000,000 of them divided by 1000 gives 90,000 ms, a hold of 90
  // seconds.
  summary.duration = std::chrono::milliseconds((sources_.nowUs() - *startedAt) / 1000);
  summary.inForeground = inFront;
  summary.kinds = policy_.seenKinds();
  summary.uploaded = uploaded_ - uploadedAtStart_;
  summary.failed = failed_ - failedAtStart_;
  summary.paused = paused_;
  summary.syncFailed = syncFailed_;
  summary.heldReason = heldReason_;
  // Some endings yield no note, and then the hold closes silently.
  if (auto note = holdFinalNote(summary)) {
    postNote(*note);
  }
}

// Goes out after any "stop" from endHold. Through callHost it is dropped when the host side is
// missing.
void BackgroundDriver::postNote(const FinalNote& note) {
  callHost("finish", ChannelMap{{"title", note.title},
                                {"text", note.text},
                                {"route", optionalText(note.route)},
                                {"kind", optionalText(note.kind)}});
}

}  // namespace ombrel::background
