/*
 * Runs the two windowless jobs, the upload drain and the monthly bucket check, each in a
 * QCoreApplication event loop. Both go through startHeadless, which fills a HeadlessBase with the
 * container they work from; they then set up their callbacks, enter app.exec() and turn the
 * outcome into one printed word and an exit code. SIGTERM and SIGINT reach the work only through
 * the shared flag drainStopAsked, which the drain polls with a timer and the check reads through
 * its takenBack callback.
 */
#include "host/headless_run.h"

#include "features/background/headless/headless_drain.h"
#include "features/background/health/monthly_check.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/root/ombrel_root.h"
#include "core/log/log.h"
#include "core/log/log_trail.h"
#include "core/providers/core_providers.h"
#include "core/session/session_notifier.h"
#include "core/startup/app_dirs.h"
#include "host/desktop_notes.h"
#include "host/process_locale.h"

namespace ombrel {
namespace {

// Set by the signal handler and read by the normal flow, hence atomic. The drain clears it when
// acting on it; the monthly check leaves it set, so takenBack keeps answering true after a signal.
std::atomic<bool> drainStopAsked{false};

// Only raises the flag, because a signal can interrupt the program anywhere, even inside an
// allocation or a lock, where calling Qt or the drain could hang.
void askDrainToStop(int) {
  drainStopAsked = true;
}

// One push of what the run uploaded, so that the other devices see it before the app opens again.
QCoro::Task<> pushAfterDrainThenQuit(ProviderContainer* container) {
  try {
    auto work = container->read(sessionWorkProvider);
    if (work.push) {
      auto pushing = work.push();
      co_await std::move(pushing);
    }
  } catch (const std::exception& error) {
    ScopedLog("longwork").w(std::string("service drain: the push after the run failed: ") + error.what());
  }
  // Reached after a failed push too: the drain's event loop waits for this quit, and the uploads
  // themselves are already done.
  QCoreApplication::quit();
}

// What both headless runs start from: libsodium, the app's folders and a container of the headless
// overrides (declared so the container goes first).
struct HeadlessBase {
  std::optional<SodiumLibrary> sodium;
  std::optional<AppDirs> dirs;
  std::optional<ProviderContainer> container;
};

// The app's names and logging, the log trail and the stop signals, then the base; false (after saying
// why) when the run cannot start.
bool startHeadless(const char* command, const char* trail, HeadlessBase& base) {
  QCoreApplication::setApplicationName(QStringLiteral("Ombrel"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("qorvapps.com"));
  configureLogging();
  try {
    base.sodium = SodiumLibrary::load();
    base.dirs = AppDirs::resolve();
    LogTrail::start(base.dirs->support(), trail);
  } catch (const std::exception& error) {
    // Goes to stderr because the log trail may be the very thing that failed to start.
    std::fprintf(stderr, "ombrel %s cannot start: %s\n", command, error.what());
    return false;
  }
  // systemd stops a run with SIGTERM: the work lets go of its rows before the process ends.
  std::signal(SIGTERM, askDrainToStop);
  std::signal(SIGINT, askDrainToStop);
  std::vector<ProviderOverride> overrides{sodiumProvider.overrideWithValue(*base.sodium),
                                          appDirsProvider.overrideWithValue(*base.dirs)};
  for (auto& each : headlessOverrides())
    overrides.push_back(std::move(each));
  base.container.emplace(std::move(overrides));
  return true;
}

}  // namespace

bool monthlyCheckRequested(int argc, char** argv) {
  // Index 0 is the program's own name. The match is exact, so "--monthly-check=1" does not count.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--monthly-check") == 0) return true;
  return false;
}

int runMonthlyCheckMain(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  pinProcessLocale();
  HeadlessBase base;
  if (!startHeadless("--monthly-check", "worker", base)) return 1;
  auto& dirs = base.dirs;
  auto& container = base.container;

  DesktopNotes notes(QDBusConnection::sessionBus());
  auto options = std::make_shared<background::MonthlyCheckOptions>();
  options->finish = [&notes](const background::FinalNote& note) {
    // An undelivered note becomes an exception for runMonthlyCheck to handle, whereas the drain
    // only logs it.
    if (!notes.show(QString::fromStdString(note.title), QString::fromStdString(note.text)))
      throw std::runtime_error("no notification server took the note");
  };
  options->takenBack = [] { return drainStopAsked.load(); };
  // Starts as failed, so a loop that ends before the check has given its word is reported as a
  // failure.
  std::string word = background::monthly_word::failed;
  // Takes what it needs as parameters, which the coroutine keeps in its own frame across
  // suspensions. The two pointers lead to locals of this function, which stay in place until
  // app.exec() has returned.
  auto run = [](ProviderContainer* container, std::filesystem::path support,
                std::shared_ptr<const background::MonthlyCheckOptions> options,
                std::string* word) -> QCoro::Task<> {
    auto checking = background::runMonthlyCheck(container, std::move(support), std::move(options));
    *word = co_await std::move(checking);
    QCoreApplication::quit();
  };
  std::optional<QCoro::Task<>> running;
  // Started from inside the loop: a check that finishes without ever suspending would otherwise
  // call quit() before app.exec(), where it has no effect.
  QTimer::singleShot(0, &app, [&] { running.emplace(run(&*container, dirs->support(), options, &word)); });
  app.exec();
  container.reset();
  std::printf("%s\n", word.c_str());
  return background::monthlyExitCode(word);
}

bool headlessDrainRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--drain") == 0) return true;
  return false;
}

int runHeadlessDrain(int argc, char** argv) {
  using background::DrainEnd;
  using background::HeadlessDrain;
  QCoreApplication app(argc, argv);
  pinProcessLocale();
  HeadlessBase base;
  if (!startHeadless("--drain", "service", base)) return 1;
  auto& dirs = base.dirs;
  auto& container = base.container;

  DesktopNotes notes(QDBusConnection::sessionBus());
  HeadlessDrain::Options options;
  options.update = [](const background::StatusLine& line) {
    ScopedLog("longwork").d("service drain: " + line.title + (line.text.empty() ? "" : ": " + line.text));
  };
  options.finish = [&notes](const background::FinalNote& note) {
    if (!notes.show(QString::fromStdString(note.title), QString::fromStdString(note.text)))
      ScopedLog("longwork").w("service drain: no notification server took the note");
  };
  HeadlessDrain drain(*container, dirs->support(), options);
  std::optional<QCoro::Task<>> pushing;
  // When something was uploaded, the push runs first and its coroutine ends the loop; otherwise
  // there is nothing new for other devices and the run just quits.
  QObject::connect(&drain, &HeadlessDrain::finished, &app, [&] {
    if (drain.done() > 0) {
      pushing.emplace(pushAfterDrainThenQuit(&*container));
    } else {
      // Queued, so that the quit still counts if finished is emitted from within drain.start(),
      // before the loop runs.
      QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
  });
  QTimer stopPoll;
  QObject::connect(&stopPoll, &QTimer::timeout, &app, [&drain] {
    // exchange reads and clears the flag in one step, so one signal leads to one stop call instead
    // of another at every tick.
    if (drainStopAsked.exchange(false)) drain.stop("stop");
  });
  // A stop signal therefore waits up to about 200 ms before the drain hears of it.
  stopPoll.start(200);
  drain.start();
  app.exec();
  // A loop that ended without the drain recording an end counts as failed, which gives exit code
  // 1.
  const DrainEnd end = drain.end().value_or(DrainEnd::failed);
  container.reset();
  std::printf("%s\n", background::drainEndName(end).c_str());
  return end == DrainEnd::failed ? 1 : 0;
}

}  // namespace ombrel
