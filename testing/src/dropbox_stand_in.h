#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "testing/src/http_test_server.h"
#include "testing/src/oauth_token_stand_in.h"

namespace ombrel::testing {

// Dropbox's HTTP API v2 on one loopback server: the RPC routes under /2/ of the API host and the
// upload and download routes of the content host (both on this server), the OAuth token endpoint
// at /oauth2/token, bearer tokens checked, Dropbox's error shapes (409 error summaries,
// incorrect_offset, 429 with Retry-After, expired tokens) and faults on request.
class DropboxStandIn {
 public:
  struct File {
    std::string pathDisplay;
    Bytes bytes;
    std::string rev;
    int64_t modifiedMs = 0;
  };
  struct Fault {
    int status = 0;
    std::string body;
    std::optional<std::string> retryAfter;
  };

  DropboxStandIn();
  explicit DropboxStandIn(OAuthTokenStandIn::Options tokenOptions);
  ~DropboxStandIn();
  DropboxStandIn(const DropboxStandIn&) = delete;
  DropboxStandIn& operator=(const DropboxStandIn&) = delete;

  // "http://127.0.0.1:<port>/2/", used for both hosts.
  std::string apiBase() const { return server_.baseUrl() + "/2/"; }
  std::string tokenUrl() const { return server_.baseUrl() + "/oauth2/token"; }
  OAuthTokenStandIn& tokens() { return *tokens_; }

  // Faults, each used by the next request of that route ("" for any route) in turn.
  void failNext(const std::string& route, Fault fault, int count = 1);
  // The route's next request is carried out, but its answer is cut short.
  void loseNextAnswer(const std::string& route);
  void ignoreNextRange();
  // The next answers of a delete job check say "in_progress" this many times.
  void delayDeleteJobs(int checks);
  // The 401 answer's reason for tokens that are no longer accepted.
  void setUnauthorizedTag(std::string tag);
  void setSpace(Json answer);
  void setListLimit(int limit) { listLimit_ = limit; }

  std::optional<File> file(const std::string& path) const;
  void putFile(const std::string& path, Bytes bytes);
  int requestCount(const std::string& route) const;
  std::vector<std::string> routes() const;         // every request's route, in order
  std::vector<std::string> apiArgHeaders() const;  // every "Dropbox-API-Arg" header, in order
  std::vector<Json> arguments(const std::string& route) const;

 private:
  struct Session {
    bool concurrent = false;
    bool closed = false;
    Bytes bytes;                      // sequential sessions
    std::map<int64_t, Bytes> pieces;  // concurrent sessions, by offset
  };
  struct Answer {
    Answer(int status = 200, std::string body = "", std::map<std::string, std::string> headers = {})
        : status(status), body(std::move(body)), headers(std::move(headers)) {}
    int status;
    std::string body;
    std::map<std::string, std::string> headers;
  };
  void handle(const httplib::Request& req, httplib::Response& res);
  Answer answerFor(const std::string& route, const Json& arg, const httplib::Request& req);
  Json metadataOf(const File& file) const;
  std::string newRev();
  void storeFile(const std::string& path, Bytes bytes);

  HttpTestServer server_;
  std::unique_ptr<OAuthTokenStandIn> tokens_;
  mutable std::mutex mutex_;
  std::map<std::string, File> files_;  // by lower-case path
  std::map<std::string, Session> sessions_;
  std::map<std::string, std::vector<std::string>> jobs_;
  std::map<std::string, std::vector<std::string>> cursors_;
  std::deque<std::pair<std::string, Fault>> faults_;
  std::vector<std::string> lose_;
  bool ignoreRange_ = false;
  int delayJobs_ = 0;
  std::string unauthorizedTag_ = "expired_access_token";
  Json space_;
  int listLimit_ = 0;  // 0: the request's limit
  int nextId_ = 0;
  std::vector<std::string> routes_;
  std::vector<std::string> apiArgs_;
  std::vector<std::pair<std::string, Json>> arguments_;
};

}  // namespace ombrel::testing
