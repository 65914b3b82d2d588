#pragma once

#include <QObject>
#include <memory>

#include "core/container/provider_container.h"

namespace ombrel::settings::storage {

class StorageDetailsModel;

// The storage page joined to the app: its model follows the storage view, the near-duplicate groups,
// the freeable space and the home store while the page is shown.
class StorageWiring : public QObject {
  Q_OBJECT

 public:
  explicit StorageWiring(ProviderContainer& container);
  ~StorageWiring() override;

  StorageDetailsModel* model() const { return model_.get(); }
  // The page is shown or left: the watched values live only while it is.
  void follow(bool shown);

 private:
  ProviderContainer& container_;
  std::unique_ptr<StorageDetailsModel> model_;
  std::unique_ptr<QObject> keptInRows_;
  struct Live;
  std::unique_ptr<Live> live_;
};

}  // namespace ombrel::settings::storage
