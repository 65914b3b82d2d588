/*
 * Stands in for the session and the services behind the shell, without doing real work. Calls from
 * the code under test are counted or recorded in public fields, while setters put the fake into a
 * chosen state. State is changed before the signal goes out, so a slot that reads back sees the
 * new values.
 */
#pragma once

#include <optional>
#include <string>

#include "core/shell/shell_session.h"

namespace ombrel::testing {

// A session the tests move by hand, recording what the shell and the splash ask of it.
class FakeShellSession final : public ShellSession {
 public:
  std::optional<SessionStateKind> session() const override { return state_; }
  bool onboardingModeSet() const override { return modeSet_; }
  bool loading() const override { return loading_; }
  bool retrying() const override { return retrying_; }
  bool hasError() const override { return error_.has_value(); }
  std::optional<std::string> errorText() const override { return error_ ? *error_ : std::nullopt; }
  StartFailure startFailure() const override { return error_ ? failure_ : StartFailure::other; }
  void unlockKeyring() override { ++unlocks; }
  // Only starts loading; the outcome comes when the test calls setState() or fail(). Until then an
  // earlier error stays readable.
  void retry() override {
    ++retries;
    loading_ = true;
    Q_EMIT changed();
  }
  // Refuses while `unsent` is set, unless told to discard; then signs out.
  void signOut(bool discardUnsent, std::function<void(SignOutOutcome)> done) override {
    // Counts refused attempts too. A refusal calls `done` with the unsent counts and leaves the
    // state alone, with no signal.
    ++signOuts;
    if (unsent && !discardUnsent) {
      done(SignOutOutcome{unsent, std::nullopt});
      return;
    }
    if (discardUnsent) ++discards;
    error_.reset();
    loading_ = false;
    state_ = SessionStateKind::NeedsSetup;
    Q_EMIT changed();
    // Runs after changed(), so listeners have already seen NeedsSetup when the caller gets its
    // answer.
    done(SignOutOutcome{});
  }
  bool appLockEnabled() const override { return appLock; }
  void markLockedByHand() override { lockedByHand = true; }
  void lockKeepingStoredKey() override {
    ++locks;
    state_ = SessionStateKind::Locked;
    Q_EMIT changed();
  }

  void setState(std::optional<SessionStateKind> state) {
    state_ = state;
    loading_ = false;
    error_.reset();
    Q_EMIT changed();
  }
  // A failed start-up; `text` is the application's own text for the error, when it has one.
  void fail(std::optional<std::string> text, StartFailure failure = StartFailure::other) {
    failure_ = failure;
    state_.reset();
    loading_ = false;
    retrying_ = false;
    // The outer optional marks the failure, the inner one its text: fail(std::nullopt) makes
    // hasError() true while errorText() is none.
    error_ = std::optional<std::optional<std::string>>(std::move(text));
    Q_EMIT changed();
  }
  void setModeSet(bool set) {
    modeSet_ = set;
    Q_EMIT changed();
  }

  // Plain fields: setting one emits nothing, so a test that needs changed() has to go through a
  // setter.
  bool appLock = false;
  bool lockedByHand = false;
  int locks = 0;
  int retries = 0;
  int signOuts = 0;
  int discards = 0;
  int unlocks = 0;
  std::optional<std::pair<int64_t, int64_t>> unsent;

 private:
  std::optional<SessionStateKind> state_;
  bool modeSet_ = false;
  // A new session is loading, with neither state nor error.
  bool loading_ = true;
  bool retrying_ = false;
  std::optional<std::optional<std::string>> error_;
  StartFailure failure_ = StartFailure::other;
};

class FakeShellServices final : public ShellServices {
 public:
  void requestSync() override { ++syncs; }
  bool cleanupReviewLive(const std::string& kind) const override { return liveReview == kind; }
  bool settingsNeedAttention() const override { return attention; }
  // Keeps the last list only; an earlier drop is overwritten.
  void addToAlbum(const QList<QString>& ids) override { dropped = ids; }
  // Use this rather than the field when listeners must hear of the change.
  void setAttention(bool on) {
    attention = on;
    Q_EMIT attentionChanged();
  }

  int syncs = 0;
  std::string liveReview;
  bool attention = false;
  QList<QString> dropped;
};

}  // namespace ombrel::testing
