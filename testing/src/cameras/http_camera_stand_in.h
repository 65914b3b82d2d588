#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/src/http_test_server.h"

namespace ombrel::testing {

enum class HttpCameraKind { om, gopro, ricoh };

// A file on the stand-in's card. OM cameras give the packed `date` and `time`, GoPro cameras `seconds`,
// Ricoh cameras `datetime`.
struct HttpCameraFile {
  std::string folder;  // OM: a path under /DCIM such as "/DCIM/100OLYMP"; else the directory name
  std::string name;
  std::string content;
  int date = 0;
  int time = 0;
  int64_t seconds = 0;
  std::string datetime;
  bool infoMissing = false;  // Ricoh: its info request answers 404
};

// An OM System/Olympus, GoPro or Ricoh camera's HTTP interface on a loopback port: camera information,
// listings, downloads and deletions of its files, recorded for the test to look at.
class HttpCameraStandIn {
 public:
  HttpCameraStandIn(HttpCameraKind kind, std::vector<HttpCameraFile> files);

  std::string baseUrl() const { return server_.baseUrl(); }
  httplib::Server& server() { return server_.server(); }
  std::vector<std::string> remaining() const;
  std::vector<std::string> requests() const;
  int keepAlives() const { return keepAlives_; }
  int mostKeepAlivesAtOnce() const { return mostAtOnce_; }

  bool eraseListed = true;      // OM: the command list names exec_erase
  bool onlySecondInfo = false;  // GoPro: the first info path answers 404
  int keepAliveMs = 0;          // GoPro: how long each keep-alive takes to answer

 private:
  void record(const httplib::Request& req);
  bool eraseAt(const std::string& folder, const std::string& name);
  const HttpCameraFile* find(const std::string& folder, const std::string& name) const;
  void serveFile(const HttpCameraFile* file, httplib::Response& res) const;

  HttpCameraKind kind_;
  mutable std::mutex mutex_;
  std::vector<HttpCameraFile> files_;
  std::vector<std::string> requests_;
  std::atomic<int> keepAlives_ = 0;
  std::atomic<int> inFlight_ = 0;
  std::atomic<int> mostAtOnce_ = 0;
  HttpTestServer server_;
};

}  // namespace ombrel::testing
