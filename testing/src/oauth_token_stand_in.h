#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/src/http_test_server.h"

namespace ombrel::testing {

// An OAuth 2 token endpoint on loopback: the refresh-token and authorization-code grants, refresh
// tokens that rotate on every use (when asked), access tokens that can be revoked, and error
// answers on request. Runs on its own server, or on another stand-in's server at `path`.
class OAuthTokenStandIn {
 public:
  struct Options {
    std::string path = "/oauth2/token";
    std::string clientId = "standin-client";
    std::string refreshToken = "refresh-0";
    bool rotate = true;
    int64_t expiresIn = 14'400;
    std::optional<std::string> accountId = "dbid:standin-account";
  };
  OAuthTokenStandIn();
  explicit OAuthTokenStandIn(Options options);
  // Registers the route on `server`, which the caller starts and stops.
  OAuthTokenStandIn(Options options, HttpTestServer& server);
  ~OAuthTokenStandIn();
  OAuthTokenStandIn(const OAuthTokenStandIn&) = delete;
  OAuthTokenStandIn& operator=(const OAuthTokenStandIn&) = delete;

  // Only with its own server.
  std::string tokenUrl() const;
  const Options& options() const { return options_; }

  // The refresh token the endpoint accepts now.
  std::string currentRefreshToken() const;
  // An authorization code the code grant accepts once, with a verifier whose S256 challenge this is.
  void addAuthorizationCode(const std::string& code, const std::string& challenge);
  // True for an access token handed out and not revoked since.
  bool acceptsAccessToken(const std::string& token) const;
  // Every access token handed out so far stops working.
  void revokeAccessTokens();

  // The next `count` answers are this status and body, whatever the request.
  void answerNext(int status, std::string body, int count = 1);
  // Answers wait until release() (requests are still counted when they arrive).
  void holdAnswers();
  void release();
  // Waits (without a timer of the tests' own) until at least `count` requests arrived.
  bool waitForRequests(int count);

  int requestCount() const;
  // The form fields of the last request, in the order sent, and its headers of interest.
  std::vector<std::pair<std::string, std::string>> lastForm() const;
  std::string lastHeader(const std::string& name) const;

 private:
  void registerOn(httplib::Server& server);
  void handle(const httplib::Request& req, httplib::Response& res);

  Options options_;
  std::unique_ptr<HttpTestServer> ownServer_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string refreshToken_;
  int issued_ = 0;
  int rotations_ = 0;
  std::set<std::string> accessTokens_;
  std::map<std::string, std::string> codes_;
  std::deque<std::pair<int, std::string>> canned_;
  bool hold_ = false;
  bool stopping_ = false;
  int requests_ = 0;
  std::vector<std::pair<std::string, std::string>> lastForm_;
  std::map<std::string, std::string> lastHeaders_;
};

}  // namespace ombrel::testing
