#pragma once

// How many originals of files removed from the library are still on this computer, and their bytes:
// counted again a short while after each change, and no more often than the gap allows, so a busy import
// does not walk the disk over and over. Unknown (none) until the first count; a failed count gives 0.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace ombrel::cleanup {

struct RemovedHereFigures {
  int64_t count = 0;
  int64_t bytes = 0;
};

class RemovedHere : public QObject {
  Q_OBJECT

 public:
  using Count = std::function<QCoro::Task<RemovedHereFigures>()>;
  static constexpr int kSettleMs = 400;
  static constexpr int kGapMs = 30'000;

  explicit RemovedHere(Count count, int settleMs = kSettleMs, int gapMs = kGapMs);
  ~RemovedHere() override;

  const std::optional<RemovedHereFigures>& figures() const { return figures_; }
  int runs() const { return runs_; }
  // Something that may change the figures happened: count again once it settles.
  void changed();
  // The library locked: the figures are unknown again and nothing is counted until the next change.
  void clear();

 Q_SIGNALS:
  void figuresChanged();

 private:
  QCoro::Task<> run();

  Count count_;
  int settleMs_;
  int gapMs_;
  QTimer timer_;
  std::optional<RemovedHereFigures> figures_;
  std::optional<qint64> lastRunMs_;
  bool running_ = false;
  bool again_ = false;
  int runs_ = 0;
  int64_t generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::cleanup
