/*
 * Sends requests to a store over HTTP and decides which failures to repeat, how long to wait in
 * between and which error the caller sees. ProviderHttp::send rebuilds the request for each
 * attempt, asks allowanceFor for the time limits of paced uploads, and calls backoff, which draws
 * from the shared Jitter, before a repeat. Response bodies that are read later can be wrapped with
 * guardBody, which turns read failures into store errors. ServerTimeTracker and isLocalNetworkHost
 * are independent helpers for clock offset and host checks.
 */
#include "core_storage/src/common/provider_http.h"

#include <cctype>

#include "core_storage/src/common/check_scope.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/url.h"

namespace ombrel::storage {

void ServerTimeTracker::observe(const HeaderMap& headers) {
  auto it = headers.find("date");
  if (it == headers.end()) return;
  auto server = parseAnyHttpDate(it->second);
  if (!server) return;
  // The offset is positive when the server's clock is ahead. It is stored before known_ is set, so
  // a reader on another thread that sees known_ as true also finds an offset.
  offsetMs_ = *server - clock_.nowMs();
  known_ = true;
}

std::optional<int64_t> ServerTimeTracker::offsetMs() const {
  if (!known_) return std::nullopt;
  return offsetMs_.load();
}

Jitter::Jitter() : engine_(std::random_device{}()) {}

int64_t Jitter::upTo(int64_t max) {
  // uniform_int_distribution needs its lower bound not to exceed the upper, so zero and negative
  // limits return before the draw.
  if (max <= 0) return 0;
  // Each draw changes the engine's state, so concurrent callers have to take turns.
  std::lock_guard lock(mutex_);
  return std::uniform_int_distribution<int64_t>(0, max)(engine_);
}

void backoff(Clock& clock, Jitter& jitter, int attempt, std::optional<std::chrono::milliseconds> retryAfter,
             const AbortSignal* abort) {
  int64_t waitMs;
  if (retryAfter) {
    waitMs = retryAfter->count() + jitter.upTo(249);
  } else {
    int64_t base = 300;
    // Attempts 1 to 5 give bases of 300, 600, 1200, 2400 and 4800 ms. Attempt 6 reaches 9600,
    // which the clamp below cuts to 8000, so its wait lies between 8000 and 16000 ms. The loop
    // stops at the limit, so a high attempt number cannot overflow.
    for (int i = 1; i < attempt && base < 8'000; ++i)
      base *= 2;
    base = std::min<int64_t>(base, 8'000);
    waitMs = base + jitter.upTo(base);
  }
  clock.sleepFor(std::chrono::milliseconds(waitMs), abort ? &abort->token() : nullptr);
}

int64_t allowanceFor(int64_t bytes, int64_t baseMs) {
  int64_t counted = std::min<int64_t>(bytes, 4'194'304);
  // The division comes first and drops partial blocks: 20,000 bytes add 1 second and 16,383 add
  // none. Because counted is capped, the addition never exceeds 256 seconds.
  return baseMs + counted / 16'384 * 1000;
}

namespace {

class GuardedBody final : public ByteStream {
 public:
  explicit GuardedBody(std::unique_ptr<ByteStream> inner) : inner_(std::move(inner)) {}
  std::optional<Bytes> next() override {
    return guarded([&] { return inner_->next(); });
  }
  size_t readInto(std::span<uint8_t> out) override {
    return guarded([&] { return inner_->readInto(out); });
  }
  void cancel() override { inner_->cancel(); }
  void giveBack(Bytes spent) override { inner_->giveBack(std::move(spent)); }

 private:
  template <class Read>
  auto guarded(Read&& read) -> decltype(read()) {
    try {
      return read();
    } catch (const StoreException&) {
      throw;
    } catch (const TransportError& e) {
      inner_->cancel();
      if (e.kind() == "stalled") throw StoreNetworkFailure("body stalled", std::current_exception());
      throw StoreNetworkFailure("body read failed (" + e.kind() + ")", std::current_exception());
    } catch (const std::exception&) {
      inner_->cancel();
      throw StoreNetworkFailure("body read failed (exception)", std::current_exception());
    }
  }

  std::unique_ptr<ByteStream> inner_;
};

bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::unique_ptr<ByteStream> guardBody(std::unique_ptr<ByteStream> body) {
  return std::make_unique<GuardedBody>(std::move(body));
}

// Lower-cases the host and then tests it as a fixed name, IPv6, IPv4 and finally a plain name. A
// URL that does not parse or has no host counts as not local.
bool isLocalNetworkHost(std::string_view url) {
  auto parsed = parseUrl(url);
  if (!parsed) return false;
  std::string host = parsed->host;
  for (auto& c : host)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host.empty()) return false;
  if (host == "localhost" || host == "::1") return true;
  if (host.find(':') != std::string::npos) {
    // Matches a first group from fc00 to fdff. The colon at index 4 proves that the group has four
    // digits, so "fc::1", whose first group is really 00fc, does not match.
    if (host.size() >= 5 && host[0] == 'f' && (host[1] == 'c' || host[1] == 'd') && isHex(host[2]) &&
        isHex(host[3]) && host[4] == ':') {
      return true;
    }
    // Link-local addresses, whose first group runs from fe80 to febf.
    if (host.size() >= 5 && host[0] == 'f' && host[1] == 'e' &&
        (host[2] == '8' || host[2] == '9' || host[2] == 'a' || host[2] == 'b') && isHex(host[3]) &&
        host[4] == ':') {
      return true;
    }
    return false;
  }
  std::vector<int> groups;
  bool ipv4 = true;
  size_t start = 0;
  while (ipv4) {
    size_t dot = host.find('.', start);
    std::string part = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // The limit of three characters keeps std::stoi below from overflowing. An empty part, as in
    // "a..b", also rules out IPv4.
    if (part.empty() || part.size() > 3) ipv4 = false;
    for (char c : part)
      ipv4 = ipv4 && std::isdigit(static_cast<unsigned char>(c));
    if (ipv4) groups.push_back(std::stoi(part));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (ipv4 && groups.size() == 4) {
    int a = groups[0], b = groups[1];
    return a == 10 || a == 127 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
           (a == 169 && b == 254);
  }
  // A name without a dot, such as "nas", counts as local.
  if (host.find('.') == std::string::npos) return true;
  for (std::string_view suffix : {".local", ".lan", ".home.arpa", ".internal"}) {
    if (host.ends_with(suffix)) return true;
  }
  return false;
}

ProviderHttp::ProviderHttp(HttpClient& client, Clock& clock) : client_(client), clock_(clock) {}

HttpResponse ProviderHttp::send(const ProviderRequest& request, const AbortSignal* abort, bool buffer,
                                const std::function<void(int)>& onAttempt,
                                const std::function<void(int64_t)>& onSent) {
  // A bodyOpener takes precedence over body, and its length then comes from bodyLength, which the
  // caller must set to match.
  int64_t length =
      request.bodyOpener ? request.bodyLength : static_cast<int64_t>(request.body ? request.body->size() : 0);
  bool paced = static_cast<bool>(request.bodyOpener) || length >= 262'144;
  bool renewed = false;
  const CancelToken* cancel = abort ? &abort->token() : nullptr;
  const bool checking = CheckScope::active();
  for (int attempt = 1;; ++attempt) {
    if (abort && abort->aborted()) throw WriteAborted();
    if (onAttempt) onAttempt(attempt);
    HttpRequest http;
    http.method = request.method;
    http.url = request.url;
    http.headers = request.headers;
    // The token is asked for again on every attempt, so a repeat after a renewal carries the new
    // one. If both are set, bearer wins over basicAuth.
    if (request.authorized) {
      if (bearer) {
        http.headers["authorization"] = "Bearer " + bearer(false);
      } else if (basicAuth) {
        http.headers["authorization"] = *basicAuth;
      }
    }
    if (paced) {
      http.paced = true;
      http.bodyLength = length;
      if (request.bodyOpener) {
        http.bodyOpener = request.bodyOpener;
      } else {
        // The request outlives every attempt, so each attempt reads its bytes in place.
        ByteView body = request.body ? ByteView(*request.body) : ByteView();
        http.bodyOpener = [body] { return std::make_unique<ViewStream>(body); };
      }
      http.onSent = onSent;
      http.paceIdleMs = idleTimeoutMs;
      http.paceAllowanceMs = allowanceFor(length, timeoutMs);
    } else {
      if (request.body) http.body = *request.body;
      // Small bodies go out in one piece, so the full length is reported once per attempt, just
      // before sending.
      if (request.body && onSent) onSent(length);
      http.headerAllowanceMs = timeoutMs + length / 65'536 * 1000;
    }
    http.readIdleMs = timeoutMs;
    http.streamBody = !buffer;
    if (checking) {
      http.wholeAllowanceMs = paced ? allowanceFor(length, timeoutMs) : timeoutMs + length / 65'536 * 1000;
      http.maxBodyBytes = CheckScope::kMaxBodyBytes;
    }
    HttpResponse response;
    try {
      response = client_.send(http, cancel);
    } catch (const StoreException&) {
      throw;
    } catch (const TransportError& e) {
      // A cancelled transfer may surface as a transport error, so the abort signal is checked
      // before the error is retried or reported as a network failure.
      if (abort && abort->aborted()) throw WriteAborted();
      if (!e.isTls() && !checking && attempt < attempts) {
        backoff(clock_, jitter_, attempt, std::nullopt, abort);
        continue;
      }
      throw StoreNetworkFailure("request failed (" + e.kind() + ")", std::current_exception());
    }
    // The renewed flag limits this to one renewal per call, so a second 401 goes back to the
    // caller. The repeat skips backoff and raises attempt, but is not held to the attempts limit.
    if (response.status == 401 && bearer && request.authorized && !renewed) {
      bool expired = isExpiredToken ? isExpiredToken(401, response.body) : true;
      if (expired) {
        bearer(true);
        renewed = true;
        continue;
      }
    }
    int s = response.status;
    bool busy = s == 429 || s == 500 || s == 502 || s == 503 || s == 504 || (s == 423 && retryLocked);
    if (busy && attempt < attempts) {
      std::optional<std::string_view> header;
      if (auto it = response.headers.find("retry-after"); it != response.headers.end()) header = it->second;
      auto retryAfter = parseRetryAfter(header, clock_.nowMs());
      // A server that asks for more than 60 seconds is not waited for; its busy answer is returned
      // instead. Without a usable Retry-After, backoff picks the delay.
      if (!retryAfter || *retryAfter <= std::chrono::seconds(60)) {
        backoff(clock_, jitter_, attempt, retryAfter, abort);
        continue;
      }
    }
    if (s >= 200 && s < 300 && onResponse) onResponse(response.headers);
    return response;
  }
}

HttpResponse ProviderHttp::sendBuffered(const ProviderRequest& request, const AbortSignal* abort,
                                        const std::function<void(int)>& onAttempt,
                                        const std::function<void(int64_t)>& onSent) {
  return send(request, abort, true, onAttempt, onSent);
}

}  // namespace ombrel::storage
