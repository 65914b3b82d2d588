#pragma once
// The Dropbox home: a sign-in in the browser, a look into the app folder it grants, and the folder as the
// library's home in the draft.
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "core_storage/src/common/abort_signal.h"
#include "features/onboarding/screens/onboarding_services.h"

namespace ombrel {

class CloudHomeModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString intro READ intro CONSTANT)
  Q_PROPERTY(QStringList steps READ steps CONSTANT)
  Q_PROPERTY(QString signInLabel READ signInLabel CONSTANT)
  Q_PROPERTY(bool signingIn READ signingIn NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString busyText READ busyText NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

 public:
  explicit CloudHomeModel(OnboardingServices services, QObject* parent = nullptr);
  // Leaving the screen frees the sign-in's port at once.
  ~CloudHomeModel() override;

  QString title() const { return QStringLiteral("Dropbox"); }
  QString intro() const;
  QStringList steps() const;
  QString signInLabel() const { return QStringLiteral("Sign in with Dropbox"); }
  bool signingIn() const { return running_.has_value(); }
  bool busy() const { return !busyText_.isEmpty(); }
  QString busyText() const { return busyText_; }
  QString errorText() const { return errorText_; }

  Q_INVOKABLE void signIn();
  Q_INVOKABLE void cancelSignIn();
  Q_INVOKABLE bool canLeave() const { return !busy() || signingIn(); }
  QCoro::Task<> run();

 Q_SIGNALS:
  void changed();

 private:
  bool joining() const;
  void setStatus(const QString& busyText, const QString& errorText);

  OnboardingServices services_;
  std::optional<storage::AbortSignal> running_;
  QString busyText_;
  QString errorText_;
};

}  // namespace ombrel
