#include "features/restore/screens/restore_screen_wiring.h"

#include <QDesktopServices>
#include <QUrl>

#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"

namespace ombrel::restore {

RestoreScreenWiring::RestoreScreenWiring(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
  ProviderContainer* box = &container_;
  RestoreBarActions actions;
  actions.cancel = [box] { box->notifier(restoreControllerProvider).cancel(); };
  actions.resume = [box] { (void)box->notifier(restoreControllerProvider).resume(); };
  actions.done = [box] { (void)box->notifier(restoreControllerProvider).clear(); };
  actions.reveal = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  actions.open = [box] {
    try {
      box->read(routerProvider)->push("/settings/restore");
    } catch (...) {
    }
  };
  bar_ = std::make_unique<RestoreStatusBarModel>(std::move(actions));
  RestoreStatusBarModel* bar = bar_.get();
  view_ = container_.listen(
      restoreControllerProvider, [bar](const RestoreViewState& view) { bar->setView(view); }, true);
  FeatureScreens::instance().setModel(QStringLiteral("RestoreStatusBar"), bar);
}

RestoreScreenWiring::~RestoreScreenWiring() {
  FeatureScreens::instance().setModel(QStringLiteral("RestoreStatusBar"), nullptr);
  view_.close();
}

}  // namespace ombrel::restore
