/*
 * Shows the recovery phrase and then checks that it was written down. words() reads the phrase
 * from the onboarding draft on each call; startCheck draws the positions to ask for, setTyped
 * collects the answers, and confirm compares them, clears the draft and leaves for "/". copyWords
 * is a side path that hands the words to the host and reports by toast.
 */
#include "features/onboarding/screens/recovery_model.h"

#include <QPointer>

#include "core/log/log.h"
#include "core/ui/mnemonic_copy.h"
#include "features/onboarding/flow/field_text.h"
#include "features/onboarding/flow/onboarding_draft.h"

namespace ombrel {

RecoveryModel::RecoveryModel(OnboardingServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

QString RecoveryModel::intro() const {
  const std::string word = draftStoreWord(services_.container->read(onboardingDraftProvider));
  return QStringLiteral(
             "These 24 words open the library if the passphrase is lost. They are shown once. Write them "
             "down and keep them away from the %1 credentials.")
      .arg(QString::fromStdString(word));
}

bool RecoveryModel::hasPhrase() const {
  return services_.container->read(onboardingDraftProvider).hasMnemonic();
}

QStringList RecoveryModel::words() const {
  const auto& draft = services_.container->read(onboardingDraftProvider);
  if (!draft.hasMnemonic()) return {};
  const auto text = draft.mnemonic->text();
  return splitMnemonic(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

QVariantList RecoveryModel::positions() const {
  QVariantList list;
  for (int position : positions_)
    list.push_back(position);
  return list;
}

void RecoveryModel::opened() {
  if (!hasPhrase()) services_.go("/");
}

void RecoveryModel::startCheck() {
  // Drawn afresh at each start, so going back to the words and starting again may ask for other
  // positions.
  positions_ = drawCheckPositions(int(words().size()), services_.checkRandom);
  checking_ = true;
  mismatch_ = false;
  typed_ = QStringList{QString(), QString(), QString()};
  Q_EMIT changed();
}

void RecoveryModel::setTyped(int index, const QString& text) {
  // typed_ holds three entries, so 0 to 2 are accepted and an index such as -1 or 3 is ignored.
  if (index < 0 || index >= typed_.size()) return;
  // Unchanged text still goes through while a mismatch is showing, so that the mismatch is
  // cleared.
  if (typed_[index] == text && !mismatch_) return;
  typed_[index] = text;
  mismatch_ = false;
  Q_EMIT changed();
}

void RecoveryModel::confirm() {
  if (!checking_) return;
  if (!typedWordsMatch(words(), positions_, typed_)) {
    // The answers are kept, so the user can correct a single word.
    mismatch_ = true;
    Q_EMIT changed();
    return;
  }
  // Each word is wiped before the list is replaced, as assigning alone would only let go of the
  // strings. The draft is cleared last, because the comparison above still needs its phrase.
  for (QString& word : typed_)
    wipeQString(word);
  typed_ = QStringList{QString(), QString(), QString()};
  services_.container->notifier(onboardingDraftProvider).clear();
  services_.go("/");
}

void RecoveryModel::showWords() {
  if (!checking_) return;
  checking_ = false;
  Q_EMIT changed();
}

void RecoveryModel::back() {
  showWords();
}

void RecoveryModel::copy() {
  copyWords();
}

QCoro::Task<> RecoveryModel::copyWords() {
  const auto& draft = services_.container->read(onboardingDraftProvider);
  if (!draft.hasMnemonic() || !services_.copySecret) co_return;
  // Copied so that the services outlive the model during the wait; the toast callback holds a copy
  // of its own.
  OnboardingServices services = services_;
  co_await copyMnemonic(services.copySecret, words(), [services](std::string text, bool error) {
    services.toast(text, std::nullopt, error ? ToastKind::error : ToastKind::info);
  });
}

}  // namespace ombrel
