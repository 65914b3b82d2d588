/*
 * Carries out object store operations on one bucket over the S3 REST interface. Bucket operations
 * fill a RequestOptions and pass it to send, which signs, transmits, sorts failures through
 * s3Error and retries. Writes whose answer may have been lost count their attempts and look at the
 * stored object before reporting a failure. send also keeps two clock values: offsetMs_, measured
 * from successful answers, and skewMs_, which corrects signing times after a refusal. Anonymous
 * requests go straight to the client, unsigned and without retries. probe runs the ordinary
 * operations inside a CheckScope, which makes the first transport failure final.
 */
#include "core_storage/src/s3/s3_object_store.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core_base/src/base64.h"
#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/check_scope.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/s3/multipart_etag.h"
#include "core_storage/src/s3/s3_xml.h"

namespace ombrel::storage {

namespace {

// Copies of 5 GiB or more go part by part, in pieces of 1 GiB.
constexpr int64_t kSinglePutLimit = 5'368'709'120;
constexpr int64_t kCopyPartSize = 1'073'741'824;
// Bodies from 256 KiB up are sent paced, with limits that follow the progress of the transfer.
constexpr int64_t kPacedFrom = 262'144;

// Tells a provider that does not know conditional headers from one that refuses the request for
// another reason. Status 501 or code NotImplemented is enough alone; the other codes count only
// with a 4xx status. Without a code the message decides: a 400 saying "Unsupported header" counts,
// a 400 with code AccessDenied does not.
bool conditionNotUnderstood(int status, const std::optional<std::string>& code,
                            const std::optional<std::string>& message) {
  if (status == 501 || code == "NotImplemented") return true;
  if (status < 400 || status > 499) return false;
  if (code == "InvalidArgument" || code == "InvalidRequest" || code == "MethodNotAllowed") return true;
  if (!code || code->empty()) {
    std::string m = lowerAscii(message.value_or(""));
    return m.find("if-none-match") != std::string::npos || m.find("if-match") != std::string::npos ||
           m.find("header") != std::string::npos;
  }
  return false;
}

// Gives 8 hex characters to keep names apart; it draws on the retry jitter and is not meant for
// secrets.
std::string randomToken(Jitter& jitter) {
  Bytes token(4);
  for (auto& b : token)
    b = static_cast<uint8_t>(jitter.upTo(255));
  return toHex(token);
}

}  // namespace

std::string ProbeResult::toString() const {
  auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
  return "ProbeResult(ok: " + flag(ok) + ", canList: " + flag(canList) + ", canWrite: " + flag(canWrite) +
         ", supportsIfNoneMatch: " + flag(supportsIfNoneMatch) +
         ", supportsIfMatch: " + flag(supportsIfMatch) + ", message: " + message + ")";
}

// Joins what is known, as in "request failed, status 403, AccessDenied".
std::string describeStoreException(const StoreException& error) {
  std::string text = error.message();
  if (error.status()) text += ", status " + std::to_string(*error.status());
  if (error.code()) text += ", " + *error.code();
  return text;
}

// Maps an answer to the exception type that callers catch. The error is returned, not thrown, so
// that send can first repair the clock or retry. The order of the tests matters, since the first
// match decides.
std::unique_ptr<StoreException> s3Error(int status, const std::optional<std::string>& code,
                                        const std::optional<std::string>& message, bool namesObject,
                                        bool conditional) {
  std::string text = message && !message->empty() ? *message : "request failed";
  if (status == 401 || status == 403) return std::make_unique<StoreAuthFailure>(text, status, code);
  // A 404 with another code, such as NoSuchBucket, must not pass for a missing object. A missing
  // code is accepted because answers to HEAD carry no body to read one from.
  if (status == 404 && namesObject && (!code || code == "NoSuchKey" || code == "NotFound")) {
    return std::make_unique<ObjectNotFound>(objectNotFound());
  }
  if (status == 404) return std::make_unique<StoreException>(text, 404, code);
  if (status == 412 && namesObject) return std::make_unique<PreconditionFailed>(preconditionFailed());
  // A clash with a concurrent operation is a passing fault and says nothing about whether the
  // condition held, so it does not become PreconditionFailed.
  if (status == 409 && (code == "ConditionalRequestConflict" || code == "OperationAborted")) {
    return std::make_unique<StoreUnavailable>(text, status, code);
  }
  // Tested ahead of the passing faults, so a 503 with code NotImplemented on a conditional write
  // reads as an unsupported condition.
  if (conditional && conditionNotUnderstood(status, code, message)) {
    return std::make_unique<UnsupportedCondition>("conditional write unsupported", status, code);
  }
  if (status == 429 || status == 500 || status == 502 || status == 503 || status == 504) {
    return std::make_unique<StoreUnavailable>(text, status, code);
  }
  // The same passing faults inside a 200 answer (copies, multipart completions).
  if (code == "InternalError" || code == "SlowDown")
    return std::make_unique<StoreUnavailable>(text, status, code);
  return std::make_unique<StoreException>(text, status, code);
}

S3ObjectStore::S3ObjectStore(S3Config config) : S3ObjectStore(std::move(config), Options{}) {}

// A client handed in stays the caller's and must outlive the store; without one the store makes
// and owns its own. client_ reads ownedClient_, which therefore has to be declared before it. At
// least one attempt is made whatever the options say.
S3ObjectStore::S3ObjectStore(S3Config config, Options options)
    : config_(std::move(config)),
      timeoutMs_(options.timeoutMs),
      maxAttempts_(std::max(1, options.maxAttempts)),
      clock_(options.clock ? *options.clock : SystemClock::instance()),
      ownedClient_(options.client ? nullptr : std::make_unique<HttpClient>(clock_)),
      client_(options.client ? options.client : ownedClient_.get()),
      jitter_(options.seed ? Jitter(*options.seed) : Jitter()) {}

S3ObjectStore::~S3ObjectStore() = default;

void S3ObjectStore::close() {
  // A client handed in by the caller is left open, since others may be using it.
  if (ownedClient_) ownedClient_->close();
}

std::optional<int64_t> S3ObjectStore::serverOffsetMs() const {
  // Known only after a successful answer with a readable Date header.
  if (!offsetKnown_) return std::nullopt;
  return offsetMs_.load();
}

StoreCapabilities S3ObjectStore::capabilities() const {
  StoreCapabilities caps;
  // The two conditional flags repeat the configuration; nothing is asked of the bucket here.
  caps.create = config_.supportsConditionalWrites();
  caps.replace = config_.supportsIfMatch();
  caps.multipart = true;
  // 5 MiB per part, except for the last one, and 10,000 parts are the limits of S3 itself.
  caps.minPartSize = 5'242'880;
  caps.maxParts = 10'000;
  caps.streaming = false;
  return caps;
}

// Returns only for a 2xx answer without an error document; other outcomes are thrown. The URL and
// payload hash are computed once, while the signature is made anew for each attempt because it
// contains the time.
HttpResponse S3ObjectStore::send(const std::string& method, const RequestOptions& options) {
  checkBodyAllowed(method, !options.body.empty());
  std::string payload = payloadHash(options.body);
  bool conditional = options.headers.contains("if-none-match") || options.headers.contains("if-match");
  // Server-side copies ask for extra time because the server works before it answers.
  int64_t base = timeoutMs_ + options.extraWaitMs;
  int64_t length = static_cast<int64_t>(options.body.size());
  bool paced = length >= kPacedFrom;
  bool skewRepaired = false;
  const CancelToken* cancel = options.abort ? &options.abort->token() : nullptr;
  std::string path = canonicalPath(config_.requestPath(options.key));
  std::string url = config_.requestUrl(options.key, options.query);
  const bool checking = CheckScope::active();
  for (int attempt = 1;; ++attempt) {
    // Stands inside the loop so that an abort during the wait between attempts also stops the next
    // one.
    if (options.abort && options.abort->aborted()) throw WriteAborted();
    // Callers learn here how many tries were made, and so whether an earlier one may have taken
    // effect unseen.
    if (options.onAttempt) options.onAttempt(attempt);
    auto signedHeaders =
        signRequest(config_.accessKey(), options.headers, config_.requestHost(), method, path, payload,
                    options.query, config_.region(), config_.secretKey(), clock_.nowMs() + skewMs_.load());
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = std::move(signedHeaders.headers);
    // The caller keeps the bytes alive for the call: the transfer reads them in place.
    request.body = options.body;
    // Progress is reported through onSent only for paced bodies; smaller ones finish without a
    // call.
    if (paced) {
      request.paced = true;
      request.paceIdleMs = timeoutMs_;
      request.paceAllowanceMs = allowanceFor(length, base);
      request.onSent = options.onSent;
    } else {
      // One second is added per full 64 KiB. The division comes first, so 200,000 bytes add 3,000
      // ms.
      request.headerAllowanceMs = base + length / 65'536 * 1000;
    }
    request.readIdleMs = base;
    request.streamBody = !options.buffer;
    // During a check the whole exchange is bounded as well, and so is the size of the answer.
    if (checking) {
      request.wholeAllowanceMs = paced ? allowanceFor(length, base) : base + length / 65'536 * 1000;
      request.maxBodyBytes = CheckScope::kMaxBodyBytes;
    }
    HttpResponse response;
    try {
      response = client_->send(request, cancel);
    } catch (const StoreException&) {
      throw;
    } catch (const TransportError& e) {
      // Cancelling a transfer can surface as a transport error, which must be reported as an abort
      // and not retried.
      if (options.abort && options.abort->aborted()) throw WriteAborted();
      // TLS failures are not retried. For other transport errors the server may already have acted
      // on the request, which is why writes count their attempts.
      if (e.isTls() || checking || attempt >= maxAttempts_) {
        throw StoreNetworkFailure("request failed (" + e.kind() + ")", std::current_exception());
      }
      backoff(clock_, jitter_, attempt, std::nullopt, options.abort);
      continue;
    }
    // With errorInSuccess a 200 answer is searched for an error document too: S3 can begin a 200
    // for a copy or a completion and fail afterwards.
    std::optional<S3ErrorBody> body;
    if (response.status < 200 || response.status >= 300 || options.errorInSuccess)
      body = readS3Error(response.body);
    if (response.status >= 200 && response.status < 300 && !body) {
      if (auto date = response.headers.find("date"); date != response.headers.end()) {
        if (auto server = parseHttpDate(date->second)) {
          // Offset is server time minus local time, so adding it to the local clock gives server
          // time.
          offsetMs_ = *server - clock_.nowMs();
          offsetKnown_ = true;
        }
      }
      return response;
    }
    // Passing whether a key was named keeps a 404 on a bucket-level request from reading as a
    // missing object.
    auto error = s3Error(response.status, body ? body->code : std::nullopt,
                         body ? body->message : std::nullopt, options.key.has_value(), conditional);
    // Server time is taken as a correction only over https or from a host on the local network;
    // elsewhere the skew refusal stands as an authorization failure.
    bool trusted = config_.endpoint().scheme == "https" || isLocalNetworkHost(config_.endpoint().toString());
    if (!skewRepaired && dynamic_cast<StoreAuthFailure*>(error.get()) &&
        error->code() == "RequestTimeTooSkewed" && trusted) {
      std::optional<int64_t> server;
      // The time in the error document comes first, the Date header second.
      if (body && body->serverTime) server = parseIso8601(*body->serverTime);
      if (!server) {
        if (auto date = response.headers.find("date"); date != response.headers.end()) {
          server = parseHttpDate(date->second);
        }
      }
      if (server) {
        // The correction stays for later requests, so they need not be refused first. The repeat
        // follows at once, even when maxAttempts_ is 1, but happens only once per call and still
        // raises the attempt number.
        skewMs_ = *server - clock_.nowMs();
        skewRepaired = true;
        continue;
      }
    }
    if (!error->retryable() || attempt >= maxAttempts_) error->raise();
    backoff(clock_, jitter_, attempt, std::nullopt, options.abort);
  }
}

ObjectData S3ObjectStore::read(const std::string& key, std::optional<int64_t> start,
                               std::optional<int64_t> end) {
  validateObjectKey(key);
  RequestOptions options;
  options.key = key;
  auto range = rangeHeader(start, end);
  if (range) options.headers["range"] = *range;
  auto response = send("GET", options);
  ObjectData data;
  data.info = objectInfoFromHeaders(key, response.headers);
  // Status 200 means that the server ignored the range and sent the whole object, so the piece is
  // cut out here. A 206 body is already the piece.
  if (range && response.status == 200) {
    data.bytes = sliceRange(response.body, start, end);
  } else {
    data.bytes = std::move(response.body);
  }
  // Makes size describe the bytes returned: reading 100 bytes of a larger object reports 100.
  if (data.info.size != static_cast<int64_t>(data.bytes.size()))
    data.info.size = static_cast<int64_t>(data.bytes.size());
  return data;
}

Bytes S3ObjectStore::get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) {
  return read(key, start, end).bytes;
}

ObjectData S3ObjectStore::getObject(const std::string& key, std::optional<int64_t> start,
                                    std::optional<int64_t> end) {
  return read(key, start, end);
}

std::unique_ptr<ByteStream> S3ObjectStore::openRead(const std::string& key, std::optional<int64_t> start,
                                                    std::optional<int64_t> end) {
  validateObjectKey(key);
  RequestOptions options;
  options.key = key;
  auto range = rangeHeader(start, end);
  if (range) options.headers["range"] = *range;
  // Asks for the body as a stream; a client that buffered it all the same is covered by the
  // BytesStream below.
  options.buffer = false;
  auto response = send("GET", options);
  auto body = response.stream
                  ? guardBody(std::move(response.stream))
                  : std::unique_ptr<ByteStream>(std::make_unique<BytesStream>(std::move(response.body)));
  // If the range was ignored, the whole object is gathered in memory before the cut.
  if (range && response.status == 200) {
    Bytes all;
    while (auto chunk = body->next())
      all.insert(all.end(), chunk->begin(), chunk->end());
    return std::make_unique<BytesStream>(sliceRange(all, start, end));
  }
  return body;
}

std::optional<ObjectInfo> S3ObjectStore::head(const std::string& key) {
  validateObjectKey(key);
  RequestOptions options;
  options.key = key;
  try {
    auto response = send("HEAD", options);
    return objectInfoFromHeaders(key, response.headers);
  } catch (const ObjectNotFound&) {
    // Since a HEAD answer names no error code, a missing bucket looks the same here as a missing
    // object. Other errors pass on.
    return std::nullopt;
  }
}

ObjectInfo S3ObjectStore::put(const std::string& key, ByteView bytes, const PutOptions& options) {
  PutRequest request;
  request.contentType = options.contentType;
  request.ifMatch = options.ifMatch;
  request.ifNoneMatch = options.ifNoneMatch;
  request.publicRead = options.publicRead;
  return putObject(key, bytes, request);
}

ObjectInfo S3ObjectStore::putWithSignal(const std::string& key, ByteView bytes, const AbortSignal* abort,
                                        std::function<void(int64_t)> onSent) {
  PutRequest request;
  request.abort = abort;
  request.onSent = std::move(onSent);
  return putObject(key, bytes, request);
}

ObjectInfo S3ObjectStore::putLinkObject(const std::string& key, ByteView bytes,
                                        const std::string& cacheControl, const std::string& contentType,
                                        bool publicRead) {
  PutRequest request;
  request.contentType = contentType;
  request.cacheControl = cacheControl;
  request.publicRead = publicRead;
  return putObject(key, bytes, request);
}

// The shared path of the put variants and the probe. A PreconditionFailed from the server is not
// final: it is first checked against a lost answer, then against a provider that wants ETags
// without quotes.
ObjectInfo S3ObjectStore::putObject(const std::string& key, ByteView bytes, const PutRequest& put) {
  validateObjectKey(key);
  if (put.publicRead) checkPublicKey(key);
  // Refused before sending, because a provider that ignores the header would overwrite the object
  // without a word.
  if (put.checkCapabilities && ((put.ifNoneMatch && !config_.supportsConditionalWrites()) ||
                                (put.ifMatch && !config_.supportsIfMatch()))) {
    throw UnsupportedCondition("conditional write unsupported");
  }
  RequestOptions options;
  options.key = key;
  options.body = bytes;
  options.abort = put.abort;
  options.onSent = put.onSent;
  options.headers["content-type"] = put.contentType;
  if (put.cacheControl) options.headers["cache-control"] = *put.cacheControl;
  // The star matches whatever is stored, so the write succeeds only where no object exists.
  if (put.ifNoneMatch) options.headers["if-none-match"] = "*";
  if (put.ifMatch) options.headers["if-match"] = bareIfMatch_ ? normalizeEtag(*put.ifMatch) : *put.ifMatch;
  if (put.publicRead) options.headers["x-amz-acl"] = "public-read";
  int attempts = 0;
  options.onAttempt = [&attempts](int n) { attempts = n; };
  auto done = [&](const HttpResponse& response) {
    // Size and time come from this side; the time is the local clock, not the server's.
    ObjectInfo info{key, static_cast<int64_t>(bytes.size()), std::nullopt, clock_.nowMs()};
    if (auto etag = response.headers.find("etag"); etag != response.headers.end()) info.etag = etag->second;
    return info;
  };
  try {
    // The inner block lets a PreconditionFailed raised in its handler reach the outer handler,
    // which a sibling handler could not catch.
    try {
      return done(send("PUT", options));
    } catch (const ObjectNotFound&) {
      // With If-Match, a missing object means that the expected version is gone, which callers
      // handle as a failed condition.
      if (put.ifMatch) preconditionFailed().raise();
      throw;
    }
  } catch (const PreconditionFailed&) {
    // An earlier attempt may have stored the bytes before its answer was lost. With If-None-Match,
    // for example, the first try creates the object, the connection drops and the second try gets
    // a 412. Equal size and MD5 show that the stored object has the intended content, so the write
    // counts as done.
    if (attempts > 1) {
      auto stored = head(key);
      if (stored && stored->size == static_cast<int64_t>(bytes.size()) &&
          sameEtag(stored->etag, quoteEtag(md5Hex(bytes)))) {
        return *stored;
      }
    }
    // Only worth trying if the ETag was sent with quotes or other wrapping that can be dropped.
    if (put.ifMatch && !bareIfMatch_ && normalizeEtag(*put.ifMatch) != *put.ifMatch) {
      auto stored = head(key);
      // If the stored ETag is still the expected one, nobody changed the object and the refusal
      // concerned the notation, so the bare form is tried once.
      if (stored && sameEtag(stored->etag, put.ifMatch)) {
        RequestOptions again = options;
        again.headers["if-match"] = normalizeEtag(*put.ifMatch);
        again.abort = nullptr;
        // Progress was already reported for these bytes and is not counted a second time.
        again.onSent = nullptr;
        again.onAttempt = nullptr;
        try {
          auto info = done(send("PUT", again));
          // Set only after the bare form has worked; later If-Match writes then use it from the
          // start.
          bareIfMatch_ = true;
          return info;
        } catch (const PreconditionFailed&) {
        }
      }
    }
    // Rethrows the first PreconditionFailed, also when the bare form was refused.
    throw;
  }
}

std::string S3ObjectStore::copySource(const std::string& key) const {
  return "/" + canonicalEncode(config_.bucket() + "/" + key, false);
}

// The caller supplies the source's size. It picks the route, sets the waiting time and is returned
// unchecked in the result, so a wrong value is not noticed here.
ObjectInfo S3ObjectStore::copy(const std::string& sourceKey, const std::string& targetKey, int64_t size,
                               bool publicRead) {
  validateObjectKey(sourceKey);
  validateObjectKey(targetKey);
  if (publicRead) checkPublicKey(targetKey);
  if (size >= kSinglePutLimit) return multipartCopy(sourceKey, targetKey, size, publicRead);
  RequestOptions options;
  options.key = targetKey;
  options.headers["x-amz-copy-source"] = copySource(sourceKey);
  if (publicRead) options.headers["x-amz-acl"] = "public-read";
  // One second per full 32 MiB, so a copy of 1 GiB may take 32 seconds longer to answer.
  options.extraWaitMs = size / 33'554'432 * 1000;
  options.errorInSuccess = true;
  auto response = send("PUT", options);
  std::optional<std::string> etag = readCopyEtag(response.body);
  // The ETag may be missing from body and header alike; the result then carries none, whereas a
  // part copy treats that as an error.
  if (!etag) {
    if (auto header = response.headers.find("etag"); header != response.headers.end()) etag = header->second;
  }
  return ObjectInfo{targetKey, size, etag, clock_.nowMs()};
}

void S3ObjectStore::deleteObject(const std::string& key) {
  validateObjectKey(key);
  RequestOptions options;
  options.key = key;
  try {
    // An object that is already gone counts as deleted, so a repeated call succeeds.
    send("DELETE", options);
  } catch (const ObjectNotFound&) {
  }
}

void S3ObjectStore::deleteMany(const std::vector<std::string>& keys) {
  // One bad key fails the whole call before any batch goes out.
  for (const auto& key : keys)
    validateObjectKey(key);
  // S3 takes at most 1,000 keys per request: 2,500 keys make batches of 1,000, 1,000 and 500. An
  // empty list sends nothing.
  for (size_t start = 0; start < keys.size(); start += 1000) {
    std::vector<std::string> batch(keys.begin() + start, keys.begin() + std::min(keys.size(), start + 1000));
    std::string xml = deleteRequestXml(batch);
    RequestOptions options;
    options.query = {{"delete", ""}};
    options.headers["content-type"] = "application/xml";
    options.headers["content-md5"] = base64Encode(md5(asBytes(xml)));
    // The body only views xml, which has to live until send returns.
    options.body = asBytes(xml);
    auto response = send("POST", options);
    auto failures = readDeleteErrors(response.body);
    if (!failures.empty()) {
      // The counts cover this batch alone. Batches before it stay deleted, and those after it are
      // not sent.
      throw StoreException(
          std::to_string(failures.size()) + " of " + std::to_string(batch.size()) + " deletes failed",
          response.status, failures.front());
    }
  }
}

// Fetches a single page; the caller continues by passing startAfter.
ListPage S3ObjectStore::list(const std::string& prefix, const ListOptions& listOptions) {
  RequestOptions options;
  options.query = {{"list-type", "2"}, {"prefix", prefix}, {"max-keys", std::to_string(listOptions.maxKeys)}};
  if (listOptions.startAfter) options.query.emplace_back("start-after", *listOptions.startAfter);
  if (listOptions.delimiter) options.query.emplace_back("delimiter", *listOptions.delimiter);
  auto response = send("GET", options);
  return readListPage(response.body, prefix);
}

// Content type and ACL have to be set here, since the requests for parts and completion carry
// neither. The key is not validated, so callers must have done that.
std::string S3ObjectStore::startUpload(const std::string& key, bool publicRead) {
  RequestOptions options;
  options.key = key;
  options.query = {{"uploads", ""}};
  options.headers["content-type"] = "application/octet-stream";
  if (publicRead) options.headers["x-amz-acl"] = "public-read";
  auto response = send("POST", options);
  auto id = readUploadId(response.body);
  if (!id) throw StoreException("multipart initiation returned no upload id", response.status);
  return *id;
}

std::string S3ObjectStore::createMultipartUpload(const std::string& key) {
  validateObjectKey(key);
  return startUpload(key, false);
}

PartEtag S3ObjectStore::uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                                   ByteView bytes) {
  return uploadPart(key, uploadId, partNumber, bytes, nullptr, nullptr);
}

PartEtag S3ObjectStore::uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                                   ByteView bytes, const AbortSignal* abort,
                                   std::function<void(int64_t)> onSent) {
  validateObjectKey(key);
  RequestOptions options;
  options.key = key;
  options.query = {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}};
  options.body = bytes;
  options.abort = abort;
  options.onSent = std::move(onSent);
  auto response = send("PUT", options);
  auto etag = response.headers.find("etag");
  // Completion has to name an ETag for each part, so a part without one is useless.
  if (etag == response.headers.end() || etag->second.empty()) {
    throw StoreException("part upload returned no etag", response.status);
  }
  return {partNumber, etag->second};
}

ObjectInfo S3ObjectStore::completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                                  const std::vector<PartEtag>& parts) {
  validateObjectKey(key);
  std::vector<PartEtag> sorted = parts;
  // S3 requires ascending part numbers, while callers may have finished the parts in another
  // order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const PartEtag& a, const PartEtag& b) { return a.partNumber < b.partNumber; });
  std::string xml = completeMultipartXml(sorted);
  RequestOptions options;
  options.key = key;
  options.query = {{"uploadId", uploadId}};
  options.headers["content-type"] = "application/xml";
  options.body = asBytes(xml);
  options.errorInSuccess = true;
  int attempts = 0;
  options.onAttempt = [&attempts](int n) { attempts = n; };
  try {
    send("POST", options);
  } catch (const StoreException& e) {
    bool gone = e.code() == "NoSuchUpload" || dynamic_cast<const ObjectNotFound*>(&e);
    // After a retry, a vanished upload may mean that an earlier attempt completed it and the
    // answer was lost. The ETag worked out from the parts then tells whether the stored object is
    // the assembled one. On a first attempt the upload really is unknown and the error stands, as
    // it does when the part ETags are not MD5 digests.
    if (gone && attempts > 1) {
      if (auto expected = multipartEtag(sorted)) {
        auto stored = head(key);
        if (stored && sameEtag(stored->etag, *expected)) return *stored;
      }
    }
    throw;
  }
  // Asks for the finished object to report its stored size and ETag. If it has disappeared in
  // between, the call fails with ObjectNotFound.
  auto stored = head(key);
  if (!stored) objectNotFound().raise();
  return *stored;
}

void S3ObjectStore::abortMultipartUpload(const std::string& key, const std::string& uploadId) {
  validateObjectKey(key);
  RequestOptions options;
  options.key = key;
  options.query = {{"uploadId", uploadId}};
  try {
    send("DELETE", options);
  } catch (const ObjectNotFound&) {
  } catch (const StoreException& e) {
    // An upload that no longer exists counts as aborted.
    if (e.code() != "NoSuchUpload") throw;
  }
}

std::vector<StoredPart> S3ObjectStore::listParts(const std::string& key, const std::string& uploadId) {
  validateObjectKey(key);
  std::vector<StoredPart> parts;
  std::optional<std::string> marker;
  while (true) {
    RequestOptions options;
    options.key = key;
    options.query = {{"uploadId", uploadId}, {"max-parts", "1000"}};
    if (marker) options.query.emplace_back("part-number-marker", *marker);
    HttpResponse response;
    try {
      response = send("GET", options);
    } catch (const ObjectNotFound&) {
      // send names a key, so its 404 can speak of an object; here it is the upload that is
      // missing.
      throw StoreException("no such upload", 404, "NoSuchUpload");
    }
    auto page = readPartsPage(response.body);
    parts.insert(parts.end(), page.parts.begin(), page.parts.end());
    // A marker equal to the last one ends the loop, which would otherwise fetch the same page
    // forever.
    if (page.truncated && page.nextMarker && page.nextMarker != marker) {
      marker = page.nextMarker;
      continue;
    }
    break;
  }
  std::stable_sort(parts.begin(), parts.end(),
                   [](const StoredPart& a, const StoredPart& b) { return a.partNumber < b.partNumber; });
  return parts;
}

std::vector<PendingMultipart> S3ObjectStore::listMultipartUploads(const std::string& prefix) {
  std::vector<PendingMultipart> uploads;
  std::optional<std::string> keyMarker, idMarker;
  while (true) {
    RequestOptions options;
    options.query = {{"uploads", ""}, {"prefix", prefix}};
    // Both markers are needed, because several uploads can be pending for one key.
    if (keyMarker) options.query.emplace_back("key-marker", *keyMarker);
    if (idMarker) options.query.emplace_back("upload-id-marker", *idMarker);
    auto response = send("GET", options);
    auto page = readUploadsPage(response.body, prefix);
    uploads.insert(uploads.end(), page.uploads.begin(), page.uploads.end());
    if (page.truncated && page.nextKeyMarker) {
      // The same position twice would repeat the page endlessly, so the listing fails instead.
      if (page.nextKeyMarker == keyMarker && page.nextUploadIdMarker == idMarker) {
        throw StoreException("multipart listing truncated without a way forward");
      }
      keyMarker = page.nextKeyMarker;
      idMarker = page.nextUploadIdMarker;
      continue;
    }
    return uploads;
  }
}

std::string S3ObjectStore::copyPart(const std::string& sourceKey, const std::string& key,
                                    const std::string& uploadId, int partNumber, int64_t first,
                                    int64_t last) {
  RequestOptions options;
  options.key = key;
  options.query = {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}};
  options.headers["x-amz-copy-source"] = copySource(sourceKey);
  // Both ends are inclusive: the first 1 GiB is "bytes=0-1073741823".
  options.headers["x-amz-copy-source-range"] = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
  options.extraWaitMs = (last - first + 1) / 33'554'432 * 1000;
  options.errorInSuccess = true;
  auto response = send("PUT", options);
  auto etag = readCopyEtag(response.body);
  if (!etag) {
    if (auto header = response.headers.find("etag"); header != response.headers.end()) etag = header->second;
  }
  if (!etag || etag->empty()) throw StoreException("part copy returned no etag", response.status);
  return *etag;
}

ObjectInfo S3ObjectStore::multipartCopy(const std::string& sourceKey, const std::string& targetKey,
                                        int64_t size, bool publicRead) {
  std::string uploadId = startUpload(targetKey, publicRead);
  try {
    std::vector<PartEtag> parts;
    int number = 1;
    for (int64_t offset = 0; offset < size; offset += kCopyPartSize, ++number) {
      // The last part is cut to the size: 5 GiB plus one byte makes six parts, the sixth being the
      // single byte at 5368709120.
      int64_t last = std::min(size, offset + kCopyPartSize) - 1;
      parts.push_back({number, copyPart(sourceKey, targetKey, uploadId, number, offset, last)});
    }
    // Completion stays inside the block so that its failure also aborts the upload.
    return completeMultipartUpload(targetKey, uploadId, parts);
  } catch (...) {
    // Without the abort, the copied parts would stay stored in the bucket. A store error from the
    // abort itself is dropped so that the original error reaches the caller.
    try {
      abortMultipartUpload(targetKey, uploadId);
    } catch (const StoreException&) {
    }
    throw;
  }
}

// Tests whether part copies work without creating the destination object: one part is copied, and
// the upload is aborted whatever the outcome. size must be at least 1, because size - 1 is the
// last byte copied.
void S3ObjectStore::probePartCopy(const std::string& sourceKey, const std::string& destinationKey,
                                  int64_t size) {
  validateObjectKey(sourceKey);
  validateObjectKey(destinationKey);
  std::string uploadId = createMultipartUpload(destinationKey);
  std::exception_ptr failure;
  try {
    copyPart(sourceKey, destinationKey, uploadId, 1, 0, size - 1);
  } catch (...) {
    // Kept until the upload has been aborted, then thrown again below.
    failure = std::current_exception();
  }
  try {
    abortMultipartUpload(destinationKey, uploadId);
  } catch (const StoreException&) {
  }
  if (failure) std::rethrow_exception(failure);
}

PostPolicy S3ObjectStore::createPostPolicy(int64_t expirationMs, const std::string& keyPrefix,
                                           int64_t maxBytes) {
  checkUploadPrefix(keyPrefix);
  // Signs with server time as far as it has been measured, otherwise with the local clock.
  return buildPostPolicy(config_, expirationMs, keyPrefix, maxBytes,
                         clock_.nowMs() + serverOffsetMs().value_or(0));
}

std::optional<std::string> S3ObjectStore::getBucketPolicy() {
  RequestOptions options;
  options.query = {{"policy", ""}};
  try {
    auto response = send("GET", options);
    return ombrel::toString(response.body);
  } catch (const StoreException& e) {
    // A 404 of whatever code reads as no policy, a missing bucket included.
    if (e.status() == 404) return std::nullopt;
    throw;
  }
}

void S3ObjectStore::putBucketPolicy(const std::string& policy) {
  RequestOptions options;
  options.query = {{"policy", ""}};
  options.headers["content-type"] = "application/json";
  options.body = asBytes(policy);
  send("PUT", options);
}

void S3ObjectStore::deleteBucketPolicy() {
  RequestOptions options;
  options.query = {{"policy", ""}};
  send("DELETE", options);
}

AnonymousResponse S3ObjectStore::anonymous(const std::string& method, const std::string& url,
                                           HeaderMap headers, Bytes body, int64_t headerAllowanceMs) {
  AnonymousResponse answer;
  try {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = std::move(headers);
    request.body = body;
    request.headerAllowanceMs = headerAllowanceMs;
    request.readIdleMs = timeoutMs_;
    auto response = client_->send(request);
    answer.status = response.status;
    answer.headers = std::move(response.headers);
    answer.body = std::move(response.body);
  } catch (const std::exception&) {
    // An empty answer stands for a request that failed on the way. HTTP error statuses are not
    // exceptions here and come back as ordinary answers.
    return AnonymousResponse{};
  }
  return answer;
}

AnonymousResponse S3ObjectStore::anonymousGet(const std::string& url) {
  return anonymous("GET", url, {}, {}, timeoutMs_);
}

AnonymousResponse S3ObjectStore::anonymousPost(const std::string& url, const FormFields& fields,
                                               ByteView bytes) {
  std::string boundary = "ombrel-form-" + randomToken(jitter_) + randomToken(jitter_);
  std::string head;
  for (const auto& [name, value] : fields) {
    // Names and values go in as they are, so they must contain no quotes or line breaks that would
    // alter the form.
    head += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
            "\r\n";
  }
  // The file part comes last because S3 ignores form fields that follow it.
  head += "--" + boundary +
          "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"blob\"\r\nContent-Type: "
          "application/octet-stream\r\n\r\n";
  std::string tail = "\r\n--" + boundary + "--\r\n";
  Bytes body = concatBytes({asBytes(head), bytes, asBytes(tail)});
  HeaderMap headers = {{"content-type", "multipart/form-data; boundary=" + boundary}};
  return anonymous("POST", url, std::move(headers), std::move(body),
                   timeoutMs_ + static_cast<int64_t>(bytes.size()) / 65'536 * 1000);
}

PresignedRequest S3ObjectStore::presign(const std::string& key, const QueryParams& query) {
  validateObjectKey(key);
  // The offset measured from a successful answer is preferred; the signing correction stands in
  // until there is one.
  int64_t correction = offsetKnown_ ? offsetMs_.load() : skewMs_.load();
  // Dated one minute back, so that a server whose clock lags slightly does not see a signing time
  // in the future. The lifetime counts from that earlier time.
  return config_.presign(key, clock_.nowMs() + correction - 60'000, query);
}

// Tries listing, then writing and reading back, then each conditional header, collecting findings
// instead of throwing store errors. Only listing and writing decide ok; missing conditional
// support just shows in the flags and the message.
ProbeResult S3ObjectStore::probe() {
  // Someone waits for the findings: a bucket that does not answer says so at once.
  CheckScope checking;
  ProbeResult result;
  std::vector<std::string> problems;
  auto summed = [&] {
    result.ok = result.canList && result.canWrite;
    if (!problems.empty()) {
      for (size_t i = 0; i < problems.size(); ++i)
        result.message += (i ? "; " : "") + problems[i];
    } else {
      result.message = result.supportsIfNoneMatch && result.supportsIfMatch
                           ? "bucket reachable, conditional writes supported"
                           : "bucket reachable";
    }
    return result;
  };
  try {
    list("probe/", ListOptions{.maxKeys = 1});
    result.canList = true;
  } catch (const StoreException& e) {
    // A refusal that has a status, such as 403, does not end the probe, since keys may be allowed
    // to write without being allowed to list.
    problems.push_back("listing failed: " + describeStoreException(e));
    result.listingCode = e.code();
    // Without a status nothing answered, or something that is no bucket answered with a page of its own:
    // the further steps would only write to it.
    if (!e.status()) return summed();
  }
  std::string token = randomToken(jitter_);
  std::string key = "probe/" + token;
  // The token in the content shows that the bytes read back come from this run and not from an
  // older object.
  Bytes body = toBytes("ombrel probe " + token);
  auto quietDelete = [this](const std::string& k) {
    try {
      // Store errors while tidying up are ignored so that they do not alter the findings.
      deleteObject(k);
    } catch (const StoreException&) {
    }
  };
  try {
    try {
      put(key, body);
      if (get(key) == body) {
        result.canWrite = true;
      } else {
        problems.push_back("read back different bytes than written");
      }
    } catch (const StoreException& e) {
      problems.push_back("write or read failed: " + describeStoreException(e));
    }
    quietDelete(key);
    if (result.canWrite) {
      std::string cond = key + "-cond";
      PutRequest createOnly;
      createOnly.ifNoneMatch = true;
      // The header must be sent even if the configuration calls it unsupported, since that is the
      // very thing being tested.
      createOnly.checkCapabilities = false;
      try {
        putObject(cond, body, createOnly);
        try {
          // The first write creates the object, so this identical one has to be refused. If it
          // goes through, the header had no effect.
          putObject(cond, body, createOnly);
          problems.push_back("provider ignores If-None-Match");
        } catch (const PreconditionFailed&) {
          result.supportsIfNoneMatch = true;
        }
      } catch (const UnsupportedCondition&) {
        problems.push_back("provider rejects If-None-Match");
      } catch (const StoreException& e) {
        problems.push_back("If-None-Match write failed: " + describeStoreException(e));
      }
      quietDelete(cond);

      std::string match = key + "-match";
      try {
        PutRequest plain;
        plain.checkCapabilities = false;
        auto first = putObject(match, body, plain);
        PutRequest wrong;
        wrong.checkCapabilities = false;
        // A well-formed ETag that differs from the stored object's; a provider that honours
        // If-Match refuses this write.
        wrong.ifMatch = quoteEtag(std::string(32, '0'));
        bool provisional = false;
        try {
          putObject(match, body, wrong);
          problems.push_back("provider ignores If-Match");
        } catch (const PreconditionFailed&) {
          // Only half the proof: a provider might refuse each If-Match, so a write with the right
          // ETag has to succeed too.
          provisional = true;
        }
        if (provisional) {
          std::optional<std::string> etag = first.etag;
          if (!etag) {
            if (auto stored = head(match)) etag = stored->etag;
          }
          result.supportsIfMatch = true;
          // If neither the write nor the HEAD gave an ETag, support rests on the refusal alone.
          if (etag) {
            PutRequest right;
            right.checkCapabilities = false;
            right.ifMatch = etag;
            try {
              // Goes through the retry with a bare ETag in putObject, so a provider that wants no
              // quotes passes, and the store remembers it.
              putObject(match, body, right);
            } catch (const PreconditionFailed&) {
              problems.push_back("provider refuses a matching If-Match");
              result.supportsIfMatch = false;
            }
          }
        }
      } catch (const UnsupportedCondition&) {
        problems.push_back("provider rejects If-Match");
        result.supportsIfMatch = false;
      } catch (const StoreException& e) {
        problems.push_back("If-Match write failed: " + describeStoreException(e));
        // Takes back the flag, which may already be set when the matching write fails.
        result.supportsIfMatch = false;
      }
      quietDelete(match);
    }
  } catch (...) {
    // Reached by errors that are not store errors; the first probe object is removed before they
    // pass on.
    quietDelete(key);
    throw;
  }
  return summed();
}

bool S3ObjectStore::createBucket() {
  RequestOptions options;
  // Declared outside the block because options.body only views it and send runs later.
  std::string xml;
  // S3 expects no location document for us-east-1, and "auto" names no place to put in one.
  if (config_.region() != "us-east-1" && config_.region() != "auto") {
    xml = createBucketXml(config_.region());
    options.body = asBytes(xml);
    options.headers["content-type"] = "application/xml";
  }
  try {
    send("PUT", options);
    return true;
  } catch (const StoreException& e) {
    // False means that the name is taken. BucketAlreadyExists can also stand for another account's
    // bucket, so false does not prove access.
    if (e.status() == 409 && (e.code() == "BucketAlreadyOwnedByYou" || e.code() == "BucketAlreadyExists")) {
      return false;
    }
    throw;
  }
}

}  // namespace ombrel::storage
