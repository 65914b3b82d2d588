#pragma once
// Tests that need a process of their own (one killed midway, say) run this test program again as a child,
// holding to a single test of it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace ombrel::testing {

// Starts this test program running only `test` ("Suite.Name"), with `env` ("NAME=value" each) added to this
// process's environment. Throws std::system_error when it cannot start.
pid_t startTestChild(const std::string& test, const std::vector<std::string>& env);

// Waits for `child` to end; its status, as waitpid gives it.
int waitForChild(pid_t child);

}  // namespace ombrel::testing
