#pragma once

#include <filesystem>
#include <string>

#include "core_base/src/json.h"

namespace ombrel::testing {

// Runs a Node script that drives Chromium through testing/browser, with `plan` written to a file the script
// reads as its first argument, and gives back the one JSON value it printed. The script finds the harness
// through OMBREL_BROWSER_DIR. Fails with std::runtime_error when Node or the harness is missing or the
// script printed no JSON.
Json runBrowserScript(const std::filesystem::path& script, const Json& plan);

// The harness and a browser are installed (scripts/setup puts both there).
bool browserAvailable();

}  // namespace ombrel::testing
