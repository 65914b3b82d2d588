/*
 * Keeps objects in Dropbox over its HTTP API, with keys turned into paths by pathOf. Metadata
 * calls go through rpc, uploads through contentCall and reads through downloadRequest, all sent by
 * http_; errorFor turns a refusal into a typed exception. put sends small bodies in one call and
 * larger ones through putStream and finishSession, while multipart uploads keep their state in the
 * upload id and part etags. When a request was repeated, put, uploadPart and finishSession check
 * whether the earlier attempt had landed. list cuts pages from one sorted listing held in stash_.
 */
#include "core_storage/src/dropbox/dropbox_object_store.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core_base/src/utf16.h"
#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/chunk_reader.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/store_names.h"

namespace ombrel::storage {

namespace {

constexpr int64_t kDropboxTimeoutMs = 60'000;
constexpr int64_t kListingLimit = 2'000;
constexpr size_t kDeleteBatch = 1'000;
constexpr int64_t kDeleteJobLimitMs = 120'000;
constexpr int64_t kFirstDeleteWaitMs = 500;
constexpr size_t kViewSlice = 1'048'576;
constexpr int64_t kLongestDeleteWaitMs = 5'000;

// One chunk, then the end.
class OneChunk final : public ByteStream {
 public:
  explicit OneChunk(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::optional<Bytes> next() override {
    if (done_) return std::nullopt;
    done_ = true;
    return std::move(bytes_);
  }
  void cancel() override { done_ = true; }

 private:
  Bytes bytes_;
  bool done_ = false;
};

std::string pathOf(std::string_view key) {
  return "/" + StoreNames::pathOfKey(key);
}

StoreException noDropboxPublicObjects() {
  return StoreException("Dropbox has no public objects", std::nullopt, "NotImplemented");
}

// A JSON number as a whole number, truncated and kept within ±2^62 so that sums and
// differences of two stay in range; none for anything else.
std::optional<int64_t> clampedWholeNumber(const Json& object, const char* name) {
  constexpr int64_t kLimit = int64_t{1} << 62;
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), kLimit));
  if (it->is_number_integer()) return std::clamp<int64_t>(it->get<int64_t>(), -kLimit, kLimit);
  double d = it->get<double>();
  // clamp passes NaN through, and converting NaN to an integer is undefined. Infinities are caught
  // by the clamp, whose bound 4.6e18 lies just under 2^62.
  if (std::isnan(d)) return std::nullopt;
  return static_cast<int64_t>(std::clamp(d, -4.6e18, 4.6e18));
}

bool isOk(int status) {
  return status >= 200 && status < 300;
}

}  // namespace

std::string dropboxApiArg(const Json& argument) {
  static const char* const hex = "0123456789abcdef";
  std::u16string units = toUtf16(compactJson(argument));
  std::string out;
  out.reserve(units.size());
  for (char16_t unit : units) {
    if (unit >= 0x20 && unit <= 0x7E) {
      out += static_cast<char>(unit);
    } else {
      out += "\\u";
      out += hex[(unit >> 12) & 15];
      out += hex[(unit >> 8) & 15];
      out += hex[(unit >> 4) & 15];
      out += hex[unit & 15];
    }
  }
  return out;
}

// Keeps the leading segments of error_summary up to the first that is empty or starts with a dot:
// path/not_found/.. becomes path/not_found. A body that is no JSON or lacks the field gives an
// empty text, which the callers' searches then do not match.
std::string dropboxErrorSummary(ByteView body) {
  auto json = jsonAnswer(body);
  std::string summary = json ? jsonText(*json, "error_summary").value_or("") : "";
  std::string out;
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t slash = summary.find('/', start);
    std::string segment =
        summary.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment.empty() || segment[0] == '.') break;
    if (!first) out += '/';
    out += segment;
    first = false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// Hashes each block of kBlockSize bytes on its own and appends its digest to digests_; how the
// caller splits the input makes no difference. Between calls inBlock_ stays below kBlockSize, and
// block_ exists exactly while inBlock_ is above 0.
void DropboxContentHasher::update(ByteView bytes) {
  while (!bytes.empty()) {
    size_t n = std::min(bytes.size(), kBlockSize - inBlock_);
    // Created only when a byte arrives, so input that ends on a block boundary adds no digest of
    // an empty block.
    if (!block_) block_ = std::make_unique<Sha256>();
    block_->update(bytes.first(n));
    inBlock_ += n;
    bytes = bytes.subspan(n);
    if (inBlock_ == kBlockSize) {
      Bytes digest = block_->finish();
      digests_.insert(digests_.end(), digest.begin(), digest.end());
      block_.reset();
      inBlock_ = 0;
    }
  }
}

// Closes a partial last block and hashes the joined digests. kBlockSize + 1 bytes give two
// digests, the second over one byte; no bytes give the hash of an empty list. digests_ is not
// cleared, so a hasher serves one content.
std::string DropboxContentHasher::finish() {
  if (inBlock_ > 0) {
    Bytes digest = block_->finish();
    block_.reset();
    digests_.insert(digests_.end(), digest.begin(), digest.end());
    inBlock_ = 0;
  }
  return sha256Hex(digests_);
}

std::string dropboxContentHash(ByteView bytes) {
  DropboxContentHasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

// Looks for correct_offset in the error, then in the member that .tag names, three levels at most.
// For an error {".tag": "lookup_failed", "lookup_failed": {"correct_offset": 4096}} the second
// round returns 4096. The value is not checked against the upload's size here; putStream does
// that.
std::optional<int64_t> dropboxCorrectOffset(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto it = json.find("error");
  if (it == json.end()) return std::nullopt;
  const Json* current = &*it;
  for (int depth = 0; depth < 3; ++depth) {
    if (!current->is_object()) return std::nullopt;
    auto offset = current->find("correct_offset");
    if (offset != current->end() && isJsonInteger(*offset)) {
      if (offset->is_number_unsigned()) {
        return static_cast<int64_t>(std::min<uint64_t>(offset->get<uint64_t>(), INT64_MAX));
      }
      return offset->get<int64_t>();
    }
    auto tag = jsonText(*current, ".tag");
    if (!tag) return std::nullopt;
    auto inner = current->find(*tag);
    if (inner == current->end()) return std::nullopt;
    current = &*inner;
  }
  return std::nullopt;
}

// Splits an id made of c, the part size, a dot and the session id, as createMultipartUpload builds
// it. The first dot divides, so the session part may hold dots: c100.ab.c gives 100 and ab.c.
// Anything malformed is reported as an unknown upload.
std::pair<int64_t, std::string> parseDropboxUploadId(std::string_view uploadId) {
  auto noSuchUpload = [] { return StoreException("no such upload", 404, "NoSuchUpload"); };
  size_t dot = uploadId.find('.');
  if (dot == std::string_view::npos || dot < 2 || uploadId[0] != 'c') throw noSuchUpload();
  auto size = decimalDigits(uploadId.substr(1, dot - 1));
  if (!size || *size <= 0) throw noSuchUpload();
  return {*size, std::string(uploadId.substr(dot + 1))};
}

// Reads back the length that uploadPart put into the etag: dbx-3-500 gives 500, provided the part
// is listed as number 3. An etag of another form or number gives nothing, which completion treats
// as an invalid part.
std::optional<int64_t> dropboxPartSize(const PartEtag& part) {
  std::string tag = normalizeEtag(part.etag);
  if (!tag.starts_with("dbx-")) return std::nullopt;
  size_t dash = tag.find('-', 4);
  if (dash == std::string::npos) return std::nullopt;
  auto partNumber = decimalDigits(std::string_view(tag).substr(4, dash - 4));
  auto length = decimalDigits(std::string_view(tag).substr(dash + 1));
  if (!partNumber || !length || *partNumber != part.partNumber) return std::nullopt;
  return length;
}

bool isDropboxExpiredToken(int, ByteView body) {
  // Malformed bytes cannot be part of either word, so the raw bytes serve as the decoded text.
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  return text.find("expired_access_token") != std::string_view::npos ||
         text.find("invalid_access_token") != std::string_view::npos;
}

// Turns one listing answer into objects. Entries that are not files, have no usable path or do not
// map back to a key are skipped, while a body without an entries array throws.
DropboxListPage readDropboxListPage(ByteView body) {
  auto json = jsonAnswer(body);
  if (!json || !json->is_object() || !json->contains("entries") || !(*json)["entries"].is_array()) {
    throw StoreException("listing was not a listing");
  }
  DropboxListPage page;
  for (const auto& entry : (*json)["entries"]) {
    if (jsonText(entry, ".tag") != "file") continue;
    auto path = jsonText(entry, "path_display");
    if (!path) path = jsonText(entry, "path_lower");
    if (!path || !path->starts_with("/")) continue;
    auto key = StoreNames::keyOfPath(std::string_view(*path).substr(1));
    if (!key) continue;
    page.objects.push_back(DropboxObjectStore::infoOf(*key, entry));
  }
  auto more = json->find("has_more");
  page.hasMore = more != json->end() && *more == true;
  if (page.hasMore) {
    page.cursor = jsonText(*json, "cursor");
    // Stopping here without an error would pass a partial listing off as a full one.
    if (!page.cursor) throw StoreException("listing truncated without a cursor");
  }
  return page;
}

// Works out free space by kind of allocation; an unknown kind leaves free unset, and used may be
// unset as well. Free space stops at 0 when more is used than allocated.
std::optional<StoreSpace> readDropboxSpace(ByteView body) {
  auto json = jsonAnswer(body);
  if (!json || !json->is_object()) return std::nullopt;
  std::optional<int64_t> used = clampedWholeNumber(*json, "used");
  std::optional<int64_t> free;
  auto allocation = json->find("allocation");
  if (allocation != json->end() && allocation->is_object()) {
    auto tag = jsonText(*allocation, ".tag");
    auto allocated = clampedWholeNumber(*allocation, "allocated");
    if (tag == "individual" && allocated && used) {
      free = std::max<int64_t>(*allocated - *used, 0);
    } else if (tag == "team" && allocated) {
      int64_t teamUsed = clampedWholeNumber(*allocation, "used").value_or(used.value_or(0));
      free = std::max<int64_t>(*allocated - teamUsed, 0);
      auto ownShare = clampedWholeNumber(*allocation, "user_within_team_space_allocated");
      // A member's own share can be tighter than what the team has left. With 1000 allocated and
      // 700 used by the team, 300 are left; a share of 200 with 150 used lowers that to 50. A
      // share below 1 sets no limit.
      if (ownShare && *ownShare >= 1 && used) free = std::min(*free, std::max<int64_t>(*ownShare - *used, 0));
    }
  }
  return StoreSpace{used, free};
}

std::optional<Json> DropboxObjectStore::Answer::json() const {
  return jsonAnswer(body);
}

DropboxObjectStore::DropboxObjectStore(DropboxConfig config,
                                       OAuthSession::RefreshTokenCallback onRefreshToken)
    : DropboxObjectStore(std::move(config), std::move(onRefreshToken), Options{}) {}

DropboxObjectStore::DropboxObjectStore(DropboxConfig config,
                                       OAuthSession::RefreshTokenCallback onRefreshToken, Options options)
    : config_(std::move(config)),
      clock_(options.clock ? *options.clock : SystemClock::instance()),
      tracker_(clock_),
      stash_(clock_),
      api_(std::move(options.apiBase)),
      content_(std::move(options.contentBase)) {
  // A client given in the options is borrowed and must outlive the store; close leaves it alone.
  if (options.client) {
    client_ = options.client;
  } else {
    ownedClient_ = std::make_unique<HttpClient>(clock_);
    client_ = ownedClient_.get();
  }
  session_ =
      std::make_unique<OAuthSession>(options.tokenEndpoint, config_.clientId(), std::nullopt,
                                     std::move(onRefreshToken), *client_, clock_, config_.refreshToken());
  http_ = std::make_unique<ProviderHttp>(*client_, clock_);
  http_->timeoutMs = kDropboxTimeoutMs;
  http_->idleTimeoutMs = kDropboxTimeoutMs;
  http_->attempts = options.attempts;
  http_->onResponse = [this](const HeaderMap& headers) { tracker_.observe(headers); };
  http_->bearer = [this](bool refresh) { return session_->accessToken(refresh); };
  http_->isExpiredToken = isDropboxExpiredToken;
}

DropboxObjectStore::~DropboxObjectStore() = default;

void DropboxObjectStore::close() {
  if (ownedClient_) ownedClient_->close();
}

StoreCapabilities DropboxObjectStore::capabilities() const {
  return StoreCapabilities{
      true, true, true, kPartSize, kPartSize, 262'143, true, kMaxObjectSize, std::chrono::seconds(604'800)};
}

// Maps a refusal to the exception types that callers tell apart. The order counts: status first,
// then the 409 summaries, where an earlier match wins. Without key a not_found stays a general
// failure, and a conflict means a failed condition only when conditional is set. t is the summary
// or, when there is none, Http and the status, such as Http500.
std::unique_ptr<StoreException> DropboxObjectStore::errorFor(int status, ByteView body,
                                                             const std::optional<std::string>& key,
                                                             bool conditional) {
  std::string s = dropboxErrorSummary(body);
  std::string t = s.empty() ? "Http" + std::to_string(status) : s;
  auto has = [&](std::string_view part) { return s.find(part) != std::string::npos; };
  if (status == 401) {
    std::string code = t;
    if (auto json = jsonAnswer(body); json && json->is_object()) {
      auto error = json->find("error");
      if (error != json->end()) code = jsonText(*error, ".tag").value_or(t);
    }
    return std::make_unique<StoreAuthFailure>("Dropbox refused the sign-in", 401, code);
  }
  if (status == 403) return std::make_unique<StoreAuthFailure>("Dropbox refused access", 403, t);
  if (status == 429 || status >= 500) {
    return std::make_unique<StoreUnavailable>("Dropbox asked to try again", status, t);
  }
  if (status != 409) return std::make_unique<StoreException>("request failed", status, t);
  if (has("insufficient_space")) return std::make_unique<StoreFull>("not enough space", 409, t);
  // Must come before the wider test for not_found below: a lost upload session would otherwise be
  // reported as a missing object.
  if (has("lookup_failed/not_found") || s.starts_with("not_found")) {
    return std::make_unique<StoreException>("no such upload", 409, "NoSuchUpload");
  }
  if (has("not_found") && key) return std::make_unique<ObjectNotFound>(objectNotFound());
  if (has("conflict") && key && conditional)
    return std::make_unique<PreconditionFailed>(preconditionFailed());
  if (has("disallowed_name") || has("malformed_path")) {
    return std::make_unique<StoreException>("Dropbox refused the name", 409, "InvalidKey");
  }
  if (has("too_many_write_operations")) {
    return std::make_unique<StoreUnavailable>("Dropbox asked to try again", 409, t);
  }
  return std::make_unique<StoreException>("request failed", 409, t);
}

// Builds the object's description from file metadata. rev serves as the etag, which put sends back
// in its update mode. Callers pass an empty object when a success had no readable body; then only
// the key is known and size is 0.
ObjectInfo DropboxObjectStore::infoOf(const std::string& key, const Json& metadata) {
  ObjectInfo info;
  info.key = key;
  info.size = clampedWholeNumber(metadata, "size").value_or(0);
  info.etag = jsonText(metadata, "rev");
  if (auto modified = jsonText(metadata, "server_modified")) info.modifiedMs = parseIso8601(*modified);
  return info;
}

DropboxObjectStore::Answer DropboxObjectStore::rpc(const std::string& route, const Json& argument,
                                                   int* attempts) {
  ProviderRequest request;
  request.method = "POST";
  request.url = api_ + route;
  request.headers["content-type"] = "application/json";
  std::string text = compactJson(argument);
  request.body = Bytes(text.begin(), text.end());
  request.authorized = true;
  auto response = http_->sendBuffered(request, nullptr, [attempts](int n) {
    if (attempts) *attempts = n;
  });
  return Answer{response.status, std::move(response.headers), std::move(response.body)};
}

// The argument travels in a header because the body carries the bytes. attempts, if given,
// receives the last attempt number reported, and a value above 1 tells the caller that an earlier
// try may have taken effect. From 262144 bytes on, bytes is not copied and has to stay valid until
// the call returns.
DropboxObjectStore::Answer DropboxObjectStore::contentCall(const std::string& route, const Json& argument,
                                                           ByteView bytes, const AbortSignal* abort,
                                                           int* attempts,
                                                           const std::function<void(int64_t)>& onSent) {
  ProviderRequest request;
  request.method = "POST";
  request.url = content_ + route;
  request.headers["content-type"] = "application/octet-stream";
  request.headers["dropbox-api-arg"] = dropboxApiArg(argument);
  request.authorized = true;
  if (bytes.size() >= 262'144) {
    // Large bodies go out as a stream over the caller's bytes, without another copy.
    request.bodyOpener = [bytes] { return std::make_unique<ViewStream>(bytes, kViewSlice); };
    request.bodyLength = static_cast<int64_t>(bytes.size());
  } else {
    request.body = Bytes(bytes.begin(), bytes.end());
  }
  auto response = http_->sendBuffered(
      request, abort,
      [attempts](int n) {
        if (attempts) *attempts = n;
      },
      onSent);
  return Answer{response.status, std::move(response.headers), std::move(response.body)};
}

ProviderRequest DropboxObjectStore::downloadRequest(const std::string& key, std::optional<int64_t> start,
                                                    std::optional<int64_t> end) const {
  ProviderRequest request;
  request.method = "POST";
  request.url = content_ + "files/download";
  request.headers["dropbox-api-arg"] = dropboxApiArg(Json{{"path", pathOf(key)}});
  if (auto range = rangeHeader(start, end)) request.headers["range"] = *range;
  request.authorized = true;
  return request;
}

Bytes DropboxObjectStore::get(const std::string& key, std::optional<int64_t> start,
                              std::optional<int64_t> end) {
  return getObject(key, start, end).bytes;
}

ObjectData DropboxObjectStore::getObject(const std::string& key, std::optional<int64_t> start,
                                         std::optional<int64_t> end) {
  auto response = http_->sendBuffered(downloadRequest(key, start, end));
  if (response.status == 416) throw StoreException("range not satisfiable", 416);
  if (!isOk(response.status)) raiseStoreError(errorFor(response.status, response.body, key));
  std::optional<Json> metadata;
  if (auto it = response.headers.find("dropbox-api-result"); it != response.headers.end()) {
    metadata = parseJson(it->second);
    if (metadata && !metadata->is_object()) metadata.reset();
  }
  Bytes bytes = std::move(response.body);
  // 200 instead of 206 means the range was ignored and the body is the whole object, so the cut
  // happens here. A 206 body is already cut.
  if (response.status == 200 && (start || end)) bytes = sliceRange(bytes, start, end);
  ObjectInfo info = metadata ? infoOf(key, *metadata) : ObjectInfo{key, 0, std::nullopt, std::nullopt};
  // The size of the bytes returned, not of the object: a read of 10 bytes out of 500 gives 10.
  info.size = static_cast<int64_t>(bytes.size());
  return ObjectData{std::move(bytes), std::move(info)};
}

std::unique_ptr<ByteStream> DropboxObjectStore::openRead(const std::string& key, std::optional<int64_t> start,
                                                         std::optional<int64_t> end) {
  auto response = http_->send(downloadRequest(key, start, end));
  if (response.status == 416) throw StoreException("range not satisfiable", 416);
  if (!isOk(response.status)) raiseStoreError(errorFor(response.status, response.body, key));
  std::unique_ptr<ByteStream> body =
      response.stream ? std::move(response.stream) : std::make_unique<OneChunk>(std::move(response.body));
  body = guardBody(std::move(body));
  if (response.status == 200 && (start || end)) {
    // The server ignored the range: read everything and cut it here.
    Bytes whole;
    while (auto chunk = body->next())
      whole.insert(whole.end(), chunk->begin(), chunk->end());
    return std::make_unique<OneChunk>(sliceRange(whole, start, end));
  }
  return body;
}

std::optional<Json> DropboxObjectStore::metadata(const std::string& key) {
  auto answer = rpc("files/get_metadata", Json{{"path", pathOf(key)}});
  if (!answer.ok()) {
    auto error = errorFor(answer.status, answer.body, key);
    // A missing object is an answer here, not a failure; a folder at that path gives nothing as
    // well.
    if (dynamic_cast<ObjectNotFound*>(error.get())) return std::nullopt;
    raiseStoreError(error);
  }
  auto json = answer.json();
  if (!json || jsonText(*json, ".tag") != "file") return std::nullopt;
  return json;
}

std::optional<ObjectInfo> DropboxObjectStore::head(const std::string& key) {
  auto json = metadata(key);
  if (!json) return std::nullopt;
  return infoOf(key, *json);
}

// Writes in one call up to kSingleUploadLimit and through an upload session above it. ifNoneMatch
// only creates, ifMatch only replaces the given revision, and with neither the object is
// overwritten. If both are set, the single call follows ifNoneMatch.
ObjectInfo DropboxObjectStore::put(const std::string& key, ByteView bytes, const PutOptions& options) {
  std::string path = pathOf(key);
  if (options.publicRead) {
    checkPublicKey(key);
    throw noDropboxPublicObjects();
  }
  bool conditional = options.ifNoneMatch || options.ifMatch.has_value();
  if (static_cast<int64_t>(bytes.size()) > kSingleUploadLimit) {
    // finishSession commits only with add or overwrite, so a revision cannot be required there.
    if (options.ifMatch) throw UnsupportedCondition("conditional write unsupported");
    return putStream(
        key, static_cast<int64_t>(bytes.size()),
        [bytes](int64_t offset) {
          // A view from the asked offset, so a resumed upload needs no copy; bytes stays valid
          // because putStream returns only when it is done.
          return std::make_unique<ViewStream>(bytes.subspan(static_cast<size_t>(offset)), kViewSlice);
        },
        PutStreamOptions{.ifNoneMatch = options.ifNoneMatch});
  }
  Json mode = "overwrite";
  if (options.ifNoneMatch) {
    mode = "add";
  } else if (options.ifMatch) {
    mode = Json{{".tag", "update"}, {"update", normalizeEtag(*options.ifMatch)}};
  }
  // Sent along so that Dropbox can refuse damaged bytes, and used again below to recognise a write
  // that had landed.
  std::string hash = dropboxContentHash(bytes);
  Json argument{{"path", path},
                {"mode", mode},
                {"autorename", false},
                {"mute", true},
                {"strict_conflict", conditional},
                {"content_hash", hash}};
  int attempts = 0;
  auto answer = contentCall("files/upload", argument, bytes, nullptr, &attempts);
  if (answer.ok()) {
    auto json = answer.json();
    return infoOf(key, json && json->is_object() ? *json : Json::object());
  }
  auto error = errorFor(answer.status, answer.body, key, conditional);
  // With a condition, a repeated request can meet the object that its own first attempt wrote and
  // be refused. Without this check a successful create would be reported as a failed condition.
  if (dynamic_cast<PreconditionFailed*>(error.get()) && attempts > 1) {
    // An earlier attempt may have written the object: the same content means it did.
    if (auto stored = metadata(key); stored && jsonText(*stored, "content_hash") == hash) {
      return infoOf(key, *stored);
    }
  }
  // No object means that no revision can match, so ifMatch has failed.
  if (dynamic_cast<ObjectNotFound*>(error.get()) && options.ifMatch) throw preconditionFailed();
  raiseStoreError(error);
}

// Uploads size bytes through a session: start, appends of at most kAppendSize at explicit offsets,
// then finishSession, which makes the object appear. After a broken append the stream is opened
// anew at the offset to resume from, at most kMaxReopenings times, so open must give the same
// bytes for the same offset each time.
ObjectInfo DropboxObjectStore::putStream(const std::string& key, int64_t size, const StreamOpener& open,
                                         const PutStreamOptions& options) {
  // The result is dropped; the call is here to refuse a bad key before a session is started.
  pathOf(key);
  if (size > kMaxObjectSize)
    throw StoreException("object too large for Dropbox", std::nullopt, "EntityTooLarge");
  auto started = contentCall("files/upload_session/start", Json{{"close", false}}, {}, options.abort);
  if (!started.ok()) raiseStoreError(errorFor(started.status, started.body, key));
  auto startJson = started.json();
  auto sessionId = startJson ? jsonText(*startJson, "session_id") : std::nullopt;
  if (!sessionId) throw StoreException("upload session without an id");

  auto reader = std::make_unique<ChunkReader>(open(0));
  struct CancelOnExit {
    // A reference to the pointer, so that whichever reader is current gets cancelled when an
    // exception leaves the function. The reset after the loop leaves it nothing to do.
    std::unique_ptr<ChunkReader>& reader;
    ~CancelOnExit() {
      if (reader) reader->cancel();
    }
  } cancelOnExit{reader};
  int64_t offset = 0;
  int reopenings = 0;
  // The content hash follows the bytes in order the first time they are read; a resume past
  // what was read leaves it unknown.
  DropboxContentHasher hasher;
  int64_t hashedUpTo = 0;
  bool hashKnown = true;
  while (offset < size) {
    if (options.abort && options.abort->aborted()) throw WriteAborted();
    Bytes chunk = reader->read(static_cast<size_t>(std::min(size - offset, kAppendSize)));
    if (chunk.empty()) throw StoreException("stream ended early", std::nullopt, "SizeMismatch");
    int64_t chunkEnd = offset + static_cast<int64_t>(chunk.size());
    // Bytes sent again after a resume must be hashed once. With 100 hashed and a chunk covering 60
    // to 160, the first 40 are skipped and hashedUpTo becomes 160. A chunk starting at 120 would
    // leave a gap, so the hash is given up.
    if (hashKnown && chunkEnd > hashedUpTo) {
      if (offset > hashedUpTo) {
        hashKnown = false;
      } else {
        hasher.update(ByteView(chunk).subspan(static_cast<size_t>(hashedUpTo - offset)));
        hashedUpTo = chunkEnd;
      }
    }
    Json argument{{"cursor", {{"session_id", *sessionId}, {"offset", offset}}}, {"close", false}};
    std::optional<int64_t> resume;
    try {
      auto answer = contentCall("files/upload_session/append_v2", argument, chunk, options.abort, nullptr,
                                options.onSent);
      if (answer.ok()) {
        offset = chunkEnd;
        continue;
      }
      auto json = answer.json();
      // An append may have landed although its answer was lost; the repeat is then refused with
      // the offset Dropbox has reached, and the upload goes on from there. An offset outside 0 to
      // size, or none, ends the upload with the error.
      resume = json ? dropboxCorrectOffset(*json) : std::nullopt;
      if (!resume || reopenings >= kMaxReopenings || *resume < 0 || *resume > size) {
        raiseStoreError(errorFor(answer.status, answer.body, key));
      }
    } catch (const StoreNetworkFailure&) {
      if (reopenings >= kMaxReopenings) throw;
      // Whether the chunk arrived is unknown. It is sent again from the same offset, and if it had
      // arrived, the refusal names the right one.
      resume = offset;
    }
    reader->cancel();
    reader = std::make_unique<ChunkReader>(open(*resume));
    ++reopenings;
    offset = *resume;
  }
  // Checked before the commit, so a source longer than announced leaves no object behind.
  if (reader->hasMore()) throw StoreException("stream ran long", std::nullopt, "SizeMismatch");
  reader->cancel();
  reader.reset();
  std::optional<std::string> hash;
  // Unset when a resume skipped bytes, even at the very end; finishSession then cannot recognise
  // an earlier commit. For size 0 the loop is skipped and the hash of no bytes is used.
  if (hashKnown && hashedUpTo == size) hash = hasher.finish();
  return finishSession(key, *sessionId, size, options.ifNoneMatch, hash);
}

// Commits the session as an object. The cursor's offset is the total length, and Dropbox refuses
// the commit when the session holds another number of bytes.
ObjectInfo DropboxObjectStore::finishSession(const std::string& key, const std::string& sessionId,
                                             int64_t size, bool createOnly,
                                             const std::optional<std::string>& contentHash) {
  Json argument{{"cursor", {{"session_id", sessionId}, {"offset", size}}},
                {"commit",
                 {{"path", pathOf(key)},
                  {"mode", createOnly ? "add" : "overwrite"},
                  {"autorename", false},
                  {"mute", true},
                  {"strict_conflict", createOnly}}}};
  int attempts = 0;
  auto answer = contentCall("files/upload_session/finish", argument, {}, nullptr, &attempts);
  if (answer.ok()) {
    auto json = answer.json();
    auto info = infoOf(key, json && json->is_object() ? *json : Json::object());
    if (info.size != size)
      throw StoreException("stored size differs from the parts", std::nullopt, "SizeMismatch");
    return info;
  }
  // Only putStream passes a hash; a completed multipart upload has none and goes straight to the
  // error handling.
  if (attempts > 1 && answer.status == 409 && contentHash) {
    // An earlier attempt may have committed: it did when the object holds exactly these bytes.
    auto stored = metadata(key);
    if (stored && clampedWholeNumber(*stored, "size") == size &&
        jsonText(*stored, "content_hash") == *contentHash) {
      return infoOf(key, *stored);
    }
  }
  if (dropboxErrorSummary(answer.body).find("incorrect_offset") != std::string::npos) {
    throw StoreException("the upload holds other bytes than its parts", 409, "InvalidPart");
  }
  raiseStoreError(errorFor(answer.status, answer.body, key, createOnly));
}

// Starts a concurrent session, which takes parts in any order. The id carries the part size, so
// uploadPart and completion can compute offsets with no record kept in the store.
std::string DropboxObjectStore::createMultipartUpload(const std::string& key) {
  pathOf(key);
  auto answer =
      contentCall("files/upload_session/start", Json{{"close", false}, {"session_type", "concurrent"}}, {});
  if (!answer.ok()) raiseStoreError(errorFor(answer.status, answer.body, key));
  auto json = answer.json();
  auto sessionId = json ? jsonText(*json, "session_id") : std::nullopt;
  if (!sessionId || sessionId->empty()) throw StoreException("upload session without an id");
  return "c" + std::to_string(kPartSize) + "." + *sessionId;
}

PartEtag DropboxObjectStore::uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                                        ByteView bytes) {
  auto [partSize, sessionId] = parseDropboxUploadId(uploadId);
  // Parts sit at fixed offsets: with part size 100, part 3 starts at 200. A larger part would run
  // into the next one's place.
  if (partNumber < 1 || static_cast<int64_t>(bytes.size()) > partSize) {
    throw StoreException("part does not fit this store's part size", 400, "InvalidPart");
  }
  // Once a part closes the session Dropbox takes no more appends, and parts of a concurrent session may
  // arrive in any order: only the completion closes it.
  Json argument{{"cursor", {{"session_id", sessionId}, {"offset", (partNumber - 1) * partSize}}},
                {"close", false}};
  int attempts = 0;
  auto answer = contentCall("files/upload_session/append_v2", argument, bytes, nullptr, &attempts);
  if (!answer.ok()) {
    std::string s = dropboxErrorSummary(answer.body);
    // After a repeat, these refusals mean that an earlier attempt had already written the part, so
    // it counts as stored. On a first attempt they are real errors.
    bool landedBefore = attempts >= 2 && (s.find("incorrect_offset") != std::string::npos ||
                                          s.find("closed") != std::string::npos ||
                                          s.find("concurrent_session_invalid_offset") != std::string::npos);
    if (!landedBefore) {
      // A not_found here means the session, which errorFor reports as an unknown upload; other
      // conflicts are blamed on the part.
      if (answer.status == 409 && !s.starts_with("not_found")) {
        throw StoreException("Dropbox refused the part", 409, "InvalidPart");
      }
      raiseStoreError(errorFor(answer.status, answer.body, key));
    }
  }
  // The etag carries number and length, not a digest of the bytes; completion takes the sizes from
  // it.
  return PartEtag{partNumber,
                  quoteEtag("dbx-" + std::to_string(partNumber) + "-" + std::to_string(bytes.size()))};
}

ObjectInfo DropboxObjectStore::completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                                       const std::vector<PartEtag>& given) {
  auto [partSize, sessionId] = parseDropboxUploadId(uploadId);
  std::vector<PartEtag> parts = given;
  std::stable_sort(parts.begin(), parts.end(),
                   [](const PartEtag& a, const PartEtag& b) { return a.partNumber < b.partNumber; });
  auto invalid = [] { return StoreException("invalid part", 400, "InvalidPart"); };
  std::vector<int64_t> sizes;
  for (const auto& part : parts) {
    auto length = dropboxPartSize(part);
    if (!length) throw invalid();
    sizes.push_back(*length);
  }
  // After sorting, the numbers must be exactly 1, 2, 3 and so on; a gap or a duplicate fails, as
  // the list 1, 3 meets 3 where 2 is due.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].partNumber != static_cast<int>(i) + 1) throw invalid();
  }
  // Every part but the last must be full. With part size 100, sizes 100, 100, 40 add up to 240,
  // while 100, 40, 100 would leave a hole from 140 to 200. Writing i + 1 keeps an empty list from
  // wrapping around.
  for (size_t i = 0; i + 1 < sizes.size(); ++i) {
    if (sizes[i] != partSize) throw invalid();
  }
  int64_t total = 0;
  for (int64_t s : sizes) {
    if (s > partSize) throw invalid();
    total += s;
  }
  // Every part is acknowledged now: close the session after them (a repeat that meets it closed is fine).
  Json argument{{"cursor", {{"session_id", sessionId}, {"offset", total}}}, {"close", true}};
  auto answer = contentCall("files/upload_session/append_v2", argument, {});
  if (!answer.ok() && dropboxErrorSummary(answer.body).find("closed") == std::string::npos) {
    raiseStoreError(errorFor(answer.status, answer.body, key));
  }
  return finishSession(key, sessionId, total, false);
}

void DropboxObjectStore::abortMultipartUpload(const std::string&, const std::string&) {
  // Dropbox drops unfinished sessions by itself.
}

// Copies, and if the target exists deletes it and tries once more, as copy_v2 does not overwrite.
// retried stops a second round: a target that appears again ends in the error.
ObjectInfo DropboxObjectStore::copyOnce(const std::string& sourceKey, const std::string& targetKey,
                                        bool retried) {
  Json argument{{"from_path", pathOf(sourceKey)},
                {"to_path", pathOf(targetKey)},
                {"autorename", false},
                {"allow_ownership_transfer", false}};
  auto answer = rpc("files/copy_v2", argument);
  if (answer.ok()) {
    auto json = answer.json();
    const Json* metadata = nullptr;
    if (json && json->is_object()) {
      auto it = json->find("metadata");
      if (it != json->end() && it->is_object()) metadata = &*it;
    }
    return infoOf(targetKey, metadata ? *metadata : Json::object());
  }
  std::string s = dropboxErrorSummary(answer.body);
  // Tested here because errorFor knows only the target key, while this refusal is about the
  // source.
  if (answer.status == 409 && s.starts_with("from_lookup")) throw objectNotFound();
  if (answer.status == 409 && s.starts_with("to/conflict") && !retried) {
    deleteObject(targetKey);
    return copyOnce(sourceKey, targetKey, true);
  }
  raiseStoreError(errorFor(answer.status, answer.body, targetKey));
}

ObjectInfo DropboxObjectStore::copy(const std::string& sourceKey, const std::string& targetKey, int64_t,
                                    bool publicRead) {
  if (publicRead) {
    checkPublicKey(targetKey);
    throw noDropboxPublicObjects();
  }
  return copyOnce(sourceKey, targetKey, false);
}

void DropboxObjectStore::deleteObject(const std::string& key) {
  auto answer = rpc("files/delete_v2", Json{{"path", pathOf(key)}});
  if (answer.ok()) return;
  auto error = errorFor(answer.status, answer.body, key);
  if (dynamic_cast<ObjectNotFound*>(error.get())) return;
  raiseStoreError(error);
}

void DropboxObjectStore::deleteMany(const std::vector<std::string>& keys) {
  // One bad key fails the whole call before any batch goes out.
  for (const auto& key : keys)
    pathOf(key);
  // 2500 keys go out as 1000, 1000 and 500. A batch that fails throws, and the batches after it
  // are not sent.
  for (size_t start = 0; start < keys.size(); start += kDeleteBatch) {
    size_t end = std::min(keys.size(), start + kDeleteBatch);
    deleteBatch(std::vector<std::string>(keys.begin() + static_cast<std::ptrdiff_t>(start),
                                         keys.begin() + static_cast<std::ptrdiff_t>(end)));
  }
}

// Starts a delete job and polls it to its end. The start answer may already be complete, so the
// loop looks at the answer in hand before it waits and asks again.
void DropboxObjectStore::deleteBatch(const std::vector<std::string>& keys) {
  if (keys.empty()) return;
  Json entries = Json::array();
  for (const auto& key : keys)
    entries.push_back(Json{{"path", pathOf(key)}});
  auto answer = rpc("files/delete_batch", Json{{"entries", entries}});
  if (!answer.ok()) raiseStoreError(errorFor(answer.status, answer.body, std::nullopt));
  std::optional<Json> json = answer.json();
  std::optional<std::string> jobId = json ? jsonText(*json, "async_job_id") : std::nullopt;
  int64_t deadline = clock_.nowMs() + kDeleteJobLimitMs;
  int64_t delay = kFirstDeleteWaitMs;
  auto nothingUsable = [] { return StoreException("delete batch answered nothing usable"); };
  while (true) {
    std::optional<std::string> tag = json ? jsonText(*json, ".tag") : std::nullopt;
    if (!tag) throw nothingUsable();
    if (*tag == "complete") {
      auto list = json->find("entries");
      if (list == json->end() || !list->is_array()) throw nothingUsable();
      std::vector<std::string> failures;
      for (const auto& entry : *list) {
        if (jsonText(entry, ".tag") != "failure") continue;
        auto failure = entry.find("failure");
        std::string text = failure == entry.end() ? "null" : compactJson(*failure);
        if (text.find("not_found") != std::string::npos) continue;
        failures.push_back(text.find("too_many_write_operations") != std::string::npos
                               ? "too_many_write_operations"
                               : "failure");
      }
      if (failures.empty()) return;
      std::string counts = std::to_string(failures.size()) + " of " + std::to_string(keys.size());
      if (std::all_of(failures.begin(), failures.end(),
                      [](const std::string& f) { return f == "too_many_write_operations"; })) {
        throw StoreUnavailable(counts + " deletes met contention", std::nullopt, "too_many_write_operations");
      }
      throw StoreException(counts + " deletes failed", std::nullopt, failures.front());
    }
    if (*tag == "failed") throw StoreException("delete batch failed", std::nullopt, "delete_batch_failed");
    if (*tag != "async_job_id" && *tag != "in_progress") throw nothingUsable();
    if (!jobId) throw StoreException("delete job without an id");
    // Tested before the wait, so the last wait may end after the deadline and one more check still
    // follows.
    if (clock_.nowMs() >= deadline)
      throw StoreUnavailable("delete job still running", std::nullopt, "in_progress");
    clock_.sleepFor(std::chrono::milliseconds(delay));
    // Waits run 500, 1000, 2000, 4000 and then 5000 ms.
    delay = std::min(2 * delay, kLongestDeleteWaitMs);
    auto check = rpc("files/delete_batch/check", Json{{"async_job_id", *jobId}});
    if (!check.ok()) raiseStoreError(errorFor(check.status, check.body, std::nullopt));
    json = check.json();
  }
}

// Collects the files below the folder, page by page, sorted by key as pageOfSorted's binary search
// needs. When the folder does not exist, or a file is in its place, the result is what was
// collected so far, which is nothing on the first call.
std::vector<ObjectInfo> DropboxObjectStore::listFolder(const std::string& folder) {
  std::vector<ObjectInfo> collected;
  auto sorted = [&] {
    std::sort(collected.begin(), collected.end(),
              [](const ObjectInfo& a, const ObjectInfo& b) { return compareObjectKeys(a.key, b.key) < 0; });
    return std::move(collected);
  };
  // Dropbox names the root by an empty path, not by a slash.
  Json argument{{"path", folder.empty() ? std::string() : pathOf(folder)},
                {"recursive", true},
                {"limit", kListingLimit},
                {"include_deleted", false},
                {"include_non_downloadable_files", false}};
  auto answer = rpc("files/list_folder", argument);
  while (true) {
    if (!answer.ok()) {
      auto error = errorFor(answer.status, answer.body, folder);
      if (dynamic_cast<ObjectNotFound*>(error.get()) ||
          dropboxErrorSummary(answer.body).find("not_folder") != std::string::npos) {
        return sorted();
      }
      raiseStoreError(error);
    }
    auto page = readDropboxListPage(answer.body);
    collected.insert(collected.end(), page.objects.begin(), page.objects.end());
    if (!page.hasMore) return sorted();
    const std::string cursor = *page.cursor;
    answer = rpc("files/list_folder/continue", Json{{"cursor", cursor}});
  }
}

// Lists the whole folder above the prefix once and cuts pages from it: prefix a/b lists folder a,
// and pageOfSorted drops what does not match. If the stash has no listing for startAfter, it is
// fetched again.
ListPage DropboxObjectStore::list(const std::string& prefix, const ListOptions& options) {
  auto sorted = stash_.take(prefix, options.delimiter, options.startAfter);
  if (!sorted) sorted = listFolder(folderOfPrefix(prefix));
  auto page = pageOfSorted(*sorted, options.delimiter, options.maxKeys, prefix, options.startAfter);
  stash_.keep(prefix, options.delimiter, page, std::move(*sorted));
  return page;
}

std::optional<StoreSpace> DropboxObjectStore::space() {
  auto answer = rpc("users/get_space_usage", nullptr);
  if (!answer.ok()) raiseStoreError(errorFor(answer.status, answer.body, std::nullopt));
  return readDropboxSpace(answer.body);
}

}  // namespace ombrel::storage
