#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <fstream>
#include <system_error>
#include <vector>

#include "features/library/cleanup/folder_files.h"
#include "features/library/cleanup/mac_originals.h"
#include "features/library/cleanup/originals_here_changed.h"
#include "features/upload/pipeline/content_hash.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::library {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kEmptyHash[] = "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8";
constexpr char kAbcHash[] = "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319";

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(OriginalsHereChanged, ResumesRaiseTheCountAtMostOnceIn30Seconds) {
  // Each step: the time since the previous step, a resume or a bump from cleanup code, the count after.
  struct Step {
    milliseconds after;
    bool resume;
    int64_t count;
  };
  testing::FakeClock clock;
  OriginalsHereChanged changed(clock);
  int told = 0;
  changed.onChanged = [&told] { ++told; };
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(changed.lastResumeBump());
  const int64_t start = clock.nowMs();
  for (const auto& step : std::vector<Step>{{seconds(0), true, 1},
                                            {seconds(10), true, 1},
                                            {seconds(5), false, 2},  // a bump moves no resume time
                                            {seconds(15) - milliseconds(1), true, 2},
                                            {milliseconds(1), true, 3},
                                            {seconds(29), false, 4},
                                            {seconds(1), true, 5}}) {
    clock.advance(step.after);
    if (step.resume)
      changed.resumed();
    else
      EXPECT_EQ(changed.bump(), step.count - 1);
    EXPECT_EQ(changed.count(), step.count) << clock.nowMs() - start;
  }
  EXPECT_EQ(told, 5);
  EXPECT_EQ(changed.lastResumeBump(), clock.nowMs());

  // A new counter starts again: its first resume raises.
  OriginalsHereChanged again(clock);
  again.resumed();
  EXPECT_EQ(again.count(), 1);
}

TEST(MacOriginals, ReleaseForgetsTheFoldersInTheOrderFirstNeeded) {
  struct Case {
    std::vector<std::string> needs;
    std::vector<std::string> ids;
  };
  for (const auto& c :
       std::vector<Case>{{{}, {}}, {{"b", "a", "b", "c", "a"}, {"cleanup:b", "cleanup:a", "cleanup:c"}}}) {
    MacOriginals originals("cleanup");
    for (const auto& folder : c.needs)
      EXPECT_TRUE(originals.need(folder));
    std::vector<std::string> ids;
    for (const auto& [id, given] : originals.access())
      ids.push_back(id);
    EXPECT_EQ(ids, c.ids);
    originals.release();
    EXPECT_TRUE(originals.access().empty());
    // Used again, the set opens its folders afresh.
    originals.need("a");
    ASSERT_EQ(originals.access().size(), 1u);
    EXPECT_EQ(originals.access()[0].first, "cleanup:a");
  }
  EXPECT_EQ(MacOriginals("cleanup-count").bookmarkId("7"), "cleanup-count:7");
}

TEST(FolderFiles, AFileThatMovesWhileReadIsRefused) {
  // What happens to the file while it is read, and whether its hash comes back.
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void(const std::string&)> duringRead;
    std::string hash;
  };
  const auto append = [](const std::string& path) { std::ofstream(path, std::ios::app) << "d"; };
  const auto touch = [](const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= 60;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  testing::TempDir dir;
  for (const auto& c : std::vector<Case>{{"untouched", "abc", nullptr, kAbcHash},
                                         {"empty", "", nullptr, kEmptyHash},
                                         {"appended to", "abc", append, ""},
                                         {"touched", "abc", touch, ""}}) {
    const std::string path = (dir / "IMG_1.jpg").string();
    writeFile(path, c.bytes);
    FolderFiles files([&c](const std::string& file) {
      std::string hash = hashFile(file);
      if (c.duringRead) c.duringRead(file);
      return hash;
    });
    if (c.hash.empty()) {
      try {
        files.hash({path});
        ADD_FAILURE() << c.name << " was hashed";
      } catch (const FreeRefusal& refusal) {
        EXPECT_EQ(refusal.reason, FreeReason::changedLocally) << c.name;
      }
    } else {
      // The same on every call.
      EXPECT_EQ(files.hash({path}), c.hash) << c.name;
      EXPECT_EQ(files.hash({path}), c.hash) << c.name;
    }
  }
}

TEST(FolderFiles, AFileThatCannotBeReadFailsWithItsError) {
  testing::TempDir dir;
  FolderFiles files;
  EXPECT_THROW(files.hash({(dir / "missing.jpg").string()}), std::system_error);
  EXPECT_THROW(files.hash({dir.path().string()}), std::system_error);  // a folder is no file
  writeFile(dir / "a.jpg", "abc");
  EXPECT_EQ(files.hash({(dir / "a.jpg").string()}), kAbcHash);
}

}  // namespace
}  // namespace ombrel::library
