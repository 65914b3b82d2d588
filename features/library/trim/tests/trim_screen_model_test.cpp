/*
 * Checks the trim screen model without a real video or host: a fake player takes its play, pause
 * and seek calls, and a method channel stands in for the host that supplies the strip's frames.
 * Most tests open a model through the fixture, let the player report a length or a failure, move
 * the handles, then compare the model's state with the player's call log. Model times are in
 * milliseconds, while the player's log and reports are in microseconds. Frames reach the model
 * through the channel, so tests spin until they have arrived before counting them. The label and
 * scale tests need no model.
 */
#include "features/library/trim/trim_screen_model.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>

#include "features/library/trim/trim_time_text.h"
#include "features/viewer/video/tests/fake_players.h"
#include "testing/src/spin_until.h"

namespace ombrel::library {
namespace {

using viewer::fixtures::FakePlayer;
using viewer::fixtures::FakePlayers;

// Encodes a plain 40 by 30 picture in memory, so the model has real JPEG bytes to decode and no
// test needs an image on disk.
Bytes trimTestJpeg(QColor color) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(color);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  return Bytes(out.begin(), out.end());
}

// A trim screen over a fake player, with the host's frames answered as the test says.
class TrimScreenModelTest : public ::testing::Test {
 protected:
  // Without `frames` the host holds its answer in `held`.
  void open(std::optional<ChannelReply> frames = ChannelReply::success(ChannelList{})) {
    // The reply is captured by value because the handler can run after `open` has returned, when
    // its parameter is gone.
    host.setCallHandler([this, frames](const MethodCall& call, const ChannelResult& result) {
      calls.push_back(call);
      if (frames)
        result.reply(*frames);
      else
        held.push_back(result);
    });
    model = std::make_unique<TrimScreenModel>(registry, "/videos/clip.mp4", "Save",
                                              players.open(QUrl::fromLocalFile("/videos/clip.mp4")));
    // Must follow the model's construction, whose argument opens the player. Loops that open again
    // get a new player and model, so a pointer kept from an earlier round would miss the current
    // one.
    player = players.last();
    model->start();
  }
  // The player reports its length in microseconds, so 5'000 ms is passed on as 5'000'000.
  void openReady(int64_t durationMs, ChannelReply frames = ChannelReply::success(ChannelList{})) {
    open(std::move(frames));
    player->ready(1920, 1080, durationMs * 1000);
  }
  // The log of the newest player, looked up at each call so that it follows a reopened screen.
  std::vector<std::string>& playerCalls() { return players.opened.back()->calls; }

  // The registry is declared before the channel and model built on it. Members are destroyed in
  // reverse, so the model goes first and the registry outlives both.
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("trim"), ChannelSide::Host};
  std::vector<MethodCall> calls;
  std::vector<ChannelResult> held;
  FakePlayers players;
  FakePlayer* player = nullptr;
  std::unique_ptr<TrimScreenModel> model;
};

// Tenths are cut off, not rounded: 59'999 ms stays "0:59.9" and does not become a minute. Lengths
// drop the tenths from one minute up and pad the seconds, so 125'000 ms reads "2 min 05 s".
TEST(TrimTimeText, LabelsReadAsMinutesOrHoursWithTenths) {
  const std::vector<std::pair<int64_t, std::string>> times{{0, "0:00.0"},
                                                           {83'456, "1:23.4"},
                                                           {59'999, "0:59.9"},
                                                           {3'723'400, "1:02:03.4"},
                                                           {36'000'000, "10:00:00.0"}};
  for (const auto& [ms, text] : times)
    EXPECT_EQ(formatTrimTime(ms), text) << ms;
  const std::vector<std::pair<int64_t, std::string>> lengths{
      {12'340, "12.3 s"}, {1'000, "1.0 s"}, {125'000, "2 min 05 s"}, {60'000, "1 min 00 s"}};
  for (const auto& [ms, text] : lengths)
    EXPECT_EQ(formatTrimLength(ms), text) << ms;
}

// A width of 250 leaves 200 usable between insets of 25, so 5'000 of 10'000 ms lies at 25 + 100 =
// 125.
TEST(TrimStripScaleTest, TimesMapToXInsideTheInsets) {
  const TrimStripScale scale{250, 10'000};
  EXPECT_EQ(scale.usable(), 200);
  EXPECT_EQ(scale.xOf(0), 25);
  EXPECT_EQ(scale.xOf(5'000), 125);
  EXPECT_EQ(scale.xOf(10'000), 225);
  // `timeAt` counts from the inner edge of the inset, unlike `xOf`: 50 of 200 is a quarter of
  // 10'000 ms. Offsets beyond either end clamp to the video.
  EXPECT_EQ(scale.timeAt(50), 2'500);
  EXPECT_EQ(scale.timeAt(-10), 0);
  EXPECT_EQ(scale.timeAt(900), 10'000);
  // A zero duration gives the left inset instead of dividing by zero, and a strip narrower than
  // its insets keeps a usable width of 1.
  EXPECT_EQ((TrimStripScale{250, 0}).xOf(100), 25);
  EXPECT_EQ((TrimStripScale{20, 1'000}).usable(), 1);
}

TEST_F(TrimScreenModelTest, OpensWithTheWholeVideoSelectedAndAsksForTenFramesOnce) {
  const Bytes red = trimTestJpeg(Qt::red);
  open(
      ChannelReply::success(ChannelList{ChannelValue(red), ChannelValue(Bytes{1, 2, 3}), ChannelValue(red)}));
  EXPECT_FALSE(model->ready());
  EXPECT_FALSE(model->canConfirm());
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return model->framesArrived(); }));
  EXPECT_EQ(model->frameCount(), 2) << "a frame that does not decode is left out";
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "frames");
  EXPECT_EQ(calls[0].arguments,
            ChannelValue(ChannelMap{{"path", "/videos/clip.mp4"}, {"count", 10}, {"height", 120}}));
  player->ready(1920, 1080, 10'000'000);
  EXPECT_TRUE(model->ready());
  EXPECT_EQ(model->startMs(), 0);
  EXPECT_EQ(model->endMs(), 10'000);
  EXPECT_TRUE(model->wholeSelection());
  EXPECT_EQ(model->rangeText(), "0:00.0 to 0:10.0");
  EXPECT_EQ(model->lengthText(), "10.0 s");
}

// An empty success, an error, a missing handler and a value that is no list all count as arrived
// with zero frames, so the strip does not wait forever.
TEST_F(TrimScreenModelTest, NoFramesLeaveThePlainBoxAndTheRestWorks) {
  for (const auto& reply : {ChannelReply::success(), ChannelReply::error("arguments"),
                            ChannelReply::notImplemented(), ChannelReply::success("frames")}) {
    openReady(5'000, reply);
    ASSERT_TRUE(ombrel::testing::spinUntil([&] { return model->framesArrived(); })) << reply.debugString();
    EXPECT_EQ(model->frameCount(), 0);
    model->moveStart(1'000);
    EXPECT_EQ(model->startMs(), 1'000);
  }
}

TEST_F(TrimScreenModelTest, HandlesKeepASecondApartAndScrubbingStaysInside) {
  openReady(10'000);
  model->moveStart(9'500);
  EXPECT_EQ(model->startMs(), 9'000) << "the start stops a second before the end";
  EXPECT_EQ(playerCalls().back(), "seek 9000000");
  // The start is at 9'000, so the lowest end allowed is 10'000 and the handle stays put.
  model->moveEnd(0);
  EXPECT_EQ(model->endMs(), 10'000) << "the end cannot come nearer than a second";
  model->moveStart(2'000.4);
  model->moveEnd(5'000);
  EXPECT_EQ(model->endMs(), 5'000);
  EXPECT_EQ(model->rangeText(), "0:02.0 to 0:05.0");
  EXPECT_EQ(model->lengthText(), "3.0 s");
  EXPECT_FALSE(model->wholeSelection());
  playerCalls().clear();
  // Both scrubs fall outside 2'000 to 5'000 and seek to the nearer handle, pausing first.
  model->scrub(100);
  model->scrub(9'000);
  EXPECT_EQ(playerCalls(), (std::vector<std::string>{"pause", "seek 2000000", "pause", "seek 5000000"}));
  model->reset();
  EXPECT_TRUE(model->wholeSelection());
  EXPECT_EQ(playerCalls().back(), "seek 5000000") << "a reset leaves the player where it is";
}

TEST_F(TrimScreenModelTest, ConfirmingGivesARangeOnlyWhenTheSelectionIsNotTheWholeVideo) {
  struct Case {
    int64_t durationMs;
    double start;
    double end;
    std::optional<TrimRange> range;
  };
  // Handles 40 ms from the edges still count as the whole video, while a start at 60 ms makes a
  // range that keeps its exact end of 9'960. Fractions round to the nearest millisecond: 4'249.6
  // becomes 4'250.
  const std::vector<Case> cases{
      {10'000, 0, 10'000, std::nullopt},
      {10'000, 40, 9'960, std::nullopt},
      {10'000, 60, 9'960, TrimRange{60, 9'960}},
      {10'000, 1'500.4, 4'249.6, TrimRange{1'500, 4'250}},
      {600, 300, 100, std::nullopt},  // shorter than a second: nothing moves
  };
  for (const auto& c : cases) {
    openReady(c.durationMs);
    model->moveEnd(c.end);
    model->moveStart(c.start);
    // The spy is bound to one model, so it is made after `openReady` has replaced the previous
    // one.
    QSignalSpy finished(model.get(), &TrimScreenModel::finished);
    model->confirm();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(model->closed());
    // A whole video is an answer whose range is empty, which differs from the missing answer of a
    // cancelled screen.
    EXPECT_EQ(model->answer(), std::optional(TrimChoice{c.range})) << c.start << " to " << c.end;
  }
}

TEST_F(TrimScreenModelTest, PlaybackStopsAtTheEndHandleAndStartsAgainFromTheStart) {
  openReady(10'000);
  model->moveStart(2'000);
  model->moveEnd(6'000);
  playerCalls().clear();
  model->playSelection();
  EXPECT_EQ(playerCalls(), (std::vector<std::string>{"pause", "seek 2000000", "play"}));
  EXPECT_TRUE(model->playing());
  // 6'010 ms is just past the end handle at 6'000, as a position report need not land exactly on
  // it.
  player->report([](viewer::VideoPlayerState& state) { state.positionUs = 6'010'000; });
  EXPECT_FALSE(model->playing());
  EXPECT_EQ(model->positionMs(), 6'000) << "the playhead rests on the end handle";
  playerCalls().clear();
  // With the playhead at the end, playing again must seek to the start first, or it would stop at
  // once.
  model->togglePlay();
  EXPECT_EQ(playerCalls(), (std::vector<std::string>{"seek 2000000", "play"}));
  model->togglePlay();
  EXPECT_EQ(playerCalls().back(), "pause");
}

TEST_F(TrimScreenModelTest, SpaceTogglesUnlessACommandKeyIsHeld) {
  openReady(10'000);
  struct Case {
    int key;
    int modifiers;
    bool repeat;
    bool taken;
  };
  const std::vector<Case> cases{
      {Qt::Key_Space, Qt::NoModifier, false, true},       {Qt::Key_Space, Qt::ShiftModifier, false, true},
      {Qt::Key_Space, Qt::ControlModifier, false, false}, {Qt::Key_Space, Qt::AltModifier, false, false},
      {Qt::Key_Space, Qt::MetaModifier, false, false},    {Qt::Key_Space, Qt::NoModifier, true, false},
      {Qt::Key_Return, Qt::NoModifier, false, false}};
  for (const auto& c : cases) {
    // The cases share one model, so playback carries over from row to row and the state has to be
    // read before the key is handled.
    const bool before = model->playing();
    EXPECT_EQ(model->handleKey(c.key, c.modifiers, c.repeat), c.taken) << c.key << " " << c.modifiers;
    EXPECT_EQ(model->playing(), c.taken ? !before : before);
  }
}

TEST_F(TrimScreenModelTest, AVideoThatDoesNotPlayStillConfirmsAsTheWholeVideo) {
  // A player that gets ready with no length counts as failed, just like one that reports an error,
  // since there is no range to select from.
  for (bool noLength : {false, true}) {
    open(ChannelReply::notImplemented());
    calls.clear();
    if (noLength)
      player->ready(0, 0, 0);
    else
      player->fail("no decoder");
    EXPECT_TRUE(model->failed());
    EXPECT_FALSE(model->ready());
    EXPECT_TRUE(model->canConfirm());
    EXPECT_EQ(model->failureText(),
              "This video does not play here, so it cannot be trimmed. Save still gives the whole video.");
    model->moveStart(100);
    model->togglePlay();
    // Handles and the play key are dead after a failure: nothing is sent to the player.
    EXPECT_EQ(playerCalls(), std::vector<std::string>{});
    ASSERT_TRUE(ombrel::testing::spinUntil([&] { return model->framesArrived(); }));
    EXPECT_EQ(model->frameCount(), 0) << "no handler leaves the plain box";
    model->confirm();
    EXPECT_EQ(model->answer(), std::optional(kWholeVideo));
  }
}

TEST_F(TrimScreenModelTest, CancellingAnswersNothingAndLateAnswersChangeNothing) {
  // The host keeps its reply open, so the frames can be answered after the screen has closed.
  open(std::nullopt);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return held.size() == 1; }));
  model->cancel();
  EXPECT_TRUE(model->closed());
  EXPECT_EQ(model->answer(), std::nullopt);
  player->ready(1920, 1080, 10'000'000);
  EXPECT_FALSE(model->ready());
  QSignalSpy frames(model.get(), &TrimScreenModel::framesChanged);
  held[0].success(ChannelList{ChannelValue(trimTestJpeg(Qt::blue))});
  // Gives a late delivery its chance to run; without it the zero count could merely mean that the
  // reply was still queued.
  QCoreApplication::processEvents();
  EXPECT_EQ(frames.count(), 0);
  EXPECT_FALSE(model->framesArrived());
  model->confirm();
  EXPECT_EQ(model->answer(), std::nullopt) << "the first answer stands";
}

}  // namespace
}  // namespace ombrel::library
