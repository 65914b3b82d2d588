#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "core/container/provider_container.h"
#include "features/calendar/index/calendar_index_provider.h"
#include "features/calendar/index/calendar_layout.h"
#include "features/calendar/screens/month_screen_model.h"

namespace ombrel {

// The calendar's place while the app runs: the year list's offset and the month screen left open.
struct CalendarPlace {
  double offset = 0;
  std::optional<std::pair<int, int>> month;
};
extern const Provider<std::shared_ptr<CalendarPlace>> calendarPlaceProvider;

// "1 photo", "1,234 photos".
QString photoCountLabel(int count);

// The calendar's year list: what it shows by the index's state, the years with their month tiles and
// empty months, and the measures every offset comes from.
class CalendarScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QVariantList years READ years NOTIFY changed)
  Q_PROPERTY(bool showBar READ showBar NOTIFY changed)
  Q_PROPERTY(int tile READ tile NOTIFY changed)
  Q_PROPERTY(int columns READ columns NOTIFY changed)
  Q_PROPERTY(int decodeSize READ decodeSize NOTIFY changed)
  Q_PROPERTY(int headerHeight READ headerHeight NOTIFY changed)
  Q_PROPERTY(int labelHeight READ labelHeight NOTIFY changed)
  Q_PROPERTY(double inset READ inset NOTIFY changed)
  Q_PROPERTY(double contentWidth READ contentWidth NOTIFY changed)
  Q_PROPERTY(double savedOffset READ savedOffset CONSTANT)

 public:
  explicit CalendarScreenModel(ProviderContainer& container, QObject* parent = nullptr);
  ~CalendarScreenModel() override;

  // "loading", "empty", "failed" or "list".
  QString phase() const { return phase_; }
  QVariantList years() const { return years_; }
  bool showBar() const { return layout_.showBar; }
  int tile() const { return layout_.tile; }
  int columns() const { return layout_.columns; }
  int decodeSize() const { return layout_.decodeSize; }
  int headerHeight() const { return layout_.headerHeight; }
  int labelHeight() const { return layout_.labelHeight; }
  double inset() const { return layout_.inset; }
  double contentWidth() const { return layout_.content; }
  double savedOffset() const;

  Q_INVOKABLE void setViewport(double width, double textScale, double pixelRatio);
  Q_INVOKABLE int currentYearIndex(double offset) const;
  Q_INVOKABLE double yearOffset(int index) const;
  Q_INVOKABLE int jumpBarStep(double barHeight, double textScale) const;
  Q_INVOKABLE int jumpBarIndexAt(double y, double barHeight) const;
  Q_INVOKABLE void rememberOffset(double offset);
  Q_INVOKABLE void retry();
  // The month page's model for a month (replacing the one before).
  Q_INVOKABLE QObject* openMonth(int year, int month);
  // The user closed that month's page: the calendar reopens no month. A page that went because the
  // calendar was left does not come here.
  Q_INVOKABLE void monthClosed(QObject* month);
  // The month left open when the calendar was last shown ({year, month}), or null.
  Q_INVOKABLE QVariant restoredMonth() const;

  const CalendarIndex& index() const { return index_ ? *index_ : CalendarIndex::empty(); }

 Q_SIGNALS:
  void changed();

 private:
  void take(const AsyncValue<SharedCalendarIndex>& value);
  void rebuild();

  ProviderContainer& container_;
  Subscription watching_;
  SharedCalendarIndex index_;
  QString phase_ = QStringLiteral("loading");
  QVariantList years_;
  YearListLayout layout_;
  double width_ = 0;
  double textScale_ = 1;
  double pixelRatio_ = 1;
  std::unique_ptr<MonthScreenModel> month_;
};

}  // namespace ombrel
