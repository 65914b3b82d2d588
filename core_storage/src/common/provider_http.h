#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "core_base/src/clock.h"
#include "core_storage/src/common/abort_signal.h"
#include "core_storage/src/common/http_client.h"

namespace ombrel::storage {

// One request as a file-like store describes it.
struct ProviderRequest {
  std::string method = "GET";
  std::string url;
  HeaderMap headers;  // lower-case names
  std::optional<Bytes> body;
  std::function<std::unique_ptr<ByteStream>()> bodyOpener;
  int64_t bodyLength = 0;
  bool authorized = false;
};

// Learns how far the server's clock is from this device's, from "date" headers.
class ServerTimeTracker {
 public:
  explicit ServerTimeTracker(Clock& clock = SystemClock::instance()) : clock_(clock) {}
  void observe(const HeaderMap& headers);
  std::optional<int64_t> offsetMs() const;

 private:
  Clock& clock_;
  std::atomic<bool> known_ = false;
  std::atomic<int64_t> offsetMs_ = 0;
};

// Stores that keep a ServerTimeTracker.
class ServerClock {
 public:
  virtual ~ServerClock() = default;
  virtual std::optional<int64_t> offsetMs() const = 0;
};

// The jitter source of retries; thread-safe.
class Jitter {
 public:
  Jitter();
  explicit Jitter(uint64_t seed) : engine_(seed) {}
  // A whole number from 0 to `max` inclusive.
  int64_t upTo(int64_t max);

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// Waits before retry `attempt + 1`: Retry-After plus up to 249 ms, else 300 ms doubling (at most
// 8 s) plus up to as much again. Ends early when `abort` fires.
void backoff(Clock& clock, Jitter& jitter, int attempt, std::optional<std::chrono::milliseconds> retryAfter,
             const AbortSignal* abort);

// 60 s plus one second per whole 16 KiB of the first 4 MiB of a body, in milliseconds.
int64_t allowanceFor(int64_t bytes, int64_t baseMs = 60'000);

// Wraps a response body: failures of the transport become StoreNetworkFailure "body stalled" or
// "body read failed (kind)"; StoreExceptions pass unchanged.
std::unique_ptr<ByteStream> guardBody(std::unique_ptr<ByteStream> body);

// True when the URL's host is this device or the local network (where plain http is acceptable).
bool isLocalNetworkHost(std::string_view url);

// The HTTP layer of the file-like stores: authorisation, retries with backoff and Retry-After,
// one token renewal after a 401, paced uploads and bounded waits.
class ProviderHttp {
 public:
  using Bearer = std::function<std::string(bool refresh)>;

  ProviderHttp(HttpClient& client, Clock& clock = SystemClock::instance());

  std::function<void(const HeaderMap&)> onResponse;
  Bearer bearer;
  std::optional<std::string> basicAuth;
  std::function<bool(int status, ByteView body)> isExpiredToken;
  int64_t timeoutMs = 60'000;
  int attempts = 4;
  int64_t idleTimeoutMs = 60'000;
  // "423 Locked" is retried like a busy server: another writer holds a WebDAV lock for a moment.
  bool retryLocked = false;

  // The final answer (also a non-2xx one). Unless `buffer`, a 2xx body is left as a stream.
  HttpResponse send(const ProviderRequest& request, const AbortSignal* abort = nullptr, bool buffer = false,
                    const std::function<void(int)>& onAttempt = nullptr,
                    const std::function<void(int64_t)>& onSent = nullptr);
  HttpResponse sendBuffered(const ProviderRequest& request, const AbortSignal* abort = nullptr,
                            const std::function<void(int)>& onAttempt = nullptr,
                            const std::function<void(int64_t)>& onSent = nullptr);

  Jitter& jitter() { return jitter_; }

 private:
  HttpClient& client_;
  Clock& clock_;
  Jitter jitter_;
};

}  // namespace ombrel::storage
