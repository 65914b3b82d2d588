/*
 * Runs the wired section against a fake card host and a records file in a temporary folder, and
 * checks that both a mounted card and a later record change reach the rows.
 */
#include "features/camera/cable/screens/cards_section_wiring.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "features/camera/cable/card_wiring.h"
#include "features/camera/pull/camera_pull_wiring.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera::cards_section_live_test {

TEST(CardsSectionLive, FollowsTheHostsCardsAndTheirRecords) {
  testing::TempDir dir;
  ChannelRegistry registry;
  MethodChannel host(registry, channelName("cards"), ChannelSide::Host);
  host.setCallHandler([](const MethodCall& call, const ChannelResult& result) {
    if (call.method != "volumes") return result.notImplemented();
    result.success(ChannelList{
        ChannelMap{{"path", "/media/ada/EOS_DIGITAL"}, {"name", "EOS_DIGITAL"}, {"uuid", "u-1"}}});
  });
  // Written before the section is built, since building it starts the reading of the records. This
  // record has no import time, hence "Nothing imported yet" below.
  writeCardRecordsFile(dir / "support" / kCardRecordsFile,
                       {{"u-1", CardRecord{.uuid = "u-1", .name = "EOS_DIGITAL"}}});
  ProviderContainer container({appDirsProvider.overrideWithValue(AppDirs(dir / "support", dir / "cache")),
                               cameraChannelsProvider.overrideWithValue(&registry)});
  auto model = liveCardsSection(container);
  // The host's answer arrives through the event loop, so the row is not there at once.
  ASSERT_TRUE(testing::spinUntil([&] { return model->count() == 1; }));
  EXPECT_EQ(model->rows().at(0).toMap().value("title").toString(), "EOS_DIGITAL");
  EXPECT_EQ(model->rows().at(0).toMap().value("text").toString(), "Nothing imported yet");
  auto records = container.read(cardRecordsProvider);
  bool written = false;
  // The notifier is a parameter and not a capture: a coroutine keeps its parameters in its own
  // frame, while the captures of this temporary lambda would be gone after the first suspension.
  [](std::shared_ptr<CardRecordsNotifier> records, bool& written) -> QCoro::Task<> {
    co_await records->update("u-1", "EOS_DIGITAL", [](const CardRecord& r) {
      return r.copyWith(std::nullopt, std::nullopt, false, SystemClock::instance().nowMs(), 2);
    });
    written = true;
  }(records, written);
  ASSERT_TRUE(testing::spinUntil([&] { return written; }));
  // Read without another wait: once update has finished, the model must already hold the new
  // record.
  EXPECT_EQ(model->rows().at(0).toMap().value("text").toString(), "Last time today, 2 new");
}

}  // namespace ombrel::camera::cards_section_live_test
