#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/replicator.h"
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/pipeline/upload_pipeline.h"
#include "testing/src/temp_dir.h"

namespace ombrel::testing {

// Applies the ops the pipeline writes to the index as the replicator does: collections, files (with the
// facts read from their sealed metadata), memberships, restores and deleted contents. `failOnce` makes the
// next op of that kind fail, as a crash in the middle of recording would.
class TestReplicator : public sync::Replicator {
 public:
  explicit TestReplicator(const crypto::LibraryKeys& keys) : keys_(keys) {}
  void applyOne(sync::db::DbContext& context, const sync::OpPtr& op) override { applyAll(context, {op}); }
  void applyAll(sync::db::DbContext& context, const std::vector<sync::OpPtr>& ops) override;

  int count(const std::string& kind) const;
  std::string failOnce;

 private:
  void apply(sync::db::DbContext& context, const sync::Op& op);
  const crypto::LibraryKeys& keys_;
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
};

// Random library keys.
crypto::LibraryKeys testLibraryKeys();

// A JPEG photo of about `width` x `height` with noise from `seed`.
Bytes testJpeg(int width, int height, uint32_t seed);
// Bytes from a seed.
Bytes seededBytes(size_t size, uint32_t seed);
void writeFile(const std::filesystem::path& path, ByteView bytes);
Bytes readFile(const std::filesystem::path& path);

// A library index, keys, op writer, a memory store and the built-in sources, and helpers to queue rows
// and open what the pipeline stored.
struct PipelineRig {
  explicit PipelineRig(storage::ObjectStore* store = nullptr);
  // Opens the library another rig made in `root`, with its keys (from saveKeys); `root` is not removed.
  PipelineRig(storage::ObjectStore* store, const std::filesystem::path& root);
  ~PipelineRig();

  std::unique_ptr<UploadPipeline> pipeline(UploadPipeline::Options options = UploadPipeline::Options(),
                                           MetadataWriter* metadata = nullptr);
  // Queues one file as a row of `kind`; its path is its source id.
  sync::db::UploadQueueRow queue(const std::filesystem::path& path, const std::string& kind = "staged_file",
                                 bool explicitUpload = false);
  sync::db::UploadQueueRow row(int64_t id);
  // The original as stored, decrypted with the file key from the metadata envelope.
  Bytes storedOriginal(const std::string& fileId);
  // The metadata JSON inside the envelope.
  Json storedMetadata(const std::string& fileId);
  Bytes storedThumbnail(const std::string& fileId, const char* name);

  // The master and op-log keys in a file of the rig's folder, for a second process on the same library.
  void saveKeys();

  std::unique_ptr<TempDir> ownDir;
  std::filesystem::path dir;
  crypto::LibraryKeys keys;
  std::unique_ptr<sync::db::LibraryDb> db;
  TestReplicator replicator;
  int64_t nowMs = 1'700'000'000'000;
  sync::HlcClock hlc;
  std::unique_ptr<sync::OpWriter> writer;
  storage::MemoryObjectStore memory;
  storage::ObjectStore& store;
  std::shared_ptr<UploadSourceRegistry> sources;
  std::string collectionId;
  std::filesystem::path inbox;
  std::filesystem::path tempDir;
};

}  // namespace ombrel::testing
