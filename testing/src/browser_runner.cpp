/*
 * Runs a Node script as a child process through the shell and parses the last line it prints as
 * JSON. The plan travels in a temporary file whose path is the script's argument.
 */
#include "testing/src/browser_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace ombrel::testing {

namespace {

// Looks in fixed places rather than on PATH, and gives an empty string when none holds an
// executable.
std::string findNode() {
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/nodejs"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool onPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string all = path;
  // With a PATH that ends in a colon, start reaches the size; substr still accepts that and gives
  // an empty folder, which is skipped.
  for (size_t start = 0; start <= all.size();) {
    size_t colon = all.find(':', start);
    std::string dir = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

}  // namespace

bool browserAvailable() {
  const char* named = std::getenv("OMBREL_CHROMIUM");
  // A browser named by the variable is the only one considered: if it cannot be executed, PATH is
  // not tried.
  bool browser = named ? ::access(named, X_OK) == 0 : onPath("chromium") || onPath("chromium-browser");
  return browser && !findNode().empty() &&
         std::filesystem::exists(std::filesystem::path(OMBREL_BROWSER_DIR) / "node_modules/puppeteer-core");
}

Json runBrowserScript(const std::filesystem::path& script, const Json& plan) {
  std::string node = findNode();
  if (node.empty()) throw std::runtime_error("node is not installed");
  if (!browserAvailable())
    throw std::runtime_error("the browser harness is not installed: run scripts/setup");
  char planPath[] = "/tmp/ombrel-browser-plan-XXXXXX";
  int fd = ::mkstemp(planPath);
  if (fd < 0) throw std::runtime_error("no temporary plan file");
  ::close(fd);
  {
    // The inner scope closes the stream, so the whole plan is on disk before the child starts.
    std::ofstream out(planPath);
    out << plan.dump();
  }
  std::string command = "OMBREL_BROWSER_DIR=" + shellQuoted(OMBREL_BROWSER_DIR) + " " + shellQuoted(node) +
                        " " + shellQuoted(script.string()) + " " + shellQuoted(planPath);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    std::filesystem::remove(planPath);
    throw std::runtime_error("could not start node");
  }
  std::string output;
  std::array<char, 65536> buffer{};
  size_t n = 0;
  // Reading to the end keeps the child from blocking on a full pipe before pclose waits for it.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), n);
  int status = ::pclose(pipe);
  std::filesystem::remove(planPath);
  // The result is the script's last line; anything before it is the browser's own chatter.
  while (!output.empty() && output.back() == '\n')
    output.pop_back();
  // For "noise\n{}" the newline is at 5, so the text from 6 on, "{}", is taken. Without a newline
  // the whole output is the last line.
  std::string last = output.substr(output.rfind('\n') == std::string::npos ? 0 : output.rfind('\n') + 1);
  Json result = Json::parse(last, nullptr, false);
  if (result.is_discarded()) {
    throw std::runtime_error("the browser script printed no result (status " + std::to_string(status) +
                             "): " + output.substr(0, 2000));
  }
  return result;
}

}  // namespace ombrel::testing
