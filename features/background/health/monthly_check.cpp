/*
 * Runs one bucket check without a window and boils its outcome down to a word, which a second
 * function maps to an exit code. Control passes a row of gates in order: the leases, an index that
 * waits for the app, the session state, the last result's due date and the last attempt. Behind
 * them runHealthCheck does the reading. Meanwhile a timer on the same event loop touches the lease
 * and cancels the check when the caller takes the device back, and exceptions from the checking
 * part become words.
 */
#include "features/background/health/monthly_check.h"

#include <qcoro/qcorotimer.h>
#include <QTimer>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/session_notifier.h"
#include "core_sync/src/db/queries.h"
#include "features/background/headless/headless_drain.h"
#include "features/background/health/health_run.h"
#include "features/background/health/health_texts.h"

namespace ombrel::background {
namespace {

void monthlyLog(const std::string& text) {
  ScopedLog("health").i("monthly bucket check: " + text);
}

}  // namespace

// Words without a line here end as 0: busy, locked_out and not_due as well as fine, and also a
// word nobody listed.
int monthlyExitCode(const std::string& word) {
  if (word == monthly_word::found) return 2;
  if (word == monthly_word::unreachable) return 75;
  if (word == monthly_word::failed) return 1;
  return 0;
}

QCoro::Task<std::string> runMonthlyCheck(ProviderContainer* container, std::filesystem::path support,
                                         std::shared_ptr<const MonthlyCheckOptions> options) {
  Clock& clock = options->clock ? *options->clock : SystemClock::instance();
  // The uploads' engine and other background runs come first; this run holds the background lease so
  // that two of them never check at once.
  EngineLease uploads(support, kForegroundEngineLease, options->lease);
  EngineLease mine(support, kWorkerRunLease, options->lease);
  // The uploads' lease is only looked at, not taken. When it is held, take() is not called, so
  // this early return leaves nothing to release.
  if (uploads.isHeld() || !mine.take()) {
    monthlyLog("other work is running, again soon");
    co_return monthly_word::busy;
  }
  CancelToken cancel;
  QTimer keeper;
  // takenBack is asked on each timeout, so the interval is capped at a second: with touch at 30 s
  // the timer fires about 30 times for one touch of the lease.
  keeper.setInterval(std::min<std::chrono::milliseconds>(options->touch, std::chrono::milliseconds(1000)));
  int64_t touchedMs = clock.nowMs();
  QObject::connect(&keeper, &QTimer::timeout, [&] {
    if (options->takenBack && options->takenBack()) cancel.cancel();
    if (clock.nowMs() - touchedMs < options->touch.count()) return;
    // Set before the attempt, so a touch that throws is tried again after a full interval and not
    // on the next timeout.
    touchedMs = clock.nowMs();
    try {
      mine.touch();
    } catch (const std::exception& error) {
      ScopedLog("health").w(std::string("monthly bucket check: the lease was not kept: ") +
                            typeid(error).name());
    }
  });
  keeper.start();
  std::string word = monthly_word::failed;
  try {
    if (indexWaitsForApp(support)) {
      monthlyLog("the index waits for the app");
      word = monthly_word::lockedOut;
    } else {
      // The session's present state once its start-up is over (not the first value it ever had).
      std::optional<SessionStateKind> kind;
      for (;;) {
        const auto value = container->read(sessionProvider);
        if (!value.isLoading()) {
          // A session that ended in an error has no data; kind then stays empty, is unequal to
          // Unlocked and leads to locked_out.
          if (value.hasData()) kind = kindOf(*value.value());
          break;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
      }
      if (kind != SessionStateKind::Unlocked) {
        monthlyLog("no key to open the library with");
        word = monthly_word::lockedOut;
      } else {
        auto db = container->read(databaseProvider);
        const int64_t now = clock.nowMs();
        const auto last = healthResultFromJson(sync::db::getKv(*db, kHealthResultKey));
        if (last && !isHealthCheckDue(last->checkedMs, now)) {
          monthlyLog("not before " + healthDateText(nextHealthCheckDue(last->checkedMs)));
          word = monthly_word::notDue;
        } else if (isHealthAttemptRecent(*db, now)) {
          // Covers runs that stored no result, such as one on an unreachable bucket, which the due
          // date above cannot see.
          monthlyLog("tried within the hour, again tomorrow");
          word = monthly_word::notDue;
        } else {
          monthlyLog("starting");
          auto run = std::make_shared<HealthRun>();
          run->background = true;
          run->cancel = cancel;
          run->clock = &clock;
          run->budget = options->budget;
          auto checking = runHealthCheck(container, run);
          const HealthResult result = co_await std::move(checking);
          if (result.isFine()) {
            word = monthly_word::fine;
          } else {
            // Set before the note is handed over, so a finish that throws still ends the run as
            // found, with exit code 2.
            word = monthly_word::found;
            try {
              if (options->finish)
                options->finish(healthFinalNote(result, homeStoreWord(container->read(homeStoreProvider))));
            } catch (const std::exception& error) {
              ScopedLog("health").w(std::string("monthly bucket check: no notification: ") +
                                    typeid(error).name());
            }
          }
        }
      }
    }
  } catch (const HealthUnreachable& error) {
    monthlyLog("could not reach the bucket (" + error.causeType() + "), again tomorrow");
    word = monthly_word::unreachable;
  } catch (const Cancelled&) {
    monthlyLog("the app wants the device, again soon");
    word = monthly_word::busy;
  } catch (const std::exception& error) {
    ScopedLog("health").e("monthly bucket check failed", std::current_exception());
    word = monthly_word::failed;
  }
  // No timeout may touch the lease once it is given back, so the timer stops first.
  keeper.stop();
  try {
    mine.release();
  } catch (const std::exception& error) {
    ScopedLog("health").w(std::string("monthly bucket check: the lease was not released: ") +
                          typeid(error).name());
  }
  co_return word;
}

}  // namespace ombrel::background
