#pragma once

#include <QObject>
#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {
class ChannelRegistry;
}

namespace ombrel::diagnostics {

class FailedUploadsModel;

// The failed-uploads page joined to the live app: while a library is unlocked its model runs over the
// container's index, upload worker and canceller, and while the page is open it follows the failed rows
// and the album names. The Settings destination carries its dot while any upload failed.
class FailedUploadsWiring : public QObject {
  Q_OBJECT

 public:
  // `channels`: the host's, to show files in the file manager (none: nothing is shown).
  FailedUploadsWiring(ProviderContainer& container, ChannelRegistry* channels);
  ~FailedUploadsWiring() override;

  // Null while no library is unlocked.
  FailedUploadsModel* model() const;

 private:
  struct Live;
  void follow(bool unlocked);
  void build();
  void tearDown();
  void watchRows(bool open);

  ProviderContainer& container_;
  ChannelRegistry* channels_;
  Subscription session_;
  bool unlocked_ = false;
  std::unique_ptr<Live> live_;
};

}  // namespace ombrel::diagnostics
