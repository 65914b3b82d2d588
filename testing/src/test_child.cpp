/*
 * Runs the current test executable again as a child limited to one test. The pid from the first
 * function goes to the second, which reaps the child and hands back its raw wait status.
 */
#include "testing/src/test_child.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace ombrel::testing {

pid_t startTestChild(const std::string& test, const std::vector<std::string>& env) {
  // The pointer list refers into these strings and needs them mutable, hence a copy that lives
  // until the spawn returns.
  std::vector<std::string> added = env;
  std::vector<char*> all;
  for (char** e = environ; *e; ++e)
    all.push_back(*e);
  for (auto& entry : added)
    all.push_back(entry.data());
  all.push_back(nullptr);
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test;
  std::vector<char*> argv{program.data(), filter.data(), nullptr};
  pid_t child = 0;
  if (int error = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), all.data()))
    throw std::system_error(error, std::generic_category(), "starting " + test);
  return child;
}

int waitForChild(pid_t child) {
  int status = 0;
  // A signal may interrupt the wait, which is then simply repeated.
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waiting for a test's child");
  return status;
}

}  // namespace ombrel::testing
