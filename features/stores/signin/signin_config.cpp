/*
 * Supplies the pieces of an authorization-code sign-in that need no browser and no waiting: the
 * settings of each provider, the PKCE pair and state, the authorize address, the code exchange and
 * the failure type with its texts. A sign-in draws on them in order: settings first, then fresh
 * random values that go into the address, and last the exchange, which must send the same redirect
 * address and the verifier behind the challenge. The settings are shared constants, so a caller
 * that wants other values changes a copy.
 */
#include "features/stores/signin/signin_config.h"

#include <sodium.h>

#include "core_base/src/bytes.h"

#ifndef OMBREL_DROPBOX_APP_KEY
// Applies only when the build has not defined the key itself, so a value from the compiler flags
// wins.
#define OMBREL_DROPBOX_APP_KEY ""
#endif

namespace ombrel {
namespace {

std::string base64Url(const unsigned char* data, size_t size) {
  // The length macro counts the closing zero byte, which must not stay in the string: 32 bytes
  // need a buffer of 44, and the resize below leaves 43 characters.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// The raw bytes are wiped once encoded, so the returned text is what the caller has to keep
// secret.
std::string randomBase64Url(size_t bytes) {
  std::vector<unsigned char> random(bytes);
  randombytes_buf(random.data(), random.size());
  std::string text = base64Url(random.data(), random.size());
  sodium_memzero(random.data(), random.size());
  return text;
}

// OAuth separates scopes with a space, which the form encoding later writes as '+'. An empty list
// gives an empty string.
std::string joinedScopes(const std::vector<std::string>& scopes) {
  std::string joined;
  for (const std::string& scope : scopes) {
    if (!joined.empty()) joined += ' ';
    joined += scope;
  }
  return joined;
}

}  // namespace

std::string toString(CloudProvider provider) {
  return provider == CloudProvider::dropbox ? "dropbox" : "oneDrive";
}

// The provider's own parameters go last, after the standard ones; nothing here removes a name that
// occurs twice.
std::string OAuthProviderSettings::authorizeUri(const std::string& challenge, const std::string& redirectUri,
                                                const std::string& state) const {
  storage::OAuthForm query{
      {"client_id", clientId},          {"response_type", "code"}, {"redirect_uri", redirectUri},
      {"scope", joinedScopes(scopes)},  {"state", state},          {"code_challenge", challenge},
      {"code_challenge_method", "S256"}};
  for (const auto& parameter : extraAuthorize)
    query.push_back(parameter);
  // Drops a query the endpoint may already carry, so that the address has one '?'. Without one,
  // find returns npos and substr keeps the whole address.
  std::string base = endpoints.authorize.substr(0, endpoints.authorize.find('?'));
  return base + "?" + storage::encodeOAuthForm(query);
}

const OAuthProviderSettings& OAuthProviderSettings::dropbox() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The closing false keeps the scopes out of the code exchange; the Microsoft settings set
  // it to true.
  static const OAuthProviderSettings settings{
      storage::OAuthEndpoints::dropbox(),
      OMBREL_DROPBOX_APP_KEY,
      {"account_info.read", "files.metadata.read", "files.metadata.write", "files.content.read",
       "files.content.write"},
      {{"token_access_type", "offline"}},
      false};
  return settings;
}

const OAuthProviderSettings& OAuthProviderSettings::oneDrive() {
  // This build carries no client identifier for the Microsoft sign-in.
  static const OAuthProviderSettings settings{storage::OAuthEndpoints::microsoftConsumers(),
                                              "",
                                              {"Files.ReadWrite.AppFolder", "offline_access"},
                                              {{"response_mode", "query"}, {"prompt", "select_account"}},
                                              true};
  return settings;
}

const OAuthProviderSettings& OAuthProviderSettings::forProvider(CloudProvider provider) {
  return static_cast<int>(provider) > 0 ? oneDrive() : dropbox();
}

storage::PkcePair makePkcePair() {
  storage::PkcePair pair;
  pair.verifier = randomBase64Url(32);
  // The challenge hashes the verifier's text, not the 32 random bytes behind it, because the text
  // is what the token endpoint receives.
  pair.challenge = pkceChallengeFor(pair.verifier);
  return pair;
}

std::string pkceChallengeFor(const std::string& verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  // The 32-byte digest becomes 43 characters.
  return base64Url(digest, sizeof digest);
}

std::string newOAuthState() {
  return randomBase64Url(24);
}

storage::OAuthTokens exchangeAuthorizationCode(const std::string& clientId, const std::string& code,
                                               const std::string& verifier, const std::string& redirectUri,
                                               const std::optional<std::vector<std::string>>& scopes,
                                               const std::string& tokenUri) {
  storage::OAuthForm form{{"grant_type", "authorization_code"},
                          {"client_id", clientId},
                          {"code", code},
                          {"code_verifier", verifier},
                          {"redirect_uri", redirectUri}};
  // Without scopes the field is left out altogether rather than sent empty.
  if (scopes) form.emplace_back("scope", joinedScopes(*scopes));
  return storage::requestOAuthTokens(tokenUri, form);
}

std::string SignedIn::toString() const {
  return "SignedIn(" + ombrel::toString(provider) + ", <redacted>)";
}

std::string toString(SignInProblem problem) {
  switch (problem) {
    case SignInProblem::notConfigured:
      return "notConfigured";
    case SignInProblem::portInUse:
      return "portInUse";
    case SignInProblem::noBrowser:
      return "noBrowser";
    case SignInProblem::cancelled:
      return "cancelled";
    case SignInProblem::denied:
      return "denied";
    case SignInProblem::timedOut:
      return "timedOut";
    case SignInProblem::refused:
      return "refused";
    case SignInProblem::network:
      return "network";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new problem lacks a case.
  return "network";
}

SignInFailure::SignInFailure(SignInProblem problem, std::optional<std::string> detail)
    : problem_(problem), detail_(std::move(detail)) {
  // Built once, after the two fields it reads, so that what() can return a pointer that lasts as
  // long as the exception.
  text_ = toString();
}

std::string SignInFailure::message() const {
  switch (problem_) {
    case SignInProblem::notConfigured:
      return "This build cannot sign in there yet.";
    case SignInProblem::portInUse:
      return "Another program uses port 47815, which the sign-in needs. Close it and try again.";
    case SignInProblem::noBrowser:
      return "No browser opened the sign-in page.";
    case SignInProblem::cancelled:
      return "Sign-in cancelled.";
    case SignInProblem::denied:
      return "The sign-in was declined.";
    case SignInProblem::timedOut:
      return "No answer from the browser in 10 minutes.";
    case SignInProblem::refused:
      // With the detail "invalid_grant" the sentence ends in "(invalid_grant)."; without a detail
      // the brackets go too.
      return "The provider did not finish the sign-in" + (detail_ ? " (" + *detail_ + ")" : std::string()) +
             ".";
    case SignInProblem::network:
      return "The provider could not be reached.";
  }
  return "The provider could not be reached.";
}

std::string SignInFailure::toString() const {
  return "SignInFailure(" + ombrel::toString(problem_) + (detail_ ? ", " + *detail_ : std::string()) + ")";
}

}  // namespace ombrel
