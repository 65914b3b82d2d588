#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "features/settings/screens/bundle_card.h"

namespace ombrel::settings {

// The session's work behind the card. Each answers with the failure, or none.
class BundleCardActions {
 public:
  using Done = std::function<void(std::exception_ptr)>;
  virtual ~BundleCardActions() = default;
  virtual void checkAgain(Done done) = 0;
  virtual void accept(std::optional<std::string> passphrase, std::optional<std::string> recoveryPhrase,
                      bool switchLibrary, Done done) = 0;
  // `written`: this device's copy went to the store (false: another device wrote first).
  virtual void restore(std::function<void(bool written)> done, Done failed) = 0;
  virtual void toast(const std::string& text, bool error) = 0;
};

// The key bundle card at the top of the settings page: its face for the session's comparison, and the
// one repair that face offers.
class BundleCardModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString place READ place NOTIFY changed)

 public:
  explicit BundleCardModel(BundleCardActions& actions, QObject* parent = nullptr);

  void setFace(std::optional<BundleCardFace> face, std::string place);

  bool shown() const { return face_.has_value(); }
  QString title() const { return face_ ? QString::fromStdString(face_->title) : QString(); }
  QString text() const { return face_ ? QString::fromStdString(face_->text) : QString(); }
  QString icon() const { return face_ ? QString::fromStdString(face_->icon) : QString(); }
  QString actionLabel() const { return face_ ? QString::fromStdString(face_->actionLabel) : QString(); }
  bool busy() const { return busy_; }
  QString place() const { return QString::fromStdString(place_); }

  Q_INVOKABLE void checkAgain();
  Q_INVOKABLE void primary();
  // The switch's confirmation was accepted.
  Q_INVOKABLE void switchConfirmed();
  // The dialog's submit: an empty text when it may close, else the error it shows.
  Q_INVOKABLE QString submitSecret(bool mnemonic, const QString& passphrase, const QString& phrase);
  Q_INVOKABLE void secretCancelled();

 Q_SIGNALS:
  void changed();
  void askSecret(const QString& place);
  void askSwitch(const QString& title, const QString& text);

 private:
  void run(std::function<void(BundleCardActions::Done)> work);

  BundleCardActions& actions_;
  std::optional<BundleCardFace> face_;
  std::string place_ = "bucket";
  bool busy_ = false;
  bool switching_ = false;
};

}  // namespace ombrel::settings
