/*
 * Serves a small WebDAV tree out of one sorted map from decoded path to node, so a folder's
 * content is whatever paths start with its name and a slash. The server's handler logs each
 * request, offers it to `intercept`, and otherwise passes it to `perform`, which takes the mutex
 * and calls `handle`. The test-side methods change the same map under the same mutex. File writes
 * from either side draw on one version counter, and entity tags are made from it, so a rewritten
 * file gets a new tag even when its bytes are unchanged.
 */
#include "testing/src/webdav_stand_in.h"

#include <algorithm>

#include "core_base/src/base64.h"
#include "core_base/src/bytes.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/url.h"

namespace ombrel::testing {

namespace {

// Slashes stay as separators, so this takes a whole path and not a single segment. The loop reads
// unsigned bytes because `std::isalnum` and the shift need non-negative values: a space (0x20)
// becomes "%20".
std::string escapePath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~' || c == '=') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// "/a/b" gives "/a", while "/a" gives an empty string. The constructor stores no node under the
// empty path, so requests cannot create anything directly at the root.
std::string parentOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

RawHttpServer::Response status(int code, std::string body = {}) {
  return RawHttpServer::Response{code, {}, std::move(body)};
}

}  // namespace

WebDavStandIn::WebDavStandIn() : WebDavStandIn(Options{}) {}

// The tree is filled before the server exists, so no request can meet it half built and no lock is
// needed here.
WebDavStandIn::WebDavStandIn(Options options) : options_(std::move(options)) {
  for (const std::string& p :
       {std::string("/remote.php"), std::string("/remote.php/dav"), std::string("/remote.php/dav/files"),
        "/remote.php/dav/files/" + options_.user, std::string("/remote.php/dav/uploads"),
        "/remote.php/dav/uploads/" + options_.user}) {
    // Without these folders an MKCOL for an upload folder finds no parent and gets 409.
    if (!options_.chunking && p.find("uploads") != std::string::npos) continue;
    nodes_[p] = Node{true, {}, 0, 0};
  }
  server_ = std::make_unique<RawHttpServer>([this](const Request& request) {
    {
      // The lock ends before `intercept` runs: the hook may call `perform` or `putFile`, which
      // take this same non-recursive mutex and would deadlock.
      std::lock_guard lock(mutex_);
      log_.push_back(request.method + " " + request.target);
    }
    if (intercept) {
      if (auto answer = intercept(request)) return *answer;
    }
    return perform(request);
  });
}

std::string WebDavStandIn::filesUrl() const {
  return server_->baseUrl() + "/remote.php/dav/files/" + options_.user + "/";
}

std::vector<std::string> WebDavStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void WebDavStandIn::clearRequests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::vector<std::string> WebDavStandIn::paths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [path, node] : nodes_)
    out.push_back(node.folder ? path + "/" : path);
  return out;
}

// Stores or replaces without checking the parent folder. The path has to be in the map's form,
// decoded and without a trailing slash, or requests won't find it.
void WebDavStandIn::putFile(const std::string& path, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  nodes_[path] = Node{false, bytes, nextVersion_++, 0};
}

void WebDavStandIn::makeFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  nodes_[path] = Node{true, {}, 0, 0};
}

void WebDavStandIn::removePath(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Scans the whole map, because a subtree need not be contiguous: "/a-b" sorts between "/a" and
  // "/a/x". The added slash keeps "/ab" when "/a" is removed.
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == path || it->first.starts_with(path + "/")) {
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
}

std::string WebDavStandIn::etagOf(const Node& node) const {
  std::string tag = "\"v" + std::to_string(node.version) + "\"";
  return options_.weakTags ? "W/" + tag : tag;
}

// Takes a request target or the full URL of a Destination header. The query is cut before
// decoding, so an encoded "%3F" stays part of the name. Trailing slashes go, which makes "/x/" and
// "/x" the same key. The callers answer 400 to an empty result.
std::optional<std::string> WebDavStandIn::pathOf(const std::string& target) const {
  std::string raw = target;
  if (auto url = storage::parseUrl(target)) raw = url->path;
  if (auto q = raw.find('?'); q != std::string::npos) raw.resize(q);
  auto decoded = storage::percentDecode(raw);
  if (!decoded || decoded->empty() || (*decoded)[0] != '/') return std::nullopt;
  std::string path = *decoded;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

bool WebDavStandIn::parentExists(const std::string& path) const {
  auto parent = parentOf(path);
  auto it = nodes_.find(parent);
  return it != nodes_.end() && it->second.folder;
}

// The path must be stored, since `at` throws otherwise; `handle` checks that first. Only depth "1"
// adds the direct children. Other values, or no header, list the entry alone.
std::string WebDavStandIn::propfind(const std::string& path, const std::string& depth) {
  std::string xml = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";
  auto entry = [&](const std::string& p, const Node& n) {
    xml += "<d:response><d:href>" + escapePath(n.folder ? p + "/" : p) + "</d:href><d:propstat><d:prop>";
    if (n.folder) {
      xml += "<d:resourcetype><d:collection/></d:resourcetype>";
    } else {
      xml += "<d:resourcetype/><d:getcontentlength>" + std::to_string(n.bytes.size()) +
             "</d:getcontentlength><d:getetag>" + etagOf(n) + "</d:getetag><d:getlastmodified>" +
             storage::formatHttpDate(n.modifiedMs) + "</d:getlastmodified>";
    }
    xml += "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  };
  entry(path, nodes_.at(path));
  if (depth == "1") {
    for (const auto& [p, n] : nodes_) {
      if (parentOf(p) == path && p != path) entry(p, n);
    }
  }
  return xml + "</d:multistatus>";
}

WebDavStandIn::Response WebDavStandIn::perform(const Request& request) {
  std::lock_guard lock(mutex_);
  return handle(request);
}

// Expects `mutex_` to be held. `exists` and `it` describe the path before the request changes
// anything, which is what later picks 201 or 204.
WebDavStandIn::Response WebDavStandIn::handle(const Request& request) {
  std::string expected = "Basic " + base64Encode(toBytes(options_.user + ":" + options_.password));
  if (request.header("authorization") != expected) return status(401);
  auto path = pathOf(request.target);
  if (!path) return status(400);
  const std::string& m = request.method;
  auto it = nodes_.find(*path);
  bool exists = it != nodes_.end();
  if (m == "OPTIONS") return Response{200, {{"DAV", "1, 2"}}, ""};
  if (m == "PROPFIND") {
    if (!exists) return status(404);
    return Response{
        207, {{"Content-Type", "application/xml; charset=utf-8"}}, propfind(*path, request.header("depth"))};
  }
  if (m == "MKCOL") {
    if (exists) return status(405);
    if (!parentExists(*path)) return status(409);
    nodes_[*path] = Node{true, {}, 0, 0};
    return status(201);
  }
  if (m == "GET" || m == "HEAD") {
    if (!exists || it->second.folder) return status(404);
    const Node& n = it->second;
    std::vector<std::pair<std::string, std::string>> headers{
        {"ETag", etagOf(n)}, {"Last-Modified", storage::formatHttpDate(n.modifiedMs)}};
    std::string body = n.bytes;
    int code = 200;
    std::string range = request.header("range");
    if (range.starts_with("bytes=")) {
      size_t dash = range.find('-');
      // "bytes=2-5" of a ten-byte file gives `substr(2, 4)`, and "bytes=2-" runs to the end. The
      // 416 check must come before `size() - 1`, which would wrap around for an empty file.
      size_t first = std::stoull(range.substr(6, dash - 6));
      if (first >= n.bytes.size()) return status(416);
      size_t last = dash + 1 < range.size() ? std::stoull(range.substr(dash + 1)) : n.bytes.size() - 1;
      last = std::min(last, n.bytes.size() - 1);
      body = n.bytes.substr(first, last - first + 1);
      code = 206;
    }
    // The body is sent empty for HEAD, so its length has to be given explicitly.
    if (m == "HEAD") headers.emplace_back("Content-Length", std::to_string(body.size()));
    return Response{code, headers, m == "HEAD" ? "" : body};
  }
  if (m == "PUT") {
    if (!parentExists(*path)) return status(409);
    if (options_.evaluateConditions) {
      std::string inm = request.header("if-none-match");
      std::string im = request.header("if-match");
      if (inm == "*" && exists) return status(412);
      if (!im.empty()) {
        if (!exists) return status(412);
        // Weak tags never match under the strong comparison of a write.
        if (options_.weakTags || im != etagOf(it->second)) return status(412);
      }
    }
    Node n{false, request.body, nextVersion_++, 0};
    nodes_[*path] = n;
    return Response{exists ? 204 : 201, {{"ETag", etagOf(n)}}, ""};
  }
  if (m == "DELETE") {
    if (!exists) return status(404);
    for (auto i = nodes_.begin(); i != nodes_.end();) {
      i = i->first == *path || i->first.starts_with(*path + "/") ? nodes_.erase(i) : std::next(i);
    }
    return status(204);
  }
  if (m == "COPY" || m == "MOVE") {
    auto target = pathOf(request.header("destination"));
    if (!target) return status(400);
    if (!parentExists(*target)) return status(409);
    // The ".file" name is never looked up as a node; only its folder has to exist.
    bool assembly = m == "MOVE" && path->ends_with("/.file");
    if (assembly) {
      std::string folder = parentOf(*path);
      if (!nodes_.count(folder)) return status(404);
      std::string joined;
      // Map order is text order, so chunk "10" comes before "2" unless the names are padded to
      // equal width.
      for (const auto& [p, n] : nodes_) {
        if (parentOf(p) == folder && !n.folder) joined += n.bytes;
      }
      auto total = request.header("oc-total-length");
      // A wrong total returns before anything changes, so the chunks stay for another attempt.
      if (!total.empty() && std::to_string(joined.size()) != total) return status(400);
      bool existed = nodes_.count(*target) > 0;
      nodes_[*target] = Node{false, joined, nextVersion_++, 0};
      for (auto i = nodes_.begin(); i != nodes_.end();) {
        i = i->first == folder || i->first.starts_with(folder + "/") ? nodes_.erase(i) : std::next(i);
      }
      return status(existed ? 204 : 201);
    }
    if (!exists || it->second.folder) return status(404);
    // Copied by value and given a new version, so the target's tag differs from the source's.
    Node copy = it->second;
    copy.version = nextVersion_++;
    bool existed = nodes_.count(*target) > 0;
    nodes_[*target] = copy;
    if (m == "MOVE") nodes_.erase(*path);
    return status(existed ? 204 : 201);
  }
  return status(405);
}

}  // namespace ombrel::testing
