/*
 * Builds one QIcon from per-size resource files; size 16 fills both %1 marks, giving "16x16".
 */
#include "host/app_icon.h"

namespace ombrel {

QIcon applicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/ombrel/icons/hicolor/%1x%1/apps/ombrel.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace ombrel
