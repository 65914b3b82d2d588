#include "features/timeline/screens/timeline_screens.h"

#include "core/ui/feature_screens.h"
#include "features/timeline/screens/timeline_screen.h"

namespace ombrel {

TimelineScreens::TimelineScreens(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {}

void TimelineScreens::prepare(const QVariant& page) {
  prepared_ = TimelineScreenController::prepare(container_, page.toMap());
}

QObject* TimelineScreens::open(QObject* screen, const QVariant& page) {
  auto* controller = TimelineScreenController::fromPage(container_, page.toMap(), screen);
  // The controller holds the snapshot itself now.
  prepared_.close();
  if (controller && today_) controller->setToday(today_);
  if (controller && now_) controller->setNow(now_);
  return controller;
}

void registerTimelineScreens(TimelineScreens* screens) {
  auto& registry = FeatureScreens::instance();
  const QString name = QStringLiteral("TimelineScreen");
  registry.add(name, QStringLiteral("qrc:/qt/qml/Ombrel/Timeline/qml/TimelineScreen.qml"));
  registry.setModel(name, screens);
  // The Photos timeline is the first page after unlocking: compiled while the unlock screen shows.
  registry.compileAhead(name);
}

}  // namespace ombrel
