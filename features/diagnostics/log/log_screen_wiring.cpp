/*
 * Connects the log page's model to the app's log buffer, clipboard, toasts and save panel. The
 * model's openChanged signal drives watch, which subscribes to logBufferProvider on opening and
 * drops the subscription on closing. A save runs as a coroutine: it asks the host channel for a
 * path, falls back to Qt's dialog when that chooser is unavailable, and writes the file through
 * onWorker. Its outcome comes back through the done and failed callbacks.
 */
#include "features/diagnostics/log/log_screen_wiring.h"

#include <QClipboard>
#include <QGuiApplication>
#include <fstream>
#include <stdexcept>

#include "core/async/worker.h"
#include "core/channel/method_channel.h"
#include "core/log/log_buffer_provider.h"
#include "core/ui/feature_screens.h"
#include "core/ui/qt_chooser.h"
#include "core/ui/toast_state.h"
#include "core_base/src/clock.h"
#include "features/diagnostics/log/log_screen_model.h"

namespace ombrel::diagnostics {
namespace {

const QString kLogScreen = QStringLiteral("LogScreen");

const bool kLogScreenRegistered = [] {
  FeatureScreens::instance().add(kLogScreen, QStringLiteral("qrc:/qt/qml/Ombrel/Log/qml/LogScreen.qml"));
  return true;
}();

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("the log file could not be opened");
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes what is still buffered, so the check after it also catches a write that fails
  // only at that point, such as on a full disk.
  out.close();
  if (!out) throw std::runtime_error("the log file could not be written");
}

// Strings and callbacks are taken by value because the coroutine may outlive the caller's
// references once it suspends. Errors thrown inside, a refused panel included, end in failed.
QCoro::Task<> saveThrough(MethodChannel* files, std::string name, std::string text,
                          std::function<void(bool)> done, std::function<void(std::exception_ptr)> failed) {
  try {
    if (!files) throw std::runtime_error("no save panel");
    ChannelMap arguments;
    arguments.emplace(std::string("name"), ChannelValue(name));
    auto asking = files->call(std::string("save"), ChannelValue(std::move(arguments)));
    ChannelReply reply = co_await asking;
    const auto* error = reply.error();
    std::string path;
    if (chooserUnavailable(reply.isNotImplemented(), error ? &error->code : nullptr)) {
      // No desktop portal: Qt's own save dialog, over the window.
      QtChoice own;
      own.kind = QtChoice::Kind::save;
      own.title = "Save";
      own.suggestedName = name;
      auto choosing = qtChoose(std::move(own));
      std::optional<std::vector<std::string>> picked = co_await std::move(choosing);
      if (!picked) throw std::runtime_error("no save panel");
      // An empty choice leaves the path empty, which is reported below as a cancel and not as an
      // error.
      if (!picked->empty()) path = picked->front();
    } else {
      if (error) throw std::runtime_error("save panel refused: " + error->code);
      // Within this statement text is the path from the reply and hides the log text of the same
      // name.
      if (const std::string* text = reply.value().text()) path = *text;
    }
    if (path.empty()) {
      done(false);
      co_return;
    }
    if (path.front() != '/') throw std::runtime_error("the save panel chose no local file");
    auto writing = onWorker([path, text = std::move(text)] { writeText(path, text); });
    co_await std::move(writing);
    done(true);
  } catch (...) {
    failed(std::current_exception());
  }
}

class LiveLogScreenActions final : public LogScreenActions {
 public:
  explicit LiveLogScreenActions(ChannelRegistry* channels) {
    if (channels)
      files_ = std::make_unique<MethodChannel>(*channels, channelName("file_trash"), ChannelSide::App);
  }

  std::string text() override { return Log::buffer().text(); }
  void clear() override { Log::buffer().clear(); }
  void keepDebugLines(bool on) override { Log::buffer().keepDebugLines(on); }
  void copy(const std::string& text) override {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
  }
  void save(const std::string& name, const std::string& text, std::function<void(bool)> done,
            std::function<void(std::exception_ptr)> failed) override {
    // The task is not kept: a QCoro task starts at once and runs on after its handle is dropped.
    saveThrough(files_.get(), name, text, std::move(done), std::move(failed));
  }
  void toast(const std::string& text, bool error) override {
    showToast(text, std::nullopt, error ? ToastKind::error : ToastKind::info);
  }
  int64_t nowMs() const override { return SystemClock::instance().nowMs(); }

 private:
  std::unique_ptr<MethodChannel> files_;
};

}  // namespace

// Members are destroyed in reverse order: the subscription that feeds the model, then the model,
// then the actions it refers to.
struct LogScreenWiring::Live {
  std::unique_ptr<LiveLogScreenActions> actions;
  std::unique_ptr<LogScreenModel> model;
  Subscription buffer;
};

LogScreenWiring::LogScreenWiring(ProviderContainer& container, ChannelRegistry* channels)
    : QObject(nullptr), container_(container), live_(std::make_unique<Live>()) {
  (void)kLogScreenRegistered;
  live_->actions = std::make_unique<LiveLogScreenActions>(channels);
  live_->model = std::make_unique<LogScreenModel>(*live_->actions);
  connect(live_->model.get(), &LogScreenModel::openChanged, this, &LogScreenWiring::watch);
  FeatureScreens::instance().setModel(kLogScreen, live_->model.get());
}

LogScreenWiring::~LogScreenWiring() {
  // FeatureScreens was given a raw pointer to the model, so it is taken back before live_ frees
  // the model.
  FeatureScreens::instance().setModel(kLogScreen, nullptr);
  live_->buffer.close();
}

LogScreenModel* LogScreenWiring::model() const {
  return live_->model.get();
}

void LogScreenWiring::watch(bool open) {
  // Runs for both values, so opening never leaves an earlier subscription beside the new one.
  live_->buffer.close();
  if (!open) return;
  LogScreenModel* model = live_->model.get();
  live_->buffer = container_.listen(
      logBufferProvider, [model](const LogBufferState& state) { model->setState(state); }, true);
}

}  // namespace ombrel::diagnostics
