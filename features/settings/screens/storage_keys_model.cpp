/*
 * Holds the state of a page where a new key pair is typed, checked and saved. The setters store
 * the typed text, and check() hands copies of it, with the current config, to a coroutine that
 * comes back with an error sentence or with nothing, which means success. open_ and generation_
 * decide whether that answer still counts.
 */
#include "features/settings/screens/storage_keys_model.h"

#include <QPointer>

namespace ombrel::settings {

StorageKeysModel::StorageKeysModel(StorageKeysParts parts, Done done, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), done_(std::move(done)) {}

void StorageKeysModel::setConfig(std::optional<storage::S3Config> config) {
  config_ = std::move(config);
  Q_EMIT changed();
}

void StorageKeysModel::open() {
  open_ = true;
  access_.clear();
  secret_.clear();
  show_ = busy_ = false;
  error_.clear();
  Q_EMIT changed();
}

void StorageKeysModel::close() {
  open_ = false;
  // A check still running carries the old number, so its answer is dropped even if the page is
  // open again by then.
  ++generation_;
  secret_.fill(QChar(0));
  access_.clear();
  secret_.clear();
  busy_ = false;
  error_.clear();
  Q_EMIT changed();
}

QString StorageKeysModel::intro() const {
  if (!config_) return {};
  return QStringLiteral(
             "A new access key pair for %1 at %2. Only this device takes it: enter the same pair on each "
             "device you "
             "keep. It never goes through the library, so a removed device that can still read the library "
             "does not "
             "learn it.")
      .arg(QString::fromStdString(config_->bucket()), QString::fromStdString(config_->endpoint().host));
}

QString StorageKeysModel::inUse() const {
  return config_ ? QString::fromStdString(keyInUseText(config_->accessKey())) : QString();
}

bool StorageKeysModel::canCheck() const {
  // The access key is judged trimmed and the secret as typed: a secret of one space passes, an
  // access key of one space does not.
  return open_ && config_ && !busy_ && !access_.trimmed().isEmpty() && !secret_.isEmpty();
}

void StorageKeysModel::setAccessKey(const QString& text) {
  access_ = text;
  Q_EMIT changed();
}

void StorageKeysModel::setSecretKey(const QString& text) {
  secret_ = text;
  Q_EMIT changed();
}

void StorageKeysModel::toggleShow() {
  show_ = !show_;
  Q_EMIT changed();
}

void StorageKeysModel::check() {
  if (!canCheck()) return;
  busy_ = true;
  error_.clear();
  Q_EMIT changed();
  QPointer<StorageKeysModel> self(this);
  // The lambda captures nothing: parameters live on in the coroutine frame, while captures would
  // go with the temporary lambda after the first suspension.
  [](QPointer<StorageKeysModel> self, int generation, StorageKeysParts parts, storage::S3Config current,
     std::string access, std::string secret) -> QCoro::Task<> {
    std::optional<std::string> answer =
        co_await checkAndSaveKeys(std::move(parts), std::move(current), std::move(access), std::move(secret));
    // self comes first, since the model may have been destroyed during the wait.
    if (!self || !self->open_ || self->generation_ != generation) co_return;
    self->busy_ = false;
    if (answer) {
      self->error_ = QString::fromStdString(*answer);
      Q_EMIT self->changed();
      co_return;
    }
    Q_EMIT self->changed();
    if (self->done_) self->done_();
  }(self, generation_, parts_, *config_, access_.toStdString(), secret_.toStdString());
}

}  // namespace ombrel::settings
