/*
 * Keeps one process-wide center and the state of the toast on screen. Plain toasts enter through
 * show() and close at a stay deadline; progress toasts live in the center's list and are ticked by
 * poll(), which decides through progressTick() whether they may appear. Closing has two steps:
 * dismiss() marks the toast as closing, and motionDismissed() removes it once the motion has
 * ended. Changes to toasts or deadlines call wake(), so whoever set the callback can ask
 * nextDueMs() when to poll again.
 */
#include "core/ui/toast_state.h"

#include <Qt>
#include <algorithm>

#include "core_base/src/utf16.h"

namespace ombrel {
namespace {

struct CenterState {
  ToastHostState* mounted = nullptr;
  int64_t counter = 0;
  const Clock* clock = nullptr;
  // Shared ownership keeps a progress toast ticking even if its starter drops the pointer;
  // dismiss() takes it out.
  std::vector<std::shared_ptr<ProgressToast>> progress;
  std::function<void()> wake;
};

CenterState& center() {
  static CenterState state;
  return state;
}

}  // namespace

int64_t toastStayMs(const Toast& toast) {
  if (toast.stayMs) return *toast.stayMs;
  const int64_t base = toast.action ? 6000 : toast.kind == ToastKind::error ? 4000 : 2500;
  // Only errors grow with their length, at 60 ms per UTF-16 unit. Without an action, 50 units give
  // 3000, so the base of 4000 wins; 100 units give 6000, and from 200 units on the result stays at
  // 12000. An explicit stayMs bypasses all of this.
  if (toast.kind != ToastKind::error) return base;
  const int64_t perChar = std::min<int64_t>(60 * static_cast<int64_t>(utf16Length(toast.message)), 12000);
  return std::max(base, perChar);
}

ToastHostState* ToastCenter::mounted() {
  return center().mounted;
}
int64_t ToastCenter::nextSequence() {
  return ++center().counter;
}
const Clock& ToastCenter::clock() {
  return center().clock ? *center().clock : SystemClock::instance();
}
void ToastCenter::setClock(const Clock* clock) {
  center().clock = clock;
}
void ToastCenter::setWake(std::function<void()> wake) {
  center().wake = std::move(wake);
}
void ToastCenter::wake() {
  if (center().wake) center().wake();
}

void ToastCenter::poll() {
  const int64_t now = clock().nowMs();
  // Copy: a tick may start or dismiss progress toasts.
  const auto living = center().progress;
  for (const auto& progress : living) {
    // The copied list can still hold an entry that an earlier tick in this pass dismissed, hence
    // the live_ test.
    if (!progress->live_ || progress->nextTickMs_ > now) continue;
    // Moves the due time past now before ticking, so several missed intervals cause one tick
    // rather than a burst.
    while (progress->nextTickMs_ <= now)
      progress->nextTickMs_ += ProgressToast::tickMs;
    if (auto* host = mounted()) host->progressTick(progress);
  }
  if (auto* host = mounted()) host->pollStayTimer();
  wake();
}

std::optional<int64_t> ToastCenter::nextDueMs() {
  std::optional<int64_t> due;
  for (const auto& progress : center().progress) {
    if (progress->live_) due = std::min(due.value_or(progress->nextTickMs_), progress->nextTickMs_);
  }
  if (auto* host = mounted(); host && host->stayDeadlineMs()) {
    due = std::min(due.value_or(*host->stayDeadlineMs()), *host->stayDeadlineMs());
  }
  return due;
}

std::shared_ptr<ProgressToast> ProgressToast::start(std::function<std::string()> text,
                                                    std::optional<ToastAction> action,
                                                    std::optional<ToastAction> secondAction) {
  std::shared_ptr<ProgressToast> progress(new ProgressToast());
  progress->text_ = std::move(text);
  progress->action_ = std::move(action);
  progress->secondAction_ = std::move(secondAction);
  progress->sequence_ = ToastCenter::nextSequence();
  progress->nextTickMs_ = ToastCenter::clock().nowMs() + tickMs;
  center().progress.push_back(progress);
  ToastCenter::wake();
  return progress;
}

void ProgressToast::dismiss() {
  if (!live_) return;
  // Cleared first, so a repeated call returns early.
  live_ = false;
  auto& list = center().progress;
  list.erase(std::remove(list.begin(), list.end(), shared_from_this()), list.end());
  if (auto* host = ToastCenter::mounted()) host->removeProgress(this);
  ToastCenter::wake();
}

void showToast(const std::string& message, std::optional<ToastAction> action, ToastKind kind,
               std::optional<int64_t> stayMs) {
  auto* host = ToastCenter::mounted();
  if (!host) return;
  host->show(Toast{message, std::move(action), std::nullopt, kind, stayMs, nullptr});
}

ToastHostState::ToastHostState(std::function<void()> onChange) : onChange_(std::move(onChange)) {
  center().mounted = this;  // a later host replaces an earlier one
}

ToastHostState::~ToastHostState() {
  if (center().mounted == this) center().mounted = nullptr;
}

void ToastHostState::changed() {
  if (onChange_) onChange_();
  ToastCenter::wake();
}

void ToastHostState::show(Toast toast) {
  const bool wasShown = current_.has_value();
  // A progress toast keeps the number from its start, however late it appears; a plain toast takes
  // a new one. progressTick() compares these to decide which is newer.
  currentSequence_ = toast.progress ? toast.progress->sequence() : ToastCenter::nextSequence();
  current_ = std::move(toast);
  // Showing during the closing motion cancels the close, so a late motionDismissed() does nothing
  // to the new toast.
  closing_ = false;
  fresh_ = true;
  if (wasShown) ++replacements_;
  stayDeadline_.reset();
  // Under a resting pointer no deadline is set; pointerExited() starts it, with the full stay
  // time.
  if (!hovered_) startStayTimer();
  changed();
}

void ToastHostState::startStayTimer() {
  stayDeadline_.reset();
  if (!current_ || current_->progress) return;
  stayDeadline_ = ToastCenter::clock().nowMs() + toastStayMs(*current_);
}

void ToastHostState::dismiss() {
  if (!current_ || closing_) return;
  // Without this, the next tick would bring back the progress toast the user just closed.
  if (current_->progress) silenced_.insert(current_->progress.get());
  stayDeadline_.reset();
  closing_ = true;
  changed();
}

void ToastHostState::runAction(int which) {
  if (!current_) return;
  const auto& chosen = which == 1 ? current_->secondAction : current_->action;
  if (!chosen) return;
  // Copied, and dismissed before the call, because the callback may show another toast, which
  // would replace current_ and must not be closed here.
  const auto action = *chosen;
  dismiss();
  if (action.onPressed) action.onPressed();
}

void ToastHostState::pointerEntered() {
  hovered_ = true;
  stayDeadline_.reset();
  changed();
}

void ToastHostState::pointerExited() {
  hovered_ = false;
  if (current_ && !closing_) startStayTimer();
  changed();
}

bool ToastHostState::onKey(const KeyPress& event) {
  if (event.key != Qt::Key_Escape) return false;
  if (event.type == KeyPress::Type::down) {
    // Has to be read before dismiss() sets closing_. It makes the release of Escape consumed
    // exactly when the last press was.
    escapeHeld_ = current_.has_value() && !closing_;
    dismiss();
  }
  if (!escapeHeld_) return false;
  if (event.type == KeyPress::Type::up) escapeHeld_ = false;
  return true;
}

void ToastHostState::motionDismissed() {
  if (!closing_) return;
  current_.reset();
  closing_ = false;
  // Left set, this would keep the next toast from getting a stay deadline.
  hovered_ = false;
  changed();
}

void ToastHostState::removeProgress(const ProgressToast* progress) {
  if (current_ && current_->progress.get() == progress) dismiss();
  // Must follow dismiss(), which adds this pointer to the set. A leftover entry could mute a later
  // progress toast allocated at the same address.
  silenced_.erase(progress);
}

void ToastHostState::pollStayTimer() {
  if (stayDeadline_ && *stayDeadline_ <= ToastCenter::clock().nowMs()) {
    stayDeadline_.reset();
    dismiss();
  }
}

void ToastHostState::progressTick(const std::shared_ptr<ProgressToast>& progress) {
  if (silenced_.count(progress.get())) return;
  const bool onScreen = current_ && !closing_;
  const bool isCurrent = onScreen && current_->progress == progress;
  // An older progress toast waits behind a newer one: started as 3, it is held back while toast 4
  // is on screen and can appear at a tick once 4 is closing or gone.
  if (onScreen && !isCurrent && progress->sequence() < currentSequence_) return;
  std::string text = progress->text();
  if (isCurrent && text == current_->message) return;
  Toast toast{std::move(text), progress->action(), progress->secondAction(),
              ToastKind::info, std::nullopt,       progress};
  if (isCurrent) {
    current_ = std::move(toast);
    // An update in place isn't a new toast, so replacements_ and the deadline stay untouched.
    fresh_ = false;
    changed();
  } else {
    show(std::move(toast));
  }
}

}  // namespace ombrel
