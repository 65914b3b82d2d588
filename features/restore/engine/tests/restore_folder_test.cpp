/*
 * Checks how a restore notices that its target is no longer the folder it opened. A table compares
 * identities directly, then real folders are changed on disk after being opened and asked whether
 * they are still there. The last case needs a mount, so a parent test starts this same program
 * again and hands it a marker path through the environment. The child writes into that file how
 * far it got, and the parent turns the text and the exit status into a skip, a pass or a failure.
 */
#include "features/restore/engine/restore_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>

#include "core_sync/src/db/tables/restore_items_g.h"
#include "features/restore/engine/tests/restore_rig.h"
#include "testing/src/temp_dir.h"

extern char** environ;

namespace ombrel::restore {
namespace {

namespace fs = std::filesystem;
using fixtures::RestoreRig;

TEST(RestoreFolder, IdentitiesAreTheSameFolderOnlyWithDeviceInodeAndAComparableMount) {
  struct Case {
    const char* what;
    FolderIdentity opened, now;
    bool same;
  };
  // Each identity is device, inode, mount id and a flag for the kind of mount id. The mount id
  // counts only when both sides have one of the same kind: 41 against 42 differs, but 41 against
  // 41'000'000 with unlike flags is ignored.
  const Case cases[] = {
      {"all equal", {8, 100, 41, true}, {8, 100, 41, true}, true},
      {"mounted again: same device and inode", {8, 100, 41, true}, {8, 100, 42, true}, false},
      {"mounted again, older ids", {8, 100, 41, false}, {8, 100, 42, false}, false},
      {"another inode", {8, 100, 41, true}, {8, 101, 41, true}, false},
      {"another device", {8, 100, 41, true}, {9, 100, 41, true}, false},
      // Where the kernel gave no mount id, or ids of two kinds, device and inode decide.
      {"no mount id when opened", {8, 100, 0, false}, {8, 100, 42, true}, true},
      {"no mount id now", {8, 100, 41, true}, {8, 100, 0, false}, true},
      {"ids of two kinds", {8, 100, 41, true}, {8, 100, 41'000'000, false}, true},
      {"no mount ids, another inode", {8, 100, 0, false}, {8, 101, 0, false}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sameFolder(c.opened, c.now), c.same) << c.what;
}

TEST(RestoreFolder, IsStillThereUntilItsPathLeadsElsewhere) {
  struct Case {
    const char* what;
    // Gets the target and a free path beside it in the same temporary folder, so a rename moves
    // the directory itself and keeps its inode.
    std::function<void(const fs::path& target, const fs::path& aside)> change;
    bool stillThere;
  };
  const std::vector<Case> cases{
      {"left alone", [](const fs::path&, const fs::path&) {}, true},
      {"a file added inside", [](const fs::path& t, const fs::path&) { std::ofstream(t / "x") << "x"; },
       true},
      {"reached through a link to it",
       [](const fs::path& t, const fs::path& aside) {
         // The path now goes through a link, yet it resolves to the directory that was opened, so
         // the answer stays true.
         fs::rename(t, aside);
         fs::create_directory_symlink(aside, t);
       },
       true},
      {"removed", [](const fs::path& t, const fs::path&) { fs::remove_all(t); }, false},
      {"moved away and made again",
       [](const fs::path& t, const fs::path& aside) {
         // The old directory lives on at the other path and keeps its inode number, so the new one
         // cannot be given the same number and pass for it.
         fs::rename(t, aside);
         fs::create_directories(t);
       },
       false},
      {"a file in its place",
       [](const fs::path& t, const fs::path&) {
         fs::remove_all(t);
         std::ofstream(t) << "x";
       },
       false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path target = dir / "target";
    fs::create_directories(target);
    // Opened before the change, since the opened folder is what the path is compared with
    // afterwards.
    RestoreFolder folder(target);
    c.change(target, dir / "aside");
    EXPECT_EQ(folder.stillThere(), c.stillThere) << c.what;
  }
}

TEST(RestoreFolder, TheOpenedFolderHasAnIdentityAndItsPathTheSame) {
  testing::TempDir dir;
  FolderFd fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // An identity is taken from a descriptor with a null path, or from a path with -1 as the
  // descriptor. Both ways must agree, or an untouched folder would look replaced.
  auto ofFd = folderIdentity(fd.get(), nullptr);
  auto ofPath = folderIdentity(-1, dir.path().c_str());
  ASSERT_TRUE(ofFd && ofPath);
  EXPECT_EQ(ofFd->device, ofPath->device);
  EXPECT_EQ(ofFd->inode, ofPath->inode);
  EXPECT_EQ(ofFd->mount, ofPath->mount);
  EXPECT_FALSE(folderIdentity(-1, (dir / "nothing").c_str()));
  // A regular file has a device and an inode too, but it must give no identity because it is not a
  // folder.
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(folderIdentity(-1, (dir / "file").c_str()));
}

// Holds the marker file's path in the child. When it is unset, as in an ordinary run of all tests,
// the child test skips itself.
constexpr const char* kMountChildVar = "OMBREL_RESTORE_MOUNT_CHILD";

// A mount namespace of this process's own, where mounts made do not reach the machine's. False when the
// system allows none (a container without the right, a kernel without user namespaces).
bool ownMountNamespace() {
  // Read before unshare, because inside a new user namespace without a mapping these calls no
  // longer return the real ids.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The kernel refuses an unprivileged write to gid_map until setgroups is denied, so this comes
    // first.
    std::ofstream("/proc/self/setgroups") << "deny";
    // Maps id 0 inside to the caller's id outside, for a range of one: user 1000 writes "0 1000
    // 1".
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  // A new namespace starts as a copy whose mounts may still be shared with the original, so they
  // are made private all the way down.
  return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Run as a child in a namespace of its own (mounting needs one, and must come before any thread): the
// target is mounted again over itself while a file is downloading, as a disk unplugged and mounted again at
// the same path with the same device and inode. The run stops with target and records nothing restored.
TEST(RestoreFolderChild, ATargetMountedAgainStopsTheRun) {
  const char* marker = std::getenv(kMountChildVar);
  if (!marker) GTEST_SKIP() << "runs as the child of ATargetMountedAgainAtItsPathStopsTheRun";
  if (!ownMountNamespace()) {
    // A skipped test exits with 0 just as a passed one does, so the reason goes into the marker
    // for the parent to read.
    std::ofstream(marker) << "no namespace";
    GTEST_SKIP() << "no mount namespace here";
  }
  {
    // Without a mount id, a folder mounted over itself shows the same device and inode as before,
    // and the run would have nothing to notice.
    testing::TempDir probe;
    RestoreFolder folder(probe.path());
    auto identity = folderIdentity(-1, probe.path().c_str());
    if (!identity || identity->mount == 0) {
      std::ofstream(marker) << "no mount ids";
      GTEST_SKIP() << "the kernel gives no mount ids";
    }
  }
  RestoreRig rig;
  rig.addAlbum("a1", "A");
  rig.addFile({.id = "f1", .plain = fixtures::seeded(5000, 1), .albums = {"a1"}});
  auto job = rig.createJob(rig.target);
  // The observer may see the downloading step more than once, and a second mount would stack on
  // the first.
  std::once_flag mounted;
  bool bound = false;
  auto engine = rig.engine(job, nullptr, [&](RestoreStep step, const sync::db::RestoreItemRow&) {
    if (step != RestoreStep::downloading) return;
    std::call_once(mounted, [&] {
      // A bind of the folder onto itself keeps device and inode and changes only the mount id.
      bound = ::mount(rig.target.c_str(), rig.target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    });
  });
  engine->run();
  ASSERT_TRUE(bound) << "errno " << errno;
  EXPECT_EQ(engine->stopReason(), RestoreStop::target);
  EXPECT_EQ(rig.job(job.id()).stopReason(), "target");
  for (const auto& item : rig.items(job.id()))
    EXPECT_EQ(item.status(), "pending") << item.relPath();
  // Also requires that the album folder exists, since is_empty throws on a missing path.
  EXPECT_TRUE(fs::is_empty(rig.target / "A"));
  ::umount2(rig.target.c_str(), MNT_DETACH);
  // Reached even when an EXPECT above has failed, so the parent needs the exit status as well. A
  // failed ASSERT returns earlier and leaves the marker unwritten.
  std::ofstream(marker) << "ran";
}

TEST(RestoreFolder, ATargetMountedAgainAtItsPathStopsTheRun) {
  testing::TempDir dir;
  const fs::path marker = dir / "marker";
  std::string var = std::string(kMountChildVar) + "=" + marker.string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    env.push_back(*e);
  // The array holds bare pointers, so var has to live until the spawn has been made. The null
  // entry after it ends the list.
  env.push_back(var.data());
  env.push_back(nullptr);
  std::string program = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=RestoreFolderChild.ATargetMountedAgainStopsTheRun";
  std::vector<char*> argv{program.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), env.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::string said;
  // If the child died before writing, the line stays empty and the last check fails.
  std::getline(std::ifstream(marker), said);
  if (said == "no namespace" || said == "no mount ids") GTEST_SKIP() << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said, "ran");
}

}  // namespace
}  // namespace ombrel::restore
