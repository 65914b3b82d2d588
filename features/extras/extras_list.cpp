/*
 * Holds the fixed list of extras and turns it into rows for QML, leaving out entries that are not
 * available. Rows are built anew on each read, and a change in FeatureScreens is passed on as the
 * model's own signal so that views read them again.
 */
#include "features/extras/extras_list.h"

#include <QVariantMap>

#include "core/ui/feature_screens.h"

namespace ombrel::extras {

// Built on the first call and kept until the program ends, so the reference stays valid. The order
// here is the order on the page.
const std::vector<Extra>& extras() {
  static const std::vector<Extra> list{
      {"photo_camera", "Cameras", "Photos from OM, GoPro, Ricoh, Canon and more, by Wi-Fi or cable",
       "/settings/cameras", "CamerasScreen"},
      {"chat", "Chats", "Photos from a WhatsApp or Telegram chat export", "/settings/chats", "ChatsScreen"},
      {"photo_library", "Google Photos", "Your photos and albums out of a Google Takeout export",
       "/settings/takeout", "TakeoutScreen"},
      {"route", "Places from a track", "Places for photos from a camera without GPS, out of a GPX file",
       "/settings/geotag", "GeotagScreen"},
      {"camera", "Gear", "The cameras and lenses your photos were taken with", "/settings/gear",
       "GearScreen"},
  };
  return list;
}

ExtrasModel::ExtrasModel(Available available, Count cameras, QObject* parent)
    : QObject(parent), available_(std::move(available)), cameras_(std::move(cameras)) {
  // Calling an empty std::function throws, so both get a default here and rows can call them
  // without a check.
  if (!available_)
    available_ = [](const Extra& extra) {
      return !FeatureScreens::instance().urlOf(QString::fromStdString(extra.screen)).isEmpty();
    };
  if (!cameras_) cameras_ = [] { return int64_t{0}; };
  // A screen registered after the model was made can add a row, and bound views learn of it only
  // through this signal.
  connect(&FeatureScreens::instance(), &FeatureScreens::changed, this, &ExtrasModel::changed);
}

QVariantList ExtrasModel::rows() const {
  QVariantList out;
  for (const auto& extra : extras()) {
    if (!available_(extra)) continue;
    QVariantMap row;
    row[QStringLiteral("icon")] = QString::fromStdString(extra.icon);
    row[QStringLiteral("title")] = QString::fromStdString(extra.title);
    row[QStringLiteral("text")] = QString::fromStdString(extra.text);
    row[QStringLiteral("route")] = QString::fromStdString(extra.route);
    // The row is recognised by its title, so renaming "Cameras" in the list would lose the count.
    // A count of 2 shows as "2", while 0 gives an empty text.
    const int64_t cameras = extra.title == "Cameras" ? cameras_() : 0;
    row[QStringLiteral("value")] = cameras > 0 ? QString::number(cameras) : QString();
    out.push_back(row);
  }
  return out;
}

// Both screens get the same model, so the page and the row leading to it agree on what is
// available.
void registerExtrasScreen(ExtrasModel* model) {
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("ExtrasScreen"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Extras/qml/ExtrasScreen.qml"));
  screens.setModel(QStringLiteral("ExtrasScreen"), model);
  screens.add(QStringLiteral("ExtrasRow"), QStringLiteral("qrc:/qt/qml/Ombrel/Extras/qml/ExtrasRow.qml"));
  screens.setModel(QStringLiteral("ExtrasRow"), model);
}

}  // namespace ombrel::extras
