/*
 * Turns a selection of file ids into queue rows to remove: it sorts the ids by upload phase, asks,
 * then calls the remover. Sorting uses one index snapshot taken at the start, and nothing is
 * removed without a yes. The result is the remover's own count, or 0 when there is no index, no
 * removable row or no consent.
 */
#include "features/library/pending/queue_pending_actions.h"

#include <set>

namespace ombrel {

QueuePendingActions::QueuePendingActions(std::function<PendingIndexPtr()> current, Remover remover, Ask ask,
                                         Tell tell)
    : current_(std::move(current)),
      remover_(std::move(remover)),
      ask_(std::move(ask)),
      tell_(std::move(tell)) {}

QCoro::Task<int> QueuePendingActions::removeFromQueue(QObject* context, std::vector<std::string> ids) {
  auto index = current_ ? current_() : nullptr;
  if (!index) co_return 0;
  std::vector<int64_t> removable;
  int64_t uploading = 0;
  std::set<std::string> seen;
  for (const auto& id : ids) {
    // A file named twice is still one file.
    if (!seen.insert(id).second) continue;
    // An id without a queue item is passed over and appears in neither count.
    auto item = index->lookup(id);
    if (!item) continue;
    if (item->phase == PendingPhase::uploading)
      ++uploading;
    else
      removable.push_back(item->rowId);
  }
  std::string note = uploading == 1
                         ? "1 file is uploading right now and will finish."
                         : std::to_string(uploading) + " files are uploading right now and will finish.";
  if (removable.empty()) {
    if (uploading > 0 && tell_) tell_(note);
    co_return 0;
  }
  QueueRemovalQuestion question;
  question.title = removable.size() == 1
                       ? "Remove this file from the upload queue?"
                       : "Remove " + std::to_string(removable.size()) + " files from the upload queue?";
  question.text =
      "They are not uploaded and stay where they are on this device. Nothing in the library changes. The "
      "next "
      "scan of their folder or album queues them again.";
  if (uploading > 0) question.text += "\n\n" + note;
  auto asking = ask_(context, std::move(question));
  bool confirmed = co_await std::move(asking);
  if (!confirmed) co_return 0;
  // The rows were picked before the question, so an upload may have begun meanwhile; the remover's
  // count can be lower than the number asked about.
  auto removing = remover_(std::move(removable));
  co_return co_await std::move(removing);
}

}  // namespace ombrel
