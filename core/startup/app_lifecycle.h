#pragma once

#include <QObject>
#include <optional>
#include <string>

namespace ombrel {

// Where the app stands with the person: in front (resumed), in view but not focused (inactive), or out
// of view (hidden, paused, detached).
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
std::string toString(AppLifecycleState state);

// The application's lifecycle as the services see it; none before the first report.
class AppLifecycle : public QObject {
  Q_OBJECT

 public:
  virtual std::optional<AppLifecycleState> state() const = 0;

  // Follows the running application: its focus state, and hidden while no window is shown (every window
  // minimised or closed to the tray).
  static AppLifecycle& application();

 Q_SIGNALS:
  void changed(AppLifecycleState state);
};

}  // namespace ombrel
