/*
 * Samples the library's bucket and counts what is absent, does not open or differs from the index.
 * One pass runs the history check, then the index manifests, then randomly drawn files, which go
 * through separate readers for thumbnails, whole originals and large originals in part. The file
 * readers add to one shared FileTally that becomes findings at the end. Absent or damaged objects
 * are counted and the pass goes on, whereas other store errors end it with no result.
 */
#include "features/background/health/library_health_check.h"

#include <random>

#include "core/read_back/read_back.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/table.h"
#include "features/library/originals/chunk_layout.h"

namespace ombrel::background {

using storage::ObjectNotFound;
using storage::StoreException;

namespace {

// Files a check may sample: live, out of the trash, with metadata and a creation clock value.
constexpr const char* kSampleableFiles =
    "deleted_hlc IS NULL AND trashed_ms IS NULL AND meta_json IS NOT NULL AND created_hlc <> ''";

// Any integer "v" will do. This shows that the opened text is a versioned JSON object, not that
// this build supports the version.
bool healthJsonHasIntegerVersion(ByteView plain) {
  auto json = parseJson(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  if (!json || !json->is_object()) return false;
  auto version = json->find("v");
  return version != json->end() && isJsonInteger(*version);
}

}  // namespace

// The read counters rise before the outcome is known, so they include objects that turn out
// missing and can serve as the "of" in a finding.
struct LibraryHealthCheck::FileTally {
  int64_t thumbsSmall = 0;
  int64_t thumbsLarge = 0;
  int64_t thumbMissing = 0;
  int64_t thumbUnreadable = 0;
  // Size lookups of originals, which download nothing.
  int64_t heads = 0;
  int64_t originals = 0;
  int64_t parts = 0;
  int64_t originalMissing = 0;
  int64_t wrongSize = 0;
  int64_t originalUnreadable = 0;
  int64_t bytes = 0;
};

// Greedy in the given order, not a best fit. With the default total of 25,165,824 and sizes of
// 16,000,000, 12,000,000 and 5,000,000, the first is taken, the second would reach 28,000,000 and
// is passed over, and the third fits at 21,000,000.
std::vector<SampledFile> pickWholeOriginals(const std::vector<SampledFile>& candidates,
                                            const HealthBudget& budget) {
  std::vector<SampledFile> taken;
  int64_t total = 0;
  for (const auto& candidate : candidates) {
    if (static_cast<int64_t>(taken.size()) >= budget.originals) break;
    if (total + candidate.originalBytes > budget.originalsTotalBytes) continue;
    total += candidate.originalBytes;
    taken.push_back(candidate);
  }
  return taken;
}

// clock_ is bound from deps_, not from the moved-out parameter, so deps_ has to stay declared
// before clock_ in the class.
LibraryHealthCheck::LibraryHealthCheck(Deps deps)
    : deps_(std::move(deps)), clock_(deps_.clock ? *deps_.clock : SystemClock::instance()) {
  if (!deps_.random) {
    // Held by shared pointer because the function is copied into the history check, and its copies
    // must go on drawing from one sequence.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    deps_.random = [engine](int64_t bound) {
      // A bound of zero or less gives 0, which also avoids a modulo by zero.
      return bound <= 0 ? 0 : static_cast<int64_t>((*engine)() % static_cast<uint64_t>(bound));
    };
  }
}

// Cancellation is tested outside the try block, so the catch-all meant for listeners cannot
// swallow it. A listener therefore cannot stop the check by throwing; the cancel token does that.
void LibraryHealthCheck::step(const std::function<void(const HealthStep&)>& onStep, HealthStep value) {
  deps_.cancel.throwIfCancelled();
  if (!onStep) return;
  try {
    onStep(value);
  } catch (...) {
    // A listener's failure is not the check's.
  }
}

HealthResult LibraryHealthCheck::check(const std::function<void(const HealthStep&)>& onStep) {
  try {
    step(onStep, {"Reading the newest snapshot", 0, 0});
    // Progress goes through step, so a cancelled token also throws out of the history check's own
    // callback.
    const auto report = deps_.history(deps_.random, [&](int64_t done, int64_t total) {
      step(onStep, {"Reading the history", done, total});
    });

    step(onStep, {"Opening the indexes", 0, 0});
    int64_t indexUnreadable = 0;
    int64_t indexBytes = 0;
    const int64_t indexes = checkIndexManifests(indexUnreadable, indexBytes);

    const auto& budget = deps_.budget;
    const auto thumbFiles = sampleFiles(std::string(kSampleableFiles), budget.thumbnails);
    // Draws up to 8 candidates, more than the default budget of 2, so that pickWholeOriginals has
    // others to turn to when one does not fit the total. Hash and plain size must be present
    // because checkWholeOriginal compares against both.
    const auto candidates = sampleFiles(
        std::string(kSampleableFiles) +
            " AND original_bytes >= 1 AND original_bytes <= " + std::to_string(budget.originalMaxBytes) +
            " AND file_enc_version IN (1, 2) AND content_hash IS NOT NULL AND "
            "content_hash <> '' AND size_bytes IS NOT NULL",
        8);
    const auto wholes = pickWholeOriginals(candidates, budget);
    // Strictly greater than the limit: with the default budget an original of exactly 16,777,216
    // bytes can be read whole and one a byte larger only in part, so the two samples do not
    // overlap. Changing one limit alone opens a gap or an overlap.
    const auto partFiles =
        sampleFiles(std::string(kSampleableFiles) + " AND original_bytes > " +
                        std::to_string(budget.largeFromBytes) + " AND file_enc_version = 2",
                    budget.largeOriginals);
    // Counts sampled entries rather than distinct files; a file drawn for its thumbnails and again
    // as an original counts twice.
    const int64_t total = static_cast<int64_t>(thumbFiles.size() + wholes.size() + partFiles.size());
    int64_t done = 0;
    step(onStep, {"Opening photos", done, total});
    FileTally tally;
    for (size_t i = 0; i < thumbFiles.size(); ++i) {
      checkThumbnails(thumbFiles[i], static_cast<int64_t>(i), tally);
      step(onStep, {"Opening photos", ++done, total});
    }
    for (const auto& file : wholes) {
      checkWholeOriginal(file, tally);
      step(onStep, {"Opening photos", ++done, total});
    }
    for (const auto& file : partFiles) {
      checkPartOriginal(file, tally);
      step(onStep, {"Opening photos", ++done, total});
    }

    HealthResult result;
    result.findings = report.findings();
    // indexes holds just the manifests that opened, so the total is the sum of both: 1 unreadable
    // and 3 opened are reported as 1 of 4.
    if (indexUnreadable > 0)
      result.findings.push_back(
          {HealthFault::indexManifestUnreadable, indexUnreadable, indexUnreadable + indexes, {}});
    const int64_t thumbReads = tally.thumbsSmall + tally.thumbsLarge;
    const int64_t originalsRead = tally.originals + tally.parts;
    auto add = [&](HealthFault fault, int64_t count, int64_t of) {
      if (count > 0) result.findings.push_back({fault, count, of, {}});
    };
    add(HealthFault::thumbnailMissing, tally.thumbMissing, thumbReads);
    add(HealthFault::thumbnailUnreadable, tally.thumbUnreadable, thumbReads);
    // Each fault is measured against the reads able to reveal it. A missing original shows in a
    // size lookup or a read, so 48 lookups, 2 whole reads and 1 part read give 51. A wrong size
    // shows only in lookups, and bad content only in reads.
    add(HealthFault::originalMissing, tally.originalMissing, tally.heads + originalsRead);
    add(HealthFault::originalWrongSize, tally.wrongSize, tally.heads);
    add(HealthFault::originalUnreadable, tally.originalUnreadable, originalsRead);
    auto& s = result.sampled;
    s.chunks = report.chunksRead;
    s.batches = report.batchesRead();
    s.indexes = indexes;
    s.thumbs = tally.thumbsSmall;
    s.large = tally.thumbsLarge;
    s.originals = tally.originals;
    s.parts = tally.parts;
    s.heads = tally.heads;
    s.bytes = report.bytesRead + indexBytes + tally.bytes;
    result.checkedMs = clock_.nowMs();
    result.writeBackHelps = report.writeBackHelps();
    return result;
  } catch (const StoreException& error) {
    // Keeps the original exception so that a caller can rethrow or inspect it. Cancellation and
    // database errors are not caught here unless they are store errors.
    throw HealthUnreachable(std::current_exception(), error.className());
  }
}

// Walks two levels, kinds under "ml/" and versions under each kind, and opens the manifest of each
// version. Returns the number that opened and adds to the two reference arguments, which the
// caller must start at zero.
int64_t LibraryHealthCheck::checkIndexManifests(int64_t& unreadable, int64_t& bytes) {
  auto& store = *deps_.store;
  auto prefixesOf = [&](const std::string& prefix) {
    std::vector<std::string> found;
    storage::ListOptions options;
    // With a delimiter the store groups keys into prefixes that end in "/", so a found prefix can
    // be listed again or extended with "manifest" as it stands.
    options.delimiter = "/";
    for (;;) {
      deps_.cancel.throwIfCancelled();
      auto page = store.list(prefix, options);
      found.insert(found.end(), page.commonPrefixes.begin(), page.commonPrefixes.end());
      // Also stops when a truncated page names no place to continue, since asking again from the
      // same start would loop forever.
      if (!page.truncated || !page.nextStartAfter) break;
      options.startAfter = page.nextStartAfter;
    }
    return found;
  };
  int64_t opened = 0;
  for (const auto& kind : prefixesOf("ml/"))
    for (const auto& version : prefixesOf(kind)) {
      deps_.cancel.throwIfCancelled();
      const std::string key = version + "manifest";
      Bytes sealed;
      try {
        sealed = store.get(key);
      } catch (const ObjectNotFound&) {
        // A version without a manifest counts neither as opened nor as unreadable.
        continue;
      }
      bytes += static_cast<int64_t>(sealed.size());
      bool readable = false;
      try {
        // A failure to decrypt leaves readable false, the same outcome as a message that opens but
        // holds no versioned JSON.
        readable = healthJsonHasIntegerVersion(deps_.crypto->openMessage(sealed, key));
      } catch (const crypto::CryptoFailure&) {
      }
      (readable ? opened : unreadable) += 1;
    }
  return opened;
}

std::vector<SampledFile> LibraryHealthCheck::sampleFiles(const std::string& where, int64_t limit) {
  // A zero or negative budget switches the sample off without touching the database.
  if (limit <= 0) return {};
  // The conditions are this file's own text; only the limit comes from the budget.
  const std::string sql =
      "SELECT id, original_bytes, thumb_s_bytes, thumb_l_bytes, file_enc_version, content_hash, size_bytes "
      "FROM files WHERE " +
      where + " ORDER BY RANDOM() LIMIT ?";
  return deps_.db->call([&](sync::db::DbContext& context) {
    std::vector<SampledFile> files;
    for (const auto& row : context.select(sql, {sync::db::DbValue(limit)})) {
      SampledFile file;
      file.id = sync::db::convertText(row.at(0));
      file.originalBytes = sync::db::convertInteger(row.at(1), "original_bytes");
      file.thumbSmallBytes = sync::db::convertInteger(row.at(2), "thumb_s_bytes");
      file.thumbLargeBytes = sync::db::convertInteger(row.at(3), "thumb_l_bytes");
      file.fileEncVersion = static_cast<int>(sync::db::convertInteger(row.at(4), "file_enc_version"));
      // Nulls keep the defaults of an empty hash and zero size. That is harmless for the thumbnail
      // and part samples, which use neither field.
      if (!sync::db::isNull(row.at(5))) file.contentHash = sync::db::convertText(row.at(5));
      if (!sync::db::isNull(row.at(6))) file.plainBytes = sync::db::convertInteger(row.at(6), "size_bytes");
      files.push_back(std::move(file));
    }
    return files;
  });
}

void LibraryHealthCheck::checkThumbnails(const SampledFile& file, int64_t number, FileTally& tally) {
  auto& store = *deps_.store;
  // Fetched on first need and shared by both sizes, so a file whose thumbnails are missing costs
  // no key lookup.
  std::optional<crypto::GuardedKey> key;
  auto readThumb = [&](const char* part, int64_t& counter) {
    deps_.cancel.throwIfCancelled();
    const std::string objectKey = "files/" + file.id + "/" + part;
    counter += 1;
    Bytes sealed;
    try {
      sealed = store.get(objectKey);
    } catch (const ObjectNotFound&) {
      tally.thumbMissing += 1;
      return;
    }
    tally.bytes += static_cast<int64_t>(sealed.size());
    try {
      if (!key) key = deps_.crypto->fileKey(*deps_.db, file.id);
      crypto::openBlob(sealed, *key, objectKey);
    } catch (const crypto::CryptoFailure&) {
      tally.thumbUnreadable += 1;
    }
  };
  if (file.thumbSmallBytes >= 1) readThumb("thumb_s", tally.thumbsSmall);
  // number is the file's place in the sample, so a budget of 6 allows the large thumbnail for
  // places 0 to 5 only, and just where the index records one.
  if (file.thumbLargeBytes >= 1 && number < deps_.budget.largeThumbnails)
    readThumb("thumb_l", tally.thumbsLarge);
  if (file.originalBytes > 0) {
    deps_.cancel.throwIfCancelled();
    // Compares the stored size with the index's without downloading. A missing object is counted
    // as missing and not also as the wrong size.
    auto head = store.head("files/" + file.id + "/original");
    if (!head)
      tally.originalMissing += 1;
    else if (head->size != file.originalBytes)
      tally.wrongSize += 1;
    tally.heads += 1;
  }
}

// Streams the original through readBack, which yields the hash and length of the content to
// compare with the index. The file must come from the candidates query, which guarantees that both
// values are recorded.
void LibraryHealthCheck::checkWholeOriginal(const SampledFile& file, FileTally& tally) {
  const std::string objectKey = "files/" + file.id + "/original";
  tally.originals += 1;
  std::unique_ptr<storage::ByteStream> stream;
  try {
    stream = deps_.store->openRead(objectKey);
    auto key = deps_.crypto->fileKey(*deps_.db, file.id);
    const auto digest = readBack([&](std::span<uint8_t> out) { return stream->readInto(out); }, key,
                                 file.fileEncVersion, [&] { deps_.cancel.throwIfCancelled(); });
    // Adds the recorded size, and only once the read has finished, so a read that fails midway
    // adds nothing.
    tally.bytes += file.originalBytes;
    if (digest.contentHash != file.contentHash || digest.plainBytes != file.plainBytes)
      tally.originalUnreadable += 1;
  } catch (const ObjectNotFound&) {
    tally.originalMissing += 1;
  } catch (const crypto::CryptoFailure&) {
    tally.originalUnreadable += 1;
  }
}

// Tests a large original by its header, first chunk and last chunk, which keeps the download
// small. Damage in the middle chunks goes unnoticed.
void LibraryHealthCheck::checkPartOriginal(const SampledFile& file, FileTally& tally) {
  deps_.cancel.throwIfCancelled();
  const std::string objectKey = "files/" + file.id + "/original";
  auto& store = *deps_.store;
  tally.parts += 1;
  auto readExactly = [&](int64_t from, int64_t to) {
    // to is exclusive here but the store's range end is inclusive, hence the minus one: from 0 to
    // 100 asks for bytes 0 to 99.
    Bytes bytes = store.get(objectKey, from, to - 1);
    tally.bytes += static_cast<int64_t>(bytes.size());
    // Thrown as a crypto failure so that a short object lands in the same catch as a chunk that
    // does not open.
    if (static_cast<int64_t>(bytes.size()) != to - from) throw crypto::CryptoFailure("chunk cut short");
    return bytes;
  };
  try {
    const Bytes header = readExactly(0, static_cast<int64_t>(crypto::kChunkedHeaderLength));
    const auto parsed = crypto::ChunkedHeader::parse(header);
    const int64_t count = library::chunkedLayoutLength(header, file.originalBytes);
    auto key = deps_.crypto->fileKey(*deps_.db, file.id);
    // With 5 chunks this reads 0 and 4. With a single chunk both entries are 0, and the break
    // below prevents a second read of it.
    for (int64_t index : {int64_t{0}, count - 1}) {
      deps_.cancel.throwIfCancelled();
      const int64_t from = library::chunkOffset(parsed.chunkSizeLog2(), index);
      // The last chunk may be shorter than the others, so it ends at the stored size instead of at
      // the next chunk's offset.
      const int64_t to =
          index == count - 1 ? file.originalBytes : library::chunkOffset(parsed.chunkSizeLog2(), index + 1);
      const Bytes stored = readExactly(from, to);
      crypto::openChunk(header, parsed, index, stored, key, index == count - 1);
      if (count == 1) break;
    }
  } catch (const ObjectNotFound&) {
    tally.originalMissing += 1;
  } catch (const crypto::CryptoFailure&) {
    tally.originalUnreadable += 1;
  } catch (const StoreException& error) {
    // Status 416 means that the requested range lies beyond the object's end, so the stored
    // original is shorter than recorded: damage, not an unreachable store. Other statuses go on to
    // check, which reports HealthUnreachable.
    if (error.status() != 416) throw;
    tally.originalUnreadable += 1;
  }
}

}  // namespace ombrel::background
