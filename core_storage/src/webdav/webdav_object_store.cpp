/*
 * Keeps objects as files on a WebDAV server, with keys mapped to paths below the base address.
 * Public calls turn a key into a path, make sure its folders exist, send the request through one
 * shared helper and translate the status into a result or a StoreException. What the server can do
 * is held in atomic flags filled from the configuration, by probe or by a telling refusal, and
 * conditional writes run the probe first when the flags are unknown. Known folders, folder
 * creations under way and the running check share one mutex, which is not held during requests.
 * Large streams go up as numbered chunks that the server joins with a final MOVE.
 */
#include "core_storage/src/webdav/webdav_object_store.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "core_base/src/base64.h"
#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/check_scope.h"
#include "core_storage/src/common/chunk_reader.h"
#include "core_storage/src/common/store_names.h"
#include "core_storage/src/webdav/webdav_xml.h"

namespace ombrel::storage {

namespace {

constexpr int64_t kWebDavTimeoutMs = 60'000;
// Upper bound for sameBytes, which loads the whole stored object into memory to compare it.
constexpr int64_t kSameBytesLimit = 4'194'304;
// A little over a second, because a tag that is weak for having changed within the last second
// needs that long to turn strong.
constexpr int64_t kWeakTagWaitMs = 1'100;
// Long enough for one small write with its retries, short enough that a lock left behind by a
// crashed writer (or by the server itself) soon expires.
constexpr int kLockSeconds = 30;
const char* const kXmlType = "application/xml; charset=utf-8";
const char* const kOctets = "application/octet-stream";

[[noreturn]] void raiseMapped(int status, const std::optional<std::string>& key,
                              std::optional<std::string> code = std::nullopt) {
  auto error = httpStoreError(status, key, std::move(code));
  error->raise();
  std::abort();  // raise() never returns
}

// Keeps empty pieces, so joining with slashes gives the same path back: "/a//b/" splits into "",
// "a", "", "b", "". An empty path gives one empty piece. Callers that want names alone pass the
// result through nonEmpty.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    parts.emplace_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

std::vector<std::string> nonEmpty(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) {
    if (!p.empty()) out.push_back(p);
  }
  return out;
}

// Derives the folder for chunked uploads from the shape of the base path, without asking the
// server. "/cloud/remote.php/dav/files/ann/docs/" gives "/cloud/remote.php/dav/uploads/ann/". A
// path of another shape gives none, and then this store does no chunked uploads.
std::optional<Url> uploadsRootOf(const Url& base) {
  auto raw = splitPath(base.path);
  std::vector<std::string> decoded;
  for (const auto& r : raw)
    decoded.push_back(percentDecode(r).value_or(r));
  for (size_t i = 0; i + 3 < decoded.size(); ++i) {
    // The fixed names are compared decoded, but the pieces copied into the new path are the raw
    // ones, so escapes in a user name survive unchanged.
    if (decoded[i] == "remote.php" && decoded[i + 1] == "dav" && decoded[i + 2] == "files") {
      std::string path;
      for (size_t j = 0; j < i; ++j)
        path += raw[j] + "/";
      path += "remote.php/dav/uploads/" + raw[i + 3] + "/";
      if (!path.starts_with("/")) path = "/" + path;
      Url root = base;
      root.path = path;
      root.query.reset();
      return root;
    }
  }
  return std::nullopt;
}

std::optional<int64_t> integerOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return decimalDigits(trimSpace(*text));
}

std::string partName(int number) {
  std::string digits = std::to_string(number);
  // Padded to five digits: 7 becomes "00007" and 10000 stays as it is. Names then sort in part
  // order, and completeMultipartUpload finds each chunk by the same name.
  return std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

bool isOwnUploadId(const std::string& id) {
  // Matches what newUploadId makes: 7 characters of prefix and 16 random bytes as 32 hex digits,
  // 39 in all. The id becomes part of an address that may be deleted, so other text must not get
  // through.
  if (id.size() != 39 || !id.starts_with("ombrel-")) return false;
  return std::all_of(id.begin() + 7, id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The write may have met a folder that someone removed: 404 or 409 from most servers, 500 from
// nginx (which cannot tell it from a real fault, so only below a folder of our own).
bool folderMayBeGone(int status, const std::string& path) {
  return status == 404 || status == 409 || (status == 500 && !parentOfKey(path).empty());
}

// How servers answer a plain read of a folder: a redirect to the folder's URL (nginx) or a
// refusal (rclone).
bool mayBeFolderAnswer(int status) {
  return status == 405 || (status >= 300 && status < 400);
}

// WebDAV class 2 (locks) among the classes of a "dav" header such as "1,2, <http://…>".
bool offersLocks(const std::optional<std::string>& dav) {
  if (!dav) return false;
  std::string_view rest = *dav;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    // Compares a whole entry, so "12" or a link that contains a 2 does not count as class 2.
    if (trimSpace(rest.substr(0, comma)) == "2") return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

StoreException noChunkedUploads(std::optional<int> status = std::nullopt) {
  return StoreException("this server has no chunked uploads", status, "NotImplemented");
}

}  // namespace

std::string WebDavProbe::toString() const {
  auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  std::string davText = dav ? flag(*dav) : "unknown";
  return "WebDavProbe(ok: " + flag(ok) + ", ifNoneMatch: " + flag(ifNoneMatch) +
         ", ifMatch: " + flag(ifMatch) + ", dav: " + davText + ", " + detail + ")";
}

// Basic authentication sends the password in readable form, so plain http is accepted just for the
// machine itself. The host has to match in full; a longer name that starts with "localhost" does
// not.
bool isHttpsOrLoopback(std::string_view text) {
  auto url = parseUrl(text);
  if (!url) return false;
  if (url->scheme == "https") return true;
  if (url->scheme != "http") return false;
  std::string host = url->host;
  for (auto& c : host)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

std::optional<std::string> WebDavObjectStore::Answer::header(const std::string& name) const {
  // The lookup is exact, and the callers here ask with lower-case names.
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// The flags pack three states into one integer, -1 unknown, 0 no and 1 yes, so they can be read
// and written from many threads without the mutex.
std::optional<bool> WebDavObjectStore::load(const std::atomic<int>& flag) {
  int v = flag.load();
  if (v < 0) return std::nullopt;
  return v == 1;
}

void WebDavObjectStore::storeFlag(std::atomic<int>& flag, std::optional<bool> value) {
  flag = value ? (*value ? 1 : 0) : -1;
}

WebDavObjectStore::WebDavObjectStore(WebDavConfig config) : WebDavObjectStore(std::move(config), Options{}) {}

WebDavObjectStore::WebDavObjectStore(WebDavConfig config, Options options)
    : config_(std::move(config)),
      clock_(options.clock ? *options.clock : SystemClock::instance()),
      tracker_(clock_),
      random_(options.seed ? *options.seed : std::random_device{}()) {
  // Comes before the login is put into a header, so no request can carry it to an address that is
  // refused here.
  if (!isHttpsOrLoopback(config_.baseUrlText())) {
    throw StoreException("WebDAV needs https", std::nullopt, "InsecureUrl");
  }
  // A client passed in is borrowed and must outlive this store; otherwise the store makes and owns
  // one.
  if (options.client) {
    client_ = options.client;
  } else {
    ownedClient_ = std::make_unique<HttpClient>(clock_);
    client_ = ownedClient_.get();
  }
  // Findings saved in the configuration are taken over, so a store with both condition flags known
  // does not probe again before a conditional write.
  storeFlag(ifNoneMatch_, config_.ifNoneMatch());
  storeFlag(ifMatch_, config_.ifMatch());
  storeFlag(chunking_, config_.chunking());
  http_ = std::make_unique<ProviderHttp>(*client_, clock_);
  // The password goes in exactly as entered: no trimming, no normalisation.
  http_->basicAuth = "Basic " + base64Encode(toBytes(config_.user() + ":" + config_.password()));
  http_->timeoutMs = kWebDavTimeoutMs;
  http_->attempts = options.attempts;
  http_->idleTimeoutMs = kWebDavTimeoutMs;
  http_->retryLocked = true;
  // This callback and the lister's hold a pointer to the store, so the object must stay at its
  // address while they exist.
  http_->onResponse = [this](const HeaderMap& headers) { tracker_.observe(headers); };
  lister_ =
      std::make_unique<TreeLister>([this](const std::string& folder) { return children(folder); }, clock_);
  baseSegments_ = nonEmpty(splitPath(config_.baseUrl().path));
  // Kept decoded because they serve to place the names in listing answers relative to the base,
  // where escapes may be written differently.
  for (auto& s : baseSegments_)
    s = percentDecode(s).value_or(s);
  uploadsRoot_ = uploadsRootOf(config_.baseUrl());
  // The empty path stands for the base folder, which is taken to exist. Objects directly below it
  // then cost no folder request.
  knownFolders_.insert("");
}

WebDavObjectStore::~WebDavObjectStore() = default;

WebDavConfig WebDavObjectStore::config() const {
  // Merges what was learned since construction, so a caller can save the result. A flag that is
  // still unknown keeps its configured value.
  return config_.copyWith(load(ifNoneMatch_), load(ifMatch_), load(chunking_));
}

void WebDavObjectStore::close() {
  // Closes the client in use, also one that was passed in.
  client_->close();
}

std::exception_ptr WebDavObjectStore::lastProbeError() const {
  std::lock_guard lock(mutex_);
  return lastProbeError_;
}

// Returns whatever status arrives without judging it, since the same number means different things
// to different methods. A body given as a view is not copied, so its bytes must stay valid until
// the call returns. The optional counter receives the number of the latest attempt: above 1, an
// earlier try may have taken effect although its answer was lost.
WebDavObjectStore::Answer WebDavObjectStore::request(const std::string& method, const std::string& url,
                                                     HeaderMap headers, std::optional<Bytes> body,
                                                     int* attempts, std::optional<ByteView> view) {
  ProviderRequest r;
  r.method = method;
  r.url = url;
  r.headers = std::move(headers);
  r.body = std::move(body);
  if (view) {
    ByteView bytes = *view;
    // A stream is opened afresh from the same bytes whenever the opener is called, so a retry
    // sends the body from its start.
    r.bodyOpener = [bytes] { return std::make_unique<ViewStream>(bytes); };
    r.bodyLength = static_cast<int64_t>(bytes.size());
  }
  r.authorized = true;
  std::function<void(int)> onAttempt;
  if (attempts) onAttempt = [attempts](int n) { *attempts = n; };
  auto response = http_->sendBuffered(r, nullptr, onAttempt);
  return Answer{response.status, std::move(response.headers), std::move(response.body)};
}

std::string WebDavObjectStore::urlOf(const std::string& path, bool collection) const {
  Url url = config_.baseUrl();
  // The path is appended as it is, so it must already be escaped, as StoreNames::pathOfKey
  // delivers it. An empty path gives the base, which ends in a slash anyway.
  url.path += path;
  if (collection && !path.empty()) url.path += "/";
  return url.toString();
}

// ---- folders ----

void WebDavObjectStore::ensureFolders(const std::string& path) {
  // Makes the missing folders above a path from the top down: for "a/b/c.bin" first "a", then
  // "a/b". Known folders cost no request. Threads that need the same folder at once share a single
  // creation and its outcome.
  std::string parent = parentOfKey(path);
  {
    std::lock_guard lock(mutex_);
    if (knownFolders_.count(parent)) return;
  }
  auto segments = splitPath(parent);
  std::string folder;
  for (size_t i = 0; i < segments.size(); ++i) {
    folder = i == 0 ? segments[0] : folder + "/" + segments[i];
    std::shared_ptr<Running> creation;
    std::promise<void> promise;
    bool mine = false;
    {
      // Looking up and registering happen under one lock, so exactly one thread finds the folder
      // neither known nor under way and becomes its maker. The request itself runs after the lock
      // is released.
      std::lock_guard lock(mutex_);
      if (knownFolders_.count(folder)) continue;
      auto it = creatingFolders_.find(folder);
      if (it != creatingFolders_.end()) {
        creation = it->second;
      } else {
        creation = std::make_shared<Running>(Running{promise.get_future().share()});
        creatingFolders_[folder] = creation;
        mine = true;
      }
    }
    if (mine) {
      try {
        createFolder(folder, i == 0);
        promise.set_value();
      } catch (...) {
        // The failure goes into the promise so that the waiting threads see it too. The maker
        // meets it again at the wait below, after its entry has been removed, and a later call can
        // then try anew.
        promise.set_exception(std::current_exception());
      }
      // Only this very creation is removed: a later one may already have taken its place.
      std::lock_guard lock(mutex_);
      auto it = creatingFolders_.find(folder);
      if (it != creatingFolders_.end() && it->second == creation) creatingFolders_.erase(it);
    }
    // Waits for another thread's creation or collects the own result; either way a failure is
    // thrown here and the deeper folders are not tried.
    creation->done.get();
  }
}

void WebDavObjectStore::createFolder(const std::string& folder, bool top) {
  auto answer = request("MKCOL", urlOf(folder, true));
  // A 409 says the parent is missing. For a topmost folder the parent is the base itself, so the
  // base is created and the folder tried once more. For deeper folders ensureFolders has just
  // dealt with the parent.
  if (answer.status == 409 && top) {
    auto base = request("MKCOL", config_.baseUrlText());
    if (!base.ok() && base.status != 405) raiseMapped(base.status, std::nullopt);
    answer = request("MKCOL", urlOf(folder, true));
  }
  // 405 is the usual answer for a folder that exists. Some servers refuse with another status
  // although the folder is there, so its existence is looked up before the refusal counts as a
  // failure.
  if (!answer.ok() && answer.status != 405) {
    if (!folderExists(folder)) raiseMapped(answer.status, std::nullopt, "MkcolFailed");
  }
  std::lock_guard lock(mutex_);
  knownFolders_.insert(folder);
}

bool WebDavObjectStore::folderExists(const std::string& folder) {
  auto answer = request("PROPFIND", urlOf(folder, true), {{"depth", "0"}, {"content-type", kXmlType}},
                        toBytes(propfindListingBody()));
  return answer.status == 207;
}

void WebDavObjectStore::forgetFolders(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Drops every folder above the path, so "a/b/c" forgets "a/b" and "a". The loop ends before the
  // empty path, which leaves the base marked as known.
  for (std::string p = parentOfKey(path); !p.empty(); p = parentOfKey(p))
    knownFolders_.erase(p);
}

void WebDavObjectStore::rebuildFolders(const std::string& path) {
  forgetFolders(path);
  ensureFolders(path);
}

bool WebDavObjectStore::namesFolder(const std::string& path) {
  // Asks at the address without a trailing slash, the same one the object request used, to find
  // out whether that name is really a folder.
  auto answer = request("PROPFIND", urlOf(path), {{"depth", "0"}, {"content-type", kXmlType}},
                        toBytes(propfindListingBody()));
  return answer.status == 207 && multistatusNamesFolder(answer.body);
}

std::vector<TreeEntry> WebDavObjectStore::children(const std::string& folder) {
  std::string path = folder.empty() ? "" : StoreNames::pathOfKey(folder);
  auto answer = request("PROPFIND", urlOf(path, true), {{"depth", "1"}, {"content-type", kXmlType}},
                        toBytes(propfindListingBody()));
  // A folder that does not exist lists as empty, which is how a prefix without objects should
  // look.
  if (answer.status == 404) return {};
  if (answer.status != 207) raiseMapped(answer.status, std::nullopt, "PropfindFailed");
  {
    std::lock_guard lock(mutex_);
    // A listing proves that the folder exists and saves a later write the MKCOL. The set holds
    // escaped paths, not keys, so the path goes in and not the folder argument.
    knownFolders_.insert(path);
  }
  return parseMultistatus(answer.body, baseSegments_, folder, false);
}

// ---- reads ----

std::optional<ObjectInfo> WebDavObjectStore::head(const std::string& key) {
  std::string path = StoreNames::pathOfKey(key);
  auto answer = request("HEAD", urlOf(path));
  if (answer.status == 404) return std::nullopt;
  if (!answer.ok()) {
    // A folder has a name but is no object, so the caller learns that nothing is stored under this
    // key. The extra request is made just for the statuses that hint at a folder.
    if (mayBeFolderAnswer(answer.status) && namesFolder(path)) return std::nullopt;
    raiseMapped(answer.status, key);
  }
  ObjectInfo info;
  info.key = key;
  // Without a readable length the size is reported as 0.
  info.size = integerOf(answer.header("content-length")).value_or(0);
  info.etag = answer.header("etag");
  info.modifiedMs = parseDavDate(answer.header("last-modified"));
  return info;
}

ObjectData WebDavObjectStore::read(const std::string& key, std::optional<int64_t> start,
                                   std::optional<int64_t> end) {
  auto range = rangeHeader(start, end);
  HeaderMap headers;
  if (range) headers["range"] = *range;
  std::string path = StoreNames::pathOfKey(key);
  auto answer = request("GET", urlOf(path), headers);
  if (answer.status == 416) throw StoreException("range not satisfiable", 416);
  if (!answer.ok()) {
    if (mayBeFolderAnswer(answer.status) && namesFolder(path)) throw objectNotFound();
    raiseMapped(answer.status, key);
  }
  // A server may ignore the range header and send the whole file with 200. The wanted part is then
  // cut out here, while a 206 body is already that part.
  Bytes bytes = range && answer.status == 200 ? sliceRange(answer.body, start, end) : std::move(answer.body);
  // The size is that of the bytes returned, so a ranged read reports the length of the range and
  // not of the object.
  ObjectInfo info{key, static_cast<int64_t>(bytes.size()), answer.header("etag"),
                  parseDavDate(answer.header("last-modified"))};
  return ObjectData{std::move(bytes), std::move(info)};
}

ObjectData WebDavObjectStore::getObject(const std::string& key, std::optional<int64_t> start,
                                        std::optional<int64_t> end) {
  return read(key, start, end);
}

Bytes WebDavObjectStore::get(const std::string& key, std::optional<int64_t> start,
                             std::optional<int64_t> end) {
  return read(key, start, end).bytes;
}

std::unique_ptr<ByteStream> WebDavObjectStore::openRead(const std::string& key, std::optional<int64_t> start,
                                                        std::optional<int64_t> end) {
  auto range = rangeHeader(start, end);
  ProviderRequest r;
  r.method = "GET";
  std::string path = StoreNames::pathOfKey(key);
  r.url = urlOf(path);
  if (range) r.headers["range"] = *range;
  r.authorized = true;
  auto response = http_->send(r);
  if (response.status == 416) throw StoreException("range not satisfiable", 416);
  if (response.status < 200 || response.status >= 300) {
    if (mayBeFolderAnswer(response.status) && namesFolder(path)) throw objectNotFound();
    raiseMapped(response.status, key);
  }
  // The answer holds either an open stream or bytes already read; both are wrapped so that the
  // rest of the method has one kind of body.
  std::unique_ptr<ByteStream> body =
      response.stream ? std::move(response.stream) : std::make_unique<BytesStream>(std::move(response.body));
  auto guarded = guardBody(std::move(body));
  // When the server ignored the range, the whole body is read into memory before it can be cut, so
  // the result no longer streams in this case.
  if (range && response.status == 200) {
    Bytes whole;
    while (auto chunk = guarded->next())
      whole.insert(whole.end(), chunk->begin(), chunk->end());
    return std::make_unique<BytesStream>(sliceRange(whole, start, end));
  }
  return guarded;
}

// ---- writes ----

bool WebDavObjectStore::sameBytes(const std::string& key, ByteView bytes) {
  // Larger bodies count as different without a look. The caller then reports a failed condition
  // even if the stored bytes are its own.
  if (static_cast<int64_t>(bytes.size()) > kSameBytesLimit) return false;
  try {
    auto stored = get(key);
    return bytesEqual(stored, bytes);
  } catch (const ObjectNotFound&) {
    return false;
  }
}

// Looks at the object after a refused If-Match. A missing object or another tag is changed; the
// same tag is told apart by its "W/" mark, since a weak one calls for waiting and a strong one can
// be retried at once.
WebDavObjectStore::TagNow WebDavObjectStore::tagNow(const std::string& key, const std::string& ifMatch) {
  auto info = head(key);
  if (!info || !sameEtag(info->etag, ifMatch)) return TagNow::changed;
  return trimSpace(*info->etag).starts_with("W/") ? TagNow::stillWeak : TagNow::turnedStrong;
}

// Conditions are settled before anything is written: a server not known to honour the asked
// condition gets no request, because it might overwrite without checking. After that come the
// folders, the lock and the PUT, in that order. The loop resends in a few known cases, and each of
// them is bounded by the round number.
ObjectInfo WebDavObjectStore::put(const std::string& key, ByteView bytes, const PutOptions& options) {
  std::string path = StoreNames::pathOfKey(key);
  if (options.publicRead) {
    checkPublicKey(key);
    throw StoreException("WebDAV has no public objects", std::nullopt, "NotImplemented");
  }
  bool conditional = options.ifNoneMatch || options.ifMatch.has_value();
  if (conditional) {
    ensureConditionsKnown();
    if ((options.ifNoneMatch && load(ifNoneMatch_) != true) || (options.ifMatch && load(ifMatch_) != true)) {
      throw UnsupportedCondition("conditional write unsupported");
    }
  }
  HeaderMap headers{{"content-type", options.contentType}};
  if (options.ifNoneMatch) headers["if-none-match"] = "*";
  // Sent as a quoted tag without a weak mark, because If-Match compares strongly and a weak tag
  // would not match.
  if (options.ifMatch) headers["if-match"] = "\"" + normalizeEtag(*options.ifMatch) + "\"";
  // Must come before the lock, which is taken on a path inside these folders.
  ensureFolders(path);
  // Servers such as Apache check the conditions before the body arrives and without holding the
  // file, so two racing writers can both pass; an exclusive lock makes check and write one step.
  PathLock lock(*this, path, conditional && locksOffered());
  int64_t size = static_cast<int64_t>(bytes.size());
  for (int round = 0;; ++round) {
    int attempts = 0;
    // Copied anew in each round because a lock taken again has a new token.
    HeaderMap sent = headers;
    lock.addTo(sent);
    auto answer = request("PUT", urlOf(path), sent, std::nullopt, &attempts, bytes);
    if (answer.ok()) {
      // Not every server names the tag in its PUT answer. HEAD is asked for it then, and if that
      // finds nothing the result carries no tag.
      if (auto etag = answer.header("etag")) return ObjectInfo{key, size, etag, clock_.nowMs()};
      if (auto info = head(key)) return *info;
      return ObjectInfo{key, size, std::nullopt, clock_.nowMs()};
    }
    int s = answer.status;
    // Tried once, and not with If-Match: if the folder is gone, so is the object, and the
    // condition could not hold any more. The lock is given up first because it belonged to the
    // path as it was before the rebuild.
    if (folderMayBeGone(s, path) && round == 0 && !options.ifMatch) {
      lock.release();
      rebuildFolders(path);
      lock.take();
      continue;
    }
    if (s == 412 && conditional) {
      // The first attempt may have stored the object while its answer got lost; the retry then
      // meets its own work and gets 412. Equal bytes on the server show this, and the write counts
      // as done. With a single attempt a 412 is a real refusal.
      if (attempts > 1 && sameBytes(key, bytes)) {
        if (auto info = head(key)) return *info;
        return ObjectInfo{key, size, std::nullopt, std::nullopt};
      }
      // Apache can drop the lock of a file not yet there from its bookkeeping under load, and then refuses
      // the lock token with 412: nothing was written, so a still-missing object is tried again under a
      // new lock rather than reported as a lost race.
      if (options.ifNoneMatch && lock.held() && round < 2 && !head(key)) {
        lock.release();
        lock.take();
        continue;
      }
      // For If-None-Match the 412 is final here. For If-Match rounds 0 and 1 may go on, so at most
      // three PUTs are sent.
      if (!options.ifMatch || round >= 2) throw preconditionFailed();
      // Apache refuses If-Match while the object's tag is weak (changed within the last second) and
      // makes it strong soon after, so the tag may have turned strong by the time it is looked at: the
      // object still carries the asked tag either way, and only a changed tag is a lost race.
      switch (tagNow(key, *options.ifMatch)) {
        case TagNow::stillWeak:
          clock_.sleepFor(std::chrono::milliseconds(kWeakTagWaitMs));
          continue;
        case TagNow::turnedStrong:
          continue;
        case TagNow::changed:
          throw preconditionFailed();
      }
    }
    // The object that should carry the tag is gone, which is a failed condition and not a missing
    // object.
    if (s == 404 && options.ifMatch) throw preconditionFailed();
    // These statuses are read as the server not understanding the condition, so the caller can
    // tell that from a lost race.
    if ((s == 400 || s == 501) && conditional) throw UnsupportedCondition("conditional write unsupported", s);
    raiseMapped(s, key);
  }
}

ObjectInfo WebDavObjectStore::copy(const std::string& sourceKey, const std::string& targetKey, int64_t size,
                                   bool publicRead) {
  std::string source = StoreNames::pathOfKey(sourceKey);
  std::string target = StoreNames::pathOfKey(targetKey);
  if (publicRead) {
    checkPublicKey(targetKey);
    throw StoreException("WebDAV has no public objects", std::nullopt, "NotImplemented");
  }
  // Servers refuse a copy onto itself (403) or truncate the file while doing it (nginx).
  if (source == target) return ObjectInfo{targetKey, size, std::nullopt, std::nullopt};
  ensureFolders(target);
  // The target goes into a header as a full address. "T" lets the copy replace an existing object.
  HeaderMap headers{{"destination", urlOf(target)}, {"overwrite", "T"}};
  auto answer = request("COPY", urlOf(source), headers);
  // A 404 is the source missing; the other answers of a vanished folder are worth one more try.
  if (answer.status != 404 && folderMayBeGone(answer.status, target)) {
    rebuildFolders(target);
    answer = request("COPY", urlOf(source), headers);
  }
  if (!answer.ok()) {
    if (answer.status == 404) throw objectNotFound();
    if (answer.status == 405 || answer.status == 501) {
      throw StoreException("the server does not copy", answer.status, "NotImplemented");
    }
    raiseMapped(answer.status, targetKey);
  }
  // The size is checked on the finished target, so a copy that was cut short is not reported as a
  // success.
  auto info = head(targetKey);
  if (!info) throw objectNotFound();
  if (info->size != size)
    throw StoreException("copy differs in size from its source", std::nullopt, "SizeMismatch");
  return *info;
}

void WebDavObjectStore::deleteObject(const std::string& key) {
  auto answer = request("DELETE", urlOf(StoreNames::pathOfKey(key)));
  // An object that is already gone counts as deleted, so the call can be repeated.
  if (answer.ok() || answer.status == 404) return;
  raiseMapped(answer.status, key);
}

void WebDavObjectStore::deleteMany(const std::vector<std::string>& keys) {
  // One bad key fails the whole call before any request.
  for (const auto& key : keys)
    StoreNames::pathOfKey(key);
  if (keys.empty()) return;
  // Up to four workers draw indexes from this counter, so each key is handed out once without
  // further locking.
  std::atomic<size_t> next = 0;
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto worker = [&] {
    while (true) {
      size_t i = next++;
      if (i >= keys.size()) return;
      try {
        deleteObject(keys[i]);
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
        // A worker stops at its first failure while the others go on, so a failed call may have
        // deleted part of the keys. The first failure recorded is the one reported.
        return;
      }
    }
  };
  size_t count = std::min<size_t>(keys.size(), 4);
  std::vector<std::thread> threads;
  // The calling thread works as well, so the loop starts one thread fewer than there are workers:
  // 10 keys give 4 workers and 3 threads.
  for (size_t i = 1; i < count; ++i)
    threads.emplace_back(worker);
  worker();
  // All threads are joined before anything is thrown, since they use the local variables by
  // reference.
  for (auto& t : threads)
    t.join();
  if (failure) std::rethrow_exception(failure);
}

ListPage WebDavObjectStore::list(const std::string& prefix, const ListOptions& options) {
  // The lister walks the tree folder by folder through children, because a WebDAV listing covers
  // one level at a time.
  return lister_->list(prefix, options.delimiter, options.maxKeys, options.startAfter);
}

StoreCapabilities WebDavObjectStore::capabilities() const {
  StoreCapabilities c;
  c.create = load(ifNoneMatch_).value_or(false);
  c.replace = load(ifMatch_).value_or(false);
  auto chunking = load(chunking_);
  // The two condition flags read as no while unknown, but chunking falls back to the shape of the
  // base path. A store that has not been probed may therefore offer multipart uploads that the
  // server later refuses.
  c.multipart = chunking ? *chunking : uploadsRoot_.has_value();
  c.fixedPartSize = std::nullopt;
  c.minPartSize = 5'242'880;
  c.maxParts = 10'000;
  c.streaming = true;
  c.maxObjectSize = std::nullopt;
  c.uploadLifetime = std::chrono::seconds(86'400);
  return c;
}

std::optional<StoreSpace> WebDavObjectStore::space() {
  auto answer = request("PROPFIND", config_.baseUrlText(), {{"depth", "0"}, {"content-type", kXmlType}},
                        toBytes(propfindQuotaBody()));
  if (answer.status != 207) raiseMapped(answer.status, std::nullopt);
  return parseQuota(answer.body);
}

// ---- locks ----

bool WebDavObjectStore::locksOffered() {
  if (auto known = load(locking_)) return *known;
  auto answer = request("OPTIONS", config_.baseUrlText());
  // No answer to OPTIONS tells nothing: ask again at the next conditional write.
  if (!answer.ok()) return false;
  bool offered = offersLocks(answer.header("dav"));
  // Remembered for later writes; takeLock can still turn it off when LOCK itself is not served.
  storeFlag(locking_, offered);
  return offered;
}

std::optional<std::string> WebDavObjectStore::takeLock(const std::string& path) {
  HeaderMap headers{
      {"content-type", kXmlType}, {"depth", "0"}, {"timeout", "Second-" + std::to_string(kLockSeconds)}};
  for (int round = 0;; ++round) {
    auto answer = request("LOCK", urlOf(path), headers, toBytes(lockRequestBody()));
    if (answer.ok()) {
      std::string token(trimSpace(answer.header("lock-token").value_or("")));
      // The header carries the token in angle brackets. They are taken off here and put back by
      // addTo and releaseLock.
      if (token.starts_with("<") && token.ends_with(">")) token = token.substr(1, token.size() - 2);
      // Without its token a lock can be neither used for the write nor given back.
      if (token.empty()) throw StoreException("the server gave no lock token", answer.status);
      return token;
    }
    int s = answer.status;
    // Class 2 announced but LOCK not served: write as on a server without locks.
    if (s == 405 || s == 501) {
      storeFlag(locking_, false);
      return std::nullopt;
    }
    // LOCK meets a vanished folder just as PUT does, so the folders are rebuilt once. Further
    // refusals, such as a lock held by someone else, are raised and end the write.
    if (round == 0 && folderMayBeGone(s, path)) {
      rebuildFolders(path);
      continue;
    }
    raiseMapped(s, std::nullopt);
  }
}

void WebDavObjectStore::releaseLock(const std::string& path, const std::string& token) {
  try {
    request("UNLOCK", urlOf(path), {{"lock-token", "<" + token + ">"}});
  } catch (const StoreException&) {
    // The lock runs out by itself.
  }
}

WebDavObjectStore::PathLock::PathLock(WebDavObjectStore& store, std::string path, bool wanted)
    : store_(store), path_(std::move(path)), wanted_(wanted) {
  // If this throws, the destructor does not run, and no token is held that would need releasing.
  take();
}

WebDavObjectStore::PathLock::~PathLock() {
  // A destructor that throws while another exception is on its way would end the program.
  try {
    release();
  } catch (...) {
  }
}

void WebDavObjectStore::PathLock::addTo(HeaderMap& headers) const {
  // Shows the server that this write belongs to the lock holder; without it the store's own lock
  // would shut out its own PUT.
  if (token_) headers["if"] = "(<" + *token_ + ">)";
}

void WebDavObjectStore::PathLock::release() {
  if (!token_) return;
  std::string token = std::move(*token_);
  // Forgotten before the request is sent, so the destructor does not release the same token a
  // second time.
  token_.reset();
  store_.releaseLock(path_, token);
}

void WebDavObjectStore::PathLock::take() {
  // Does nothing when a lock is not wanted or already held. When the server turns out to serve no
  // locks the token stays none, and the write goes on without one.
  if (wanted_ && !token_) token_ = store_.takeLock(path_);
}

// ---- chunked uploads ----

std::string WebDavObjectStore::randomHex(size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The generator is shared by all threads and changes with every draw, so the whole text is made
  // under the lock.
  std::lock_guard lock(randomMutex_);
  for (size_t i = 0; i < bytes; ++i) {
    auto b = static_cast<uint8_t>(random_() & 0xFF);
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string WebDavObjectStore::newUploadId() {
  return "ombrel-" + randomHex(16);
}

const Url& WebDavObjectStore::chunkRoot() const {
  // An unknown flag passes: the shape of the address is enough to try, and createMultipartUpload
  // records a refusal.
  if (!uploadsRoot_ || load(chunking_) == false) throw noChunkedUploads();
  return *uploadsRoot_;
}

Url WebDavObjectStore::uploadFolder(const Url& root, const std::string& id) const {
  // Checked before the id is put into the path, so every part, completion and abort that goes
  // through here stays inside a folder this store could have made.
  if (!isOwnUploadId(id)) throw StoreException("not an upload of this store", std::nullopt, "NoSuchUpload");
  Url folder = root;
  folder.path += id + "/";
  return folder;
}

std::optional<ObjectInfo> WebDavObjectStore::headIfSize(const std::string& key, int64_t size) {
  auto info = head(key);
  if (info && info->size == size) return info;
  return std::nullopt;
}

std::string WebDavObjectStore::createMultipartUpload(const std::string& key) {
  const Url& root = chunkRoot();
  std::string path = StoreNames::pathOfKey(key);
  // The target's folders are made up front, so that the final MOVE has somewhere to put the file.
  ensureFolders(path);
  std::string id = newUploadId();
  auto answer = request("MKCOL", uploadFolder(root, id).toString(), {{"destination", urlOf(path)}});
  if (answer.ok()) return id;
  // The uploads area is missing or takes no folders. The flag is switched off so that chunkRoot
  // refuses later uploads without a request.
  if (answer.status == 404 || answer.status == 405) {
    storeFlag(chunking_, false);
    throw noChunkedUploads(answer.status);
  }
  raiseMapped(answer.status, key, "NoSuchUpload");
}

PartEtag WebDavObjectStore::uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                                       ByteView bytes) {
  if (partNumber < 1 || partNumber > 10'000)
    throw StoreException("invalid part number", 400, "InvalidArgument");
  Url folder = uploadFolder(chunkRoot(), uploadId);
  Url chunk = folder;
  chunk.path += partName(partNumber);
  auto answer = request("PUT", chunk.toString(),
                        {{"content-type", kOctets}, {"destination", urlOf(StoreNames::pathOfKey(key))}},
                        std::nullopt, nullptr, bytes);
  // What is missing here is the upload folder, not the object, so the general mapping with its key
  // would mislead.
  if (answer.status == 404) throw StoreException("no such upload", 404, "NoSuchUpload");
  if (!answer.ok()) raiseMapped(answer.status, key);
  // The tag returned joins the length and the server's own tag with a dash, so 1024 bytes give a
  // tag that begins with "1024-". completeMultipartUpload can then check both without any state
  // kept in this store. If the server sent no tag, nothing follows the dash.
  return PartEtag{partNumber,
                  "\"" + std::to_string(bytes.size()) + "-" + answer.header("etag").value_or("") + "\""};
}

// Moving the special member ".file" out of the upload folder makes the server join the chunks and
// put the result at the destination. The total length goes along so that the server can compare it
// with what it assembled.
ObjectInfo WebDavObjectStore::moveAssembly(const std::string& key, const Url& folder, int64_t total) {
  Url member = folder;
  member.path += ".file";
  int attempts = 0;
  auto answer = request("MOVE", member.toString(),
                        {{"destination", urlOf(StoreNames::pathOfKey(key))},
                         {"overwrite", "T"},
                         {"oc-total-length", std::to_string(total)}},
                        std::nullopt, &attempts);
  if (!answer.ok()) {
    // An earlier attempt may have assembled the file before its answer got lost.
    if (attempts > 1 && answer.status == 404) {
      // The upload folder disappears with a successful assembly, so a repeated MOVE finds nothing.
      // An object of the expected size at the target is taken as the result of the earlier
      // attempt.
      if (auto info = headIfSize(key, total)) return *info;
    }
    raiseMapped(answer.status, key);
  }
  auto info = head(key);
  if (!info) throw objectNotFound();
  return *info;
}

ObjectInfo WebDavObjectStore::completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                                      const std::vector<PartEtag>& parts) {
  // Compares the caller's parts with what the server really holds before anything is moved, so a
  // bad list leaves the target untouched.
  Url folder = uploadFolder(chunkRoot(), uploadId);
  auto answer = request("PROPFIND", folder.toString(), {{"depth", "1"}, {"content-type", kXmlType}},
                        toBytes(propfindListingBody()));
  if (answer.status == 404) throw StoreException("no such upload", 404, "NoSuchUpload");
  if (answer.status != 207) raiseMapped(answer.status, key);
  std::vector<std::string> folderSegments = nonEmpty(splitPath(folder.path));
  for (auto& s : folderSegments)
    s = percentDecode(s).value_or(s);
  std::map<std::string, ObjectInfo> chunks;
  for (auto& entry : parseMultistatus(answer.body, folderSegments, "", true)) {
    if (!entry.isFolder && entry.info) chunks[entry.path] = *entry.info;
  }
  // Sorted in a copy, so the caller may pass the parts in any order.
  auto sorted = parts;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.partNumber < b.partNumber; });
  int64_t total = 0;
  const StoreException invalid("invalid part", 400, "InvalidPart");
  for (size_t j = 0; j < sorted.size(); ++j) {
    const auto& part = sorted[j];
    // Numbers must run from 1 without gaps. The list 1, 3 fails at index 1, where 2 is expected,
    // and so does the duplicate in 1, 1, 2.
    if (part.partNumber != static_cast<int>(j) + 1) throw invalid;
    auto chunk = chunks.find(partName(part.partNumber));
    if (chunk == chunks.end()) throw invalid;
    std::string tag = normalizeEtag(part.etag);
    // Splits at the first dash, so a server tag that contains dashes itself stays whole. The size
    // in front of it contains digits alone.
    auto dash = tag.find('-');
    if (dash == std::string::npos) throw invalid;
    auto expectedSize = integerOf(tag.substr(0, dash));
    if (!expectedSize) throw invalid;
    std::string expectedTag = normalizeEtag(tag.substr(dash + 1));
    if (chunk->second.size != *expectedSize) throw invalid;
    // A part whose upload answer named no tag is checked by size alone.
    if (!expectedTag.empty() && expectedTag != normalizeEtag(chunk->second.etag.value_or(""))) throw invalid;
    total += *expectedSize;
  }
  return moveAssembly(key, folder, total);
}

void WebDavObjectStore::abortMultipartUpload(const std::string& key, const std::string& uploadId) {
  // An id this store could not have made is ignored without an error. The chunking flag is not
  // asked, so leftovers can be removed even after chunking was switched off.
  if (!uploadsRoot_ || !isOwnUploadId(uploadId)) return;
  auto answer = request("DELETE", uploadFolder(*uploadsRoot_, uploadId).toString());
  if (answer.ok() || answer.status == 404) return;
  raiseMapped(answer.status, key);
}

ObjectInfo WebDavObjectStore::putStream(const std::string& key, int64_t size, const StreamOpener& open,
                                        const PutStreamOptions& options) {
  std::string path = StoreNames::pathOfKey(key);
  ensureFolders(path);
  // Chunks are used above the threshold unless the server is known to refuse them; an unknown flag
  // is worth a try. If the server then refuses, that error reaches the caller, and the flag sends
  // later streams down the single PUT.
  if (size > kStreamChunkThreshold && uploadsRoot_ && load(chunking_) != false) {
    return chunkedPutStream(key, size, open, options);
  }
  ProviderRequest r;
  r.method = "PUT";
  r.url = urlOf(path);
  r.headers["content-type"] = kOctets;
  // Opened at offset 0 each time, since a repeated PUT has to send the whole body again. The
  // opener must therefore be able to deliver the stream more than once.
  r.bodyOpener = [open] { return open(0); };
  r.bodyLength = size;
  r.authorized = true;
  auto response = http_->sendBuffered(r, options.abort, nullptr, options.onSent);
  if (folderMayBeGone(response.status, path)) {
    rebuildFolders(path);
    response = http_->sendBuffered(r, options.abort, nullptr, options.onSent);
  }
  if (response.status < 200 || response.status >= 300) raiseMapped(response.status, key);
  auto info = head(key);
  if (!info) throw objectNotFound();
  // The PUT answer does not tell how much arrived, so the stored size is compared with the
  // promised one.
  if (info->size != size)
    throw StoreException("stored size differs from the stream", std::nullopt, "SizeMismatch");
  return *info;
}

ObjectInfo WebDavObjectStore::chunkedPutStream(const std::string& key, int64_t size, const StreamOpener& open,
                                               const PutStreamOptions& options) {
  const Url& root = chunkRoot();
  // Stands outside the try block: if it fails there is no upload to abort.
  std::string id = createMultipartUpload(key);
  Url folder = uploadFolder(root, id);
  std::string target = urlOf(StoreNames::pathOfKey(key));
  std::unique_ptr<ChunkReader> reader;
  try {
    reader = std::make_unique<ChunkReader>(open(0));
    int number = 1;
    int64_t sent = 0;
    while (sent < size) {
      if (options.abort && options.abort->aborted()) throw WriteAborted();
      // Asks for no more than what is left: with a chunk size of 10 and 25 bytes in total it asks
      // for 10, 10 and 5. One block is held in memory at a time.
      Bytes block = reader->read(static_cast<size_t>(std::min(size - sent, kChunkSize)));
      if (block.empty()) throw StoreException("stream ended early", std::nullopt, "SizeMismatch");
      Url chunk = folder;
      chunk.path += partName(number);
      ProviderRequest r;
      r.method = "PUT";
      r.url = chunk.toString();
      r.headers = {{"content-type", kOctets}, {"destination", target}};
      // Taken before the block is moved into the request, after which its size can no longer be
      // relied on.
      int64_t length = static_cast<int64_t>(block.size());
      r.body = std::move(block);
      r.authorized = true;
      auto response = http_->sendBuffered(r, options.abort, nullptr, options.onSent);
      if (response.status < 200 || response.status >= 300) raiseMapped(response.status, key);
      ++number;
      sent += length;
    }
    // Checked before the MOVE, so a stream longer than promised does not replace the target.
    if (reader->hasMore()) throw StoreException("stream ran long", std::nullopt, "SizeMismatch");
    auto info = moveAssembly(key, folder, size);
    reader->cancel();
    return info;
  } catch (...) {
    // A failed abort is swallowed so that the caller sees the error that stopped the upload. The
    // bare throw at the end passes that first exception on.
    try {
      abortMultipartUpload(key, id);
    } catch (const StoreException&) {
    }
    if (reader) reader->cancel();
    throw;
  }
}

// ---- probe ----

size_t WebDavObjectStore::checkBase(const std::optional<std::string>& within,
                                    std::vector<std::string>* made) {
  // Makes sure the base folder exists and returns how many folders it had to create. It creates
  // them only down from a limit, so that a mistyped address does not leave a whole tree behind.
  auto base = nonEmpty(splitPath(config_.baseUrl().path));
  size_t n = base.size();
  // Counts the leading path segments that are not created here. Normally that is all but the last:
  // for "/a/b/c" the floor is 2 and just "c" may be made. A usable within address replaces it with
  // its own number of segments.
  size_t floor = n == 0 ? 0 : n - 1;
  if (within && sameOrigin(*within, config_.baseUrlText())) {
    if (auto w = parseUrl(*within)) {
      auto segments = nonEmpty(splitPath(w->path));
      if (segmentsStartWith(segments, base)) floor = segments.size();
    }
  }
  // An address without a path names the server's root, where there is nothing to create or to look
  // up.
  if (n == 0) return 0;
  auto at = [&](size_t i) {
    Url url = config_.baseUrl();
    std::string path = "/";
    for (size_t j = 0; j < i; ++j)
      path += base[j] + "/";
    url.path = path;
    url.query.reset();
    return url.toString();
  };
  size_t created = 0;
  // Called as each folder succeeds, parents before children, so cleanUp can delete in the reverse
  // order.
  auto madeOne = [&](size_t i) {
    ++created;
    if (made) made->push_back(at(i));
  };
  // Tries the deepest folder first and climbs only when a parent is missing. For "/a/b/c" with
  // floor 1, a 409 on segment 3 leads to make(2). If that meets a 409 as well, 1 + 1 < 2 fails and
  // the address is reported as missing its base.
  std::function<void(size_t)> make = [&](size_t i) {
    auto answer = request("MKCOL", at(i));
    if (answer.ok()) {
      madeOne(i);
      return;
    }
    // The folder was there before, so it is not counted and cleanUp will not delete it.
    if (answer.status == 405) return;
    if (answer.status == 404 || answer.status == 409) {
      if (floor + 1 < i) {
        make(i - 1);
        answer = request("MKCOL", at(i));
        if (answer.ok()) {
          madeOne(i);
          return;
        }
        if (answer.status == 405) return;
      } else {
        throw StoreException("a folder above the address does not exist", 404, "BaseMissing");
      }
    }
    int s = answer.status;
    if ((s >= 300 && s <= 400) || s == 501) {
      throw StoreException("the server answered MKCOL as no WebDAV server", s, "NotWebDav");
    }
    raiseMapped(s, std::nullopt, "MkcolFailed");
  };
  if (floor < n) {
    make(n);
    std::lock_guard lock(mutex_);
    knownFolders_.insert("");
    return created;
  }
  // Nothing may be created in this case, so the folder is just looked up.
  auto answer = request("PROPFIND", config_.baseUrlText(), {{"depth", "0"}, {"content-type", kXmlType}},
                        toBytes(propfindListingBody()));
  int s = answer.status;
  if (s == 207) {
    std::lock_guard lock(mutex_);
    knownFolders_.insert("");
    return 0;
  }
  if (s == 404 || s == 409) throw StoreException("the address does not exist", 404, "BaseMissing");
  // Every ordinary answer other than 207 means that PROPFIND was not understood. Refused logins
  // such as 401 and 403 lie outside these ranges and are raised as what they are.
  if ((s >= 200 && s <= 206) || (s >= 208 && s <= 400) || s == 405 || s == 501) {
    throw StoreException("the server answered PROPFIND as no WebDAV server", s, "NotWebDav");
  }
  raiseMapped(s, std::nullopt, "PropfindFailed");
}

// Overwrites the probe object under its current tag. A 412 on a weak tag is tried once more after
// the wait, because the tag may have turned strong by then; a second refusal means no. A server
// that gives no tag cannot be used for conditional replacing.
bool WebDavObjectStore::matchingIfMatchWorks(const std::string& path, const Bytes& body) {
  for (int round = 0; round < 2; ++round) {
    auto head = request("HEAD", urlOf(path));
    auto tag = head.header("etag");
    if (!head.ok() || !tag || trimSpace(*tag).empty()) return false;
    auto put = request("PUT", urlOf(path),
                       {{"content-type", kOctets}, {"if-match", "\"" + normalizeEtag(*tag) + "\""}}, body);
    if (put.ok()) return true;
    if (put.status == 412 && trimSpace(*tag).starts_with("W/")) {
      clock_.sleepFor(std::chrono::milliseconds(kWeakTagWaitMs));
      continue;
    }
    return false;
  }
  return false;
}

WebDavProbe WebDavObjectStore::probe(const std::optional<std::string>& within) {
  // Someone waits for the findings: a server that does not answer, or never ends its answer, says so at
  // once.
  CheckScope checking;
  {
    // Cleared first, so that an error found afterwards comes from this run and not from an earlier
    // one.
    std::lock_guard lock(mutex_);
    lastProbeError_ = nullptr;
  }
  WebDavProbe result;
  std::vector<std::string> problems;
  // Random names keep probes that run at the same time off each other's objects.
  std::string token = randomHex(8);
  std::string first = StoreNames::pathOfKey("probe/" + token);
  std::string second = StoreNames::pathOfKey("probe/" + token + "-new");
  const std::string probeFolder = parentOfKey(first);
  Bytes body = toBytes("ombrel probe " + token);
  std::optional<bool> foundIfNoneMatch;
  // What this probe wrote, so that it leaves nothing behind: the folders it made above the base (kept
  // when the folder turned out usable), its own folder and its two objects.
  std::vector<std::string> madeBase;
  bool madeProbeFolder = false;
  bool sentFirst = false;
  bool sentSecond = false;
  bool unanswered = false;
  // Leaves dav as none when OPTIONS fails. That is different from false, and just a definite false
  // leads to the extra check for a plain web site.
  auto askOptions = [&] {
    auto answer = request("OPTIONS", config_.baseUrlText());
    if (!answer.ok()) return;
    result.dav = !trimSpace(answer.header("dav").value_or("")).empty();
    storeFlag(locking_, offersLocks(answer.header("dav")));
  };
  // Deletes the objects before their folder and the base folders from the deepest up, so nothing
  // is removed while this probe's own files are still inside. Failures are passed over, as the
  // findings matter more than the leftovers.
  auto cleanUp = [&] {
    std::vector<std::string> gone;
    if (sentFirst) gone.push_back(urlOf(first));
    if (sentSecond) gone.push_back(urlOf(second));
    if (madeProbeFolder) gone.push_back(urlOf(probeFolder, true));
    if (!result.ok) gone.insert(gone.end(), madeBase.rbegin(), madeBase.rend());
    for (const auto& url : gone) {
      try {
        request("DELETE", url);
      } catch (const StoreNetworkFailure&) {
        // The server stopped answering; the next deletes would only wait as long again.
        break;
      } catch (const StoreException&) {
      }
    }
    std::lock_guard lock(mutex_);
    if (madeProbeFolder) knownFolders_.erase(probeFolder);
    // The base itself may be gone now, so every remembered folder below it is in doubt.
    if (!result.ok && !madeBase.empty()) knownFolders_.clear();
  };
  try {
    askOptions();
    size_t created = checkBase(within, &madeBase);
    // A base that did not exist may have answered OPTIONS without its WebDAV classes, so it is
    // asked again once it has been created.
    if (created > 0 && result.dav != true) askOptions();
    // OPTIONS answered without a WebDAV class, and the folder does not list itself: a web site, where
    // nothing is written.
    if (result.dav == false) {
      auto listed = request("PROPFIND", config_.baseUrlText(), {{"depth", "0"}, {"content-type", kXmlType}},
                            toBytes(propfindListingBody()));
      // A refused login says nothing about WebDAV support and must not be reported as a wrong kind
      // of server.
      if (listed.status == 401 || listed.status == 403) raiseMapped(listed.status, std::nullopt);
      if (listed.status != 207) {
        throw StoreException("the server answered PROPFIND as no WebDAV server", listed.status, "NotWebDav");
      }
    }
    bool knownProbeFolder;
    {
      std::lock_guard lock(mutex_);
      knownProbeFolder = knownFolders_.count(probeFolder) > 0;
    }
    if (!knownProbeFolder) {
      // Sent directly and not through ensureFolders, because the probe has to know whether it made
      // the folder itself and may delete it. If the request is refused, ensureFolders below sorts
      // it out.
      auto made = request("MKCOL", urlOf(probeFolder, true));
      if (made.ok()) {
        madeProbeFolder = true;
        std::lock_guard lock(mutex_);
        knownFolders_.insert(probeFolder);
      }
    }
    ensureFolders(first);
    // Set before the request, because a PUT whose answer gets lost may still have stored the
    // object.
    sentFirst = true;
    auto put = request("PUT", urlOf(first), {{"content-type", kOctets}}, body);
    if (!put.ok()) raiseMapped(put.status, std::nullopt);
    auto back = request("GET", urlOf(first));
    result.ok = back.ok() && back.body == body;
    if (!result.ok) problems.push_back("read back different bytes than written");
    HeaderMap create{{"content-type", kOctets}, {"if-none-match", "*"}};
    sentSecond = true;
    auto fresh = request("PUT", urlOf(second), create, body);
    auto again = request("PUT", urlOf(first), create, body);
    // Both halves are needed: the new name must be accepted and the existing one refused. A server
    // that ignores the header accepts both, and one that rejects the header refuses both.
    foundIfNoneMatch = fresh.ok() && again.status == 412;
    result.ifNoneMatch = *foundIfNoneMatch;
    if (!fresh.ok()) {
      problems.push_back("server refuses If-None-Match on a new name");
    } else if (!result.ifNoneMatch) {
      problems.push_back("server does not evaluate If-None-Match");
    }
    // A tag the object cannot have must be refused with 412. After that the real tag is tried,
    // since a server that refuses every If-Match would pass this first test.
    auto stale = request("PUT", urlOf(first),
                         {{"content-type", kOctets}, {"if-match", "\"ombrel-stale-etag\""}}, body);
    if (stale.status != 412) {
      problems.push_back("server does not evaluate If-Match");
      result.ifMatch = false;
    } else {
      result.ifMatch = matchingIfMatchWorks(first, body);
      if (!result.ifMatch) problems.push_back("server refuses a matching If-Match");
    }
  } catch (const StoreException& e) {
    {
      std::lock_guard lock(mutex_);
      lastProbeError_ = std::current_exception();
    }
    // Remembered so that the chunking check below does not wait for a silent server again.
    unanswered = dynamic_cast<const StoreNetworkFailure*>(&e) != nullptr;
    std::string line = "probe failed: " + e.message();
    if (e.status()) line += ", status " + std::to_string(*e.status());
    problems.push_back(line);
    result.ok = false;
    result.ifMatch = false;
    // Keeps the finding if that test had finished before the failure.
    result.ifNoneMatch = foundIfNoneMatch.value_or(false);
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
  bool chunking = false;
  if (uploadsRoot_ && !unanswered) {
    try {
      chunking = request("PROPFIND", uploadsRoot_->toString(), {{"depth", "0"}}).status == 207;
    } catch (const StoreException&) {
      chunking = false;
    }
  }
  // The condition flags are stored only after a usable run, so a passing fault does not overwrite
  // what was known. The chunking flag is stored either way.
  if (result.ok) {
    storeFlag(ifNoneMatch_, result.ifNoneMatch);
    storeFlag(ifMatch_, result.ifMatch);
  }
  storeFlag(chunking_, chunking);
  result.detail = "server reachable, conditional writes supported";
  if (!problems.empty()) {
    result.detail.clear();
    for (size_t i = 0; i < problems.size(); ++i)
      result.detail += (i ? "; " : "") + problems[i];
  }
  result.errorPtr = lastProbeError();
  if (result.errorPtr) {
    try {
      // Rethrown to get at the StoreException inside the pointer. The pointer stays in the result
      // as well, since the copy in error loses the more specific type.
      std::rethrow_exception(result.errorPtr);
    } catch (const StoreException& e) {
      result.error = e;
    }
  }
  return result;
}

// Called by put before a conditional write. The first thread to find the flags unknown runs the
// probe, and the others wait for its end, so the server is not probed several times at once.
void WebDavObjectStore::ensureConditionsKnown() {
  auto known = [&] { return load(ifNoneMatch_) && load(ifMatch_); };
  if (known()) return;
  std::shared_ptr<Running> check;
  std::promise<void> promise;
  bool mine = false;
  {
    std::lock_guard lock(mutex_);
    if (conditionCheck_) {
      check = conditionCheck_;
    } else {
      check = std::make_shared<Running>(Running{promise.get_future().share()});
      conditionCheck_ = check;
      mine = true;
    }
  }
  if (mine) {
    try {
      probe();
      // The probe reports store errors in its result and does not throw them, so reaching this
      // line does not mean the flags are known. That is looked at again after the wait.
      promise.set_value();
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  }
  auto clear = [&] {
    std::lock_guard lock(mutex_);
    // A check that found nothing out is dropped so that the next write can start a new one. The
    // comparison keeps a thread that wakes late from dropping a newer check.
    if (conditionCheck_ == check && !known()) conditionCheck_.reset();
  };
  try {
    check->done.get();
  } catch (...) {
    clear();
    throw;
  }
  clear();
  if (known()) return;
  // Passes on the reason the probe failed. There is none when the server answered but gave back
  // other bytes than were written, and then the general error below is thrown.
  if (auto error = lastProbeError()) std::rethrow_exception(error);
  throw StoreUnavailable("the server could not be checked for conditional writes");
}

}  // namespace ombrel::storage
