// A restore killed with SIGKILL at each point of an item's write, then run again to the end: what the user
// had stays, what was planned arrives whole, and nothing else is left. The child is this test program
// again, running only the child test below.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>

#include "core_sync/src/db/restore_queries.h"
#include "core_sync/src/db/tables/restore_items_g.h"
#include "features/restore/engine/tests/restore_rig.h"
#include "testing/src/test_child.h"

namespace ombrel::restore {
namespace {

namespace db = sync::db;
namespace fs = std::filesystem;
using fixtures::RestoreRig;

// The parent hands its root, endpoint and step to the child through these variables. A set root is
// what marks a process as the child.
constexpr const char* kRootVar = "OMBREL_RESTORE_CRASH_ROOT";
constexpr const char* kEndpointVar = "OMBREL_RESTORE_CRASH_ENDPOINT";
constexpr const char* kStepVar = "OMBREL_RESTORE_CRASH_STEP";
// The child dies at this many times the step has come.
constexpr int kKillAfter = 40;

TEST(RestoreCrashChild, RestoresUntilKilled) {
  const char* root = std::getenv(kRootVar);
  if (!root) GTEST_SKIP() << "runs as the child of the RestoreCrash tests";
  // Only the root is tested for null: whoever sets it must set the other two as well. The step
  // travels as the enum's number, which both sides read alike because they are the same program.
  const auto step = static_cast<RestoreStep>(std::atoi(std::getenv(kStepVar)));
  RestoreRig rig(root, std::getenv(kEndpointVar));
  // Atomic because workers may call the hook at the same time; the increment then gives 40 to
  // exactly one of them. Other steps are not counted.
  std::atomic<int> seen = 0;
  auto engine =
      rig.engine(*db::latestRestoreJob(*rig.db), nullptr, [&](RestoreStep at, const db::RestoreItemRow&) {
        if (at == step && ++seen == kKillAfter) ::kill(::getpid(), SIGKILL);
      });
  engine->run();
  // Reached only if the run ended before the step had come 40 times. The child then exits
  // normally, and the parent's check for SIGKILL fails.
  FAIL() << "the child was not killed";
}

// The ASSERT inside returns from this function only, so a caller must wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void runChildUntilKilled(const RestoreRig& rig, RestoreStep step) {
  pid_t child = testing::startTestChild(
      "RestoreCrashChild.RestoresUntilKilled",
      {std::string(kRootVar) + "=" + rig.root.string(), std::string(kEndpointVar) + "=" + rig.endpoint,
       std::string(kStepVar) + "=" + std::to_string(static_cast<int>(step))});
  int status = testing::waitForChild(child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// Maps each relative path to its content hash. Directories are left out, so an empty one left
// behind goes unnoticed.
std::map<std::string, std::string> hashesUnder(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() || entry.is_symlink())
      out[fs::relative(entry.path(), dir).string()] =
          fixtures::contentHashOf(fixtures::readAll(entry.path()));
  return out;
}

class RestoreCrash : public ::testing::TestWithParam<RestoreStep> {};

TEST_P(RestoreCrash, KilledMidWayAndRunAgainLosesAndLeavesNothing) {
  RestoreRig rig;
  for (int a = 0; a < 3; ++a)
    rig.addAlbum("a" + std::to_string(a), "Album " + std::to_string(a));
  // 300 files make 330 items, as every tenth file is in two albums: file 10 is in a1 and a2. That
  // is far more than the 40 steps the child lives through. Files 7, 57 and so on are empty; the
  // others grow from 1000 to 12063 bytes.
  for (int i = 0; i < 300; ++i) {
    std::vector<std::string> albums{"a" + std::to_string(i % 3)};
    if (i % 10 == 0) albums.push_back("a" + std::to_string((i + 1) % 3));
    size_t size = i % 50 == 7 ? 0 : 1000 + static_cast<size_t>(i) * 37;
    rig.addFile({.id = "f" + std::to_string(1000 + i),
                 .plain = fixtures::seeded(size, static_cast<uint32_t>(i)),
                 .name = "p" + std::to_string(i) + ".jpg",
                 .albums = albums});
  }
  // The user's files under the planned names: other content, the same content, an empty file, a sidecar.
  auto album0 = rig.target / "Album 0";
  // Multiples of 3 are the files planned for Album 0, so each of these ten takes a planned name.
  // At 99 bytes none can equal the planned content.
  for (int i = 0; i < 30; i += 3)
    fixtures::writeAll(album0 / ("p" + std::to_string(i) + ".jpg"), fixtures::seeded(99, 7000 + i));
  fixtures::writeAll(rig.target / "Album 1" / "p1.jpg", rig.plainOf["f1001"]);
  fixtures::writeAll(rig.target / "Album 1" / "p4.jpg", {});
  fixtures::writeAll(rig.target / "Album 2" / "p2.jpg.xmp", Bytes{'x'});
  // Taken after the user's files are written and before any run, so it holds exactly what must
  // survive.
  const auto before = hashesUnder(rig.target);
  auto job = rig.createJob(rig.target, true);

  ASSERT_NO_FATAL_FAILURE(runChildUntilKilled(rig, GetParam()));
  auto killed = db::restoreCounts(*rig.db, job.id());
  // Proves the kill came midway; with nothing pending the second run would have nothing left to
  // show.
  EXPECT_GT(killed.pending, 0);
  rig.runLatest();

  EXPECT_EQ(rig.job(job.id()).state(), "finished");
  std::set<std::string> expected;
  for (const auto& item : rig.items(job.id())) {
    ASSERT_TRUE(item.status() == "restored" || item.status() == "there") << item.relPath() << item.status();
    ASSERT_TRUE(item.finalPath());
    // Also covers names the killed run had reserved: the second run must clear them.
    EXPECT_FALSE(item.reservedPath());
    EXPECT_EQ(fixtures::readAll(rig.target / *item.finalPath()), rig.plainOf.at(item.fileId()))
        << *item.finalPath();
    expected.insert(*item.finalPath());
    // The sidecar is allowed here, not required; a missing one does not fail this test.
    expected.insert(*item.finalPath() + ".xmp");
  }
  auto after = hashesUnder(rig.target);
  for (const auto& [path, hash] : before) {
    ASSERT_TRUE(after.count(path)) << path;
    EXPECT_EQ(after.at(path), hash) << path;
    expected.insert(path);
  }
  // A partial file or spare left by either run shows up here as a path nobody planned.
  for (const auto& [path, hash] : after)
    EXPECT_TRUE(expected.count(path)) << "not planned: " << path;
}

// GoogleTest takes these as test name suffixes, so they must be unique and hold only letters,
// digits and underscores.
std::string stepName(const ::testing::TestParamInfo<RestoreStep>& info) {
  switch (info.param) {
    case RestoreStep::reserved:
      return "Reserving";
    case RestoreStep::downloading:
      return "Downloading";
    case RestoreStep::written:
      return "AfterTheWriteBeforeTheSync";
    case RestoreStep::placed:
      return "AfterTheRenameBeforeTheRow";
    case RestoreStep::sidecar:
      return "InTheSidecar";
    case RestoreStep::failed:
      return "AfterAFailure";
  }
  return "Unknown";
}

// The failed step is left out: each item here is expected to end restored or there, so a child
// waiting for 40 failures would not be killed.
INSTANTIATE_TEST_SUITE_P(AtEachStep, RestoreCrash,
                         ::testing::Values(RestoreStep::reserved, RestoreStep::downloading,
                                           RestoreStep::written, RestoreStep::placed, RestoreStep::sidecar),
                         stepName);

}  // namespace
}  // namespace ombrel::restore
