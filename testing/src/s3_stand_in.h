#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "testing/src/http_test_server.h"

namespace ombrel::testing {

// A strict S3 stand-in on a loopback port, backed by a memory store: path-style S3 REST with XML
// answers, SigV4 header and presigned signatures checked, conditional writes honoured, multipart
// listings and part copies, bucket policies, browser POST uploads checked against their policy,
// and faults injected on request.
class S3StandIn {
 public:
  struct Options {
    std::string bucket = "photos";
    std::string region = "us-test-1";
    std::string accessKey = "STANDINKEY0001";
    std::string secretKey = "stand-in-secret-key";
    bool conditionalWrites = true;
    Clock* clock = nullptr;   // the server's clock; none: the system clock
    std::vector<int> cpus{};  // the processors the server's threads run on; none: the constructing thread's
    std::optional<int64_t> partBytesKeptUpTo = std::nullopt;  // as the memory store's
  };
  S3StandIn();
  explicit S3StandIn(Options options);
  ~S3StandIn();

  std::string endpoint() const { return server_.baseUrl(); }
  const Options& options() const { return options_; }
  storage::MemoryObjectStore& store() { return *store_; }

  // Faults, each used by the next requests in turn.
  void failNext(int count, int status = 503, std::string code = "SlowDown");
  // Every write of this object fails so until the faults are cleared, whenever it comes.
  void failWritesOf(const std::string& key, int status, std::string code);
  // Forgets the faults not used yet.
  void clearFaults();
  // Every answer waits a random 0 to `maxMs` milliseconds first (0: none), so that racing clients
  // interleave differently from run to run of a soak.
  void delayAnswers(int maxMs, uint64_t seed);
  void loseNextAnswer();  // the operation happens, the answer is cut short
  // The next `count` copies, part copies and multipart completions fail as S3 may report it: a 200 whose
  // body is an Error document with this code. The operation does not happen.
  void failNextWithin200(int count, std::string code = "InternalError");
  // Part and upload listings answer at most this many entries a page, whatever the request asks.
  void setListingPageSize(int entries);
  void refuseQuotedIfMatch(bool refuse);
  void ignoreNextRange();  // answer a ranged GET with the whole object
  // The server's time runs this far from its clock (RequestTimeTooSkewed beyond 15 minutes).
  void setServerOffsetMs(int64_t offsetMs) { serverOffsetMs_ = offsetMs; }
  int requestCount() const { return requests_; }
  // What each request carried that a browser may add on its own.
  struct Seen {
    std::string method, target, referer, origin, cookie, range;
  };
  std::vector<Seen> seen() const;
  // What the bucket answers to "GET ?versioning" (a VersioningConfiguration document, sent as it is) and
  // to "GET ?object-lock" (the ObjectLockConfiguration document; none: the bucket has none).
  void setKeeping(std::string versioningXml, std::optional<std::string> objectLockXml);
  // The most library files ("files/<id>/...") that had a request under way at the same moment.
  int peakFilesInFlight() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  int64_t serverNowMs() const;

  Options options_;
  Clock& clock_;
  std::unique_ptr<storage::MemoryObjectStore> store_;
  HttpTestServer server_;
  std::mutex mutex_;
  std::deque<std::pair<int, std::string>> failures_;
  std::map<std::string, std::pair<int, std::string>> failingWrites_;
  int maxDelayMs_ = 0;
  uint64_t delaySeed_ = 0;
  bool loseNext_ = false;
  std::deque<std::string> failuresWithin200_;
  int listingPageSize_ = 1000;
  std::string versioningXml_ = "<VersioningConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"/>";
  std::optional<std::string> objectLockXml_;
  bool ignoreRange_ = false;
  bool refuseQuoted_ = false;
  bool bucketCreated_ = true;
  std::optional<std::string> policy_;
  std::atomic<int64_t> serverOffsetMs_ = 0;
  std::atomic<int> requests_ = 0;
  mutable std::mutex seenMutex_;
  std::vector<Seen> seen_;
  mutable std::mutex inFlightMutex_;
  std::map<std::string, int> filesInFlight_;
  int peakFilesInFlight_ = 0;
};

}  // namespace ombrel::testing
