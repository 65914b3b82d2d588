/*
 * Turns the calendar index and the viewport into the data a year list draws. A new index arrives
 * through take and a new size through setViewport; both end in rebuild, which recomputes the
 * layout and the year entries together and announces them with one signal. Offset and jump bar
 * queries are answered from that last layout and index. The scroll offset and the open month live
 * outside the model, in CalendarPlace, so a later model can pick them up.
 */
#include "features/calendar/screens/calendar_screen_model.h"

#include <QLocale>

namespace ombrel {

// Readers get a pointer to one struct and write through it, so the month model and a later
// calendar model see the same place.
const Provider<std::shared_ptr<CalendarPlace>> calendarPlaceProvider(
    "calendarPlaceProvider", [](Ref&) { return std::make_shared<CalendarPlace>(); }, Lifetime::keep);

QString photoCountLabel(int count) {
  if (count == 1) return QStringLiteral("1 photo");
  return QLocale().toString(count) + QStringLiteral(" photos");
}

CalendarScreenModel::CalendarScreenModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
  // The callback can run inside listen, before any viewport is set, so the first rebuild may work
  // with the starting width of 0.
  watching_ = container_.listen(
      calendarIndexProvider, [this](const AsyncValue<SharedCalendarIndex>& value) { take(value); }, true);
}

CalendarScreenModel::~CalendarScreenModel() {
  watching_.close();
}

double CalendarScreenModel::savedOffset() const {
  return container_.read(calendarPlaceProvider)->offset;
}

// An error wins even if a value comes with it. Only a usable index replaces index_, so after a
// failed or pending reload the entries are still built from the last good one.
void CalendarScreenModel::take(const AsyncValue<SharedCalendarIndex>& value) {
  if (value.hasError()) {
    phase_ = QStringLiteral("failed");
  } else if (value.value() && *value.value()) {
    index_ = *value.value();
    phase_ = index_->total() == 0 ? QStringLiteral("empty") : QStringLiteral("list");
  } else {
    phase_ = QStringLiteral("loading");
  }
  rebuild();
}

void CalendarScreenModel::setViewport(double width, double textScale, double pixelRatio) {
  if (width == width_ && textScale == textScale_ && pixelRatio == pixelRatio_) return;
  width_ = width;
  textScale_ = textScale;
  pixelRatio_ = pixelRatio;
  rebuild();
}

void CalendarScreenModel::rebuild() {
  // The layout comes first and from the same index, because bodyHeights is read below by the
  // year's position.
  layout_ = yearListLayout(width_, textScale_, pixelRatio_, index());
  years_.clear();
  const auto& years = index().years();
  for (size_t i = 0; i < years.size(); ++i) {
    const CalendarYear& year = years[i];
    QVariantMap entry;
    entry["year"] = year.year;
    entry["countLabel"] = photoCountLabel(year.count);
    entry["bodyHeight"] = layout_.bodyHeights[i];
    QVariantList months;
    QVariantList empty;
    // Calendar order, January first.
    for (int m = 1; m <= 12; ++m) {
      const CalendarMonth* month = index().month(year.year, m);
      const QString longName =
          QString::fromLatin1(kLongMonthNames[size_t(m - 1)]) + QLatin1Char(' ') + QString::number(year.year);
      if (month == nullptr) {
        empty.append(QVariantMap{{"shortName", QString::fromLatin1(kShortMonthNames[size_t(m - 1)])},
                                 {"label", longName + QStringLiteral(", no photos")}});
        continue;
      }
      // autofocus is worked out before the append, so only the first tile of the first year gets
      // it: with January and March filled there, January.
      months.append(QVariantMap{{"month", m},
                                {"shortName", QString::fromLatin1(kShortMonthNames[size_t(m - 1)])},
                                {"count", month->count},
                                {"coverId", QString::fromStdString(month->coverId)},
                                {"label", longName + QStringLiteral(", ") + photoCountLabel(month->count)},
                                {"autofocus", i == 0 && months.isEmpty()}});
    }
    entry["months"] = months;
    entry["emptyMonths"] = empty;
    years_.append(entry);
  }
  Q_EMIT changed();
}

int CalendarScreenModel::currentYearIndex(double offset) const {
  return ombrel::currentYearIndex(layout_.yearOffsets, offset);
}

double CalendarScreenModel::yearOffset(int index) const {
  // Also covers a layout with no years yet; callers must treat -1 as no such year, not as an
  // offset.
  if (index < 0 || index >= static_cast<int>(layout_.yearOffsets.size())) return -1;
  return layout_.yearOffsets[size_t(index)];
}

int CalendarScreenModel::jumpBarStep(double barHeight, double textScale) const {
  return ombrel::jumpBarStep(static_cast<int>(index().years().size()), barHeight, textScale);
}

int CalendarScreenModel::jumpBarIndexAt(double y, double barHeight) const {
  return ombrel::jumpBarIndexAt(y, barHeight, static_cast<int>(index().years().size()));
}

void CalendarScreenModel::rememberOffset(double offset) {
  container_.read(calendarPlaceProvider)->offset = offset;
}

void CalendarScreenModel::retry() {
  container_.invalidate(calendarIndexProvider);
}

QObject* CalendarScreenModel::openMonth(int year, int month) {
  // The page before may still be fading out with its bindings on its model.
  if (month_) month_.release()->deleteLater();
  // Constructing the model also records its month in CalendarPlace, which is what restoredMonth
  // later reports.
  month_ = std::make_unique<MonthScreenModel>(container_, year, month, firstWeekday());
  return month_.get();
}

void CalendarScreenModel::monthClosed(QObject* month) {
  // A page closing late, after another month page opened, leaves the newer one alone.
  if (!month_ || month != month_.get()) return;
  // Clears the remembered month; deleting the model alone would leave it set and the calendar
  // would reopen it.
  month_->close();
  month_.release()->deleteLater();
}

QVariant CalendarScreenModel::restoredMonth() const {
  const auto month = container_.read(calendarPlaceProvider)->month;
  if (!month) return {};
  return QVariantMap{{QStringLiteral("year"), month->first}, {QStringLiteral("month"), month->second}};
}

}  // namespace ombrel
