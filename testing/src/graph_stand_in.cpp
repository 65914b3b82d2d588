/*
 * Answers a part of Microsoft Graph's drive API from files and folders held in memory, using two
 * test HTTP servers. The API server logs a request, checks its bearer token, applies scripted
 * failures and then routes it to the children, item or batch handler. The content server serves
 * the download and upload addresses that item answers hand out, and refuses requests that carry a
 * token. Handlers and the test-side setters share the maps, fault settings and one counter under
 * mutex_. The helpers commit, deletePath, isFolder and itemJson take no lock and rely on the
 * caller holding it.
 */
#include "testing/src/graph_stand_in.h"

#include <algorithm>
#include <cstdio>

#include "core_base/src/json.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/onedrive/quick_xor_hash.h"

namespace ombrel::testing {

using namespace ombrel::storage;

namespace {

const std::string kApi = "/v1.0";
const std::string kAppFolder = "/v1.0/me/drive/special/approot";

void jsonAnswer(httplib::Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_content(json, "application/json");
}

// Builds the nested error object with code and message. It returns nothing, so a handler can
// answer and leave with a single return statement.
void graphError(httplib::Response& res, int status, const std::string& code,
                const std::string& message = "stand-in refused the request") {
  Json body = Json::object();
  body["error"] = Json::object();
  body["error"]["code"] = code;
  body["error"]["message"] = message;
  jsonAnswer(res, status, body.dump());
}

// "a/b.txt" gives "a", and "b.txt" gives the empty string, which stands for the app folder itself.
// Loops that climb the tree stop at that empty string.
std::string parentOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The added slash keeps siblings apart: "a/bc" is not inside "a/b", while "a/b/c" is. A folder is
// not inside itself, except that the empty root matches every path.
bool inside(const std::string& path, const std::string& folder) {
  return folder.empty() || path.starts_with(folder + "/");
}

}  // namespace

GraphStandIn::GraphStandIn() : GraphStandIn(Options{}) {}

GraphStandIn::GraphStandIn(Options options)
    : options_(std::move(options)), clock_(options_.clock ? *options_.clock : SystemClock::instance()) {
  // This fixed token is accepted from the start, beside the ones the token endpoint hands out.
  accessTokens_.insert(options_.accessToken);
  // Registered first, so that its route wins over the catch-all ones below.
  OAuthTokenStandIn::Options tokenOptions;
  tokenOptions.path = kTokenPath;
  tokenOptions.clientId = options_.clientId;
  tokenOptions.refreshToken = options_.refreshToken;
  tokenOptions.rotate = options_.rotateRefreshTokens;
  tokenOptions.accountId = std::nullopt;
  tokens_ = std::make_unique<OAuthTokenStandIn>(tokenOptions, api_);
  httplib::Server::Handler api = [this](const httplib::Request& req, httplib::Response& res) {
    handleApi(req, res);
  };
  httplib::Server::Handler content = [this](const httplib::Request& req, httplib::Response& res) {
    handleContent(req, res);
  };
  // Both servers get the same catch-all routes, each with its own handler; the handlers do the
  // real routing on the path.
  for (auto* server : {&api_.server(), &content_.server()}) {
    const auto& handler = server == &api_.server() ? api : content;
    server->Get(".*", handler);
    server->Put(".*", handler);
    server->Post(".*", handler);
    server->Delete(".*", handler);
    // Raises the body limit to 8 GiB (2 to the power 33).
    server->set_payload_max_length(size_t{1} << 33);
  }
  api_.start();
  content_.start();
}

// The handlers capture this, so both servers stop before the members they use are destroyed.
GraphStandIn::~GraphStandIn() {
  api_.stop();
  content_.stop();
}

std::optional<Bytes> GraphStandIn::file(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second.bytes;
}

// Stores the file without going through HTTP, so no conflict or If-Match rule applies. The file
// still gets a new etag and its missing parent folders.
void GraphStandIn::putFile(const std::string& path, Bytes bytes) {
  std::lock_guard lock(mutex_);
  commit(path, std::move(bytes));
}

// Adds the folder and each ancestor: "a/b/c" also creates "a/b" and "a". The root is not stored,
// since isFolder accepts the empty path by itself.
void GraphStandIn::putFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (std::string f = path; !f.empty(); f = parentOf(f))
    folders_.insert(f);
}

int GraphStandIn::openSessions() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(sessions_.size());
}

// Appends to a queue, so several calls add up and are used in order. An API request takes one
// entry only after its token was accepted; a 401 leaves the queue as it is.
void GraphStandIn::failNext(int count, int status, std::string code, std::optional<std::string> retryAfter) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i)
    failures_.push_back({status, code, retryAfter});
}

void GraphStandIn::failNextSlice(int count, int status) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i)
    sliceFailures_.push_back(status);
}

// Sets the number of losses instead of adding to it. With taken false the slice is dropped before
// its bytes are stored; with taken true it is processed and only the answer is cut.
void GraphStandIn::loseSliceAnswers(int count, bool taken) {
  std::lock_guard lock(mutex_);
  loseSlices_ = count;
  loseTaken_ = taken;
}

void GraphStandIn::tamperNextLostCommit() {
  std::lock_guard lock(mutex_);
  tamper_ = true;
}

std::string GraphStandIn::issueAccessToken() {
  std::lock_guard lock(mutex_);
  std::string token = "access-" + std::to_string(++counter_);
  accessTokens_.insert(token);
  return token;
}

void GraphStandIn::loseNextApiAnswer() {
  std::lock_guard lock(mutex_);
  loseApi_ = true;
}

void GraphStandIn::throttleBatch(int times, std::optional<std::string> retryAfter) {
  std::lock_guard lock(mutex_);
  batchThrottles_ = times;
  batchRetryAfter_ = std::move(retryAfter);
}

// Holds for one batch only. A throttled batch uses it up too, although its answers then say 429.
void GraphStandIn::refuseInBatch(int status) {
  std::lock_guard lock(mutex_);
  batchRefusal_ = status;
}

void GraphStandIn::expireSessions() {
  std::lock_guard lock(mutex_);
  sessions_.clear();
}

void GraphStandIn::rewindNextSlice(int64_t offset) {
  std::lock_guard lock(mutex_);
  rewind_ = offset;
}

void GraphStandIn::expireAccessTokens() {
  tokens_->revokeAccessTokens();
  std::lock_guard lock(mutex_);
  accessTokens_.clear();
}

void GraphStandIn::setQuota(std::string json) {
  std::lock_guard lock(mutex_);
  quota_ = std::move(json);
}

void GraphStandIn::ignoreNextRange() {
  std::lock_guard lock(mutex_);
  ignoreRange_ = true;
}

std::vector<GraphStandIn::Logged> GraphStandIn::log() {
  std::lock_guard lock(mutex_);
  return log_;
}

void GraphStandIn::clearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Takes the mutex itself, so it must run before a handler locks. It notes whether an Authorization
// header was present, not its value, and the body's size, not its content.
void GraphStandIn::record(const httplib::Request& req) {
  Logged entry;
  entry.method = req.method;
  entry.target = req.target;
  entry.contentRange = req.get_header_value("Content-Range");
  entry.ifMatch = req.get_header_value("If-Match");
  entry.authorized = req.has_header("Authorization");
  entry.bodySize = req.body.size();
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(entry));
}

bool GraphStandIn::authorized(const httplib::Request& req) {
  std::string header = req.get_header_value("Authorization");
  if (!header.starts_with("Bearer ")) return false;
  // Skips the 7 characters of "Bearer ".
  std::string token = header.substr(7);
  if (tokens_->acceptsAccessToken(token)) return true;
  std::lock_guard lock(mutex_);
  return accessTokens_.count(token) > 0;
}

bool GraphStandIn::isFolder(const std::string& path) const {
  return path.empty() || folders_.count(path) > 0;
}

// Creates or replaces a file; the caller holds the mutex and has checked any conflict rule. For
// "a/b/c.bin" the loop adds the folders "a/b" and "a".
void GraphStandIn::commit(const std::string& path, Bytes bytes) {
  for (std::string f = parentOf(path); !f.empty(); f = parentOf(f))
    folders_.insert(f);
  auto& file = files_[path];
  file.bytes = std::move(bytes);
  // The part in braces depends only on the path, while the number after it comes from the shared
  // counter. Writing the same bytes again therefore still changes the etag, which is what makes an
  // older If-Match value fail.
  file.etag = "\"{ITEM-" + std::to_string(std::hash<std::string>{}(path) % 100000) + "}," +
              std::to_string(++counter_) + "\"";
  file.modifiedMs = clock_.nowMs();
}

// Removes a file, or a folder with everything below it, and returns false when neither exists. The
// root is not in folders_, so an empty path deletes nothing.
bool GraphStandIn::deletePath(const std::string& path) {
  if (files_.erase(path)) return true;
  if (!folders_.count(path)) return false;
  // erase returns the next valid iterator; advancing an erased one would be undefined behaviour.
  for (auto it = files_.begin(); it != files_.end();)
    it = inside(it->first, path) ? files_.erase(it) : std::next(it);
  for (auto it = folders_.begin(); it != folders_.end();)
    it = (*it == path || inside(*it, path)) ? folders_.erase(it) : std::next(it);
  return true;
}

// Describes a path the caller has already found to exist: anything not in files_ is reported as a
// folder. With withDownload it also changes state, since it registers a new download id.
std::string GraphStandIn::itemJson(const std::string& path, bool withDownload) {
  Json item = Json::object();
  item["name"] = path.empty() ? "approot" : nameOf(path);
  if (auto it = files_.find(path); it != files_.end()) {
    item["size"] = it->second.bytes.size();
    item["eTag"] = it->second.etag;
    item["lastModifiedDateTime"] = isoSeconds(it->second.modifiedMs);
    QuickXorHash hash;
    hash.update(it->second.bytes);
    item["file"] = Json::object();
    item["file"]["mimeType"] = "application/octet-stream";
    item["file"]["hashes"] = Json::object();
    item["file"]["hashes"]["quickXorHash"] = hash.base64();
    if (withDownload) {
      std::string id = std::to_string(++counter_);
      // The id maps to the path, not to a copy of the bytes, so a link serves whatever the file
      // holds when it is fetched and gives 404 once the file is deleted.
      downloads_[id] = path;
      item["@microsoft.graph.downloadUrl"] = content_.baseUrl() + "/download/" + id + "?tempauth=secret";
    }
  } else {
    int64_t size = 0;
    int children = 0;
    // The size covers the whole subtree, but the count covers direct children only. With "a/x" of
    // 3 bytes and "a/b/y" of 5, folder "a" has size 8 and 2 children, "x" and "b".
    for (const auto& [p, f] : files_) {
      if (inside(p, path)) size += static_cast<int64_t>(f.bytes.size());
      if (parentOf(p) == path) ++children;
    }
    for (const auto& f : folders_)
      if (parentOf(f) == path) ++children;
    item["size"] = size;
    item["eTag"] = "\"{FOLDER}," + std::to_string(counter_) + "\"";
    item["folder"] = Json::object();
    item["folder"]["childCount"] = children;
  }
  return item.dump();
}

void GraphStandIn::handleApi(const httplib::Request& req, httplib::Response& res) {
  record(req);
  if (!authorized(req))
    return graphError(res, 401, "InvalidAuthenticationToken", "Access token has expired.");
  bool lose = false;
  {
    // The lock ends with this block because the handlers called below take the same mutex
    // themselves.
    std::lock_guard lock(mutex_);
    if (!failures_.empty()) {
      auto failure = failures_.front();
      failures_.pop_front();
      if (failure.retryAfter) res.set_header("Retry-After", *failure.retryAfter);
      return graphError(res, failure.status, failure.code);
    }
    // Reads and clears the flag in one step. A request that met a scripted failure above has
    // already returned, so the flag stays set for a later one.
    std::swap(lose, loseApi_);
  }
  res.set_header("Date", formatHttpDate(clock_.nowMs()));
  const std::string& path = req.path;
  if (path == kApi + "/me/drive" && req.method == "GET") {
    std::lock_guard lock(mutex_);
    jsonAnswer(res, 200, R"({"id":"drive","quota":)" + quota_ + "}");
  } else if (path == kApi + "/$batch" && req.method == "POST") {
    handleBatch(req, res);
  } else if (path == kAppFolder + "/children") {
    handleChildren(req, res, "");
  } else if (path.starts_with(kAppFolder + ":/")) {
    // Skips the ":/" after the app folder. The last colon then splits the rest:
    // "docs/a.txt:/content" gives item "docs/a.txt" and suffix "/content", and "docs/a.txt:" gives
    // an empty suffix, meaning the item itself.
    std::string rest = path.substr(kAppFolder.size() + 2);
    auto colon = rest.rfind(':');
    if (colon == std::string::npos) return graphError(res, 400, "invalidRequest");
    std::string item = rest.substr(0, colon);
    std::string suffix = rest.substr(colon + 1);
    if (suffix == "/children") return handleChildren(req, res, item);
    handleItem(req, res, item, suffix);
  } else {
    graphError(res, 400, "invalidRequest", "unknown address");
  }
  // The handler has already done its work here, so a change such as a delete stays in force
  // although the client gets no complete answer.
  if (lose) cutAnswerShort(res);
}

void GraphStandIn::handleChildren(const httplib::Request& req, httplib::Response& res,
                                  const std::string& folder) {
  std::lock_guard lock(mutex_);
  if (!isFolder(folder)) return graphError(res, 404, "itemNotFound");
  std::vector<std::string> names;
  for (const auto& [p, f] : files_)
    if (parentOf(p) == folder) names.push_back(p);
  for (const auto& f : folders_)
    if (parentOf(f) == folder) names.push_back(f);
  // Files and folders come from two containers. Sorting them together gives a steady order, which
  // the skip token needs because it is a plain index into this list.
  std::sort(names.begin(), names.end());
  size_t top = req.has_param("$top") ? std::stoul(req.get_param_value("$top")) : 200;
  // The page size option can only lower what the request asks for, so a test can force paging with
  // few files.
  size_t pageSize = std::min<size_t>(top, static_cast<size_t>(options_.pageSize));
  size_t skip = req.has_param("$skiptoken") ? std::stoul(req.get_param_value("$skiptoken")) : 0;
  Json body = Json::object();
  body["value"] = Json::array();
  for (size_t i = skip; i < names.size() && i < skip + pageSize; ++i)
    body["value"].push_back(Json::parse(itemJson(names[i], false)));
  // With 5 names and pages of 2, the links carry skip tokens 2 and 4; the third page starts at 4,
  // and since 4 + 2 is not below 5 it has no link. The link repeats the requested top, not the
  // reduced page size.
  if (skip + pageSize < names.size()) {
    std::string base = req.path;
    body["@odata.nextLink"] = api_.baseUrl() + base + "?$top=" + std::to_string(top) +
                              "&$select=name,size,eTag,lastModifiedDateTime,file,folder&$skiptoken=" +
                              std::to_string(skip + pageSize);
  }
  jsonAnswer(res, 200, body.dump());
}

void GraphStandIn::handleItem(const httplib::Request& req, httplib::Response& res, const std::string& path,
                              const std::string& suffix) {
  std::lock_guard lock(mutex_);
  bool exists = files_.count(path) > 0;
  std::string ifMatch = req.get_header_value("If-Match");
  // The check of exists comes first so that files_[path] never inserts an empty entry for a
  // missing file. Both etags are normalized before they are compared.
  auto etagMatches = [&] { return exists && normalizeEtag(files_[path].etag) == normalizeEtag(ifMatch); };
  if (req.method == "GET" && suffix.empty()) {
    if (!exists && !isFolder(path)) return graphError(res, 404, "itemNotFound");
    // A request that selects fields gets no download address, and so registers no download id.
    return jsonAnswer(res, 200, itemJson(path, !req.has_param("$select")));
  }
  if (req.method == "GET" && suffix == "/content") {
    if (!exists) return graphError(res, 404, "itemNotFound");
    if (options_.directContent) {
      const auto& bytes = files_[path].bytes;
      res.status = 200;
      res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
      return;
    }
    // Without direct content the client is sent to the content server, where the id in the address
    // takes the place of a token.
    std::string id = std::to_string(++counter_);
    downloads_[id] = path;
    res.status = 302;
    res.set_header("Location", content_.baseUrl() + "/download/" + id + "?tempauth=secret");
    return;
  }
  if (req.method == "PUT" && suffix == "/content") {
    // A body of exactly 4 MiB is still accepted; one byte more gives 413.
    if (req.body.size() > 4'194'304) return graphError(res, 413, "requestTooLarge");
    std::string behaviour = req.get_param_value("@microsoft.graph.conflictBehavior");
    // If-Match is checked before the name conflict, and here a missing file also fails it with
    // 412.
    if (!ifMatch.empty() && !etagMatches()) return graphError(res, 412, "preconditionFailed");
    if (behaviour == "fail" && exists) return graphError(res, 409, "nameAlreadyExists");
    if (isFolder(path)) return graphError(res, 409, "nameAlreadyExists");
    commit(path, Bytes(req.body.begin(), req.body.end()));
    // exists was read before the commit, so a new file answers 201 and a replaced one 200.
    return jsonAnswer(res, exists ? 200 : 201, itemJson(path, false));
  }
  if (req.method == "POST" && suffix == "/createUploadSession") {
    // A body that cannot be parsed, or lacks the expected item object, counts as having no
    // conflict rule and does not cause an error.
    auto body = parseJson(req.body);
    bool fail = body && body->is_object() && body->contains("item") && (*body)["item"].is_object() &&
                (*body)["item"].value("@microsoft.graph.conflictBehavior", "") == "fail";
    // Unlike the direct upload above, a missing file under If-Match gives 404 here, not 412.
    if (!ifMatch.empty() && !exists) return graphError(res, 404, "itemNotFound");
    if (!ifMatch.empty() && !etagMatches()) return graphError(res, 412, "preconditionFailed");
    if (fail && exists) return graphError(res, 409, "nameAlreadyExists");
    std::string id = "s" + std::to_string(++counter_);
    // The conditions are kept in the session as well, because the file can change between this
    // request and the last slice, where handleUpload checks them again.
    Session session;
    session.path = path;
    session.failOnConflict = fail;
    if (!ifMatch.empty()) session.ifMatch = ifMatch;
    session.expiresMs = clock_.nowMs() + options_.sessionLifetimeMs;
    sessions_[id] = session;
    Json answer = Json::object();
    answer["uploadUrl"] = content_.baseUrl() + "/upload/" + id + "?tempauth=session-secret";
    answer["expirationDateTime"] = isoSeconds(session.expiresMs);
    answer["nextExpectedRanges"] = Json::array({"0-"});
    return jsonAnswer(res, 200, answer.dump());
  }
  if (req.method == "DELETE" && suffix.empty()) {
    if (!deletePath(path)) return graphError(res, 404, "itemNotFound");
    res.status = 204;
    return;
  }
  graphError(res, 400, "invalidRequest", "unknown item request");
}

// Answers a batch of deletes. The outer status is 200 even when each inner request failed, so a
// client has to read the inner statuses.
void GraphStandIn::handleBatch(const httplib::Request& req, httplib::Response& res) {
  auto body = parseJson(req.body);
  if (!body || !body->is_object() || !(*body)["requests"].is_array())
    return graphError(res, 400, "invalidRequest");
  const auto& requests = (*body)["requests"];
  // A batch of 20 passes and one of 21 is refused as a whole, before anything is deleted.
  if (requests.size() > 20) return graphError(res, 400, "invalidRequest", "too many requests in a batch");
  std::lock_guard lock(mutex_);
  // Throttling is decided once per batch: each of its requests gets 429 and nothing is deleted. It
  // also takes precedence over a scripted refusal.
  bool throttle = batchThrottles_ > 0;
  if (throttle) --batchThrottles_;
  auto refusal = batchRefusal_;
  batchRefusal_.reset();
  Json answers = Json::array();
  for (const auto& r : requests) {
    Json answer = Json::object();
    answer["id"] = r.value("id", "");
    std::string url = r.value("url", "");
    std::string prefix = "/me/drive/special/approot:/";
    if (throttle) {
      answer["status"] = 429;
      answer["headers"] = Json::object();
      if (batchRetryAfter_) answer["headers"]["Retry-After"] = *batchRetryAfter_;
    } else if (refusal) {
      answer["status"] = *refusal;
      answer["body"] = {{"error", {{"code", "accessDenied"}}}};
    } else if (r.value("method", "") != "DELETE" || !url.starts_with(prefix) || !url.ends_with(":")) {
      answer["status"] = 400;
    } else {
      // Cuts off the prefix and the closing colon: "/me/drive/special/approot:/a/b.txt:" gives
      // "a/b.txt".
      std::string path = url.substr(prefix.size(), url.size() - prefix.size() - 1);
      answer["status"] = deletePath(path) ? 204 : 404;
    }
    answers.push_back(std::move(answer));
  }
  // Graph gives the answers in any order.
  std::reverse(answers.begin(), answers.end());
  Json out = Json::object();
  out["responses"] = std::move(answers);
  jsonAnswer(res, 200, out.dump());
}

void GraphStandIn::handleContent(const httplib::Request& req, httplib::Response& res) {
  record(req);
  // Ranges are answered here, not by the HTTP library.
  const_cast<httplib::Request&>(req).ranges.clear();
  if (req.has_header("Authorization")) {
    // Counts requests that bring a token to a pre-authenticated address, then refuses them.
    ++leakedTokens_;
    return graphError(res, 400, "invalidRequest", "pre-authenticated addresses take no token");
  }
  if (req.path.starts_with("/upload/")) return handleUpload(req, res, req.path.substr(8));
  if (!req.path.starts_with("/download/") || req.method != "GET")
    return graphError(res, 400, "invalidRequest");
  std::lock_guard lock(mutex_);
  auto id = downloads_.find(req.path.substr(10));
  if (id == downloads_.end() || !files_.count(id->second)) return graphError(res, 404, "itemNotFound");
  const Bytes& bytes = files_[id->second].bytes;
  std::string range = req.get_header_value("Range");
  bool ignore = false;
  // The flag is taken only by a request that has a Range header, so a plain download in between
  // does not use it up.
  if (!range.empty()) std::swap(ignore, ignoreRange_);
  auto size = static_cast<int64_t>(bytes.size());
  if (range.empty() || ignore) {
    res.status = 200;
    res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
    return;
  }
  // "bytes=a-b" or "bytes=a-".
  auto dash = range.find('-');
  // The number starts after the 6 characters of "bytes=". For 10 bytes, "bytes=2-5" gives first 2
  // and last 5, so 4 bytes; "bytes=2-" gives last 9, and an end past the file is cut back to 9.
  int64_t first = std::stoll(range.substr(6, dash - 6));
  int64_t last = dash + 1 < range.size() ? std::stoll(range.substr(dash + 1)) : size - 1;
  last = std::min(last, size - 1);
  // An empty file ends up here for any range, because first is never below a size of 0.
  if (first >= size || first > last) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  res.status = 206;
  res.set_header("Content-Range",
                 "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  res.set_content(std::string(bytes.begin() + first, bytes.begin() + last + 1), "application/octet-stream");
}

// Serves one upload session: GET reports progress, DELETE drops it, PUT adds a slice. The lock is
// held throughout, so storing the last slice and committing the file happen as one step.
void GraphStandIn::handleUpload(const httplib::Request& req, httplib::Response& res, const std::string& id) {
  bool lose = false;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  // A session still works at exactly its expiry time and is removed only later. An expired one
  // then gets the same 404 as an unknown id.
  if (it != sessions_.end() && clock_.nowMs() > it->second.expiresMs) {
    sessions_.erase(it);
    it = sessions_.end();
  }
  if (it == sessions_.end()) return graphError(res, 404, "itemNotFound", "upload session not found");
  Session& session = it->second;
  auto expected = [&] {
    Json body = Json::object();
    body["expirationDateTime"] = isoSeconds(session.expiresMs);
    // The next offset wanted is simply the number of bytes held: "0-" at first, "327680-" after
    // one slice of 327,680 bytes.
    body["nextExpectedRanges"] = Json::array({std::to_string(session.received.size()) + "-"});
    return body.dump();
  };
  if (req.method == "GET") return jsonAnswer(res, 200, expected());
  if (req.method == "DELETE") {
    sessions_.erase(it);
    res.status = 204;
    return;
  }
  if (req.method != "PUT") return graphError(res, 400, "invalidRequest");
  // A scripted failure comes before the slice is looked at, so the session keeps its offset and
  // the client can send the same slice again.
  if (!sliceFailures_.empty()) {
    int status = sliceFailures_.front();
    sliceFailures_.pop_front();
    return graphError(res, status, status == 416 ? "invalidRange" : "serviceNotAvailable");
  }
  if (loseSlices_ > 0) {
    --loseSlices_;
    lose = true;
    if (!loseTaken_) {
      // The slice is not stored, so a later GET on the session still names the old offset.
      jsonAnswer(res, 202, expected());
      cutAnswerShort(res);
      return;
    }
  }
  // "bytes a-b/total"
  std::string range = req.get_header_value("Content-Range");
  int64_t first = -1, last = -1, total = -1;
  // Both ends of the range are inclusive, so "bytes 0-9/25" needs a body of exactly 10 bytes. Once
  // a session has a total, later slices must name the same one; a negative size means none is set.
  if (std::sscanf(range.c_str(), "bytes %ld-%ld/%ld", &first, &last, &total) != 3 || last < first ||
      static_cast<int64_t>(req.body.size()) != last - first + 1 ||
      (session.size >= 0 && session.size != total)) {
    return graphError(res, 400, "invalidRange", "bad content range");
  }
  // Graph takes fragments in multiples of 320 KiB; only the one that ends the file may be shorter.
  if (last + 1 < total && (last - first + 1) % 327'680 != 0) {
    return graphError(res, 400, "invalidRequest", "fragment is not a multiple of 320 KiB");
  }
  session.size = total;
  // Slices must arrive in order without gaps or overlap. If a slice was stored but its answer
  // lost, sending it again ends here with 416, and the client has to ask for the current offset.
  if (first != static_cast<int64_t>(session.received.size())) {
    return graphError(res, 416, "invalidRange", "fragment does not start at the expected offset");
  }
  session.received.insert(session.received.end(), req.body.begin(), req.body.end());
  if (static_cast<int64_t>(session.received.size()) < total) {
    // Drops bytes already received, so the answer below asks for an earlier offset. The slice that
    // completes the file does not come through here and leaves the rewind pending.
    if (rewind_) {
      session.received.resize(static_cast<size_t>(*rewind_));
      rewind_.reset();
    }
    jsonAnswer(res, 202, expected());
  } else {
    // Copied because erasing the session below destroys the original string.
    std::string path = session.path;
    bool exists = files_.count(path) > 0;
    // The file may have appeared or changed since the session was opened, so its conditions are
    // tested against the present state. A failure ends the session, and all slices would have to
    // be sent again in a new one.
    if (session.failOnConflict && exists) {
      sessions_.erase(it);
      graphError(res, 409, "nameAlreadyExists");
    } else if (session.ifMatch &&
               (!exists || normalizeEtag(files_[path].etag) != normalizeEtag(*session.ifMatch))) {
      sessions_.erase(it);
      graphError(res, 412, "preconditionFailed");
    } else {
      // The bytes are moved out before the erase, which makes both session and it invalid.
      Bytes bytes = std::move(session.received);
      sessions_.erase(it);
      commit(path, std::move(bytes));
      jsonAnswer(res, exists ? 200 : 201, itemJson(path, false));
      // Imitates another writer right after a commit whose answer gets lost: the first byte is
      // flipped and the file gets a new etag, so a client checking whether its upload arrived
      // finds different content. An empty file changes only its etag and time.
      if (lose && tamper_) {
        tamper_ = false;
        Bytes other = files_[path].bytes;
        if (!other.empty()) other[0] ^= 0xFF;
        commit(path, std::move(other));
      }
    }
  }
  // Comes last, so the slice or the finished file is already stored when the answer is cut.
  if (lose) cutAnswerShort(res);
}

}  // namespace ombrel::testing
