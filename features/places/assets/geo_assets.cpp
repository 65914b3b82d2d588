#include "features/places/assets/geo_assets.h"

#include <QFile>

namespace ombrel {

std::optional<QByteArray> readGeoAsset(const char* path) {
  QFile file(QString::fromUtf8(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

}  // namespace ombrel
