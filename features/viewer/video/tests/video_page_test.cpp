/*
 * Runs a VideoPage against fake players, a fake byte source and a scripted fetcher, so that
 * streaming, falling back to the download and leaving the page can be checked without decoding a
 * video. A test sets flags on the fetcher, calls the page, and spins until a player has been
 * opened on the expected scheme. It then reports that player ready or failed and checks what the
 * page made of it. Fetcher, source and players are shared with the page, so their counters show
 * its closes, cancels and holds from outside. The page works through coroutines and queued calls,
 * which is why results are waited for with spinUntil.
 */
#include "features/viewer/video/video_page.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "features/viewer/video/tests/fake_players.h"
#include "features/viewer/video/tests/range_fixtures.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::viewer {
namespace {

using fixtures::FakePlayer;
using fixtures::FakePlayers;
using fixtures::FakeSource;
using testing::spinUntil;

// A fetcher whose answers are set through its public fields. Held calls poll their flag every 2
// ms, so a test can leave the page while a call is pending and let it end afterwards.
class VideoFetcher final : public MediaFetcher {
 public:
  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string) override { co_return std::nullopt; }
  void releaseThumb(const std::string&, bool) override {}
  QCoro::Task<std::optional<std::string>> mimeOf(std::string) override {
    if (mimeFails) throw std::runtime_error("index closed");
    // Copies: the task would move out of a member handed to co_return.
    co_return std::optional<std::string>(mime);
  }
  // The open is counted before the wait, so a test can tell that it has begun while holdSeekable
  // still keeps it pending. A null source is a valid answer and means that there is nothing to
  // stream.
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string) override {
    ++seekableOpens;
    ++running;
    while (holdSeekable)
      co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    --running;
    co_return std::shared_ptr<SeekableOriginal>(seekable);
  }
  // Reports 10 of 100 at once, then waits until it is let go or cancelled. A cancel ends it with
  // an exception, as a failed download would, and an unset file makes it fail too.
  QCoro::Task<std::filesystem::path> original(std::string, Progress onProgress) override {
    ++downloads;
    ++running;
    if (onProgress) onProgress(10, 100);
    while (holdDownload && !cancelled)
      co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    --running;
    if (cancelled) {
      // The cancel is used up here, so the next download on the same fetcher does not end at once.
      cancelled = false;
      throw std::runtime_error("cancelled");
    }
    if (!file) throw std::runtime_error("no such original");
    co_return std::filesystem::path(*file);
  }
  void holdOriginal(const std::string&) override { ++holds; }
  // From a worker thread: it notes that it was not the UI thread.
  void releaseOriginal(const std::string&) override {
    // Counted before the hold is dropped: a test that waits for holds to reach 0 then already sees
    // the final count of releases on the UI thread.
    if (std::this_thread::get_id() == uiThread) ++releasesOnUi;
    --holds;
  }
  // Only raises the flag; the held download sees it at its next poll. A QCoro task starts running
  // when it is called, so the count is up even though the page does not await the task.
  QCoro::Task<> cancelOriginal(std::string) override {
    ++cancels;
    cancelled = true;
    co_return;
  }

  std::optional<std::string> mime = "video/mp4";
  bool mimeFails = false;
  std::shared_ptr<SeekableOriginal> seekable;
  bool holdSeekable = false;
  bool holdDownload = false;
  std::optional<std::filesystem::path> file;
  int seekableOpens = 0;
  int downloads = 0;
  // Back at 0 when each hold has been given back. Atomic, because releases come from another
  // thread than the one that reads it.
  std::atomic<int> holds = 0;
  std::atomic<int> releasesOnUi = 0;
  // Taken when the fetcher is built, which the fixture does on the test's own thread.
  const std::thread::id uiThread = std::this_thread::get_id();
  int cancels = 0;
  int running = 0;  // held calls not yet ended
  bool cancelled = false;
};

// File actions that do nothing, except that openElsewhere notes the id it was given and finishes
// at once.
class OpenElsewhereActions final : public FileActions {
 public:
  QCoro::Task<> setFavorite(std::vector<std::string>, bool) override { co_return; }
  QCoro::Task<> trash(std::vector<std::string>, std::function<void()>) override { co_return; }
  QCoro::Task<> restore(std::vector<std::string>, std::function<void()>) override { co_return; }
  QCoro::Task<> deletePermanently(std::vector<std::string>) override { co_return; }
  QCoro::Task<> rotate(std::vector<std::string>, int) override { co_return; }
  QCoro::Task<> confirmDates(std::vector<std::string>) override { co_return; }
  QCoro::Task<> setDate(QObject*, std::vector<std::string>) override { co_return; }
  QCoro::Task<bool> editDetails(QObject*, std::vector<std::string>) override { co_return false; }
  QCoro::Task<> setRating(std::vector<std::string>, std::optional<int>) override { co_return; }
  QCoro::Task<> addToAlbum(QObject*, std::vector<std::string>) override { co_return; }
  QCoro::Task<> addToCollection(std::vector<std::string>, std::string) override { co_return; }
  QCoro::Task<> moveToAlbum(QObject*, std::vector<std::string>, std::string) override { co_return; }
  QCoro::Task<> removeFromAlbum(std::vector<std::string>, std::string) override { co_return; }
  QCoro::Task<> exportFiles(QObject*, std::vector<std::string>) override { co_return; }
  QCoro::Task<> openElsewhere(QObject*, std::string id) override {
    opened.push_back(id);
    co_return;
  }
  QCoro::Task<MetadataWriteResult> writeMetadata(std::string, MetadataChange) override {
    co_return MetadataWriteResult::unchanged;
  }
  QCoro::Task<bool> saveEdit(std::string, std::optional<media::PhotoEdit>, std::string, int,
                             std::optional<std::string>) override {
    co_return false;
  }
  std::vector<std::string> opened;
};

// Gives each test a page for the id "v" that is already current and can either stream 5000 bytes
// or download a file. The file is never written, since the page only passes its address to a fake
// player.
class VideoPageTest : public ::testing::Test {
 protected:
  VideoPageTest()
      : fetcher(std::make_shared<VideoFetcher>()),
        actions(std::make_shared<OpenElsewhereActions>()),
        players(std::make_shared<FakePlayers>()),
        source(std::make_shared<FakeSource>(Bytes(5000, 1))) {
    fetcher->seekable = source;
    fetcher->file = dir.path() / "v.mp4";
    page = std::make_unique<VideoPage>("v", fetcher, actions, players);
    page->setCurrent(true);
  }
  // The page goes first, as it would with calls still pending. The flags are lowered after that
  // and the loops are left to run out, because a held coroutine still uses the fetcher's fields.
  ~VideoPageTest() override {
    page.reset();
    fetcher->holdSeekable = false;
    fetcher->holdDownload = false;
    EXPECT_TRUE(spinUntil([&] { return fetcher->running == 0; }));
  }
  // Plays and waits for a player to be opened on `scheme` ("http" streams, "file" plays the original).
  FakePlayer* opened(const QString& scheme, size_t count = 1) {
    // Players are counted over the whole test, so a fallback passes 2 to skip the stream's player.
    // Waiting for initialising() as well keeps a test from answering before the page has asked the
    // player to start.
    EXPECT_TRUE(spinUntil([&] {
      return players->opened.size() >= count && players->opened.back()->source.scheme() == scheme &&
             players->last() && players->last()->initialising();
    }));
    return players->last();
  }
  // Needed after ready(), because the page takes the player over in a queued call that runs on a
  // later turn of the event loop.
  void waitAttached() {
    EXPECT_TRUE(spinUntil([&] { return page->initialised(); }));
  }

  ombrel::testing::TempDir dir;
  std::shared_ptr<VideoFetcher> fetcher;
  std::shared_ptr<OpenElsewhereActions> actions;
  std::shared_ptr<FakePlayers> players;
  std::shared_ptr<FakeSource> source;
  std::unique_ptr<VideoPage> page;
};

TEST_F(VideoPageTest, PlayStreamsThroughTheRangeServerWithoutADownload) {
  page->togglePlay();
  // Starting lasts from the key press until a player is attached, so it holds here even though the
  // fetcher answers at once.
  EXPECT_TRUE(page->starting());
  FakePlayer* player = opened("http");
  EXPECT_EQ(players->opened.back()->source.host(), "127.0.0.1");
  ASSERT_NE(page->server(), nullptr);
  EXPECT_EQ(players->opened.back()->source, page->server()->url());
  // The player's address serves the plain bytes.
  const auto answer = fixtures::fetch({page->server()->url().toString().toStdString(), {"Range: bytes=0-9"}});
  EXPECT_EQ(answer.status, 206);
  player->ready();
  waitAttached();
  EXPECT_TRUE(page->playing());
  EXPECT_TRUE(page->streaming());
  EXPECT_FALSE(page->starting());
  EXPECT_EQ(fetcher->downloads, 0);
  EXPECT_DOUBLE_EQ(page->videoAspect(), 16.0 / 9);
  page->togglePlay();
  EXPECT_FALSE(page->playing());
}

// The first player never reports, so the 20 ms limit ends it. Player and server are dropped before
// the download begins, which is why both are gone by the time the file's player exists.
TEST_F(VideoPageTest, AStreamThatDoesNotStartInTimeFallsBackToTheDownload) {
  page->setStartLimitMs(20);
  page->togglePlay();
  opened("http");
  FakePlayer* local = opened("file", 2);
  EXPECT_TRUE(players->opened.front()->disposed);
  EXPECT_EQ(page->server(), nullptr);
  EXPECT_EQ(source->closes.load(), 1);
  EXPECT_TRUE(page->useOriginal());
  EXPECT_EQ(fetcher->downloads, 1);
  local->ready();
  waitAttached();
  EXPECT_TRUE(page->playing());
  EXPECT_FALSE(page->streaming());
}

// The same fallback by the other way in: the player reports an error itself, long before the time
// limit.
TEST_F(VideoPageTest, APlayerThatCannotOpenTheStreamFallsBackToTheDownload) {
  page->togglePlay();
  opened("http")->fail("unsupported");
  FakePlayer* local = opened("file", 2);
  EXPECT_EQ(source->closes.load(), 1);
  local->ready();
  waitAttached();
  EXPECT_EQ(players->opened.back()->source,
            QUrl::fromLocalFile(QString::fromStdString(fetcher->file->string())));
}

// A missing source is not a failed stream, so useOriginal stays false although the download is
// what plays.
TEST_F(VideoPageTest, WithoutASeekableSourceTheCachedOriginalPlaysWithoutAServer) {
  fetcher->seekable.reset();
  page->togglePlay();
  opened("file")->ready();
  waitAttached();
  EXPECT_EQ(page->server(), nullptr);
  EXPECT_FALSE(page->useOriginal());
}

// The type is read before a route is chosen, so the source is not even opened. Being an AVI is
// enough to allow openElsewhere while the video plays, and that call pauses it first.
TEST_F(VideoPageTest, AnAviIsNeverStreamedAndCanBeOpenedElsewhere) {
  fetcher->mime = "video/x-msvideo";
  page->togglePlay();
  opened("file")->ready();
  waitAttached();
  EXPECT_EQ(fetcher->seekableOpens, 0);
  EXPECT_TRUE(page->isAvi());
  page->openElsewhere();
  EXPECT_TRUE(spinUntil([&] { return !actions->opened.empty() && !page->openingElsewhere(); }));
  EXPECT_FALSE(page->playing());
}

TEST_F(VideoPageTest, AStreamThatBreaksOffResumesFromTheLastPositionOnTheOriginal) {
  // Holding the download keeps the page between its two players long enough to be looked at.
  fetcher->holdDownload = true;
  page->togglePlay();
  FakePlayer* streamed = opened("http");
  streamed->ready();
  waitAttached();
  streamed->report([](VideoPlayerState& s) { s.positionUs = 12'500'000; });
  // A report with an error does not update the last position, so 12.5 s from the report before it
  // is where the original resumes.
  streamed->report([](VideoPlayerState& s) { s.error = "connection cut"; });
  EXPECT_TRUE(spinUntil([&] { return page->player() == nullptr && page->loading(); }));
  EXPECT_EQ(source->closes.load(), 1);
  EXPECT_TRUE(page->useOriginal());
  fetcher->holdDownload = false;
  FakePlayer* local = opened("file", 2);
  local->ready();
  waitAttached();
  const auto& calls = players->opened.back()->calls;
  // The seek has to come before the play, or the original would start from its beginning.
  EXPECT_EQ(calls, (std::vector<std::string>{"seek 12500000", "play"}));
}

TEST_F(VideoPageTest, AVideoWithoutAPictureCannotPlayAndRetryStreamsAgain) {
  page->togglePlay();
  // Width and height of 0 mean that the player opened the stream but found no picture. The
  // original would have none either, so no download follows.
  opened("http")->ready(0, 0);
  EXPECT_TRUE(spinUntil([&] { return page->cannotPlay(); }));
  EXPECT_EQ(page->server(), nullptr);
  page->togglePlay();  // refused while it cannot play
  EXPECT_EQ(players->opened.size(), 1u);
  page->retry();
  EXPECT_FALSE(page->cannotPlay());
  opened("http", 2)->ready();
  waitAttached();
}

// With the original already on disk there is nothing left to fall back on, so the failure is final
// until a retry.
TEST_F(VideoPageTest, ALocalFileThatFailsShowsCannotPlay) {
  fetcher->seekable.reset();
  page->togglePlay();
  opened("file")->fail("no decoder");
  EXPECT_TRUE(spinUntil([&] { return page->cannotPlay(); }));
  EXPECT_FALSE(page->starting());
  page->openElsewhere();
  EXPECT_TRUE(spinUntil([&] { return !actions->opened.empty(); }));
}

// A failed read leaves the type empty, which does not equal the AVI type, so the stream is tried.
TEST_F(VideoPageTest, AnUnreadableTypeStillStreams) {
  fetcher->mimeFails = true;
  page->togglePlay();
  opened("http")->ready();
  waitAttached();
  EXPECT_FALSE(page->isAvi());
}

TEST_F(VideoPageTest, SpeedsStepWithinTheTable) {
  page->togglePlay();
  opened("http")->ready();
  waitAttached();
  EXPECT_EQ(page->speedText(), QStringLiteral("1×"));
  // From 1 two steps reach 2, the top of the table, so the third changes nothing. Five steps down
  // then pass the four to 0.25 and the last one is held there.
  page->changeSpeed(1);
  page->changeSpeed(1);
  EXPECT_EQ(page->player()->state().speed, 2.0);
  page->changeSpeed(1);
  EXPECT_EQ(page->player()->state().speed, 2.0);
  for (int i = 0; i < 5; ++i)
    page->changeSpeed(-1);
  EXPECT_EQ(page->player()->state().speed, 0.25);
  EXPECT_EQ(page->speedText(), QStringLiteral("0.25×"));
  page->setSpeed(1.5);
  EXPECT_EQ(page->speedText(), QStringLiteral("1.5×"));
  page->toggleMute();
  EXPECT_TRUE(page->muted());
  page->toggleMute();
  EXPECT_FALSE(page->muted());
}

TEST_F(VideoPageTest, FrameStepsPauseAndKeySeeksStayWithinTheVideo) {
  page->togglePlay();
  FakePlayer* player = opened("http");
  player->ready(640, 480, 20'000'000);
  waitAttached();
  // A reference to the player's own list, so calls made further down show up in it.
  auto& calls = players->opened.back()->calls;
  calls.clear();
  page->stepFrame(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"pause", "seek 33334"}));
  // The position is near 0, so the step back is cut to 0; the step of three further on is cut to
  // the length of 20 s.
  page->seekBy(-kKeySeekUs);
  EXPECT_EQ(calls.back(), "seek 0");
  page->seekBy(kKeySeekUs * 3);
  EXPECT_EQ(calls.back(), "seek 20000000");
  player->report([](VideoPlayerState& s) {
    s.completed = true;
    s.playing = false;
  });
  // Play after the end has to seek to 0 first, since the position still stands at the end.
  page->togglePlay();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"seek 0", "play"}));
}

TEST_F(VideoPageTest, LeavingThePageStopsTheVideoClosesTheServerAndCancelsTheDownload) {
  page->togglePlay();
  opened("http")->ready();
  waitAttached();
  page->setCurrent(false);
  EXPECT_EQ(page->player(), nullptr);
  EXPECT_EQ(source->closes.load(), 1);
  EXPECT_TRUE(players->opened.back()->disposed);

  // From here the page has nothing to stream and the download is held, so the second leave meets a
  // download still running.
  fetcher->seekable.reset();
  fetcher->holdDownload = true;
  page->setCurrent(true);
  page->togglePlay();
  EXPECT_TRUE(spinUntil([&] { return page->loading(); }));
  EXPECT_EQ(fetcher->holds, 1);
  page->setCurrent(false);
  EXPECT_EQ(fetcher->cancels, 1);
  // The hold is given back on a worker thread, so it may still stand when setCurrent returns.
  EXPECT_TRUE(spinUntil([&] { return fetcher->holds == 0; }));
  EXPECT_EQ(fetcher->releasesOnUi, 0);
  EXPECT_FALSE(page->loading());
}

// The original a page played is given back when the page goes, so a waiting file's source is closed again.
TEST_F(VideoPageTest, TheOriginalItFetchedIsGivenBackWhenThePageGoes) {
  std::vector<std::string> done;
  // Set before playing, because the fetch copies the callback when it begins.
  page->setOriginalDone([&](const std::string& id) { done.push_back(id); });
  fetcher->seekable.reset();
  page->togglePlay();
  opened("file")->ready();
  waitAttached();
  page->setCurrent(false);
  // Leaving cancels only a running download. A file already fetched is kept for the next visit and
  // given back when the page is destroyed.
  EXPECT_TRUE(done.empty());
  page.reset();
  EXPECT_EQ(done, std::vector<std::string>{"v"});
}

// The open is still pending when the page leaves. No server will own the source that then arrives,
// so the page has to close it itself, and no player is opened.
TEST_F(VideoPageTest, ASourceThatArrivesAfterThePageLeftIsClosed) {
  fetcher->holdSeekable = true;
  page->togglePlay();
  EXPECT_TRUE(spinUntil([&] { return fetcher->seekableOpens == 1; }));
  page->setCurrent(false);
  fetcher->holdSeekable = false;
  EXPECT_TRUE(spinUntil([&] { return source->closes.load() == 1; }));
  EXPECT_TRUE(players->opened.empty());
}

TEST(VideoTextsTest, DurationsSpeedsAndNearestSpeeds) {
  // Time is cut, not rounded: 599'999'999 µs is just short of ten minutes and still shows 9:59. A
  // negative time shows as zero.
  const std::pair<int64_t, const char*> durations[] = {
      {0, "0:00"}, {75'000'000, "1:15"}, {3'725'000'000, "1:02:05"}, {599'999'999, "9:59"}, {-5, "0:00"}};
  for (auto [us, text] : durations)
    EXPECT_EQ(videoTimeText(us), QString::fromUtf8(text)) << us;
  EXPECT_EQ(speedLabel(1), QStringLiteral("1×"));
  EXPECT_EQ(speedLabel(0.25), QStringLiteral("0.25×"));
  EXPECT_EQ(speedLabel(1.5), QStringLiteral("1.5×"));
  EXPECT_EQ(nearestSpeedIndex(0.375), 0);  // a tie goes to the lower
  // 1.2 is nearest to 1, at index 2; a speed above the table gives its last index.
  EXPECT_EQ(nearestSpeedIndex(1.2), 2);
  EXPECT_EQ(nearestSpeedIndex(9), 4);
}

}  // namespace
}  // namespace ombrel::viewer
