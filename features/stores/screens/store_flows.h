#pragma once
// The ways the store pages open the step-by-step store dialogs: the model "StoreFlows" that QML's
// StoreFlows.showStoreFlow and its siblings ask for each dialog's state.
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "core/container/provider_container.h"

namespace ombrel::stores {

class StoreFlows : public QObject {
  Q_OBJECT
 public:
  explicit StoreFlows(ProviderContainer* container, QObject* parent = nullptr);

  // {dialog, width, height}: a fixed dialog on a wide window, the whole window on a narrow one.
  Q_INVOKABLE QVariantMap presentation(int windowWidth, int windowHeight) const;
  // The step "What lives in" the store; none for a store the library does not list.
  Q_INVOKABLE QObject* pickerFlow(const QString& storeId);

 private:
  ProviderContainer* container_;
};

}  // namespace ombrel::stores
