/*
 * Holds the words of the recovery phrase while their page is open: prepare fills them, close
 * empties them, and both move a shared counter on, by which a print under way can tell that its
 * page has gone.
 */
#include "features/settings/screens/recovery_key_model.h"

#include "features/onboarding/flow/recovery_check.h"

namespace ombrel::settings {

RecoveryKeyModel::RecoveryKeyModel(PhraseOf phraseOf, CopySecret copySecret, Toast toast, QObject* parent)
    : QObject(parent),
      phraseOf_(std::move(phraseOf)),
      copySecret_(std::move(copySecret)),
      toast_(std::move(toast)) {}

void RecoveryKeyModel::prepare(const QVariantMap& page) {
  words_.clear();
  if (phraseOf_)
    if (auto phrase = phraseOf_(page.value(QStringLiteral("key")).toString().toStdString()))
      words_ = splitMnemonic(QString::fromStdString(*phrase));
  ++*shown_;
  Q_EMIT changed();
}

void RecoveryKeyModel::close() {
  words_.clear();
  ++*shown_;
  if (kitClosed_) kitClosed_();
  Q_EMIT changed();
}

void RecoveryKeyModel::setKit(PrintKit print, std::function<void()> closed) {
  printKit_ = std::move(print);
  kitClosed_ = std::move(closed);
}

void RecoveryKeyModel::printKit() {
  if (!printKit_ || words_.isEmpty()) return;
  // The check shares the counter, not the model, so it can be asked even after the model is gone.
  // Started at 3 and closed since, it compares 4 with 3 and says no.
  printKit_(words_, [shown = shown_, at = *shown_] { return *shown == at; });
}

void RecoveryKeyModel::copy() {
  if (!copySecret_) return toast_("The phrase could not be copied.", true);
  copyMnemonic(copySecret_, words_, toast_);
}

}  // namespace ombrel::settings
