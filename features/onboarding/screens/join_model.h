#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include "core/session/session_states.h"
#include "core/startup/app_lifecycle.h"
#include "features/onboarding/screens/onboarding_services.h"

namespace ombrel {

// The join screen ("/onboarding/join") and, with `unlock` on, the unlock screen of a locked library
// ("/unlock"): the library's passphrase or its recovery phrase open it.
class JoinModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool unlock READ unlock CONSTANT)
  Q_PROPERTY(QString passphrase READ passphrase WRITE setPassphrase NOTIFY changed)
  Q_PROPERTY(QString phrase READ phrase WRITE setPhrase NOTIFY changed)
  Q_PROPERTY(bool usePhrase READ usePhrase NOTIFY changed)
  Q_PROPERTY(bool show READ show WRITE setShow NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  // "", "different", "switching" or "older".
  Q_PROPERTY(QString notice READ notice NOTIFY changed)
  Q_PROPERTY(QString noticeTitle READ noticeTitle NOTIFY changed)
  Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
  Q_PROPERTY(QString noticeAction READ noticeAction NOTIFY changed)
  Q_PROPERTY(QString mainLabel READ mainLabel NOTIFY changed)
  Q_PROPERTY(QString toggleLabel READ toggleLabel NOTIFY changed)
  Q_PROPERTY(QString changeLabel READ changeLabel NOTIFY changed)
  Q_PROPERTY(bool deviceButtonShown READ deviceButtonShown NOTIFY changed)
  Q_PROPERTY(bool workWaiting READ workWaiting NOTIFY changed)
  // The text of the forget confirmation, worded for the kind of the home.
  Q_PROPERTY(QString forgetText READ forgetText NOTIFY changed)

 public:
  JoinModel(OnboardingServices services, bool unlock, QObject* parent = nullptr);
  ~JoinModel() override;

  bool unlock() const { return unlock_; }
  QString passphrase() const { return passphrase_; }
  void setPassphrase(const QString& text);
  QString phrase() const { return phrase_; }
  void setPhrase(const QString& text);
  bool usePhrase() const { return usePhrase_; }
  bool show() const { return show_; }
  void setShow(bool show);
  bool busy() const { return busy_; }
  QString error() const { return error_; }
  QString notice() const;
  QString noticeTitle() const;
  QString noticeText() const;
  QString noticeAction() const;
  QString forgetText() const;
  QString mainLabel() const;
  QString toggleLabel() const;
  QString changeLabel() const;
  bool deviceButtonShown() const { return keyKept() && promptAvailable_; }
  bool workWaiting() const;

  Q_INVOKABLE bool canLeave() const { return !busy_; }
  Q_INVOKABLE void submit();
  Q_INVOKABLE void toggleSecret();
  Q_INVOKABLE void changeStorage();
  // The notice's action: ask before switching, or keep this device's library.
  Q_INVOKABLE void noticeActionPressed();
  // The switch dialog's answer.
  Q_INVOKABLE void switchAnswered(bool confirmed);
  Q_INVOKABLE void unlockWithDevice();
  // After the user confirmed forgetting this device.
  Q_INVOKABLE void forgetDevice();
  // After the first frame: the device prompt starts by itself where it may.
  Q_INVOKABLE void opened();
  void lifecycleChanged(AppLifecycleState state);

  QCoro::Task<> submitSecret();
  QCoro::Task<> unlockWithDeviceTask();
  QCoro::Task<> checkDevicePrompt();
  QCoro::Task<> forget();
  bool promptPending() const { return promptPending_; }

 Q_SIGNALS:
  void changed();
  // The session found another library in the bucket: the screen asks before switching to it.
  void switchAsked(const QString& title, const QString& text);

 private:
  // The word for the home's kind of store: "bucket", "folder", "Dropbox folder" or "OneDrive folder".
  QString storeWord() const;
  enum class SwitchAsk { none, fromNotice, fromSubmit };
  void askSwitch(SwitchAsk from);
  const Locked* locked() const;
  bool keyKept() const;
  bool differentLibrary() const;
  bool olderBundle() const;
  bool switchChosen() const { return switching_ && differentLibrary(); }
  QCoro::Task<> unlockAfterSwitch(std::optional<std::string> phrase, std::optional<std::string> passphrase);
  void failed(std::exception_ptr failure);

  OnboardingServices services_;
  bool unlock_;
  Subscription session_;
  QString passphrase_;
  QString phrase_;
  bool usePhrase_ = false;
  bool show_ = false;
  bool busy_ = false;
  QString error_;
  bool switching_ = false;
  bool promptAvailable_ = false;
  bool promptPending_ = false;
  SwitchAsk asking_ = SwitchAsk::none;
  std::optional<std::string> pendingPhrase_;
  std::optional<std::string> pendingPassphrase_;
};

}  // namespace ombrel
