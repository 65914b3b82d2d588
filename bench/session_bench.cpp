// The session: start-up to Unlocked with the master key stored on a 100,000-file index (another size from the
// first argument or OMBREL_BENCH_FILES), unlocking by passphrase against the raw Argon2id derivation of the
// same parameters, and changing the passphrase (the bundle read, the old passphrase checked, the new one
// wrapped, the bundle written) against three raw derivations at those parameters, in the same run.
#include <sodium.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core/providers/core_providers.h"
#include "core/secrets/keychain.h"
#include "core/secrets/secrets_store.h"
#include "core/session/session_notifier.h"
#include "core_sync/src/db/library_db.h"

namespace {

using namespace ombrel;
using Steady = std::chrono::steady_clock;

// Not const, because main replaces it from the arguments or the environment. That has to happen
// before fill(): the loop over starts compares the number of rows it finds with this value, so
// both must see the same one.
int kFiles = 100'000;
constexpr int kRuns = 5;
constexpr const char* kPassphrase = "correct horse battery staple";

// Spins a local event loop until the coroutine ends, so a QCoreApplication must exist before the
// first call. The task is moved because a Task can't be copied.
template <class T>
T wait(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

double msSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// What has to outlive a restart sits outside the container: the directories on disk and the
// secrets store. A new container built over them is therefore a second start of the same
// installation, not a first run.
struct Bench {
  // The process id keeps two benches running at once out of each other's files.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ombrel-session-bench-" + std::to_string(::getpid()));
  std::shared_ptr<SecretsStore> secrets = std::make_shared<SecretsStore>(std::make_shared<MemoryKeychain>());
  std::unique_ptr<ProviderContainer> container;

  Bench() {
    std::filesystem::create_directories(dir / "support");
    std::filesystem::create_directories(dir / "cache");
  }
  // The container goes first, while the directories its providers were given still exist. The
  // error_code overload keeps a failed removal from throwing out of a destructor.
  ~Bench() {
    container.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // The old container is dropped before the new one is built. A plain assignment would construct
  // the new one first, and for a moment two containers would share the same directories.
  void restart() {
    container.reset();
    container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        appDirsProvider.overrideWithValue(AppDirs(dir / "support", dir / "cache")),
        sodiumProvider.overrideWith([](Ref&) { return SodiumLibrary::load(); }),
        secretsProvider.overrideWithValue(secrets),
    });
  }
  // The reference belongs to the current container, so ask again after restart() and don't keep it
  // across one.
  SessionNotifier& session() { return container->notifier(sessionProvider); }

  // One transaction holds every insert; without it each row would commit on its own. Ids are
  // zero-padded to twelve digits, so their text order is the order of i. Captures lie a minute
  // apart: i = 1 gives 1500000060000, and i = 99,999 gives 1505999940000, about 69 days after the
  // first.
  void fill() {
    auto db = container->read(databaseProvider);
    db->call([](sync::db::DbContext& context) {
      context.transaction([&] {
        for (int i = 0; i < kFiles; ++i) {
          char id[40];
          std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
          context.execute(
              "INSERT INTO files (id, created_hlc, meta_json, capture_ms, width, height, kind, "
              "original_bytes, "
              "file_name) VALUES (?, '00000001700000-0000-dev', '{}', ?, 4000, 3000, 'image', 3000000, ?)",
              {sync::db::DbValue(std::string(id)),
               sync::db::DbValue(int64_t{1500000000000} + int64_t{i} * 60000),
               sync::db::DbValue("IMG_" + std::to_string(i) + ".JPG")});
        }
      });
    });
  }
};

}  // namespace

// Works on its own copy, so the caller's run order survives the sort. It needs at least one value.
// Five runs give index 2, the true middle; an even count would give the upper of the two middle
// values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Blocks until the session provider's future delivers a state, which is the span the start loop
// times. The future is a parameter and not a capture, so the coroutine frame keeps its own copy.
SessionState stateOf(Bench& bench) {
  return QCoro::waitFor([](SharedFuture<SessionState> future) -> QCoro::Task<SessionState> {
    co_return co_await future;
  }(bench.container->future(sessionProvider)));
}

int main(int argc, char** argv) {
  kFiles = bench::benchFiles(argc, argv, kFiles);
  QCoreApplication app(argc, argv);
  // The raw derivations below call libsodium directly, so it is initialised here too. A result of
  // 1 only means it was already done; a negative one is the failure.
  if (sodium_init() < 0) return 1;
  allowMemoryStores(true);
  // Declared after app, so the container is torn down while the application object still exists.
  Bench bench;
  bench.restart();
  stateOf(bench);
  HomeStore home(StoreKind::webdav,
                 Json{{"baseUrl", "memory://session-bench/"}, {"user", "u"}, {"password", "p"}}, "Bench");
  // Every later start depends on this call: restart() passes on the same secrets, and the start
  // loop accepts nothing but Unlocked without ever giving a passphrase.
  wait(bench.session().create(home, kPassphrase));
  bench.fill();

  // The starts' own peak, over what the filled in-memory store and the first index already hold.
  bench::resetPeak();
  const double beforeStartsMb = bench::residentMb();
  std::vector<double> startups, startupCpus, firstQueries;
  for (int run = 0; run < kRuns; ++run) {
    // Tearing down the previous container and building the next stay outside the timed span.
    bench.restart();
    auto start = Steady::now();
    const double cpuStart = bench::cpuSecondsOf(bench::CpuOf::process);
    auto state = stateOf(bench);
    // A start that stopped in another state would add a time for something else, so the bench ends
    // instead. Each failing step has its own exit code, 2 to 5.
    if (kindOf(state) != SessionStateKind::Unlocked) return 2;
    startups.push_back(msSince(start));
    startupCpus.push_back(bench::cpuSecondsOf(bench::CpuOf::process) - cpuStart);
    auto db = bench.container->read(databaseProvider);
    auto queryStart = Steady::now();
    auto count = db->call([](sync::db::DbContext& context) {
      return std::get<int64_t>(context.select("SELECT COUNT(*) FROM files").front().at(0));
    });
    // The full count shows that the restarted session bound the index filled earlier and not an
    // empty one.
    if (count != kFiles) return 3;
    firstQueries.push_back(msSince(queryStart));
  }

  // Has to be read before the next resetPeak(), which begins a new measurement.
  const double startsPeakMb = bench::peakMb();
  // Its salt and parameters feed every raw derivation below, including those beside the passphrase
  // changes.
  auto bundle = bundleOf(*bench.session().currentState());
  std::vector<double> unlocks, raw, unlockCpus, rawCpus;
  const double stolenBefore = bench::stolenSeconds();
  bench::resetPeak();
  const double beforeUnlocksMb = bench::residentMb();
  for (int run = 0; run < kRuns; ++run) {
    // Locking comes before the clock starts, so only the unlock is counted.
    wait(bench.session().lock(false));
    auto start = Steady::now();
    const double cpuStart = bench::cpuSecondsOf(bench::CpuOf::process);
    wait(bench.session().unlock(std::nullopt, kPassphrase));
    unlocks.push_back(msSince(start));
    unlockCpus.push_back(bench::cpuSecondsOf(bench::CpuOf::process) - cpuStart);

    unsigned char key[32];
    const auto& kdf = bundle->kdf();
    auto rawStart = Steady::now();
    const double rawCpuStart = bench::cpuSecondsOf(bench::CpuOf::process);
    // Runs right after the unlock in the same turn, so a change in the machine's load touches both
    // sides. It can fail when the memory Argon2id asks for can't be allocated.
    if (crypto_pwhash(key, sizeof key, kPassphrase, std::strlen(kPassphrase), bundle->kdfSalt().data(),
                      static_cast<unsigned long long>(kdf.opsLimit), static_cast<size_t>(kdf.memLimit),
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
      return 4;
    raw.push_back(msSince(rawStart));
    rawCpus.push_back(bench::cpuSecondsOf(bench::CpuOf::process) - rawCpuStart);
    sodium_memzero(key, sizeof key);
  }

  // Changing the passphrase, back and forth, against three raw derivations at the bundle's parameters.
  std::vector<double> changes, changeCpus, rawThree, rawThreeCpus;
  const double stolenBeforeChanges = bench::stolenSeconds();
  const char* passphrases[2] = {kPassphrase, "a second passphrase for the bench"};
  for (int run = 0; run < kRuns; ++run) {
    auto start = Steady::now();
    const double cpuStart = bench::cpuSecondsOf(bench::CpuOf::process);
    // Run 0 goes from the first passphrase to the second and run 1 back again. The first old
    // passphrase must be the one the session was created with, and each later one the new one of
    // the run before.
    wait(bench.session().changePassphrase(passphrases[run % 2], passphrases[(run + 1) % 2]));
    changes.push_back(msSince(start));
    changeCpus.push_back(bench::cpuSecondsOf(bench::CpuOf::process) - cpuStart);

    unsigned char key[32];
    const auto& kdf = bundle->kdf();
    auto rawStart = Steady::now();
    const double rawCpuStart = bench::cpuSecondsOf(bench::CpuOf::process);
    for (int i = 0; i < 3; ++i) {
      if (crypto_pwhash(key, sizeof key, kPassphrase, std::strlen(kPassphrase), bundle->kdfSalt().data(),
                        static_cast<unsigned long long>(kdf.opsLimit), static_cast<size_t>(kdf.memLimit),
                        crypto_pwhash_ALG_ARGON2ID13) != 0)
        return 5;
    }
    rawThree.push_back(msSince(rawStart));
    rawThreeCpus.push_back(bench::cpuSecondsOf(bench::CpuOf::process) - rawCpuStart);
    sodium_memzero(key, sizeof key);
  }

  std::printf(
      "start to Unlocked, key stored, %d-file index: median %.1f ms, %.3f CPU-s, %d runs (target < 300 ms)\n",
      kFiles, median(startups), median(startupCpus), kRuns);
  std::printf("  first query on the bound index after that: median %.1f ms\n", median(firstQueries));
  std::printf("  peak resident memory during the starts %.1f MB, %.1f MB over the %.1f MB before them\n",
              startsPeakMb, startsPeakMb - beforeStartsMb, beforeStartsMb);
  bench::RatioReport report;
  report.what = "unlock by passphrase, medians of " + std::to_string(kRuns) + " runs";
  report.ours = "Session::unlock(passphrase) until it is done";
  report.peer = "crypto_pwhash (Argon2id13, " + bundle->kdf().toString() + ") with the bundle's salt";
  report.goal = bench::atMost(1.05);
  // The medians of wall time are in milliseconds and the report takes seconds, so 850 becomes
  // 0.85. CPU times are in seconds already.
  report.ways = {{"", {median(unlocks) / 1000, median(unlockCpus)}, {median(raw) / 1000, median(rawCpus)}}};
  report.stolenBefore = stolenBefore;
  report.peakMb = bench::peakMb();
  char peakOf[160];
  std::snprintf(peakOf, sizeof peakOf, "the process during the unlocks and their peers, %.1f MB before them",
                beforeUnlocksMb);
  report.peakOf = peakOf;
  bench::printRatio(report);

  bench::RatioReport change;
  change.what = "changing the passphrase, medians of " + std::to_string(kRuns) + " runs";
  change.ours =
      "SessionNotifier::changePassphrase(old, new) until it is done (bundle in the in-memory store)";
  change.peer = "three crypto_pwhash (Argon2id13, " + bundle->kdf().toString() + ")";
  change.goal = bench::atMost(1.1);
  change.ways = {
      {"", {median(changes) / 1000, median(changeCpus)}, {median(rawThree) / 1000, median(rawThreeCpus)}}};
  change.stolenBefore = stolenBeforeChanges;
  // What the change derived shows in the bundle it wrote: a low-memory wrap is a third derivation.
  const auto changed = bundleOf(*bench.session().currentState());
  // The peer derives three keys in either case. When the change derives only two, a ratio near
  // 0.67 is the even result, and this note tells the reader which case was measured.
  change.notes = {
      changed->hasLowMemoryWrap()
          ? "the change derives three keys: the old passphrase's, the new one's and a low-memory one"
          : "the change derives two keys, the old passphrase's and the new one's: at these parameters "
            "no low-memory wrap is made"};
  bench::printRatio(change);
  return 0;
}
