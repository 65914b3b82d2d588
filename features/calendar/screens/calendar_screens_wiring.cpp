/*
 * Registers the calendar page's QML during static initialisation, then lends that page a model
 * which the wiring object owns.
 */
#include "features/calendar/screens/calendar_screens_wiring.h"

#include "core/ui/feature_screens.h"
#include "features/calendar/screens/calendar_screen_model.h"

namespace ombrel {

namespace {

const QString kCalendarScreen = QStringLiteral("CalendarScreen");

// Relies on kCalendarScreen standing above it: statics in one file are initialised in order.
const bool kCalendarScreenRegistered = [] {
  FeatureScreens::instance().add(kCalendarScreen,
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Calendar/qml/CalendarScreen.qml"));
  return true;
}();

}  // namespace

CalendarScreensWiring::CalendarScreensWiring(ProviderContainer& container)
    : calendar_(std::make_unique<CalendarScreenModel>(container)) {
  FeatureScreens::instance().setModel(kCalendarScreen, calendar_.get());
}

CalendarScreensWiring::~CalendarScreensWiring() {
  // The body runs before calendar_ is destroyed, so the registry drops the pointer while the model
  // still exists.
  FeatureScreens::instance().setModel(kCalendarScreen, nullptr);
}

}  // namespace ombrel
