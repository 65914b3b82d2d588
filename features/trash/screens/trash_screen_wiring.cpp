/*
 * Keeps the registered model of TrashScreen in step with the library database, replacing it on
 * each new value and removing it on an error.
 */
#include "features/trash/screens/trash_screen_wiring.h"

#include <QMetaObject>

#include "core/providers/core_providers.h"
#include "core/ui/feature_screens.h"

namespace ombrel::trash {

TrashScreenWiring::TrashScreenWiring(ProviderContainer& container) : container_(container) {
  // The model follows the index: a new library (or none) makes it again.
  database_ = container_.listen(
      databaseProvider,
      [this](const std::shared_ptr<sync::db::LibraryDb>&) {
        // Cleared before the assignment destroys the old model, so the registry doesn't hold a
        // dangling pointer.
        FeatureScreens::instance().setModel(QStringLiteral("TrashScreen"), nullptr);
        model_ = std::make_unique<TrashScreenModel>(container_);
        FeatureScreens::instance().setModel(QStringLiteral("TrashScreen"), model_.get());
      },
      true,
      [this](std::exception_ptr) {
        FeatureScreens::instance().setModel(QStringLiteral("TrashScreen"), nullptr);
        model_.reset();
      });
}

TrashScreenWiring::~TrashScreenWiring() {
  // Closed first, so that no database change makes a new model during the teardown.
  database_.close();
  FeatureScreens::instance().setModel(QStringLiteral("TrashScreen"), nullptr);
  model_.reset();
}

}  // namespace ombrel::trash
