#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ui/key_chords.h"
#include "core_base/src/clock.h"

namespace ombrel {

enum class ToastKind { info, error };

struct ToastAction {
  std::string label;
  std::function<void()> onPressed;
};

class ProgressToast;

struct Toast {
  std::string message{};
  std::optional<ToastAction> action{};
  std::optional<ToastAction> secondAction{};  // progress toasts only; drawn before the action
  ToastKind kind = ToastKind::info;
  std::optional<int64_t> stayMs{};
  std::shared_ptr<ProgressToast> progress{};
};

// How long a toast stays once shown; progress toasts have no stay time.
int64_t toastStayMs(const Toast& toast);

class ToastHostState;

// The toast library's process-wide side: the mounted host, the toast counter, the clock and the living
// progress toasts whose ticks it runs.
class ToastCenter {
 public:
  static ToastHostState* mounted();
  static int64_t nextSequence();
  static const Clock& clock();
  static void setClock(const Clock* clock);  // tests; null restores the system clock
  // Runs the progress ticks and the mounted host's stay timer that are due.
  static void poll();
  // The earliest time something is due, or none.
  static std::optional<int64_t> nextDueMs();
  // Told whenever the due times change (the Qt side re-arms its timer).
  static void setWake(std::function<void()> wake);

 private:
  friend class ToastHostState;
  friend class ProgressToast;
  static void wake();
};

// The toast of a running job: its text is asked again at every tick; shown only once the job has run
// 300 ms.
class ProgressToast : public std::enable_shared_from_this<ProgressToast> {
 public:
  static constexpr int64_t tickMs = 300;

  static std::shared_ptr<ProgressToast> start(std::function<std::string()> text,
                                              std::optional<ToastAction> action = std::nullopt,
                                              std::optional<ToastAction> secondAction = std::nullopt);
  // The job is over: no more ticks, and its toast leaves the screen.
  void dismiss();

  int64_t sequence() const { return sequence_; }
  std::string text() const { return text_(); }
  const std::optional<ToastAction>& action() const { return action_; }
  const std::optional<ToastAction>& secondAction() const { return secondAction_; }
  bool live() const { return live_; }

 private:
  friend class ToastCenter;
  ProgressToast() = default;
  std::function<std::string()> text_;
  std::optional<ToastAction> action_, secondAction_;
  int64_t sequence_ = 0;
  int64_t nextTickMs_ = 0;
  bool live_ = true;
};

// Shows `message` on the mounted host; does nothing when none is mounted.
void showToast(const std::string& message, std::optional<ToastAction> action = std::nullopt,
               ToastKind kind = ToastKind::info, std::optional<int64_t> stayMs = std::nullopt);

// The mounted toast host's state: one toast at a time, the newest wins.
class ToastHostState {
 public:
  explicit ToastHostState(std::function<void()> onChange = {});
  ~ToastHostState();
  ToastHostState(const ToastHostState&) = delete;
  ToastHostState& operator=(const ToastHostState&) = delete;

  const std::optional<Toast>& current() const { return current_; }
  int replacements() const { return replacements_; }
  bool closing() const { return closing_; }
  bool hovered() const { return hovered_; }
  bool fresh() const { return fresh_; }
  int64_t currentSequence() const { return currentSequence_; }
  std::optional<int64_t> stayDeadlineMs() const { return stayDeadline_; }
  bool silenced(const ProgressToast* progress) const { return silenced_.count(progress) > 0; }

  void show(Toast toast);
  void dismiss();
  // Dismisses, then runs the action (index 0: the action, 1: the second action).
  void runAction(int which);
  void pointerEntered();
  void pointerExited();
  // Escape: true when the event is used up here.
  bool onKey(const KeyPress& event);
  // The hide motion has come back to 0.
  void motionDismissed();
  void removeProgress(const ProgressToast* progress);

  void pollStayTimer();
  void progressTick(const std::shared_ptr<ProgressToast>& progress);

 private:
  void startStayTimer();
  void changed();

  std::function<void()> onChange_;
  std::optional<Toast> current_;
  int replacements_ = 0;
  bool closing_ = false;
  bool hovered_ = false;
  bool fresh_ = false;
  bool escapeHeld_ = false;
  std::optional<int64_t> stayDeadline_;
  std::set<const ProgressToast*> silenced_;
  int64_t currentSequence_ = -1;
};

}  // namespace ombrel
