#pragma once

// The bucket check's screens joined to the live app: the controller for the unlocked library and the
// view its details section and settings row read, found by name ("HealthDetails", "HealthRow").

#include <map>
#include <memory>
#include <string>

#include "features/background/health/health_controller.h"
#include "features/background/screens/health_view.h"

namespace ombrel::background {

inline constexpr const char* kHealthDetailsScreen = "HealthDetails";
inline constexpr const char* kHealthRowScreen = "HealthRow";

class HealthScreens : public QObject {
  Q_OBJECT

 public:
  HealthScreens(ProviderContainer& container, HealthController::Options options);
  ~HealthScreens() override;

  HealthController& controller() { return *controller_; }
  HealthView& view() { return *view_; }

 private:
  void follow();

  ProviderContainer& container_;
  std::unique_ptr<HealthController> controller_;
  std::unique_ptr<HealthView> view_;
  std::shared_ptr<std::map<std::string, std::string>> names_ =
      std::make_shared<std::map<std::string, std::string>>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::background
