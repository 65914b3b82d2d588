#include "features/timeline/screens/timeline_screens.h"

#include <QFontMetricsF>

#include "core/theme/theme.h"
#include "core/ui/feature_screens.h"
#include "features/timeline/screens/timeline_screen.h"

namespace ombrel {

namespace {

// Opening a font is slow and happens on the UI thread the first time a text uses it: the page's texts
// and icons would open theirs while its first photos wait.
void openPageFonts() {
  const Theme& theme = Theme::instance();
  for (const QFont& font :
       {theme.headlineSmall(), theme.titleLarge(), theme.titleMedium(), theme.titleSmall(), theme.bodyLarge(),
        theme.bodyMedium(), theme.bodySmall(), theme.labelLarge(), theme.labelMedium(), theme.labelSmall()})
    (void)QFontMetricsF(font).height();
  // The icons' font, at the sizes the grid, its bars and its menus draw them.
  QFont icons(QStringLiteral("Material Icons"));
  for (int size : {12, 14, 16, 18, 20, 22, 24}) {
    icons.setPixelSize(size);
    (void)QFontMetricsF(icons).height();
  }
}

}  // namespace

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
  if (controller && monthPicker_) controller->setMonthPicker(monthPicker_);
  if (controller) {
    std::erase_if(opened_, [](const QPointer<TimelineScreenController>& page) { return page.isNull(); });
    opened_.emplace_back(controller);
  }
  return controller;
}

void TimelineScreens::relabelDays() {
  for (const auto& page : opened_)
    if (page) page->relabelDays();
}

void registerTimelineScreens(TimelineScreens* screens) {
  auto& registry = FeatureScreens::instance();
  const QString name = QStringLiteral("TimelineScreen");
  registry.add(name, QStringLiteral("qrc:/qt/qml/Ombrel/Timeline/qml/TimelineScreen.qml"));
  registry.setModel(name, screens);
  // The Photos timeline is the first page after unlocking: compiled, and its fonts opened, while the
  // unlock screen shows.
  registry.compileAhead(name);
  openPageFonts();
}

}  // namespace ombrel
