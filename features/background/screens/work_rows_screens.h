#pragma once

// The rows of the library scans joined to the live app: they follow the device's scanners, keep the scan
// switches in the index and hold the permission to scan on battery; the activity page finds them by name
// ("LibraryWorkRows").

#include <QObject>
#include <memory>

#include "core/container/provider_container.h"
#include "features/background/screens/work_rows_view.h"

namespace ombrel::background {

inline constexpr const char* kLibraryWorkRowsScreen = "LibraryWorkRows";

class WorkRowsScreens : public QObject {
  Q_OBJECT

 public:
  explicit WorkRowsScreens(ProviderContainer& container, UiTimers* timers = nullptr);
  ~WorkRowsScreens() override;

  WorkRowsView& view() { return *view_; }

 private:
  void follow();

  ProviderContainer& container_;
  std::unique_ptr<WorkRowsView> view_;
  std::vector<Subscription> scanners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::background
