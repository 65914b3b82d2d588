/*
 * Starts s3rver under node as a child process and keeps it for the life of the launcher. The
 * constructor forks, reads the child's output through a pipe until the port appears in it, then
 * leaves the reading end to a thread that discards the rest. The destructor ends the child first,
 * which closes the pipe's writing end and so lets that thread finish.
 */
#include "testing/src/s3rver_launcher.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace ombrel::testing {

namespace {

std::filesystem::path script() {
  return std::filesystem::path(OMBREL_SOURCE_DIR) / "testing/s3rver/node_modules/s3rver/bin/s3rver.js";
}

std::string findNode() {
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/nodejs"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

bool S3rverLauncher::available() {
  return std::filesystem::exists(script()) && !findNode().empty();
}

S3rverLauncher::S3rverLauncher(std::string bucket) : bucket_(std::move(bucket)) {
  std::string node = findNode();
  if (node.empty() || !std::filesystem::exists(script())) throw std::runtime_error("s3rver is not installed");
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("no pipe for s3rver");
  std::string directory = data_.path().string();
  std::string path = script().string();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<const char*> args = {node.c_str(), path.c_str(), "-d", directory.c_str(),    "-a",
                                     "127.0.0.1",  "-p",         "0",  "--configure-bucket", bucket_.c_str(),
                                     nullptr};
    execv(node.c_str(), const_cast<char* const*>(args.data()));
    // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // While the parent held this end open, read would not report end of file after the child's
  // death.
  close(fds[1]);
  output_ = fds[0];
  if (pid_ < 0) throw std::runtime_error("s3rver could not be started");
  // Ready when it names its port: "S3rver listening on 127.0.0.1:<port>".
  std::string seen;
  char buffer[512];
  const std::string marker = "listening on 127.0.0.1:";
  while (port_ == 0) {
    ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
    auto at = seen.find(marker);
    if (at != std::string::npos) {
      auto end = seen.find_first_not_of("0123456789", at + marker.size());
      if (end != std::string::npos)
        port_ = std::stoi(seen.substr(at + marker.size(), end - at - marker.size()));
    }
  }
  if (port_ == 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(output_);
    throw std::runtime_error("s3rver did not start");
  }
  // Its request log must not fill the pipe.
  drain_ = std::thread([fd = output_] {
    char sink[4096];
    while (read(fd, sink, sizeof sink) > 0) {
    }
  });
}

S3rverLauncher::~S3rverLauncher() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // The descriptor is closed last, since the thread reads from it until the join returns.
  if (drain_.joinable()) drain_.join();
  if (output_ >= 0) close(output_);
}

}  // namespace ombrel::testing
