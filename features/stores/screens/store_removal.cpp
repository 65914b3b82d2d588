/*
 * Decides whether a store can leave the library, and removes on request what is due to leave one.
 * Plain functions count files and word the question, refusal or toast from values handed to them;
 * two coroutines read the providers, count on a worker, show the dialog and act on a yes. Removing
 * a store goes from what it alone holds, through the room its receivers report, to a record marked
 * as leaving, and then a move run is started.
 */
#include "features/stores/screens/store_removal.h"

#include <QDateTime>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/albums/screens/album_dialogs.h"
#include "features/links/contracts/link_hosting.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/move/move_ledger.h"
#include "features/stores/placement/store_queries.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/texts/store_texts.h"

namespace ombrel::stores {

std::string originalsText(int64_t n) {
  return n == 1 ? "1 original" : formatCount(n) + " originals";
}

// The counts come from the stores as they are, the receivers from a copy of them in which this
// store is leaving. A receiver's total covers the files this store holds that the receiver would
// then lack, even those held elsewhere too, so the totals can exceed `bytes`. A 10 MB file that
// gets two new targets adds 10 MB to each.
RemovalNeeds removalNeeds(const std::vector<sync::PlacedFile>& files, const LibraryStores& stores,
                          const std::string& storeId) {
  RemovalNeeds needs;
  const auto only = onlyHereCounts(files, stores, {storeId});
  if (auto found = only.find(storeId); found != only.end()) {
    needs.files = found->second.files;
    needs.bytes = found->second.bytes;
  }
  if (needs.files <= 0) return needs;
  LibraryStores without = stores;
  for (auto& entry : without.entries)
    if (entry.id == storeId) entry.leaving = true;
  const auto plan = storePlanOf(without);
  for (const auto& file : files) {
    if (file.deleted) continue;
    auto placement = filePlacementOf(file, plan, stores.libraryId);
    if (!placement.present.count(storeId)) continue;
    // The store is struck from the holders first, so a target counts as supplied only by a copy
    // that remains after the removal.
    placement.present.erase(storeId);
    for (const auto& target : placement.targets) {
      if (placement.present.count(target)) continue;
      auto at = std::find_if(needs.receivers.begin(), needs.receivers.end(),
                             [&](const auto& receiver) { return receiver.first == target; });
      if (at == needs.receivers.end())
        needs.receivers.emplace_back(target, file.originalBytes);
      else
        at->second += file.originalBytes;
    }
  }
  return needs;
}

// Tries the cases in order: links, nothing held here alone, too little room, then the move. The
// first that fits returns, and the two refusals leave confirmLabel empty.
RemovalAsk removalAsk(const StoreEntry& entry, const LibraryStores& stores, int64_t links,
                      const RemovalNeeds& needs, const FreeSpaceOf& freeOf) {
  RemovalAsk ask;
  ask.title = "Remove " + entry.name + "?";
  // Has to come before the test of needs.files: removeStore counts no files when there are links
  // and passes empty needs, which would otherwise read as nothing to move.
  if (links > 0) {
    ask.blocked = true;
    ask.title = entry.name + " cannot be removed yet";
    ask.text = links == 1
                   ? "A shared link is made here. It keeps working after the store leaves the library, and "
                     "the app could not take it down any more. Withdraw it under Shared links first, and try "
                     "again once it is gone from there."
                   : formatCount(links) +
                         " shared links are made here. They keep working after the store leaves the library, "
                         "and the app could not take them down any more. Withdraw them under Shared links "
                         "first, and try again once they are gone from there.";
    return ask;
  }
  if (needs.files <= 0) {
    ask.text =
        "No original is only here, so nothing has to move. It leaves the list on every device in about an "
        "hour, once no device still counts on it. What it holds stays there until you delete it at the "
        "provider.";
    ask.confirmLabel = "Remove";
    return ask;
  }
  const std::string lead = originalsText(needs.files) + ", " + formatBytes(needs.bytes) + ", are only here";
  std::vector<std::string> notes, names;
  for (const auto& [id, total] : needs.receivers) {
    const auto* receiver = stores.entryById(id);
    names.push_back(receiver ? receiver->name : "a removed store");
    // A receiver that is gone from the list or not open is still named but not asked for its room,
    // since removeStore's freeOf reads from the opened store.
    if (!receiver || !receiver->open()) continue;
    try {
      // A store that reports no figure does not block. One with exactly enough passes: 500 bytes
      // free for 500 bytes adds no note, 499 does. One that throws a StoreException blocks with a
      // note of its own.
      const auto free = freeOf(*receiver);
      if (free && *free < total)
        notes.push_back(receiver->name + " has " + formatBytes(*free) + " free and " + formatBytes(total) +
                        " would go there");
    } catch (const storage::StoreException&) {
      notes.push_back(receiver->name + " did not say how much room it has");
    }
  }
  if (!notes.empty()) {
    std::string joined;
    for (const auto& note : notes)
      joined += (joined.empty() ? "" : "; ") + note;
    ask.blocked = true;
    ask.title = entry.name + " cannot be removed yet";
    ask.text = lead + " and have to move first, and there is not enough room: " + joined +
               ". Make room, or keep some of them elsewhere with Keep in, then try again.";
    return ask;
  }
  std::string receivers;
  for (const auto& name : names)
    receivers += (receivers.empty() ? "" : ", ") + name;
  ask.text = lead + ". They are copied to " + (receivers.empty() ? std::string("the home") : receivers) +
             ", read back and checked first, and " + entry.name +
             " leaves the list once that is done. Nothing in it is deleted.";
  ask.confirmLabel = "Move and remove";
  return ask;
}

// The page and the record may change while the worker or a dialog runs, so the page is watched
// through a QPointer and the record is read again before the write. The id is taken by value
// because the coroutine can outlive the call; the container is a reference and must outlive the
// coroutine.
QCoro::Task<> removeStore(QObject* context, ProviderContainer& container, std::string storeId) {
  QPointer<QObject> page(context);
  LibraryStores stores;
  try {
    stores = container.read(libraryStoresProvider);
  } catch (...) {
    co_return;
  }
  const auto* found = stores.entryById(storeId);
  // A store without a record has nothing to mark as leaving, and the home is not removed this way;
  // both end without a message.
  if (!found || !found->record || found->home) co_return;
  const StoreEntry entry = *found;
  bool moving = false;
  try {
    moving = container.read(moveControllerProvider).running;
  } catch (...) {
    // Without a move controller nothing moves now.
  }
  if (moving) {
    showToast(kMovingNowToast);
    co_return;
  }
  RemovalAsk ask;
  try {
    auto db = container.read(databaseProvider);
    std::shared_ptr<LinkHosting> links;
    try {
      links = container.read(linkHostingProvider);
    } catch (...) {
      // No link service: no links.
    }
    // Loading the files and asking stores for their space can block, so it runs on a worker, with
    // captures that do not refer into this frame.
    ask = co_await onWorker([db, stores, entry, links] {
      int64_t linkCount = 0;
      if (links && links->linkStoreId() == entry.id) linkCount = links->recordCount();
      // Any link already means a refusal, so the files are not loaded then.
      const auto needs = linkCount > 0
                             ? RemovalNeeds{}
                             : removalNeeds(sync::PlacedFile::load(*db, stores.libraryId), stores, entry.id);
      return removalAsk(entry, stores, linkCount, needs,
                        [](const StoreEntry& receiver) -> std::optional<int64_t> {
                          auto space = storage::spaceOf(*receiver.store);
                          return space ? space->free : std::nullopt;
                        });
    });
  } catch (...) {
    showToast(storage::errorMessage(std::current_exception(), std::string("remove the store")), std::nullopt,
              ToastKind::error);
    co_return;
  }
  // A null context is accepted as having no page. A context that was given but is gone by now
  // means the page was closed, so no dialog opens.
  if (context && !page) co_return;
  QVariantMap properties;
  properties["title"] = QString::fromStdString(ask.title);
  properties["text"] = QString::fromStdString(ask.text);
  if (ask.blocked) {
    (void)co_await showAlbumDialog(
        page.data(), QStringLiteral("qrc:/qt/qml/Ombrel/Stores/qml/CannotRemoveDialog.qml"), properties);
    co_return;
  }
  properties["confirmLabel"] = QString::fromStdString(ask.confirmLabel);
  properties["destructive"] = true;
  const QVariant answer = co_await showAlbumDialog(
      page.data(), QStringLiteral("qrc:/qt/qml/Ombrel/Ui/qml/ConfirmDialog.qml"), properties);
  if (answer.toBool() != true) co_return;
  try {
    auto records = container.read(storeRecordsProvider);
    // Read anew because the dialog may have stayed open for long: the write then builds on the
    // record as it is now, not on the entry from before the question.
    auto stored = co_await onWorker([records, storeId] { return records->byId(storeId); });
    if (!stored || !isUsableRecord(*stored)) {
      showToast(kNothingRemoved);
      co_return;
    }
    co_await saveStoreRecord(container, stored->copyWith(std::nullopt, std::nullopt, true));
  } catch (...) {
    showToast(storage::errorMessage(std::current_exception(), std::string("remove the store")), std::nullopt,
              ToastKind::error);
    co_return;
  }
  // Comes after the save, so that the run finds the store already leaving. Its result is not
  // awaited, and a failed start does not take the mark back.
  try {
    (void)container.notifier(moveControllerProvider).run(true);
  } catch (...) {
    // The controller's own tick starts the run later.
  }
}

// An item counts when the store holds it without being a target and each target has it already.
// Held by A and B with target B, it may leave A; held by A alone with target B, it may not, as A
// still has the one copy.
LeavingNow countLeavingNow(const std::vector<storage::MoveItem>& items, const LibraryStores& stores,
                           const std::string& storeId) {
  LeavingNow count;
  const auto* entry = stores.entryById(storeId);
  if (!entry || !entry->open() || entry->leaving) return count;
  for (const auto& item : items) {
    if (item.gone || !item.present.count(storeId) || item.targets.count(storeId)) continue;
    const bool held = std::all_of(item.targets.begin(), item.targets.end(),
                                  [&](const std::string& target) { return item.present.count(target) > 0; });
    if (!held) continue;
    ++count.files;
    count.bytes += item.bytes;
  }
  return count;
}

std::string leaveNowQuestion(const LeavingNow& count, const std::optional<int64_t>& lastDueMs,
                             int64_t nowMs) {
  const std::string wait = lastDueMs ? "would wait until " + formatStoreDay(*lastDueMs, nowMs)
                                     : std::string("would leave after 7 days");
  return originalsText(count.files) + ", " + formatBytes(count.bytes) + ", " + wait +
         ". Each goes only after its copy where it belongs reads back as uploaded, and never the last copy.";
}

// `count` was taken before the question, `report` tells what the run did. With 5 counted and 3
// removed the toast says that 3 were removed and 2 stay; with 5 or more removed the second
// sentence is left out.
std::string leaveNowOutcome(const std::string& storeName, int64_t count,
                            const std::optional<storage::MoveReport>& report,
                            const std::optional<std::string>& waiting) {
  if (!report) return waiting.value_or(kMovingNowToast);
  if (report->outcome == storage::MoveOutcome::busy)
    return "Another device is moving originals. Try again later.";
  const int64_t removed = report->removed;
  std::string text = originalsText(removed) + " removed from " + storeName + ".";
  if (count - removed > 0)
    text += " " + formatCount(count - removed) +
            " stay, because their copy where they belong did not read back or could not be reached.";
  return text;
}

// Unlike removeStore this leaves the record alone: the store stays in the library, and a run is
// started with its id.
QCoro::Task<> removeLeavingNow(QObject* context, ProviderContainer& container, std::string storeId) {
  QPointer<QObject> page(context);
  LeavingNow count;
  std::string name;
  try {
    const auto stores = container.read(libraryStoresProvider);
    const auto* entry = stores.entryById(storeId);
    if (!entry) co_return;
    name = entry->name;
    auto db = container.read(databaseProvider);
    count = co_await onWorker([db, stores, storeId] {
      // The ledger is used here for items() alone, so it gets the database and the stores, and its
      // other parts stay null.
      AppMoveLedger ledger(MoveLedgerParts{db, nullptr, stores, nullptr, nullptr});
      return countLeavingNow(ledger.items(), stores, storeId);
    });
  } catch (...) {
    showToast(storage::errorMessage(std::current_exception()), std::nullopt, ToastKind::error);
    co_return;
  }
  if (context && !page) co_return;
  if (count.files == 0) {
    showToast("Nothing in " + name + " can go yet.");
    co_return;
  }
  auto& controller = container.notifier(moveControllerProvider);
  const auto overview = container.read(moveControllerProvider);
  std::optional<int64_t> lastDue;
  if (auto leaving = overview.leaving.find(storeId); leaving != overview.leaving.end())
    lastDue = leaving->second.lastLeaveMs;
  QVariantMap properties;
  properties["title"] = QString::fromStdString("Remove what is leaving " + name + " now?");
  properties["text"] =
      QString::fromStdString(leaveNowQuestion(count, lastDue, QDateTime::currentMSecsSinceEpoch()));
  properties["confirmLabel"] = QStringLiteral("Remove now");
  properties["destructive"] = true;
  const QVariant answer = co_await showAlbumDialog(
      page.data(), QStringLiteral("qrc:/qt/qml/Ombrel/Ui/qml/ConfirmDialog.qml"), properties);
  if (answer.toBool() != true) co_return;
  // Awaited, unlike the run in removeStore, because the toast tells the outcome. `waiting` is read
  // afterwards so that it reflects the state this run left.
  auto report = co_await controller.run(true, storeId);
  showToast(leaveNowOutcome(name, count.files, report, container.read(moveControllerProvider).waiting));
}

}  // namespace ombrel::stores
