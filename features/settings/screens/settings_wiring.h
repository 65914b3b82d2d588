#pragma once

#include <QObject>
#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {
class ChannelRegistry;
}

namespace ombrel::settings {

class SettingsModel;

// The settings page joined to the app: its model follows the device settings, the failed-upload count,
// the trash time, the home store's kind and the index binding, and its actions run on the container.
class SettingsWiring : public QObject {
  Q_OBJECT

 public:
  // `channels`: the host's, for the concealed copy of the recovery phrase (none: it cannot be copied).
  SettingsWiring(ProviderContainer& container, ChannelRegistry* channels);
  ~SettingsWiring() override;

  SettingsModel* model() const;

 private:
  struct Live;
  void follow(bool unlocked);
  void publish();
  void publishDevices();
  void followCache(bool shown);

  ProviderContainer& container_;
  std::unique_ptr<Live> live_;
};

}  // namespace ombrel::settings
