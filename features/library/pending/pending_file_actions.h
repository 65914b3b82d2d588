#pragma once

#include <qcoro/qcorotask.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel {

// The file actions the grids see: each runs only on files already in the library, leaving out those still
// waiting to upload (an album add says how many it skipped). Restoring and deleting for good pass through.
class PendingFileActions final : public FileActions {
 public:
  // `pending`: the queued files now; `existing`: blocking, which of these ids have a files row.
  using Existing = std::function<std::vector<std::string>(const std::vector<std::string>& ids)>;
  PendingFileActions(std::shared_ptr<FileActions> inner, std::function<PendingIndexPtr()> pending,
                     Existing existing, std::function<void(const std::string&)> toast);

  QCoro::Task<> setFavorite(std::vector<std::string> ids, bool favorite) override;
  QCoro::Task<> trash(std::vector<std::string> ids, std::function<void()> onUndo = {}) override;
  QCoro::Task<> restore(std::vector<std::string> ids, std::function<void()> onUndo = {}) override;
  QCoro::Task<> deletePermanently(std::vector<std::string> ids) override;
  QCoro::Task<> rotate(std::vector<std::string> ids, int turns = 1) override;
  QCoro::Task<> confirmDates(std::vector<std::string> ids) override;
  QCoro::Task<> setDate(QObject* context, std::vector<std::string> ids) override;
  QCoro::Task<bool> editDetails(QObject* context, std::vector<std::string> ids) override;
  QCoro::Task<> setRating(std::vector<std::string> ids, std::optional<int> stars) override;
  QCoro::Task<> addToAlbum(QObject* context, std::vector<std::string> ids) override;
  QCoro::Task<> addToCollection(std::vector<std::string> ids, std::string collectionId) override;
  QCoro::Task<> moveToAlbum(QObject* context, std::vector<std::string> ids,
                            std::string fromCollectionId) override;
  QCoro::Task<> removeFromAlbum(std::vector<std::string> ids, std::string collectionId) override;
  QCoro::Task<> exportFiles(QObject* context, std::vector<std::string> ids) override;
  QCoro::Task<> openElsewhere(QObject* context, std::string id) override;
  QCoro::Task<MetadataWriteResult> writeMetadata(std::string id, MetadataChange change) override;
  QCoro::Task<bool> saveEdit(std::string id, std::optional<media::PhotoEdit> edit, std::string undoLabel,
                             int quarterTurns, std::optional<std::string> announce = std::nullopt) override;

  // The ids, in order, that are not waiting or already have a files row.
  QCoro::Task<std::vector<std::string>> settled(std::vector<std::string> ids);

 private:
  QCoro::Task<std::vector<std::string>> settledTelling(std::vector<std::string> ids);

  std::shared_ptr<FileActions> inner_;
  std::function<PendingIndexPtr()> pending_;
  Existing existing_;
  std::function<void(const std::string&)> toast_;
};

}  // namespace ombrel
