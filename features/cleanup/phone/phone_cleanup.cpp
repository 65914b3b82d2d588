/*
 * Frees phone storage in batches: the engine checks a whole batch, each item that passed is
 * checked once more, and only then is the phone asked to remove what is left. Each asset gets a
 * key-value record marked moving before the removal, which is afterwards dropped or settled by
 * what the phone reports. Records that stay moving, because the phone gave no word or the run was
 * cut off, are resolved later by settleRecords. Outcomes are collected by path and turned into one
 * result list on every normal exit of a run.
 */
#include "features/cleanup/phone/phone_cleanup.h"

#include <algorithm>
#include <set>

#include "core_base/src/log.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"

namespace ombrel::cleanup {
namespace {

constexpr std::string_view kScope = "cleanup.phone";

void warn(const std::string& phrase, const std::exception* error) {
  logMessage(LogLevel::warning, kScope, phrase + " (" + (error ? typeid(*error).name() : "unknown") + ")");
}

std::string freedAssetKey(const std::string& id) {
  return std::string(kFreedAssetPrefix) + id;
}

}  // namespace

std::string presenceName(AssetPresence presence) {
  switch (presence) {
    case AssetPresence::present:
      return "present";
    case AssetPresence::trashed:
      return "trashed";
    case AssetPresence::gone:
      return "gone";
  }
  // Reached only by a value outside the enum.
  return "present";
}

// A failed write is logged and does not stop the removal.
void PhoneCleanup::writeRecord(const FreeItem& item, bool moving, const std::optional<std::string>& state) {
  try {
    parts_.engine->parts().db->putKv(
        freedAssetKey(item.path),
        freedAssetJson({item.fileId.value_or(""), item.size, parts_.engine->nowMs(), state, moving}));
  } catch (const std::exception& error) {
    warn("recording a removed asset failed", &error);
  }
}

void PhoneCleanup::dropRecord(const FreeItem& item) {
  try {
    sync::db::deleteKv(*parts_.engine->parts().db, freedAssetKey(item.path));
  } catch (const std::exception& error) {
    warn("dropping a removal record failed", &error);
  }
}

std::optional<FreeReason> PhoneCleanup::recheck(const FreeItem& item, PhoneFlow flow) {
  const FreeSpaceEngine& engine = *parts_.engine;
  try {
    // In this flow a refusal arrives as a thrown FreeRefusal, which the catch below turns into a
    // reason; a normal return means the item may go.
    if (flow == PhoneFlow::removed) {
      engine.recheckRemoved(item, std::nullopt);
      return std::nullopt;
    }
    auto found = engine.freeFacts(item.path);
    const FreeFacts* facts = found.empty() ? nullptr : &found.front();
    auto row = sync::db::queueRowForSource(*engine.parts().db, engine.local().kind(), item.path);
    const std::optional<std::string> queue = row ? std::optional<std::string>(row->status()) : std::nullopt;
    const bool unpushed = facts && facts->fileId && engine.hasUnpushedOp(*facts->fileId);
    if (auto reason = liveFreeReason(facts, queue, unpushed)) return reason;
    if (libraryStateOf(*facts, engine.pairPartners(*facts)) != LibraryState::live)
      return FreeReason::inLibraryTrash;
    return std::nullopt;
  } catch (const FreeRefusal& refusal) {
    return refusal.reason;
  } catch (...) {
    // An error of any other kind also counts as a reason, so an item whose state cannot be read
    // stays on the phone.
    return FreeReason::unexpected;
  }
}

FreeRunResult PhoneCleanup::run(const std::vector<FreeItem>& items, PhoneFlow flow,
                                const OnProgress& onProgress, const ShouldStop& shouldStop) {
  // Keyed by path; an item with no entry when the run ends was never decided.
  std::map<std::string, FreeOutcome> outcomes;
  int64_t checkedItems = 0, checkedBytes = 0, refused = 0, moved = 0, movedBytes = 0, total = 0;
  for (const auto& item : items)
    total += item.size;
  // The engine's partial counts for the batch being checked. They are added to the run's totals in
  // each report and reset once the batch has been added to those totals, or its items would count
  // twice.
  FreeProgress current;
  const auto report = [&] {
    if (!onProgress) return;
    onProgress({checkedItems + current.done, static_cast<int64_t>(items.size()),
                checkedBytes + current.bytesDone, total, refused + current.refused, moved, movedBytes,
                current.current});
  };
  // Gives one outcome per input item, in input order. With 25 items and a decline in the first
  // batch of 20, the last five come back as notReached.
  const auto finish = [&](std::optional<std::string> message) {
    FreeRunResult result;
    for (const auto& item : items) {
      auto it = outcomes.find(item.path);
      result.outcomes.push_back(
          it != outcomes.end() ? it->second : FreeOutcome{.item = item, .reason = FreeReason::notReached});
    }
    result.stopMessage = std::move(message);
    return result;
  };
  const RemovalMode mode = parts_.remover->mode();
  if (mode == RemovalMode::unavailable) return finish(kNeedsAndroid10);
  report();
  // 45 unpaired items go as 20, 20 and 5 in oneByOne mode, but as a single batch in systemTrash
  // mode.
  const size_t limit = mode == RemovalMode::oneByOne ? 20 : 500;
  for (const auto& batch : batchKeepingPairs(items, limit)) {
    if (shouldStop && shouldStop()) return finish(std::nullopt);
    if (auto refusal = parts_.engine->askGate()) return finish(refusal);
    const int64_t startedMs = parts_.engine->nowMs();
    // Taken before the check, so that an edit made while the batch is checked, or while the app
    // waits to be in front, shows up as a different stamp later.
    std::map<std::string, std::optional<std::string>> stamps;
    if (parts_.assetStamp)
      for (const auto& item : batch)
        stamps[item.path] = parts_.assetStamp(item.path);
    current = FreeProgress{};
    const OnProgress inner = [&](const FreeProgress& progress) {
      current = progress;
      report();
    };
    FreeRunResult checked = flow == PhoneFlow::backedUp
                                ? parts_.engine->checkFolder(batch, "", shouldStop, inner)
                                : parts_.engine->checkRemoved(batch, shouldStop, inner);
    current = FreeProgress{};
    for (const auto& item : batch) {
      ++checkedItems;
      checkedBytes += item.size;
    }
    std::map<std::string, FreeReason> reasons;
    std::vector<FreeItem> passed;
    for (const auto& outcome : checked.outcomes) {
      if (outcome.reason)
        reasons[outcome.item.path] = *outcome.reason;
      else
        passed.push_back(outcome.item);
    }
    const bool stopAsked = shouldStop && shouldStop();
    if (!checked.stopMessage && !stopAsked && !passed.empty()) {
      // The check and this wait can take long, so the gate's answer from the start of the batch
      // may be stale. It is asked again once kGateIntervalMs has passed since then.
      if (parts_.untilInFront) parts_.untilInFront(shouldStop);
      if (!(shouldStop && shouldStop()) && parts_.engine->nowMs() - startedMs >= kGateIntervalMs)
        if (auto refusal = parts_.engine->askGate()) return finish(refusal);
    }
    for (const auto& item : passed) {
      // Items skipped by this break have had no recheck. They cannot slip through as long as the
      // stop test stays true, since the run returns before the removal and they end as notReached.
      if (shouldStop && shouldStop()) break;
      // The batch was checked as a whole, so its first results may be outdated by now; this reads
      // each item's present state just before the removal.
      auto reason = recheck(item, flow);
      if (!reason && parts_.assetStamp && parts_.assetStamp(item.path) != stamps[item.path])
        reason = FreeReason::changedLocally;
      if (reason) reasons[item.path] = *reason;
    }
    // A pair goes or stays as one: if one half has a reason, the other is refused too. This must
    // follow the recheck, so that reasons found there reach the partner as well.
    for (const auto& [path, reason] : partnerRefusals<FreeItem>(
             batch, [](const FreeItem& i) { return i.path; }, [](const FreeItem& i) { return i.pairId; },
             [&](const FreeItem& i) -> std::optional<FreeReason> {
               auto it = reasons.find(i.path);
               return it == reasons.end() ? std::nullopt : std::optional<FreeReason>(it->second);
             }))
      reasons[path] = reason;
    // Built from the batch to keep its order. An item that neither passed nor has a reason gets no
    // outcome here.
    std::vector<FreeItem> going;
    for (const auto& item : batch) {
      auto it = reasons.find(item.path);
      if (it != reasons.end()) {
        outcomes[item.path] = {.item = item, .reason = it->second};
        ++refused;
      } else if (std::find_if(passed.begin(), passed.end(),
                              [&](const FreeItem& p) { return p.path == item.path; }) != passed.end()) {
        going.push_back(item);
      }
    }
    report();
    // Comes after the loop above, so refusals already found keep their own reason instead of
    // turning into notReached.
    if (checked.stopMessage) return finish(checked.stopMessage);
    if (shouldStop && shouldStop()) return finish(std::nullopt);
    if (going.empty()) continue;
    std::vector<std::string> ids;
    for (const auto& item : going) {
      // Written before the phone is asked: if the app dies during the removal, the moving record
      // lets settleRecords find the asset and ask what became of it.
      writeRecord(item, true, std::nullopt);
      ids.push_back(item.path);
    }
    RemovalReply reply = parts_.remover->remove(ids);
    auto presence = reply.presence;
    // A reply with no word on any asset is followed by one direct question. If that fails too, the
    // map stays empty and every item of the batch becomes removalUnknown.
    if (presence.empty()) {
      try {
        presence = parts_.remover->presence(ids);
      } catch (const std::exception& error) {
        warn("asking Android what happened failed", &error);
      }
    }
    for (const auto& item : going) {
      auto it = presence.find(item.path);
      if (it == presence.end()) {
        // The record is left as moving on purpose, since the asset may or may not be gone.
        outcomes[item.path] = {.item = item, .reason = FreeReason::removalUnknown, .detail = reply.failure};
        ++refused;
      } else if (it->second == AssetPresence::present) {
        dropRecord(item);
        outcomes[item.path] = {.item = item,
                               .reason = reply.declined ? FreeReason::declined : FreeReason::removalFailed,
                               .detail = reply.failure};
        ++refused;
      } else {
        // Trashed and gone both count as moved; the record's state tells them apart.
        writeRecord(item, false, presenceName(it->second));
        outcomes[item.path] = {.item = item, .moved = true, .detail = presenceName(it->second)};
        ++moved;
        movedBytes += item.size;
      }
    }
    report();
    // The batch is settled first, then no further batch is put to the phone.
    if (reply.declined) break;
  }
  int64_t movedCount = 0;
  for (const auto& [path, outcome] : outcomes)
    if (outcome.moved) ++movedCount;
  logMessage(LogLevel::info, kScope,
             "run ended: files=" + std::to_string(items.size()) + " moved=" + std::to_string(movedCount));
  return finish(std::nullopt);
}

void PhoneCleanup::settleRecords() {
  auto db = parts_.engine->parts().db;
  std::vector<std::pair<std::string, std::string>> rows = db->call([](sync::db::DbContext& context) {
    std::vector<std::pair<std::string, std::string>> found;
    // The half-open range picks out the prefix: ';' comes right after ':' in ASCII, so
    // "freedAsset;" sorts after every key that starts with "freedAsset:".
    context.eachRow(
        "SELECT key, value FROM kv WHERE key >= ? AND key < ?",
        {sync::db::DbValue(std::string(kFreedAssetPrefix)), sync::db::DbValue(std::string("freedAsset;"))},
        [&](const sync::db::RowView& row) { found.emplace_back(row.text(0), row.text(1)); });
    return found;
  });
  if (rows.empty()) return;
  std::vector<std::string> ids;
  for (const auto& [key, value] : rows)
    ids.push_back(key.substr(kFreedAssetPrefix.size()));
  std::map<std::string, AssetPresence> presence;
  try {
    presence = parts_.remover->presence(ids);
  } catch (const std::exception& error) {
    warn("settling records failed", &error);
    // The records stay untouched, so a later call can try again.
    return;
  }
  for (const auto& [key, value] : rows) {
    auto it = presence.find(key.substr(kFreedAssetPrefix.size()));
    // The phone said nothing about this asset, so its record waits for another call.
    if (it == presence.end()) continue;
    // The asset is still there, so a record of its removal would be false, whether or not it was
    // marked moving.
    if (it->second == AssetPresence::present) {
      sync::db::deleteKv(*db, key);
      continue;
    }
    auto record = readFreedAsset(value);
    // Only a readable record whose text has a moving key is rewritten; others keep the state they
    // have.
    if (value.find("\"moving\"") == std::string::npos || !record) continue;
    record->moving = false;
    record->state = presenceName(it->second);
    db->putKv(key, freedAssetJson(*record));
  }
}

}  // namespace ombrel::cleanup
