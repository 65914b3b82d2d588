// Creating a library from the passphrase screen: the time from pressing Create to the recovery screen
// against the raw Argon2id derivation of the same parameters in the same run, and the UI thread's longest
// stall meanwhile (a 1 ms timer that should keep ticking while the key is derived on a worker).
#include <sodium.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "bench/ratio_report.h"
#include "bench/ui_thread_slice.h"
#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/secrets/keychain.h"
#include "core/secrets/secrets_store.h"
#include "core/session/session_notifier.h"
#include "features/onboarding/flow/onboarding_draft.h"
#include "features/onboarding/screens/passphrase_model.h"

namespace {

using namespace ombrel;
using Steady = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr const char* kPassphrase = "correct horse battery staple";

// The steady clock doesn't jump when the system time is set, and the double duration keeps
// fractions: 1,234,567 ns gives 1.234567 ms.
double msSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Sorts its own copy, so the caller's values stay in run order. Five values give the one at index
// 2; an even count would give the upper of the two middle ones. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One device without a library: its own folders and keychain.
struct Device {
  std::filesystem::path dir;
  std::unique_ptr<ProviderContainer> container;

  // The process id and run number in the folder name keep runs, and benches running side by side,
  // out of each other's files.
  explicit Device(int run)
      : dir(std::filesystem::temp_directory_path() /
            ("ombrel-onboarding-bench-" + std::to_string(::getpid()) + "-" + std::to_string(run))) {
    std::filesystem::create_directories(dir / "support");
    std::filesystem::create_directories(dir / "cache");
    container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        appDirsProvider.overrideWithValue(AppDirs(dir / "support", dir / "cache")),
        sodiumProvider.overrideWith([](Ref&) { return SodiumLibrary::load(); }),
        secretsProvider.overrideWithValue(std::make_shared<SecretsStore>(std::make_shared<MemoryKeychain>())),
    });
    // Blocks, while events are still handled, until the session provider has its first state, so
    // that start-up isn't counted in the timed part. The future is a parameter rather than a
    // capture, so the coroutine's frame holds its own.
    QCoro::waitFor([](SharedFuture<SessionState> future) -> QCoro::Task<> {
      co_await future;
    }(container->future(sessionProvider)));
  }
  ~Device() {
    container.reset();
    // Work the container left to the blocking pool (files it writes into the device's folders) ends before
    // the folders go, or it makes them again.
    blockingPool().waitForDone();
    // With an error code remove_all reports failure instead of throwing, which would end the
    // process from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Must exist before the first Device, whose constructor already waits on an event loop.
  QCoreApplication app(argc, argv);
  if (sodium_init() < 0) return 1;
  allowMemoryStores(true);

  std::vector<double> creates, raws, bothRaws, stalls;
  std::vector<double> createCpus, rawCpus, bothRawCpus;  // each run's CPU-seconds, every thread
  const double stolenBefore = bench::stolenSeconds();
  auto cpuNow = [] { return bench::cpuSecondsOf(bench::CpuOf::process); };
  std::string params;
  for (int run = 0; run < kRuns; ++run) {
    // Declared first in the body and so destroyed last: the model and the services, which hold a
    // plain pointer to its container, go before it.
    Device device(run);
    HomeStore home(StoreKind::webdav,
                   Json{{"baseUrl", "memory://onboarding-bench-" + std::to_string(run) + "/"},
                        {"user", "u"},
                        {"password", "p"}},
                   "Bench");
    device.container->notifier(onboardingDraftProvider).setMode(OnboardingMode::create);
    device.container->notifier(onboardingDraftProvider).setStore(home, std::nullopt);

    QEventLoop loop;
    OnboardingServices services;
    services.container = device.container.get();
    bool arrived = false;
    // Stands in for the app's navigation. Any location ends the wait, but only the recovery screen
    // counts as arrival; another one leads to exit code 2.
    services.go = [&](const std::string& location) {
      arrived = location == "/onboarding/recovery";
      loop.quit();
    };
    services.toast = [](const std::string&, std::optional<ToastAction>, ToastKind) {};
    PassphraseModel model(services);
    model.setPassphrase(kPassphrase);
    model.setRepeat(kPassphrase);

    bench::LongestUiSlice slice;
    const auto start = Steady::now();
    const double cpuStart = cpuNow();
    model.create();
    // If create() has already navigated, quit() came before exec() and had no effect, so entering
    // the loop now could wait forever.
    if (!arrived) loop.exec();
    // Both readings are taken before the slice is stopped, so stopping it isn't counted as
    // creation time.
    creates.push_back(msSince(start));
    createCpus.push_back(cpuNow() - cpuStart);
    stalls.push_back(slice.stop());
    if (!arrived) return 2;

    // The finished session's bundle supplies the salt and limits for the raw derivation, which so
    // repeats the same work. kdf refers into the bundle, which must outlive it.
    auto bundle = bundleOf(*device.container->notifier(sessionProvider).currentState());
    const auto& kdf = bundle->kdf();
    params = kdf.toString();
    unsigned char key[32];
    const auto rawStart = Steady::now();
    const double rawCpuStart = cpuNow();
    if (crypto_pwhash(key, sizeof key, kPassphrase, std::strlen(kPassphrase), bundle->kdfSalt().data(),
                      static_cast<unsigned long long>(kdf.opsLimit), static_cast<size_t>(kdf.memLimit),
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
      return 3;
    raws.push_back(msSince(rawStart));
    rawCpus.push_back(cpuNow() - rawCpuStart);
    // Creating also wraps the key for devices short of memory: a second, smaller derivation.
    if (bundle->kdfLow() && bundle->kdfSaltLow()) {
      const auto& low = *bundle->kdfLow();
      const auto lowStart = Steady::now();
      if (crypto_pwhash(key, sizeof key, kPassphrase, std::strlen(kPassphrase), bundle->kdfSaltLow()->data(),
                        static_cast<unsigned long long>(low.opsLimit), static_cast<size_t>(low.memLimit),
                        crypto_pwhash_ALG_ARGON2ID13) != 0)
        return 4;
      // Wall time is a sum of two timings, say 500 + 120 = 620 ms, while the CPU reading below
      // runs on from the first derivation's start and covers both.
      bothRaws.push_back(raws.back() + msSince(lowStart));
      bothRawCpus.push_back(cpuNow() - rawCpuStart);
    } else {
      // Without a low-memory key the single derivation counts as both, which keeps one entry per
      // run in each list.
      bothRaws.push_back(raws.back());
      bothRawCpus.push_back(rawCpus.back());
    }
    sodium_memzero(key, sizeof key);
  }

  bench::RatioReport report;
  report.what =
      "creating a library from the passphrase screen, medians of " + std::to_string(kRuns) + " runs";
  report.ours = "PassphraseModel::create until the recovery screen is asked for";
  report.peer = "crypto_pwhash (Argon2id13, " + params + ") with the bundle's salt";
  report.goal = bench::atMost(1.1);
  // Milliseconds become seconds here, 850 ms giving 0.85. Wall and CPU medians are taken
  // separately and may come from different runs.
  report.ways = {{"", {median(creates) / 1000, median(createCpus)}, {median(raws) / 1000, median(rawCpus)}},
                 {"against both derivations creating makes (the passphrase's and the low-memory one)",
                  {median(creates) / 1000, median(createCpus)},
                  {median(bothRaws) / 1000, median(bothRawCpus)}}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  std::printf("  longest UI-thread stall meanwhile: median %.1f ms, worst %.1f ms (target < 50 ms)\n",
              median(stalls), *std::max_element(stalls.begin(), stalls.end()));
  return 0;
}
