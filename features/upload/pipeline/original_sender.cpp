/*
 * Encrypts an original and sends it to the object store. What fits in one part is encrypted in
 * memory and put in one call; anything larger goes through an encrypted copy on disk, sent as a
 * multipart upload or, where the store has no multipart but can stream, as one streamed put. For a
 * large file the copy is synced first, then its binding is saved, then the upload is opened and
 * each stored part recorded, so a later run can check the copy and the recorded upload against the
 * binding and send only the missing parts. The remaining functions abort, reset and sweep uploads
 * that will not be continued.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "core_base/src/path_names.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/public_access.h"
#include "core_storage/src/s3/multipart_etag.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/src/db/upload_tables.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/pipeline/file_identity.h"
#include "features/upload/pipeline/pipeline_log.h"
#include "features/upload/pipeline/upload_pipeline_run.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
namespace qs = sync::db::queue_status;
using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::kUploadPartBytes;

// Read size (1 MiB) for streamed puts and for checking an earlier copy.
constexpr size_t kSendChunk = 1 << 20;
// Progress is reported every 64 MiB while an earlier copy is checked.
constexpr int64_t kReportStep = 67'108'864;
// Upper limit of sending threads for one file; each part they send also needs one of `slots_`.
constexpr int kSendersPerFile = 4;
// Seven days, the age from which a failed row's multipart upload is given up.
constexpr int64_t kWeekMs = 604'800'000;
// Bytes written (2 MiB) before the kernel is asked to start putting them on disk.
constexpr int64_t kEarlyWriteBack = 2 << 20;

// Copies checked in this run of the application, by path, header, size and modification time.
std::mutex verifiedMutex;
// Guarded by verifiedMutex. A copy that is written again gets another modification time and so
// another entry, which means it is checked afresh.
std::set<std::string> verifiedTemps;

// A file descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The mode matters only when the call creates the file: then only the owner may read or write it.
// O_CLOEXEC keeps the descriptor from programs the process starts.
Fd openOrThrow(const fs::path& path, int flags, mode_t mode = 0600) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
  // Built in the return itself, as Fd can be neither copied nor moved.
  return Fd(fd);
}

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
size_t readAt(int fd, uint8_t* out, size_t size, int64_t offset) {
  size_t got = 0;
  while (got < size) {
    // Reads at an explicit offset, leaving the descriptor's own position alone. One call may give
    // less than asked, hence the loop.
    ssize_t n = ::pread(fd, out + got, size - got, offset + static_cast<int64_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read");
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Writes from the descriptor's current position and repeats until all bytes are taken, since one
// write may accept only some of them.
void writeAll(int fd, ByteView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    done += static_cast<size_t>(n);
  }
}

// Streams a file from an offset in chunks, for streamed puts.
class FileStream final : public storage::ByteStream {
 public:
  FileStream(const fs::path& path, int64_t offset) : fd_(openOrThrow(path, O_RDONLY)), offset_(offset) {}
  std::optional<Bytes> next() override {
    if (done_) return std::nullopt;
    Bytes chunk(kSendChunk);
    size_t got = readAt(fd_.get(), chunk.data(), chunk.size(), offset_);
    if (got == 0) {
      done_ = true;
      return std::nullopt;
    }
    // The last chunk is usually shorter than the buffer; without the cut, leftover zero bytes
    // would be sent.
    chunk.resize(got);
    offset_ += static_cast<int64_t>(got);
    return chunk;
  }
  void cancel() override { done_ = true; }

 private:
  Fd fd_;
  int64_t offset_;
  bool done_ = false;
};

// Rounds up: a file one byte longer than two full parts has three.
int64_t partCount(int64_t encryptedSize) {
  return (encryptedSize + kUploadPartBytes - 1) / kUploadPartBytes;
}

// Part numbers start at 1. With two full parts and one byte more, parts 1 and 2 have the full
// length and part 3 has length 1. A number beyond partCount would give zero or less, so callers
// check the range first.
int64_t partLength(int64_t number, int64_t encryptedSize) {
  return std::min(kUploadPartBytes, encryptedSize - (number - 1) * kUploadPartBytes);
}

// Modification time in microseconds, or 0 when the file cannot be examined.
int64_t modifiedMicros(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000 + info.st_mtim.tv_nsec / 1000;
}

// The header and size are taken from the caller, the modification time from the file itself at the
// moment of the call.
std::string copyFingerprint(const fs::path& path, ByteView header, int64_t size) {
  return path.string() + "|" + toHex(header) + "|" + std::to_string(size) + "|" +
         std::to_string(modifiedMicros(path));
}

// None when the file cannot be read or is shorter than a header, so callers treat both as no
// usable copy.
std::optional<Bytes> readHeader(const fs::path& path) {
  try {
    Fd fd = openOrThrow(path, O_RDONLY);
    Bytes header(crypto::kChunkedHeaderLength);
    if (readAt(fd.get(), header.data(), header.size(), 0) != header.size()) return std::nullopt;
    return header;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// Each part's size is stored beside its number and ETag, so that checkRecordedUpload can compare
// it with the length the part ought to have.
std::string partsText(const std::vector<std::pair<storage::PartEtag, int64_t>>& parts) {
  Json out = Json::array();
  for (const auto& [part, size] : parts)
    out.push_back(Json{{"n", part.partNumber}, {"e", part.etag}, {"s", size}});
  return compactJson(out);
}

// Reads the source once from its start: the plain bytes are hashed, their encrypted stream goes to `emit`.
// Answers the content hash. A file written to during the read throws UploadRetry("changing"): the hash of
// such a read proves nothing, as it describes a mix of states the file never had.
template <typename CheckStop, typename Emit>
std::string hashAndEncrypt(int fd, crypto::GuardedKey& key, CheckStop&& checkStop, Emit&& emit,
                           const std::function<void(int64_t)>& onRead = {}) {
  const FileIdentity before = identityOf(fd);
  ContentHasher hasher;
  crypto::ChunkedEncryptor encryptor(key);
  // The worker's own key stays readable while it encrypts: locking and unlocking it for every chunk stalls
  // the page faults of every other thread.
  crypto::GuardedKey::ReadScope readable(key);
  Bytes chunk(readBufferSize(fd));
  int64_t offset = 0;
  for (;;) {
    // Asked before each chunk, so a stop takes effect after at most one more buffer of work.
    checkStop();
    size_t got = readAt(fd, chunk.data(), chunk.size(), offset);
    if (got == 0) break;
    offset += static_cast<int64_t>(got);
    ByteView piece(chunk.data(), got);
    hasher.update(piece);
    encryptor.write(piece, emit);
    // Passes the total read so far, not the size of this piece.
    if (onRead) onRead(offset);
  }
  // Compared before the encryptor finishes, so a stream from a changed source never gets its
  // closing bytes.
  if (identityOf(fd) != before) throw UploadRetry("changing");
  encryptor.finish(emit);
  return hasher.finish();
}

}  // namespace

// An S3 store can break off a put when the row's signal fires, which reaches the caller as
// RowStopped. Other stores get a plain put with neither a signal nor a wire callback.
void UploadPipeline::putObject(RowRun& run, const std::string& key, ByteView bytes) {
  if (auto* s3 = dynamic_cast<storage::S3ObjectStore*>(&store_)) {
    try {
      s3->putWithSignal(key, bytes, &run.rowSignals->puts, onWire_);
    } catch (const storage::WriteAborted&) {
      throw RowStopped();
    }
    return;
  }
  store_.put(key, bytes);
}

// A file of exactly one part's size still goes the small way. Each way marks the row's status
// itself.
void UploadPipeline::sendOriginalStep(RowRun& run, const std::string& fileId) {
  if (run.encryptedSize <= kUploadPartBytes)
    sendSmallOriginal(run, fileId, run.encryptedSize);
  else
    sendLargeOriginal(run, fileId, run.encryptedSize);
}

std::pair<Bytes, std::string> UploadPipeline::encryptInMemory(RowRun& run, int64_t encryptedSize) {
  // The worker's own copy of the key, wiped when it leaves scope.
  crypto::GuardedKey key = run.fileKey.copy();
  Fd fd = openOrThrow(run.opened.path, O_RDONLY);
  Bytes out;
  out.reserve(static_cast<size_t>(encryptedSize));
  std::string hash = hashAndEncrypt(
      fd.get(), key, [&] { run.checkStop(); },
      [&](ByteView piece) {
        // A source that has grown would produce more than the expected size; this ends it before
        // the buffer grows past what was reserved.
        if (static_cast<int64_t>(out.size() + piece.size()) > encryptedSize) throw UploadRetry("changing");
        out.insert(out.end(), piece.begin(), piece.end());
      });
  return {std::move(out), std::move(hash)};
}

void UploadPipeline::sendSmallOriginal(RowRun& run, const std::string& fileId, int64_t encryptedSize) {
  // Encrypted in memory in a moment: the row is marked once for both steps, with its file id if it was not.
  if (!run.markedUploading) {
    sync::db::QueueColumns columns;
    columns.fileId = std::optional<std::string>(fileId);
    sync::db::setQueueStatus(db_, run.row.id(), qs::uploading, now(), columns);
  }
  stage(run, UploadPhase::encrypting, 0, encryptedSize);
  auto [bytes, hash] = encryptInMemory(run, encryptedSize);
  // Nothing has been sent yet, so a source that changed since it was hashed costs only this
  // encryption. Hash and length must both match before the put.
  if (hash != run.hash || static_cast<int64_t>(bytes.size()) != encryptedSize) throw UploadRetry("changing");
  run.checkStop();
  stage(run, UploadPhase::uploading, 0, encryptedSize);
  putObject(run, objectKey(fileId, "original"), bytes);
  progress(run, 0.9, encryptedSize);
}

// Encrypts the source into `copyPath`, flushes it to disk and answers the hash of the plain bytes.
// If anything fails, the unfinished copy is removed.
std::string UploadPipeline::encryptToFile(RowRun& run, const fs::path& copyPath,
                                          const std::function<void(int64_t)>& onRead, bool overSpare) {
  crypto::GuardedKey key = run.fileKey.copy();
  try {
    Fd in = openOrThrow(run.opened.path, O_RDONLY);
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // When a spare has been put in place, the file is opened without O_TRUNC and its old contents
    // are overwritten from the start.
    const bool overwriting = overSpare && spentCopies_.reuseAs(copyPath);
    Fd out = openOrThrow(copyPath, overwriting ? O_WRONLY | O_CREAT : O_WRONLY | O_CREAT | O_TRUNC);
    // The disk starts writing each few megabytes as they come, so the flush at the end waits only for the
    // last of them rather than for the whole copy.
    int64_t written = 0;
    // Where the range begins that has not yet been handed to the disk. sync_file_range only starts
    // the writing; the fsync below is what waits for it and reports failure.
    int64_t flushing = 0;
    std::string hash = hashAndEncrypt(
        in.get(), key, [&] { run.checkStop(); },
        [&](ByteView piece) {
          writeAll(out.get(), piece);
          written += static_cast<int64_t>(piece.size());
          if (written - flushing >= kEarlyWriteBack) {
            ::sync_file_range(out.get(), flushing, written - flushing, SYNC_FILE_RANGE_WRITE);
            flushing = written;
          }
        },
        onRead);
    // What a longer spare held past the copy's end goes.
    if (overwriting && ::ftruncate(out.get(), written) != 0)
      throw std::system_error(errno, std::generic_category(), "ftruncate");
    // The caller goes on to record this copy as complete, so the bytes have to be on disk before
    // the hash is returned.
    if (::fsync(out.get()) != 0) throw std::system_error(errno, std::generic_category(), "fsync");
    return hash;
  } catch (...) {
    // Takes an error code so that a failed removal cannot replace the exception being passed on.
    std::error_code ignored;
    fs::remove(copyPath, ignored);
    throw;
  }
}

// Tells whether a copy left by an earlier attempt is the encryption of the present source. Cheap
// comparisons with the binding come first; only a copy that passes them is decrypted in full and
// hashed.
bool UploadPipeline::verifyEarlierCopy(RowRun& run, const fs::path& copyPath) {
  const auto& binding = run.state.binding;
  if (!binding || binding->contentHash != run.hash) return false;
  if (binding->sourceSize != run.length) return false;
  // Compared only when both times are known; a missing time does not rule the copy out, since the
  // content hash still has to match.
  if (run.opened.modifiedMs && binding->sourceModifiedMs &&
      *run.opened.modifiedMs != *binding->sourceModifiedMs)
    return false;
  std::error_code error;
  auto size = fs::file_size(copyPath, error);
  if (error || static_cast<int64_t>(size) != binding->encryptedSize) return false;
  auto header = readHeader(copyPath);
  if (!header || *header != binding->header) return false;
  std::string fingerprint = copyFingerprint(copyPath, *header, binding->encryptedSize);
  {
    std::lock_guard lock(verifiedMutex);
    // Already decrypted and checked, or written, in this run of the application, so the full read
    // is skipped.
    if (verifiedTemps.count(fingerprint)) return true;
  }
  stage(run, UploadPhase::checking, 0, run.length);
  crypto::GuardedKey key = run.fileKey.copy();
  ContentHasher hasher;
  try {
    Fd fd = openOrThrow(copyPath, O_RDONLY);
    crypto::ChunkedDecryptor decryptor(key);
    auto emit = [&](ByteView plain) { hasher.update(plain); };
    Bytes chunk(kSendChunk);
    int64_t offset = 0;
    int64_t reported = 0;
    for (;;) {
      run.checkStop();
      size_t got = readAt(fd.get(), chunk.data(), chunk.size(), offset);
      if (got == 0) break;
      offset += static_cast<int64_t>(got);
      decryptor.write(ByteView(chunk.data(), got), emit);
      if (offset - reported >= kReportStep) {
        reported = offset;
        // The offset in the encrypted copy is scaled to the source's length. The product needs 128
        // bits: 100 GB times 100 GB is 10^22, while int64_t ends near 9.2 * 10^18.
        stage(run, UploadPhase::checking,
              static_cast<int64_t>(static_cast<__int128>(offset) * run.length / binding->encryptedSize),
              run.length);
      }
    }
    decryptor.finish(emit);
  } catch (const crypto::CryptoFailure&) {
    // A copy that does not decrypt merely counts as no match. Read errors are not caught here and
    // reach the caller.
    return false;
  }
  if (hasher.finish() != run.hash) return false;
  std::lock_guard lock(verifiedMutex);
  verifiedTemps.insert(fingerprint);
  return true;
}

// Gets a trustworthy encrypted copy, either the one from before or a new one, and hands it to
// sendCopy. A recorded multipart upload is continued only together with the copy its parts were
// cut from.
void UploadPipeline::sendLargeOriginal(RowRun& run, const std::string& fileId, int64_t encryptedSize) {
  const int64_t rowId = run.row.id();
  fs::path copyPath = tempDir_ / (fileId + ".bin");
  std::error_code error;
  auto copySize = fs::file_size(copyPath, error);
  bool haveCopy = !error;
  // Read again, so that the upload id and parts are those stored now and not those from when the
  // run began.
  auto current = sync::db::queueRowById(db_, rowId);
  if (current) run.row = *current;
  std::optional<std::string> uploadId = run.row.multipartUploadId();
  auto decoded = sync::db::decodeStoredParts(run.row.partsJson());
  std::sort(decoded.begin(), decoded.end(),
            [](const auto& a, const auto& b) { return a.first.partNumber < b.first.partNumber; });
  std::vector<storage::PartEtag> parts;
  // Runs parallel to `parts`; an entry is none where the stored record gives no size.
  std::vector<std::optional<int64_t>> sizes;
  for (const auto& [part, size] : decoded) {
    parts.push_back(part);
    sizes.push_back(size);
  }

  if (run.earlyCopy) haveCopy = false;  // this run's own encryption replaces whatever lies there
  if (haveCopy && static_cast<int64_t>(copySize) == encryptedSize && !verifyEarlierCopy(run, copyPath)) {
    pipelineLog(LogLevel::info, "an encrypted copy from before does not match; encrypting again");
    fs::remove(copyPath, error);
    haveCopy = false;
  } else if (haveCopy && static_cast<int64_t>(copySize) != encryptedSize) {
    // A copy of the wrong size is not deleted here, as the encryption below writes over it.
    haveCopy = false;
  }

  sync::db::QueueColumns columns;
  columns.fileId = std::optional<std::string>(fileId);
  columns.tempPath = std::optional<std::string>(copyPath.string());
  if (haveCopy) {
    if (uploadId) {
      auto reason = checkRecordedUpload(run, *uploadId, encryptedSize, parts, sizes);
      // An upload also disappears at the store once it is completed. If the object made of exactly
      // these parts is there, an earlier run finished sending it and nothing is left to do.
      if (reason && *reason == "gone at the store" && completedFromParts(fileId, parts, encryptedSize))
        return;
      if (reason) {
        pipelineLog(LogLevel::info, "a recorded multipart upload is not resumed: " + *reason);
        abortRecordedUpload(rowId, objectKey(fileId, "original"), *uploadId);
        uploadId.reset();
        parts.clear();
      }
    }
    run.checkStop();
    sync::db::setQueueStatus(db_, rowId, qs::uploading, now(), columns);
    sendCopy(run, fileId, copyPath, encryptedSize, uploadId, parts);
    return;
  }

  // All parts of one upload must come from the same encrypted copy. Without that copy the recorded
  // parts cannot be added to, so the upload is given up before encrypting again.
  if (uploadId) {
    abortRecordedUpload(rowId, objectKey(fileId, "original"), *uploadId);
    uploadId.reset();
    parts.clear();
  }
  sync::db::setQueueStatus(db_, rowId, qs::encrypting, now(), columns);
  fs::create_directories(tempDir_);
  stage(run, UploadPhase::encrypting, 0, encryptedSize);
  std::string hash;
  if (run.earlyCopy) {
    // Encrypted while it was hashed: the copy holds exactly the hashed bytes.
    fs::rename(*run.earlyCopy, copyPath, error);
    run.earlyCopy.reset();
    if (error) throw UploadFail("io");
    hash = run.hash;
  } else {
    CancelToken tickerStop;
    // While this thread encrypts, the ticker reports the size of the copy once a second, until the
    // token is cancelled and sleepFor returns true.
    std::thread ticker([&, tickerStop] {
      while (!clock_.sleepFor(std::chrono::seconds(1), &tickerStop)) {
        std::error_code ignored;
        auto size = fs::file_size(copyPath, ignored);
        if (!ignored) stage(run, UploadPhase::encrypting, static_cast<int64_t>(size), encryptedSize);
      }
    });
    try {
      hash = encryptToFile(run, copyPath);
    } catch (...) {
      // The ticker must be joined before the exception leaves: destroying a thread that is still
      // joinable ends the process.
      tickerStop.cancel();
      ticker.join();
      throw;
    }
    tickerStop.cancel();
    ticker.join();
  }
  // The source may have changed between hashing and this encryption; such a copy must not be bound
  // to the earlier hash.
  if (hash != run.hash) {
    fs::remove(copyPath, error);
    throw UploadRetry("changing");
  }
  // Taken from the finished file, so the binding describes what really lies on disk.
  auto header = readHeader(copyPath);
  auto size = fs::file_size(copyPath, error);
  if (!header || error || static_cast<int64_t>(size) != encryptedSize) throw UploadFail("io");
  UploadBinding binding;
  binding.header = *header;
  binding.encryptedSize = encryptedSize;
  binding.sourceSize = run.length;
  binding.sourceModifiedMs = run.opened.modifiedMs;
  binding.contentHash = run.hash;
  run.state.binding = binding;
  // Saved before anything is sent: verifyEarlierCopy and checkRecordedUpload accept nothing
  // without a binding.
  run.state.save(db_, rowId);
  {
    std::lock_guard lock(verifiedMutex);
    // Encrypted and compared just now, so a retry in this run of the application need not decrypt
    // the copy to check it.
    verifiedTemps.insert(copyFingerprint(copyPath, *header, encryptedSize));
  }
  run.checkStop();
  sync::db::setQueueStatus(db_, rowId, qs::uploading, now(), columns);
  sendCopy(run, fileId, copyPath, encryptedSize, std::nullopt, {});
}

// Answers why the recorded upload cannot be continued, or none when it can. The local record is
// checked first against the binding and the part layout, then against the store's own list if
// there is one. `run.state.fileId` must be set.
std::optional<std::string> UploadPipeline::checkRecordedUpload(
    RowRun& run, const std::string& uploadId, int64_t encryptedSize,
    const std::vector<storage::PartEtag>& parts, const std::vector<std::optional<int64_t>>& sizes) {
  const auto& binding = run.state.binding;
  const std::string key = objectKey(*run.state.fileId, "original");
  std::optional<std::vector<storage::StoredPart>> listed;
  auto* lister = dynamic_cast<storage::PublicAccess*>(&store_);
  // The store is asked only when the binding names this very upload; otherwise the answer is
  // already no.
  if (lister && binding && binding->uploadId == uploadId) {
    try {
      listed = lister->listParts(key, uploadId);
    } catch (const storage::ObjectNotFound&) {
      return std::string("gone at the store");
    } catch (const storage::StoreException& e) {
      // A passing failure is thrown on, so that a short outage does not throw away a good upload.
      // For other errors the list is simply missing and the local checks decide.
      if (e.retryable()) throw;
      if (e.code() == "NoSuchUpload") return std::string("gone at the store");
      pipelineLog(LogLevel::info,
                  std::string("parts not listed: ") + e.className() + " " + e.code().value_or(e.message()));
    }
  }
  if (!binding || binding->uploadId != uploadId) return std::string("no record ties it to this encryption");
  if (binding->partSize != kUploadPartBytes) return std::string("cut in another part size");
  int64_t count = partCount(encryptedSize);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].partNumber < 1 || parts[i].partNumber > count) return std::string("a part outside the file");
    if (sizes[i] && *sizes[i] != partLength(parts[i].partNumber, encryptedSize))
      return std::string("a part of another length");
  }
  // A store that limits an upload's lifetime gets a margin of one seventh: with seven days, an
  // upload is resumed until it is six days old. One without a recorded time counts as too old.
  auto lifetime = storage::capabilitiesOf(store_).uploadLifetime;
  if (lifetime) {
    int64_t keepMs = static_cast<int64_t>(lifetime->count()) * 1000;
    if (!binding->recordedAtMs || now() - *binding->recordedAtMs > keepMs * 6 / 7)
      return std::string("too old for the store to keep");
  }
  // Each recorded part must be at the store with the same length and ETag. Parts that only the
  // store lists are ignored and will be sent again.
  if (listed) {
    for (const auto& part : parts) {
      auto it = std::find_if(listed->begin(), listed->end(),
                             [&](const auto& stored) { return stored.partNumber == part.partNumber; });
      if (it == listed->end()) return std::string("a part missing at the store");
      if (it->size != partLength(part.partNumber, encryptedSize))
        return std::string("a part of another length at the store");
      if (storage::normalizeEtag(it->etag) != storage::normalizeEtag(part.etag))
        return std::string("a part with another ETag at the store");
    }
  }
  return std::nullopt;
}

// Tells whether the finished object is already at the store. It must have the full size and the
// ETag that follows from the recorded parts, which requires a record of every part.
bool UploadPipeline::completedFromParts(const std::string& fileId,
                                        const std::vector<storage::PartEtag>& parts, int64_t encryptedSize) {
  if (static_cast<int64_t>(parts.size()) != partCount(encryptedSize)) return false;
  std::set<int> numbers;
  for (const auto& part : parts)
    numbers.insert(part.partNumber);
  // Catches repeated numbers: parts 1, 2, 2 have the right count for a file of three parts but
  // lack the third.
  if (numbers.size() != parts.size()) return false;
  auto expected = storage::multipartEtag(parts);
  if (!expected) return false;
  auto info = store_.head(objectKey(fileId, "original"));
  return info && info->size == encryptedSize && storage::sameEtag(info->etag, *expected);
}

// Sends the finished copy, continuing `uploadId` with the `recorded` parts if it is given. The
// caller must have checked both with checkRecordedUpload, because the lengths of recorded parts
// are computed here, not read.
void UploadPipeline::sendCopy(RowRun& run, const std::string& fileId, const fs::path& copyPath,
                              int64_t encryptedSize, std::optional<std::string> uploadId,
                              std::vector<storage::PartEtag> recorded) {
  const int64_t rowId = run.row.id();
  const std::string key = objectKey(fileId, "original");
  auto caps = storage::capabilitiesOf(store_);
  auto* streaming = dynamic_cast<storage::StreamingStore*>(&store_);
  if (!caps.multipart && streaming) {
    int64_t sent = 0;
    storage::PutStreamOptions options;
    options.abort = &run.rowSignals->stop;
    options.onSent = [&](int64_t n) {
      // `n` is the number of bytes since the last call, so the total is kept here.
      sent += n;
      progress(run, 0.1 + 0.8 * std::min(1.0, static_cast<double>(sent) / static_cast<double>(encryptedSize)),
               n);
      stage(run, UploadPhase::uploading, sent, encryptedSize);
      if (onWire_) onWire_(n);
    };
    try {
      streaming->putStream(
          key, encryptedSize,
          [&](int64_t start) {
            // The store may ask for the stream from another offset; the total is set to it, so
            // bytes sent again are not counted twice.
            sent = start;
            return std::make_unique<FileStream>(copyPath, start);
          },
          options);
    } catch (const storage::WriteAborted&) {
      // Lets a requested stop surface as such; an abort with no stop behind it is thrown on.
      run.checkStop();
      throw;
    }
    run.checkStop();
    return;
  }

  // Noted now, because `uploadId` is filled in below for a new upload too, and the error handling
  // has to tell the two apart.
  const bool resumed = uploadId.has_value();
  try {
    std::vector<std::pair<storage::PartEtag, int64_t>> stored;
    if (!uploadId) {
      uploadId = store_.createMultipartUpload(key);
      recorded.clear();
      // Ties the upload to this encryption and notes its time; without both, a later run would
      // refuse to resume it.
      if (run.state.binding) run.state.binding = run.state.binding->withUpload(*uploadId, now());
      std::string stateText = compactJson(run.state.toJson());
      db_.call([&](DbContext& context) {
        // The state and the row change together, so the row never names an upload that its binding
        // does not know.
        context.transaction([&] {
          context.execute("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)",
                          {DbValue(UploadState::key(rowId)), DbValue(stateText)});
          context.execute(
              "UPDATE upload_queue SET status = 'uploading', updated_ms = ?, multipart_upload_id = ?, "
              "parts_json "
              "= '[]' WHERE id = ?",
              {DbValue(now()), DbValue(*uploadId), DbValue(rowId)});
        });
      });
    }
    for (const auto& part : recorded)
      stored.emplace_back(part, partLength(part.partNumber, encryptedSize));
    const int64_t count = partCount(encryptedSize);
    int64_t storedBytes = 0;
    std::set<int> have;
    for (const auto& [part, size] : stored) {
      // A part number that occurs twice adds its bytes only once.
      if (have.insert(part.partNumber).second) storedBytes += size;
    }
    stage(run, UploadPhase::uploading, storedBytes, encryptedSize);
    std::vector<int> missing;
    // With four parts of which 1 and 3 are stored, 2 and 4 remain, and two threads are started
    // below.
    for (int n = 1; n <= count; ++n)
      if (!have.count(n)) missing.push_back(n);

    // Guards `nextMissing`, `failure`, `stored` and `storedBytes`, which the senders share.
    // `missing` is not changed while they run.
    std::mutex mutex;
    size_t nextMissing = 0;
    std::exception_ptr failure;
    auto* s3 = dynamic_cast<storage::S3ObjectStore*>(&store_);
    auto sender = [&] {
      try {
        // Each sender has its own descriptor and buffer, so reading a part needs no lock.
        Fd fd = openOrThrow(copyPath, O_RDONLY);
        Bytes buffer;
        for (;;) {
          // Waits for a slot before choosing a part, so a waiting thread does not hold back a part
          // that another could send.
          slots_.acquire();
          int number = 0;
          {
            std::lock_guard lock(mutex);
            if (run.rowSignals->stop.aborted() || failure || nextMissing >= missing.size()) {
              slots_.release();
              return;
            }
            number = missing[nextMissing++];
          }
          try {
            int64_t length = partLength(number, encryptedSize);
            buffer.resize(static_cast<size_t>(length));
            if (readAt(fd.get(), buffer.data(), buffer.size(), (number - 1) * kUploadPartBytes) !=
                buffer.size())
              throw UploadFail("io");
            storage::PartEtag etag =
                s3 ? s3->uploadPart(key, *uploadId, number, buffer, &run.rowSignals->stop, onWire_)
                   : store_.uploadPart(key, *uploadId, number, buffer);
            slots_.release();
            std::lock_guard lock(mutex);
            stored.emplace_back(etag, length);
            // Parts finish in any order, but S3 wants them in ascending order when the upload is
            // completed.
            std::sort(stored.begin(), stored.end(),
                      [](const auto& a, const auto& b) { return a.first.partNumber < b.first.partNumber; });
            storedBytes += length;
            std::string text = partsText(stored);
            // Written under the lock after each part, so an older list can never overwrite a newer
            // one, and a restart loses only parts still on their way.
            db_.call([&](DbContext& context) {
              context.execute(
                  "UPDATE upload_queue SET status = 'uploading', updated_ms = ?, parts_json = ? WHERE id = ?",
                  {DbValue(now()), DbValue(text), DbValue(rowId)});
            });
            // Sending covers the span from 0.1 to 0.9: three of four parts stored gives 0.7.
            progress(run, 0.1 + 0.8 * static_cast<double>(stored.size()) / static_cast<double>(count),
                     length);
            stage(run, UploadPhase::uploading, storedBytes, encryptedSize);
          } catch (const storage::WriteAborted&) {
            // An aborted part is no failure of its own; the thread just ends, and the check after
            // the join deals with the stop.
            slots_.release();
            return;
          } catch (...) {
            slots_.release();
            throw;
          }
        }
      } catch (...) {
        // No exception may leave a thread's function, so the first one is kept for the calling
        // thread. The other senders see it before they take their next part.
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
      }
    };
    std::vector<std::thread> senders;
    // With nothing missing no thread starts, and a resumed upload whose parts are all stored goes
    // straight to completion.
    int senderCount = static_cast<int>(std::min<size_t>(kSendersPerFile, missing.size()));
    for (int i = 0; i < senderCount; ++i)
      senders.emplace_back(sender);
    for (auto& thread : senders)
      thread.join();
    // Thrown only after all joins, since the threads use local variables of this call.
    if (failure) std::rethrow_exception(failure);
    // After a stop some parts may be missing, so this has to come before the upload is completed.
    run.checkStop();
    std::vector<storage::PartEtag> all;
    for (const auto& [part, size] : stored)
      all.push_back(part);
    store_.completeMultipartUpload(key, *uploadId, all);
  } catch (const storage::StoreException& e) {
    // A passing error leaves the upload and its record in place for the next attempt. Without an
    // id none was created, and there is nothing to abort.
    if (e.retryable() || !uploadId) throw;
    abortRecordedUpload(rowId, key, *uploadId);
    // A resumed upload may have failed because of its old parts, so the row is tried again, now
    // without them. A new upload's error goes on unchanged.
    if (resumed) throw UploadRetry("store");
    throw;
  }
}

// Clears the upload from the row before asking the store, so an interruption in between cannot
// leave the row pointing at an aborted upload. Errors from the store are swallowed, as the caller
// goes on without the upload either way.
void UploadPipeline::abortRecordedUpload(int64_t rowId, const std::string& key, const std::string& uploadId) {
  sync::db::QueueColumns columns;
  columns.multipartUploadId = std::optional<std::string>();
  columns.partsJson = std::optional<std::string>();
  sync::db::setQueueStatus(db_, rowId, qs::uploading, now(), columns);
  try {
    store_.abortMultipartUpload(key, uploadId);
  } catch (const std::exception&) {
  }
}

void UploadPipeline::resetUpload(const sync::db::UploadQueueRow& row, const UploadState& state) {
  // The id becomes part of a file path and of object keys, so anything but a plain name is kept
  // away from both.
  if (state.fileId && isPlainEntryName(*state.fileId)) {
    auto current = sync::db::queueRowById(db_, row.id());
    // The stored row may have gained an upload id since the caller read its own; that one is used
    // only when the row is gone.
    const auto& latest = current ? *current : row;
    if (latest.multipartUploadId())
      abortRecordedUpload(row.id(), objectKey(*state.fileId, "original"), *latest.multipartUploadId());
    std::error_code ignored;
    fs::remove(tempDir_ / (*state.fileId + ".bin"), ignored);
    purgeObjects(*state.fileId);
  }
  // Runs even when there is no usable file id, so the row's upload state is cleared in any case.
  sync::db::clearUploadState(db_, row.id());
}

// Removes the original, both thumbnails and the metadata object of a file. A store error is only
// logged, so it does not stop the reset.
void UploadPipeline::purgeObjects(const std::string& fileId) {
  try {
    store_.deleteMany({objectKey(fileId, "original"), objectKey(fileId, "thumb_s"),
                       objectKey(fileId, "thumb_l"), objectKey(fileId, "meta")});
  } catch (const storage::StoreException&) {
    pipelineLog(LogLevel::warning, "removing an abandoned upload failed",
                exceptionType(std::current_exception()));
  }
}

// Gives up the multipart uploads of failed rows that can no longer be resumed, and answers the
// file ids of those left in place, whose encrypted copies are still needed.
std::set<std::string> UploadPipeline::sweepFailedMultiparts() {
  std::set<std::string> kept;
  auto rows = db_.call([&](DbContext& context) {
    std::vector<sync::db::UploadQueueRow> out;
    for (auto& row : context.select(
             "SELECT * FROM upload_queue WHERE status = 'failed' AND multipart_upload_id IS NOT NULL"))
      out.push_back(db_.uploadQueue().map(std::move(row)));
    return out;
  });
  for (const auto& row : rows) {
    const auto& fileId = row.fileId();
    bool usable = fileId && isPlainEntryName(*fileId);
    // Without the encrypted copy the missing parts cannot be produced, so the upload is worth
    // nothing even if it is recent.
    bool copyThere = usable && fs::exists(tempDir_ / (*fileId + ".bin"));
    if (row.updatedMs() <= now() - kWeekMs || !usable || !copyThere) {
      db_.call([&](DbContext& context) {
        // As in abortRecordedUpload, the row lets go of the upload before the store is asked; here
        // its status stays failed.
        context.execute("UPDATE upload_queue SET multipart_upload_id = NULL, parts_json = NULL WHERE id = ?",
                        {DbValue(row.id())});
      });
      if (usable) {
        try {
          store_.abortMultipartUpload(objectKey(*fileId, "original"), *row.multipartUploadId());
        } catch (const std::exception&) {
          pipelineLog(LogLevel::info,
                      "a failed row's upload was not aborted: " + exceptionType(std::current_exception()));
        }
      }
    } else {
      kept.insert(*fileId);
    }
  }
  return kept;
}

}  // namespace ombrel
