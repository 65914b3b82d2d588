/*
 * Implements an object store on the app folder of a OneDrive through Microsoft Graph. Keys become
 * item addresses, and call() sends each buffered request and returns the status for the caller to
 * judge. Small writes are one PUT; large ones, and conditional ones with content, go through
 * uploadSession(), which sends slices in order and resumes where the service says. ContentCheck
 * hashes what was sent, so that landedAlready() can recognise a write whose answer was lost. Reads
 * follow a redirect to a download address without the bearer token, and listings are built by
 * lister_ from children().
 */
#include "core_storage/src/onedrive/onedrive_object_store.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core_base/src/utf16.h"
#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/chunk_reader.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/oauth_session.h"
#include "core_storage/src/common/store_names.h"
#include "core_storage/src/onedrive/quick_xor_hash.h"

namespace ombrel::storage {

namespace {

const char* const kAppFolder = "/v1.0/me/drive/special/approot";
const char* const kSelect = "$select=name,size,eTag,lastModifiedDateTime,file,folder";
const char* const kOctetStream = "application/octet-stream";
const char* const kJsonType = "application/json";

[[noreturn]] void raiseOneDrive(int status, ByteView body, const std::optional<std::string>& key,
                                bool conditional = false) {
  raiseStoreError(oneDriveError(status, body, key, conditional));
}

// Lets callers look up members without checking first: an answer that is no JSON object reads like
// one with every member missing.
Json objectOrEmpty(ByteView body) {
  auto json = jsonAnswer(body);
  return json && json->is_object() ? *json : Json::object();
}

// A JSON number as a whole number (fractions cut off), or none.
std::optional<int64_t> exactWholeNumber(const Json& value) {
  // An unsigned number also passes the integer test, so it has to be handled first; a value above
  // INT64_MAX would otherwise turn negative.
  if (value.is_number_unsigned()) {
    auto v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Converting a double outside the int64_t range is undefined, so the limits lie just inside
    // it. Within them 12.9 becomes 12.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<int64_t> memberNumber(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  return exactWholeNumber(*it);
}

// A text comes back without its JSON quotes and anything else in its JSON form, so an id sent as 3
// or as "3" gives the same map key.
std::string textForm(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

StoreException noOneDrivePublicObjects() {
  return StoreException("OneDrive has no public objects", std::nullopt, "NotImplemented");
}

StoreException sessionExpired() {
  return StoreException("upload session expired", 404, "NoSuchUpload");
}

}  // namespace

// ---- answer readers ----

ObjectInfo oneDriveInfoOf(const std::string& key, const Json& item) {
  // Missing members do not fail: the size falls back to 0 and the tag and time stay empty. Callers
  // that depend on the size compare it themselves.
  ObjectInfo info;
  info.key = key;
  if (!item.is_object()) return info;
  info.size = memberNumber(item, "size").value_or(0);
  info.etag = jsonText(item, "eTag");
  if (auto modified = jsonText(item, "lastModifiedDateTime")) info.modifiedMs = parseIso8601(*modified);
  return info;
}

OneDriveChildrenPage oneDriveChildrenPage(ByteView body, const std::string& folder) {
  auto json = jsonAnswer(body);
  if (!json) throw StoreException("listing was not JSON");
  auto value = json->is_object() ? json->find("value") : json->end();
  if (!json->is_object() || value == json->end() || !value->is_array()) {
    throw StoreException("listing was not a listing");
  }
  OneDriveChildrenPage page;
  for (const auto& element : *value) {
    // One odd element does not spoil a page; it is skipped, while an answer without a value array
    // is an error.
    if (!element.is_object()) continue;
    auto name = jsonText(element, "name");
    if (!name) continue;
    // Names in the drive are encoded key segments. One that does not decode, or decodes to
    // something with a slash, cannot be the last segment of a key and is left out.
    auto decoded = StoreNames::decodeSegment(*name);
    if (!decoded || decoded->find('/') != std::string::npos) continue;
    std::string path = folder.empty() ? *decoded : folder + "/" + *decoded;
    int64_t size = memberNumber(element, "size").value_or(0);
    auto folderFacet = element.find("folder");
    if (folderFacet != element.end() && folderFacet->is_object()) {
      TreeEntry entry;
      entry.isFolder = true;
      entry.path = path;
      // A size above zero proves content and a childCount of 0 proves there is none. Otherwise
      // hasContent stays unset, as with a folder of size 0 that has children, which may all be
      // empty folders.
      if (size > 0) {
        entry.hasContent = true;
      } else if (memberNumber(*folderFacet, "childCount") == 0) {
        entry.hasContent = false;
      }
      page.entries.push_back(std::move(entry));
    } else if (element.contains("file")) {
      TreeEntry entry;
      entry.path = path;
      entry.info = oneDriveInfoOf(path, element);
      entry.info->size = size;
      page.entries.push_back(std::move(entry));
    }
  }
  // An empty link counts as no link, so the caller's paging loop ends.
  if (auto next = jsonText(*json, "@odata.nextLink"); next && !next->empty()) page.nextLink = *next;
  return page;
}

std::map<std::string, OneDriveBatchAnswer> oneDriveBatchAnswers(ByteView body) {
  auto json = jsonAnswer(body);
  if (!json) throw StoreException("batch answer was not JSON");
  auto responses = json->is_object() ? json->find("responses") : json->end();
  if (!json->is_object() || responses == json->end() || !responses->is_array()) {
    throw StoreException("batch answer was not a batch answer");
  }
  std::map<std::string, OneDriveBatchAnswer> answers;
  for (const auto& response : *responses) {
    if (!response.is_object()) continue;
    auto id = response.find("id");
    if (id == response.end()) continue;
    OneDriveBatchAnswer answer;
    auto status = memberNumber(response, "status").value_or(0);
    // Limited before narrowing to int, so a huge number cannot wrap into a plausible status: 70000
    // becomes 999 and a missing status 0.
    answer.status = static_cast<int>(std::clamp<int64_t>(status, -1, 999));
    if (auto headers = response.find("headers"); headers != response.end() && headers->is_object()) {
      for (auto it = headers->begin(); it != headers->end(); ++it) {
        // Header names are case-insensitive, so the key is lowered before it is compared.
        if (lowerAscii(it.key()) == "retry-after") answer.retryAfter = textForm(it.value());
      }
    }
    answers[textForm(*id)] = answer;
  }
  return answers;
}

std::optional<int64_t> nextExpectedOffset(ByteView body) {
  auto json = jsonAnswer(body);
  if (!json || !json->is_object()) return std::nullopt;
  auto ranges = json->find("nextExpectedRanges");
  if (ranges == json->end() || !ranges->is_array() || ranges->empty()) return std::nullopt;
  // Only the start of the first range matters: "26214400-" and "26214400-52428799" both give
  // 26214400. Without a dash the whole text is read as the number.
  std::string first = textForm(ranges->front());
  return decimalDigits(std::string_view(first).substr(0, first.find('-')));
}

std::optional<StoreSpace> oneDriveSpaceOf(ByteView body) {
  auto json = jsonAnswer(body);
  if (!json || !json->is_object()) return std::nullopt;
  auto quota = json->find("quota");
  if (quota == json->end() || !quota->is_object()) return std::nullopt;
  StoreSpace space;
  space.used = memberNumber(*quota, "used");
  space.free = memberNumber(*quota, "remaining");
  // Either figure alone is still useful; only an answer with neither counts as unknown.
  if (!space.used && !space.free) return std::nullopt;
  return space;
}

std::string oneDriveItemUrl(const std::string& graphUrl, const std::string& key) {
  // The closing colon ends the path part, so callers can append "/content" or
  // "/createUploadSession", or a query. pathOfKey() also checks the key, so building the address
  // rejects a bad one before any request.
  return graphUrl + kAppFolder + ":/" + StoreNames::pathOfKey(key) + ":";
}

// ---- content checks ----

// Hashes the body of a write as its slices go out, so that a write whose answer was lost can be
// recognised by the content the drive reports, not merely by its size.
class OneDriveObjectStore::ContentCheck {
 public:
  // Accepts slices that overlap what was already hashed, as happens when the session asks for
  // bytes again. fed_ is the length of the unbroken run hashed from offset 0.
  void feed(int64_t offset, ByteView bytes) {
    if (broken_) return;
    if (offset > fed_) {
      broken_ = true;  // a gap: the content can no longer be vouched for
      return;
    }
    // Skips the part already hashed: with 100 bytes fed, a slice of 80 at offset 60 skips 40, adds
    // the other 40 and brings fed_ to 140.
    auto skip = static_cast<size_t>(fed_ - offset);
    if (skip >= bytes.size()) return;
    auto tail = bytes.subspan(skip);
    quickXor_.update(tail);
    sha256_.update(tail);
    fed_ += static_cast<int64_t>(tail.size());
  }

  // True only when the item reports a hash of ours and it equals what was sent.
  bool matches(const Json& item, int64_t size) {
    // A partial or gapped hash must not be compared, so every byte of the body has to have been
    // fed.
    if (broken_ || fed_ != size || !item.is_object()) return false;
    auto file = item.find("file");
    if (file == item.end() || !file->is_object()) return false;
    auto hashes = file->find("hashes");
    if (hashes == file->end() || !hashes->is_object()) return false;
    // When the drive gives a quickXorHash, it alone decides; the SHA-256 is consulted only in its
    // absence.
    if (auto quickXor = jsonText(*hashes, "quickXorHash")) return *quickXor == quickXor_.base64();
    if (auto sha = jsonText(*hashes, "sha256Hash")) {
      // The digest is finished once and its text kept, so a repeated check does not finish it
      // again.
      if (!shaHex_) shaHex_ = toHex(sha256_.finish());
      return lowerAscii(*sha) == *shaHex_;
    }
    return false;
  }

 private:
  QuickXorHash quickXor_;
  Sha256 sha256_;
  std::optional<std::string> shaHex_;
  int64_t fed_ = 0;
  bool broken_ = false;
};

// ---- the store ----

OneDriveObjectStore::OneDriveObjectStore(ProviderHttp::Bearer bearer, Options options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock::instance()),
      tracker_(clock_) {
  // Paths are appended with their own leading slash, so trailing slashes on the base address would
  // double it.
  while (options_.graphUrl.ends_with("/"))
    options_.graphUrl.pop_back();
  if (options_.client) {
    // A client from the options is borrowed and must outlive the store; otherwise the store
    // creates and owns one.
    client_ = options_.client;
  } else {
    ownedClient_ = std::make_unique<HttpClient>(clock_);
    client_ = ownedClient_.get();
  }
  http_ = std::make_unique<ProviderHttp>(*client_, clock_);
  http_->bearer = bearer;
  http_->attempts = options_.attempts;
  // Every answer's headers go to the tracker that shares this store's clock.
  http_->onResponse = [this](const HeaderMap& headers) { tracker_.observe(headers); };
  // A separate sender for cleanup: one attempt, a ten-second limit and no bearer set, so that
  // giving up an upload does not hold back the error that caused it.
  oneShot_ = std::make_unique<ProviderHttp>(*client_, clock_);
  oneShot_->attempts = 1;
  oneShot_->timeoutMs = 10'000;
  lister_ =
      std::make_unique<TreeLister>([this](const std::string& folder) { return children(folder); }, clock_);
}

OneDriveObjectStore::OneDriveObjectStore(const OneDriveConfig& config, RefreshTokenCallback onRefreshToken)
    : OneDriveObjectStore(config, std::move(onRefreshToken), Options{}) {}

// The token callback reads session_ when it is called, not when it is made, so the session can be
// created in the body, after the delegated constructor has set up the client it needs. The
// callback holds this, so the store must stay at its address.
OneDriveObjectStore::OneDriveObjectStore(const OneDriveConfig& config, RefreshTokenCallback onRefreshToken,
                                         Options options)
    : OneDriveObjectStore([this](bool refresh) { return session_->accessToken(refresh); },
                          std::move(options)) {
  std::string tokenUrl = options_.tokenUrl.value_or(OAuthEndpoints::microsoftConsumers().token);
  session_ = std::make_unique<OAuthSession>(
      tokenUrl, config.clientId(), std::vector<std::string>{"Files.ReadWrite.AppFolder", "offline_access"},
      std::move(onRefreshToken), *client_, clock_, config.refreshToken());
}

OneDriveObjectStore::~OneDriveObjectStore() = default;

void OneDriveObjectStore::close() {
  client_->close();
}

OneDriveObjectStore::Answer OneDriveObjectStore::call(const std::string& method, const std::string& url) {
  return call(method, url, CallOptions{});
}

OneDriveObjectStore::Answer OneDriveObjectStore::call(const std::string& method, const std::string& url,
                                                      CallOptions options) {
  ProviderRequest request;
  request.method = method;
  request.url = url;
  request.headers = std::move(options.headers);
  request.body = std::move(options.body);
  request.authorized = options.authorized;
  Answer answer;
  // The callback keeps the latest attempt number. Writers need it because a refusal on a repeat
  // may be caused by their own first attempt having landed.
  auto response = http_->sendBuffered(
      request, options.abort, [&answer](int n) { answer.attempts = n; }, options.onSent);
  answer.status = response.status;
  answer.headers = std::move(response.headers);
  answer.body = std::move(response.body);
  return answer;
}

std::string OneDriveObjectStore::root() const {
  return options_.graphUrl + kAppFolder;
}

std::string OneDriveObjectStore::itemUrl(const std::string& key) const {
  return oneDriveItemUrl(options_.graphUrl, key);
}

StoreCapabilities OneDriveObjectStore::capabilities() const {
  StoreCapabilities c;
  c.create = true;
  c.replace = true;
  // Numbered parts are refused further below, so large bodies have to go through putStream().
  c.multipart = false;
  c.minPartSize = 5'242'880;
  c.maxParts = 10'000;
  c.streaming = true;
  c.maxObjectSize = kMaxObjectSize;
  return c;
}

std::optional<StoreSpace> OneDriveObjectStore::space() {
  auto answer = call("GET", options_.graphUrl + "/v1.0/me/drive?$select=quota");
  if (answer.ok()) return oneDriveSpaceOf(answer.body);
  // An account that may not read its quota yields unknown space, not an error; other failures
  // still throw.
  if (answer.status == 401 || answer.status == 403) return std::nullopt;
  raiseOneDrive(answer.status, answer.body, std::nullopt);
}

// ---- reads ----

OneDriveObjectStore::Download OneDriveObjectStore::resolveDownload(const std::string& key) {
  auto answer = call("GET", itemUrl(key) + "/content");
  // A Download holds either the content itself or the address to fetch it from; callers tell them
  // apart by location.
  if (answer.ok()) return Download{std::nullopt, std::move(answer.body)};
  if (answer.status == 301 || answer.status == 302 || answer.status == 307) {
    auto location = answer.headers.find("location");
    if (location == answer.headers.end() || location->second.empty()) {
      throw StoreException("download redirect without a location");
    }
    return Download{location->second, {}};
  }
  raiseOneDrive(answer.status, answer.body, key);
}

Bytes OneDriveObjectStore::fetchDownload(const std::string& url, const std::string& key,
                                         std::optional<int64_t> start, std::optional<int64_t> end) {
  HeaderMap headers;
  auto range = rangeHeader(start, end);
  if (range) headers["range"] = *range;
  // The address is pre-authenticated: the bearer token never goes to it.
  auto answer = call("GET", url, {.authorized = false, .headers = std::move(headers)});
  if (answer.ok()) {
    // Status 200 to a ranged request means the whole file came back, so the range is cut here. A
    // 206 is already the wanted part.
    if (range && answer.status == 200) return sliceRange(answer.body, start, end);
    return std::move(answer.body);
  }
  if (answer.status == 416) throw StoreException("range not satisfiable", 416);
  raiseOneDrive(answer.status, answer.body, key);
}

Bytes OneDriveObjectStore::get(const std::string& key, std::optional<int64_t> start,
                               std::optional<int64_t> end) {
  auto download = resolveDownload(key);
  if (!download.location) {
    // The address was asked for without a range, so content that came directly is whole and has to
    // be cut.
    if (start || end) return sliceRange(download.content, start, end);
    return std::move(download.content);
  }
  return fetchDownload(*download.location, key, start, end);
}

ObjectData OneDriveObjectStore::getObject(const std::string& key, std::optional<int64_t> start,
                                          std::optional<int64_t> end) {
  // One metadata request gives both the item's details and its download address, so tag, time and
  // content source come from the same answer.
  auto answer = call("GET", itemUrl(key));
  if (!answer.ok()) raiseOneDrive(answer.status, answer.body, key);
  auto item = jsonAnswer(answer.body);
  // An item without a file member, such as a folder, is not an object and reads as missing.
  if (!item || !item->is_object() || !item->contains("file")) throw objectNotFound();
  auto url = jsonText(*item, "@microsoft.graph.downloadUrl");
  if (!url) throw objectNotFound();
  ObjectData data;
  data.bytes = fetchDownload(*url, key, start, end);
  data.info = oneDriveInfoOf(key, *item);
  // The size is that of the bytes returned: 100 bytes read from a file of 5,000 report 100.
  data.info.size = static_cast<int64_t>(data.bytes.size());
  return data;
}

std::unique_ptr<ByteStream> OneDriveObjectStore::openRead(const std::string& key,
                                                          std::optional<int64_t> start,
                                                          std::optional<int64_t> end) {
  auto download = resolveDownload(key);
  if (!download.location) {
    Bytes content = start || end ? sliceRange(download.content, start, end) : std::move(download.content);
    // The chunk size is the full length so that the content comes as one chunk, with 1 as the
    // least for empty content.
    return std::make_unique<BytesStream>(std::move(content), std::max<size_t>(content.size(), 1));
  }
  ProviderRequest request;
  request.url = *download.location;
  auto range = rangeHeader(start, end);
  if (range) request.headers["range"] = *range;
  request.authorized = false;
  auto response = http_->send(request, nullptr, false);
  if (response.status >= 200 && response.status < 300) {
    std::unique_ptr<ByteStream> body;
    // The body arrives either as a live stream or already buffered; both leave here as a
    // ByteStream.
    if (response.stream) {
      body = guardBody(std::move(response.stream));
    } else {
      body = std::make_unique<BytesStream>(std::move(response.body));
    }
    if (!range || response.status != 200) return body;
    // The server ignored the range: cut it here and hand it over as one chunk.
    Bytes whole;
    // This path holds the whole file in memory, unlike the normal one, which passes the stream on.
    while (auto chunk = body->next())
      whole.insert(whole.end(), chunk->begin(), chunk->end());
    Bytes cut = sliceRange(whole, start, end);
    return std::make_unique<BytesStream>(std::move(cut), std::max<size_t>(cut.size(), 1));
  }
  if (response.status == 416) throw StoreException("range not satisfiable", 416);
  raiseOneDrive(response.status, response.body, key);
}

std::optional<Json> OneDriveObjectStore::headItem(const std::string& key) {
  auto answer = call("GET", itemUrl(key) + "?" + kSelect);
  // Missing items, folders and answers that are no object give none; other error statuses throw,
  // so a failed lookup is not mistaken for absence.
  if (answer.status == 404) return std::nullopt;
  if (!answer.ok()) raiseOneDrive(answer.status, answer.body, key);
  auto item = jsonAnswer(answer.body);
  if (!item || !item->is_object()) return std::nullopt;
  auto file = item->find("file");
  if (file == item->end() || file->is_null()) return std::nullopt;
  return item;
}

std::optional<ObjectInfo> OneDriveObjectStore::head(const std::string& key) {
  auto item = headItem(key);
  if (!item) return std::nullopt;
  return oneDriveInfoOf(key, *item);
}

// ---- writes ----

std::optional<ObjectInfo> OneDriveObjectStore::landedAlready(const std::string& key, int64_t size,
                                                             ContentCheck& check) {
  // Compares the item now at the key with what was sent. None means the write cannot be shown to
  // have landed, either because the content differs or because the drive reports no usable hash;
  // the caller then raises its original error.
  auto item = headItem(key);
  if (!item) return std::nullopt;
  auto info = oneDriveInfoOf(key, *item);
  if (info.size != size || !check.matches(*item, size)) return std::nullopt;
  return info;
}

ObjectInfo OneDriveObjectStore::put(const std::string& key, ByteView bytes, const PutOptions& options) {
  // Built first because it checks the key, so a bad key fails before the options are looked at or
  // anything is sent.
  std::string url = itemUrl(key);
  if (options.publicRead) {
    checkPublicKey(key);
    throw noOneDrivePublicObjects();
  }
  bool conditional = options.ifNoneMatch || options.ifMatch.has_value();
  auto size = static_cast<int64_t>(bytes.size());
  // Large bodies and conditional ones with content take the session. An empty body cannot, as its
  // slice would need the range "bytes 0--1/0", so it stays on the single PUT below.
  if ((!bytes.empty() && conditional) || size > kSimpleUploadLimit) {
    auto slice = [bytes](int64_t offset, int64_t length) {
      auto view = bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
      return Bytes(view.begin(), view.end());
    };
    return uploadSession(key, size, slice, options.ifNoneMatch, nullptr, options.ifMatch);
  }
  // Small writes are one PUT. An empty conditional write keeps its condition on that PUT, so that
  // nothing can slip in between a check and the write.
  HeaderMap headers{{"content-type", kOctetStream}};
  if (options.ifMatch) headers["if-match"] = *options.ifMatch;
  // "fail" refuses to overwrite an existing item, which is what ifNoneMatch asks for; "replace"
  // overwrites it.
  std::string behaviour = options.ifNoneMatch ? "fail" : "replace";
  auto answer = call("PUT", url + "/content?@microsoft.graph.conflictBehavior=" + behaviour,
                     {.body = Bytes(bytes.begin(), bytes.end()), .headers = std::move(headers)});
  if (answer.ok()) return oneDriveInfoOf(key, objectOrEmpty(answer.body));
  // With ifMatch a 404 is a failed condition as well: an item that is gone cannot carry the
  // expected tag.
  bool refused = answer.status == 409 || answer.status == 412 || (options.ifMatch && answer.status == 404);
  if (conditional && refused) {
    if (answer.attempts > 1) {
      // A repeat of a write that landed meets its own result: it counts only with our content.
      ContentCheck check;
      check.feed(0, bytes);
      if (auto landed = landedAlready(key, size, check)) return *landed;
    }
    throw preconditionFailed();
  }
  raiseOneDrive(answer.status, answer.body, key, conditional);
}

std::optional<int64_t> OneDriveObjectStore::sessionStatus(const std::string& uploadUrl) {
  auto answer = call("GET", uploadUrl, {.authorized = false});
  // Gives the offset the session wants next. None means it did not say, and the caller then picks
  // its own fallback; a 404 means the session no longer exists.
  if (answer.ok()) return nextExpectedOffset(answer.body);
  if (answer.status == 404) throw sessionExpired();
  return std::nullopt;
}

void OneDriveObjectStore::dropSession(const std::string& uploadUrl) {
  try {
    ProviderRequest request;
    request.method = "DELETE";
    request.url = uploadUrl;
    // The answer is not looked at, and whatever is thrown is swallowed, so the caller's own error
    // is the one that surfaces.
    oneShot_->sendBuffered(request);
  } catch (...) {
    // Best effort: an abandoned session lapses on its own.
  }
}

// Sends a body of at least one byte in slices to a session address. slice must return exactly the
// requested bytes and must be able to go back to an earlier offset. A network failure, a 416 or a
// request to go back each use up one of kMostRecoveries; any error drops the session before it is
// passed on.
ObjectInfo OneDriveObjectStore::uploadSession(const std::string& key, int64_t size, const Slice& slice,
                                              bool createOnly, const AbortSignal* abort,
                                              const std::optional<std::string>& ifMatch,
                                              const std::function<void(int64_t)>& onSent) {
  bool conditional = createOnly || ifMatch.has_value();
  HeaderMap headers{{"content-type", kJsonType}};
  if (ifMatch) headers["if-match"] = *ifMatch;
  Json request = Json::object();
  request["item"] = Json::object();
  request["item"]["@microsoft.graph.conflictBehavior"] = createOnly ? "fail" : "replace";
  auto created = call("POST", itemUrl(key) + "/createUploadSession",
                      {.abort = abort, .body = toBytes(compactJson(request)), .headers = std::move(headers)});
  if (!created.ok()) {
    // No item at the key means the expected tag cannot match.
    if (ifMatch && created.status == 404) throw preconditionFailed();
    raiseOneDrive(created.status, created.body, key, conditional);
  }
  auto uploadUrl = jsonText(objectOrEmpty(created.body), "uploadUrl");
  if (!uploadUrl || uploadUrl->empty()) throw StoreException("upload session without a URL");

  // The session names offsets itself; one outside the body, or one that keeps going back, ends
  // the write instead of looping.
  auto checked = [size](std::optional<int64_t> next, int64_t fallback) {
    // With size 100, a named offset of 40 is taken as it is. If the session names none and the
    // fallback is 100, the write fails, since no byte is left to send although the session has not
    // finished.
    int64_t offset = next.value_or(fallback);
    if (offset < 0 || offset >= size) throw StoreException("upload session asked for bytes outside the body");
    return offset;
  };
  ContentCheck check;
  int recoveries = 0;
  try {
    int64_t offset = 0;
    while (true) {
      // Checked before each slice is read, so an abort stops the source as well as the sending.
      if (abort && abort->aborted()) throw WriteAborted();
      int64_t length = std::min(size - offset, kSliceSize);
      Bytes chunk = slice(offset, length);
      // A short slice would not match the range announced below, so it ends the upload before
      // anything of it is sent.
      if (static_cast<int64_t>(chunk.size()) != length) {
        throw StoreException("source ended early", std::nullopt, "SizeMismatch");
      }
      // Hashed before the chunk is moved into the request. Sending the same slice again adds
      // nothing, because feed() skips bytes it already has.
      check.feed(offset, chunk);
      int64_t end = offset + length;
      bool last = end == size;
      // The end in the header is inclusive: 10 bytes at offset 0 of 25 give "bytes 0-9/25".
      HeaderMap range{{"content-range", "bytes " + std::to_string(offset) + "-" + std::to_string(end - 1) +
                                            "/" + std::to_string(size)}};
      Answer answer;
      try {
        answer = call("PUT", *uploadUrl,
                      {.abort = abort,
                       .authorized = false,
                       .body = std::move(chunk),
                       .headers = range,
                       .onSent = onSent});
      } catch (const StoreNetworkFailure&) {
        // After a network failure it is unknown how much arrived, so the session is asked for its
        // next offset.
        if (recoveries >= kMostRecoveries) throw;
        std::optional<int64_t> next;
        try {
          next = sessionStatus(*uploadUrl);
        } catch (const StoreException& e) {
          // A session also disappears when its last slice completes the file. If only that answer
          // was lost, the item now at the key has our content and the write counts as done.
          if (e.code() == "NoSuchUpload" && last && !ifMatch) {
            if (auto landed = landedAlready(key, size, check)) return *landed;
          }
          throw;
        }
        // Without a named offset the same slice is sent again.
        offset = checked(next, offset);
        ++recoveries;
        continue;
      }
      if (answer.status == 200 || answer.status == 201) {
        auto info = oneDriveInfoOf(key, objectOrEmpty(answer.body));
        // An answer without a size reads as 0 and fails here too, so success means the service
        // confirmed the full length.
        if (info.size != size)
          throw StoreException("stored size differs from the upload", std::nullopt, "SizeMismatch");
        return info;
      }
      if (answer.status == 202) {
        // Normally the next offset is the end of this slice, which is also assumed when none is
        // named. After the last slice that end equals size, so checked() throws instead of sending
        // an empty slice.
        int64_t next = checked(nextExpectedOffset(answer.body), end);
        // With offset 10 and end 20, a next of 15 still moves forward and is simply taken, while
        // 10 or 0 counts as a recovery.
        if (next <= offset) {
          // Asked to go back: a recovery like any other.
          if (recoveries >= kMostRecoveries) throw StoreException("upload session made no progress");
          ++recoveries;
        }
        offset = next;
        continue;
      }
      if (answer.status == 416 && recoveries < kMostRecoveries) {
        // The service did not accept the range, perhaps because it already has those bytes, so its
        // own offset is used, or the end of this slice if it names none.
        offset = checked(sessionStatus(*uploadUrl), end);
        ++recoveries;
        continue;
      }
      if (answer.status == 404) {
        // More than one attempt means an earlier one may have finished the file and closed the
        // session, so the stored content is compared before the session is called expired.
        if (last && !ifMatch && answer.attempts > 1) {
          if (auto landed = landedAlready(key, size, check)) return *landed;
        }
        throw sessionExpired();
      }
      if (last && conditional && answer.attempts > 1 && (answer.status == 409 || answer.status == 412)) {
        // A repeated last slice can collide with the file its first attempt created; matching
        // content shows that the conflict is our own.
        if (auto landed = landedAlready(key, size, check)) return *landed;
      }
      raiseOneDrive(answer.status, answer.body, key, conditional);
    }
  } catch (...) {
    // The session is given up first, so an unfinished upload is not left open, and then the
    // original error goes on.
    dropSession(*uploadUrl);
    throw;
  }
}

ObjectInfo OneDriveObjectStore::putStream(const std::string& key, int64_t size, const StreamOpener& open,
                                          const PutStreamOptions& options) {
  itemUrl(key);  // key checks come first
  if (size > kMaxObjectSize)
    throw StoreException("object too large for OneDrive", std::nullopt, "EntityTooLarge");
  if (size < 0) throw StoreException("stream ended early", std::nullopt, "SizeMismatch");
  // A session needs at least one byte, so an empty body becomes a plain PUT and the stream is not
  // opened.
  if (size == 0) return put(key, Bytes());
  auto reader = std::make_unique<ChunkReader>(open(0));
  int64_t position = 0;
  auto slice = [&](int64_t offset, int64_t length) {
    // Slices normally follow one another on a single reader. When the session goes back or jumps
    // ahead, the source is opened again at that offset, so open must give the same content each
    // time.
    if (offset != position) {
      reader->cancel();
      reader = std::make_unique<ChunkReader>(open(offset));
      position = offset;
    }
    Bytes bytes = reader->read(static_cast<size_t>(length));
    position += static_cast<int64_t>(bytes.size());
    // Tested when the last slice is read, before it is sent, so a source longer than its stated
    // size never completes a file.
    if (position >= size && reader->hasMore()) {
      throw StoreException("stream ran long", std::nullopt, "SizeMismatch");
    }
    return bytes;
  };
  try {
    auto info = uploadSession(key, size, slice, false, options.abort, std::nullopt, options.onSent);
    reader->cancel();
    return info;
  } catch (...) {
    // The source is cancelled on failure as well as on success, so it is not left open.
    reader->cancel();
    throw;
  }
}

ObjectInfo OneDriveObjectStore::copy(const std::string& sourceKey, const std::string& targetKey, int64_t,
                                     bool publicRead) {
  if (publicRead) {
    checkPublicKey(targetKey);
    throw noOneDrivePublicObjects();
  }
  // The content travels through this process: it is downloaded and uploaded again. The size found
  // here, not the caller's argument, picks the route.
  auto source = head(sourceKey);
  if (!source) throw objectNotFound();
  if (source->size > kSimpleUploadLimit) {
    // Streams the source instead of holding it in memory. The opener starts at any offset, which
    // lets the upload go back.
    return putStream(targetKey, source->size,
                     [this, sourceKey](int64_t offset) { return openRead(sourceKey, offset); });
  }
  // Small enough for one PUT, so the whole content is read into memory.
  return put(targetKey, get(sourceKey));
}

// ---- deletes ----

void OneDriveObjectStore::deleteObject(const std::string& key) {
  auto answer = call("DELETE", itemUrl(key));
  // An item that is already gone counts as deleted, so repeating a delete succeeds.
  if (answer.ok() || answer.status == 404) return;
  raiseOneDrive(answer.status, answer.body, key);
}

void OneDriveObjectStore::deleteMany(const std::vector<std::string>& keys) {
  // One bad key fails the whole call before any batch goes out.
  for (const auto& key : keys)
    StoreNames::pathOfKey(key);
  // Batches go out one after another. An error in one leaves the earlier batches deleted and the
  // later ones unsent.
  for (size_t at = 0; at < keys.size(); at += kBatchSize) {
    auto last = std::min(keys.size(), at + kBatchSize);
    deleteBatch(std::vector<std::string>(keys.begin() + static_cast<std::ptrdiff_t>(at),
                                         keys.begin() + static_cast<std::ptrdiff_t>(last)));
  }
}

void OneDriveObjectStore::deleteBatch(const std::vector<std::string>& keys) {
  std::vector<std::string> paths;
  for (const auto& key : keys)
    paths.push_back(StoreNames::pathOfKey(key));
  // pending holds indexes into keys and shrinks to what is left after each round.
  std::vector<size_t> pending(keys.size());
  for (size_t i = 0; i < pending.size(); ++i)
    pending[i] = i;
  for (int round = 0;; ++round) {
    Json requests = Json::array();
    for (size_t i = 0; i < pending.size(); ++i) {
      Json one = Json::object();
      // The id is the position in this round's pending list, not in keys: with pending {2, 5}, id
      // "1" stands for keys[5]. The answers are matched by id because a batch need not answer in
      // order.
      one["id"] = std::to_string(i);
      one["method"] = "DELETE";
      // Addresses inside a batch are relative to the API version in the batch's own address, so
      // they carry neither host nor version.
      one["url"] = std::string("/me/drive/special/approot:/") + paths[pending[i]] + ":";
      requests.push_back(std::move(one));
    }
    Json body = Json::object();
    body["requests"] = std::move(requests);
    auto answer = call("POST", options_.graphUrl + "/v1.0/$batch",
                       {.body = toBytes(compactJson(body)), .headers = {{"content-type", kJsonType}}});
    if (!answer.ok()) raiseOneDrive(answer.status, answer.body, std::nullopt);
    auto answers = oneDriveBatchAnswers(answer.body);
    std::vector<size_t> kept;
    std::optional<std::chrono::milliseconds> wait;
    for (size_t i = 0; i < pending.size(); ++i) {
      auto found = answers.find(std::to_string(i));
      if (found == answers.end()) {
        // A request without an answer is sent again next round; if it had in fact been deleted,
        // the repeat gets a 404 and counts as done.
        kept.push_back(pending[i]);
        continue;
      }
      int status = found->second.status;
      if ((status >= 200 && status < 300) || status == 404) continue;
      if (status == 429 || status >= 500) {
        kept.push_back(pending[i]);
        if (found->second.retryAfter) {
          auto after = parseRetryAfter(*found->second.retryAfter, clock_.nowMs());
          // All repeats go out together, so the longest wait asked for is the one kept.
          if (after && (!wait || *after > *wait)) wait = after;
        }
        continue;
      }
      // Any other status ends the call at once, although other keys of the same batch may already
      // be deleted.
      raiseOneDrive(status, {}, keys[pending[i]]);
    }
    if (kept.empty()) return;
    // Four rounds at most. Without a wait named by the service, the pauses between them are 500,
    // 1,000 and 1,500 ms.
    if (round >= 3) throw StoreUnavailable("OneDrive kept asking to wait", 429, "throttled");
    clock_.sleepFor(wait.value_or(std::chrono::milliseconds((round + 1) * 500)));
    pending = std::move(kept);
  }
}

// ---- listings ----

std::vector<TreeEntry> OneDriveObjectStore::children(const std::string& folder) {
  // The top folder has its own address, since an empty key has no item path.
  std::string url = (folder.empty() ? root() : itemUrl(folder)) + "/children?$top=1000&" + kSelect;
  std::vector<TreeEntry> entries;
  while (true) {
    auto answer = call("GET", url);
    // A folder that does not exist lists as empty; if it disappears between pages, what was read
    // so far is returned.
    if (answer.status == 404) return entries;
    if (!answer.ok()) raiseOneDrive(answer.status, answer.body, std::nullopt);
    auto page = oneDriveChildrenPage(answer.body, folder);
    for (auto& entry : page.entries)
      entries.push_back(std::move(entry));
    if (!page.nextLink) return entries;
    // The next page is fetched with the token: it must stay on Graph.
    if (!sameOrigin(*page.nextLink, options_.graphUrl)) throw StoreException("listing was not a listing");
    url = *page.nextLink;
  }
}

ListPage OneDriveObjectStore::list(const std::string& prefix, const ListOptions& options) {
  // lister_ fetches folders through children() as it needs them and applies prefix, delimiter,
  // limit and start to the keys they hold.
  return lister_->list(prefix, options.delimiter, options.maxKeys, options.startAfter);
}

// ---- numbered parts ----

namespace {
// Shared by the numbered-part calls that must fail; being noreturn, it lets them end without a
// return value.
[[noreturn]] void inOrderOnly() {
  throw StoreException("OneDrive takes large files in order only; use putStream", std::nullopt,
                       "NotImplemented");
}
}  // namespace

std::string OneDriveObjectStore::createMultipartUpload(const std::string&) {
  inOrderOnly();
}

PartEtag OneDriveObjectStore::uploadPart(const std::string&, const std::string&, int, ByteView) {
  inOrderOnly();
}

ObjectInfo OneDriveObjectStore::completeMultipartUpload(const std::string&, const std::string&,
                                                        const std::vector<PartEtag>&) {
  inOrderOnly();
}

void OneDriveObjectStore::abortMultipartUpload(const std::string&, const std::string&) {
  // No numbered-part upload can be started, so there is never anything to abort.
}

}  // namespace ombrel::storage
