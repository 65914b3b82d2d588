#include "features/timeline/screens/timeline_screens.h"

#include <QFontMetricsF>

#include "core/router/router.h"
#include "core/shell/app_root.h"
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

const QString kTagPhotosScreen = QStringLiteral("TagPhotosScreen");

// A tag's page names its tag in the route's extra object: the grid reads it as a tag scope titled with the
// tag's name. Other pages pass as they are.
QVariantMap withTagScope(const QVariant& page) {
  QVariantMap map = page.toMap();
  if (map.value(QStringLiteral("screen")).toString() != kTagPhotosScreen) return map;
  Router* router = AppRoot::instance().router();
  if (!router) return map;
  const std::string key = map.value(QStringLiteral("key")).toString().toStdString();
  for (const RouterPage* each : router->currentPages()) {
    if (each->state.pageKey != key) continue;
    const auto* tag = std::any_cast<TagCount>(&each->state.extra);
    if (!tag) break;
    QVariantMap args = map.value(QStringLiteral("args")).toMap();
    QStringList spellings;
    for (const auto& spelling : tag->spellings)
      spellings.push_back(QString::fromStdString(spelling));
    args.insert(QStringLiteral("scope"), QStringLiteral("tag"));
    args.insert(QStringLiteral("tagName"), QString::fromStdString(tag->name));
    args.insert(QStringLiteral("tagCount"), QVariant::fromValue<qlonglong>(tag->count));
    args.insert(QStringLiteral("tagSpellings"), spellings);
    args.insert(QStringLiteral("title"), QString::fromStdString(tag->name));
    map.insert(QStringLiteral("args"), args);
    break;
  }
  return map;
}

}  // namespace

TimelineScreens::TimelineScreens(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {}

void TimelineScreens::prepare(const QVariant& page) {
  prepared_ = TimelineScreenController::prepare(container_, withTagScope(page));
}

QObject* TimelineScreens::open(QObject* screen, const QVariant& page) {
  auto* controller = TimelineScreenController::fromPage(container_, withTagScope(page), screen);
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
  // A tag's photos: the same grid over the tag's scope.
  registry.add(kTagPhotosScreen, QStringLiteral("qrc:/qt/qml/Ombrel/Timeline/qml/TimelineScreen.qml"));
  registry.setModel(kTagPhotosScreen, screens);
  // The Photos timeline is the first page after unlocking: compiled, and its fonts opened, while the
  // unlock screen shows.
  registry.compileAhead(name);
  openPageFonts();
}

}  // namespace ombrel
