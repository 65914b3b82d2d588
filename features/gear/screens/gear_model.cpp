/*
 * Feeds the gear page: it follows a library index with a throttled query, keeps the latest
 * statistics and turns them into rows, labels and a phase for QML. `watch` obtains the index from
 * the source and passes it to `follow`, whose query answers through `setStats` or `setFailed`;
 * both emit the `changed` signal. `unwatch` lets go of the index but keeps the statistics, so a
 * page shown again has numbers at once. Row indexes refer to the full lists in those statistics,
 * which is how `idsOf` finds the items behind a row.
 */
#include "features/gear/screens/gear_model.h"

#include <QLocale>
#include <QVariantMap>
#include <algorithm>
#include <ctime>

#include "core/ui/feature_screens.h"
#include "core/ui/size_format.h"
#include "features/viewer/info/info_rows.h"

namespace ombrel::gear {
namespace {

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Gives the day in the device's time zone, so the same moment can fall on different dates on two
// devices. Month names are fixed English, whatever the locale.
std::string localDate(int64_t ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  std::tm t{};
  localtime_r(&seconds, &t);
  return std::to_string(t.tm_mday) + " " + kMonthNames[t.tm_mon] + " " + std::to_string(t.tm_year + 1900);
}

QString grouped(int64_t n) {
  return QLocale().toString(static_cast<qlonglong>(n));
}

}  // namespace

// A bound of zero or less counts as unknown and gives no range at all. Two moments on the same
// local day collapse into one date, as in "3 May 2024" instead of "3 May 2024 to 3 May 2024".
std::optional<std::string> gearDateRange(int64_t lo, int64_t hi) {
  if (lo <= 0 || hi <= 0) return std::nullopt;
  const std::string a = localDate(lo);
  const std::string b = localDate(hi);
  return a == b ? a : a + " to " + b;
}

GearModel::GearModel(QObject* parent) : QObject(parent), cache_(std::make_shared<GearCache>()) {}

void GearModel::setStats(GearStats stats) {
  stats_ = std::move(stats);
  failed_ = false;
  Q_EMIT changed();
}

// Earlier statistics stay in place, and `phase` prefers them, so a failure shows only when there
// is nothing else to show.
void GearModel::setFailed() {
  failed_ = true;
  Q_EMIT changed();
}

void GearModel::watch() {
  if (!source_) return;
  Source source;
  try {
    source = source_();
  } catch (const std::exception&) {
    if (!stats_) setFailed();
    return;
  }
  // Kept as a member because `follow` and the query options receive only a raw pointer to the
  // pace.
  heldPace_ = source.pace;
  follow(std::move(source.db), heldPace_.get());
}

void GearModel::unwatch() {
  // The page holds no index while it is not shown: a closed library is let go.
  query_.cancel();
  db_.reset();
  heldPace_.reset();
}

void GearModel::follow(std::shared_ptr<sync::db::LibraryDb> db, QueryPace* pace) {
  // Another index starts with an empty cache and no stats of the last one.
  if (db != lastDb_.lock()) {
    // A new cache object rather than a cleared one: a load still running for the previous index
    // holds its own reference and cannot write into the new cache.
    cache_ = std::make_shared<GearCache>();
    stats_.reset();
  }
  // Must come before the move below, which leaves `db` empty. `lastDb_` does not keep the index
  // alive; it only lets the next call recognise the same one.
  lastDb_ = db;
  db_ = std::move(db);
  pace_ = pace;
  if (!db_) return;
  ThrottleOptions<GearStats> options;
  options.lag = std::chrono::milliseconds(400);
  options.minGap = [](const GearStats&) { return std::chrono::milliseconds(10'000); };
  options.pace = pace_;
  auto cache = cache_;
  // Becomes null when the model is destroyed, so an answer that arrives late is dropped.
  QPointer<GearModel> self(this);
  query_ = throttledQuery<GearStats>(
      *db_, {"files"}, [cache](sync::db::DbContext& context) { return loadGearIn(*cache, context); },
      [self](const GearStats& stats) {
        if (self) self->setStats(stats);
      },
      [self](std::exception_ptr) {
        // A failed refresh leaves the numbers on screen alone; only a failed first load is
        // reported.
        if (self && !self->stats_) self->setFailed();
      },
      std::move(options));
}

QString GearModel::phase() const {
  if (!stats_) return failed_ ? QStringLiteral("failed") : QStringLiteral("counting");
  return stats_->isEmpty() ? QStringLiteral("empty") : QStringLiteral("ready");
}

QVariantList GearModel::itemRows(const std::vector<GearItem>& items, bool showAll, bool lens) const {
  QVariantList rows;
  // Short lists are shown whole: 9 items give 9 rows, while 10 give 8, so the button that expands
  // the list reveals at least two more.
  const size_t shown = items.size() >= 10 && !showAll ? 8 : items.size();
  for (size_t i = 0; i < shown; ++i) {
    const GearItem& item = items[i];
    std::vector<std::string> parts;
    if (auto range = gearDateRange(item.lo, item.hi)) parts.push_back(*range);
    // A camera mentions its lenses only from two upwards, whereas a lens with a single camera
    // names that camera.
    if (!lens && item.related.size() > 1) parts.push_back(std::to_string(item.related.size()) + " lenses");
    if (lens && item.related.size() == 1) parts.push_back("on " + item.related.front());
    if (lens && item.related.size() > 1)
      parts.push_back("on " + std::to_string(item.related.size()) + " cameras");
    std::string subtitle;
    for (const auto& part : parts)
      subtitle += (subtitle.empty() ? "" : ", ") + part;
    QVariantMap row;
    row[QStringLiteral("name")] = QString::fromStdString(item.name);
    row[QStringLiteral("icon")] = lens         ? QStringLiteral("camera")
                                  : item.phone ? QStringLiteral("smartphone")
                                               : QStringLiteral("photo_camera");
    row[QStringLiteral("count")] = grouped(item.count);
    row[QStringLiteral("subtitle")] = QString::fromStdString(subtitle);
    // The shown rows are the start of the full list, so this position stays valid for `idsOf`
    // whether or not the list is expanded.
    row[QStringLiteral("index")] = static_cast<int>(i);
    rows.push_back(row);
  }
  return rows;
}

QString GearModel::moreLabel(size_t count, bool showAll, const char* noun) {
  // Must match the limit of 10 in `itemRows`, or the button would appear with nothing hidden, or
  // be absent when rows are.
  if (count < 10) return {};
  if (showAll) return QStringLiteral("Show fewer");
  return QStringLiteral("Show all %1 %2").arg(count).arg(QLatin1String(noun));
}

QString GearModel::noCameraLine() const {
  if (!stats_ || stats_->noCamera <= 0) return {};
  const int64_t n = stats_->noCamera;
  return QString::fromStdString(countLabel(n, "item") + (n == 1 ? " names" : " name") + " no camera.");
}

// Builds the bars for focal lengths or apertures. A share without a value collects the rest and
// gets an "Other" label.
QVariantList GearModel::shareRows(const std::vector<GearShare>& shares, bool focal) const {
  QVariantList rows;
  int64_t largest = 0;
  for (const auto& share : shares)
    largest = std::max(largest, share.count);
  for (size_t i = 0; i < shares.size(); ++i) {
    const GearShare& share = shares[i];
    QVariantMap row;
    std::string label = !share.value ? (focal ? "Other focal lengths" : "Other apertures")
                        : focal      ? viewer::gearNumber(*share.value) + " mm"
                                     : "f/" + viewer::gearNumber(*share.value);
    row[QStringLiteral("label")] = QString::fromStdString(label);
    row[QStringLiteral("count")] = grouped(share.count);
    // Measured against the largest share, not the total: counts of 40 and 10 give 1.0 and 0.25.
    // The zero test avoids a division by zero when all counts are zero.
    row[QStringLiteral("fraction")] = largest > 0 ? static_cast<double>(share.count) / largest : 0.0;
    row[QStringLiteral("index")] = static_cast<int>(i);
    rows.push_back(row);
  }
  return rows;
}

QVariantList GearModel::focalLengths() const {
  return stats_ ? shareRows(stats_->focalLengths, true) : QVariantList{};
}

QVariantList GearModel::apertures() const {
  return stats_ ? shareRows(stats_->apertures, false) : QVariantList{};
}

void GearModel::toggleCameras() {
  showAllCameras_ = !showAllCameras_;
  Q_EMIT changed();
}

void GearModel::toggleLenses() {
  showAllLenses_ = !showAllLenses_;
  Q_EMIT changed();
}

void GearModel::retry() {
  // Cleared first so that a page without statistics goes back to "counting" while the new attempt
  // runs.
  failed_ = false;
  Q_EMIT changed();
  // The source is preferred because it can supply a newly opened index; following the same `db_`
  // again keeps its cache.
  if (source_)
    watch();
  else if (db_)
    follow(db_, pace_);
}

// Returns the ids behind one row. An unknown section or an index past the end gives an empty list,
// which covers a row that has gone since the page was drawn.
QStringList GearModel::idsOf(const QString& section, int index) const {
  if (!stats_ || index < 0) return {};
  const std::vector<IdText>* ids = nullptr;
  // Generic because cameras and lenses hold a different type from the shares. The negative index
  // is refused above, as the cast would turn it into a huge number.
  const auto pick = [&](const auto& list) {
    if (static_cast<size_t>(index) < list.size()) ids = &list[static_cast<size_t>(index)].ids;
  };
  if (section == QLatin1String("cameras")) pick(stats_->cameras);
  if (section == QLatin1String("lenses")) pick(stats_->lenses);
  if (section == QLatin1String("focal")) pick(stats_->focalLengths);
  if (section == QLatin1String("apertures")) pick(stats_->apertures);
  QStringList out;
  if (!ids) return out;
  for (const auto& id : splitIds(*ids))
    out.push_back(QString::fromStdString(id));
  return out;
}

void registerGearScreen(GearModel* model) {
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("GearScreen"), QStringLiteral("qrc:/qt/qml/Ombrel/Gear/qml/GearScreen.qml"));
  // The name has to equal the one registered above, since it ties the model to its screen.
  screens.setModel(QStringLiteral("GearScreen"), model);
}

}  // namespace ombrel::gear
