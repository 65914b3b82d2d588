#include "features/library/actions/library_metadata_writer.h"

#include <unordered_set>
#include <variant>
#include <vector>

#include "core/log/log.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/tables/files_g.h"

namespace ombrel {

namespace {

const ScopedLog& metadataLog() {
  static const ScopedLog log("metadata");
  return log;
}

// A newer app version wrote the metadata when its "v" is no number or a number above 1.
bool writtenByNewerVersion(const Json& metadata) {
  auto version = metadata.find("v");
  if (version == metadata.end()) return false;
  return !version->is_number() || version->get<double>() > 1;
}

// The stored metadata with the change laid over it, as compact text, or why nothing is to be written.
std::variant<MetadataWriteResult, std::string> changedMetadata(const std::optional<sync::db::FileRow>& row,
                                                               const MetadataChange& change) {
  if (!row || row->deletedHlc() || !row->metaJson()) return MetadataWriteResult::unavailable;
  auto stored = parseJson(*row->metaJson());
  if (!stored || !stored->is_object()) return MetadataWriteResult::unavailable;
  if (writtenByNewerVersion(*stored)) return MetadataWriteResult::tooNew;
  auto patch = change(*stored);
  if (!patch || !patch->is_object()) return MetadataWriteResult::unchanged;
  Json merged = *stored;
  for (const auto& [key, value] : patch->items())
    merged[key] = value;
  std::string text = compactJson(merged);
  if (text == compactJson(*stored)) return MetadataWriteResult::unchanged;
  return text;
}

}  // namespace

std::string fileObjectKey(const std::string& fileId, const char* part) {
  return "files/" + fileId + "/" + part;
}

LibraryMetadataWriter::LibraryMetadataWriter(LibraryParts parts)
    : parts_(std::move(parts)), uploads_([this] { sendQueued(); }) {}

LibraryMetadataWriter::~LibraryMetadataWriter() {
  stop();
}

void LibraryMetadataWriter::stop() {
  {
    std::lock_guard updating(updating_);
    stopped_ = true;
    stoppedWithin_ = true;
  }
  {
    // Records still queued when the library goes are lost: the index and the operation hold the change.
    std::lock_guard lock(queueMutex_);
    queue_.clear();
  }
  uploads_.stop();
  uploads_.waitIdle();
}

MetadataWriteResult LibraryMetadataWriter::update(const std::string& fileId, const MetadataChange& change) {
  auto writer = parts_.opWriter();
  std::lock_guard updating(updating_);
  if (stopped_) throw sync::db::LocalIndexClosed();
  // The row and its key in one visit to the database thread: every visit waits for a hand-over there.
  struct Stored {
    std::optional<sync::db::FileRow> row;
    crypto::GuardedKey fileKey;  // empty when no membership opens it
    bool keyed = false;
  };
  Stored read = parts_.db->call([&](sync::db::DbContext& context) {
    Stored out;
    out.row = sync::db::fileByIdIn(*parts_.db, context, fileId);
    if (!out.row || out.row->deletedHlc() || !out.row->metaJson()) return out;
    try {
      out.fileKey = parts_.crypto->fileKeyIn(*parts_.db, context, *out.row);
      out.keyed = true;
    } catch (const crypto::CryptoFailure&) {
      // Told as unavailable once the change shows there is something to write.
    }
    return out;
  });
  auto changed = changedMetadata(read.row, change);
  if (auto* result = std::get_if<MetadataWriteResult>(&changed)) return *result;
  const std::string& text = std::get<std::string>(changed);

  const std::string context = fileObjectKey(fileId, "meta");
  std::string sealedMeta;
  Bytes record;
  if (!read.keyed) return MetadataWriteResult::unavailable;
  try {
    // The key is wiped when `read` goes out of scope, whatever happens below.
    const crypto::GuardedKey& fileKey = read.fileKey;
    sealedMeta = base64Encode(crypto::sealBlob(asBytes(text), fileKey, context));
    Json envelope = Json::object();
    envelope["v"] = 1;
    envelope["fileKeyByMasterKey"] = crypto::wrapKey(fileKey, parts_.keys->masterKey()).toJson();
    envelope["meta"] = sealedMeta;
    record = parts_.crypto->sealOpLog(asBytes(compactJson(envelope)), context);
  } catch (const crypto::CryptoFailure&) {
    return MetadataWriteResult::unavailable;
  }
  auto op = std::make_shared<sync::FileMetaUpdated>();
  op->fileId = fileId;
  op->meta = sealedMeta;
  writer->write(std::move(op));
  bool due = false;
  {
    std::lock_guard lock(queueMutex_);
    queue_.emplace_back(fileId, std::move(record));
    due = uploadDue();
  }
  if (due) uploads_.request();
  return MetadataWriteResult::written;
}

MetadataWriteResult LibraryMetadataWriter::updateAtOnce(const std::string& fileId,
                                                        const MetadataChange& change) {
  auto writer = parts_.opWriter();
  std::lock_guard updating(updating_);
  if (stopped_) throw sync::db::LocalIndexClosed();
  PendingRecords pending;
  const MetadataWriteResult result = parts_.db->call([&](sync::db::DbContext& context) {
    return context.transaction([&] {
      // Any failure ends the whole transaction, so the op's own level needs no savepoint.
      context.flattenInnerLevels();
      return updateWithin(context, *writer, fileId, change, pending);
    });
  });
  sendAfterCommit(std::move(pending));
  return result;
}

MetadataWriteResult LibraryMetadataWriter::updateWithin(sync::db::DbContext& context, sync::OpWriter& writer,
                                                        const std::string& fileId,
                                                        const MetadataChange& change,
                                                        PendingRecords& pending) {
  if (stoppedWithin_) throw sync::db::LocalIndexClosed();
  auto row = sync::db::fileByIdIn(*parts_.db, context, fileId);
  auto changed = changedMetadata(row, change);
  if (auto* result = std::get_if<MetadataWriteResult>(&changed)) return *result;
  const std::string& text = std::get<std::string>(changed);

  const std::string objectKey = fileObjectKey(fileId, "meta");
  std::string sealedMeta;
  Bytes record;
  try {
    const crypto::GuardedKey fileKey = parts_.crypto->fileKeyIn(*parts_.db, context, *row);
    // Readable once for both uses: each change of its protection is a system call.
    const crypto::GuardedKey::ReadScope readable(fileKey);
    sealedMeta = base64Encode(crypto::sealBlob(asBytes(text), fileKey, objectKey));
    Json envelope = Json::object();
    envelope["v"] = 1;
    envelope["fileKeyByMasterKey"] = crypto::wrapKey(fileKey, parts_.keys->masterKey()).toJson();
    envelope["meta"] = sealedMeta;
    record = parts_.crypto->sealOpLog(asBytes(compactJson(envelope)), objectKey);
  } catch (const crypto::CryptoFailure&) {
    return MetadataWriteResult::unavailable;
  }
  auto op = std::make_shared<sync::FileMetaUpdated>();
  op->fileId = fileId;
  op->meta = sealedMeta;
  writer.writeWithin(context, std::move(op));
  pending.records.emplace_back(fileId, std::move(record));
  return MetadataWriteResult::written;
}

void LibraryMetadataWriter::sendAfterCommit(PendingRecords pending) {
  if (pending.records.empty()) return;
  bool due = false;
  {
    std::lock_guard lock(queueMutex_);
    if (stoppedWithin_) return;
    for (auto& record : pending.records)
      queue_.push_back(std::move(record));
    due = uploadDue();
  }
  if (due) uploads_.request();
}

bool LibraryMetadataWriter::uploadDue() const {
  return groups_ == 0 || queue_.size() >= kRecordGroup;
}

LibraryMetadataWriter::RecordGroup::RecordGroup(std::shared_ptr<LibraryMetadataWriter> writer)
    : writer_(std::move(writer)) {
  std::lock_guard lock(writer_->queueMutex_);
  ++writer_->groups_;
}

LibraryMetadataWriter::RecordGroup::~RecordGroup() {
  bool due = false;
  {
    std::lock_guard lock(writer_->queueMutex_);
    --writer_->groups_;
    due = writer_->groups_ == 0 && !writer_->queue_.empty();
  }
  if (due) writer_->uploads_.request();
}

void LibraryMetadataWriter::sendQueued() {
  for (;;) {
    std::deque<std::pair<std::string, Bytes>> batch;
    {
      std::lock_guard lock(queueMutex_);
      // What came during the last batch waits for its group to fill or end.
      if (queue_.empty() || !uploadDue()) return;
      batch.swap(queue_);
    }
    // One look at the index for every record queued so far, instead of one a record: a file deleted
    // meanwhile has its objects on their way out.
    std::unordered_set<std::string> gone;
    try {
      std::vector<std::string> ids;
      ids.reserve(batch.size());
      for (const auto& entry : batch)
        ids.push_back(entry.first);
      for (auto& id : sync::db::missingFileIds(*parts_.db, ids))
        gone.insert(std::move(id));
    } catch (...) {
      metadataLog().w("recovery record not updated", std::current_exception());
      continue;
    }
    for (const auto& [fileId, record] : batch) {
      // The library is going: what is left here is lost, as the records still queued are.
      if (uploads_.stopped()) return;
      if (gone.count(fileId)) continue;
      try {
        parts_.store->put(fileObjectKey(fileId, "meta"), record);
      } catch (...) {
        metadataLog().w("recovery record not updated", std::current_exception());
      }
    }
  }
}

void LibraryMetadataWriter::waitForUploads() {
  uploads_.waitIdle();
}

void PipelineMetadataWriter::update(const std::string& fileId, const std::function<Json(const Json&)>& edit) {
  auto result = writer_->update(fileId, [&](const Json& metadata) -> std::optional<Json> {
    Json patch = edit(metadata);
    if (patch.empty()) return std::nullopt;
    return patch;
  });
  if (result == MetadataWriteResult::unavailable)
    throw std::runtime_error("the file's metadata is unavailable");
}

}  // namespace ombrel
