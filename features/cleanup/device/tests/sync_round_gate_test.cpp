// The sync gate over a stand-in for the sync service, and the engine asking it (and the Trash) from a
// worker thread while the UI thread answers.

#include "features/cleanup/device/sync_round_gate.h"

#include <gtest/gtest.h>

#include <QObject>

#include "core/async/worker.h"
#include "core/tests/core_test_support.h"
#include "features/cleanup/device/engine_bridges.h"
#include "testing/src/fake_clock.h"

namespace ombrel::cleanup {
namespace gate_test {

using ombrel::testing::await;

// A round is whatever the callback does to statusNow, and without a callback it changes nothing.
// The status carries over between rounds, so a field stays set until a later callback changes it.
class FakeRounds final : public RoundSource {
 public:
  QCoro::Task<> syncNow() override {
    ++rounds;
    if (round) round(statusNow);
    co_return;
  }
  SyncStatus status() const override { return statusNow; }

  std::function<void(SyncStatus&)> round;
  SyncStatus statusNow;
  int rounds = 0;
};

TEST(SyncRoundGate, PassesOnlyForARoundThatSucceededAfterItWasAsked) {
  ombrel::testing::FakeClock clock{10'000};
  struct Case {
    const char* name;
    std::function<void(SyncStatus&)> round;
    std::optional<std::string> answer;
  };
  // The clock stands still at 10,000, which tests the edge: a success at that same moment passes
  // and one at 9,999 does not. The failed row also has a fresh success, to show that the error
  // wins.
  for (const auto& c : std::vector<Case>{
           {"a round now", [](SyncStatus& s) { s.lastSuccessMs = 10'000; }, std::nullopt},
           {"only an older round", [](SyncStatus& s) { s.lastSuccessMs = 9'999; }, kNoRoundText},
           {"no round", nullptr, kNoRoundText},
           {"failed",
            [](SyncStatus& s) {
              s.lastSuccessMs = 10'000;
              s.lastError = "the bucket refused the key";
            },
            kSyncFailedPrefix + "the bucket refused the key"},
       }) {
    // A new source for each row keeps one row's status out of the next and lets the count below be
    // exactly one.
    auto rounds = std::make_shared<FakeRounds>();
    rounds->round = c.round;
    SyncRoundGate gate(rounds, clock);
    EXPECT_EQ(await(gate.check()), c.answer) << c.name;
    EXPECT_EQ(rounds->rounds, 1) << c.name;
  }
}

TEST(SyncRoundGate, TheEngineAsksFromItsWorkersWhileTheUiThreadAnswers) {
  ombrel::testing::FakeClock clock{10'000};
  auto rounds = std::make_shared<FakeRounds>();
  rounds->round = [](SyncStatus& s) { s.lastSuccessMs = 20'000; };
  QObject context;
  EngineGate gate(std::make_shared<SyncRoundGate>(rounds, clock), UiThreadCaller(&context));
  EXPECT_EQ(await(onWorker([&gate] { return gate.check(); })), std::nullopt);
  // The success at 20,000 from the round before is still in the status, so this refusal comes from
  // the error alone.
  rounds->round = [](SyncStatus& s) { s.lastError = "x"; };
  EXPECT_EQ(await(onWorker([&gate] { return gate.check(); })), kSyncFailedPrefix + "x");
  // Asked on the UI thread itself it would wait for ever: it refuses instead.
  EXPECT_THROW(gate.check(), std::logic_error);

  // No host answers on this registry, so the refusal has to travel back through the bridge to the
  // worker.
  ChannelRegistry registry;
  EngineTrash trash(std::make_shared<NativeLocalTrash>(registry), UiThreadCaller(&context));
  EXPECT_EQ(await(onWorker([&trash] { return trash.trash("/a/b.jpg", "/a"); })),
            TrashResult(TrashRefused{"not_available"}));
}

}  // namespace gate_test
}  // namespace ombrel::cleanup
