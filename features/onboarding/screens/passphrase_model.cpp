/*
 * Holds the passphrase typed twice, derives the strength bar, its tone and the advice from it, and
 * creates the library. create() checks canCreate and starts the coroutine createLibrary, which
 * takes the store from the shared onboarding draft, awaits the session's create and leaves the
 * recovery phrase in the draft for the next screen. If the storage already holds a library, the
 * libraryExists signal puts the question and libraryExistsAnswered acts on the reply. The screen
 * may go away during the wait, so the code after it works on local copies and touches the model
 * only while it still exists.
 */
#include "features/onboarding/screens/passphrase_model.h"

#include <QPointer>

#include "core/log/log.h"
#include "core/session/session_notifier.h"
#include "features/onboarding/flow/field_text.h"
#include "features/onboarding/flow/onboarding_draft.h"
#include "features/onboarding/flow/passphrase_strength.h"
#include "features/onboarding/flow/storage_options.h"

namespace ombrel {

PassphraseModel::PassphraseModel(OnboardingServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

PassphraseModel::~PassphraseModel() {
  wipeQString(passphrase_);
  wipeQString(repeat_);
}

void PassphraseModel::setPassphrase(const QString& text) {
  // Equal text ends here, so a field bound both ways does not keep setting off changed.
  if (text == passphrase_) return;
  passphrase_ = text;
  Q_EMIT changed();
}

void PassphraseModel::setRepeat(const QString& text) {
  if (text == repeat_) return;
  repeat_ = text;
  Q_EMIT changed();
}

void PassphraseModel::setShow(bool show) {
  if (show == show_) return;
  show_ = show;
  Q_EMIT changed();
}

void PassphraseModel::setBusy(bool busy) {
  busy_ = busy;
  Q_EMIT changed();
}

double PassphraseModel::barFill() const {
  if (passphrase_.isEmpty()) return 0;
  switch (passphraseStrength(passphrase_)) {
    case PassphraseStrength::tooShort:
      return 0.1;
    case PassphraseStrength::weak:
      return 0.35;
    case PassphraseStrength::fair:
      return 0.65;
    case PassphraseStrength::strong:
      return 1.0;
  }
  // Reached only by a value that no case names. The switch has no default, so a compiler can warn
  // when a strength is added.
  return 0;
}

QString PassphraseModel::barTone() const {
  switch (passphraseStrength(passphrase_)) {
    case PassphraseStrength::fair:
      return QStringLiteral("tertiary");
    case PassphraseStrength::strong:
      return QStringLiteral("primary");
    default:
      return QStringLiteral("error");
  }
}

QString PassphraseModel::advice() const {
  if (passphrase_.isEmpty()) return QStringLiteral("A few unrelated words beat a short clever one.");
  return passphraseStrengthText(passphrase_);
}

bool PassphraseModel::adviceIsError() const {
  // Only weak is flagged. Text that is too short gets its advice without the error flag, although
  // barTone gives "error" for it.
  return !passphrase_.isEmpty() && passphraseStrength(passphrase_) == PassphraseStrength::weak;
}

bool PassphraseModel::canCreate() const {
  // Anything above tooShort will do, so a weak passphrase passes once both fields agree.
  return !busy_ && passphraseStrength(passphrase_) != PassphraseStrength::tooShort && passphrase_ == repeat_;
}

void PassphraseModel::create() {
  if (!canCreate()) return;
  // The task is not awaited. It runs up to its first wait inside this call, so busy_ is already
  // set on return and a second press stops at canCreate.
  createLibrary();
}

QCoro::Task<> PassphraseModel::createLibrary() {
  // Turns null when the model is destroyed. The copied services stay usable after that.
  QPointer<PassphraseModel> self(this);
  OnboardingServices services = services_;
  ProviderContainer& container = *services.container;
  auto store = container.read(onboardingDraftProvider).store();
  // No storage has been chosen yet. This comes before busy_ is set, so there is no state to undo.
  if (!store) {
    services.go("/onboarding/storage");
    co_return;
  }
  busy_ = true;
  error_.clear();
  Q_EMIT changed();
  // A copy for the wait, wiped on each of the three ways out below.
  std::string passphrase = passphrase_.toStdString();
  try {
    std::string phrase = co_await container.notifier(sessionProvider).create(*store, passphrase);
    wipeText(passphrase);
    // Kept even when the screen has gone: the recovery screen shows it.
    container.notifier(onboardingDraftProvider).setMnemonic(std::move(phrase));
    // Navigation comes after the phrase is stored, because RecoveryModel::opened leaves for "/"
    // when the draft has none.
    if (self) services.go("/onboarding/recovery");
  } catch (const LibraryAlreadyExists&) {
    wipeText(passphrase);
    if (self) {
      // One arg call fills both %1 marks in the text. With "bucket" as the word, the second button
      // would read "Change bucket".
      const QString word = QString::fromStdString(draftStoreWord(container.read(onboardingDraftProvider)));
      Q_EMIT libraryExists(
          QStringLiteral("A library already exists"),
          QStringLiteral("This %1 already holds a Ombrel library. Join it with its passphrase or "
                         "recovery phrase, or pick a different %1.")
              .arg(word),
          QStringLiteral("Join it"), QStringLiteral("Change ") + word);
    }
  } catch (...) {
    wipeText(passphrase);
    auto failure = std::current_exception();
    ScopedLog("onboarding.passphrase").w("create failed", failure);
    if (self) error_ = QString::fromStdString(storage::errorMessage(failure, "create the library"));
  }
  // self is tested again because the navigation above can take the screen, and the model with it.
  if (self) setBusy(false);
}

void PassphraseModel::libraryExistsAnswered(bool joinIt) {
  auto& draft = services_.container->notifier(onboardingDraftProvider);
  if (joinIt) {
    // The mode is set before the join page opens, since screens read it from the draft.
    draft.setMode(OnboardingMode::join);
    services_.go("/onboarding/join");
  } else {
    services_.go(storageRouteFor(draft.state()));
  }
}

}  // namespace ombrel
