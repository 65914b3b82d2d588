/*
 * Checks the limits, waking order, scales, cache keys and premultiplied output behind toned
 * previews. The order test fills a ToneJobs of one slot by hand, queues five coroutines on it and
 * calls release itself, as previewJob never gives its slot back. The transparency test paints its
 * result over black, where the shown channel equals the premultiplied value.
 */
#include "features/edit/pictures/toned_preview.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QPainter>
#include <string>

#include "features/edit/pictures/rgba_image.h"

namespace ombrel::edit {
namespace {

TEST(TonedPreview, LimitsPerMachine) {
  struct Case {
    int processors, limit;
  } cases[] = {{1, 1}, {2, 1}, {3, 2}, {8, 4}, {0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(toneJobLimitFor(c.processors), c.limit) << c.processors;
  EXPECT_GE(toneJobs().limit(), 1);
  EXPECT_EQ(bigDetailJobs().limit(), 1);
}

QCoro::Task<> previewJob(ToneJobs& jobs, std::string name, std::vector<std::string>& started) {
  // A QCoro task runs at once up to its first suspension, so with the slot taken it is already
  // queued when the call returns. name is taken by value because the caller's temporary string is
  // gone by the time of resuming.
  co_await jobs.slot();
  started.push_back(name);
}

TEST(TonedPreview, TheNewestWaiterRunsFirst) {
  ToneJobs jobs(1);
  ASSERT_TRUE(jobs.tryTake());
  std::vector<std::string> started;
  std::vector<QCoro::Task<>> tasks;
  for (int i = 1; i <= 5; ++i)
    tasks.push_back(previewJob(jobs, "job" + std::to_string(i), started));
  EXPECT_EQ(jobs.waiting(), 5u);
  EXPECT_TRUE(started.empty());
  jobs.release();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], "job5") << "the fifth asked starts first";
  EXPECT_EQ(jobs.running(), 1) << "the slot was handed on";
  for (int i = 0; i < 4; ++i)
    jobs.release();
  EXPECT_EQ(started, (std::vector<std::string>{"job5", "job4", "job3", "job2", "job1"}));
  // The five waiters were handed the same slot in turn; only this release finds none left and
  // lowers the count.
  jobs.release();
  EXPECT_EQ(jobs.running(), 0);
  for (auto& task : tasks)
    QCoro::waitFor(std::move(task));
}

TEST(TonedPreview, ScalesAndKeys) {
  EXPECT_EQ(toneScaleOf(1024, 768, 4032), 3.9375);
  EXPECT_EQ(toneScaleOf(4032, 3024, std::nullopt), 1);
  EXPECT_EQ(toneScaleOf(3000, 2000, 1000), 1) << "never below 1";
  EXPECT_EQ(toneScaleOf(1008, 500, 0), 4) << "an unknown side counts as 4032";
  EXPECT_EQ(toneScaleOf(0, 0, 4032), 1);

  media::PhotoTone plain;
  plain.exposure = 0.3;
  EXPECT_EQ(tonedImageKeyOf("thumb:a", plain, 4000), tonedImageKeyOf("thumb:a", plain, 1200));
  media::PhotoTone sharp = plain;
  sharp.sharpen = 0.2;
  EXPECT_NE(tonedImageKeyOf("thumb:a", sharp, 4000), tonedImageKeyOf("thumb:a", sharp, 1200));
  EXPECT_NE(tonedImageKeyOf("thumb:a", plain, 4000), tonedImageKeyOf("thumb:b", plain, 4000));
}

TEST(TonedPreview, HalfTransparentPixelsDarkenOnce) {
  // A channel of 200 at alpha 128 drawn over black shows 100.
  Bytes rgba{200, 200, 200, 128};
  const TonedPixels toned = toneForPreview(rgba, 1, 1, media::PhotoTone{}, 1);
  EXPECT_TRUE(toned.note.empty());
  EXPECT_EQ(toned.rgba[0], 100);
  QImage canvas(1, 1, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  {
    QPainter painter(&canvas);
    painter.drawImage(0, 0, premultipliedRgbaToImage(toned.rgba, 1, 1));
  }
  EXPECT_NEAR(qRed(canvas.pixel(0, 0)), 100, 1);
  // Read as straight pixels, the same bytes would darken twice.
  QImage wrong(1, 1, QImage::Format_RGB32);
  wrong.fill(Qt::black);
  {
    QPainter painter(&wrong);
    // rgbaToImage declares the bytes straight, so drawing multiplies by alpha again: 100 * 128 /
    // 255 gives 50.
    painter.drawImage(0, 0, rgbaToImage(toned.rgba, 1, 1));
  }
  EXPECT_NEAR(qRed(wrong.pixel(0, 0)), 50, 1);
  // Opaque pixels are left as toned.
  Bytes opaque{200, 100, 50, 255};
  EXPECT_EQ(toneForPreview(opaque, 1, 1, media::PhotoTone{}, 1).rgba, opaque);
}

TEST(TonedPreview, ABrokenToneShowsTheUntonedPixels) {
  media::PhotoTone tone;
  tone.exposure = 0.5;
  // Too few bytes for the size: the tone step refuses and the pixels pass untoned.
  const Bytes pixels{10, 20, 30, 255, 40, 50, 60, 255};
  // 8 bytes stand against the 64 of a 4 x 4 picture, so the size check sets the note before any
  // toning. With alpha 255 premultiplying changes nothing, which is why the bytes come back equal.
  const TonedPixels out = toneForPreview(pixels, 4, 4, tone, 1);
  EXPECT_FALSE(out.note.empty());
  EXPECT_EQ(out.rgba, pixels);
}

}  // namespace
}  // namespace ombrel::edit
