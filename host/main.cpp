// Ombrel's host: one process per user session that opens the window, serves the app's channels and
// runs until the person quits.
#include "core/async/orderly_end.h"
#include "core/async/worker.h"
#include "features/upload/providers/upload_providers.h"

#include <QApplication>
#include <QDir>
#include <QQuickStyle>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/root/ombrel_root.h"
#include "app/wiring/feature_wiring.h"
#include "core/channel/channel_registry.h"
#include "core/container/provider_container.h"
#include "core/log/log.h"
#include "core/log/log_trail.h"
#include "core/providers/core_providers.h"
#include "core/shell/app_root.h"
#include "core/startup/app_dirs.h"
#include "core/ui/button_return_key.h"
#include "core/ui/focus_highlight.h"
#include "core/ui/gallery.h"
#include "core_base/src/large_buffers.h"
#include "features/background/headless/app_engine_hold.h"
#include "features/search/text_scan/text_scan_providers.h"
#include "host/app_delegate.h"
#include "host/app_icon.h"
#include "host/bus_probe.h"
#include "host/dock_drops_channel.h"
#include "host/dock_drops_inbox.h"
#include "host/headless_run.h"
#include "host/host_defaults.h"
#include "host/login_item.h"
#include "host/main_window.h"
#include "host/process_locale.h"
#include "host/single_instance.h"
#include "host/start_arguments.h"
#include "host/text_recognition_channel.h"
#include "host/tray_icon.h"
#ifdef OMBREL_DRIVEN
#include "host/tests/drive/drive_channel.h"
#endif

int main(int argc, char** argv) {
  using namespace ombrel;
  startWithOneOpenMpThread(argv);
  setSteadyAllocatorThresholds();
  // Asking for help or the version needs no desktop, no library and no running Ombrel.
  switch (earlyStartRequest(argc, argv)) {
    case StartArguments::Kind::help:
      std::fputs(helpText().toLocal8Bit().constData(), stdout);
      return 0;
    case StartArguments::Kind::version:
      std::printf("%s\n", versionText().toLocal8Bit().constData());
      return 0;
    default:
      break;
  }
  // The hourly run started by the user's systemd timer: no window, no display needed.
  if (headlessDrainRequested(argc, argv)) return runHeadlessDrain(argc, argv);
  if (monthlyCheckRequested(argc, argv)) return runMonthlyCheckMain(argc, argv);
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "Ombrel needs a desktop: neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
    return 2;
  }
  // Before Qt or anything else touches D-Bus: a bus that never answers must not hold up the window.
  const auto mutedBuses = switchOffSilentBuses(std::chrono::milliseconds(1000));
  // The tray menu is a widget menu, so the application is a widget application.
  QApplication app(argc, argv);
  pinProcessLocale();
  // Before anything can log or fail: the root level, the log ring and the hooks for uncaught errors.
  configureLogging();
  for (const auto& bus : mutedBuses) {
    ScopedLog("host").w("the " + bus.name +
                        " bus accepted the connection but did not answer: its desktop services are off until "
                        "the next start");
  }
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  FocusHighlight::install();
  ButtonReturnKey::install();
  QApplication::setApplicationName(QStringLiteral("Ombrel"));
  QApplication::setOrganizationDomain(QStringLiteral("qorvapps.com"));
  // The installed ombrel.desktop: its icon and name for the window on Wayland and in task switchers.
  QApplication::setDesktopFileName(QStringLiteral("ombrel"));
  QApplication::setWindowIcon(applicationIcon());
  // Closing the window decides on its own whether the process ends (keep-running).
  QApplication::setQuitOnLastWindowClosed(false);

  QApplication::setApplicationVersion(programVersion());

  // Qt took out its own options; an option of no one's is refused, never opened as a file.
  auto arguments = QApplication::arguments().mid(1);
  const StartArguments start = readStartArguments(arguments);
  if (start.kind == StartArguments::Kind::refused) {
    std::fprintf(stderr, "%s\n", start.problem.toLocal8Bit().constData());
    return 2;
  }
  SingleInstance instance(SingleInstance::defaultSocketName());
  if (!instance.claim(arguments, QDir::currentPath())) return 0;  // the running Ombrel took over

  std::optional<SodiumLibrary> sodium;
  try {
    sodium = SodiumLibrary::load();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Ombrel cannot start: %s\n", error.what());
    return 1;
  }
  // The data folders are made at every start; without them the window still opens (the session's
  // start-up then fails on the splash) and the host's own settings keep their defaults.
  std::optional<AppDirs> dirs;
  std::filesystem::path defaultsFile;
  try {
    dirs = AppDirs::resolve();
    defaultsFile = dirs->support() / "host_defaults.json";
    // What the app logs outlives it in the support folder (redacted, owner-only).
    LogTrail::start(dirs->support(), "app");
    // Files handed to other apps last time are not needed any more.
    std::error_code ignored;
    std::filesystem::remove_all(dirs->cache() / "opened", ignored);
  } catch (const AppDirsUnavailable&) {
  }

  // The channels outlive everything that calls them: an answer that comes while the program ends (a text
  // read the scan still waits for) is delivered by the last loop below, never dropped with its caller
  // left waiting.
  ChannelRegistry registry;
  int code = 0;
  {
    HostDefaults defaults(defaultsFile);
    DockDropsInbox inbox;
    HostServices services;
    services.systemBus = QDBusConnection::systemBus();
    services.sessionBus = QDBusConnection::sessionBus();
    services.program = QApplication::applicationFilePath().toStdString();
    if (dirs) services.openedFolder = dirs->cache() / "opened";
    // The application's services and its router; the window shows the shell. Developers open the kit's
    // gallery with a flag instead; the product's menus never lead there.
    std::vector<ProviderOverride> overrides{sodiumProvider.overrideWithValue(*sodium)};
    if (dirs) overrides.push_back(appDirsProvider.overrideWithValue(*dirs));
    // The library's own overrides (timeline, media, files, pending items, caches) come with the library.
    for (auto& wired : rootOverrides(&registry))
      overrides.push_back(std::move(wired));
    ProviderContainer container(std::move(overrides));
    // The uploads are the app's only while it holds the upload lease; a headless run that has them is asked
    // to give them back, and the app's worker waits until it did.
    std::unique_ptr<background::AppEngineHold> uploadLease;
    if (dirs) {
      background::AppEngineHold::Options leaseOptions;
      leaseOptions.taken = [&container] {
        try {
          container.read(uploadWorkerProvider)->drain();
        } catch (const std::exception&) {
          // No library open: the uploads start with the next unlock.
        }
      };
      uploadLease = std::make_unique<background::AppEngineHold>(
          dirs->support(), container.read(uploadHoldProvider), std::move(leaseOptions));
    }
    OmbrelRoot::instance().install(container);
    // The features' screens: onboarding over the router and the host's channels, the upload screens (status
    // bar, activity view, review) following the unlocked library, and the sync's line in the status bar.
    FeatureWiring features(container, &registry);
    services.page = start.gallery ? galleryUrl() : shellUrl();
    MainWindow window(registry, defaults, inbox, services);
    AppDelegate delegate(inbox);
    TrayIcon tray(window.menuBar());

    QObject::connect(&window.menuBar(), &MenuBarPresence::closedForGood, &app, &QApplication::quit);
    QObject::connect(&tray, &TrayIcon::quitRequested, &app, &QApplication::quit);
    QObject::connect(&instance, &SingleInstance::reopened, &delegate, &AppDelegate::started);

    // The desktop may also open files with the running Ombrel over D-Bus.
    if (services.sessionBus.registerService(QStringLiteral("com.qorvapps.ombrel"))) {
      DesktopApplicationAdaptor::exportOn(
          services.sessionBus, &delegate,
          [&delegate](const QStringList& paths) { delegate.openFiles(paths); },
          [&delegate] { delegate.reopen(); });
    }

    window.window()->show();
#ifdef OMBREL_DRIVEN
    // The test build only: a test program's hands on this window.
    testing::DriveChannel drive(qEnvironmentVariable("OMBREL_DRIVE_SOCKET"), window.window(), container);
#endif
    window.menuBar().finishLaunching(start.loginLaunch);
    delegate.openFiles(filesToOpen(start.files, QDir::currentPath()));
    code = app.exec();
    // The text scan's reads finish while the host can still answer them.
    search::endTextScan(container);
    awaitEndingWork();
  }
  // What the services left running as they went with the container (the session's checks against the
  // store, the scans) comes back before the application object goes.
  if (!awaitEndingWork()) ScopedLog("host").w("background work was still running when the program ended");
  // The threads that work left (reads nobody waits for, workers whose owner went on them, the pools') end
  // and are joined while the libraries they use are all still there.
  if (!endBackgroundThreads())
    ScopedLog("host").w("a background thread was still running when the program ended");
  return code;
}
