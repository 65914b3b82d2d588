/*
 * Builds OAuth token requests, reads their answers, and keeps one session's access token fresh. A
 * renewal goes from accessToken() to refresh(), which encodes the form, posts it through
 * requestOAuthTokens() and stores what readOAuthTokens() made of the answer. Callers share one
 * renewal through a future kept in pendingRefresh_. The mutex guards the session's changing fields
 * but is not held during the network call or the callback.
 */
#include "core_storage/src/common/oauth_session.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core_base/src/json.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

namespace {

constexpr int64_t kTokenTimeoutMs = 60'000;
constexpr int64_t kDefaultLifetimeS = 3'600;
// A lifetime beyond this is read as this (keeps the expiry arithmetic in range).
constexpr int64_t kLongestLifetimeS = 10LL * 366 * 24 * 3'600;

const char* const kRefusedMessage = "the provider refused the sign-in";

// Accepts an optional sign and at most 18 digits, which always fit in int64_t, so the loop needs
// no overflow check. Empty text, a lone sign, spaces and fractions give nothing: "-15" gives -15,
// "3600.5" gives nothing.
std::optional<int64_t> decimalInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size() || text.size() - i > 18) return std::nullopt;
  int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  return negative ? -n : n;
}

// A missing or unreadable expires_in counts as 3600 seconds, a negative one as 0, and a huge one
// as the longest lifetime. The unsigned case must come first, since is_number_integer() is also
// true for unsigned values, and one above the int64_t range would turn negative in the cast.
int64_t lifetimeSeconds(const Json& answer) {
  auto it = answer.find("expires_in");
  if (it == answer.end()) return kDefaultLifetimeS;
  std::optional<int64_t> seconds;
  if (it->is_number_unsigned()) {
    seconds = static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), kLongestLifetimeS));
  } else if (it->is_number_integer()) {
    seconds = it->get<int64_t>();
  } else if (it->is_string()) {
    seconds = decimalInteger(it->get_ref<const std::string&>());
  }
  return std::clamp<int64_t>(seconds.value_or(kDefaultLifetimeS), 0, kLongestLifetimeS);
}

}  // namespace

OAuthEndpoints OAuthEndpoints::microsoftConsumers(std::string_view host) {
  std::string base = "https://" + std::string(host);
  return {base + "/consumers/oauth2/v2.0/authorize", base + "/consumers/oauth2/v2.0/token"};
}

OAuthEndpoints OAuthEndpoints::dropbox(std::string_view webHost, std::string_view apiHost) {
  return {"https://" + std::string(webHost) + "/oauth2/authorize",
          "https://" + std::string(apiHost) + "/oauth2/token"};
}

std::string OAuthTokens::toString() const {
  return "OAuthTokens(<redacted>, expires " + isoSeconds(expiresAtMs) + ")";
}

// Letters, digits and "-._*" stay as they are, a space becomes "+", and any other byte becomes "%"
// with two hex digits. The pair ("scope", "a b&c") gives "scope=a+b%26c", so a separator inside a
// value cannot split the field.
std::string encodeOAuthForm(const OAuthForm& form) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  auto encode = [&](std::string_view text) {
    for (char ch : text) {
      auto c = static_cast<unsigned char>(ch);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.' || c == '_' || c == '*') {
        out += ch;
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  };
  for (const auto& [name, value] : form) {
    if (!out.empty()) out += '&';
    encode(name);
    out += '=';
    encode(value);
  }
  return out;
}

// Status 429 and 5xx are reported as StoreUnavailable whatever the body says, while other failures
// become OAuthRefused with the answer's "error" text, or "token_error" without one. A 200 answer
// without a usable access token is also a refusal.
OAuthTokens readOAuthTokens(int status, ByteView body, int64_t sentAtMs) {
  auto json = parseJson(ombrel::toString(body));
  if (status == 429 || status >= 500) throw StoreUnavailable("token endpoint unavailable", status);
  if (status == 200 && json && json->is_object()) {
    auto access = jsonText(*json, "access_token");
    if (!access || access->empty()) throw OAuthRefused(kRefusedMessage, 200, "no_access_token");
    OAuthTokens tokens;
    tokens.accessToken = *access;
    // Counted from the sending time, so time spent on the wire shortens the lifetime rather than
    // stretching it: sent at 1,000,000 ms with expires_in 3600, the token expires at 4,600,000 ms.
    tokens.expiresAtMs = sentAtMs + lifetimeSeconds(*json) * 1000;
    auto refresh = jsonText(*json, "refresh_token");
    if (refresh && !refresh->empty()) tokens.refreshToken = std::move(refresh);
    tokens.accountId = jsonText(*json, "account_id");
    return tokens;
  }
  std::optional<std::string> code;
  if (json && json->is_object()) code = jsonText(*json, "error");
  throw OAuthRefused(kRefusedMessage, status, code.value_or("token_error"));
}

OAuthTokens requestOAuthTokens(const std::string& tokenEndpoint, const OAuthForm& form, HttpClient* client,
                               Clock& clock) {
  std::unique_ptr<HttpClient> own;
  if (!client) {
    own = std::make_unique<HttpClient>(clock);
    client = own.get();
  }
  // Closes the client made here on return and on throw alike. It is declared after own, so it is
  // destroyed first, while that client still exists; for a given client it holds null and does
  // nothing.
  struct CloseOwn {
    HttpClient* client;
    ~CloseOwn() {
      if (client) client->close();
    }
  } closeOwn{own.get()};

  int64_t sentAtMs = clock.nowMs();
  std::string body = encodeOAuthForm(form);
  HttpRequest request;
  request.method = "POST";
  request.url = tokenEndpoint;
  request.headers["accept"] = "application/json";
  request.headers["content-type"] = "application/x-www-form-urlencoded; charset=utf-8";
  request.body = asBytes(body);
  request.headerAllowanceMs = kTokenTimeoutMs;
  request.readIdleMs = kTokenTimeoutMs;
  HttpResponse response;
  try {
    response = client->send(request);
  } catch (const TransportError& e) {
    if (e.isTls()) throw StoreNetworkFailure("token request failed (TLS)", std::current_exception());
    throw StoreNetworkFailure("token request failed (" + e.kind() + ")", std::current_exception());
  }
  return readOAuthTokens(response.status, response.body, sentAtMs);
}

OAuthSession::OAuthSession(std::string tokenEndpoint, std::string clientId,
                           std::optional<std::vector<std::string>> scopes,
                           RefreshTokenCallback onRefreshToken, HttpClient& client, Clock& clock,
                           std::string refreshToken)
    : tokenEndpoint_(std::move(tokenEndpoint)),
      clientId_(std::move(clientId)),
      scopes_(std::move(scopes)),
      onRefreshToken_(std::move(onRefreshToken)),
      client_(client),
      clock_(clock),
      refreshToken_(std::move(refreshToken)) {}

// Returns the stored token while more than kRenewBeforeMs remains: one expiring at 1,000,000 ms is
// handed out until just before 700,000 ms. Otherwise the caller starts a renewal or joins the one
// in flight, and a forced refresh joins it too. The check and the joining happen under one lock,
// so two callers cannot both start one.
std::string OAuthSession::accessToken(bool refresh) {
  std::shared_future<OAuthTokens> pending;
  std::shared_ptr<std::promise<OAuthTokens>> mine;
  {
    std::lock_guard lock(mutex_);
    if (!refresh && tokens_ && tokens_->expiresAtMs - kRenewBeforeMs > clock_.nowMs()) {
      return tokens_->accessToken;
    }
    if (!pendingRefresh_) {
      mine = std::make_shared<std::promise<OAuthTokens>>();
      pendingRefresh_ = mine->get_future().share();
    }
    pending = *pendingRefresh_;
    ++waiting_;
  }
  if (mine) {
    // This caller runs the renewal; the others wait for its outcome.
    std::exception_ptr failure;
    std::optional<OAuthTokens> result;
    try {
      result = this->refresh();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      // Cleared before the outcome is published, so a caller released by the future can start a
      // new renewal instead of meeting the finished one. On success refresh() has already stored
      // the new tokens, so a caller arriving now finds them.
      std::lock_guard lock(mutex_);
      pendingRefresh_.reset();
    }
    if (failure) {
      mine->set_exception(failure);
    } else {
      mine->set_value(*result);
    }
  }
  struct Leave {
    OAuthSession* self;
    ~Leave() {
      std::lock_guard lock(self->mutex_);
      --self->waiting_;
    }
  } leave{this};
  try {
    return pending.get().accessToken;
  } catch (const StoreException& e) {
    // Every waiter throws its own copy, so no two threads share one exception object.
    e.raise();
  }
  std::abort();  // raise() never returns
}

OAuthTokens OAuthSession::refresh() {
  OAuthForm form{
      {"grant_type", "refresh_token"}, {"client_id", clientId_}, {"refresh_token", refreshToken()}};
  // Without scopes the field is left out; otherwise they are joined by single spaces in their
  // given order.
  if (scopes_) {
    std::string joined;
    for (const auto& scope : *scopes_)
      joined += (joined.empty() ? "" : " ") + scope;
    form.emplace_back("scope", joined);
  }
  OAuthTokens tokens = requestOAuthTokens(tokenEndpoint_, form, &client_, clock_);
  bool rotated = false;
  {
    // An answer may omit the refresh token; refreshToken_ then keeps the old one for the next
    // renewal, although tokens_ is replaced as a whole.
    std::lock_guard lock(mutex_);
    tokens_ = tokens;
    if (tokens.refreshToken && *tokens.refreshToken != refreshToken_) {
      refreshToken_ = *tokens.refreshToken;
      rotated = true;
    }
  }
  // Called after the lock is released, so the callback can call refreshToken() or tokens(), which
  // lock the same non-recursive mutex.
  if (rotated && onRefreshToken_) onRefreshToken_(*tokens.refreshToken);
  return tokens;
}

std::string OAuthSession::refreshToken() const {
  std::lock_guard lock(mutex_);
  return refreshToken_;
}

std::optional<OAuthTokens> OAuthSession::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

bool OAuthSession::refreshPending() const {
  std::lock_guard lock(mutex_);
  return pendingRefresh_.has_value();
}

int OAuthSession::waitingCallers() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::string OAuthSession::toString() const {
  return "OAuthSession(" + tokenEndpoint_ + ", <redacted>)";
}

}  // namespace ombrel::storage
