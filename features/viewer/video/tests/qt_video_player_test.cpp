/*
 * Exercises the Qt player with its real back end on three inputs: a generated clip sent through
 * the range server, bytes that are no video, and a local file driven by the trim screen's model.
 * The player answers through signals, so each test spins the event loop until a condition holds or
 * time runs out. Players are opened without sound, and the tests that need a clip skip where none
 * can be made.
 */
#include "features/viewer/video/qt_video_player.h"

#include <gtest/gtest.h>

#include <QVideoSink>
#include <fstream>
#include <iterator>

#include "features/library/trim/trim_screen_model.h"
#include "features/viewer/video/tests/range_fixtures.h"
#include "features/viewer/video/tests/test_clips.h"
#include "features/viewer/video/video_range_server.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

// Qt 6.4's FFmpeg back end leaves an options dictionary of the opened input behind.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this function up by name. The pattern hides leaks with a libavutil frame
  // in their allocation stack; leaks elsewhere are still reported.
  return "leak:libavutil.so\n";
}

namespace ombrel::viewer {
namespace {

using testing::spinUntil;

TEST(QtVideoPlayerTest, PlaysAShortMp4ThroughTheRangeServer) {
  chooseMediaBackend();
  ombrel::testing::TempDir dir;
  const auto clip = fixtures::makeClip(dir.path());
  if (!clip) GTEST_SKIP() << "ffmpeg cannot make a clip here";
  std::ifstream in(*clip, std::ios::binary);
  // Blocks of 4096 bytes replace the fixture's default of 100, so the clip is not cut into
  // needlessly many pieces.
  auto source = std::make_shared<fixtures::FakeSource>(Bytes(std::istreambuf_iterator<char>(in), {}),
                                                       "video/mp4", 4096);
  auto server = VideoRangeServer::start(source);
  QtVideoPlayers players(false);
  auto player = players.open(server->url());
  // The outer optional tells whether the callback ran, the inner one carries its error: an outer
  // value holding nullopt means success.
  std::optional<std::optional<std::string>> outcome;
  player->initialise([&](std::optional<std::string> error) { outcome = std::move(error); });
  ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, 30'000));
  // A machine without a usable back end is recognised by the error's wording and skips the test;
  // other errors fail at the next assertion.
  if (*outcome && outcome->value().find("backend") != std::string::npos)
    GTEST_SKIP() << "no media back end works here: " << outcome->value();
  ASSERT_EQ(*outcome, std::nullopt);
  auto state = player->state();
  EXPECT_TRUE(state.initialised);
  EXPECT_EQ(state.width, 160);
  EXPECT_EQ(state.height, 120);
  // Two seconds in microseconds, give or take a tenth: 1.8 to 2.2 s passes.
  EXPECT_NEAR(static_cast<double>(state.durationUs), 2e6, 2e5);
  QVideoSink sink;
  player->setVideoOutput(&sink);
  int changes = 0;
  player->setOnChanged([&] { ++changes; });
  player->setVolume(0);
  player->play();
  EXPECT_TRUE(
      spinUntil([&] { return player->state().completed || player->state().positionUs > 500'000; }, 30'000));
  EXPECT_TRUE(player->state().error.empty()) << player->state().error;
  EXPECT_GT(changes, 0);
  player->seekTo(1'000'000);
  EXPECT_TRUE(spinUntil([&] { return player->state().positionUs >= 1'000'000; }, 30'000));
  // The player goes first, while the server it reads from and the sink it draws to still exist.
  // Closing the server must then close the source exactly once.
  player.reset();
  server->close();
  EXPECT_EQ(source->closes.load(), 1);
}

TEST(QtVideoPlayerTest, ANonVideoReportsAnError) {
  chooseMediaBackend();
  // The declared type still promises a video, so the failure has to come from the 5000 identical
  // bytes.
  auto source = std::make_shared<fixtures::FakeSource>(Bytes(5000, 0x41), "video/mp4");
  auto server = VideoRangeServer::start(source);
  QtVideoPlayers players(false);
  auto player = players.open(server->url());
  std::optional<std::optional<std::string>> outcome;
  player->initialise([&](std::optional<std::string> error) { outcome = std::move(error); });
  ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, 30'000));
  EXPECT_NE(*outcome, std::nullopt);
}

TEST(QtVideoPlayerTest, TheTrimScreenPlaysALocalFileAndStopsAtItsEndHandle) {
  chooseMediaBackend();
  ombrel::testing::TempDir dir;
  const auto clip = fixtures::makeClip(dir.path(), 3);
  if (!clip) GTEST_SKIP() << "ffmpeg cannot make a clip here";
  ChannelRegistry registry;
  QtVideoPlayers players(false);
  library::TrimScreenModel model(registry, *clip, "Save",
                                 players.open(QUrl::fromLocalFile(QString::fromStdString(clip->string()))));
  model.start();
  // Waiting for either result ends the wait at once on a failure, and the next line tells which it
  // was.
  ASSERT_TRUE(spinUntil([&] { return model.ready() || model.failed(); }, 30'000));
  ASSERT_TRUE(model.ready());
  EXPECT_NEAR(model.durationMs(), 3000, 300);
  EXPECT_TRUE(spinUntil([&] { return model.framesArrived(); }));
  EXPECT_EQ(model.frameCount(), 0) << "no host here: the strip stays a plain box";
  // The screen's picture: without one the player does not move on.
  QVideoSink sink;
  model.setVideoOutput(&sink);
  // In milliseconds, well inside the three-second clip, so stopping at the handle can be told
  // apart from reaching the end of the file.
  model.moveEnd(1'200);
  model.playSelection();
  // Playback must be seen running first; otherwise the wait for it to stop could pass before it
  // had started.
  EXPECT_TRUE(spinUntil([&] { return model.playing(); }, 30'000));
  ASSERT_TRUE(spinUntil([&] { return !model.playing(); }, 30'000));
  EXPECT_NEAR(model.positionMs(), 1'200, 150) << "playback rests on the end handle";
  model.confirm();
  // The start handle was not moved, so the range begins at 0. Its end is the handle's exact 1,200,
  // not the position where playback came to rest.
  EXPECT_EQ(model.answer(), std::optional(library::TrimChoice{library::TrimRange{0, 1'200}}));
}

}  // namespace
}  // namespace ombrel::viewer
