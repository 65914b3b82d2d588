#include "features/places/assets/geo_assets.h"

#include <QFile>

// The resource's object sits in a static archive that nothing else refers to: registering it here pulls it
// into whatever reads the assets.
static void registerGeoAssets() {
  Q_INIT_RESOURCE(geo_assets);
}

namespace ombrel {

std::optional<QByteArray> readGeoAsset(const char* path) {
  static const bool registered = (registerGeoAssets(), true);
  (void)registered;
  QFile file(QString::fromUtf8(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

}  // namespace ombrel
