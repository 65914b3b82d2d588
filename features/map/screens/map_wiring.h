#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {

// The model the map pages find under "MapScreen": it makes each page its own controller, fed by the
// located files, the outline and the labels, and owned by the page's item so that it goes with the page.
class MapLauncher : public QObject {
  Q_OBJECT

 public:
  explicit MapLauncher(ProviderContainer& container, QObject* parent = nullptr);
  Q_INVOKABLE QObject* open(const QString& pageKey, QObject* owner);

 private:
  ProviderContainer& container_;
};

// Registers the map pages with their model.
std::unique_ptr<MapLauncher> wireMapScreen(ProviderContainer& container);

}  // namespace ombrel
