/*
 * Holds the steps that lostDeviceSteps builds, gives them to Qt as maps and runs a callback when a
 * step's button is pressed. setHome replaces the whole list and emits changed.
 */
#include "features/settings/screens/lost_device_model.h"

#include <QVariantMap>

namespace ombrel::settings {

// Builds the steps with neither kind nor offer known, so the list is already set before the first
// setHome.
LostDeviceModel::LostDeviceModel(OpenRoute openRoute, OpenAddress openAddress, QObject* parent)
    : QObject(parent),
      openRoute_(std::move(openRoute)),
      openAddress_(std::move(openAddress)),
      steps_(lostDeviceSteps(std::nullopt, std::nullopt)) {}

void LostDeviceModel::setHome(std::optional<storage::StoreKind> kind, std::optional<LostDeviceOffer> offer) {
  steps_ = lostDeviceSteps(kind, offer);
  Q_EMIT changed();
}

QVariantList LostDeviceModel::steps() const {
  QVariantList out;
  for (const LostDeviceStep& step : steps_)
    out.push_back(QVariantMap{{"number", step.number},
                              {"title", QString::fromStdString(step.title)},
                              {"text", QString::fromStdString(step.text)},
                              {"button", QString::fromStdString(step.button)}});
  return out;
}

void LostDeviceModel::press(int number) {
  for (const LostDeviceStep& step : steps_) {
    if (step.number != number) continue;
    // Calling an empty std::function throws, hence the checks. A step with both a route and an
    // address opens both, and a number that matches no step does nothing.
    if (step.route && openRoute_) openRoute_(*step.route);
    if (step.address && openAddress_) openAddress_(*step.address);
  }
}

}  // namespace ombrel::settings
