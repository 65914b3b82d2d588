#pragma once

#include <QMetaObject>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core/log/log.h"

namespace ombrel {

// A snapshot of the ring for screens: its entries (oldest first) and the root level when taken.
struct LogBufferState {
  std::vector<LogEntry> entries;
  Level level = Level::info;
};

// Follows Log::buffer() while a screen watches it, and pulls in other engines' trail lines at once and
// every 5 seconds.
class LogBufferNotifier : public Notifier<LogBufferState> {
 public:
  LogBufferState build(Ref& ref) override;
  const LogBufferState& publish();
  std::string text() const { return Log::buffer().text(); }
  void clear() { Log::buffer().clear(); }
  void keepDebugLines(bool on) { Log::buffer().keepDebugLines(on); }

 private:
  static LogBufferState snapshot();
};

extern const NotifierProvider<LogBufferNotifier> logBufferProvider;

}  // namespace ombrel
