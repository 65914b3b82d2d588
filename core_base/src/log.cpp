/*
 * Passes messages to one process-wide sink held in an atomic pointer, so installing and logging
 * may happen on different threads.
 */
#include "core_base/src/log.h"

#include <atomic>

namespace ombrel {

namespace {
std::atomic<LogSink*> currentSink{nullptr};
}

void setLogSink(LogSink* sink) {
  currentSink.store(sink);
}

void logMessage(LogLevel level, std::string_view scope, std::string_view message, std::string_view error) {
  // Loaded once, so the pointer tested is the pointer called.
  if (LogSink* sink = currentSink.load()) sink->write(level, scope, message, error);
}

}  // namespace ombrel
