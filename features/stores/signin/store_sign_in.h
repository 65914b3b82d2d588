#pragma once
// Signs the user in to a cloud provider in the system browser (authorization code with PKCE) and gives the
// refresh token a store configuration keeps.
#include <qcoro/qcorotask.h>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core_storage/src/common/abort_signal.h"
#include "features/stores/signin/loopback_redirect.h"
#include "features/stores/signin/signin_config.h"

namespace ombrel {

class StoreSignIn {
 public:
  // Opens the address in a browser; true when one did.
  using BrowserOpener = std::function<QCoro::Task<bool>(std::string address)>;
  using ListenerOpener = std::function<std::unique_ptr<LoopbackRedirect>()>;
  using SettingsFor = std::function<OAuthProviderSettings(CloudProvider)>;

  explicit StoreSignIn(BrowserOpener browser, ListenerOpener listener = defaultListener,
                       std::chrono::milliseconds timeout = std::chrono::minutes(10),
                       SettingsFor settingsFor = builtSettings);

  // Throws SignInFailure; other errors pass through.
  QCoro::Task<SignedIn> signIn(CloudProvider provider, storage::AbortSignal signal);

  static std::unique_ptr<LoopbackRedirect> defaultListener() { return LoopbackRedirect::open(kSignInPort); }
  static OAuthProviderSettings builtSettings(CloudProvider provider) {
    return OAuthProviderSettings::forProvider(provider);
  }

 private:
  BrowserOpener browser_;
  ListenerOpener listener_;
  std::chrono::milliseconds timeout_;
  SettingsFor settingsFor_;
};

}  // namespace ombrel
