#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/s3/sigv4.h"

namespace ombrel::storage {

// A network failure of one request. `kind()` is a short name of our own ("timeout", "connection",
// "tls", "protocol", "read", "cancelled"); no text of the HTTP library reaches a message. Shown to
// the user as a network error. A body over the request's limit ends it as "endless".
class TransportError : public std::runtime_error, public ClassifiedError {
 public:
  TransportError(std::string kind, std::string detail) : std::runtime_error(detail), kind_(std::move(kind)) {}
  const std::string& kind() const { return kind_; }
  bool isTls() const { return kind_ == "tls"; }
  KnownError knownError() const override { return {KnownErrorKind::network, {}}; }

 private:
  std::string kind_;
};

// One finished exchange. `stream` is set when the body is left to the caller (a 2xx answer read
// as a stream); otherwise `body` holds all of it.
struct HttpResponse {
  int status = 0;
  HeaderMap headers;  // lower-case names; repeated field lines joined with ", "
  Bytes body;
  std::unique_ptr<ByteStream> stream;
};

// The request as the transport sends it. Limits are in milliseconds of the given Clock.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderMap headers;
  ByteView body;                                            // used when there is no opener
  std::function<std::unique_ptr<ByteStream>()> bodyOpener;  // a fresh stream of the body
  int64_t bodyLength = 0;                                   // the exact length of an opener's body
  bool paced = false;                   // watch the upload's pace instead of a header deadline
  int64_t headerAllowanceMs = 60'000;   // unpaced: response headers within this
  int64_t paceIdleMs = 60'000;          // paced: no byte went out for this long
  int64_t paceAllowanceMs = 60'000;     // paced: no answer this long after the body went out
  int64_t readIdleMs = 60'000;          // every body chunk within this
  int64_t wholeAllowanceMs = 0;         // the whole exchange within this; 0: no such limit
  int64_t maxBodyBytes = 0;             // a longer answer body ends the request; 0: no such limit
  std::function<void(int64_t)> onSent;  // paced: bytes of each slice the network took
  bool streamBody = false;              // leave a 2xx body to the caller as a stream
};

// Fails with a StoreException when a body is given to a method that sends none (HEAD): it would be
// dropped on the way, after a signature had covered it.
void checkBodyAllowed(const std::string& method, bool hasBody);

class TransferWorkers;

// A blocking HTTP client over libcurl: streamed bodies both ways, no redirects, connections
// reused across requests. Safe to use from many threads.
class HttpClient {
 public:
  explicit HttpClient(Clock& clock = SystemClock::instance());
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Throws TransportError for network failures and the StoreExceptions of a counted body
  // ("body longer than announced" / "body shorter than announced"). A cancelled token ends the
  // request with TransportError "cancelled".
  HttpResponse send(const HttpRequest& request, const CancelToken* cancel = nullptr);

  Clock& clock() { return clock_; }
  void close();
  // Trusts the certificate authorities of this PEM file instead of the system's (a private server, or
  // a test's throwaway authority). Set before the first request.
  void trustOnly(std::string caFile) { caFile_ = std::move(caFile); }
  // A connection not made within this fails the request (default 60 s); set before the first request.
  void setConnectLimitMs(long ms) { connectLimitMs_ = ms; }
  // Kept connections idle for longer are not reused (0: the library's default); set before the first
  // request.
  void setKeptIdleLimitSeconds(long seconds) { keptIdleSeconds_ = seconds; }

 private:
  friend class Transfer;
  void* takeHandle();
  void giveBack(void* handle);
  // Buffers for the pieces of streamed bodies, kept while a stream is open so that a long download
  // fills the same warm pages again instead of freeing them and faulting fresh ones in.
  Bytes takePiece();
  void givePiece(Bytes piece);
  // The read-ahead ring of a stream read into its reader's buffers. One is kept for the next stream: a
  // collect opens one object after another, each faulting fresh pages in otherwise.
  Bytes takeAheadBuffer();
  void giveAheadBuffer(Bytes buffer);
  void streamOpened();
  void streamClosed();

  Clock& clock_;
  std::string caFile_;
  long connectLimitMs_ = 60'000;
  long keptIdleSeconds_ = 0;
  std::mutex mutex_;
  std::vector<void*> idle_;
  bool closed_ = false;
  std::vector<Bytes> spare_;
  Bytes spareAhead_;
  int openStreams_ = 0;
  // The threads that run streamed transfers, each kept for the next one when its transfer ends.
  std::unique_ptr<TransferWorkers> workers_;
};

}  // namespace ombrel::storage
