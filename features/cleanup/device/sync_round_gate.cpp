/*
 * Runs a sync round and judges it by the status it leaves behind, giving a pass or a refusal text.
 * The adapter swallows what a round throws, so that status is all check() has to go by.
 */
#include "features/cleanup/device/sync_round_gate.h"

#include "features/sync/service/app_sync_service.h"

namespace ombrel::cleanup {
namespace {

class ServiceRounds final : public RoundSource {
 public:
  explicit ServiceRounds(std::shared_ptr<AppSyncService> service) : service_(std::move(service)) {}
  QCoro::Task<> syncNow() override {
    auto round = service_->syncNow();
    try {
      co_await round;
    } catch (...) {
      // A failed round shows in the status.
    }
  }
  SyncStatus status() const override { return service_->status(); }

 private:
  std::shared_ptr<AppSyncService> service_;
};

}  // namespace

std::shared_ptr<RoundSource> roundsOf(std::shared_ptr<AppSyncService> service) {
  return std::make_shared<ServiceRounds>(std::move(service));
}

QCoro::Task<std::optional<std::string>> SyncRoundGate::check() {
  // Taken before the round starts: asked at 10,000, a success stamped 9,999 is too old and 10,000
  // passes.
  const int64_t askedMs = clock_.nowMs();
  co_await rounds_->syncNow();
  const SyncStatus status = rounds_->status();
  if (status.lastError) co_return kSyncFailedPrefix + *status.lastError;
  if (status.lastSuccessMs && *status.lastSuccessMs >= askedMs) co_return std::nullopt;
  co_return kNoRoundText;
}

}  // namespace ombrel::cleanup
