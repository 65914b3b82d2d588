/*
 * Turns outline tiles, place names and counts into ready-made drawing material and keeps it for
 * reuse. A tile's two paths are built on its first request, and a text is laid out once and then
 * found again by name or number. MapTextCache::update has to run with the current palette and font
 * before texts are asked for, since it drops those made with others.
 */
#include "features/map/paint/map_scene.h"

#include <cmath>

namespace ombrel {
namespace {

constexpr size_t kMapLabelTexts = 600;

QStaticText plainStaticText(const QString& text, const QFont& font) {
  QStaticText laidOut(text);
  laidOut.setTextFormat(Qt::PlainText);
  laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
  laidOut.prepare(QTransform(), font);
  return laidOut;
}

}  // namespace

// Keyed by the tile's address, not its content. The returned reference outlasts later insertions,
// as a rehash moves no element of an unordered_map.
const std::pair<QPainterPath, QPainterPath>& MapScene::tilePathsOf(const OutlineTile& tile) {
  auto found = tilePaths_.find(&tile);
  if (found != tilePaths_.end()) return found->second;
  return tilePaths_
      .emplace(&tile, std::make_pair(outlinePath(tile.areas, tile.areaEnds, true),
                                     outlinePath(tile.lines, tile.lineEnds, false)))
      .first->second;
}

QPainterPath outlinePath(const std::vector<float>& points, const std::vector<int32_t>& ends, bool close) {
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  // One element a point and a closing one a ring: the path is sized once instead of growing as it fills.
  path.reserve(static_cast<int>(points.size() / 2 + ends.size()));
  int32_t start = 0;
  for (int32_t end : ends) {
    // Ends count points, not floats, and are exclusive: with ends {3, 7} the first ring takes
    // points 0 to 2, which are floats 0 to 5. An empty ring, or one reaching past the points, is
    // skipped.
    if (end > start && static_cast<size_t>(end) * 2 <= points.size()) {
      path.moveTo(points[2 * start], points[2 * start + 1]);
      for (int32_t i = start + 1; i < end; ++i)
        path.lineTo(points[2 * i], points[2 * i + 1]);
      if (close) path.closeSubpath();
    }
    start = end;
  }
  return path;
}

double mapGridStep(double zoom) {
  const double s = 256 * std::exp2(zoom);
  for (double step : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0}) {
    // At zoom 4 the world is 4096 pixels wide: 10 degrees give 114 pixels, 20 give 228, so the
    // step is 20.
    if (step * s / 360 >= 140) return step;
  }
  return 30;
}

double clusterDotRadius(int32_t count) {
  // The branch keeps log10 away from zero; 100 photos give 13 + 6.4 = 19.4.
  return count <= 1 ? 7 : 13 + 3.2 * std::log10(count);
}

void MapTextCache::update(const MapColors& colors, const QFont& font) {
  if (colors_ && *colors_ == colors && font_ == font) return;
  colors_ = colors;
  font_ = font;
  countFont_ = font;
  countFont_.setWeight(QFont::DemiBold);
  clear();
}

const QStaticText& MapTextCache::labelText(const std::string& name) {
  auto found = labels_.find(name);
  if (found != labels_.end()) {
    // Splicing relinks the node without invalidating the iterator held in labels_, so the front
    // stays the least recently used text.
    order_.splice(order_.end(), order_, found->second);
    return found->second->second;
  }
  if (order_.size() >= kMapLabelTexts) {
    // The map entry goes first, because its key is read from the node that pop_front destroys.
    labels_.erase(order_.front().first);
    order_.pop_front();
  }
  order_.emplace_back(name, plainStaticText(QString::fromStdString(name), font_));
  auto last = std::prev(order_.end());
  labels_.emplace(name, last);
  return last->second;
}

const QStaticText& MapTextCache::countText(int32_t count) {
  auto found = counts_.find(count);
  if (found != counts_.end()) return *found->second;
  std::string text = clusterCountText(count);
  auto laidOut = countTexts_.find(text);
  if (laidOut == countTexts_.end()) {
    QStaticText made = plainStaticText(QString::fromStdString(text), countFont_);
    laidOut = countTexts_.emplace(std::move(text), std::move(made)).first;
  }
  // The pointer stays good while countTexts_ grows; clear() empties both maps together.
  counts_.emplace(count, &laidOut->second);
  return laidOut->second;
}

void MapTextCache::clear() {
  ++generation_;
  order_.clear();
  labels_.clear();
  counts_.clear();
  countTexts_.clear();
}

}  // namespace ombrel
