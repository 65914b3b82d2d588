#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

#include "core/throttled_query/throttled_query.h"
#include "features/gear/stats/gear_queries.h"
#include "features/gear/stats/gear_stats.h"

namespace ombrel::gear {

// The Gear page's state: the last counted stats, the two "show all" flags and the rows as shown.
class GearModel : public QObject {
  Q_OBJECT
  // "counting", "failed", "empty" or "ready".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QVariantList cameras READ cameras NOTIFY changed)
  Q_PROPERTY(QString camerasMore READ camerasMore NOTIFY changed)
  Q_PROPERTY(QString noCameraLine READ noCameraLine NOTIFY changed)
  Q_PROPERTY(QVariantList lenses READ lenses NOTIFY changed)
  Q_PROPERTY(QString lensesMore READ lensesMore NOTIFY changed)
  Q_PROPERTY(QVariantList focalLengths READ focalLengths NOTIFY changed)
  Q_PROPERTY(QVariantList apertures READ apertures NOTIFY changed)
  Q_PROPERTY(bool showAllCameras READ showAllCameras NOTIFY changed)
  Q_PROPERTY(bool showAllLenses READ showAllLenses NOTIFY changed)

 public:
  explicit GearModel(QObject* parent = nullptr);

  // The counts arrive from the index (follow) or from a test.
  void setStats(GearStats stats);
  void setFailed();
  // Counts the index's files now and again as they change, paced; `pace` may be none.
  void follow(std::shared_ptr<sync::db::LibraryDb> db, QueryPace* pace);
  // Where the page's counts come from while it is shown: the open index and the upload drain's pace.
  struct Source {
    std::shared_ptr<sync::db::LibraryDb> db;
    std::shared_ptr<QueryPace> pace;
  };
  void setSource(std::function<Source()> source) { source_ = std::move(source); }
  // The page shows (counting starts) and goes (counting stops; the last stats stay for the next visit).
  Q_INVOKABLE void watch();
  Q_INVOKABLE void unwatch();

  QString phase() const;
  QVariantList cameras() const { return itemRows(stats_ ? stats_->cameras : empty_, showAllCameras_, false); }
  QVariantList lenses() const { return itemRows(stats_ ? stats_->lenses : empty_, showAllLenses_, true); }
  QString camerasMore() const {
    return moreLabel(stats_ ? stats_->cameras.size() : 0, showAllCameras_, "cameras");
  }
  QString lensesMore() const {
    return moreLabel(stats_ ? stats_->lenses.size() : 0, showAllLenses_, "lenses");
  }
  QString noCameraLine() const;
  QVariantList focalLengths() const;
  QVariantList apertures() const;
  bool showAllCameras() const { return showAllCameras_; }
  bool showAllLenses() const { return showAllLenses_; }

  Q_INVOKABLE void toggleCameras();
  Q_INVOKABLE void toggleLenses();
  Q_INVOKABLE void retry();
  // The file ids of a row: section "cameras", "lenses", "focal" or "apertures", and its index.
  Q_INVOKABLE QStringList idsOf(const QString& section, int index) const;

 Q_SIGNALS:
  void changed();

 private:
  QVariantList itemRows(const std::vector<GearItem>& items, bool showAll, bool lens) const;
  static QString moreLabel(size_t count, bool showAll, const char* noun);
  QVariantList shareRows(const std::vector<GearShare>& shares, bool focal) const;

  std::optional<GearStats> stats_;
  bool failed_ = false;
  bool showAllCameras_ = false;
  bool showAllLenses_ = false;
  std::vector<GearItem> empty_;
  std::shared_ptr<sync::db::LibraryDb> db_;
  std::weak_ptr<sync::db::LibraryDb> lastDb_;
  QPointer<QueryPace> pace_;
  std::shared_ptr<GearCache> cache_;
  std::function<Source()> source_;
  std::shared_ptr<QueryPace> heldPace_;
  ThrottledQuery query_;
};

// "3 Jun 2024", "3 Jun 2024 to 5 Aug 2024"; none unless both times are above 0.
std::optional<std::string> gearDateRange(int64_t lo, int64_t hi);

void registerGearScreen(GearModel* model);

}  // namespace ombrel::gear
