/*
 * Drives the key bundle card: it keeps the current face and turns button presses into calls on the
 * actions object. Restoring and checking again start at once, while accepting and switching first
 * ask for a secret, which comes back through submitSecret. A busy flag lets one action run at a
 * time, and `switching_` carries the user's choice from the question to the secret.
 */
#include "features/settings/screens/bundle_card_model.h"

#include <QPointer>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::settings {
namespace {

const ScopedLog kBundleLog("settings.bundle");

}  // namespace

BundleCardModel::BundleCardModel(BundleCardActions& actions, QObject* parent)
    : QObject(parent), actions_(actions) {}

void BundleCardModel::setFace(std::optional<BundleCardFace> face, std::string place) {
  face_ = std::move(face);
  place_ = std::move(place);
  Q_EMIT changed();
}

// Callers must have checked `busy_`. `work` has to call the callback it gets on success and on
// failure alike, or the card stays busy.
void BundleCardModel::run(std::function<void(BundleCardActions::Done)> work) {
  busy_ = true;
  Q_EMIT changed();
  // The action may finish after the card is gone. The guarded pointer covers the model, and the
  // separate actions pointer lets the error still be shown, so the actions object must outlive the
  // work.
  QPointer<BundleCardModel> self(this);
  BundleCardActions* actions = &actions_;
  work([self, actions](std::exception_ptr error) {
    if (error) {
      kBundleLog.w("bundle action failed", error);
      actions->toast(storage::errorMessage(error, std::string("update the key bundle")), true);
    }
    if (!self) return;
    self->busy_ = false;
    Q_EMIT self->changed();
  });
}

void BundleCardModel::checkAgain() {
  if (busy_ || !face_) return;
  // Capturing `this` is fine here because run calls the work before it returns; later callbacks
  // must not rely on it.
  run([this](BundleCardActions::Done done) { actions_.checkAgain(std::move(done)); });
}

void BundleCardModel::primary() {
  if (busy_ || !face_) return;
  switch (face_->action) {
    case BundleAction::none:
      return;
    case BundleAction::restore: {
      // Copied so the message names the place the action began with, even if setFace changes it
      // meanwhile.
      const std::string place = place_;
      run([this, place](BundleCardActions::Done done) {
        BundleCardActions* actions = &actions_;
        actions_.restore(
            [actions, place, done](bool written) {
              // Finding another device's bundle there is an outcome and not an error, so it gets a
              // plain toast and ends without an exception. Real failures go through the second
              // callback, and run reports them.
              actions->toast(
                  written ? "Key bundle restored to the " + place + "."
                          : "Another device wrote a key bundle to the " + place +
                                " first, so this one was not written. This card now compares with that "
                                "one.",
                  false);
              done(nullptr);
            },
            done);
      });
      return;
    }
    case BundleAction::accept:
      // Clears what an earlier confirmed switch may have left, since submitting a secret does not
      // reset it; otherwise this accept would be sent as a switch.
      switching_ = false;
      Q_EMIT askSecret(place());
      return;
    case BundleAction::switchLibrary:
      // Asks first because switching drops local state; the secret dialog follows from
      // switchConfirmed.
      Q_EMIT askSwitch(
          QStringLiteral("Switch to the library in the %1?").arg(place()),
          QStringLiteral("This device's current key bundle is kept in the app's support directory. Its "
                         "key stays on this device. The local index is emptied and rebuilt from the %1. "
                         "Uploads that are queued or half done are dropped.")
              .arg(place()));
      return;
  }
}

void BundleCardModel::switchConfirmed() {
  // The face may have been replaced while the question was open, so the action is checked again.
  if (busy_ || !face_ || face_->action != BundleAction::switchLibrary) return;
  switching_ = true;
  Q_EMIT askSecret(place());
}

// An empty result means there is nothing to correct; any other text keeps the dialog from counting
// as done. The result says nothing about the action itself, which may still be running and reports
// through toasts.
QString BundleCardModel::submitSecret(bool mnemonic, const QString& passphrase, const QString& phrase) {
  auto secret = bundleSecretOf(mnemonic, passphrase.toStdString(), phrase.toStdString());
  if (!secret) return QStringLiteral(" ");  // nothing typed: the dialog stays as it is
  if (secret->error) return QString::fromStdString(*secret->error);
  if (busy_ || !face_) return {};
  // Both values are copied before the work starts, so cancelling or a new face does not change a
  // running action or its message.
  const bool switching = switching_;
  const std::string place = place_;
  run([this, secret = *secret, switching, place](BundleCardActions::Done done) {
    BundleCardActions* actions = &actions_;
    actions_.accept(secret.passphrase, secret.recoveryPhrase, switching,
                    [actions, done, switching, place](std::exception_ptr error) {
                      // Success is announced here, while an error is passed on for run to log and
                      // show, so it is reported once.
                      if (!error)
                        actions->toast(switching
                                           ? "This device now runs the library in the " + place + "."
                                           : "This device now uses the key bundle from the " + place + ".",
                                       false);
                      done(error);
                    });
  });
  return {};
}

void BundleCardModel::secretCancelled() {
  switching_ = false;
}

}  // namespace ombrel::settings
