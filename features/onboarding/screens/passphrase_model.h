#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include "features/onboarding/screens/onboarding_services.h"

namespace ombrel {

// The passphrase screen: the strength of what is typed, and creating the library on the draft's storage.
class PassphraseModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString passphrase READ passphrase WRITE setPassphrase NOTIFY changed)
  Q_PROPERTY(QString repeat READ repeat WRITE setRepeat NOTIFY changed)
  Q_PROPERTY(bool show READ show WRITE setShow NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  // 0 while empty, else 0.1, 0.35, 0.65 or 1 by strength.
  Q_PROPERTY(double barFill READ barFill NOTIFY changed)
  // "error", "tertiary" or "primary".
  Q_PROPERTY(QString barTone READ barTone NOTIFY changed)
  Q_PROPERTY(QString advice READ advice NOTIFY changed)
  Q_PROPERTY(bool adviceIsError READ adviceIsError NOTIFY changed)
  Q_PROPERTY(bool mismatch READ mismatch NOTIFY changed)
  Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)

 public:
  explicit PassphraseModel(OnboardingServices services, QObject* parent = nullptr);
  ~PassphraseModel() override;

  QString passphrase() const { return passphrase_; }
  void setPassphrase(const QString& text);
  QString repeat() const { return repeat_; }
  void setRepeat(const QString& text);
  bool show() const { return show_; }
  void setShow(bool show);
  bool busy() const { return busy_; }
  QString error() const { return error_; }
  double barFill() const;
  QString barTone() const;
  QString advice() const;
  bool adviceIsError() const;
  bool mismatch() const { return !repeat_.isEmpty() && repeat_ != passphrase_; }
  bool canCreate() const;

  // The back action is refused while the library is being created.
  Q_INVOKABLE bool canLeave() const { return !busy_; }
  Q_INVOKABLE void create();
  // The library-exists dialog's answer: "Join it", or "Change ..." and dismissing.
  Q_INVOKABLE void libraryExistsAnswered(bool joinIt);

  QCoro::Task<> createLibrary();

 Q_SIGNALS:
  void changed();
  // A library is already in the storage: the screen asks whether to join it.
  void libraryExists(const QString& title, const QString& text, const QString& joinLabel,
                     const QString& changeLabel);

 private:
  void setBusy(bool busy);

  OnboardingServices services_;
  QString passphrase_;
  QString repeat_;
  bool show_ = false;
  bool busy_ = false;
  QString error_;
};

}  // namespace ombrel
