/*
 * Checks the cleanup helpers against real files in a temporary folder and against a clock that the
 * test moves by hand. The counter test walks one timeline, and the MacOriginals tests look at
 * which folders stay recorded and which items come back. The FolderFiles tests change, link or
 * remove files and look at which reason is thrown. Tables keep the expected answer beside the
 * input, so a new case is usually one more row.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <optional>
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

// Expected for a file with no bytes: an empty file still has a hash and is not refused.
constexpr char kEmptyHash[] = "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8";
// Expected for a file holding exactly "abc", with no line end.
constexpr char kAbcHash[] = "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319";

// The stream is a temporary, so it is closed when the statement ends and a later stat or hash sees
// all the bytes. An existing file is emptied first.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The steps form one timeline. Resumes at 0, 10 and 29.999 s give one raise, the one at 30 s gives
// the next, and the one at 60 s the last. The bumps at 15 and 59 s raise the count without
// delaying either resume.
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
  // The token has to stay in a variable: the counter keeps a weak pointer, so dropping it would
  // end the listening at once.
  auto listening = changed.listen([&told] { ++told; });
  // A second view is told as well, and one that let go is not.
  int toldOther = 0;
  auto other = changed.listen([&toldOther] { ++toldOther; });
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(changed.lastResumeBump());
  const int64_t start = clock.nowMs();
  // The rows share one counter, so each depends on those before it, and a row put in between
  // shifts the times of all that follow.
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
  // Five raises in seven steps: the two resumes that came too early told nobody.
  EXPECT_EQ(told, 5);
  EXPECT_EQ(toldOther, 5);
  // Letting go of the token is the whole of unsubscribing; the next bump finds the pointer expired
  // and erases it.
  other.reset();
  changed.bump();
  EXPECT_EQ(told, 6);
  EXPECT_EQ(toldOther, 5);
  // The clock has stood still since the resume at 60 s, so this is that resume's time. The bump
  // just above did not set it.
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
  // The second case needs b and a twice: a repeat adds no entry and does not move the first one,
  // so the order stays b, a, c.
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

// The hash function given to FolderFiles reads the file first and changes it afterwards, so the
// hash it returns is a good one for the old content. The refusal therefore has to come from
// noticing that the file itself moved. An empty expected hash stands for a refusal.
TEST(FolderFiles, AFileThatMovesWhileReadIsRefused) {
  // What happens to the file while it is read, and whether its hash comes back.
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void(const std::string&)> duringRead;
    std::string hash;
  };
  // Changes the size, from 3 bytes to 4.
  const auto append = [](const std::string& path) { std::ofstream(path, std::ios::app) << "d"; };
  // Keeps size and content and only sets the modification time back by 60 seconds, so a check of
  // the size alone would let it through.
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
    FolderFiles files([&c](int, const std::string& file) {
      std::string hash = hashFile(file);
      if (c.duringRead) c.duringRead(file);
      return hash;
    });
    if (c.hash.empty()) {
      try {
        // Reaching the next line means no refusal came; any exception other than FreeRefusal
        // escapes the catch and fails the test.
        files.hash({.path = path});
        ADD_FAILURE() << c.name << " was hashed";
      } catch (const FreeRefusal& refusal) {
        EXPECT_EQ(refusal.reason, FreeReason::changedLocally) << c.name;
      }
    } else {
      // The same on every call.
      EXPECT_EQ(files.hash({.path = path}).hash, c.hash) << c.name;
      EXPECT_EQ(files.hash({.path = path}).hash, c.hash) << c.name;
    }
  }
}

TEST(FolderFiles, AFileThatCannotBeReadFailsWithItsError) {
  testing::TempDir dir;
  FolderFiles files;
  // A read error stays a std::system_error and is not turned into a FreeRefusal. The two are
  // unrelated apart from their common base std::runtime_error, so a refusal would fail this check.
  EXPECT_THROW(files.hash({.path = (dir / "missing.jpg").string()}), std::system_error);
  EXPECT_THROW(files.hash({.path = dir.path().string()}), std::system_error);  // a folder is no file
  writeFile(dir / "a.jpg", "abc");
  EXPECT_EQ(files.hash({.path = (dir / "a.jpg").string()}).hash, kAbcHash);
}

// Where the path leads is tested apart from what is at its end. A link on the way, "linked/b.jpg",
// counts as outside the folder, while a link as the last part, "link.jpg", is not a regular file.
// The path with ".." is refused although it leads back inside, and root + "x" shows that a shared
// text prefix is not enough. Without an expected size, the size is not compared.
TEST(FolderFiles, TheCheckRefusesWhatIsNoLongerTheSurveyedFile) {
  testing::TempDir dir;
  const std::string root = (dir / "watched").string();
  std::filesystem::create_directories(dir / "watched/sub");
  std::filesystem::create_directories(dir / "elsewhere");
  writeFile(dir / "watched/sub/a.jpg", "abc");
  // A real file of the expected size, so only its place can be the ground for refusing it.
  writeFile(dir / "elsewhere/b.jpg", "abc");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "watched/linked");
  std::filesystem::create_symlink(dir / "watched/sub/a.jpg", dir / "watched/link.jpg");
  struct Case {
    std::string path;
    std::optional<int64_t> size;
    std::optional<FreeReason> reason;
  };
  const FolderFiles files;
  for (const auto& c : std::vector<Case>{
           {root + "/sub/a.jpg", 3, std::nullopt},
           {root + "/sub/a.jpg", std::nullopt, std::nullopt},
           {root + "/sub/a.jpg", 4, FreeReason::changedLocally},
           {(dir / "elsewhere/b.jpg").string(), 3, FreeReason::outsideFolder},
           {root + "/sub/../sub/a.jpg", 3, FreeReason::outsideFolder},
           {root + "/linked/b.jpg", 3, FreeReason::outsideFolder},
           {root + "/link.jpg", 3, FreeReason::notRegularFile},
           {root + "/sub", std::nullopt, FreeReason::notRegularFile},
           {root + "/sub/gone.jpg", 3, FreeReason::goneLocally},
           {root + "x/sub/a.jpg", 3, FreeReason::outsideFolder},
       }) {
    // Stays empty when check returns without throwing, which is how a pass is told from a refusal.
    std::optional<FreeReason> got;
    try {
      files.check({.path = c.path}, c.size, root);
    } catch (const FreeRefusal& refusal) {
      got = refusal.reason;
    }
    EXPECT_EQ(got, c.reason) << c.path;
  }
  // Without a root nothing is inside.
  EXPECT_THROW(files.check({.path = root + "/sub/a.jpg"}, 3, ""), FreeRefusal);
}

// The hash is taken well before the file is moved, so the file is looked at again in between. The
// HashedItem from the first look is what the second one is held against.
TEST(FolderFiles, ARewriteOfTheSameSizeAfterHashingIsCaughtBeforeTheMove) {
  testing::TempDir dir;
  const std::string path = (dir / "a.jpg").string();
  writeFile(path, "abc");
  const FolderFiles files;
  const HashedItem hashed = files.hash({.path = path});
  EXPECT_EQ(hashed.hash, kAbcHash);
  EXPECT_NO_THROW(files.confirmUnchanged({.path = path}, hashed));
  // Same size, same modification time put back: the change time still moved.
  struct stat st {};
  // Taken before the rewrite, because these are the times to be put back.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  writeFile(path, "xyz");
  timespec times[2] = {st.st_atim, st.st_mtim};
  // utimensat sets access and modification time only. The system moves the change time itself, on
  // the write and on this call, so a rewrite cannot hide behind restored times.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  try {
    files.confirmUnchanged({.path = path}, hashed);
    ADD_FAILURE() << "a rewritten file passed";
  } catch (const FreeRefusal& refusal) {
    EXPECT_EQ(refusal.reason, FreeReason::changedLocally);
  }
  // The same HashedItem now meets a missing file, which must be told apart from a changed one.
  std::filesystem::remove(path);
  try {
    files.confirmUnchanged({.path = path}, hashed);
    ADD_FAILURE() << "a removed file passed";
  } catch (const FreeRefusal& refusal) {
    EXPECT_EQ(refusal.reason, FreeReason::goneLocally);
  }
}

// Going from a reason to its name and back must end at the same reason. As freeReasonNamed returns
// the first match, a name used twice would fail for the later row, and a row left empty fails on
// its label.
TEST(FreeReasonTexts, EveryReasonHasItsNameLabelAndExplanation) {
  for (int i = 0; i < kFreeReasonCount; ++i) {
    const auto reason = static_cast<FreeReason>(i);
    const auto& texts = textsOf(reason);
    EXPECT_EQ(freeReasonNamed(texts.name), reason);
    EXPECT_FALSE(texts.label.empty());
    EXPECT_EQ(texts.explanation.back(), '.') << texts.name;
  }
  // These fixed texts tie two rows to their enumerators. unexpected is the last one, value 31, so
  // a row dropped above it shows up here.
  EXPECT_EQ(textsOf(FreeReason::unexpected).name, "unexpected");
  EXPECT_EQ(textsOf(FreeReason::trashRefused).label, "The system refused the move");
  EXPECT_EQ(freeReasonNamed("nothing"), std::nullopt);
}

}  // namespace
}  // namespace ombrel::library

namespace ombrel::library {
namespace originals_check_test {

// Two of the five items come back. The photo returns with its size corrected from 1 to 5, and the
// one under the ineligible folder returns with noFolderAccess. The missing file, the folder named
// like a photo and the link are dropped.
TEST(MacOriginals, CheckFindsWhatIsHereAndGivesBackWhatItOpened) {
  testing::TempDir dir;
  const std::string photos = (dir / "Photos").string();
  const std::string files = (dir / "Docs").string();
  std::filesystem::create_directories(dir / "Photos/sub");
  std::ofstream(dir / "Photos/sub/a.jpg") << "12345";
  std::ofstream(dir / "Docs/b.pdf") << "x";
  std::filesystem::create_directories(dir / "Photos/folder.jpg");
  std::filesystem::create_symlink(dir / "Photos/sub/a.jpg", dir / "Photos/link.jpg");
  std::vector<OriginalsFolder> folders{
      {"docs", files, false}, {"p", photos, true}, {"held", "/elsewhere", true}};
  MacOriginals originals("cleanup");
  // Needed before the check, so the test can tell access that was already there from access the
  // check opened.
  originals.need("held");
  auto item = [](const std::string& path) { return FreeItem{.path = path, .size = 1}; };
  auto here =
      originals.check({item(photos + "/sub/a.jpg"), item(files + "/b.pdf"), item(photos + "/gone.jpg"),
                       item(photos + "/folder.jpg"), item(photos + "/link.jpg")},
                      folders);
  ASSERT_EQ(here.size(), 2u);
  EXPECT_EQ(here[0].size, 5);
  EXPECT_EQ(here[0].root, photos);
  EXPECT_EQ(here[0].reason, std::nullopt);
  EXPECT_EQ(here[1].path, files + "/b.pdf");
  EXPECT_EQ(here[1].reason, FreeReason::noFolderAccess);
  // Only the access held before the check stays open.
  ASSERT_EQ(originals.access().size(), 1u);
  EXPECT_EQ(originals.access()[0].first, "cleanup:held");
  // A hold opens each folder once, in the order first met; a Files-area folder is never opened.
  originals.hold({item(photos + "/sub/a.jpg"), item(files + "/b.pdf"), item("/elsewhere/c.jpg"),
                  item(photos + "/d.jpg")},
                 folders);
  // "held" was recorded already and the second photo shares its folder with the first, so the four
  // items add a single entry, "p". hold goes by paths alone, so "/elsewhere/c.jpg" need not exist.
  ASSERT_EQ(originals.access().size(), 2u);
  EXPECT_EQ(originals.access()[1].first, "cleanup:p");
}

}  // namespace originals_check_test
}  // namespace ombrel::library
