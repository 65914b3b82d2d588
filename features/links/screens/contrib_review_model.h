#pragma once
// The review sheet of what visitors sent through one link: pick some or take all, add them to an album
// where they upload like any import, or discard them. One action at a time.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/links/actions/link_actions.h"
#include "features/links/state/link_providers.h"
#include "features/links/state/link_texts.h"

namespace ombrel {

struct ContribReviewHandlers {
  std::function<QCoro::Task<bool>(LinkQuestion question)> confirm;
  // The album chosen in the picker, or none.
  std::function<QCoro::Task<std::optional<std::string>>()> pickAlbum;
  // How many of the files were queued for upload into the album.
  std::function<QCoro::Task<int64_t>(std::vector<ContribItem> items, std::string albumId)> importItems;
  // Their copies, objects and notes go; the pending batches are read again.
  std::function<QCoro::Task<>(std::vector<ContribItem> items)> settle;
};

class ContribReviewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QString headline READ headline NOTIFY changed)
  Q_PROPERTY(QString throughText READ throughText NOTIFY changed)
  Q_PROPERTY(QString heldText READ heldText NOTIFY changed)
  // Each {object, path, video, name, selected}.
  Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
  Q_PROPERTY(QString addLabel READ addLabel NOTIFY changed)
  Q_PROPERTY(QString discardLabel READ discardLabel NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  ContribReviewModel(std::string linkId, ContribReviewHandlers handlers, QObject* parent = nullptr);
  ~ContribReviewModel() override { *alive_ = false; }

  void setPending(const std::map<std::string, ContribBatch>& pending);
  void setLinks(std::optional<SharedLinks> links);
  void setAlbumNames(AlbumNames names);

  bool empty() const { return !batch_ || batch_->items.empty(); }
  QString headline() const;
  QString throughText() const;
  QString heldText() const;
  QVariantList tiles() const;
  QString addLabel() const;
  QString discardLabel() const;
  bool busy() const { return busy_; }

  Q_INVOKABLE void toggle(const QString& object);
  Q_INVOKABLE void add();
  Q_INVOKABLE void discard();

 Q_SIGNALS:
  void changed();
  // The whole batch was handled: the sheet goes.
  void closeWanted();

 private:
  static QCoro::Task<> adding(QPointer<ContribReviewModel> self, std::shared_ptr<bool> alive);
  static QCoro::Task<> discarding(QPointer<ContribReviewModel> self, std::shared_ptr<bool> alive);
  std::vector<ContribItem> chosen() const;
  const links::LinkRecord* liveRecord() const;
  void handled(size_t count, size_t batchSize);

  std::string linkId_;
  ContribReviewHandlers handlers_;
  std::optional<ContribBatch> batch_;
  std::optional<SharedLinks> links_;
  AlbumNames names_;
  std::set<std::string> selected_;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
