#pragma once

#include <QObject>
#include <QVariantList>
#include <functional>
#include <optional>
#include <string>

#include "features/settings/screens/lost_device_steps.h"

namespace ombrel::settings {

// "Lost a device": the steps for the home's kind and offer; a step's button opens its page or the
// provider's console.
class LostDeviceModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString intro READ intro CONSTANT)
  Q_PROPERTY(QVariantList steps READ steps NOTIFY changed)

 public:
  using OpenRoute = std::function<void(const std::string&)>;
  using OpenAddress = std::function<void(const std::string&)>;
  LostDeviceModel(OpenRoute openRoute, OpenAddress openAddress, QObject* parent = nullptr);

  void setHome(std::optional<storage::StoreKind> kind, std::optional<LostDeviceOffer> offer);

  QString intro() const { return QString::fromLatin1(kLostDeviceIntro); }
  QVariantList steps() const;
  const std::vector<LostDeviceStep>& stepList() const { return steps_; }

  Q_INVOKABLE void press(int number);

 Q_SIGNALS:
  void changed();

 private:
  OpenRoute openRoute_;
  OpenAddress openAddress_;
  std::vector<LostDeviceStep> steps_;
};

}  // namespace ombrel::settings
