/*
 * Holds the state of a passphrase form and sends the change through ChangePassphraseActions. The
 * setters store the text and emit one shared signal, so derived values such as the strength and
 * canSubmit are computed afresh from the fields when read. The outcome of a submit arrives by
 * callback and changes the form only while the same opening of the page lasts.
 */
#include "features/settings/screens/change_passphrase_model.h"

#include <QPointer>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"
#include "features/onboarding/flow/passphrase_strength.h"

namespace ombrel::settings {
namespace {

const ScopedLog kPassphraseLog("settings.passphrase");

}  // namespace

ChangePassphraseModel::ChangePassphraseModel(ChangePassphraseActions& actions, QObject* parent)
    : QObject(parent), actions_(actions) {}

void ChangePassphraseModel::open() {
  wipe();
  open_ = true;
  Q_EMIT changed();
}

void ChangePassphraseModel::close() {
  open_ = false;
  // Answers still on their way carry the old number. A submit at generation 0, followed by close
  // and open, finds 1 when its answer comes, so it cannot end the busy state of a newer submit or
  // leave the page.
  ++generation_;
  wipe();
  Q_EMIT changed();
}

void ChangePassphraseModel::wipe() {
  // What was typed goes with the page.
  current_.fill(QChar(0));
  next_.fill(QChar(0));
  repeat_.fill(QChar(0));
  current_.clear();
  next_.clear();
  repeat_.clear();
  show_ = false;
  busy_ = false;
  error_.clear();
}

QString ChangePassphraseModel::strengthText() const {
  return next_.isEmpty() ? QString() : passphraseStrengthText(next_);
}

bool ChangePassphraseModel::strengthWeak() const {
  return !next_.isEmpty() && passphraseStrength(next_) == PassphraseStrength::weak;
}

bool ChangePassphraseModel::canSubmit() const {
  return open_ && !busy_ && !current_.isEmpty() &&
         passphraseStrength(next_) != PassphraseStrength::tooShort && next_ == repeat_;
}

void ChangePassphraseModel::setCurrent(const QString& text) {
  current_ = text;
  Q_EMIT changed();
}

void ChangePassphraseModel::setNext(const QString& text) {
  next_ = text;
  Q_EMIT changed();
}

void ChangePassphraseModel::setRepeat(const QString& text) {
  repeat_ = text;
  Q_EMIT changed();
}

void ChangePassphraseModel::toggleShow() {
  show_ = !show_;
  Q_EMIT changed();
}

void ChangePassphraseModel::submit() {
  // Checked here too, whatever the page's button allows; the busy_ part keeps a second change from
  // starting while one runs.
  if (!canSubmit()) return;
  busy_ = true;
  error_.clear();
  Q_EMIT changed();
  QPointer<ChangePassphraseModel> self(this);
  const int generation = generation_;
  // The model may be destroyed before the answer comes, so self is tested first, and the callbacks
  // touch members only after this passes.
  const auto shown = [self, generation] { return self && self->open_ && self->generation_ == generation; };
  actions_.change(
      current_.toStdString(), next_.toStdString(),
      [this, shown] {
        if (!shown()) return;
        busy_ = false;
        Q_EMIT changed();
        actions_.toast("Passphrase changed");
        actions_.leave();
      },
      [this, shown](std::exception_ptr error) {
        // Logged ahead of the check, so a failure is on record even when the page has closed.
        kPassphraseLog.w("change passphrase failed", error);
        if (!shown()) return;
        busy_ = false;
        error_ = QString::fromStdString(storage::errorMessage(error, std::string("change the passphrase")));
        Q_EMIT changed();
      });
}

}  // namespace ombrel::settings
