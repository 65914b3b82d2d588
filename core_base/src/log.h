#pragma once

#include <string_view>

namespace ombrel {

enum class LogLevel { fine, info, warning, severe };

// The packages log through this sink; the app plugs in its own logger (scope becomes "ombrel.<scope>").
// Messages must never carry secrets: callers pass short texts of their own.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, std::string_view scope, std::string_view message,
                     std::string_view error) = 0;
};

// Installs the process-wide sink (nullptr: drop everything). Not owned.
void setLogSink(LogSink* sink);
void logMessage(LogLevel level, std::string_view scope, std::string_view message,
                std::string_view error = {});

}  // namespace ombrel
