/*
 * Plays an S3 service over HTTP in front of an in-memory object store. Requests enter handle(),
 * which applies the delay, logs what was asked and serves queued failures; unsigned ones then take
 * the public branch, while signed or presigned ones have their signature computed again and
 * compared before the store is used. Fault switches and bucket settings are shared with the
 * server's threads under mutex_, the request log and the per-file counts under locks of their own.
 * Store exceptions become S3 error answers at the end, where a finished answer can also be cut
 * short.
 */
#include "testing/src/s3_stand_in.h"

#include <thread>

#include <pugixml.hpp>
#include "core_base/src/markup_escape.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <tuple>

#include "core_base/src/base64.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/public_access.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/sigv4.h"

namespace ombrel::testing {

using namespace ombrel::storage;

namespace {

void xmlAnswer(httplib::Response& res, int status, const std::string& xml) {
  res.status = status;
  res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml, "application/xml");
}

// Only the message is escaped. `extra` is ready-made XML that goes inside the Error element, such
// as the server's time.
void errorAnswer(httplib::Response& res, int status, const std::string& code, const std::string& message,
                 const std::string& extra = "") {
  xmlAnswer(res, status,
            "<Error><Code>" + code + "</Code><Message>" + markupEscaped(message) + "</Message>" + extra +
                "</Error>");
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
    --e;
  return std::string(text.substr(b, e - b));
}

// Null means the parameter is absent; one without a value gives a pointer to an empty string,
// which is how flags such as "uploads" are recognised. The pointer is into `query` and lasts only
// as long as that does.
const std::string* param(const QueryParams& query, const std::string& name) {
  for (const auto& [n, v] : query) {
    if (n == name) return &v;
  }
  return nullptr;
}

// "Credential=...,  SignedHeaders=..., Signature=..." into its three values.
std::optional<std::array<std::string, 3>> readAuthorization(const std::string& header) {
  const std::string algorithm = "AWS4-HMAC-SHA256 ";
  if (!header.starts_with(algorithm)) return std::nullopt;
  std::array<std::string, 3> parts;
  const char* names[] = {"Credential=", "SignedHeaders=", "Signature="};
  for (int i = 0; i < 3; ++i) {
    // Each value runs to the next comma or the end of the header. The signed header names are
    // separated by semicolons, so they stay together.
    auto at = header.find(names[i]);
    if (at == std::string::npos) return std::nullopt;
    auto start = at + std::strlen(names[i]);
    auto end = header.find(',', start);
    parts[i] = trim(header.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return parts;
}

// Turns the compact form YYYYMMDDTHHMMSSZ, 16 characters long, into YYYY-MM-DDTHH:MM:SSZ for the
// ISO parser. Another length gives nullopt.
std::optional<int64_t> readAmzDate(const std::string& text) {
  if (text.size() != 16) return std::nullopt;
  return parseIso8601(text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2) + "T" +
                      text.substr(9, 2) + ":" + text.substr(11, 2) + ":" + text.substr(13, 2) + "Z");
}

// Sends `count` bytes of an object from `from` on, out of the store's own bytes: a copy per request would
// count against a download measured in this process, in its memory and on its cores, which a real
// server's never does. A repeating object's unit is sent over and over.
void sendShared(httplib::Response& res, std::shared_ptr<const Bytes> bytes, size_t from, size_t count,
                const std::string& type) {
  // Also keeps the modulo below from dividing by zero when the object holds no bytes.
  if (count == 0 || bytes->empty()) {
    res.set_content(std::string(), type);
    return;
  }
  res.set_content_provider(
      count, type,
      [bytes = std::move(bytes), from, count](size_t offset, size_t size, httplib::DataSink& sink) {
        // The provider is called until `count` bytes are out, and a call writes at most up to the
        // end of the unit. With a unit of 4 bytes, from 6 and count 5, the first call starts at 2
        // and writes 2 bytes; the next starts at 0 and writes the remaining 3. The captured
        // shared_ptr keeps the bytes alive after handle() has returned.
        const size_t at = (from + offset) % bytes->size();
        return sink.write(reinterpret_cast<const char*>(bytes->data()) + at,
                          std::min({size, count - offset, bytes->size() - at}));
      });
}

// How a signed request is turned down: the HTTP status, the S3 error code and any further XML for
// the Error element.
struct Refusal {
  int status;
  std::string code;
  std::string extra;
};

}  // namespace

S3StandIn::S3StandIn() : S3StandIn(Options{}) {}

// The store is given the same clock that serverNowMs() reads, but without the server offset, which
// shifts only the times this class works out itself.
S3StandIn::S3StandIn(Options options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock::instance()),
      store_(std::make_unique<MemoryObjectStore>(
          MemoryObjectStore::Options{.supportsConditionalWrites = options_.conditionalWrites,
                                     .clock = &clock_,
                                     .partBytesKeptUpTo = options_.partBytesKeptUpTo})) {
  // Wraps handle() so that the time a request spends there, injected delay included, counts as in
  // flight for its file.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    // "/<bucket>/files/<id>/<object>": counted by file id while the request is handled.
    std::string file;
    // For bucket "b" the prefix is "/b/files/", 9 characters, so "/b/files/7/x" gives the id "7".
    // Other paths leave `file` empty and aren't counted.
    std::string prefix = "/" + options_.bucket + "/files/";
    if (req.path.rfind(prefix, 0) == 0)
      file = req.path.substr(prefix.size(), req.path.find('/', prefix.size()) - prefix.size());
    if (!file.empty()) {
      std::lock_guard lock(inFlightMutex_);
      // The peak can rise only when a file gets its first request; parallel requests for one file
      // count as one.
      if (++filesInFlight_[file] == 1)
        peakFilesInFlight_ = std::max(peakFilesInFlight_, static_cast<int>(filesInFlight_.size()));
    }
    handle(req, res);
    if (!file.empty()) {
      std::lock_guard lock(inFlightMutex_);
      // Erased at zero, because the map's size stands for the number of files in flight.
      if (--filesInFlight_[file] == 0) filesInFlight_.erase(file);
    }
  };
  // One handler takes all paths, as bucket and key are worked out in handle(). The HTTP library
  // sends HEAD requests to the Get handlers too.
  server_.server().Get(".*", handler);
  server_.server().Put(".*", handler);
  server_.server().Post(".*", handler);
  server_.server().Delete(".*", handler);
  // Bodies of up to 8 GiB are accepted.
  server_.server().set_payload_max_length(size_t{1} << 33);
  server_.start(options_.cpus);
}

S3StandIn::~S3StandIn() {
  // Stopped first, since the handlers use the members that are destroyed afterwards.
  server_.stop();
}

// Each queued failure answers one request, oldest first, whatever the request is and before its
// signature is looked at. Calls add to the queue.
void S3StandIn::failNext(int count, int status, std::string code) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i)
    failures_.emplace_back(status, code);
}

// Holds for each PUT to the key, parts and copies included, until clearFaults().
void S3StandIn::failWritesOf(const std::string& key, int status, std::string code) {
  std::lock_guard lock(mutex_);
  failingWrites_[key] = {status, std::move(code)};
}

// Clears the three kinds of injected failure only; the delay, a pending lost answer and the other
// switches stay as they are.
void S3StandIn::clearFaults() {
  std::lock_guard lock(mutex_);
  failures_.clear();
  failuresWithin200_.clear();
  failingWrites_.clear();
}

// Setting the seed restarts the sequence of delays; a maximum of 0 turns them off.
void S3StandIn::delayAnswers(int maxMs, uint64_t seed) {
  std::lock_guard lock(mutex_);
  maxDelayMs_ = maxMs;
  delaySeed_ = seed;
}

void S3StandIn::loseNextAnswer() {
  std::lock_guard lock(mutex_);
  loseNext_ = true;
}

// Used up only by copies and completions, so the entries wait in the queue while other requests
// pass.
void S3StandIn::failNextWithin200(int count, std::string code) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i)
    failuresWithin200_.push_back(code);
}

void S3StandIn::setListingPageSize(int entries) {
  std::lock_guard lock(mutex_);
  // At least 1, as pageLimit() clamps between 1 and this value.
  listingPageSize_ = std::max(1, entries);
}

void S3StandIn::refuseQuotedIfMatch(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseQuoted_ = refuse;
}

void S3StandIn::ignoreNextRange() {
  std::lock_guard lock(mutex_);
  ignoreRange_ = true;
}

// The time the clients are shown and judged by: the Date header, the expiry of presigned links and
// upload forms, and the allowed clock skew.
int64_t S3StandIn::serverNowMs() const {
  return clock_.nowMs() + serverOffsetMs_.load();
}

// Without an object lock text the bucket answers 404 to that query.
void S3StandIn::setKeeping(std::string versioningXml, std::optional<std::string> objectLockXml) {
  std::lock_guard lock(mutex_);
  versioningXml_ = std::move(versioningXml);
  objectLockXml_ = std::move(objectLockXml);
}

int S3StandIn::peakFilesInFlight() const {
  std::lock_guard lock(inFlightMutex_);
  return peakFilesInFlight_;
}

std::vector<S3StandIn::Seen> S3StandIn::seen() const {
  std::lock_guard lock(seenMutex_);
  return seen_;
}

// The order of the steps matters: a request is counted, delayed and logged first, so ones that are
// then failed or refused show up as well. The one-shot switches are taken only after the signature
// has been accepted.
void S3StandIn::handle(const httplib::Request& req, httplib::Response& res) {
  ++requests_;
  int delayMs = 0;
  {
    std::lock_guard lock(mutex_);
    // The seed advances under the lock, so parallel requests draw different steps of one sequence.
    if (maxDelayMs_ > 0) {
      // A splitmix step: cheap, and the same seed gives the same delays.
      uint64_t z = (delaySeed_ += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      // The + 1 makes the maximum itself possible: with 20 the delay is between 0 and 20 ms.
      delayMs = static_cast<int>((z ^ (z >> 31)) % static_cast<uint64_t>(maxDelayMs_ + 1));
    }
  }
  // Slept outside the lock, otherwise one delayed request would hold up the others.
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  {
    std::lock_guard lock(seenMutex_);
    seen_.push_back(Seen{req.method, req.target, req.get_header_value("Referer"),
                         req.get_header_value("Origin"), req.get_header_value("Cookie"),
                         req.get_header_value("Range")});
  }
  // Ranges are answered here, not by the HTTP library; and S3 sends objects as they are, never compressed.
  const_cast<httplib::Request&>(req).ranges.clear();
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
  res.set_header("Date", formatHttpDate(serverNowMs()));
  std::string rawPath = req.target.substr(0, req.target.find('?'));
  std::string rawQuery =
      req.target.find('?') == std::string::npos ? "" : req.target.substr(req.target.find('?') + 1);
  QueryParams query;
  // "a=1&b&c=" gives a with "1", and b and c with empty values. Pairs are split before decoding,
  // so an escaped '&' or '=' stays part of its name or value. A name that can't be decoded is kept
  // as sent, a value that can't becomes empty.
  for (size_t start = 0; start < rawQuery.size();) {
    size_t amp = rawQuery.find('&', start);
    std::string pair = rawQuery.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = pair.find('=');
    std::string name = percentDecode(pair.substr(0, eq)).value_or(pair.substr(0, eq));
    std::string value = eq == std::string::npos ? "" : percentDecode(pair.substr(eq + 1)).value_or("");
    if (!pair.empty()) query.emplace_back(name, value);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  std::string path = percentDecode(rawPath).value_or(rawPath);
  {
    std::lock_guard lock(mutex_);
    // One entry per request, taken ahead of the bucket and signature checks.
    if (!failures_.empty()) {
      auto [status, code] = failures_.front();
      failures_.pop_front();
      errorAnswer(res, status, code, "injected failure");
      return;
    }
  }
  std::string bucketPrefix = "/" + options_.bucket;
  std::string key;
  // With or without the closing slash, the path then means the bucket and `key` stays empty.
  bool bucketLevel = path == bucketPrefix || path == bucketPrefix + "/";
  if (!bucketLevel) {
    if (!path.starts_with(bucketPrefix + "/")) {
      errorAnswer(res, 404, "NoSuchBucket", "The specified bucket does not exist");
      return;
    }
    key = path.substr(bucketPrefix.size() + 1);
  }
  if (req.method == "PUT") {
    std::lock_guard lock(mutex_);
    if (auto fault = failingWrites_.find(key); fault != failingWrites_.end()) {
      errorAnswer(res, fault->second.first, fault->second.second, "injected failure");
      return;
    }
  }
  // Describes this server the way a client would be set up, for the check of the upload form
  // against its policy.
  S3Config config(*parseUrl(endpoint()), options_.region, options_.bucket, options_.accessKey,
                  options_.secretKey, true);
  std::string authorization = req.get_header_value("Authorization");
  bool presigned = param(query, "X-Amz-Signature") != nullptr;

  // Unsigned requests: public reads and browser uploads.
  if (authorization.empty() && !presigned) {
    if (req.method == "POST" && bucketLevel) {
      FormFields fields;
      Bytes file;
      // The part named "file" is the object's content; the others are the form's fields, which the
      // policy check needs to see.
      for (const auto& [name, part] : req.files) {
        if (name == "file") {
          file = toBytes(part.content);
        } else {
          fields.emplace_back(name, part.content);
        }
      }
      // 0 means accepted, and another value is the HTTP status to refuse with.
      if (int refused = checkPostForm(config, fields, static_cast<int64_t>(file.size()), serverNowMs())) {
        errorAnswer(res, refused, refused == 400 ? "InvalidPolicyDocument" : "AccessDenied",
                    "upload refused");
        return;
      }
      const std::string* target = nullptr;
      for (const auto& [n, v] : fields) {
        if (n == "key") target = &v;
      }
      try {
        store_->put(*target, file);
      } catch (const StoreException&) {
        errorAnswer(res, 400, "InvalidArgument", "bad key");
        return;
      }
      res.status = 204;
      return;
    }
    if ((req.method == "GET" || req.method == "HEAD") && !key.empty()) {
      // The object's bytes are shared, not copied: each range of a large object costs only its own bytes.
      auto shared = store_->anonymousGetShared(MemoryObjectStore::publicBaseUrl() + "/" +
                                               rawPath.substr(bucketPrefix.size() + 1));
      // The store answers for a URL under its own public address, so the still escaped key was put
      // behind that base and the bucket's name left out.
      AnonymousResponse& answer = shared.response;
      if (answer.status == 200) {
        for (const auto& [n, v] : answer.headers) {
          // The content type is given together with the body below; set here too, it would be sent
          // twice.
          if (n != "content-type") res.set_header(n, v);
        }
        res.set_header("Accept-Ranges", "bytes");
        // A browser seeking in a public video asks for byte ranges, as it would of S3.
        std::string range = req.get_header_value("Range");
        const int64_t length = shared.size;
        int64_t first = 0;
        int64_t end = length - 1;
        // Only a single range is cut out. A list with a comma, like a HEAD, is answered for the
        // whole object with 200.
        if (req.method == "GET" && range.starts_with("bytes=") && range.find(',') == std::string::npos) {
          auto dash = range.find('-');
          std::optional<int64_t> from, last;
          try {
            // "bytes=" takes 6 characters, so a dash at position 6 means that no start was given.
            if (dash > 6) from = std::stoll(range.substr(6, dash - 6));
            if (dash != std::string::npos && dash + 1 < range.size())
              last = std::stoll(range.substr(dash + 1));
          } catch (const std::exception&) {
            from.reset();
            last.reset();
          }
          // A range without a start counts from the end: "bytes=-500" of 2000 bytes becomes 1500
          // to 1999. Asking for more than there is starts at 0.
          if (!from && last) {
            from = std::max<int64_t>(0, length - *last);
            last = length - 1;
          }
          // The end is inclusive and clipped to the object: "bytes=0-9999" of 2000 bytes ends at
          // 1999.
          end = last ? std::min(*last, length - 1) : length - 1;
          // Unreadable numbers have left `from` empty, so they get 416 as well. So does each range
          // of an empty object, as no start lies below a length of 0.
          if (!from || *from >= length || end < *from) {
            res.set_header("Content-Range", "bytes */" + std::to_string(length));
            errorAnswer(res, 416, "InvalidRange", "The requested range is not satisfiable");
            return;
          }
          first = *from;
          res.status = 206;
          res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end) + "/" +
                                              std::to_string(length));
        } else {
          res.status = 200;
        }
        const std::string& type = answer.headers["content-type"];
        // Both ends are inclusive, hence the + 1. An empty object has end -1 and so a count of 0.
        const auto count = static_cast<size_t>(end - first + 1);
        if (req.method == "HEAD" && count > 0) {
          // Headers only, with the length the body would have.
          res.set_content_provider(count, type, [](size_t, size_t, httplib::DataSink&) { return false; });
          return;
        }
        sendShared(res, std::move(shared.bytes), static_cast<size_t>(first), count, type);
        return;
      }
      // Refusals other than 404 are all reported as 403.
      errorAnswer(res, answer.status == 404 ? 404 : 403, answer.status == 404 ? "NoSuchKey" : "AccessDenied",
                  "Access Denied");
      return;
    }
    // An unsigned listing, answered only when the memory store's switches open it.
    if (req.method == "GET" && key.empty() &&
        store_->anonymousGet(MemoryObjectStore::publicBaseUrl() + "/").status == 200) {
      xmlAnswer(res, 200, "<ListBucketResult></ListBucketResult>");
      return;
    }
    errorAnswer(res, 403, "AccessDenied", "Access Denied");
    return;
  }

  // Signed requests: check the signature before anything else.
  auto refusal = [&]() -> std::optional<Refusal> {
    // Built from the decoded path, so the signature has to cover the canonical escaping of the
    // key, however the client wrote it in the URL.
    std::string canonical = canonicalPath(path);
    std::string host = req.get_header_value("Host");
    if (presigned) {
      const std::string* credential = param(query, "X-Amz-Credential");
      const std::string* date = param(query, "X-Amz-Date");
      const std::string* expires = param(query, "X-Amz-Expires");
      const std::string* signature = param(query, "X-Amz-Signature");
      if (!credential || !date || !expires) return Refusal{403, "AccessDenied", ""};
      if (!credential->starts_with(options_.accessKey + "/")) return Refusal{403, "InvalidAccessKeyId", ""};
      auto at = readAmzDate(*date);
      if (!at) return Refusal{403, "AccessDenied", ""};
      // The date is in milliseconds and the lifetime in seconds: 900 adds 900,000 ms. The link
      // still works at the very moment of its expiry.
      if (*at + std::stoll(*expires) * 1000 < serverNowMs()) return Refusal{403, "AccessDenied", ""};
      // Date, expiry and credentials reach presignUrl as arguments, so only the request's own
      // parameters are passed on as query.
      QueryParams rest;
      for (const auto& [n, v] : query) {
        if (!n.starts_with("X-Amz-")) rest.emplace_back(n, v);
      }
      // Receives the signature by itself, which saves picking it out of the URL.
      SigV4Trace trace;
      presignUrl("http", host, req.method, canonical, rest, options_.accessKey, options_.secretKey,
                 options_.region, *at, std::stoll(*expires), &trace);
      if (trace.signature != *signature) return Refusal{403, "SignatureDoesNotMatch", ""};
      return std::nullopt;
    }
    auto parts = readAuthorization(authorization);
    if (!parts) return Refusal{400, "AuthorizationHeaderMalformed", ""};
    if (!(*parts)[0].starts_with(options_.accessKey + "/")) return Refusal{403, "InvalidAccessKeyId", ""};
    auto at = readAmzDate(req.get_header_value("x-amz-date"));
    if (!at) return Refusal{403, "AccessDenied", ""};
    // 15 minutes, 900,000 ms, in either direction. The answer carries the server's time, from
    // which a client can work out its offset.
    if (std::llabs(*at - serverNowMs()) > 15 * 60'000) {
      return Refusal{403, "RequestTimeTooSkewed",
                     "<ServerTime>" + isoSeconds(serverNowMs()) + "</ServerTime>"};
    }
    std::string payload = req.get_header_value("x-amz-content-sha256");
    HeaderMap signedHeaders;
    std::string list = (*parts)[1];
    // Collects the headers the client says it signed, with the values that arrived. One that is
    // listed but absent can't be verified and is refused.
    for (size_t start = 0; start <= list.size();) {
      size_t semi = list.find(';', start);
      std::string name = list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      // These three go to signRequest as arguments of their own: host, date and payload hash.
      if (name != "host" && name != "x-amz-date" && name != "x-amz-content-sha256") {
        if (!req.has_header(name.c_str())) return Refusal{403, "SignatureDoesNotMatch", ""};
        signedHeaders[name] = req.get_header_value(name.c_str());
      }
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    auto expected = signRequest(options_.accessKey, signedHeaders, host, req.method, canonical, payload,
                                query, options_.region, options_.secretKey, *at);
    // The whole header is compared as text, so the order and spacing of its parts count as well as
    // the signature.
    if (expected.headers["authorization"] != authorization) return Refusal{403, "SignatureDoesNotMatch", ""};
    // The signature covers only the hash the client announced; this compares that hash with the
    // body that arrived, unless the client declared its payload unsigned.
    if (payload != kUnsignedPayload && payload != payloadHash(asBytes(req.body))) {
      return Refusal{400, "XAmzContentSHA256Mismatch", ""};
    }
    return std::nullopt;
  }();
  if (refusal) {
    errorAnswer(res, refusal->status, refusal->code, "request refused", refusal->extra);
    return;
  }

  bool lose = false, ignoreRange = false, refuseQuoted = false;
  int pageSize = 1000;
  {
    std::lock_guard lock(mutex_);
    // Copies and completions answer 200 before their work is done, so a failure comes in the body.
    const bool answersEarly = (req.method == "PUT" && req.has_header("x-amz-copy-source")) ||
                              (req.method == "POST" && param(query, "uploadId"));
    if (answersEarly && !failuresWithin200_.empty()) {
      errorAnswer(res, 200, failuresWithin200_.front(),
                  "We encountered an internal error. Please try again.");
      failuresWithin200_.pop_front();
      return;
    }
    // The swap reads and clears the switch in one step under the lock, so exactly one request gets
    // it.
    std::swap(lose, loseNext_);
    refuseQuoted = refuseQuoted_;
    pageSize = listingPageSize_;
    // Taken only by a GET that asks for a range, so other requests don't use the switch up.
    if (req.method == "GET" && req.has_header("Range")) std::swap(ignoreRange, ignoreRange_);
  }
  // A missing limit counts as 1000. With a page size of 2, an asked limit of 50 gives 2; an asked
  // 0 gives 1.
  auto pageLimit = [&](const char* name) {
    const std::string* asked = param(query, name);
    int limit = asked ? std::atoi(asked->c_str()) : 1000;
    return std::clamp(limit, 1, pageSize);
  };
  // Store errors arrive as exceptions and are turned into answers by the catch clauses at the end,
  // as are numbers that std::stoi or std::stoll can't read.
  try {
    if (bucketLevel) {
      if (req.method == "GET" && param(query, "versioning")) {
        // setKeeping() may replace these texts while the server is running.
        std::lock_guard lock(mutex_);
        xmlAnswer(res, 200, versioningXml_);
      } else if (req.method == "GET" && param(query, "object-lock")) {
        std::lock_guard lock(mutex_);
        if (!objectLockXml_) {
          errorAnswer(res, 404, "ObjectLockConfigurationNotFoundError",
                      "Object Lock configuration does not exist for this bucket");
        } else {
          xmlAnswer(res, 200, *objectLockXml_);
        }
      } else if (req.method == "GET" && param(query, "policy")) {
        std::lock_guard lock(mutex_);
        if (!policy_) {
          errorAnswer(res, 404, "NoSuchBucketPolicy", "The bucket policy does not exist");
        } else {
          res.status = 200;
          res.set_content(*policy_, "application/json");
        }
      } else if (req.method == "PUT" && param(query, "policy")) {
        // The store's policy names its bucket "memory", so the object ARNs are rewritten for it;
        // the search is for the ARN with its closing slash.
        std::string translated = req.body;
        std::string arn = "arn:aws:s3:::" + options_.bucket + "/";
        for (size_t at = translated.find(arn); at != std::string::npos; at = translated.find(arn, at)) {
          translated.replace(at, arn.size(), "arn:aws:s3:::memory/");
        }
        // Called before policy_ is set: if the store throws, the previous text stays in place.
        store_->putBucketPolicy(translated);
        std::lock_guard lock(mutex_);
        // The text as received, so that reading the policy back gives the client its own bucket
        // name.
        policy_ = req.body;
        res.status = 204;
      } else if (req.method == "DELETE" && param(query, "policy")) {
        store_->deleteBucketPolicy();
        std::lock_guard lock(mutex_);
        policy_.reset();
        res.status = 204;
      } else if (req.method == "GET" && param(query, "uploads")) {
        const std::string* prefix = param(query, "prefix");
        const std::string* keyMarker = param(query, "key-marker");
        const std::string* idMarker = param(query, "upload-id-marker");
        auto uploads = store_->listMultipartUploads(prefix ? *prefix : "");
        // Ordered by key and then upload id, because the markers below resume at a position in
        // exactly this order.
        std::sort(uploads.begin(), uploads.end(), [](const PendingMultipart& a, const PendingMultipart& b) {
          return std::tie(a.key, a.uploadId) < std::tie(b.key, b.uploadId);
        });
        // After the markers: later keys, or later uploads of the marker's key when an upload marker is given.
        std::erase_if(uploads, [&](const PendingMultipart& u) {
          // With markers b and 2, the uploads (a, 9) and (b, 2) go while (b, 3) and (c, 1) stay.
          // With the key marker alone, all uploads of b go.
          if (!keyMarker || keyMarker->empty()) return false;
          if (u.key != *keyMarker) return u.key < *keyMarker;
          return !idMarker || u.uploadId <= *idMarker;
        });
        const size_t limit = static_cast<size_t>(pageLimit("max-uploads"));
        const bool truncated = uploads.size() > limit;
        if (truncated) uploads.resize(limit);
        std::string xml = "<ListMultipartUploadsResult><Bucket>" + options_.bucket + "</Bucket>";
        for (const auto& upload : uploads) {
          xml += "<Upload><Key>" + markupEscaped(upload.key) + "</Key><UploadId>" + upload.uploadId +
                 "</UploadId><Initiated>" + isoSeconds(upload.initiatedMs.value_or(0)) +
                 "</Initiated></Upload>";
        }
        // The markers name the last upload sent; the next request skips up to and including it, so
        // nothing is repeated or left out.
        if (truncated) {
          xml += "<NextKeyMarker>" + markupEscaped(uploads.back().key) +
                 "</NextKeyMarker><NextUploadIdMarker>" + markupEscaped(uploads.back().uploadId) +
                 "</NextUploadIdMarker>";
        }
        xmlAnswer(res, 200,
                  xml + "<IsTruncated>" + (truncated ? "true" : "false") +
                      "</IsTruncated></ListMultipartUploadsResult>");
      } else if (req.method == "GET") {
        const std::string* prefix = param(query, "prefix");
        const std::string* maxKeys = param(query, "max-keys");
        ListOptions options;
        if (auto* s = param(query, "start-after")) options.startAfter = *s;
        if (auto* d = param(query, "delimiter")) options.delimiter = *d;
        // At least 1. Text that isn't a number throws and ends as a 400.
        if (maxKeys) options.maxKeys = std::max(1, std::stoi(*maxKeys));
        auto page = store_->list(prefix ? *prefix : "", options);
        std::string xml = "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>" +
                          options_.bucket + "</Name><Prefix>" + markupEscaped(prefix ? *prefix : "") +
                          "</Prefix>";
        for (const auto& o : page.objects) {
          xml += "<Contents><Key>" + markupEscaped(o.key) + "</Key><LastModified>" +
                 isoSeconds(o.modifiedMs.value_or(0)) + "</LastModified><ETag>" +
                 markupEscaped(o.etag.value_or("")) + "</ETag><Size>" + std::to_string(o.size) +
                 "</Size></Contents>";
        }
        for (const auto& p : page.commonPrefixes)
          xml += "<CommonPrefixes><Prefix>" + markupEscaped(p) + "</Prefix></CommonPrefixes>";
        xml += std::string("<IsTruncated>") + (page.truncated ? "true" : "false") + "</IsTruncated>";
        xmlAnswer(res, 200, xml + "</ListBucketResult>");
      } else if (req.method == "POST" && param(query, "delete")) {
        // S3 takes a multi-object delete only with a digest of its body.
        std::string md5Header = req.get_header_value("Content-MD5");
        // Header names are compared in lower case, as HTTP gives their case no meaning. Any name
        // of this family satisfies the requirement.
        bool checksummed = false;
        for (const auto& [name, value] : req.headers) {
          std::string lowered = name;
          std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
          checksummed = checksummed || lowered.starts_with("x-amz-checksum-");
        }
        if (md5Header.empty() && !checksummed) {
          errorAnswer(res, 400, "InvalidRequest", "Missing required header for this request: Content-MD5");
          return;
        }
        // The header holds the base64 form of the 16 digest bytes, so the body's own digest is
        // encoded the same way before comparing.
        if (!md5Header.empty() && md5Header != base64Encode(md5(asBytes(req.body)))) {
          errorAnswer(res, 400, "BadDigest", "The Content-MD5 you specified did not match what we received.");
          return;
        }
        pugi::xml_document doc;
        if (!doc.load_buffer(req.body.data(), req.body.size())) {
          errorAnswer(res, 400, "MalformedXML", "malformed");
          return;
        }
        std::vector<std::string> keys;
        for (auto object : doc.child("Delete").children("Object"))
          keys.push_back(object.child_value("Key"));
        store_->deleteMany(keys);
        xmlAnswer(res, 200, "<DeleteResult></DeleteResult>");
      } else if (req.method == "PUT") {
        // A PUT without a query known above is an attempt to create the bucket, which exists
        // already.
        errorAnswer(res, 409, "BucketAlreadyOwnedByYou", "already yours");
      } else {
        errorAnswer(res, 405, "MethodNotAllowed", "not here");
      }
    } else if (req.method == "GET" || req.method == "HEAD") {
      if (const std::string* uploadId = param(query, "uploadId")) {
        const std::string* marker = param(query, "part-number-marker");
        const int after = marker ? std::atoi(marker->c_str()) : 0;
        auto parts = store_->listParts(key, *uploadId);
        // With a page size of 2, parts 1, 2 and 3 come as 1 and 2 with marker 2, and the request
        // after 2 gets part 3.
        std::erase_if(parts, [&](const StoredPart& part) { return part.partNumber <= after; });
        const size_t limit = static_cast<size_t>(pageLimit("max-parts"));
        const bool truncated = parts.size() > limit;
        if (truncated) parts.resize(limit);
        std::string xml = "<ListPartsResult>";
        for (const auto& part : parts) {
          xml += "<Part><PartNumber>" + std::to_string(part.partNumber) + "</PartNumber><ETag>" +
                 markupEscaped(part.etag) + "</ETag><Size>" + std::to_string(part.size) + "</Size></Part>";
        }
        if (truncated)
          xml +=
              "<NextPartNumberMarker>" + std::to_string(parts.back().partNumber) + "</NextPartNumberMarker>";
        xmlAnswer(
            res, 200,
            xml + "<IsTruncated>" + (truncated ? "true" : "false") + "</IsTruncated></ListPartsResult>");
        return;
      }
      std::string range = req.get_header_value("Range");
      // True when the whole object goes out uncut: no answer to lose, and either no range or one
      // to be ignored.
      bool plainAnswer = !lose && (range.empty() || ignoreRange);
      if (req.method == "HEAD" && plainAnswer) {
        // Headers only: the object's bytes are not copied out of the store.
        auto info = store_->head(key);
        if (!info) objectNotFound().raise();
        res.status = 200;
        res.set_header("ETag", *info->etag);
        res.set_header("Last-Modified", formatHttpDate(info->modifiedMs.value_or(0)));
        // Announces the object's size as the content length; the provider has nothing to send,
        // since a HEAD answer has no body.
        res.set_content_provider(static_cast<size_t>(info->size), "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
      }
      if (!plainAnswer && !range.empty() && !ignoreRange && range.starts_with("bytes=")) {
        auto dash = range.find('-');
        int64_t first = std::stoll(range.substr(6, dash - 6));
        std::optional<int64_t> last;
        if (dash + 1 < range.size()) last = std::stoll(range.substr(dash + 1));
        auto [bytes, info] = store_->getShared(key);
        const int64_t length = info.size;
        // The end is inclusive and clipped: "bytes=10-99" of a 50-byte object ends at 49 and sends
        // 40 bytes.
        const int64_t end = last ? std::min(*last, length - 1) : length - 1;
        if (first < 0 || first >= length || end < first) {
          errorAnswer(res, 416, "InvalidRange", "The requested range is not satisfiable");
        } else {
          res.set_header("ETag", *info.etag);
          res.set_header("Last-Modified", formatHttpDate(info.modifiedMs.value_or(0)));
          res.status = 206;
          res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end) + "/" +
                                              std::to_string(length));
          sendShared(res, bytes, static_cast<size_t>(first), static_cast<size_t>(end - first + 1),
                     "application/octet-stream");
        }
      } else {
        // Streams from the store's shared bytes, as the range branch does.
        if (plainAnswer) {
          auto [bytes, info] = store_->getShared(key);
          res.set_header("ETag", *info.etag);
          res.set_header("Last-Modified", formatHttpDate(info.modifiedMs.value_or(0)));
          res.status = 200;
          sendShared(res, bytes, 0, static_cast<size_t>(info.size), "application/octet-stream");
          return;
        }
        // Reached when the answer is to be lost or the range isn't in "bytes=" form. Here the
        // object is copied into the response instead of being streamed.
        auto whole = store_->getObject(key);
        res.set_header("ETag", *whole.info.etag);
        res.set_header("Last-Modified", formatHttpDate(whole.info.modifiedMs.value_or(0)));
        res.status = 200;
        res.set_content(toString(whole.bytes), "application/octet-stream");
      }
    } else if (req.method == "PUT") {
      std::string source = req.get_header_value("x-amz-copy-source");
      std::string sourceKey;
      if (!source.empty()) {
        // The source arrives escaped as "/bucket/key", and it has to name this server's bucket.
        std::string decoded = percentDecode(source).value_or(source);
        if (!decoded.starts_with("/" + options_.bucket + "/")) {
          errorAnswer(res, 400, "InvalidArgument", "bad copy source");
          return;
        }
        // Skips the bucket's name and the slashes on both sides of it: for bucket "b", "/b/k" is
        // cut at 3.
        sourceKey = decoded.substr(options_.bucket.size() + 2);
      }
      const std::string* uploadId = param(query, "uploadId");
      const std::string* partNumber = param(query, "partNumber");
      if (uploadId && partNumber) {
        // `bytes` is only a view, so the buffer it may point to is declared out here to live until
        // the part has been stored.
        Bytes copied;
        ByteView bytes = asBytes(req.body);
        if (!sourceKey.empty()) {
          std::string range = req.get_header_value("x-amz-copy-source-range");
          auto dash = range.find('-');
          // "bytes=" is 6 characters, so the first number starts there and the second one behind
          // the dash.
          copied = store_->get(sourceKey, std::stoll(range.substr(6, dash - 6)),
                               std::stoll(range.substr(dash + 1)));
          bytes = copied;
        }
        auto part = store_->uploadPart(key, *uploadId, std::stoi(*partNumber), bytes);
        // A copied part reports its ETag in an XML body, an uploaded one in a header.
        if (!sourceKey.empty()) {
          xmlAnswer(res, 200,
                    "<CopyPartResult><ETag>" + markupEscaped(part.etag) + "</ETag></CopyPartResult>");
        } else {
          res.status = 200;
          res.set_header("ETag", part.etag);
        }
      } else if (!sourceKey.empty()) {
        bool publicRead = req.get_header_value("x-amz-acl") == "public-read";
        auto info = store_->copy(sourceKey, key, 0, publicRead);
        xmlAnswer(res, 200,
                  "<CopyObjectResult><ETag>" + markupEscaped(*info.etag) + "</ETag></CopyObjectResult>");
      } else {
        PutOptions options;
        options.contentType = req.has_header("Content-Type") ? req.get_header_value("Content-Type")
                                                             : "application/octet-stream";
        options.publicRead = req.get_header_value("x-amz-acl") == "public-read";
        // "*" asks that the key be written only if it doesn't exist yet.
        if (req.get_header_value("If-None-Match") == "*") options.ifNoneMatch = true;
        if (req.has_header("If-Match")) {
          std::string value = req.get_header_value("If-Match");
          // Answers as if the condition had failed, though the store wasn't asked, so the object
          // stays as it was.
          if (refuseQuoted && value.starts_with("\"")) {
            errorAnswer(res, 412, "PreconditionFailed",
                        "At least one of the pre-conditions you specified did not hold");
            return;
          }
          options.ifMatch = value;
        }
        std::optional<std::string> cacheControl;
        if (req.has_header("Cache-Control")) cacheControl = req.get_header_value("Cache-Control");
        // A Cache-Control header selects the store call that takes such a value; other uploads go
        // through the plain put.
        ObjectInfo info = cacheControl ? store_->putLinkObject(key, asBytes(req.body), *cacheControl,
                                                               options.contentType, options.publicRead)
                                       : store_->put(key, asBytes(req.body), options);
        res.status = 200;
        res.set_header("ETag", *info.etag);
      }
    } else if (req.method == "POST") {
      // "uploads" opens a multipart upload and "uploadId" completes one; the id returned here ties
      // the later calls together.
      if (param(query, "uploads")) {
        auto id = store_->createMultipartUpload(key);
        xmlAnswer(res, 200,
                  "<InitiateMultipartUploadResult><Bucket>" + options_.bucket + "</Bucket><Key>" +
                      markupEscaped(key) + "</Key><UploadId>" + id +
                      "</UploadId></InitiateMultipartUploadResult>");
      } else if (const std::string* uploadId = param(query, "uploadId")) {
        pugi::xml_document doc;
        if (!doc.load_buffer(req.body.data(), req.body.size())) {
          errorAnswer(res, 400, "MalformedXML", "malformed");
          return;
        }
        std::vector<PartEtag> parts;
        // Parts are passed on in the order the body lists them, without sorting. A part number
        // that can't be read becomes 0.
        for (auto part : doc.child("CompleteMultipartUpload").children("Part")) {
          parts.push_back({std::atoi(part.child_value("PartNumber")), part.child_value("ETag")});
        }
        auto info = store_->completeMultipartUpload(key, *uploadId, parts);
        xmlAnswer(res, 200,
                  "<CompleteMultipartUploadResult><Key>" + markupEscaped(key) + "</Key><ETag>" +
                      markupEscaped(*info.etag) + "</ETag></CompleteMultipartUploadResult>");
      } else {
        errorAnswer(res, 405, "MethodNotAllowed", "not here");
      }
    } else if (req.method == "DELETE") {
      // With an uploadId the pending upload is dropped and the stored object of that key isn't
      // touched.
      if (const std::string* uploadId = param(query, "uploadId")) {
        store_->abortMultipartUpload(key, *uploadId);
      } else {
        store_->deleteObject(key);
      }
      res.status = 204;
    }
  } catch (const ObjectNotFound&) {
    errorAnswer(res, 404, "NoSuchKey", "The specified key does not exist.");
  } catch (const PreconditionFailed&) {
    errorAnswer(res, 412, "PreconditionFailed",
                "At least one of the pre-conditions you specified did not hold");
  } catch (const UnsupportedCondition&) {
    errorAnswer(res, 501, "NotImplemented",
                "A header you provided implies functionality that is not implemented");
  } catch (const StoreException& e) {
    // Errors that bring their own status and code keep them; the rest are reported as a 400.
    errorAnswer(res, e.status().value_or(400), e.code().value_or("InvalidRequest"), e.message());
  } catch (const std::exception&) {
    // Last, for what is no store error, such as a number in a header or query that can't be
    // parsed.
    errorAnswer(res, 400, "InvalidRequest", "request not understood");
  }
  // Comes after the catch clauses, so an error answer is cut as well. A change made in the store
  // stands, and a client that repeats the request meets its own earlier write.
  if (lose) {
    // The work is done; the answer is cut short so the client never sees it.
    cutAnswerShort(res);
  }
}

}  // namespace ombrel::testing
