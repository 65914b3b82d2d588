#pragma once
// How the browser sign-in reaches each cloud provider, and what it gives back or how it fails.
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_storage/src/common/oauth_session.h"

namespace ombrel {

enum class CloudProvider { dropbox = 0, oneDrive = 1 };

// "dropbox" or "oneDrive", as log lines name them.
std::string toString(CloudProvider provider);

struct OAuthProviderSettings {
  storage::OAuthEndpoints endpoints;
  // Empty when this build has no client identifier for the provider.
  std::string clientId;
  std::vector<std::string> scopes;
  std::vector<std::pair<std::string, std::string>> extraAuthorize;
  bool scopeAtExchange = false;

  bool isConfigured() const { return !clientId.empty(); }
  // The authorize address: the standard parameters, then the provider's own, form-encoded.
  std::string authorizeUri(const std::string& challenge, const std::string& redirectUri,
                           const std::string& state) const;

  static const OAuthProviderSettings& dropbox();
  static const OAuthProviderSettings& oneDrive();
  static const OAuthProviderSettings& forProvider(CloudProvider provider);
};

// A fresh PKCE pair: 32 random bytes as unpadded base64url, and its S256 challenge.
storage::PkcePair makePkcePair();
std::string pkceChallengeFor(const std::string& verifier);
// 24 random bytes as unpadded base64url (32 characters).
std::string newOAuthState();

// One authorization-code exchange at the token endpoint, with a client of its own.
storage::OAuthTokens exchangeAuthorizationCode(const std::string& clientId, const std::string& code,
                                               const std::string& verifier, const std::string& redirectUri,
                                               const std::optional<std::vector<std::string>>& scopes,
                                               const std::string& tokenUri);

struct SignedIn {
  CloudProvider provider = CloudProvider::dropbox;
  std::string clientId;
  std::string refreshToken;
  std::optional<std::string> accountId;

  // "SignedIn(dropbox, <redacted>)": never the token.
  std::string toString() const;
};

enum class SignInProblem {
  notConfigured,
  portInUse,
  noBrowser,
  cancelled,
  denied,
  timedOut,
  refused,
  network
};

std::string toString(SignInProblem problem);

class SignInFailure : public std::exception {
 public:
  explicit SignInFailure(SignInProblem problem, std::optional<std::string> detail = std::nullopt);
  SignInProblem problem() const { return problem_; }
  const std::optional<std::string>& detail() const { return detail_; }
  // The user's sentence.
  std::string message() const;
  // "SignInFailure(<problem>[, <detail>])"
  std::string toString() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  SignInProblem problem_;
  std::optional<std::string> detail_;
  std::string text_;
};

}  // namespace ombrel
