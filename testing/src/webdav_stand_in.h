#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/src/raw_http_server.h"

namespace ombrel::testing {

// A WebDAV server in memory with the Nextcloud chunked-upload folders: files live below
// /remote.php/dav/files/<user>/, upload folders below /remote.php/dav/uploads/<user>/, and a MOVE
// of an upload folder's ".file" joins its chunks in name order. Conditions are evaluated unless
// switched off; entity tags are strong unless `weakTags`. `intercept` sees every request first and
// may answer it itself (fault injection); `perform` runs the normal handling from there.
class WebDavStandIn {
 public:
  using Request = RawHttpServer::Request;
  using Response = RawHttpServer::Response;

  struct Options {
    std::string user = "u1";
    std::string password = "p w ";
    bool evaluateConditions = true;
    bool weakTags = false;
    bool chunking = true;
  };
  WebDavStandIn();
  explicit WebDavStandIn(Options options);

  // "http://127.0.0.1:<port>/remote.php/dav/files/<user>/"
  std::string filesUrl() const;
  std::string baseUrl() const { return server_->baseUrl(); }
  const Options& options() const { return options_; }

  std::function<std::optional<Response>(const Request&)> intercept;
  Response perform(const Request& request);

  // "METHOD path" of every request, in arrival order.
  std::vector<std::string> requests() const;
  void clearRequests();
  // Paths below the server root of everything stored (folders end with "/").
  std::vector<std::string> paths() const;
  void putFile(const std::string& path, const std::string& bytes);
  void makeFolder(const std::string& path);
  void removePath(const std::string& path);

 private:
  struct Node {
    bool folder = false;
    std::string bytes;
    int version = 0;
    int64_t modifiedMs = 0;
  };
  Response handle(const Request& request);
  std::string etagOf(const Node& node) const;
  std::string propfind(const std::string& path, const std::string& depth);
  bool parentExists(const std::string& path) const;
  std::optional<std::string> pathOf(const std::string& target) const;

  Options options_;
  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;  // decoded path without trailing "/"
  int nextVersion_ = 1;
  std::vector<std::string> log_;
  std::unique_ptr<RawHttpServer> server_;
};

}  // namespace ombrel::testing
