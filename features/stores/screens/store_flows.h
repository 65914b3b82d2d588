#pragma once
// The ways the store pages open the step-by-step store dialogs: the model "StoreFlows" that QML's
// StoreFlows.showStoreFlow and its siblings ask for each dialog's state.
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "core/container/provider_container.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

class StoreFlows : public QObject {
  Q_OBJECT
 public:
  explicit StoreFlows(ProviderContainer* container, QObject* parent = nullptr);

  // {dialog, width, height}: a fixed dialog on a wide window, the whole window on a narrow one.
  Q_INVOKABLE QVariantMap presentation(int windowWidth, int windowHeight) const;
  // The step "What lives in" the store; none for a store the library does not list.
  Q_INVOKABLE QObject* pickerFlow(const QString& storeId);
  // Adding a store (an empty id), or changing where a store points.
  Q_INVOKABLE QObject* storeFlow(const QString& storeId);
  // Signing a Dropbox or OneDrive store in again; none for another store.
  Q_INVOKABLE QObject* signInAgain(const QString& storeId);

 private:
  std::optional<StoreEntry> entryOf(const QString& storeId) const;
  ProviderContainer* container_;
};

}  // namespace ombrel::stores
