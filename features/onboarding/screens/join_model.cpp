/*
 * Drives one screen in two modes: joining the library in the draft's store, or unlocking the one
 * this device already has. A submitted secret is checked here, then handed to the session
 * notifier; success clears the draft and goes to the root page, failure becomes error text, a
 * toast or the switch question. That question starts from the notice or from a failed unlock, and
 * asking_ remembers which. busy_ keeps a second task from starting and stays set while a question
 * from a submit is open. Tasks copy the services and hold a guarded pointer, because the screen
 * may go during an await.
 */
#include "features/onboarding/screens/join_model.h"

#include <QPointer>

#include "core/log/log.h"
#include "core/session/session_notifier.h"
#include "features/onboarding/flow/field_text.h"
#include "features/onboarding/flow/onboarding_draft.h"
#include "features/onboarding/flow/recovery_check.h"
#include "features/onboarding/flow/storage_options.h"

namespace ombrel {
namespace {

// Wipes the characters before the reset, which alone would leave them behind in memory.
void wipeOptional(std::optional<std::string>& text) {
  if (text) wipeText(*text);
  text.reset();
}

// An exception pointer tells its type only by being rethrown and caught.
bool isDifferentLibrary(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const DifferentLibrary&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The place word for the toast when no library was found: the error's own place, else "bucket".
// Other failures give none and take the general error path.
std::optional<std::string> noLibraryWord(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const NoLibraryFound& error) {
    return error.place().value_or("bucket");
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

JoinModel::JoinModel(OnboardingServices services, bool unlock, QObject* parent)
    : QObject(parent), services_(std::move(services)), unlock_(unlock) {
  // Notices, labels and the device button are computed from the session at each read, so a session
  // change has only to emit changed.
  session_ = services_.container->listen(sessionProvider,
                                         [this](const AsyncValue<SessionState>&) { Q_EMIT changed(); });
}

JoinModel::~JoinModel() {
  wipeQString(passphrase_);
  wipeQString(phrase_);
  wipeOptional(pendingPhrase_);
  wipeOptional(pendingPassphrase_);
}

void JoinModel::setPassphrase(const QString& text) {
  if (text == passphrase_) return;
  passphrase_ = text;
  Q_EMIT changed();
}

void JoinModel::setPhrase(const QString& text) {
  if (text == phrase_) return;
  phrase_ = text;
  Q_EMIT changed();
}

void JoinModel::setShow(bool show) {
  if (show == show_) return;
  show_ = show;
  Q_EMIT changed();
}

// Null in join mode, before the session has a state, and in any state but Locked, so the checks
// built on it read false then. The pointer goes into the session's own state: use it at once and
// do not keep it across an await.
const Locked* JoinModel::locked() const {
  if (!unlock_) return nullptr;
  const SessionState* state = services_.container->notifier(sessionProvider).currentState();
  return state ? std::get_if<Locked>(state) : nullptr;
}

bool JoinModel::keyKept() const {
  const Locked* state = locked();
  return state && state->appLocked;
}

bool JoinModel::workWaiting() const {
  const Locked* state = locked();
  return state && state->workWaiting;
}

bool JoinModel::differentLibrary() const {
  const Locked* state = locked();
  return state && state->bucketStatus == BucketBundleStatus::differs && state->bucketBundle &&
         state->bundle && state->bucketBundle->libraryId() != state->bundle->libraryId();
}

// Same library, lower generation in the store: 3 there against 5 here is older, while 5 or 6 there
// against 5 here gives no notice.
bool JoinModel::olderBundle() const {
  const Locked* state = locked();
  return state && state->bucketStatus == BucketBundleStatus::differs && state->bucketBundle &&
         state->bundle && state->bucketBundle->libraryId() == state->bundle->libraryId() &&
         state->bucketBundle->generation() < state->bundle->generation();
}

// Title, text and action all branch on this one word. switching_ counts here only while the store
// still holds a different library.
QString JoinModel::notice() const {
  if (differentLibrary()) return switching_ ? QStringLiteral("switching") : QStringLiteral("different");
  if (olderBundle()) return QStringLiteral("older");
  return {};
}

QString JoinModel::storeWord() const {
  if (!unlock_) {
    return QString::fromStdString(draftStoreWord(services_.container->read(onboardingDraftProvider)));
  }
  return QString::fromStdString(services_.container->notifier(sessionProvider).storeWord());
}

QString JoinModel::noticeTitle() const {
  const QString kind = notice();
  if (kind == "different") return QStringLiteral("The %1 holds a different library").arg(storeWord());
  if (kind == "switching") return QStringLiteral("Switching to the library in the %1").arg(storeWord());
  if (kind == "older")
    return QStringLiteral("The %1's key bundle is older than this device's").arg(storeWord());
  return {};
}

QString JoinModel::noticeText() const {
  const QString kind = notice();
  if (kind == "different")
    return QStringLiteral(
        "This device's passphrase opens this device's library and changes nothing. The other library's "
        "passphrase asks before it switches.");
  if (kind == "switching")
    return QStringLiteral(
               "Enter the passphrase or the recovery phrase of the library in the %1, not this device's.")
        .arg(storeWord());
  if (kind == "older")
    return QStringLiteral(
        "An old passphrase does not work here. Unlock with the current one, then write this device's copy "
        "back from Settings.");
  return {};
}

QString JoinModel::noticeAction() const {
  const QString kind = notice();
  if (kind == "different") return QStringLiteral("Switch to the library in the %1").arg(storeWord());
  if (kind == "switching") return QStringLiteral("Keep this device's library");
  return {};
}

// One arg call fills both places, since it replaces every occurrence of the lowest-numbered
// marker.
QString JoinModel::forgetText() const {
  const QString word = storeWord();
  return QStringLiteral(
             "Removes the %1 credentials and the local index from this device. The library stays in the %1.")
      .arg(word);
}

QString JoinModel::mainLabel() const {
  if (!unlock_) return QStringLiteral("Join");
  return switchChosen() ? QStringLiteral("Switch and unlock") : QStringLiteral("Unlock");
}

QString JoinModel::toggleLabel() const {
  return usePhrase_ ? QStringLiteral("Use passphrase") : QStringLiteral("Use recovery phrase");
}

QString JoinModel::changeLabel() const {
  const auto& draft = services_.container->read(onboardingDraftProvider);
  return QStringLiteral("Change ") + QString::fromStdString(draftStoreWord(draft));
}

void JoinModel::toggleSecret() {
  if (busy_) return;
  usePhrase_ = !usePhrase_;
  error_.clear();
  Q_EMIT changed();
}

void JoinModel::changeStorage() {
  if (busy_) return;
  services_.go(storageRouteFor(services_.container->read(onboardingDraftProvider)));
}

// Only records who asked and emits the question; the work goes on in switchAnswered, where the
// recorded origin decides what a yes means.
void JoinModel::askSwitch(SwitchAsk from) {
  asking_ = from;
  const QString word = storeWord();
  Q_EMIT switchAsked(
      QStringLiteral("Switch to the library in the %1?").arg(word),
      QStringLiteral(
          "This device's current key bundle is kept in the app's support directory. Its key is not "
          "on this device while it is locked, so getting back to that library takes its passphrase "
          "or recovery phrase. The local index is emptied and rebuilt from the %1. Uploads that "
          "are queued or half done are dropped.")
          .arg(word));
}

// "different" asks first and "switching" goes back without asking; with "older" or no notice
// nothing happens.
void JoinModel::noticeActionPressed() {
  if (busy_) return;
  if (notice() == "different") {
    askSwitch(SwitchAsk::fromNotice);
  } else if (notice() == "switching") {
    switching_ = false;
    error_.clear();
    Q_EMIT changed();
  }
}

void JoinModel::submit() {
  submitSecret();
}

// Sets the error text without emitting changed; the callers do that when they release busy_.
void JoinModel::failed(std::exception_ptr failure) {
  ScopedLog("onboarding.join").w("join/unlock failed", failure);
  error_ = QString::fromStdString(
      storage::errorMessage(failure, unlock_ ? "unlock the library" : "join the library"));
}

// Returns quietly when busy or on an empty passphrase. Exactly one of phrase and passphrase is
// handed to the session, the other stays empty.
QCoro::Task<> JoinModel::submitSecret() {
  if (busy_) co_return;
  QPointer<JoinModel> self(this);
  if (!usePhrase_ && passphrase_.isEmpty()) co_return;
  if (usePhrase_) {
    // Counted first, then looked up: 23 words report their count, 24 with a misspelt one name that
    // word. Neither reaches the session.
    const auto count = splitMnemonic(phrase_).size();
    if (count != 24) {
      error_ = QStringLiteral("The recovery phrase has 24 words. This has %1.").arg(count);
      Q_EMIT changed();
      co_return;
    }
    if (auto unknown = unknownRecoveryWord(splitMnemonic(phrase_))) {
      error_ = QStringLiteral("The word \"%1\" is not a recovery word.").arg(*unknown);
      Q_EMIT changed();
      co_return;
    }
  }
  OnboardingServices services = services_;
  ProviderContainer& container = *services.container;
  const bool unlock = unlock_;
  std::optional<std::string> phrase = usePhrase_ ? std::optional(phrase_.toStdString()) : std::nullopt;
  std::optional<std::string> passphrase =
      usePhrase_ ? std::nullopt : std::optional(passphrase_.toStdString());
  std::optional<HomeStore> store;
  // Joining needs a store in the draft; without one the person is sent to choose it. busy_ is not
  // set yet, so nothing has to be undone.
  if (!unlock) {
    store = container.read(onboardingDraftProvider).store();
    if (!store) {
      services.go("/onboarding/storage");
      co_return;
    }
  }
  busy_ = true;
  error_.clear();
  Q_EMIT changed();

  std::exception_ptr failure;
  try {
    if (unlock) {
      co_await container.notifier(sessionProvider).unlock(phrase, passphrase, switching_);
    } else {
      co_await container.notifier(sessionProvider).join(*store, phrase, passphrase);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The session has opened the library even if the screen has gone, so the draft is cleared either
  // way; only the navigation depends on the model.
  if (!failure) {
    wipeOptional(phrase);
    wipeOptional(passphrase);
    container.notifier(onboardingDraftProvider).clear();
    if (self) {
      services.go("/");
      busy_ = false;
      Q_EMIT changed();
    }
    co_return;
  }
  // Asking needs the model; without it the failure falls through, the secrets are wiped below and
  // the failure is only logged.
  if (unlock && isDifferentLibrary(failure) && self) {
    // Busy until the user answers; the same secret then opens the bucket's library.
    pendingPhrase_ = std::move(phrase);
    pendingPassphrase_ = std::move(passphrase);
    askSwitch(SwitchAsk::fromSubmit);
    co_return;
  }
  wipeOptional(phrase);
  wipeOptional(passphrase);
  // For joining only: the toast offers to create a library instead, which works because the draft
  // is not cleared on this path.
  if (auto word = noLibraryWord(failure); word && !unlock) {
    if (self) {
      error_ = QString::fromStdString(storage::errorMessage(failure));
      // The action keeps working after the screen has gone: it holds the container and the router.
      ProviderContainer* holder = services.container;
      auto go = services.go;
      services.toast("No library in this " + *word + " yet.",
                     ToastAction{"Create one",
                                 [holder, go] {
                                   holder->notifier(onboardingDraftProvider).setMode(OnboardingMode::create);
                                   go("/onboarding/passphrase");
                                 }},
                     ToastKind::error);
    }
  } else if (self) {
    failed(failure);
  } else {
    ScopedLog("onboarding.join").w("join/unlock failed", failure);
  }
  if (self) {
    busy_ = false;
    Q_EMIT changed();
  }
}

void JoinModel::switchAnswered(bool confirmed) {
  // Taking asking_ out first makes a second answer to the same question do nothing.
  const SwitchAsk asked = std::exchange(asking_, SwitchAsk::none);
  // From the notice, a yes opens nothing yet: it turns the notice into a request for the other
  // library's secret, which submitSecret then sends with the switch flag.
  if (asked == SwitchAsk::fromNotice) {
    if (!confirmed) return;
    switching_ = true;
    error_.clear();
    Q_EMIT changed();
    return;
  }
  if (asked != SwitchAsk::fromSubmit) return;
  // From a submit, busy_ is still set. A no wipes the held secrets and releases it; a yes passes
  // them on, and unlockAfterSwitch releases it.
  auto phrase = std::exchange(pendingPhrase_, std::nullopt);
  auto passphrase = std::exchange(pendingPassphrase_, std::nullopt);
  if (!confirmed) {
    wipeOptional(phrase);
    wipeOptional(passphrase);
    busy_ = false;
    Q_EMIT changed();
    return;
  }
  unlockAfterSwitch(std::move(phrase), std::move(passphrase));
}

// Starts with busy_ already set by submitSecret, so it must not turn back on busy_ as the other
// tasks do. It repeats the unlock with the same secret and the switch flag true.
QCoro::Task<> JoinModel::unlockAfterSwitch(std::optional<std::string> phrase,
                                           std::optional<std::string> passphrase) {
  QPointer<JoinModel> self(this);
  OnboardingServices services = services_;
  std::exception_ptr failure;
  try {
    co_await services.container->notifier(sessionProvider).unlock(phrase, passphrase, true);
  } catch (...) {
    failure = std::current_exception();
  }
  wipeOptional(phrase);
  wipeOptional(passphrase);
  if (!failure) {
    services.container->notifier(onboardingDraftProvider).clear();
    if (self) services.go("/");
  } else if (self) {
    failed(failure);
  } else {
    ScopedLog("onboarding.join").w("join/unlock failed", failure);
  }
  // Checked again, because go may have taken the screen away.
  if (self) {
    busy_ = false;
    Q_EMIT changed();
  }
}

void JoinModel::unlockWithDevice() {
  unlockWithDeviceTask();
}

// The device owner's check comes first, and only a yes reaches the session. A refusal ends
// quietly, with no error text.
QCoro::Task<> JoinModel::unlockWithDeviceTask() {
  if (busy_) co_return;
  QPointer<JoinModel> self(this);
  OnboardingServices services = services_;
  busy_ = true;
  error_.clear();
  Q_EMIT changed();
  const bool allowed = co_await services.deviceOwner->authenticate("Unlock the library");
  if (!allowed) {
    if (self) {
      busy_ = false;
      Q_EMIT changed();
    }
    co_return;
  }
  std::exception_ptr failure;
  try {
    co_await services.container->notifier(sessionProvider).unlockWithDevice();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    if (self) services.go("/");
  } else {
    ScopedLog("onboarding.join").w("device unlock failed", failure);
    if (self) error_ = QString::fromStdString(storage::errorMessage(failure, "unlock the library"));
  }
  if (self) {
    busy_ = false;
    Q_EMIT changed();
  }
}

void JoinModel::opened() {
  checkDevicePrompt();
}

// Only an unlock screen with a kept key gets the device prompt, and the button stays hidden until
// support is known. With the app in front the prompt starts at once; otherwise it waits until
// lifecycleChanged sees resumed.
QCoro::Task<> JoinModel::checkDevicePrompt() {
  if (!unlock_ || !keyKept()) co_return;
  QPointer<JoinModel> self(this);
  auto check = services_.deviceOwner;
  const bool supported = co_await check->isSupported();
  if (!self) co_return;
  promptAvailable_ = supported;
  Q_EMIT changed();
  // The order matters: reading takeLockedInFront clears it, so it is read only when the prompt is
  // supported. After a lock made at the app the prompt does not start by itself, but the button is
  // there.
  if (!supported || services_.takeLockedInFront()) co_return;
  if (services_.inForeground()) {
    co_await unlockWithDeviceTask();
  } else {
    promptPending_ = true;
  }
}

// Going out of sight arms the prompt and coming back fires it, if the key is kept and the prompt
// is available. promptPending_ is dropped before the task starts, so another resumed without
// hidden or paused in between starts no second prompt.
void JoinModel::lifecycleChanged(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
      promptPending_ = true;
      break;
    case AppLifecycleState::resumed:
      if (promptPending_ && unlock_ && keyKept() && promptAvailable_) {
        promptPending_ = false;
        unlockWithDeviceTask();
      }
      break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
      break;
  }
}

void JoinModel::forgetDevice() {
  forget();
}

QCoro::Task<> JoinModel::forget() {
  if (busy_) co_return;
  QPointer<JoinModel> self(this);
  OnboardingServices services = services_;
  busy_ = true;
  Q_EMIT changed();
  std::exception_ptr failure;
  try {
    // Confirmed by the user, who was told the library stays in the bucket.
    co_await services.container->notifier(sessionProvider).signOut(true);
  } catch (...) {
    failure = std::current_exception();
  }
  // The draft is cleared whether or not the sign-out worked. A failure is logged in either case,
  // but shown only while the screen lives.
  services.container->notifier(onboardingDraftProvider).clear();
  if (failure) {
    ScopedLog("onboarding.join").w("forgetting the device failed", failure);
    if (self) error_ = QString::fromStdString(storage::errorMessage(failure, "forget this device"));
  }
  if (self) {
    busy_ = false;
    Q_EMIT changed();
  }
}

}  // namespace ombrel
