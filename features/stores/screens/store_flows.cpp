#include "features/stores/screens/store_flows.h"

#include <QQmlEngine>

#include "features/stores/flow/flow_frame.h"
#include "features/stores/pick/picker_models.h"
#include "features/stores/records/store_providers.h"

namespace ombrel::stores {

StoreFlows::StoreFlows(ProviderContainer* container, QObject* parent)
    : QObject(parent), container_(container) {}

QVariantMap StoreFlows::presentation(int windowWidth, int windowHeight) const {
  const auto shown = flowPresentationFor(windowWidth, windowHeight);
  return {{"dialog", shown.dialog}, {"width", shown.width}, {"height", shown.height}};
}

QObject* StoreFlows::pickerFlow(const QString& storeId) {
  if (!container_) return nullptr;
  std::optional<StoreEntry> entry;
  try {
    if (auto* found = container_->read(libraryStoresProvider).entryById(storeId.toStdString()))
      entry = *found;
  } catch (...) {
    return nullptr;  // locked
  }
  if (!entry) return nullptr;
  auto* flow = new PickerFlowModel(container_, *entry, {});
  QQmlEngine::setObjectOwnership(flow, QQmlEngine::JavaScriptOwnership);
  flow->loadInitial();
  return flow;
}

}  // namespace ombrel::stores
