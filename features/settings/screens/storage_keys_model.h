/*
 * Declares the model that QML binds to for entering a new storage key pair and having it checked.
 * QML calls the invokable methods, and the properties read the resulting state back.
 */
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "features/settings/screens/storage_keys_check.h"

namespace ombrel::settings {

// "Storage keys": this device's new access key pair for an S3 home, checked and then saved. The typed
// keys live in the page's fields only, and go with the page.
class StorageKeysModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasS3 READ hasS3 NOTIFY changed)
  Q_PROPERTY(QString intro READ intro NOTIFY changed)
  Q_PROPERTY(QString inUse READ inUse NOTIFY changed)
  Q_PROPERTY(QString accessKey READ accessKey NOTIFY changed)
  Q_PROPERTY(QString secretKey READ secretKey NOTIFY changed)
  Q_PROPERTY(bool show READ show NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)

 public:
  using Done = std::function<void()>;
  StorageKeysModel(StorageKeysParts parts, Done done, QObject* parent = nullptr);

  void setConfig(std::optional<storage::S3Config> config);

  Q_INVOKABLE void open();
  Q_INVOKABLE void close();
  Q_INVOKABLE void setAccessKey(const QString& text);
  Q_INVOKABLE void setSecretKey(const QString& text);
  Q_INVOKABLE void toggleShow();
  Q_INVOKABLE void check();

  bool hasS3() const { return config_.has_value(); }
  QString intro() const;
  QString inUse() const;
  QString accessKey() const { return access_; }
  QString secretKey() const { return secret_; }
  bool show() const { return show_; }
  bool busy() const { return busy_; }
  QString error() const { return error_; }
  bool canCheck() const;

 Q_SIGNALS:
  // The one notify signal of all the properties: emitting it makes each binding read its value
  // again, so a setter need not know what depends on it.
  void changed();

 private:
  StorageKeysParts parts_;
  // May be empty. It runs after a check without an error, if the page is still open.
  Done done_;
  // Without a value intro() and inUse() are empty and canCheck() is false, so check() can
  // dereference it.
  std::optional<storage::S3Config> config_;
  bool open_ = false;
  // Raised by close(); check() compares it with the value it started with.
  int generation_ = 0;
  QString access_, secret_;
  bool show_ = false, busy_ = false;
  QString error_;
};

}  // namespace ombrel::settings
