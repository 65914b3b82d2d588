/*
 * Drives BurstOriginals through a GatedFetcher, where a download ends only once the test calls
 * answer or fail, or a cancel stores a failure. The fake polls for that outcome with a timer, so
 * results come in only while the event loop runs, and spinUntil has to come before a check on
 * them. Requests, cancels and releases are read back from the fake's records.
 */
#include "features/bursts/screens/burst_originals.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>

#include <algorithm>
#include <filesystem>

#include "features/bursts/screens/tests/burst_fakes.h"
#include "testing/src/spin_until.h"

namespace ombrel::bursts::originals_test {

using testing::spinUntil;

TEST(BurstOriginalsTest, EachOriginalIsAskedOnceAndHeldWhileOpen) {
  auto fetcher = std::make_shared<fakes::GatedFetcher>();
  BurstOriginals originals(fetcher);
  QSignalSpy changed(&originals, &BurstOriginals::changed);
  originals.request("a");
  originals.request("a");
  EXPECT_TRUE(originals.isLoading("a"));
  EXPECT_EQ(fetcher->heldCount("a"), 1);
  // A file that is no picture: fetched, but nothing to draw, and no longer waited for.
  const auto notAPicture = fakes::tempFile("burst-not-a-picture.jpg");
  // Nothing was written at this path, so decoding yields a null image while fileOf still gives the
  // path.
  fetcher->answer("a", notAPicture);
  ASSERT_TRUE(spinUntil([&] { return !originals.isLoading("a"); }));
  EXPECT_EQ(*originals.fileOf("a"), notAPicture);
  EXPECT_TRUE(originals.pictureOf("a").isNull());
  originals.request("a");
  EXPECT_EQ(fetcher->asked, (std::vector<std::string>{"a"}));
  EXPECT_GE(changed.count(), 2);
}

TEST(BurstOriginalsTest, AnOriginalDecodesWithinItsLimit) {
  const auto file = fakes::tempFile("burst-original.jpg");
  QImage source(900, 600, QImage::Format_RGB32);
  source.fill(QColor(200, 90, 40));
  ASSERT_TRUE(source.save(QString::fromStdString(file.string()), "JPEG"));
  auto fetcher = std::make_shared<fakes::GatedFetcher>();
  BurstOriginals originals(fetcher);
  originals.request("a", 300);
  fetcher->answer("a", file);
  ASSERT_TRUE(spinUntil([&] { return !originals.isLoading("a"); }));
  const QImage picture = originals.pictureOf("a");
  ASSERT_FALSE(picture.isNull());
  // The longer side may land anywhere from 300 to 600, which leaves room for a decoder that
  // shrinks in coarse steps; the full 900 would fail.
  EXPECT_LE(std::max(picture.width(), picture.height()), 300 * 2) << "decoded near the limit, not whole";
  EXPECT_GE(std::max(picture.width(), picture.height()), 300);
  std::filesystem::remove(file);
}

TEST(BurstOriginalsTest, AFailedOriginalIsNotAskedForAgain) {
  auto fetcher = std::make_shared<fakes::GatedFetcher>();
  BurstOriginals originals(fetcher);
  originals.request("a");
  fetcher->fail("a");
  ASSERT_TRUE(spinUntil([&] { return originals.failed("a"); }));
  EXPECT_FALSE(originals.isLoading("a"));
  EXPECT_EQ(originals.fileOf("a"), std::nullopt);
  originals.request("a");
  EXPECT_EQ(fetcher->asked.size(), 1u);
}

TEST(BurstOriginalsTest, CloseCancelsRunningDownloadsAndLetsGoOfEveryHoldOnce) {
  auto fetcher = std::make_shared<fakes::GatedFetcher>();
  auto originals = std::make_unique<BurstOriginals>(fetcher);
  QSignalSpy changed(originals.get(), &BurstOriginals::changed);
  originals->request("done");
  originals->request("failed");
  originals->request("running");
  fetcher->answer("done", "/tmp/done.jpg");
  fetcher->fail("failed");
  ASSERT_TRUE(spinUntil([&] { return originals->fileOf("done") && originals->failed("failed"); }));
  // Counted after both settled downloads have signalled, so that a signal from dispose or from the
  // late answer would show up as a difference.
  const int before = int(changed.count());
  originals->dispose();
  EXPECT_EQ(fetcher->cancelled, (std::vector<std::string>{"running"}));
  // Releases arrive from pool threads, hence the wait. The finished, the failed and the cancelled
  // download each give back one hold.
  ASSERT_TRUE(spinUntil([&] { return fetcher->releaseCount() == 3; }));
  for (const char* id : {"done", "failed", "running"})
    EXPECT_EQ(fetcher->heldCount(id), 0) << id;

  // Nothing is asked after the close, and the download's late answer changes nothing.
  originals->request("later");
  fetcher->answer("running", "/tmp/running.jpg");
  // The fake raises returned just before it hands over its result, so the pending events get one
  // more turn before the checks.
  ASSERT_TRUE(spinUntil([&] { return fetcher->returned == 3; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(int(changed.count()), before);
  EXPECT_EQ(originals->fileOf("running"), std::nullopt);
  EXPECT_EQ(fetcher->asked.size(), 3u);
  EXPECT_EQ(fetcher->releaseCount(), 3);
}

}  // namespace ombrel::bursts::originals_test
