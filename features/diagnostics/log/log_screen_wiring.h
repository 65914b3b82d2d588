#pragma once

#include <QObject>
#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {
class ChannelRegistry;
}

namespace ombrel::diagnostics {

class LogScreenModel;

// The log page joined to the app: the model follows the log buffer while the page is open, copies to the
// clipboard and saves through the desktop's save panel (the host's file channel).
class LogScreenWiring : public QObject {
  Q_OBJECT

 public:
  // `channels`: the host's, for the save panel (none: saving fails with its toast).
  LogScreenWiring(ProviderContainer& container, ChannelRegistry* channels);
  ~LogScreenWiring() override;

  LogScreenModel* model() const;

 private:
  struct Live;
  void watch(bool open);

  ProviderContainer& container_;
  std::unique_ptr<Live> live_;
};

}  // namespace ombrel::diagnostics
