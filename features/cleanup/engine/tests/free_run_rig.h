/*
 * Sets up everything a run of the engine touches, so that tests can break one part at a time.
 * FreeRig::add puts the same photo in three places: a file in the watched folder, its rows in the
 * index and its sealed original in the bucket. The engine reaches the bucket through FaultyStore,
 * which counts requests and injects failures, while the tests and the final check use the bucket's
 * own client and so bypass those faults. Faults, gate answers and engine settings are set before a
 * run, and expectEveryFileSafe compares disk, Trash, index and bucket afterwards.
 */
#pragma once

// A real encrypted index with uploaded originals, a watched folder holding their local copies, a real
// bucket (the strict S3 stand-in or Apache WebDAV) behind a store that injects faults, and the desktop
// Trash of a temporary home.

#include <sys/stat.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/cleanup/engine/free_space_engine.h"
#include "features/stores/check/original_read_back.h"
#include "features/stores/check/tests/originals_rig.h"
#include "testing/src/desktop_trash.h"
#include "testing/src/fake_clock.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::cleanup::run_rig {

namespace fs = std::filesystem;
using sync::db::DbValue;

// Bytes of their own for every id.
inline Bytes plainOf(const std::string& id, size_t size) {
  // The id is hashed into a start state, which a multiply-and-add generator then turns into bytes;
  // unsigned overflow wraps by definition. The result depends only on id and size, so a test can
  // make the same bytes again without storing them.
  Bytes plain(size);
  uint32_t state = 2166136261u;
  for (char c : id)
    state = (state ^ static_cast<uint8_t>(c)) * 16777619u;
  for (auto& byte : plain) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return plain;
}

// Creates missing folders and replaces a file that exists. The stream is a temporary, so it is
// closed by the end of the statement and a following stat or hash sees all the bytes.
inline void writeBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, so a comparison with real content fails instead of
// throwing.
inline Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A rewrite that keeps the size and the modification time: only the change time tells.
inline void rewriteKeepingTimes(const fs::path& path) {
  // The times have to be taken before the write, which sets a new modification time.
  struct stat st {};
  ::stat(path.c_str(), &st);
  Bytes bytes = readBytes(path);
  // XOR with a value other than zero changes each byte, so the hash differs while the size stays.
  // A second call would bring the old bytes back.
  for (auto& byte : bytes)
    byte = static_cast<uint8_t>(byte ^ 0x5a);
  writeBytes(path, bytes);
  // Puts back the access and modification times. The change time cannot be set this way and moves
  // on, which is the trace the engine has to notice.
  timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The bucket: one real server and a client of it.
class Bucket {
 public:
  virtual ~Bucket() = default;
  virtual storage::ObjectStore& client() = 0;
  virtual const char* name() const = 0;
  // Apache marks the tag of a file changed within the last second weak.
  virtual bool strongTags() const = 0;
};

class S3Bucket final : public Bucket {
 public:
  S3Bucket() {
    const auto& o = server_.options();
    storage::S3Config config(*storage::parseUrl(server_.endpoint()), o.region, o.bucket, o.accessKey,
                             o.secretKey, std::nullopt, true, true);
    storage::S3ObjectStore::Options options;
    // One attempt only, so that a failing request surfaces at once instead of being hidden by a
    // retry.
    options.maxAttempts = 1;
    client_ = std::make_unique<storage::S3ObjectStore>(config, options);
  }
  storage::ObjectStore& client() override { return *client_; }
  const char* name() const override { return "the S3 stand-in"; }
  bool strongTags() const override { return true; }

 private:
  // Declared before the client, so the client is destroyed while its server still exists.
  ombrel::testing::S3StandIn server_;
  std::unique_ptr<storage::S3ObjectStore> client_;
};

class ApacheBucket final : public Bucket {
 public:
  ApacheBucket()
      : client_(storage::WebDavConfig(apache_.rootUrl() + "lib/", apache_.user(), apache_.password())) {}
  storage::ObjectStore& client() override { return client_; }
  const char* name() const override { return "Apache WebDAV"; }
  bool strongTags() const override { return false; }

 private:
  // Must stay ahead of client_: members are built in the order of their declaration, and the
  // client's configuration reads this server's URL, user and password.
  ombrel::testing::ApacheWebDav apache_;
  storage::WebDavObjectStore client_;
};

// A stream that tells a hook about each chunk it hands on.
class WatchedStream final : public storage::ByteStream {
 public:
  WatchedStream(std::unique_ptr<storage::ByteStream> inner, std::function<void(int)> onChunk)
      : inner_(std::move(inner)), onChunk_(std::move(onChunk)) {}
  // The hook runs after a chunk has arrived and before the reader gets it, with chunk numbers from
  // 0. It runs on the reading thread, so whatever it does is finished before the reader goes on.
  // The end of the stream is not reported.
  std::optional<Bytes> next() override {
    auto chunk = inner_->next();
    if (chunk && onChunk_) onChunk_(chunks_++);
    return chunk;
  }

 private:
  std::unique_ptr<storage::ByteStream> inner_;
  std::function<void(int)> onChunk_;
  int chunks_ = 0;
};

// The faults a run may meet in the bucket.
class FaultyStore final : public ombrel::testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;

  std::optional<storage::ObjectInfo> head(const std::string& key) override {
    {
      // The request is counted even when it then fails. The failure test runs under this lock, so
      // it must not call back into methods of this store that take it, such as heads().
      std::lock_guard lock(mutex_);
      ++heads_;
      if (failHeads_ && failHeads_(key)) throw storage::StoreNetworkFailure("connection refused");
    }
    // Outside the lock, so that parallel workers do not wait for each other's requests.
    auto info = ForwardingStore::head(key);
    // Turns a tag such as "abc" into W/"abc", the HTTP form of a weak tag.
    if (info && weakTags_ && info->etag) info->etag = "W/" + *info->etag;
    return info;
  }
  std::unique_ptr<storage::ByteStream> openRead(const std::string& key, std::optional<int64_t> start,
                                                std::optional<int64_t> end) override {
    // The hook is copied out under the lock and called without it, so a hook may rewrite files or
    // use this store.
    std::function<void(int)> hook;
    {
      std::lock_guard lock(mutex_);
      // Counts opened reads, not finished ones; a read that breaks off or is stopped counts too.
      ++reads_[key];
      auto it = onChunk_.find(key);
      if (it != onChunk_.end()) hook = it->second;
    }
    return std::make_unique<WatchedStream>(ForwardingStore::openRead(key, start, end), hook);
  }

  void failHeadsWhen(std::function<bool(const std::string&)> test) {
    std::lock_guard lock(mutex_);
    failHeads_ = std::move(test);
  }
  void weakTags(bool on) { weakTags_ = on; }
  // Takes effect for streams opened afterwards; one that is already open keeps the hook it was
  // given.
  void onChunkOf(const std::string& fileId, std::function<void(int)> hook) {
    std::lock_guard lock(mutex_);
    onChunk_[originalKey(fileId)] = std::move(hook);
  }
  int readsOf(const std::string& fileId) {
    std::lock_guard lock(mutex_);
    return reads_[originalKey(fileId)];
  }
  int heads() {
    std::lock_guard lock(mutex_);
    return heads_;
  }
  static std::string originalKey(const std::string& fileId) { return "files/" + fileId + "/original"; }

 private:
  std::mutex mutex_;
  std::function<bool(const std::string&)> failHeads_;
  std::atomic<bool> weakTags_{false};
  std::map<std::string, std::function<void(int)>> onChunk_;
  std::map<std::string, int> reads_;
  int heads_ = 0;
};

// The desktop Trash of the rig's home, read as the app reads the host's answers; tests may make it
// refuse or lie.
class HostTrash final : public LocalTrash {
 public:
  // The last two modes lie in opposite ways. movesButRefuses really moves the file and then
  // reports a refusal; saysMovedButStays touches nothing and reports a confirmed move to a made-up
  // path.
  enum class Mode { honest, refuses, movesButRefuses, saysMovedButStays };
  explicit HostTrash(std::string homeTrash) : trash_(std::move(homeTrash)) {}

  TrashResult trash(const std::string& path, const std::string& root) override {
    // Counted before the mode is looked at, so zero calls means that the engine did not even ask.
    ++calls;
    if (beforeMove) beforeMove(path);
    if (mode == Mode::refuses) return TrashRefused{"refused 1"};
    if (mode == Mode::saysMovedButStays)
      return Trashed{"/nowhere/" + fs::path(path).filename().string(), true};
    const auto outcome = trash_.trash(path, root);
    // Comes after the real move on purpose: the file is gone by the time the refusal is returned.
    if (mode == Mode::movesButRefuses) return TrashRefused{"unknown"};
    if (outcome.moved) return Trashed{outcome.path, outcome.confirmed.value_or(false)};
    // Joins code and error number into one text: refused with number 1 reads "refused 1".
    std::string code = outcome.code.value_or("unknown");
    if (outcome.errorNumber) code += " " + std::to_string(*outcome.errorNumber);
    return TrashRefused{code};
  }
  bool canWrite(const std::string& path) override { return ombrel::testing::DesktopTrash::canWrite(path); }

  std::atomic<Mode> mode{Mode::honest};
  std::atomic<int> calls{0};
  // Not guarded by a lock, so set it before the run starts. It is called in each mode, also when
  // the move is then refused.
  std::function<void(const std::string&)> beforeMove;

 private:
  ombrel::testing::DesktopTrash trash_;
};

// nullopt lets the run go on and a text refuses it. With no answers scripted, the gate agrees each
// time.
class ScriptedGate final : public SyncGate {
 public:
  std::optional<std::string> check() override {
    std::lock_guard lock(mutex_);
    ++asked;
    if (throws) throw std::runtime_error("no service");
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    // The last answer stays and repeats. With {nullopt, "x"} the first question passes and all
    // later ones are refused.
    if (answers.size() > 1) answers.erase(answers.begin());
    return answer;
  }
  std::mutex mutex_;
  std::vector<std::optional<std::string>> answers;
  bool throws = false;
  int asked = 0;
};

// One photo in both its forms: plain is what the folder holds, sealed what the bucket holds.
struct LocalFile {
  std::string id;
  fs::path path;
  Bytes plain;
  Bytes sealed;
};

struct FreeRig {
  // Holds references to the bucket and its client, so the bucket has to outlive the rig.
  explicit FreeRig(Bucket& bucket) : bucket(bucket), store(std::make_shared<FaultyStore>(bucket.client())) {
    fs::create_directories(root);
    fs::create_directories(homeTrash);
  }

  Bucket& bucket;
  stores::rigs::OriginalsRig lib;
  ombrel::testing::TempDir dir;
  // The order of the members counts: the paths are built from dir, and the Trash further down from
  // homeTrash.
  fs::path root = dir / "watched";
  fs::path homeTrash = dir / "home/.local/share/Trash";
  std::shared_ptr<FaultyStore> store;
  std::shared_ptr<HostTrash> trash = std::make_shared<HostTrash>(homeTrash.string());
  std::shared_ptr<ScriptedGate> gate = std::make_shared<ScriptedGate>();
  ombrel::testing::FakeClock clock{1'800'000'000'000};
  std::deque<LocalFile> files;  // stays where it is as files are added
  int concurrency = 6;
  int64_t readBackIdleMs = kReadBackIdleMs;

  std::shared_ptr<sync::db::LibraryDb> db() {
    // The deleter does nothing because the rig's index keeps ownership. An engine must therefore
    // not be used after its rig is gone.
    return std::shared_ptr<sync::db::LibraryDb>(lib.index.db.get(), [](sync::db::LibraryDb*) {});
  }

  // A photo of the watched folder, uploaded, recorded and pushed, its original in the bucket.
  LocalFile& add(const std::string& name, size_t size = 3000, const std::string& at = "") {
    // itemsOf cuts these two leading characters off again to get back to the name.
    const std::string id = "f-" + name;
    Bytes plain = plainOf(id, size);
    LocalFile file{id, root / at / (name + ".jpg"), plain, lib.addOriginalOf(id, plain)};
    writeBytes(file.path, file.plain);
    lib.index->recordSourceItem("macos_file", file.path.string(), stores::rigs::blake2bHex(file.plain), 5,
                                id);
    // Marks all changes so far as pushed. Without this the engine would refuse the file as
    // notPushed before it looked at the bucket.
    lib.index.exec("UPDATE outbox SET uploaded_seq = 1 WHERE uploaded_seq IS NULL");
    bucket.client().put(FaultyStore::originalKey(id), file.sealed);
    files.push_back(file);
    return files.back();
  }

  // Builds a new engine over the same index, store and Trash. Concurrency and idle limit are
  // copied at this moment, so set them first.
  FreeSpaceEngine engine() {
    FreeEngineParts parts;
    parts.db = db();
    parts.store = store;
    parts.crypto = lib.crypto;
    parts.trash = trash;
    parts.gate = gate;
    parts.clock = &clock;
    parts.concurrency = concurrency;
    parts.readBackIdleMs = readBackIdleMs;
    return FreeSpaceEngine(std::move(parts));
  }

  // No names means all files. Items come in the order the files were added, which lets tests
  // compare outcomes by position.
  std::vector<FreeItem> itemsOf(const std::vector<std::string>& names = {}) {
    std::vector<FreeItem> items;
    for (const auto& file : files)
      if (names.empty() || std::find(names.begin(), names.end(), file.id.substr(2)) != names.end())
        items.push_back(
            {.path = file.path.string(), .size = static_cast<int64_t>(file.plain.size()), .fileId = file.id});
    return items;
  }

  // nullopt stands both for no record and for one that cannot be read.
  std::optional<FreedFileRecord> freedRecordOf(const LocalFile& file) {
    auto text = sync::db::getKv(*lib.index, freedFileKey(file.path.string()));
    return text ? readFreedFile(*text) : std::nullopt;
  }

  // The promise of every run: each file is where it was with its bytes, or in the Trash with its record
  // and an original in the bucket that reads back to its hash.
  void expectEveryFileSafe() {
    for (const auto& file : files) {
      SCOPED_TRACE(file.path.string());
      if (fs::exists(file.path)) {
        EXPECT_TRUE(readBytes(file.path) == file.plain);
        continue;
      }
      auto record = freedRecordOf(file);
      // A failed ASSERT leaves only this function: the remaining files go unchecked, and the
      // calling test continues.
      ASSERT_TRUE(record);
      EXPECT_EQ(record->file, file.id);
      ASSERT_TRUE(record->trash);
      EXPECT_TRUE(readBytes(*record->trash) == file.plain);
      auto row = sync::db::fileById(*lib.index, file.id);
      ASSERT_TRUE(row);
      // Size, hash and format version come from the index row, not from the LocalFile, so a row
      // that no longer fits the stored object shows up as well.
      stores::StoredOriginal original{file.id, row->originalBytes(), *row->sizeBytes(), *row->contentHash(),
                                      static_cast<int>(row->fileEncVersion())};
      EXPECT_EQ(stores::readsBackWhole(bucket.client(), *lib.index, *lib.crypto, original), true);
    }
  }
};

inline std::vector<std::optional<FreeReason>> reasonsOf(const FreeRunResult& result) {
  std::vector<std::optional<FreeReason>> reasons;
  for (const auto& outcome : result.outcomes)
    reasons.push_back(outcome.reason);
  return reasons;
}

// Runs a body on each real server there is; Apache only where it is installed.
inline void onEachBucket(const std::function<void(Bucket&)>& body) {
  {
    // Each server lives in its own block, so the first is gone before the second starts.
    S3Bucket s3;
    SCOPED_TRACE(s3.name());
    body(s3);
  }
  if (ombrel::testing::ApacheWebDav::available()) {
    ApacheBucket apache;
    SCOPED_TRACE(apache.name());
    body(apache);
  }
}

}  // namespace ombrel::cleanup::run_rig
