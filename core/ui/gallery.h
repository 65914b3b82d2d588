#pragma once

#include <QStringList>
#include <QUrl>

namespace ombrel {

// Developers open the kit's gallery by starting the application with this flag; the product's menus
// never lead there.
inline constexpr const char* galleryFlag = "--ui-gallery";
inline bool galleryRequested(const QStringList& arguments) {
  return arguments.contains(QLatin1String(galleryFlag));
}
// The gallery page, a QML item to show as the window's whole content.
inline QUrl galleryUrl() {
  return QUrl(QStringLiteral("qrc:/qt/qml/Ombrel/Ui/qml/Gallery.qml"));
}

}  // namespace ombrel
