/*
 * Checks where the capture time of a shared picture comes from: its EXIF tags if it has them,
 * otherwise the file's modification time. Each case is written as a real file in a temporary
 * directory, tagged with the exiftool program and given a known modification time, and then all
 * paths go through one call. The results must match the paths in number and order. The tests need
 * exiftool installed and the Berlin time zone set.
 */
#include "core_media/src/shared_dates.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "core_media/tests/test_images.h"
#include "testing/src/temp_dir.h"

namespace ombrel::media::shared_dates_test {
namespace {

// 2021-06-01 10:00:00 UTC, which is 12:00 in the tests' zone (Berlin, summer).
constexpr int64_t kNoonMs = 1'622'541'600'000;
// What the undated files' modification times are set to.
constexpr int64_t kMtimeMs = 1'600'000'000'123;

void setMtime(const std::filesystem::path& path, int64_t ms) {
  // Splits milliseconds into seconds and nanoseconds: 1'600'000'000'123 gives 1'600'000'000 s and
  // 123'000'000 ns.
  const timespec at{ms / 1000, (ms % 1000) * 1'000'000};
  const timespec times[2] = {at, at};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Writes tags into a picture with exiftool; the test fails when exiftool does.
void tag(const std::filesystem::path& path, const std::string& arguments) {
  const std::string command =
      "exiftool -q -overwrite_original " + arguments + " '" + path.string() + "' 2>&1";
  std::string answer;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256];
  // Reading to the end before closing keeps exiftool from blocking on a full pipe, and saves its
  // messages for the failure text.
  while (std::fgets(line, sizeof line, pipe))
    answer += line;
  ASSERT_EQ(::pclose(pipe), 0) << command << "\n" << answer;
}

TEST(ShareDates, DatesEachPictureByWhatItHolds) {
  ::ombrel::testing::TempDir dir;
  const Bytes jpeg = testimages::jpegOf(testimages::solid(16, 16, 3, {80, 120, 160, 255}));
  struct Case {
    std::string name;
    std::string tags;  // exiftool arguments; empty leaves the picture undated
    bool garbage = false;
    int64_t captureMs;
    CaptureSource source;
  };
  // Both tagged pictures mean the same moment: 11:00 at +01:00 is 10:00 UTC, and 12:00 without an
  // offset is read as Berlin summer time, two hours ahead of UTC.
  const std::vector<Case> cases = {
      {"zoned.jpg", "-DateTimeOriginal='2021:06:01 11:00:00' -OffsetTimeOriginal='+01:00'", false, kNoonMs,
       CaptureSource::exif},
      {"local.jpg", "-DateTimeOriginal='2021:06:01 12:00:00'", false, kNoonMs, CaptureSource::exif},
      {"undated.jpg", "", false, kMtimeMs, CaptureSource::fileMtime},
      {"broken.jpg", "", true, kMtimeMs, CaptureSource::fileMtime},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    // The broken file begins with the JPEG marker FF D8 but holds no picture after it, so it must
    // fall back to the file time and not fail the whole call.
    testimages::writeFile(path, c.garbage ? Bytes{0xFF, 0xD8, 0x00, 0x13, 0x37} : jpeg);
    if (!c.tags.empty()) tag(path, c.tags);
    // Has to come after tagging, since exiftool rewrites the file and would replace the time set
    // here.
    setMtime(path, kMtimeMs);
    paths.push_back(path.string());
  }
  // The same path twice gives two items, in the order asked.
  paths.push_back(paths.front());

  const auto items = shareDates(paths);
  ASSERT_EQ(items.size(), paths.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(items[i].path, paths[i]);
    EXPECT_FALSE(items[i].isVideo);
    EXPECT_EQ(items[i].captureMs, cases[i].captureMs);
    EXPECT_EQ(items[i].captureSource, cases[i].source);
  }
  // The loop above covers the cases alone; the repeated path is the one item beyond them.
  EXPECT_EQ(items.back(), items.front());
}

TEST(ShareDates, NothingToReadGivesNothing) {
  EXPECT_TRUE(shareDates({}).empty());
}

}  // namespace
}  // namespace ombrel::media::shared_dates_test
