/*
 * Holds one cluster index for the whole process and counts the open map pages, so each pageOpened
 * needs its pageClosed. Expiry starts when the last page closes and is enforced twice: by a timer,
 * and by a clock check whenever the index is asked for.
 */
#include "features/map/providers/map_index_cache.h"

#include <QDateTime>

namespace ombrel {

MapIndexCache& MapIndexCache::shared() {
  static MapIndexCache cache;
  return cache;
}

MapIndexCache::MapIndexCache(std::function<int64_t()> nowMs)
    : nowMs_(nowMs ? std::move(nowMs) : [] { return QDateTime::currentMSecsSinceEpoch(); }) {}

std::shared_ptr<const ClusterIndex> MapIndexCache::last() {
  // An index kept while no page has closed yet has closedAtMs_ at -1 and does not expire.
  if (index_ && openPages_ == 0 && closedAtMs_ >= 0 && nowMs_() - closedAtMs_ >= kKeptMs) clear();
  return index_;
}

std::shared_ptr<const ClusterIndex> MapIndexCache::builtFor(const MapPoints& points) {
  auto kept = last();
  return kept && kept->points() == points ? kept : nullptr;
}

void MapIndexCache::keep(std::shared_ptr<const ClusterIndex> index) {
  index_ = std::move(index);
}

void MapIndexCache::pageOpened() {
  ++openPages_;
  closedAtMs_ = -1;
  if (timer_) timer_->stop();
}

void MapIndexCache::pageClosed() {
  if (openPages_ > 0) --openPages_;
  if (openPages_ > 0) return;
  closedAtMs_ = nowMs_();
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    // The timer only triggers the check in last(), which decides by the clock.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { last(); });
  }
  timer_->start(static_cast<int>(kKeptMs));
}

void MapIndexCache::clear() {
  index_.reset();
  closedAtMs_ = -1;
  if (timer_) timer_->stop();
}

}  // namespace ombrel
