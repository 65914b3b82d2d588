#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core_base/src/log.h"

namespace ombrel {

inline constexpr const char* kPipelineLogScope = "upload.pipeline";

inline void pipelineLog(LogLevel level, std::string_view message, std::string_view error = {}) {
  logMessage(level, kPipelineLogScope, message, error);
}

// The class of an error for log lines: the class's text form without its message, never a path or a key.
std::string exceptionType(const std::exception_ptr& error);

}  // namespace ombrel
