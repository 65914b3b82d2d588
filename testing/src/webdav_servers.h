#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/src/temp_dir.h"

namespace ombrel::testing {

// A server process of a test: started in the foreground on a free loopback port, ready when the
// constructor returns, always stopped (and reaped) at destruction.
class ServerProcess {
 public:
  ServerProcess(std::vector<std::string> argv, std::vector<std::string> env, int port,
                const std::string& logPath);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  void stop();

 private:
  pid_t pid_ = -1;
};

// A port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();
// True when an executable of that name is on PATH (or at that absolute path).
bool haveProgram(const std::string& name);

// A web server serving one folder as WebDAV under /dav/ with Basic auth, on a free loopback port.
// The folder (data/), the run folder (run/) and the password file are made at construction; the
// server's workers own them when the test runs as root.
class DavFolderServer {
 public:
  // "http://127.0.0.1:<port>/dav/"
  std::string rootUrl() const;
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::filesystem::path& dataDir() const { return data_; }

 protected:
  explicit DavFolderServer(std::string password);
  std::filesystem::path runDir() const { return dir_ / "run"; }
  std::filesystem::path usersFile() const { return dir_ / "users"; }
  // True when the folders were handed to the www-data workers (the test runs as root).
  bool workersOwnFolders() const { return workersOwnFolders_; }
  void start(std::vector<std::string> argv);

  TempDir dir_;
  std::filesystem::path data_;
  int port_;

 private:
  std::string user_ = "ombrel";
  std::string password_;
  bool workersOwnFolders_ = false;
  std::unique_ptr<ServerProcess> process_;
};

// Apache httpd with mod_dav and mod_dav_fs.
class ApacheWebDav : public DavFolderServer {
 public:
  ApacheWebDav();
  static bool available();
  // One line a request answered: method, path and status ("GET /dav/x 200").
  std::filesystem::path accessLog() const { return runDir() / "access.log"; }
};

// nginx with its WebDAV module and dav_ext (PROPFIND, OPTIONS), from the config
// testing/nginx_webdav.conf. It evaluates no conditions, answers 500 to a write into a missing
// folder and 301 to a plain read of a folder.
class NginxWebDav : public DavFolderServer {
 public:
  NginxWebDav();
  static bool available();
};

// `rclone serve webdav` over one folder, with Basic auth. It stores conditional writes without
// evaluating the conditions and sends no entity tag on PUT.
class RcloneWebDav {
 public:
  RcloneWebDav();
  static bool available();
  // "http://127.0.0.1:<port>/"
  std::string rootUrl() const;
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

 private:
  TempDir dir_;
  int port_;
  std::string user_ = "ombrel";
  std::string password_ = "secret pass";
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace ombrel::testing
