#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "features/calendar/days/capture_day.h"
#include "features/timeline/grid/month_jump.h"

namespace ombrel {

class TimelineScreenController;

// The model the photo grid pages find under "TimelineScreen": it makes each page its own controller from
// the page's route arguments, owned by the page's item so that it goes with the page.
class TimelineScreens : public QObject {
  Q_OBJECT

 public:
  explicit TimelineScreens(ProviderContainer& container, QObject* parent = nullptr);
  // Starts loading the snapshot the page will show while its screen is still being made; the page's
  // controller takes it over when it opens. A route whose scope the grid cannot show starts nothing.
  Q_INVOKABLE void prepare(const QVariant& page);
  // Null for a route whose scope the grid cannot show.
  Q_INVOKABLE QObject* open(QObject* screen, const QVariant& page);
  // What the pages' day labels count from; by default the device's date.
  void setToday(std::function<CivilDate()> today) { today_ = std::move(today); }
  // What Jump to Date asks with.
  void setMonthPicker(std::function<QCoro::Task<std::optional<YearMonth>>(
                          std::map<int, std::map<int, std::string>>, std::optional<YearMonth>)>
                          picker) {
    monthPicker_ = std::move(picker);
  }
  // The date turned: the open pages label their days again.
  void relabelDays();
  // What the trash's days left count from; by default the system clock.
  void setNow(std::function<int64_t()> now) { now_ = std::move(now); }

 private:
  ProviderContainer& container_;
  // The hold prepare() took, until the page opens.
  Subscription prepared_;
  std::function<CivilDate()> today_;
  std::function<int64_t()> now_;
  std::vector<QPointer<TimelineScreenController>> opened_;
  std::function<QCoro::Task<std::optional<YearMonth>>(std::map<int, std::map<int, std::string>>,
                                                      std::optional<YearMonth>)>
      monthPicker_;
};

// Registers the photo grid pages ("/", "/favorites", "/day/:date") with their model.
void registerTimelineScreens(TimelineScreens* screens);

}  // namespace ombrel
