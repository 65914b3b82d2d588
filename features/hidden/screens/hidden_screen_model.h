#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/hidden/gate/hidden_gate.h"

namespace ombrel::hidden {

// The hidden page: the grid while the gate is open (covered while the app is not in front), else the locked
// view that asks the device owner first and the passphrase after.
class HiddenScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool open READ open NOTIFY changed)
  Q_PROPERTY(bool covered READ covered NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool offerDeviceAuth READ offerDeviceAuth NOTIFY changed)
  Q_PROPERTY(QString lockedText READ lockedText NOTIFY changed)

 public:
  // The passphrase dialog: none when cancelled.
  using AskPassphrase = std::function<QCoro::Task<std::optional<std::string>>(
      std::string title, std::string text, std::string confirm)>;
  HiddenScreenModel(ProviderContainer& container, AskPassphrase askPassphrase, QObject* parent = nullptr);
  ~HiddenScreenModel() override;

  bool open() const { return open_; }
  bool covered() const { return covered_; }
  bool busy() const { return busy_; }
  bool offerDeviceAuth() const { return offerDeviceAuth_; }
  QString lockedText() const;

  // The page is shown: it covers itself when the app is not in front and asks the device owner once.
  Q_INVOKABLE void shown();
  Q_INVOKABLE void unlock() { (void)tryDeviceAuth(); }
  Q_INVOKABLE void usePassphrase() { (void)askForPassphrase(); }
  // The page's own prompt answered (when no dialog was given).
  Q_INVOKABLE void submitPassphrase(const QString& passphrase) {
    (void)checkPassphrase(passphrase.toStdString());
  }
  QCoro::Task<> tryDeviceAuth();
  QCoro::Task<> askForPassphrase();
  QCoro::Task<> checkPassphrase(std::string passphrase);

 Q_SIGNALS:
  void changed();
  // Without a dialog of its own the page asks with its prompt and answers through submitPassphrase.
  void passphraseRequested(const QString& title, const QString& text, const QString& confirmLabel);

 private:
  void follow(const std::optional<int64_t>& until);
  void onLifecycle(AppLifecycleState state);

  ProviderContainer& container_;
  AskPassphrase askPassphrase_;
  HiddenGateParts parts_;
  Subscription gate_;
  std::unique_ptr<OneShotTimer> tick_;
  std::unique_ptr<QObject> listening_;
  bool open_ = false;
  bool covered_ = false;
  bool busy_ = false;
  bool offerDeviceAuth_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::hidden
