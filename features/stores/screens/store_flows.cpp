/*
 * Makes the state objects behind the store dialogs when QML asks for them. The openers look the
 * store up through entryOf, refuse with null when it does not fit the dialog, and otherwise build
 * a model and hand its ownership to the QML engine.
 */
#include "features/stores/screens/store_flows.h"

#include <QQmlEngine>

#include "features/stores/add/sign_in_again_model.h"
#include "features/stores/add/store_flow_model.h"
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

std::optional<StoreEntry> StoreFlows::entryOf(const QString& storeId) const {
  if (!container_) return std::nullopt;
  // A failed read and an unknown id give callers the same empty answer, so they need one check for
  // both.
  try {
    if (auto* found = container_->read(libraryStoresProvider).entryById(storeId.toStdString())) return *found;
  } catch (...) {
    // Locked: nothing opens.
  }
  return std::nullopt;
}

QObject* StoreFlows::storeFlow(const QString& storeId) {
  if (!container_) return nullptr;
  std::optional<StoreEntry> entry;
  // Only an empty id leads to adding. An unknown id returns null instead of falling through to the
  // form for a new store.
  if (!storeId.isEmpty()) {
    entry = entryOf(storeId);
    // A change needs a store whose kind and record this version knows.
    if (!entry || !entry->kind || !entry->record) return nullptr;
  }
  auto* flow = new StoreFlowModel(container_, entry);
  // The model has no parent, so the engine's garbage collector frees it; C++ code must not keep
  // this pointer.
  QQmlEngine::setObjectOwnership(flow, QQmlEngine::JavaScriptOwnership);
  return flow;
}

QObject* StoreFlows::signInAgain(const QString& storeId) {
  auto entry = entryOf(storeId);
  // The kind is optional, and an empty one equals neither value, so a store of unknown kind is
  // refused here too.
  if (!entry || !entry->record ||
      (entry->kind != storage::StoreKind::dropbox && entry->kind != storage::StoreKind::onedrive))
    return nullptr;
  auto* model = new SignInAgainModel(container_, *entry);
  QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
  return model;
}

QObject* StoreFlows::pickerFlow(const QString& storeId) {
  auto entry = entryOf(storeId);
  if (!entry) return nullptr;
  auto* flow = new PickerFlowModel(container_, *entry, {});
  QQmlEngine::setObjectOwnership(flow, QQmlEngine::JavaScriptOwnership);
  flow->loadInitial();
  return flow;
}

}  // namespace ombrel::stores
