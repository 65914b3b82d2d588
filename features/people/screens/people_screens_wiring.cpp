#include "features/people/screens/people_screens_wiring.h"

#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "features/people/screens/people_screen_model.h"

namespace ombrel {
namespace {

const bool kPeopleScreensAdded = [] {
  FeatureScreens::instance().add(QStringLiteral("PeopleScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/People/qml/PeopleScreen.qml"));
  return true;
}();

}  // namespace

PeopleScreensWiring::PeopleScreensWiring(ProviderContainer& container) {
  ProviderContainer* box = &container;
  auto dialogs = std::make_shared<ScreenPeopleDialogs>();
  people_ =
      std::make_unique<PeopleScreenModel>(container, SystemClock::instance(), dialogs,
                                          peopleScreenChangesOf(container), [box](const std::string& to) {
                                            try {
                                              box->read(routerProvider)->push(to);
                                            } catch (const std::exception&) {
                                            }
                                          });
  FeatureScreens::instance().setModel(QStringLiteral("PeopleScreen"), people_.get());
}

PeopleScreensWiring::~PeopleScreensWiring() {
  FeatureScreens::instance().setModel(QStringLiteral("PeopleScreen"), nullptr);
  people_.reset();
}

}  // namespace ombrel
