#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "features/timeline/bursts/burst_runs.h"
#include "features/viewer/screen/viewer_services.h"

namespace ombrel::viewer {

// The Photos timeline's burst runs and the "Stack bursts" setting; the last runs computed stay while new
// ones load or after a failed computation.
class AppViewerBursts final : public ViewerBursts {
 public:
  explicit AppViewerBursts(ProviderContainer& container) : container_(container) {}
  void watch() override;
  bool stacking() const override { return stacking_; }
  std::optional<std::vector<std::string>> framesOf(const std::string& id) const override {
    return runs_ ? runs_->framesOf(id) : std::nullopt;
  }
  bool isMerged(const std::string& id) const override { return runs_ && runs_->isMerged(id); }

 private:
  ProviderContainer& container_;
  bool watching_ = false;
  bool stacking_ = true;
  std::optional<bursts::BurstRuns> runs_;
  Subscription stackWatch_;
  Subscription runsWatch_;
};

}  // namespace ombrel::viewer
