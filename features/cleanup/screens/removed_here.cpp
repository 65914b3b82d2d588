/*
 * Debounces and rate-limits an asynchronous count. changed() arms a single-shot timer, the timer
 * starts run(), and run() stores the result and signals when it differs. clear() raises a
 * generation number, so a count already under way then ends without storing anything.
 */
#include "features/cleanup/screens/removed_here.h"

#include <QDateTime>
#include <algorithm>

#include "core/log/log.h"
#include "core_base/src/log.h"

namespace ombrel::cleanup {

RemovedHere::RemovedHere(Count count, int settleMs, int gapMs)
    : count_(std::move(count)), settleMs_(settleMs), gapMs_(gapMs) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    auto task = run();
    (void)task;
  });
}

RemovedHere::~RemovedHere() {
  *alive_ = false;
}

void RemovedHere::changed() {
  if (running_) {
    again_ = true;
    return;
  }
  // A pending timer is not pushed back, so steady changes cannot postpone the count forever.
  if (timer_.isActive()) return;
  qint64 wait = settleMs_;
  if (lastRunMs_) {
    const qint64 sinceLast = QDateTime::currentMSecsSinceEpoch() - *lastRunMs_;
    // With the defaults, a change 10 s after the last start waits 20 s, and one 40 s after it
    // waits 400 ms.
    wait = std::max<qint64>(wait, gapMs_ - sinceLast);
  }
  timer_.start(static_cast<int>(wait));
}

void RemovedHere::clear() {
  ++generation_;
  timer_.stop();
  again_ = false;
  if (figures_) {
    figures_.reset();
    Q_EMIT figuresChanged();
  }
}

QCoro::Task<> RemovedHere::run() {
  // The coroutine keeps its own reference, so after the wait it can tell whether the object still
  // exists before touching a member.
  auto alive = alive_;
  const int64_t mine = generation_;
  running_ = true;
  ++runs_;
  lastRunMs_ = QDateTime::currentMSecsSinceEpoch();
  RemovedHereFigures figures;
  try {
    figures = co_await count_();
  } catch (...) {
    if (!*alive) co_return;
    logMessage(
        LogLevel::warning, "cleanup.device",
        "counting what is still here failed (" + LogError::of(std::current_exception()).typeName + ")");
    figures = {};
  }
  if (!*alive) co_return;
  running_ = false;
  if (mine != generation_) co_return;
  const bool differs = !figures_ || figures_->count != figures.count || figures_->bytes != figures.bytes;
  figures_ = figures;
  if (differs) Q_EMIT figuresChanged();
  if (again_) {
    again_ = false;
    changed();
  }
}

}  // namespace ombrel::cleanup
