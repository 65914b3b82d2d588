#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/router/router.h"

namespace ombrel {

// How a sign-out asked for by the shell or the splash ended.
struct SignOutOutcome {
  // Refused, nothing removed: operations and uploads that never reached the home store would be lost
  // (-1 each when the closed index cannot be counted).
  std::optional<std::pair<int64_t, int64_t>> unsent;
  // The user's text of a failure; the device may be signed out all the same.
  std::optional<std::string> failure;
};

// Why a start-up failed, where the splash has a face of its own for it: the keyring that keeps the device's
// keys is locked, or missing (not running, or keeping no entries). Either way the library's files are
// still here, so the splash never leads to creating or joining one.
enum class StartFailure { other, keyringLocked, keyringMissing };

// What the shell and the splash need of the session: its state for the redirect, how its start-up is
// going, and the few things they ask of it. The session owns all of it; tests give a fake.
class ShellSession : public RouterInputs {
  Q_OBJECT

 public:
  using RouterInputs::RouterInputs;
  // The start-up (or a retry of it) is running.
  virtual bool loading() const = 0;
  // The loading is an automatic retry after an error.
  virtual bool retrying() const = 0;
  virtual bool hasError() const = 0;
  // The application's own text for the error, when it has one.
  virtual std::optional<std::string> errorText() const = 0;
  virtual StartFailure startFailure() const { return StartFailure::other; }
  // Asks the keyring to unlock (its own prompt), then runs the start-up again; `unlockingKeyring` while
  // the prompt is open.
  virtual void unlockKeyring() {}
  virtual bool unlockingKeyring() const { return false; }
  // Discards the session's value so that its start-up runs again from the beginning.
  virtual void retry() = 0;
  // Removes the stored credentials, the local index and the local copies. Work that never reached the
  // home store makes it refuse unless `discardUnsent`; `done` hears how it ended.
  virtual void signOut(bool discardUnsent, std::function<void(SignOutOutcome)> done) = 0;
  // The app lock is switched on in the settings (false while they load).
  virtual bool appLockEnabled() const = 0;
  // Notes that the coming lock happens in front of the user, so the unlock screen does not start the
  // device-owner prompt by itself; the unlock screen clears it.
  virtual void markLockedByHand() = 0;
  // Locks the session, keeping the stored master key.
  virtual void lockKeepingStoredKey() = 0;
};

// The session before the application wires its own: still starting, asking nothing.
class UnwiredSession final : public ShellSession {
 public:
  std::optional<SessionStateKind> session() const override { return std::nullopt; }
  bool onboardingModeSet() const override { return false; }
  bool loading() const override { return true; }
  bool retrying() const override { return false; }
  bool hasError() const override { return false; }
  std::optional<std::string> errorText() const override { return std::nullopt; }
  void retry() override {}
  void signOut(bool, std::function<void(SignOutOutcome)>) override {}
  bool appLockEnabled() const override { return false; }
  void markLockedByHand() override {}
  void lockKeepingStoredKey() override {}
};

// The library services the shell pokes without owning them.
class ShellServices : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // A sync round asked for by the user.
  virtual void requestSync() {}
  // The cleanup review of that kind ("phone", "removed") is running or finished.
  virtual bool cleanupReviewLive(const std::string& /*kind*/) const { return false; }
  // Files still on this computer after cleanup, failed uploads, or a problem found by the health check.
  virtual bool settingsNeedAttention() const { return !attention_.empty(); }
  // Each part of the app that needs the person's look says so under its own name.
  void setAttention(const std::string& source, bool on) {
    const bool before = settingsNeedAttention();
    const bool changed = on ? attention_.insert(source).second : attention_.erase(source) > 0;
    if (settingsNeedAttention() != before) Q_EMIT attentionChanged();
    if (changed) Q_EMIT attentionSourcesChanged();
  }
  // Whether that one source asks for attention: the sidebar puts each on its own row.
  bool attention(const std::string& source) const { return attention_.contains(source); }
  // Photos dropped on the Library destination go into an album the user picks.
  virtual void addToAlbum(const QList<QString>& /*fileIds*/) {}

 Q_SIGNALS:
  void attentionChanged();
  void attentionSourcesChanged();

 private:
  std::set<std::string> attention_;
};

// Locks at once when the app lock is on: Ctrl+L in the shell and the settings' "Lock now".
bool lockByHand(ShellSession& session);

// The splash shows its failure while the session has no state, an error, and no loading other than a
// retry of that error.
bool splashShowsFailure(bool hasState, bool hasError, bool loading, bool retrying);

// The question before forgetting a device whose work never reached the home store: its title, and its
// text for these counts of operations and uploads (-1 each: not counted).
inline constexpr const char* kUnsentWorkTitle = "Delete work that was not sent?";
std::string unsentWorkText(int64_t operations, int64_t uploads);

}  // namespace ombrel
