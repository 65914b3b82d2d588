#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/clock.h"
#include "testing/src/http_test_server.h"
#include "testing/src/oauth_token_stand_in.h"

namespace ombrel::testing {

// A Microsoft Graph stand-in for one personal drive's app folder, on two loopback ports: the API
// and token endpoint on one, the pre-authenticated download and upload-session addresses on the
// other (a second origin, as Graph hands them out). Requests to the second origin that carry an
// authorization header are refused and counted. Faults are injected on request.
class GraphStandIn {
 public:
  struct Options {
    std::string clientId = "graph-test-app";
    std::string refreshToken = "refresh-0";
    std::string accessToken = "access-fixed";  // valid until expireAccessTokens()
    bool rotateRefreshTokens = true;
    int pageSize = 1000;         // children per page at most (also capped by $top)
    bool directContent = false;  // GET content answers with the bytes instead of a redirect
    int64_t sessionLifetimeMs = 3'600'000;
    Clock* clock = nullptr;  // none: the system clock
  };
  struct Logged {
    std::string method;
    std::string target;  // path and query as sent
    std::string contentRange;
    std::string ifMatch;
    bool authorized = false;
    size_t bodySize = 0;
  };

  GraphStandIn();
  explicit GraphStandIn(Options options);
  ~GraphStandIn();

  std::string graphUrl() const { return api_.baseUrl(); }
  std::string contentUrl() const { return content_.baseUrl(); }
  // The token endpoint (the Microsoft consumer path on the API host).
  std::string tokenUrl() const { return api_.baseUrl() + kTokenPath; }
  OAuthTokenStandIn& tokens() { return *tokens_; }
  static constexpr const char* kTokenPath = "/consumers/oauth2/v2.0/token";
  const Options& options() const { return options_; }

  // The drive's files by key-form path as the server keeps them (escaped names).
  std::optional<Bytes> file(const std::string& path);
  void putFile(const std::string& path, Bytes bytes);
  void putFolder(const std::string& path);
  std::string currentRefreshToken() { return tokens_->currentRefreshToken(); }
  int tokenRequests() const { return tokens_->requestCount(); }
  int leakedTokens() const { return leakedTokens_; }
  int openSessions();

  // Faults.
  void failNext(int count, int status, std::string code = "serviceNotAvailable",
                std::optional<std::string> retryAfter = std::nullopt);  // API requests
  void failNextSlice(int count, int status);                            // upload-session PUTs
  // The next slices' answers are cut short; `taken` says whether the server kept their bytes.
  void loseSliceAnswers(int count, bool taken = true);
  // The next commit whose answer is lost is then overwritten by other bytes of the same size.
  void tamperNextLostCommit();
  std::string issueAccessToken();
  void loseNextApiAnswer();  // the next API request is done, its answer cut short
  void throttleBatch(int times, std::optional<std::string> retryAfter = std::nullopt);
  void refuseInBatch(int status);  // every DELETE inside the next batch answers this status
  void expireSessions();
  void rewindNextSlice(int64_t offset);  // the next 202 asks for this offset again
  void expireAccessTokens();
  void setQuota(std::string json);  // the "quota" member of the drive answer, as JSON text
  void ignoreNextRange();

  std::vector<Logged> log();
  void clearLog();

 private:
  struct File {
    Bytes bytes;
    std::string etag;
    int64_t modifiedMs = 0;
  };
  struct Session {
    std::string path;
    bool failOnConflict = false;
    std::optional<std::string> ifMatch;
    int64_t size = -1;
    Bytes received;
    int64_t expiresMs = 0;
  };
  struct Failure {
    int status;
    std::string code;
    std::optional<std::string> retryAfter;
  };

  void handleApi(const httplib::Request& req, httplib::Response& res);
  void handleContent(const httplib::Request& req, httplib::Response& res);
  void handleItem(const httplib::Request& req, httplib::Response& res, const std::string& path,
                  const std::string& suffix);
  void handleBatch(const httplib::Request& req, httplib::Response& res);
  void handleChildren(const httplib::Request& req, httplib::Response& res, const std::string& folder);
  void handleUpload(const httplib::Request& req, httplib::Response& res, const std::string& id);
  void record(const httplib::Request& req);
  bool authorized(const httplib::Request& req);
  // Needs mutex_ held.
  std::string itemJson(const std::string& path, bool withDownload);
  void commit(const std::string& path, Bytes bytes);
  bool deletePath(const std::string& path);
  bool isFolder(const std::string& path) const;

  Options options_;
  Clock& clock_;
  HttpTestServer api_;
  HttpTestServer content_;
  std::unique_ptr<OAuthTokenStandIn> tokens_;
  std::mutex mutex_;
  std::map<std::string, File> files_;
  std::set<std::string> folders_;
  std::map<std::string, Session> sessions_;
  std::map<std::string, std::string> downloads_;  // id -> path
  std::set<std::string> accessTokens_;            // besides the token endpoint's
  std::deque<Failure> failures_;
  std::deque<int> sliceFailures_;
  int loseSlices_ = 0;
  bool loseTaken_ = true;
  bool tamper_ = false;
  bool loseApi_ = false;
  int batchThrottles_ = 0;
  std::optional<std::string> batchRetryAfter_;
  std::optional<int> batchRefusal_;
  std::optional<int64_t> rewind_;
  bool ignoreRange_ = false;
  std::string quota_ = R"({"used":1000,"remaining":5000,"total":6000})";
  std::vector<Logged> log_;
  uint64_t counter_ = 0;
  std::atomic<int> leakedTokens_ = 0;
};

}  // namespace ombrel::testing
