#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "features/camera/cable/card_records.h"

namespace ombrel::camera {

// The card records as the app holds them: read once from the file, then changed only through `update`,
// whose writes run one after another off the UI thread, each on the result of the one before.
class CardRecordsNotifier : public QObject {
  Q_OBJECT

 public:
  explicit CardRecordsNotifier(std::filesystem::path file, QObject* parent = nullptr);

  // None until the first read has ended.
  const std::optional<CardRecords>& value() const { return value_; }
  // The records, read first when needed.
  QCoro::Task<CardRecords> records();
  // Changes one card's record (a fresh one of `uuid` and `name` when it has none) and writes the file; an
  // error of the write reaches the caller and leaves the file and the records as they were.
  QCoro::Task<> update(std::string uuid, std::string name,
                       std::function<CardRecord(const CardRecord&)> change);

 Q_SIGNALS:
  void changed();

 private:
  struct Shared;
  void publish(CardRecords records, uint64_t version);

  std::shared_ptr<Shared> shared_;
  std::optional<CardRecords> value_;
  uint64_t published_ = 0;
};

}  // namespace ombrel::camera
