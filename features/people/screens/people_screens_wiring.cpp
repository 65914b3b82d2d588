/*
 * Registers the QML pages of the people feature and connects each to its model or launcher. The
 * page addresses are added during static initialization, the models when PeopleScreensWiring is
 * built with the container. The People screen and the find-faces row get one model each for the
 * wiring's lifetime, while the launchers receive a factory that makes a model for a given person
 * key. Navigation goes through the router read from the container at the time of use.
 */
#include "features/people/screens/people_screens_wiring.h"

#include <any>

#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "features/people/screens/faces_screen_model.h"
#include "features/people/screens/find_faces_row.h"
#include "features/people/screens/people_screen_model.h"
#include "features/people/screens/person_screen_model.h"
#include "features/timeline/model/viewer_args.h"

namespace ombrel {
namespace {

// The constant exists for its initializer, which runs before main or at the latest before this
// file's code is first used.
const bool kPeopleScreensAdded = [] {
  FeatureScreens::instance().add(QStringLiteral("PeopleScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/People/qml/PeopleScreen.qml"));
  FeatureScreens::instance().add(QStringLiteral("PersonScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/People/qml/PersonScreen.qml"));
  FeatureScreens::instance().add(QStringLiteral("FacesScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/People/qml/FacesScreen.qml"));
  FeatureScreens::instance().add(QString::fromLatin1(kFindFacesRowScreen),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/People/qml/FindFacesRow.qml"));
  return true;
}();

}  // namespace

PeopleScreensWiring::PeopleScreensWiring(ProviderContainer& container) {
  // The closures below outlive this constructor and keep this pointer, so the container has to
  // outlive the wiring and the models made by it.
  ProviderContainer* box = &container;
  auto dialogs = std::make_shared<ScreenPeopleDialogs>();
  people_ =
      std::make_unique<PeopleScreenModel>(container, SystemClock::instance(), dialogs,
                                          peopleScreenChangesOf(container), [box](const std::string& to) {
                                            try {
                                              // The router is read on each tap. If reading or
                                              // pushing throws a standard exception, the tap does
                                              // nothing.
                                              box->read(routerProvider)->push(to);
                                            } catch (const std::exception&) {
                                            }
                                          });
  FeatureScreens::instance().setModel(QStringLiteral("PeopleScreen"), people_.get());
  faces_ = std::make_unique<FacesScreenLauncher>([box](std::string key) {
    auto changes = facesScreenChangesOf(*box);
    changes.openViewer = [box](std::vector<std::string> ids, int start) {
      ViewerArgs args;
      // The scope has to be built before the next line moves the ids away.
      args.scope = TimelineScope::files(ids);
      args.ids = std::move(ids);
      args.index = start;
      try {
        box->read(routerProvider)->push("/viewer", std::move(args));
      } catch (const std::exception&) {
      }
    };
    // Each faces model gets dialogs of its own, so an open question belongs to one page only. The
    // person screen's factory does likewise.
    return std::make_unique<FacesScreenModel>(*box, std::make_shared<ScreenPeopleDialogs>(),
                                              std::move(changes), std::move(key));
  });
  // The person screen passes its key callback along with the push of the faces screen.
  faces_->setCallbackOf([](const std::string& pageKey) -> FacesScreenModel::KeyCallback {
    Router* router = AppRoot::instance().router();
    if (!router) return {};
    for (const RouterPage* page : router->currentPages()) {
      // The page key picks the exact page, since several pages can be on the stack at once.
      if (page->state.pageKey != pageKey) continue;
      // The pointer form of any_cast gives null for another type instead of throwing, so a page
      // pushed without a callback falls through to the empty result.
      if (const auto* follow = std::any_cast<FacesKeyFollow>(&page->state.extra)) return follow->follow;
    }
    return {};
  });
  FeatureScreens::instance().setModel(QStringLiteral("FacesScreen"), faces_.get());
  person_ = std::make_unique<PersonScreenLauncher>([box](std::string key) {
    PersonScreenRoutes routes;
    routes.currentLocation = [box]() -> std::string {
      try {
        return box->read(routerProvider)->currentLocation();
      } catch (const std::exception&) {
        // An empty location does not start with "/person/", so facesLocation would place it under
        // "/people".
        return {};
      }
    };
    routes.openFaces = [box](const std::string& location, FacesKeyFollow follow) {
      try {
        // The callback travels as the page's extra data, where the lookup set on faces_ above
        // finds it again.
        box->read(routerProvider)->push(location, std::move(follow));
      } catch (const std::exception&) {
      }
    };
    return std::make_unique<PersonScreenModel>(*box, std::make_shared<ScreenPeopleDialogs>(),
                                               peopleScreenChangesOf(*box), std::move(routes),
                                               std::move(key));
  });
  FeatureScreens::instance().setModel(QStringLiteral("PersonScreen"), person_.get());
  findFaces_ = std::make_unique<FindFacesRowModel>(container, SystemClock::instance());
  FeatureScreens::instance().setModel(QString::fromLatin1(kFindFacesRowScreen), findFaces_.get());
}

// All four registrations are withdrawn before any model is destroyed, because the registry was
// given raw pointers. Clearing a model first would leave it with a dangling one.
PeopleScreensWiring::~PeopleScreensWiring() {
  FeatureScreens::instance().setModel(QStringLiteral("PeopleScreen"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("FacesScreen"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("PersonScreen"), nullptr);
  FeatureScreens::instance().setModel(QString::fromLatin1(kFindFacesRowScreen), nullptr);
  findFaces_.reset();
  person_.reset();
  faces_.reset();
  people_.reset();
}

}  // namespace ombrel
