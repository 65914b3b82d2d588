#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/restore_queries.h"
#include "features/restore/engine/restore_engine.h"
#include "testing/src/fake_clock.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"

namespace ombrel::restore::fixtures {

// One library file as a test makes it.
struct RigFile {
  std::string id;
  Bytes plain;
  std::optional<std::string> name;
  std::vector<std::string> albums;
  int version = 2;
  std::optional<std::string> kind = "image";
  std::optional<int64_t> captureMs;
  bool corrupt = false;  // the stored object has one byte flipped
  bool short_ = false;   // the stored object lacks its last bytes
  bool noMeta = false;
};

Bytes seeded(size_t length, uint32_t seed);
std::string contentHashOf(ByteView bytes);
Bytes readAll(const std::filesystem::path& path);
void writeAll(const std::filesystem::path& path, ByteView bytes);
// The key of a file: derived from its id, so a second process on the same library finds the same one.
crypto::GuardedKey keyOf(const std::string& fileId);

// A SQLCipher index, the strict S3 stand-in holding the originals, and a target folder. `root` reopens the
// library another rig made (a child process of a crash test).
class RestoreRig {
 public:
  RestoreRig();
  RestoreRig(const std::filesystem::path& root, const std::string& endpoint);
  ~RestoreRig();

  void addAlbum(const std::string& id, const std::string& name);
  void addFile(const RigFile& file);
  // A job for the whole library into `target` (none: a test restore).
  sync::db::RestoreJobRow createJob(std::optional<std::filesystem::path> target, bool sidecars = false);
  std::unique_ptr<RestoreEngine> engine(const sync::db::RestoreJobRow& job,
                                        storage::ObjectStore* through = nullptr,
                                        RestoreStepObserver onStep = nullptr);
  // Runs the newest job once, as the controller would.
  void runLatest(storage::ObjectStore* through = nullptr);
  std::vector<sync::db::RestoreItemRow> items(int64_t jobId);
  sync::db::RestoreJobRow job(int64_t jobId);

  std::unique_ptr<testing::TempDir> ownDir;
  std::filesystem::path root;
  std::filesystem::path target;
  std::unique_ptr<testing::S3StandIn> server;
  std::string endpoint;
  testing::FakeClock clock;
  std::unique_ptr<storage::S3ObjectStore> store;
  std::unique_ptr<sync::db::LibraryDb> db;
  std::map<std::string, Bytes> plainOf;
  int nextHlc = 1;
};

}  // namespace ombrel::restore::fixtures
