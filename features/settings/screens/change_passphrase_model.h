#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <string>

namespace ombrel::settings {

// What the page does in the app: the session's change, the toast after it, going back.
class ChangePassphraseActions {
 public:
  virtual ~ChangePassphraseActions() = default;
  virtual void change(std::string current, std::string next, std::function<void()> done,
                      std::function<void(std::exception_ptr)> failed) = 0;
  virtual void toast(const std::string& text) = 0;
  virtual void leave() = 0;
};

// The change-passphrase page: three fields as typed (never trimmed), one show switch for all of them, the
// new passphrase's strength, the mismatch of the repeat, and the change with its error line. The fields
// last from open() to close().
class ChangePassphraseModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString current READ current NOTIFY changed)
  Q_PROPERTY(QString next READ next NOTIFY changed)
  Q_PROPERTY(QString repeat READ repeat NOTIFY changed)
  Q_PROPERTY(bool show READ show NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString strengthText READ strengthText NOTIFY changed)
  Q_PROPERTY(bool strengthWeak READ strengthWeak NOTIFY changed)
  Q_PROPERTY(bool mismatch READ mismatch NOTIFY changed)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)

 public:
  explicit ChangePassphraseModel(ChangePassphraseActions& actions, QObject* parent = nullptr);

  Q_INVOKABLE void open();
  Q_INVOKABLE void close();

  QString current() const { return current_; }
  QString next() const { return next_; }
  QString repeat() const { return repeat_; }
  bool show() const { return show_; }
  bool busy() const { return busy_; }
  QString error() const { return error_; }
  // Empty while the new field is.
  QString strengthText() const;
  bool strengthWeak() const;
  bool mismatch() const { return !repeat_.isEmpty() && repeat_ != next_; }
  bool canSubmit() const;

  Q_INVOKABLE void setCurrent(const QString& text);
  Q_INVOKABLE void setNext(const QString& text);
  Q_INVOKABLE void setRepeat(const QString& text);
  Q_INVOKABLE void toggleShow();
  Q_INVOKABLE void submit();

 Q_SIGNALS:
  void changed();

 private:
  void wipe();

  ChangePassphraseActions& actions_;
  bool open_ = false;
  int generation_ = 0;
  QString current_, next_, repeat_;
  bool show_ = false;
  bool busy_ = false;
  QString error_;
};

}  // namespace ombrel::settings
