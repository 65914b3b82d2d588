/*
 * Runs removeCamera against a real index database and an in-memory keychain, then looks at what is
 * left in each place. The tests write keychain entries directly and share the keychain object with
 * the SecretsStore, so they see the stored text itself. Coroutines are driven to their end with
 * waitFor. The cases cover a normal removal, an id missing from the list, and a list that cannot
 * be parsed.
 */
#include "features/camera/known/known_cameras.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/queries.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera {
namespace {

// The camera import's list, unregistered until that import exists.
class FakeKnownCameras final : public KnownCameras {
 public:
  // None stands for a list not loaded yet, which differs from a loaded list without cameras.
  std::optional<std::vector<CameraConfig>> list;
  std::optional<std::vector<CameraConfig>> cameras() const override { return list; }
  void setCameras(std::vector<CameraConfig> cameras) override { list = std::move(cameras); }
};

// Declared ahead because removalFailed takes the rig by reference before its definition.
struct CameraRig;
// The failure as a value: a task that throws is awaited inside another.
QCoro::Task<bool> removalFailed(CameraRig& rig, std::string id);

// The directory comes before the database that lives in it, so it also outlives it.
struct CameraRig {
  testing::TempDir dir;
  std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
  SecretsStore secrets{keychain};
  sync::db::LibraryDb db{(dir.path() / "index.sqlite").string(),
                         sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 5)))};
  FakeKnownCameras known;
};

QCoro::Task<bool> removalFailed(CameraRig& rig, std::string id) {
  try {
    co_await removeCamera(rig.secrets, rig.db, rig.known, std::move(id));
  } catch (const std::exception&) {
    co_return true;
  }
  co_return false;
}

TEST(KnownCameras, RemovingTheOnlyCameraLeavesAnEmptyList) {
  CameraRig rig;
  rig.keychain->write("ombrel.cameras", R"(["cam1"])");
  rig.keychain->write(knownCameraKey("cam1"), R"({"host":"10.0.0.2"})");
  rig.db.putKv(takenKey("cam1"), "[1,2]");
  rig.known.list = std::vector<CameraConfig>{CameraConfig{.id = "cam1"}};
  QCoro::waitFor(removeCamera(rig.secrets, rig.db, rig.known, "cam1"));
  EXPECT_EQ(rig.keychain->read("ombrel.cameras"), "[]");
  EXPECT_FALSE(rig.keychain->read(knownCameraKey("cam1")));
  EXPECT_FALSE(sync::db::getKv(rig.db, takenKey("cam1")));
  // An empty vector, not none: the list stays loaded after its last camera has gone.
  EXPECT_EQ(rig.known.list, std::vector<CameraConfig>{});
}

// Covers a removal repeated after the id had already left the list: settings and taken record must
// still go, and the record of camera "a" must stay.
TEST(KnownCameras, AnIdNotStoredStillLosesItsEntries) {
  CameraRig rig;
  rig.keychain->write("ombrel.cameras", R"(["a","b"])");
  rig.keychain->write(knownCameraKey("c"), "{}");
  rig.db.putKv(takenKey("c"), "[]");
  rig.db.putKv(takenKey("a"), "[]");
  QCoro::waitFor(removeCamera(rig.secrets, rig.db, rig.known, "c"));
  EXPECT_EQ(rig.keychain->read("ombrel.cameras"), R"(["a","b"])");
  EXPECT_FALSE(rig.keychain->read(knownCameraKey("c")));
  EXPECT_FALSE(sync::db::getKv(rig.db, takenKey("c")));
  EXPECT_TRUE(sync::db::getKv(rig.db, takenKey("a")));
  EXPECT_EQ(rig.known.list, std::vector<CameraConfig>{}) << "no list loaded: an empty one";
}

TEST(KnownCameras, AMalformedListFailsAndIsNotRewritten) {
  CameraRig rig;
  rig.keychain->write("ombrel.cameras", "not json");
  rig.keychain->write(knownCameraKey("a"), "{}");
  EXPECT_TRUE(QCoro::waitFor(removalFailed(rig, "a")));
  EXPECT_EQ(rig.keychain->read("ombrel.cameras"), "not json");
  // The settings survive because the list is read before anything is deleted, which lets a later
  // attempt start from the same state.
  EXPECT_TRUE(rig.keychain->read(knownCameraKey("a")));
}

}  // namespace
}  // namespace ombrel::camera
