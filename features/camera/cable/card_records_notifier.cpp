#include "features/camera/cable/card_records_notifier.h"

#include <QPointer>

#include <mutex>

#include "core/async/worker.h"
#include "core/log/log.h"

namespace ombrel::camera {

namespace {

const ScopedLog kRecordsLog("camera.card");

}  // namespace

// The file and the records behind it, shared with the workers that read and write them; the mutex makes
// the updates run strictly one after another.
struct CardRecordsNotifier::Shared {
  std::mutex mutex;
  std::filesystem::path file;
  std::optional<CardRecords> records;
  uint64_t version = 0;

  const CardRecords& loaded() {
    if (!records) {
      auto read = readCardRecordsFile(file);
      if (read.readError) kRecordsLog.w("the card list could not be read: " + *read.readError);
      records = std::move(read.records);
      ++version;
    }
    return *records;
  }
};

CardRecordsNotifier::CardRecordsNotifier(std::filesystem::path file, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->file = std::move(file);
}

void CardRecordsNotifier::publish(CardRecords records, uint64_t version) {
  // Answers of the workers may land out of order; an older one never replaces a newer.
  if (version <= published_) return;
  published_ = version;
  value_ = std::move(records);
  Q_EMIT changed();
}

QCoro::Task<CardRecords> CardRecordsNotifier::records() {
  // A copy: the task takes what it returns by moving it, and the kept value must stay.
  if (value_) co_return CardRecords(*value_);
  QPointer<CardRecordsNotifier> self(this);
  auto shared = shared_;
  auto [records, version] = co_await onWorker([shared]() {
    std::lock_guard lock(shared->mutex);
    return std::pair(shared->loaded(), shared->version);
  });
  if (self) self->publish(records, version);
  co_return records;
}

QCoro::Task<> CardRecordsNotifier::update(std::string uuid, std::string name,
                                          std::function<CardRecord(const CardRecord&)> change) {
  QPointer<CardRecordsNotifier> self(this);
  auto shared = shared_;
  auto [records, version] = co_await onWorker([shared, uuid, name, change]() {
    std::lock_guard lock(shared->mutex);
    CardRecords next = shared->loaded();
    auto it = next.find(uuid);
    const CardRecord old = it != next.end() ? it->second : CardRecord{.uuid = uuid, .name = name};
    CardRecord changed = change(old);
    changed.uuid = uuid;
    next.insert_or_assign(uuid, std::move(changed));
    writeCardRecordsFile(shared->file, next);
    shared->records = next;
    ++shared->version;
    return std::pair(std::move(next), shared->version);
  });
  if (self) self->publish(std::move(records), version);
}

}  // namespace ombrel::camera
