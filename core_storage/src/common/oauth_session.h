#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/common/http_client.h"

namespace ombrel::storage {

// The providers' documented hosts; the schemes and paths of the endpoints are fixed.
inline constexpr std::string_view kMicrosoftLoginHost = "login.microsoftonline.com";
inline constexpr std::string_view kDropboxWebHost = "www.dropbox.com";
inline constexpr std::string_view kDropboxApiHost = "api.dropboxapi.com";

// Where a provider signs users in (authorize) and hands out tokens (token).
struct OAuthEndpoints {
  std::string authorize;
  std::string token;

  bool operator==(const OAuthEndpoints&) const = default;

  // Microsoft identity platform, personal accounts.
  static OAuthEndpoints microsoftConsumers(std::string_view host = kMicrosoftLoginHost);
  static OAuthEndpoints dropbox(std::string_view webHost = kDropboxWebHost,
                                std::string_view apiHost = kDropboxApiHost);
};

// One answer of a token endpoint. `expiresAtMs` is epoch milliseconds.
struct OAuthTokens {
  std::string accessToken;
  int64_t expiresAtMs = 0;
  std::optional<std::string> refreshToken;
  std::optional<std::string> accountId;

  // "OAuthTokens(<redacted>, expires <ISO time>)": never a token.
  std::string toString() const;
};

// The form fields of a token request, in the order they are sent.
using OAuthForm = std::vector<std::pair<std::string, std::string>>;

// The form as an application/x-www-form-urlencoded body.
std::string encodeOAuthForm(const OAuthForm& form);

// One POST of `form` to a token endpoint and the reading of its answer, within 60 seconds. With
// no client, one is made for this request and closed afterwards; a given client is never closed.
// Throws StoreNetworkFailure, StoreUnavailable or OAuthRefused.
OAuthTokens requestOAuthTokens(const std::string& tokenEndpoint, const OAuthForm& form,
                               HttpClient* client = nullptr, Clock& clock = SystemClock::instance());

// Reads a token endpoint's answer (status and body); `sentAtMs` is when the request went out.
OAuthTokens readOAuthTokens(int status, ByteView body, int64_t sentAtMs);

// Keeps the access token of one Dropbox or OneDrive store and renews it with the refresh token.
// Thread-safe: callers that need a token while a renewal runs wait for that same renewal.
class OAuthSession {
 public:
  using RefreshTokenCallback = std::function<void(const std::string&)>;

  OAuthSession(std::string tokenEndpoint, std::string clientId,
               std::optional<std::vector<std::string>> scopes, RefreshTokenCallback onRefreshToken,
               HttpClient& client, Clock& clock, std::string refreshToken);
  OAuthSession(const OAuthSession&) = delete;
  OAuthSession& operator=(const OAuthSession&) = delete;

  // The token to send; renewed when less than 5 minutes are left, or always with `refresh`.
  std::string accessToken(bool refresh = false);
  // One refresh-token exchange; reports a new refresh token through onRefreshToken.
  OAuthTokens refresh();

  const std::string& tokenEndpoint() const { return tokenEndpoint_; }
  const std::string& clientId() const { return clientId_; }
  const std::optional<std::vector<std::string>>& scopes() const { return scopes_; }
  std::string refreshToken() const;
  std::optional<OAuthTokens> tokens() const;
  bool refreshPending() const;
  // Callers currently waiting for the renewal in flight (the one that started it included).
  int waitingCallers() const;

  // "OAuthSession(<token endpoint>, <redacted>)"
  std::string toString() const;

  static constexpr int64_t kRenewBeforeMs = 300'000;

 private:
  const std::string tokenEndpoint_;
  const std::string clientId_;
  const std::optional<std::vector<std::string>> scopes_;
  const RefreshTokenCallback onRefreshToken_;
  HttpClient& client_;
  Clock& clock_;

  mutable std::mutex mutex_;  // guards the fields below
  std::string refreshToken_;
  std::optional<OAuthTokens> tokens_;
  std::optional<std::shared_future<OAuthTokens>> pendingRefresh_;
  int waiting_ = 0;
};

// A PKCE verifier and its S256 challenge for one sign-in; made and used by sign-in only.
struct PkcePair {
  std::string verifier;
  std::string challenge;

  // "PkcePair(<redacted>)"
  std::string toString() const { return "PkcePair(<redacted>)"; }
};

}  // namespace ombrel::storage
