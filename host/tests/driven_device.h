#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <filesystem>
#include <functional>
#include <string>

namespace ombrel::testing {

// One computer of a test: the test build of the program (`ombrel_driven`) in its own home folder, on its
// own private D-Bus with its own keyring (host/tests/drive/device_session.sh), offscreen, driven through
// its drive channel. The home outlives a quit, so the same computer can start again.
class DrivenDevice {
 public:
  explicit DrivenDevice(std::filesystem::path home);
  ~DrivenDevice();
  DrivenDevice(const DrivenDevice&) = delete;
  DrivenDevice& operator=(const DrivenDevice&) = delete;

  // Starts the program and connects to it; false when it did not come up within the bound.
  bool start();
  // Quits as a person does (Ctrl+Q) and waits for the process; true when it ended cleanly.
  bool quit();
  bool running() const { return process_.state() != QProcess::NotRunning; }

  // One request; an empty object when the program did not answer within the bound.
  QJsonObject ask(const QJsonObject& request, int limitMs = 120'000);

  std::string location();
  bool arrivesAt(const std::string& place, int limitMs = 60'000);
  bool shows(const char* name, int limitMs = 60'000);
  bool hasFocus(const char* name, int limitMs = 30'000);
  // Waits for the named item to show and stand still, then clicks its middle.
  bool click(const char* name, int limitMs = 60'000);
  // Clicks the named item until the app is at `place` (a click during a page's entrance may go unheard).
  bool clickTo(const char* name, const std::string& place, int limitMs = 60'000);
  // Scrolls the page so that the named item is in view.
  bool reveal(const char* name);
  void type(const std::string& text);
  // A key sequence in Qt's portable text ("Return", "Ctrl+L").
  void key(const char* sequence);
  QJsonValue read(const char* name, const char* path, const char* child = nullptr);
  // The grid walked through: {photos, days: [{label, count}], cells: [{id, video, phase, picture}]}.
  QJsonObject grid();
  // The window saved as a PNG in this palette, with the references' font and motion.
  QString screenshot(const std::string& name, bool dark);
  int64_t peakMemoryKb();

  const std::filesystem::path& home() const { return home_; }
  // Polls a state of the programs until it holds or the bound passes.
  static bool pollFor(const std::function<bool()>& done, int limitMs);
  // The end of the program's output, for a failure's message.
  std::string outputTail(int bytes = 6000) const;

 private:
  std::filesystem::path home_;
  QProcess process_;
  QLocalSocket socket_;
  int shots_ = 0;
};

}  // namespace ombrel::testing
