/*
 * Drives the burst merge entry point through two early exits, too few photos and a locked library,
 * and checks the messages shown and that no merge is left registered as running. The texts for a
 * stopped merge are checked on their own.
 */
#include "features/bursts/merge/burst_merge_run.h"

#include <gtest/gtest.h>

#include "core/container/provider_container.h"
#include "core/tests/core_test_support.h"
#include "core/ui/toast_state.h"

namespace ombrel::bursts::run_test {

struct SeenToasts {
  // Declared before the host, because members are built in order and the host's callback appends
  // here. Toasts that carry progress are skipped, so only final messages are collected.
  std::vector<std::string> texts;
  ToastHostState host{[this] {
    if (host.current() && !host.current()->progress) texts.push_back(host.current()->message);
  }};
};

TEST(RunBurstMerge, FewerThanTwoPhotosDoNothing) {
  SeenToasts seen;
  testing::MemorySecrets secrets;
  ProviderContainer container({secrets.override()});
  testing::await(runBurstMerge(container, {"a"}));
  EXPECT_TRUE(seen.texts.empty());
  EXPECT_FALSE(runningBurstMerge());
}

TEST(RunBurstMerge, ALockedLibraryStopsTheMergeAtOnce) {
  SeenToasts seen;
  testing::MemorySecrets secrets;
  ProviderContainer container({secrets.override()});
  // Two ids pass the minimum, so the run gets as far as the library, with secrets into which the
  // test has put nothing.
  testing::await(runBurstMerge(container, {"a", "b"}));
  EXPECT_EQ(seen.texts, std::vector<std::string>{"Merge stopped: the library locked."});
  EXPECT_FALSE(runningBurstMerge());
}

TEST(RunBurstMerge, StoppedTexts) {
  EXPECT_EQ(stoppedMergeText(true), "Merge stopped: the library locked.");
  EXPECT_EQ(stoppedMergeText(false), "Merge stopped.");
}

}  // namespace ombrel::bursts::run_test
