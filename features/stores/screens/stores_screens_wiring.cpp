/*
 * Builds the models behind the store screens and makes them known to QML by name, for as long as
 * this object lives. Each screen gets a QML file and a model under the same name, while the two
 * flows are registered as models without a screen. It also supplies the function through which the
 * models open another page. The registry and the services get plain pointers, so the destructor
 * withdraws them before the models go.
 */
#include "features/stores/screens/stores_screens_wiring.h"

#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "features/stores/screens/home_move_models.h"
#include "features/stores/screens/library_arriving.h"
#include "features/stores/screens/store_activity.h"
#include "features/stores/screens/store_flows.h"
#include "features/stores/screens/store_page_model.h"
#include "features/stores/screens/stores_section_model.h"

namespace ombrel::stores {

namespace {
const QString kQml = QStringLiteral("qrc:/qt/qml/Ombrel/Stores/qml/");
}

// The models keep the container's address, so the container has to outlive this object.
StoresScreensWiring::StoresScreensWiring(ProviderContainer& container)
    : flow_(std::make_unique<MakeHomeFlow>(container)),
      storeFlows_(std::make_unique<StoreFlows>(&container)),
      section_(std::make_unique<StoresSectionModel>(&container)),
      card_(std::make_unique<StorageCardModel>(&container)),
      page_(std::make_unique<StorePageModel>(&container)),
      activity_(std::make_unique<StoreActivityRowsModel>(&container)),
      arriving_(std::make_unique<LibraryArrivingModel>(&container)) {
  auto& screens = FeatureScreens::instance();
  screens.setModel(QStringLiteral("MakeHome"), flow_.get());
  screens.setModel(QStringLiteral("StoreFlows"), storeFlows_.get());
  screens.add(QStringLiteral("StoresSection"), kQml + QStringLiteral("StoresSection.qml"));
  screens.setModel(QStringLiteral("StoresSection"), section_.get());
  screens.add(QStringLiteral("StorageCard"), kQml + QStringLiteral("StorageCard.qml"));
  screens.setModel(QStringLiteral("StorageCard"), card_.get());
  screens.add(QStringLiteral("StoreDetailScreen"), kQml + QStringLiteral("StoreDetailScreen.qml"));
  screens.setModel(QStringLiteral("StoreDetailScreen"), page_.get());
  screens.add(QStringLiteral("StoreActivityRows"), kQml + QStringLiteral("StoreActivityRows.qml"));
  screens.setModel(QStringLiteral("StoreActivityRows"), activity_.get());
  screens.add(QStringLiteral("LibraryArrivingView"), kQml + QStringLiteral("LibraryArrivingView.qml"));
  screens.setModel(QStringLiteral("LibraryArrivingView"), arriving_.get());
  auto* box = &container;
  // Kept in an object shared by the whole program, so it must be cleared before the container
  // goes. Without a router the request is dropped.
  storeScreenServices().push = [box](const std::string& location) {
    if (auto router = box->read(routerProvider)) router->push(location);
  };
}

// Names and the push function are cleared first, so that nobody can reach a model that is being
// destroyed. The models then go in the reverse order of their making.
StoresScreensWiring::~StoresScreensWiring() {
  auto& screens = FeatureScreens::instance();
  screens.setModel(QStringLiteral("MakeHome"), nullptr);
  screens.setModel(QStringLiteral("StoreFlows"), nullptr);
  screens.setModel(QStringLiteral("StoresSection"), nullptr);
  screens.setModel(QStringLiteral("StorageCard"), nullptr);
  screens.setModel(QStringLiteral("StoreDetailScreen"), nullptr);
  screens.setModel(QStringLiteral("StoreActivityRows"), nullptr);
  screens.setModel(QStringLiteral("LibraryArrivingView"), nullptr);
  storeScreenServices().push = nullptr;
  arriving_.reset();
  activity_.reset();
  page_.reset();
  card_.reset();
  section_.reset();
  storeFlows_.reset();
  flow_.reset();
}

}  // namespace ombrel::stores
