/*
 * Answers form POSTs on one route the way an OAuth token endpoint does, issuing numbered access
 * and refresh tokens. handle() counts and records the request, waits while answers are held, then
 * gives a queued answer if there is one, and only otherwise checks the client and the grant. The
 * tests' methods and the server's threads share the tokens, codes, queue and counters under
 * mutex_, and changed_ signals both new requests and the end of a hold.
 */
#include "testing/src/oauth_token_stand_in.h"

#include <chrono>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"
#include "core_storage/src/common/digest.h"

namespace ombrel::testing {

namespace {

// Form fields in the order sent ('+' is a blank, escapes decoded).
std::vector<std::pair<std::string, std::string>> readForm(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  // With `<=` a body ending in '&' gets one more round, which finds an empty field, skips it and
  // ends the loop.
  while (start <= body.size()) {
    size_t amp = body.find('&', start);
    std::string field = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!field.empty()) {
      size_t eq = field.find('=');
      // Without '=', eq is npos and the whole field becomes the name, with an empty value.
      std::string name = field.substr(0, eq);
      std::string value = eq == std::string::npos ? "" : field.substr(eq + 1);
      fields.emplace_back(httplib::detail::decode_url(name, true), httplib::detail::decode_url(value, true));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return fields;
}

// The S256 challenge of a verifier: base64url of its SHA-256, without padding (RFC 7636, 4.6).
std::string pkceChallengeOf(const std::string& verifier) {
  std::string text = base64Encode(storage::sha256(asBytes(verifier)));
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  // The 32 digest bytes encode to 44 characters, the last of them '=', so 43 remain.
  text.erase(text.find_last_not_of('=') + 1);
  return text;
}

// The first field of that name wins. A missing field and an empty one both give "".
std::string fieldOf(const std::vector<std::pair<std::string, std::string>>& form, const std::string& name) {
  for (const auto& [n, v] : form) {
    if (n == name) return v;
  }
  return "";
}

}  // namespace

OAuthTokenStandIn::OAuthTokenStandIn() : OAuthTokenStandIn(Options{}) {}

OAuthTokenStandIn::OAuthTokenStandIn(Options options)
    : options_(std::move(options)), ownServer_(std::make_unique<HttpTestServer>()) {
  // Set before the route exists, since a request may arrive as soon as the server runs.
  refreshToken_ = options_.refreshToken;
  registerOn(ownServer_->server());
  ownServer_->start();
}

// ownServer_ stays null here, which the destructor and tokenUrl() test for. The route captures
// `this`, so the object has to outlive the requests on that server.
OAuthTokenStandIn::OAuthTokenStandIn(Options options, HttpTestServer& server) : options_(std::move(options)) {
  refreshToken_ = options_.refreshToken;
  registerOn(server.server());
}

OAuthTokenStandIn::~OAuthTokenStandIn() {
  {
    // stopping_ ends the wait in handle(), so a request still on hold can finish before the server
    // is stopped.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (ownServer_) ownServer_->stop();
}

std::string OAuthTokenStandIn::tokenUrl() const {
  return ownServer_ ? ownServer_->baseUrl() + options_.path : options_.path;
}

void OAuthTokenStandIn::registerOn(httplib::Server& server) {
  server.Post(options_.path,
              [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
}

std::string OAuthTokenStandIn::currentRefreshToken() const {
  std::lock_guard lock(mutex_);
  return refreshToken_;
}

void OAuthTokenStandIn::addAuthorizationCode(const std::string& code, const std::string& challenge) {
  std::lock_guard lock(mutex_);
  codes_[code] = challenge;
}

bool OAuthTokenStandIn::acceptsAccessToken(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return accessTokens_.count(token) > 0;
}

void OAuthTokenStandIn::revokeAccessTokens() {
  std::lock_guard lock(mutex_);
  accessTokens_.clear();
}

void OAuthTokenStandIn::answerNext(int status, std::string body, int count) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i)
    canned_.emplace_back(status, body);
}

void OAuthTokenStandIn::holdAnswers() {
  std::lock_guard lock(mutex_);
  hold_ = true;
}

void OAuthTokenStandIn::release() {
  {
    std::lock_guard lock(mutex_);
    hold_ = false;
  }
  changed_.notify_all();
}

bool OAuthTokenStandIn::waitForRequests(int count) {
  // handle() signals each arrival through changed_. The result is false when the count isn't
  // reached within 20 seconds.
  std::unique_lock lock(mutex_);
  // A bound against a broken test, not a timing assumption.
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_ >= count; });
}

int OAuthTokenStandIn::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::pair<std::string, std::string>> OAuthTokenStandIn::lastForm() const {
  std::lock_guard lock(mutex_);
  return lastForm_;
}

std::string OAuthTokenStandIn::lastHeader(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = lastHeaders_.find(name);
  return it == lastHeaders_.end() ? "" : it->second;
}

void OAuthTokenStandIn::handle(const httplib::Request& req, httplib::Response& res) {
  auto form = readForm(req.body);
  std::unique_lock lock(mutex_);
  ++requests_;
  lastForm_ = form;
  lastHeaders_ = {{"accept", req.get_header_value("Accept")},
                  {"content-type", req.get_header_value("Content-Type")}};
  changed_.notify_all();
  // The wait gives up mutex_ while it lasts, so release(), waitForRequests() and further requests
  // can still get in.
  changed_.wait(lock, [&] { return !hold_ || stopping_; });
  // Queued answers come before all checks, so they neither use up a code nor change a token.
  if (!canned_.empty()) {
    auto [status, body] = canned_.front();
    canned_.pop_front();
    res.status = status;
    res.set_content(body, "application/json");
    return;
  }
  auto refuse = [&](const std::string& error) {
    res.status = 400;
    res.set_content(compactJson(Json{{"error", error}, {"error_description", "refused by the stand-in"}}),
                    "application/json");
  };
  std::string grant = fieldOf(form, "grant_type");
  if (fieldOf(form, "client_id") != options_.clientId) return refuse("invalid_client");
  if (grant == "refresh_token") {
    if (fieldOf(form, "refresh_token") != refreshToken_) return refuse("invalid_grant");
  } else if (grant == "authorization_code") {
    // A wrong verifier leaves the code stored; it's erased only after the challenge has matched.
    auto it = codes_.find(fieldOf(form, "code"));
    if (it == codes_.end() || it->second != pkceChallengeOf(fieldOf(form, "code_verifier")))
      return refuse("invalid_grant");
    codes_.erase(it);
  } else {
    return refuse("unsupported_grant_type");
  }
  // The counter is raised first, so the first token is "access-1".
  std::string access = "access-" + std::to_string(++issued_);
  accessTokens_.insert(access);
  Json answer{{"access_token", access}, {"token_type", "bearer"}, {"expires_in", options_.expiresIn}};
  // The code grant hands out a new refresh token even with rotate off. Replacing refreshToken_
  // ends the previous one: after "refresh-0" has been exchanged for "refresh-1", sending
  // "refresh-0" again gets invalid_grant.
  if (options_.rotate || grant == "authorization_code") {
    refreshToken_ = "refresh-" + std::to_string(++rotations_);
    answer["refresh_token"] = refreshToken_;
  }
  if (options_.accountId) answer["account_id"] = *options_.accountId;
  res.status = 200;
  res.set_content(compactJson(answer), "application/json");
}

}  // namespace ombrel::testing
