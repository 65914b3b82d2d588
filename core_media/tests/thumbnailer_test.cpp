/*
 * Checks thumbnails from end to end: pictures of known size and colour are encoded, written to a
 * temporary folder, sent through the thumbnailer, and the JPEGs it returns are decoded and
 * compared. The options let a test replace the fast decoder, the orientation reader, the clock,
 * the source of video frames and the temporary root. A replacement decoder that returns nothing
 * pushes a call onto the fallback, so one file can be tried on both paths. Time limits are reached
 * without real waiting, through clocks that end a chosen wait early, while cancel tokens signal
 * that background work has begun or may stop.
 */
#include "core_media/src/thumbnailer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "core_base/src/base64.h"
#include "core_media/src/image_decoder.h"
#include "core_media/tests/test_images.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::media {
namespace {

namespace fs = std::filesystem;
using namespace testimages;
using ::ombrel::testing::FakeClock;
using ::ombrel::testing::TempDir;

// Decodes the whole picture instead of reading only its header, so a size check also fails on a
// JPEG whose data is broken.
ImageDimensions jpegSize(const Bytes& jpeg) {
  RasterImage image = decodeJpeg(jpeg);
  return {image.width, image.height};
}

// JPEG is lossy, so colours are compared channel by channel within a tolerance; callers raise it
// where the source was itself compressed or where colours meet.
void expectNear(std::array<uint8_t, 3> got, std::array<uint8_t, 3> want, int tolerance = 4) {
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
}

// ---- fitLongEdge, flattenOnWhite ----

TEST(FitLongEdge, FitsTheLongerSideExactly) {
  // The longer side becomes the edge and the other keeps the ratio: 3000 x 1600 / 4000 = 1200. A
  // side that would round to 0 stays 1, as for 1000 x 1 in 320, where the height works out at
  // 0.32. Pictures that already fit are not enlarged, and a side of zero or less gives 1 x 1.
  struct Case {
    int width, height, edge;
    ImageDimensions want;
  } cases[] = {
      {4000, 3000, 1600, {1600, 1200}},
      {3000, 4000, 1600, {1200, 1600}},
      {4000, 3000, 320, {320, 240}},
      {1000, 1, 320, {320, 1}},
      {1, 1000, 320, {1, 320}},
      {1000, 1, 1600, {1000, 1}},
      {800, 600, 1600, {800, 600}},
      {1600, 1600, 1600, {1600, 1600}},
      {1920, 1080, 1600, {1600, 900}},
      {0, 100, 1600, {1, 1}},
      {100, -3, 1600, {1, 1}},
      {3, 2, 2, {2, 1}},  // 1.333 rounds to 1
      {5, 2, 2, {2, 1}},  // 0.8 rounds to 1
      {4, 3, 2, {2, 2}},  // 1.5 rounds away from zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitLongEdge(c.width, c.height, c.edge), c.want)
        << c.width << "x" << c.height << " in " << c.edge;
}

TEST(FlattenOnWhite, CompositesTranslucentPixelsOntoWhite) {
  Bytes pixels = {
      10,  20,  30, 0,    // fully transparent: white
      0,   0,   0,  128,  // half black: 127
      200, 100, 50, 255,  // opaque: untouched
      255, 0,   0,  64,   // quarter red
  };
  // Works in place and leaves alpha at 255 everywhere. For the last pixel, alpha 64 leaves 191
  // parts of white: red stays 255, while green and blue become 0 x 64 / 255 + 255 x 191 / 255 =
  // 191.
  flattenOnWhite(pixels);
  EXPECT_EQ(pixels, (Bytes{255, 255, 255, 255, 127, 127, 127, 255, 200, 100, 50, 255, 255, 191, 191, 255}));
}

// ---- encodeThumbnailSet, placeholder ----

TEST(EncodeThumbnailSet, EncodesBothSizesWithoutExif) {
  // Alpha 7 blended onto white would look almost white. The colour check below expects the plain
  // 0, 128, 255, so the encoder ignores alpha and translucent pixels have to be flattened before
  // they reach it.
  ThumbnailSet set = encodeThumbnailSet(solid(1600, 1200, 4, {0, 128, 255, 7}));
  EXPECT_EQ(set.width(), 1600);
  EXPECT_EQ(set.height(), 1200);
  EXPECT_EQ(jpegSize(set.large()), (ImageDimensions{1600, 1200}));
  EXPECT_EQ(jpegSize(set.small()), (ImageDimensions{320, 240}));
  expectNear(pixelAt(decodeJpeg(set.small()), 100, 100), {0, 128, 255});
  EXPECT_FALSE(hasExif(set.large()));
  EXPECT_FALSE(hasExif(set.small()));
}

TEST(Placeholder, IsGreyAndFittedInto1600) {
  // One side of zero or less is enough to give the full 1600 square. A valid size is fitted but
  // not enlarged, so for 300 x 200 both thumbnails keep that size.
  struct Case {
    int width, height;
    ImageDimensions large, small;
  } cases[] = {{0, 0, {1600, 1600}, {320, 320}},
               {-5, 900, {1600, 1600}, {320, 320}},
               {1920, 1080, {1600, 900}, {320, 180}},
               {300, 200, {300, 200}, {300, 200}}};
  for (const Case& c : cases) {
    ThumbnailSet set = Thumbnailer::placeholder(c.width, c.height);
    EXPECT_EQ(jpegSize(set.large()), c.large);
    EXPECT_EQ(jpegSize(set.small()), c.small);
    EXPECT_EQ((ImageDimensions{set.width(), set.height()}), c.large);
    expectNear(pixelAt(decodeJpeg(set.small()), 0, 0), {96, 96, 96}, 2);
  }
}

// ---- imageThumbnails ----

class ImageThumbnailsTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const Bytes& bytes) {
    fs::path path = dir_ / name;
    writeFile(path, bytes);
    return path;
  }
  // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
  // another.
  TempDir dir_;
};

TEST_F(ImageThumbnailsTest, EveryFormatGivesFittedThumbnails) {
  const std::array<uint8_t, 4> colour = {200, 40, 90, 255};
  // The sizes cover both orientations, pictures smaller than an edge and uneven ratios: 1700 x 900
  // gives 900 x 1600 / 1700 = 847.06, so 847, and 900 x 320 / 1700 = 169.4, so 169.
  struct Case {
    std::string name;
    Bytes bytes;
    ImageDimensions large, small;
  } cases[] = {
      {"landscape.jpg", jpegOf(solid(4000, 3000, 3, colour)), {1600, 1200}, {320, 240}},
      {"portrait.png", pngOf(solid(300, 400, 3, colour)), {300, 400}, {240, 320}},
      {"line.png", pngOf(solid(1000, 1, 3, colour)), {1000, 1}, {320, 1}},
      {"still.webp", webpOf(solid(2000, 1000, 3, colour)), {1600, 800}, {320, 160}},
      {"scan.tif", tiffOf(solid(640, 480, 3, colour)), {640, 480}, {320, 240}},
      {"photo.heic", heicOf(solid(1024, 768, 3, colour)), {1024, 768}, {320, 240}},
      {"photo.avif", avifOf(solid(1700, 900, 3, colour)), {1600, 847}, {320, 169}},
      {"scan.bmp", bmpOf(solid(2000, 500, 3, colour)), {1600, 400}, {320, 80}},
  };
  Thumbnailer thumbnailer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = thumbnailer.imageThumbnails(write(c.name, c.bytes).string(), 1600);
    // ASSERT, because the lines below dereference the result; an empty one has to end the test
    // here.
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ((ImageDimensions{set->width(), set->height()}), c.large);
    EXPECT_EQ(jpegSize(set->large()), c.large);
    EXPECT_EQ(jpegSize(set->small()), c.small);
    expectNear(pixelAt(decodeJpeg(set->large()), 0, 0), {200, 40, 90}, 8);
  }
}

TEST_F(ImageThumbnailsTest, DecodeBuffersWaitForTheNextPhotoOnlyWhileAHoldLives) {
  const std::string path = write("photo.jpg", jpegOf(solid(2400, 1600, 3, {90, 120, 150, 255}))).string();
  Thumbnailer thumbnailer;
  ASSERT_TRUE(thumbnailer.imageThumbnails(path).has_value());
  EXPECT_EQ(keptDecodeBufferBytes(), 0u);  // the last decode ended, and nobody holds them
  {
    // The hold lives until the end of this block, so the check after the block sees what its
    // destruction leaves behind.
    DecodeBufferHold hold;
    ASSERT_TRUE(thumbnailer.imageThumbnails(path).has_value());
    const size_t kept = keptDecodeBufferBytes();
    EXPECT_GT(kept, 0u);
    // The next photo of the size decodes into the same buffers.
    ASSERT_TRUE(thumbnailer.imageThumbnails(path).has_value());
    // An equal count shows reuse: had the second photo brought buffers of its own that were kept
    // as well, the number would have grown.
    EXPECT_EQ(keptDecodeBufferBytes(), kept);
  }
  // The end of the hold alone must free the memory, with no further decode to trigger it.
  EXPECT_EQ(keptDecodeBufferBytes(), 0u);
}

TEST_F(ImageThumbnailsTest, HeicOfAnySizeOrBrandGetsThumbnailsOnBothPaths) {
  const std::array<uint8_t, 4> colour = {40, 90, 200, 255};
  Bytes generic = heicOf(solid(300, 200, 3, colour));
  // An ISO media file starts with a 4-byte size and the 4 letters ftyp, so the major brand sits at
  // bytes 8 to 11. Only these change, and the picture data stays as encoded.
  std::copy_n("mif1", 4, generic.begin() + 8);  // major brand
  struct Case {
    std::string name;
    Bytes bytes;
    ImageDimensions large, small;
  } cases[] = {
      // Sides that are not whole coding blocks: the coded picture is larger than the image.
      {"crop.heic", heicOf(solid(1002, 750, 3, colour)), {1002, 750}, {320, 240}},
      {"odd.heic", heicOf(solid(2017, 1513, 3, colour)), {1600, 1200}, {320, 240}},
      {"generic.heic", generic, {300, 200}, {300, 200}},
  };
  Thumbnailer::Options fallbackOnly;
  // Returning nothing means the fast decoder has no answer, which leaves the work to the fallback.
  fallbackOnly.decoder = [](const std::string&, int) { return std::optional<RasterImage>(); };
  for (const Case& c : cases) {
    fs::path path = write(c.name, c.bytes);
    for (const auto& options : {Thumbnailer::Options{}, fallbackOnly}) {
      // The default options carry no decoder function, so testing it as a bool tells the two runs
      // apart in failure messages.
      SCOPED_TRACE(c.name + (options.decoder ? " (fallback)" : " (fast)"));
      auto set = Thumbnailer(options).imageThumbnails(path.string(), 1600);
      ASSERT_TRUE(set.has_value());
      EXPECT_EQ(jpegSize(set->large()), c.large);
      EXPECT_EQ(jpegSize(set->small()), c.small);
      expectNear(pixelAt(decodeJpeg(set->large()), 5, 5), {40, 90, 200}, 8);
    }
  }
}

// 751 bytes that declare a 24588 x 8 image whose grid paints a 21065 x 17990 canvas (379 million pixels).
constexpr char kHugeGridHeic[] =
    "AAAAHGZ0eXBoZWljAAAAAG1pZjFoZWljbWlhZgAAAa1tZXRhAAAAAAAAACFoZGxyAAAAAAAAAABwaWN0AAAAAAAAAAAAAAAAAAAAAA5w"
    "aXRtAAAAAAACAAAAEGlkYXQAAAAAUklGRgAAADhpbG9jAQAAAERAAAIAAQAAAAAAAAHRAAEAAAAAAAAAogACAAEAAAAAAAAAAQAAAAAA"
    "AAAIAAAAOGlpbmYAAAAAAAIAAAAVaW5mZQIAAAEAAQAAaHZjMQAAAAAVaW5mZQIAAAAAAgAAZ3JpZAAAAADYaXBycAAAALZpcGNvAAAA"
    "dmh2Y0MBA3AAAAAAAAAAAAAe8AD8/fj4AAAPAyAAAQAYQAEMAf//A3AAAAMAkAAAAwAAAwAeugJAIQABACpCAQEDcAAAAwCQAAADAAAD"
    "AB6gIIEFluqumubgQEDAgAAAAwCAAAADAIQiAAEABkQBwXPBiQAAABRpc3BlAAAAAAAAAEAAAABAAAAAFGlzcGUAAAAAAABgDAAAAAgA"
    "AAAQcGl4aQAAAAADCAgIAAAAGmlwbWEAAAAAAAAAAgABAoECAAICA4QAAAAaaXJlZgAAAAAAAAAYZGltZwACAAEAAQAAAKptZGF0AAAA"
    "nigBrxMh9RoRmSJW5Meu////TDPtxc+aOIrxXj3EoIOMMCcEWF/BViwbb0EAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAt///daTACKcaUavmYb99jb43QmRysd61BbLjgUgXI5DDNv8ZTJ2prs/+btEl6UKt3+PNlD2DUgjEbm0sWYdjzOu7"
    "QNuhSW6A8TMwPphOfvynfdX9l16SNI9Fkmmpzi/7kvX6BIP0tKHVqOr9uarStGx58A==";

// On Linux ru_maxrss is the highest resident size so far, in KiB. It never goes down, so callers
// compare two readings taken around the work.
long peakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(ImageThumbnailsTest, AHeicGridLargerThanItsImageIsRefusedBeforeDecoding) {
  const Bytes hostile = *base64Decode(kHugeGridHeic);
  // Pins the length of the decoded text, so an accidental edit of the string shows up here and not
  // as a refusal for the wrong reason.
  ASSERT_EQ(hostile.size(), 751u);
  // Taken before either attempt, so the limit below covers both together: 256 * 1024 KiB is 256
  // MiB.
  const long before = peakResidentKb();
  // The same bytes are tried twice, once handed to the fallback from memory and once as a file
  // through the whole thumbnailer, since both ways in must refuse them.
  EXPECT_FALSE(fallbackThumbnailsFromBytes(hostile, 1600, 1).has_value());
  EXPECT_FALSE(Thumbnailer().imageThumbnails(write("huge-grid.heic", hostile).string()).has_value());
  // Painting the canvas takes over 2 GB: nothing near that may have been touched.
  EXPECT_LT(peakResidentKb() - before, 256 * 1024);
}

TEST_F(ImageThumbnailsTest, CallsRunSideBySide) {
  std::vector<fs::path> paths;
  for (int i = 0; i < 4; ++i) {
    // Four shades, 0, 40, 80 and 120, so a result that ends up with the wrong caller shows as a
    // wrong colour. A TIFF and a JPEG share each shade and sit next to each other in paths.
    const uint8_t shade = static_cast<uint8_t>(40 * i);
    paths.push_back(
        write("p" + std::to_string(i) + ".tif", tiffOf(solid(900, 600, 3, {shade, shade, shade, 255}))));
    paths.push_back(
        write("p" + std::to_string(i) + ".jpg", jpegOf(solid(1800, 1200, 3, {shade, shade, shade, 255}))));
  }
  Thumbnailer thumbnailer;
  // Sized before the threads start: each thread writes only its own element and the vector never
  // moves, so no lock is needed.
  std::vector<std::optional<ThumbnailSet>> sets(paths.size());
  std::vector<std::thread> callers;
  for (size_t i = 0; i < paths.size(); ++i)
    callers.emplace_back([&, i] { sets[i] = thumbnailer.imageThumbnails(paths[i].string(), 800); });
  // The results may be read only after the joins, which also make the threads' writes visible
  // here.
  for (auto& caller : callers)
    caller.join();
  for (size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(sets[i].has_value()) << paths[i];
    EXPECT_EQ(sets[i]->width(), 800);
    // Undoes the pairing of files: index 5 is the JPEG of pair 2, so its shade is 80.
    const uint8_t shade = static_cast<uint8_t>(40 * (i / 2));
    expectNear(pixelAt(decodeJpeg(sets[i]->small()), 10, 10), {shade, shade, shade});
  }
}

// Decodes that overlap hand their buffers on to the next ones: a photo never sees bytes or pixels of the one
// that used the memory before it, whether it is larger, smaller or cut short.
TEST_F(ImageThumbnailsTest, OverlappingDecodesGiveWhatEachGivesAlone) {
  Bytes whole = jpegOf(halves(2400, 1600, {200, 30, 30}, {30, 30, 200}));
  // Keeps three fifths of the bytes. The header survives, and the check on alone[1] below requires
  // that a picture cut this way still gives thumbnails.
  Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 5));
  const std::vector<fs::path> paths = {
      write("whole.jpg", whole),
      write("cut.jpg", cut),
      write("small.jpg", jpegOf(halves(900, 600, {20, 220, 20}, {220, 220, 20}))),
      write("wide.jpg", jpegOf(solid(3000, 1000, 3, {90, 90, 90, 255}))),
  };
  Thumbnailer thumbnailer;
  // Reference results, made one after another before other threads run. The threaded part compares
  // against these and not against fixed colours.
  std::vector<std::optional<ThumbnailSet>> alone;
  for (const auto& path : paths)
    alone.push_back(thumbnailer.imageThumbnails(path.string(), 800));
  // Checked before a thread starts: ASSERT returns at once, and destroying a std::thread that was
  // not joined ends the program.
  ASSERT_TRUE(alone[0] && alone[1] && alone[2] && alone[3]);

  // A large photo decodes over and over beside the others, so that their buffers are kept and handed on.
  const fs::path large = write("large.jpg", jpegOf(solid(4000, 3000, 3, {60, 60, 60, 255})));
  std::atomic<bool> done = false;
  std::thread beside([&] {
    while (!done)
      thumbnailer.imageThumbnails(large.string(), 800);
  });
  // Threads count differences and the main thread judges the sum after the joins.
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> callers;
  for (int t = 0; t < 2; ++t)
    callers.emplace_back([&, t] {
      for (int round = 0; round < 12; ++round) {
        // The callers start one file apart and go round the list: caller 0 takes 0, 1, 2, 3, 0 and
        // caller 1 takes 1, 2, 3, 0, 1. In 12 rounds each of them decodes each file 3 times.
        size_t i = static_cast<size_t>(t + round) % paths.size();
        // Compares the whole optional set, so a missing result counts as a mismatch just as
        // different bytes do.
        if (thumbnailer.imageThumbnails(paths[i].string(), 800) != alone[i]) ++mismatches;
      }
    });
  for (auto& caller : callers)
    caller.join();
  // Set only once the callers have finished, so the large decodes go on beside them throughout;
  // without it the join below would never return.
  done = true;
  beside.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// The requested edge changes only the large thumbnail: 3000 x 4000 in 640 gives 480 x 640, while
// the small one is still fitted into 320.
TEST_F(ImageThumbnailsTest, HonoursTheRequestedLargeEdge) {
  auto set = Thumbnailer().imageThumbnails(
      write("a.jpg", jpegOf(solid(3000, 4000, 3, {1, 2, 3, 255}))).string(), 640);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(jpegSize(set->large()), (ImageDimensions{480, 640}));
  EXPECT_EQ(jpegSize(set->small()), (ImageDimensions{240, 320}));
}

TEST_F(ImageThumbnailsTest, TransparencyIsFlattenedOnWhite) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::array<uint8_t, 3> want;
  } cases[] = {
      {"clear.png", pngOf(solid(64, 64, 4, {0, 0, 0, 0})), {255, 255, 255}},
      {"half.png", pngOf(solid(64, 64, 4, {0, 0, 0, 128})), {127, 127, 127}},
      {"half.webp", webpOf(solid(64, 64, 4, {0, 0, 0, 128})), {127, 127, 127}},
      {"half.tif", tiffOf(solid(64, 64, 4, {0, 0, 0, 128})), {127, 127, 127}},
      {"half.heic", heicOf(solid(64, 64, 4, {0, 0, 0, 128})), {127, 127, 127}},
      {"half.bmp", bmpOf(solid(64, 64, 4, {0, 0, 0, 128})), {127, 127, 127}},
      // Outside its first frame a GIF's screen is transparent.
      {"corner.gif", gifOf(64, 64, 16, 16), {255, 255, 255}},
  };
  Thumbnailer thumbnailer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = thumbnailer.imageThumbnails(write(c.name, c.bytes).string(), 1600);
    ASSERT_TRUE(set.has_value());
    // The point (48, 48) lies outside the GIF's 16 x 16 frame and so tests its empty screen; the
    // other pictures are one colour all over. Black at alpha 128 leaves 127 parts of white.
    expectNear(pixelAt(decodeJpeg(set->large()), 48, 48), c.want, 6);
  }
  // Uses the file the loop wrote last. The point (4, 4) is inside the frame, which shows that the
  // frame is drawn and the picture is not simply white.
  auto gif = thumbnailer.imageThumbnails((dir_ / "corner.gif").string(), 1600);
  expectNear(pixelAt(decodeJpeg(gif->large()), 4, 4), {255, 0, 0}, 12);
}

TEST_F(ImageThumbnailsTest, OrientationSixIsTurnedUprightOnBothPathsAndExifIsDropped) {
  // Stored 400 x 200, red on the left: turned clockwise, red is on top and the image is 200 x 400.
  fs::path path =
      write("sideways.jpg", withExifOrientation(jpegOf(halves(400, 200, {255, 0, 0}, {0, 0, 255})), 6));
  Thumbnailer::Options fast;
  // Gives the orientation directly, so these two runs do not depend on reading EXIF; the third
  // run, with default options, does.
  fast.orientationOf = [](const std::string&) { return 6; };
  Thumbnailer::Options fallbackOnly = fast;
  fallbackOnly.decoder = [](const std::string&, int) { return std::optional<RasterImage>(); };
  // The default options read the orientation from the file's own EXIF.
  for (const auto& options : {fast, fallbackOnly, Thumbnailer::Options{}}) {
    auto set = Thumbnailer(options).imageThumbnails(path.string(), 1600);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(jpegSize(set->large()), (ImageDimensions{200, 400}));
    EXPECT_EQ(jpegSize(set->small()), (ImageDimensions{160, 320}));
    RasterImage large = decodeJpeg(set->large());
    // Both points are on the middle column, one near the top and one near the bottom. A turn the
    // wrong way would swap the colours while the size stayed right.
    expectNear(pixelAt(large, 100, 50), {255, 0, 0}, 12);
    expectNear(pixelAt(large, 100, 350), {0, 0, 255}, 12);
    // The pixels are already upright, so an orientation tag left in the output would make viewers
    // turn them a second time.
    EXPECT_FALSE(hasExif(set->large()));
    EXPECT_FALSE(hasExif(set->small()));
  }
}

TEST_F(ImageThumbnailsTest, UnreadableFilesGiveNothing) {
  Bytes truncated = jpegOf(solid(64, 64, 3, {1, 1, 1, 255}));
  // Twenty bytes keep the JPEG start marker, so the file looks like a JPEG at first but holds no
  // picture data.
  truncated.resize(20);
  Thumbnailer thumbnailer;
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"empty.jpg", {}}, {"text.jpg", toBytes("not an image at all")}, {"cut.jpg", truncated}}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(thumbnailer.imageThumbnails(write(name, bytes).string(), 1600).has_value());
  }
  // A path that does not exist gives an empty result as well, not an exception.
  EXPECT_FALSE(thumbnailer.imageThumbnails((dir_ / "missing.jpg").string(), 1600).has_value());
}

TEST_F(ImageThumbnailsTest, FallbackRefusesTooManyPixels) {
  // Both GIFs decode cheaply (one small frame); only the logical screen size differs.
  EXPECT_FALSE(fallbackThumbnails(write("huge.gif", gifOf(10000, 6000, 8, 8)), 1600, 1).has_value());
  // 10000 x 6000 is 60 million pixels and is refused, 5000 x 3000 is 15 million and passes, so the
  // limit lies between them. The accepted size follows the screen and not the 8 x 8 frame: 3000 x
  // 1600 / 5000 = 960.
  auto accepted = fallbackThumbnails(write("wide.gif", gifOf(5000, 3000, 8, 8)), 1600, 1);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ((ImageDimensions{accepted->width(), accepted->height()}), (ImageDimensions{1600, 960}));
}

TEST_F(ImageThumbnailsTest, FallbackRefusesFilesOver192MiB) {
  Bytes jpeg = jpegOf(solid(64, 48, 3, {9, 9, 9, 255}));
  fs::path small = write("small.jpg", jpeg);
  // The same JPEG at its natural size has to work, so the refusal below can only come from the
  // file's length.
  EXPECT_TRUE(fallbackThumbnails(small, 1600, 1).has_value());
  fs::path big = write("big.jpg", jpeg);
  // 192 MiB is 201,326,592 bytes, so 300,000,000 is well past it. A sparse file takes almost no
  // disk space.
  fs::resize_file(big, 300'000'000);  // sparse: trailing bytes after the image
  EXPECT_FALSE(fallbackThumbnails(big, 1600, 1).has_value());
}

TEST_F(ImageThumbnailsTest, FallbackDecodesWhatTheFastDecoderCannot) {
  Thumbnailer::Options options;
  options.decoder = [](const std::string&, int) { return std::optional<RasterImage>(); };
  auto set = Thumbnailer(options).imageThumbnails(
      write("a.png", pngOf(solid(2400, 1200, 3, {5, 6, 7, 255}))).string(), 1600);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(jpegSize(set->large()), (ImageDimensions{1600, 800}));
  EXPECT_EQ(jpegSize(set->small()), (ImageDimensions{320, 160}));
}

TEST_F(ImageThumbnailsTest, FastDecoderPixelsOfTheWrongByteCountAreNotUsed) {
  Thumbnailer::Options options;
  options.decoder = [](const std::string&, int) {
    // A 10 x 10 picture with 4 channels needs 400 bytes and this one has 399. Its width of 10
    // differs from the real file's 40, so the last check shows whose pixels were used.
    RasterImage bad = solid(10, 10, 4, {0, 0, 0, 255});
    bad.pixels.pop_back();
    return std::optional<RasterImage>(bad);
  };
  // The fallback then decodes the real file.
  auto set =
      Thumbnailer(options).imageThumbnails(write("a.jpg", jpegOf(solid(40, 30, 3, {0, 0, 0, 255}))).string());
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->width(), 40);
}

// A fast decoder that never finishes while the test runs: it waits until released.
struct StuckDecoder {
  CancelToken release;
  // Shared with the decoder function, which may still be running in its own thread when this
  // object is gone; a plain member would then be read after its end.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  Thumbnailer::ScaledDecoder decoder() const {
    return [release = release, calls = calls](const std::string&, int) {
      ++*calls;
      // Waits in real time, unlike the fake clock. The 30 seconds are only an upper bound, because
      // the destructor cancels the token.
      release.waitFor(std::chrono::seconds(30));
      // A valid picture of an unusual size: if a late answer were used by mistake, the result
      // would be 8 wide.
      return std::optional<RasterImage>(solid(8, 8, 4, {0, 0, 0, 255}));
    };
  }
  // Wakes the decoder threads at the end of the test, so that they do not sit out their full wait.
  ~StuckDecoder() { release.cancel(); }
};

TEST_F(ImageThumbnailsTest, TimeoutIsRaisedOnlyWhenTheFallbackFailsToo) {
  StuckDecoder stuck;
  FakeClock clock;
  Thumbnailer::Options options;
  options.decoder = stuck.decoder();
  options.clock = &clock;
  Thumbnailer thumbnailer(options);

  // The fast decoder runs out of time and the fallback cannot read the text, so the timeout is
  // what the caller gets to see.
  EXPECT_THROW(thumbnailer.imageThumbnails(write("garbage.jpg", toBytes("garbage")).string()),
               ThumbnailTimeout);
  // Exactly one wait of 30 seconds, counted by the fake clock and not spent in real time.
  EXPECT_THAT(clock.sleeps(), ::testing::ElementsAre(std::chrono::milliseconds(30'000)));

  auto set =
      thumbnailer.imageThumbnails(write("fine.jpg", jpegOf(solid(50, 40, 3, {0, 0, 0, 255}))).string());
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->width(), 50);  // the fallback's set, not the late 8 x 8 pixels
  // The fake clock times out at once, so the second decoder thread may not have begun yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Gives the second thread up to 10 real seconds to start. The loop ends as soon as the count
  // reaches 2, and a thread that never starts fails the check below instead of hanging the test.
  while (stuck.calls->load() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  // The first decoder is still stuck at this point, so a second call shows that one hung decode
  // does not keep later photos from trying the fast path.
  EXPECT_EQ(stuck.calls->load(), 2);
}

TEST_F(ImageThumbnailsTest, AFastDecoderFailureWithoutTimeoutGivesNothing) {
  Thumbnailer::Options options;
  options.decoder = [](const std::string&, int) -> std::optional<RasterImage> {
    // An exception from the decoder counts as an ordinary failure: with an unreadable file the
    // result is empty, and neither this error nor a timeout reaches the caller.
    throw std::runtime_error("boom");
  };
  EXPECT_FALSE(
      Thumbnailer(options).imageThumbnails(write("garbage.jpg", toBytes("garbage")).string()).has_value());
}

// ---- videoThumbnails ----

// Runs out the n-th wait of one length at once; every other wait lasts until its work is done.
class ExpiringClock final : public Clock {
 public:
  // The expiring wait first waits for `started`, so the work it gives up on has begun.
  ExpiringClock(std::chrono::milliseconds length, int expiringCall, CancelToken started)
      : length_(length), expiringCall_(expiringCall), started_(std::move(started)) {}
  int64_t nowMs() const override { return clock_.nowMs(); }
  bool sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel) override {
    // The length is compared first, so waits of other lengths do not advance the count. Counting
    // starts at 1, so an expiringCall of 0 never matches and no wait runs out.
    if (duration == length_ && ++calls_ == expiringCall_) {
      started_.waitFor(std::chrono::minutes(5));
      return clock_.sleepFor(duration, nullptr);
    }
    // An ordinary wait blocks on the caller's token in real time, for at most five minutes;
    // without a token it returns false at once.
    return cancel ? cancel->waitFor(std::chrono::minutes(5)) : false;
  }

 private:
  std::chrono::milliseconds length_;
  int expiringCall_;
  CancelToken started_;
  // Atomic, so the count stays right when waits come from more than one thread.
  std::atomic<int> calls_{0};
  FakeClock clock_;
};

// Plays back a script of outcomes, one per frame request, and records the times asked for.
class ScriptedFrames final : public VideoFrameSource {
 public:
  enum class Outcome { fail, fail_with_error, write_frame, write_garbage, succeed_without_file, hang };
  explicit ScriptedFrames(std::vector<Outcome> script) : script_(std::move(script)) {}

  bool saveFrame(const std::string&, std::optional<int64_t> timeMs, const std::string& outputPath,
                 int maxEdge, int quality, const CancelToken& cancel) override {
    Outcome outcome;
    {
      // The lock covers only the recording and the choice of outcome. It is released before the
      // outcome is played, so a hanging request does not block times() or folders().
      std::lock_guard lock(mutex_);
      times_.push_back(timeMs);
      folders_.push_back(fs::path(outputPath).parent_path());
      EXPECT_EQ(quality, 85);
      EXPECT_EQ(fs::path(outputPath).filename(), "frame.jpg");
      // The n-th request plays the n-th entry. One request more than the script holds makes at()
      // throw, so a test with an empty script expects no requests.
      outcome = script_.at(times_.size() - 1);
    }
    switch (outcome) {
      case Outcome::fail:
        return false;
      case Outcome::fail_with_error:
        throw std::runtime_error("decoder error");
      case Outcome::write_frame:
        // Writes a 4:3 picture at most 640 wide: a maxEdge of 1600 gives 640 x 480, and 160 gives
        // 160 x 120.
        writeFile(outputPath,
                  jpegOf(solid(std::min(maxEdge, 640), std::min(maxEdge, 640) * 3 / 4, 3, {0, 200, 0, 255})));
        return true;
      case Outcome::write_garbage:
        writeFile(outputPath, toBytes("no picture"));
        return true;
      case Outcome::succeed_without_file:
        return true;
      case Outcome::hang:
        // The token serves as a signal here: cancelling it tells the clock that the request has
        // begun and its wait may now run out.
        hangStarted.cancel();
        // Returns when the caller cancels the request; the five minutes only bound a test that
        // goes wrong.
        cancel.waitFor(std::chrono::minutes(5));
        return false;
    }
    return false;
  }
  std::vector<std::optional<int64_t>> times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }
  // Handed to ExpiringClock as its `started` token, which ties the timeout to the moment the hang
  // begins.
  CancelToken hangStarted;
  std::vector<fs::path> folders() const {
    std::lock_guard lock(mutex_);
    return folders_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Outcome> script_;
  std::vector<std::optional<int64_t>> times_;
  std::vector<fs::path> folders_;
};

TEST(VideoThumbnails, TriesTheFrameTimesInOrderAndAlwaysRemovesTheFolder) {
  using O = ScriptedFrames::Outcome;
  // An empty time asks the source for its default frame; the later attempts name 100 ms and then
  // 1000 ms.
  const std::optional<int64_t> deflt;
  struct Case {
    std::string name;
    std::vector<O> script;
    std::vector<std::optional<int64_t>> asked;
    bool gives;
    // Which of the 60-second waits runs out, counted from 1; 0 lets them all last until the work
    // is done.
    int expiringWait = 0;
  } cases[] = {
      {"default frame", {O::write_frame}, {deflt}, true},
      {"default fails, 100 ms works", {O::fail, O::write_frame}, {deflt, 100}, true},
      {"errors and a missing file move on",
       {O::fail_with_error, O::succeed_without_file, O::write_frame},
       {deflt, 100, 1000},
       true},
      {"a hung request times out", {O::hang, O::write_frame}, {deflt, 100}, true, 1},
      {"no frame at all", {O::fail, O::fail, O::fail}, {deflt, 100, 1000}, false},
      // A frame that was written but does not decode is the answer: nothing, no further attempts.
      {"undecodable frame", {O::write_garbage, O::write_frame}, {deflt}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    auto frames = std::make_shared<ScriptedFrames>(c.script);
    ExpiringClock clock(std::chrono::milliseconds(60'000), c.expiringWait, frames->hangStarted);
    Thumbnailer::Options options;
    options.videoFrames = frames;
    options.clock = &clock;
    // A root of its own for each case, so anything left in it must come from this one call.
    options.tempRoot = root.path();
    auto set = Thumbnailer(options).videoThumbnails("/videos/clip.mp4", 1600);
    EXPECT_EQ(set.has_value(), c.gives);
    if (set) {
      EXPECT_EQ(jpegSize(set->large()), (ImageDimensions{640, 480}));
    }
    // Compares the complete list, so a request made after a frame was already found fails the case
    // too.
    EXPECT_EQ(frames->times(), c.asked);
    for (const fs::path& folder : frames->folders()) {
      // The source noted the folder of each request, which shows where the frames went even though
      // the folders are gone by now. The name prefix is the one the sweep tests below rely on.
      EXPECT_EQ(folder.parent_path(), root.path());
      EXPECT_TRUE(folder.filename().string().starts_with("ombrel_thumb_"));
    }
    // Holds after success, failure, an error and a timeout alike: the folder is gone by the time
    // the call has returned.
    EXPECT_TRUE(fs::is_empty(root.path()));
  }
}

TEST(VideoThumbnails, AFolderThatCannotBeCreatedIsAnError) {
  Thumbnailer::Options options;
  // The script is empty because no frame should be asked for: the folder comes first, and its
  // failure is thrown to the caller instead of giving an empty result.
  options.videoFrames = std::make_shared<ScriptedFrames>(std::vector<ScriptedFrames::Outcome>{});
  options.tempRoot = "/nonexistent/ombrel-test-root";
  EXPECT_THROW(Thumbnailer(options).videoThumbnails("/videos/clip.mp4"), fs::filesystem_error);
}

bool haveFfmpeg() {
  // The shell's own lookup is used, so ffmpeg counts as present when the commands below would find
  // it.
  return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

TEST(VideoThumbnails, RealClipsGiveUprightFittedFrames) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  struct Case {
    std::string name;
    // Goes in front of the output name, so it applies to the encoding; the AVI clip uses it to
    // choose its codec.
    std::string extraArgs;
    bool turned;
    ImageDimensions large;
  } cases[] = {
      {"plain.mp4", "", false, {160, 120}},
      {"turned.mp4", "", true, {120, 160}},  // its display matrix turns it a quarter counter-clockwise
      {"old.avi", "-c:v mjpeg", false, {160, 120}},
  };
  Thumbnailer thumbnailer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path clip = dir / c.name;
    // Top half red, bottom half blue, for 0.5 s.
    std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i "
        "\"color=c=red:s=320x240:d=0.5,drawbox=x=0:y=120:w=320:h=120:color=blue:t=fill\" " +
        c.extraArgs + " \"" + clip.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    if (c.turned) {
      fs::path plain = dir / ("unturned_" + c.name);
      // ffmpeg cannot read and write the same file, so the finished clip moves aside and the
      // turned copy takes its name. With -c copy the pictures are not encoded again and only the
      // rotation is added.
      fs::rename(clip, plain);
      command = "ffmpeg -loglevel error -y -i \"" + plain.string() +
                "\" -c copy -metadata:s:v:0 rotate=90 \"" + clip.string() + "\"";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
    auto set = thumbnailer.videoThumbnails(clip.string(), 160);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(jpegSize(set->large()), c.large);
    RasterImage large = decodeJpeg(set->large());
    if (c.large.width > c.large.height) {
      // The colours meet at row 60 of 120, so rows 20 and 100 lie well inside each half. The
      // tolerance of 40 allows for the video codec's colour conversion.
      expectNear(pixelAt(large, 80, 20), {255, 0, 0}, 40);
      expectNear(pixelAt(large, 80, 100), {0, 0, 255}, 40);
    } else {
      // Turned counter-clockwise, as ffmpeg itself shows it: the top (red) is now on the left.
      expectNear(pixelAt(large, 20, 80), {255, 0, 0}, 40);
      expectNear(pixelAt(large, 100, 80), {0, 0, 255}, 40);
    }
  }
  fs::path notVideo = dir / "fake.mp4";
  writeFile(notVideo, toBytes("not a video"));
  // Here the real frame source meets a file that is no video: the result is empty and nothing is
  // thrown.
  EXPECT_FALSE(thumbnailer.videoThumbnails(notVideo.string(), 160).has_value());
}

// ---- sweepLeftoverFrames ----

void setModified(const fs::path& path, int64_t epochMs) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = epochMs / 1000;
  // The remainder of a second becomes nanoseconds: 1500 ms is 1 s and 500 x 1,000,000 ns.
  times[0].tv_nsec = times[1].tv_nsec = (epochMs % 1000) * 1'000'000;
  // Without AT_SYMLINK_NOFOLLOW, dating the link in the test below would change the folder it
  // points to and leave the link itself looking new.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(SweepLeftoverFrames, RemovesOnlyOldFrameFolders) {
  TempDir root;
  FakeClock clock(1'800'000'000'000);
  const int64_t minute = 60'000;
  auto folder = [&](const std::string& name, int64_t ageMs) {
    fs::create_directories(root / name / "inner");
    writeFile(root / name / "inner" / "frame.jpg", toBytes("x"));
    // The date is set last, because creating entries inside a folder updates its modification
    // time.
    setModified(root / name, clock.nowMs() - ageMs);
  };
  // The sweep below uses 600 seconds, which is 10 minutes: 11 minutes is past the limit and 5 is
  // not.
  folder("ombrel_thumb_old", 11 * minute);
  folder("ombrel_thumb_recent", 5 * minute);
  folder("other_old", 60 * minute);
  // Old and with the right prefix, but a plain file: the name alone must not be enough for
  // removal.
  writeFile(root / "ombrel_thumb_file", toBytes("x"));
  setModified(root / "ombrel_thumb_file", clock.nowMs() - 60 * minute);
  // An old link with the right prefix that leads to a folder the sweep must not touch. Following
  // it would delete the contents of other_old, which is why the file inside that folder is checked
  // afterwards.
  fs::create_directory_symlink(root / "other_old", root / "ombrel_thumb_link");
  setModified(root / "ombrel_thumb_link", clock.nowMs() - 60 * minute);

  Thumbnailer::sweepLeftoverFrames(std::chrono::seconds(600), clock, root.path());

  EXPECT_FALSE(fs::exists(root / "ombrel_thumb_old"));
  EXPECT_TRUE(fs::exists(root / "ombrel_thumb_recent"));
  EXPECT_TRUE(fs::exists(root / "other_old" / "inner" / "frame.jpg"));
  EXPECT_TRUE(fs::exists(root / "ombrel_thumb_file"));
  // Asks about the link itself; fs::exists would follow it and answer for the target.
  EXPECT_TRUE(fs::is_symlink(root / "ombrel_thumb_link"));
}

TEST(SweepLeftoverFrames, AMissingFolderEndsQuietly) {
  FakeClock clock;
  EXPECT_NO_THROW(
      Thumbnailer::sweepLeftoverFrames(std::chrono::seconds(600), clock, "/nonexistent/ombrel-sweep"));
}

}  // namespace
}  // namespace ombrel::media
