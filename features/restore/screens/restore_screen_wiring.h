#pragma once

#include <QObject>
#include <memory>

#include "features/restore/screens/restore_status_bar.h"

namespace ombrel::restore {

// Binds the restore strip to the library's restore controller and hands it to the shell by name.
class RestoreScreenWiring : public QObject {
  Q_OBJECT

 public:
  explicit RestoreScreenWiring(ProviderContainer& container, QObject* parent = nullptr);
  ~RestoreScreenWiring() override;
  RestoreStatusBarModel& bar() { return *bar_; }

 private:
  ProviderContainer& container_;
  std::unique_ptr<RestoreStatusBarModel> bar_;
  Subscription view_;
};

}  // namespace ombrel::restore
