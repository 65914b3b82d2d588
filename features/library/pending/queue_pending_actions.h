#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel {

// The confirmation the person answers before waiting files leave the upload queue.
struct QueueRemovalQuestion {
  std::string title;
  std::string text;
  std::string confirmLabel = "Remove from queue";
  std::string cancelLabel = "Keep";
  bool operator==(const QueueRemovalQuestion&) const = default;
};

// Removes waiting files from the upload queue once the person agrees. Files uploading right now are left
// to finish, and the person is told so.
class QueuePendingActions final : public PendingActions {
 public:
  // Removes these queue rows (waiting and failed ones only) and gives how many went.
  using Remover = std::function<QCoro::Task<int>(std::vector<int64_t> rowIds)>;
  using Ask = std::function<QCoro::Task<bool>(QObject* context, QueueRemovalQuestion question)>;
  using Tell = std::function<void(const std::string& note)>;

  QueuePendingActions(std::function<PendingIndexPtr()> current, Remover remover, Ask ask, Tell tell);
  QCoro::Task<int> removeFromQueue(QObject* context, std::vector<std::string> ids) override;

 private:
  std::function<PendingIndexPtr()> current_;
  Remover remover_;
  Ask ask_;
  Tell tell_;
};

}  // namespace ombrel
