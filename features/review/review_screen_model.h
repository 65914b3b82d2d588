#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

#include "core_sync/src/db/view_queries.h"

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"

namespace ombrel::review {

// The review page: one kind of photos at a time (guessed date, no location, not in an album), chips that
// count each and lead to the near duplicates and the failed uploads.
class ReviewScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int filter READ filter NOTIFY changed)
  Q_PROPERTY(QString filterName READ filterName NOTIFY changed)
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(QString nearLabel READ nearLabel NOTIFY changed)
  Q_PROPERTY(QString failedLabel READ failedLabel NOTIFY changed)

 public:
  explicit ReviewScreenModel(ProviderContainer& container, QObject* parent = nullptr);
  ~ReviewScreenModel() override;

  int filter() const { return filter_; }
  QString filterName() const;
  QVariantList chips() const;
  QString note() const;
  QString emptyTitle() const;
  QString nearLabel() const;
  QString failedLabel() const;

  // The page opens: it starts again on guessed dates and follows the counts while it is shown.
  Q_INVOKABLE void prepare(const QVariant& page);
  Q_INVOKABLE void choose(int filter);
  Q_INVOKABLE void openDuplicates();
  Q_INVOKABLE void openFailedUploads();

  // Tests.
  void setCounts(std::optional<sync::db::ReviewCounts> counts);
  void setFailed(int64_t failed);
  void setNearGroups(std::optional<int64_t> groups);

 Q_SIGNALS:
  void changed();

 private:
  void push(const char* location);

  ProviderContainer& container_;
  int filter_ = 0;
  std::optional<sync::db::ReviewCounts> counts_;
  int64_t failed_ = 0;
  std::optional<int64_t> nearGroups_;
  StreamHandle countsStream_;
  Subscription failedSub_;
};

void registerReviewScreen(ReviewScreenModel* model);

}  // namespace ombrel::review
