/*
 * Hands a page address to the desktop's browser without making the caller wait, and falls back to
 * a toast.
 */
#include "features/onboarding/screens/guide_presenting.h"

namespace ombrel {

void openInBrowser(const OnboardingServices& services, std::string address) {
  // The lambda captures nothing: its parameters live in the coroutine's frame, which outlasts this
  // call.
  auto opened = [](OnboardingServices services, std::string page) -> QCoro::Task<> {
    bool took = false;
    if (services.openUrl) {
      auto opening = services.openUrl(page);
      took = co_await std::move(opening);
    }
    if (!took && services.toast) services.toast("No browser took the link.", std::nullopt, ToastKind::info);
  };
  opened(services, std::move(address));
}

}  // namespace ombrel
