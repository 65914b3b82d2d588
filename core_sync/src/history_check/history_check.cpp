/*
 * Compares the snapshots and per-device op logs in the object store with this device's own
 * position, and reports gaps, unreadable batches and whether this device holds what is gone.
 * checkHistory first copies the local position under the round lock, then reads the snapshot heads
 * and takes the chosen head's cursors as the floor above which each log should be complete. It
 * lists the logs, test-reads batches within a byte budget on parallel threads, and passes each
 * listing to judgeListing. The report's methods turn those verdicts into findings, which
 * refreshHistoryFindings can merge into an earlier result.
 */
#include "core_sync/src/history_check/history_check.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <random>

#include "core_base/src/utf16.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/oplog/op_batch.h"

namespace ombrel::sync {
namespace {

struct LocalSyncState {
  std::map<std::string, int64_t> cursors;
  int64_t lastOwn = 0;
  std::set<int64_t> outbox;
};

struct Chosen {
  SnapshotState state = SnapshotState::none;
  std::optional<HistoryHead> head;
};

int64_t cursorSum(const CursorMap& cursors) {
  int64_t sum = 0;
  for (const auto& [device, seq] : cursors)
    sum += seq;
  return sum;
}

// Walks the groups in order and settles on the first that has a usable head. A group whose heads
// failed to read ends the search as unreadable instead of falling through to a later group; a
// group with neither a head nor a failure is stepped over, and whatever is found after it is
// reported as incomplete. passOver names a key to ignore, for a second choice after the first
// proved broken.
Chosen chooseSnapshot(const std::vector<std::vector<HeadOutcome>>& outcomes,
                      const std::optional<std::string>& passOver) {
  bool skipped = false;
  for (const auto& group : outcomes) {
    const HistoryHead* best = nullptr;
    bool failed = false;
    for (const auto& outcome : group) {
      failed |= outcome.failed;
      if (!outcome.head || (passOver && outcome.ref.key == *passOver)) continue;
      const HistoryHead& head = *outcome.head;
      // The head that covers more devices wins, whatever its positions: three devices at 1 beat
      // two devices at 100. The sum of positions decides only between heads covering equally many
      // devices.
      if (!best || head.cursors.size() > best->cursors.size() ||
          (head.cursors.size() == best->cursors.size() && cursorSum(head.cursors) > cursorSum(best->cursors)))
        best = &head;
    }
    if (best) return {skipped ? SnapshotState::incomplete : SnapshotState::fine, *best};
    if (failed) return {SnapshotState::unreadable, std::nullopt};
    skipped = true;
  }
  return {skipped ? SnapshotState::incomplete : SnapshotState::none, std::nullopt};
}

// What the store lists for one device's log. Batches at or below floor are covered by the snapshot
// and never enter present; local is how far this device has got in that log.
struct LogListing {
  std::string deviceId;
  int64_t floor = 0;
  int64_t local = 0;
  std::map<int64_t, int64_t> present;  // seq → listed size
  int64_t readable = 0;
  std::vector<int64_t> unreadableSeqs;
};

struct SampleEntry {
  // An index, not a pointer, since the vector of listings still grows while entries are collected.
  size_t listing;
  int64_t seq;
  int64_t size;
};

// The engine sits behind a shared pointer so that copies of the returned function continue one
// sequence. The bound must be at least 1, and results run from 0 to bound - 1.
RandomBelow defaultRandom() {
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine](int64_t bound) {
    return static_cast<int64_t>(
        std::uniform_int_distribution<uint64_t>(0, static_cast<uint64_t>(bound - 1))(*engine));
  };
}

// Judges one log by its sequence numbers. With floor 10, batches 11, 12 and 14 present and local
// 15, the unbroken run ends at 12, so 14 is stranded, and 15 - 10 - 3 = 2 batches are missing,
// namely 13 and 15.
DeviceHistory judgeListing(const LogListing& log, const std::string& self, bool behind,
                           const std::set<int64_t>& outbox) {
  DeviceHistory history;
  history.deviceId = log.deviceId;
  history.isSelf = log.deviceId == self;
  int64_t top = std::max(log.floor, log.present.empty() ? int64_t{0} : log.present.rbegin()->first);
  int64_t contiguous = log.floor;
  while (log.present.count(contiguous + 1))
    ++contiguous;
  int64_t count = static_cast<int64_t>(log.present.size());
  int64_t above = 0;
  for (const auto& [seq, size] : log.present) {
    if (seq > contiguous) ++history.stranded;
    if (seq > log.local) ++above;
  }
  // The end is the larger of what is listed and what this device knows of, so a log whose newest
  // batches vanished still shows a gap. It cannot go negative, as present holds distinct numbers
  // above the floor and none above top.
  history.missing = std::max(top, log.local) - log.floor - count;
  history.readable = log.readable;
  history.unreadable = static_cast<int64_t>(log.unreadableSeqs.size());
  if (history.isSelf) {
    history.heldHere = true;
    if (behind) {
      // More seqs than the log and the outbox hold together cannot all be covered.
      int64_t span = log.local - log.floor;
      if (span > count + static_cast<int64_t>(outbox.size())) {
        history.heldHere = false;
      } else {
        // The span check has already bounded this walk by the size of the log and outbox, so a
        // huge local position cannot make it run long.
        for (int64_t seq = log.floor + 1; seq <= log.local; ++seq)
          if (!log.present.count(seq) && !outbox.count(seq)) {
            history.heldHere = false;
            break;
          }
      }
    }
  } else if (behind) {
    history.heldHere = false;
  } else if (top > log.local && top - log.local - above != 0) {
    // With local 20 and only batch 22 listed above it, 22 - 20 - 1 = 1 shows that 21 is gone and
    // was never taken in here.
    history.heldHere = false;  // batches above this device's position are gone
  } else {
    // An unreadable batch at or below the local position was already taken in; one above it was
    // not, so its content is not held here. With no unreadable batches this is true.
    history.heldHere = std::all_of(log.unreadableSeqs.begin(), log.unreadableSeqs.end(),
                                   [&](int64_t seq) { return seq <= log.local; });
  }
  return history;
}

}  // namespace

std::string healthFaultName(HealthFault fault) {
  switch (fault) {
    case HealthFault::snapshotUnreadable:
      return "snapshotUnreadable";
    case HealthFault::snapshotIncomplete:
      return "snapshotIncomplete";
    case HealthFault::snapshotChunkUnreadable:
      return "snapshotChunkUnreadable";
    case HealthFault::ownHistoryMissing:
      return "ownHistoryMissing";
    case HealthFault::historyMissing:
      return "historyMissing";
    case HealthFault::historyHeldElsewhere:
      return "historyHeldElsewhere";
    case HealthFault::historyUnreadable:
      return "historyUnreadable";
    case HealthFault::indexManifestUnreadable:
      return "indexManifestUnreadable";
    case HealthFault::thumbnailMissing:
      return "thumbnailMissing";
    case HealthFault::thumbnailUnreadable:
      return "thumbnailUnreadable";
    case HealthFault::originalMissing:
      return "originalMissing";
    case HealthFault::originalWrongSize:
      return "originalWrongSize";
    case HealthFault::originalUnreadable:
      return "originalUnreadable";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "unknown";
}

bool HistoryReport::snapshotBroken() const {
  return snapshot == SnapshotState::unreadable || snapshot == SnapshotState::incomplete ||
         snapshot == SnapshotState::chunkUnreadable;
}

// A broken snapshot can be replaced from here only if this device is not behind any head that was
// read. A damaged log helps only when the same device's history is also held here.
bool HistoryReport::writeBackHelps() const {
  if (snapshotBroken() && !behind) return true;
  return std::any_of(devices.begin(), devices.end(), [](const DeviceHistory& d) {
    return (d.missing > 0 || d.stranded > 0 || d.unreadable > 0) && d.heldHere;
  });
}

int64_t HistoryReport::batchesRead() const {
  int64_t sum = 0;
  for (const auto& device : devices)
    sum += device.readable;
  return sum;
}

std::vector<HealthFinding> HistoryReport::findings() const {
  std::vector<HealthFinding> out;
  if (snapshot == SnapshotState::unreadable) out.push_back({HealthFault::snapshotUnreadable, 1, 0, {}});
  if (snapshot == SnapshotState::incomplete) out.push_back({HealthFault::snapshotIncomplete, 1, 0, {}});
  if (snapshot == SnapshotState::chunkUnreadable)
    out.push_back({HealthFault::snapshotChunkUnreadable, 1, 0, {}});
  for (const auto& device : devices) {
    // The device's own gap is reported without a device id. For other devices, stranded batches
    // can trigger the finding, but its count is the number missing.
    if (device.isSelf && device.missing > 0)
      out.push_back({HealthFault::ownHistoryMissing, device.missing, 0, {}});
    else if (device.missing + device.stranded > 0)
      out.push_back({device.heldHere ? HealthFault::historyMissing : HealthFault::historyHeldElsewhere,
                     device.missing, 0, device.deviceId});
    // The total covers batches that were actually tried, not those listed, because the byte budget
    // may have left some unread.
    if (device.unreadable > 0)
      out.push_back({HealthFault::historyUnreadable, device.unreadable, device.unreadable + device.readable,
                     device.deviceId});
  }
  return out;
}

// Replaces the history findings and keeps the others from the earlier result, placed after the new
// ones. Fields not set here, such as checkedMs and the thumbnail and original tallies, stay as
// they were.
HealthResult refreshHistoryFindings(const HealthResult& earlier, const HistoryReport& report) {
  HealthResult result = earlier;
  result.findings = report.findings();
  for (const auto& finding : earlier.findings)
    if (!finding.isHistory()) result.findings.push_back(finding);
  result.sampled.chunks = report.chunksRead;
  result.sampled.batches = report.batchesRead();
  result.writeBackHelps = report.writeBackHelps();
  return result;
}

std::vector<std::vector<HeadOutcome>> readHeads(HistoryHost& host, const std::vector<SnapshotGroup>& groups,
                                                const ByteListener& onBytes) {
  std::vector<std::vector<HeadOutcome>> outcomes;
  for (const auto& group : groups) {
    std::vector<HeadOutcome>& row = outcomes.emplace_back();
    for (const auto& ref : group) {
      try {
        row.push_back({ref, host.readHistoryHead(ref, onBytes), false});
      } catch (const storage::StoreException&) {
        // A store failure ends the whole check, whereas other errors mark just this head as failed
        // so the remaining ones are still read.
        throw;
      } catch (const std::exception&) {
        row.push_back({ref, std::nullopt, true});
      }
    }
  }
  return outcomes;
}

// Looks at every head that could be read, not just the chosen one. A device without a local cursor
// counts as position 0, so any head that has a batch from an unknown device means this one is
// behind.
bool behindSnapshot(const std::vector<std::vector<HeadOutcome>>& outcomes,
                    const std::map<std::string, int64_t>& cursors) {
  for (const auto& group : outcomes)
    for (const auto& outcome : group) {
      if (!outcome.head) continue;
      for (const auto& [device, seq] : outcome.head->cursors) {
        auto it = cursors.find(device);
        if (seq > (it == cursors.end() ? 0 : it->second)) return true;
      }
    }
  return false;
}

std::map<std::string, int64_t> localCursors(db::LibraryDb& db) {
  return db.call([](db::DbContext& context) {
    std::map<std::string, int64_t> cursors;
    for (const auto& row : context.select("SELECT \"device_id\", \"last_key\" FROM \"sync_cursors\"")) {
      std::string device = db::convertText(row["device_id"]);
      auto where = parseOpKey(db::convertText(row["last_key"]));
      // A cursor whose key does not parse or names another device is dropped, and that device is
      // then treated as not read at all.
      if (where && where->first == device) cursors[device] = where->second;
    }
    return cursors;
  });
}

std::vector<int64_t> pushedSeqs(db::LibraryDb& db) {
  return db.call([](db::DbContext& context) {
    std::vector<int64_t> seqs;
    for (const auto& row : context.select("SELECT DISTINCT \"uploaded_seq\" FROM \"outbox\" WHERE "
                                          "\"uploaded_seq\" > 0 ORDER BY \"uploaded_seq\" ASC"))
      seqs.push_back(db::convertInteger(row.at(0), "uploaded_seq"));
    return seqs;
  });
}

HistoryCheck::HistoryCheck(HistoryDeps deps) : deps_(std::move(deps)) {}

// A batch is readable when it can be fetched, opened under its own key name, split from its
// signature if it has one, and parsed. One that was listed but has since disappeared counts as
// unreadable; other store failures propagate and stop the check.
bool HistoryCheck::batchReadable(const std::string& deviceId, int64_t seq, const ByteListener& onBytes) {
  std::string key = opBatchKey(deviceId, seq);
  try {
    Bytes sealed = deps_.store.get(key);
    if (onBytes) onBytes(static_cast<int64_t>(sealed.size()));
    Bytes opened = deps_.crypto.openOpLog(sealed, key);
    auto detached = detachSignature(opened);
    OpBatch::parse(detached ? ByteView(detached->body) : ByteView(opened));
    return true;
  } catch (const storage::ObjectNotFound&) {
    return false;
  } catch (const storage::StoreException&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

HistoryReport HistoryCheck::checkHistory(RandomBelow random,
                                         const std::function<void(int64_t done, int64_t total)>& onBatches) {
  if (!random) random = defaultRandom();
  HistoryHost& host = deps_.host;
  const std::string& self = deps_.deviceId;

  LocalSyncState local;
  // Cursors, last own sequence and outbox are read under one lock so they describe the same
  // moment. The slow store reads come after it is released.
  host.underRoundLock([&] {
    host.recordIdentity();
    local.cursors = localCursors(deps_.db);
    local.lastOwn = host.lastOwnSeq();
    for (int64_t seq : pushedSeqs(deps_.db))
      local.outbox.insert(seq);
  });

  HistoryReport report;
  // Atomic because the batch reads below add to it from several threads.
  std::atomic<int64_t> bytesRead{0};
  ByteListener onBytes = [&bytesRead](int64_t n) { bytesRead += n; };

  std::vector<SnapshotGroup> groups = listSnapshots(deps_.store);
  if (host.hasSigning()) groups = withoutRefused(groups, host.removedWriters());
  auto outcomes = readHeads(host, groups, onBytes);
  report.behind = behindSnapshot(outcomes, local.cursors);

  Chosen chosen = chooseSnapshot(outcomes, std::nullopt);
  report.snapshot = chosen.state;
  if (chosen.head && chosen.head->ref.isManifest) {
    auto chunks = chosen.head->manifest.find("chunks");
    int64_t count = chunks != chosen.head->manifest.end() ? db::intOrNull(*chunks).value_or(0) : 0;
    if (count >= 1) {
      const std::string& manifestKey = chosen.head->ref.key;
      // One chunk is sampled at random: the last 8 characters of the manifest key give way to a
      // number from 0 to count - 1.
      std::string key = manifestKey.substr(0, manifestKey.size() - 8) + std::to_string(random(count));
      try {
        Json chunk = host.readSnapshotObject(key, chosen.head->ref, onBytes);
        report.chunksRead = 1;
        auto v = chunk.is_object() ? chunk.find("v") : chunk.end();
        if (v == chunk.end() || !v->is_number_integer() || v->get<int64_t>() != 2)
          throw storage::FormatError("unsupported snapshot version");
      } catch (const storage::ObjectNotFound&) {
        report.snapshot = SnapshotState::chunkUnreadable;
      } catch (const storage::StoreException&) {
        throw;
      } catch (const std::exception&) {
        report.snapshot = SnapshotState::chunkUnreadable;
      }
      // The logs must now reach back to the next best head, since this snapshot cannot stand in
      // for older batches. Without another head the floors stay empty and each log is judged from
      // batch 1. The reported state remains chunkUnreadable.
      if (report.snapshot == SnapshotState::chunkUnreadable)
        chosen.head = chooseSnapshot(outcomes, manifestKey).head;
    }
  }

  std::map<std::string, int64_t> floors;
  if (chosen.head)
    for (const auto& [device, seq] : chosen.head->cursors)
      floors[device] = seq;

  // Ids are gathered from local cursors, the snapshot and two store listings, so a device whose
  // log has vanished entirely is still judged.
  std::set<std::string> deviceIds{self};
  for (const auto& [device, seq] : local.cursors)
    deviceIds.insert(device);
  for (const auto& [device, seq] : floors)
    deviceIds.insert(device);
  for (const auto& object : listAllObjects(deps_.store, "devices/")) {
    std::string rest = object.key.substr(8);
    if (!rest.empty() && rest.find('/') == std::string::npos) deviceIds.insert(rest);
  }
  for (const auto& prefix : host.listAllPrefixes("ops/")) {
    if (prefix.size() <= 5 || prefix.compare(0, 4, "ops/") != 0) continue;
    // Cuts "ops/" and the closing slash: "ops/ab/" has 7 characters, and the 2 from position 4
    // give "ab".
    deviceIds.insert(prefix.substr(4, prefix.size() - 5));
  }

  std::vector<LogListing> listings;
  std::vector<SampleEntry> entries;
  for (const auto& device : deviceIds) {
    LogListing& log = listings.emplace_back();
    log.deviceId = device;
    auto floor = floors.find(device);
    log.floor = floor == floors.end() ? 0 : floor->second;
    std::optional<std::string> after;
    if (log.floor >= 1) after = opBatchKey(device, log.floor);
    for (const auto& object : listAllObjects(deps_.store, "ops/" + device + "/", after)) {
      auto where = parseOpKey(object.key);
      if (!where || where->first != device || where->second <= log.floor) continue;
      log.present[where->second] = object.size;
      entries.push_back({listings.size() - 1, where->second, object.size});
    }
    if (device == self) {
      log.local = local.lastOwn;
    } else {
      auto cursor = local.cursors.find(device);
      log.local = cursor == local.cursors.end() ? 0 : cursor->second;
    }
  }

  int64_t total = 0;
  for (const auto& entry : entries)
    total += entry.size;
  // Over budget, the entries are shuffled and kept from the front until one does not fit: with a
  // budget of 100, sizes 60, 30, 20 keep the first two. Shuffling first spreads the sample across
  // devices and ages. Missing counts are unaffected, since they come from the listing.
  if (total > kBatchBudget) {
    for (size_t i = entries.size(); i-- > 1;)
      std::swap(entries[i], entries[static_cast<size_t>(random(static_cast<int64_t>(i) + 1))]);
    int64_t budget = kBatchBudget;
    size_t kept = 0;
    while (kept < entries.size() && budget - entries[kept].size >= 0)
      budget -= entries[kept++].size;
    entries.resize(kept);
  }

  int64_t count = static_cast<int64_t>(entries.size());
  if (onBatches) onBatches(0, count);
  // Reads run in groups of kParallelReads, and the next group starts after the whole previous one
  // has finished. The threads just return a verdict; the listings are updated on this thread, so
  // they need no lock.
  for (size_t start = 0; start < entries.size(); start += kParallelReads) {
    size_t end = std::min(entries.size(), start + kParallelReads);
    std::vector<std::future<bool>> reads;
    for (size_t i = start; i < end; ++i) {
      const SampleEntry& entry = entries[i];
      const std::string& device = listings[entry.listing].deviceId;
      reads.push_back(std::async(std::launch::async, [this, &device, seq = entry.seq, &onBytes] {
        return batchReadable(device, seq, onBytes);
      }));
    }
    // Every read is waited for before a failure leaves, so none outlives what it refers to.
    std::exception_ptr failure;
    for (size_t i = start; i < end; ++i) {
      try {
        if (reads[i - start].get())
          ++listings[entries[i].listing].readable;
        else
          listings[entries[i].listing].unreadableSeqs.push_back(entries[i].seq);
      } catch (...) {
        // Only the first failure is kept and rethrown once the group is done.
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
    if (onBatches) onBatches(static_cast<int64_t>(end), count);
  }

  for (const auto& log : listings)
    report.devices.push_back(judgeListing(log, self, report.behind, local.outbox));
  // findings() walks the devices in this order, so sorting here also fixes the order of the
  // reported faults.
  std::sort(report.devices.begin(), report.devices.end(), [](const DeviceHistory& a, const DeviceHistory& b) {
    return compareUtf16(a.deviceId, b.deviceId) < 0;
  });
  report.bytesRead = bytesRead.load();
  return report;
}

}  // namespace ombrel::sync
