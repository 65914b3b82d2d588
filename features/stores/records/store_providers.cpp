/*
 * Connects the store records in the library's database to the app's providers. The record list
 * arrives as a stream, is reduced to a signature, and only a new signature, home or library id
 * makes the list of stores build again, with clients taken from a per-library cache. A client that
 * renews its sign-in hands the new token back through the op writer into its record. Separately, a
 * set of refusals remembers which stores turned down the sign-in; space queries mark and clear it,
 * and changed records empty it.
 */
#include "features/stores/records/store_providers.h"

#include <QObject>
#include <QPointer>
#include <exception>
#include <utility>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/throttled_query/throttled_query.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::stores {

using storage::StoreRecord;

namespace {

const ScopedLog kStoreProvidersLog("stores");

StoreList emptyStoreList() {
  return std::make_shared<const std::vector<StoreListEntry>>();
}

// Loading, failed and null lists all come out as an empty list, so callers can dereference the
// result unchecked. It reads without watching: whoever calls this must watch something else to
// hear of changes.
StoreList currentStoreList(ProviderContainer& container) {
  try {
    const auto& value = container.read(storeListProvider);
    if (value.value() && *value.value()) return *value.value();
  } catch (...) {
  }
  return emptyStoreList();
}

// Follows the store list and publishes its signature only when it changes, so that the list of stores
// is built again exactly then.
class StoreListSignature : public Notifier<std::string> {
 public:
  std::string build(Ref& ref) override {
    auto& container = ref.container();
    // The dispose callback shares this pointer, which keeps the subscription alive until the
    // provider is disposed.
    auto subscription = std::make_shared<Subscription>(container.listen(
        storeListProvider,
        [this](const AsyncValue<StoreList>& value) {
          // While there is no value, this is the signature of an empty list, which is the empty
          // text.
          auto next = storeListSignature(value.value() && *value.value() ? **value.value()
                                                                         : std::vector<StoreListEntry>{});
          // The comparison is what spares the rebuild: the list stream may deliver again with
          // nothing relevant changed.
          if (next != state()) setState(std::move(next));
        },
        false,
        [this](std::exception_ptr) {
          // The empty text equals the signature of an empty list, so after an error the list is
          // built with the home alone, just as currentStoreList reports it.
          if (!state().empty()) setState("");
        }));
    ref.onDispose([subscription] { subscription->close(); });
    return storeListSignature(*currentStoreList(container));
  }
};

const NotifierProvider<StoreListSignature> storeListSignatureProvider("storeListSignatureProvider");

// The opened clients of one library, with what their sign-in renewals need.
struct ClientsOfLibrary {
  // Declared before the context and so destroyed after it: write-backs still queued for the
  // context are dropped before the clients go.
  StoreClients clients;
  // Renewed tokens arrive on the store's thread; the write-back starts on the UI thread while this lives.
  std::unique_ptr<QObject> context = std::make_unique<QObject>();
};

const Provider<std::shared_ptr<ClientsOfLibrary>> storeClientsProvider(
    "storeClientsProvider",
    [](Ref& ref) {
      // Watched for its effect alone: another library id gives a new, empty set of clients, so
      // none is carried from one library to the next.
      ref.watch(storesLibraryIdProvider);
      return std::make_shared<ClientsOfLibrary>();
    },
    Lifetime::keep);

// The parameters are taken by value because the caller drops the task and returns while the
// coroutine may still wait for the writer. Nobody sees its failure either, so the whole body is
// inside the try and errors end in the log.
QCoro::Task<> renewStoreToken(SharedFuture<std::shared_ptr<sync::OpWriter>> writerFuture,
                              std::shared_ptr<AppStoreRecords> records, std::string storeId,
                              std::string token) {
  try {
    auto writer = co_await writerFuture;
    if (!writer) throw StateError("no op writer for the store records");
    // Going through the records reads the database and may write to it, so it runs on a worker and
    // not on the UI thread.
    bool wrote = co_await onWorker([records, writer, storeId, token] {
      return writeBackRefreshToken(*records, *writer, storeId, token);
    });
    if (wrote) kStoreProvidersLog.i("a store's sign-in was renewed and written back");
  } catch (...) {
    kStoreProvidersLog.w("a renewed sign-in was not written back: " +
                         LogError::of(std::current_exception()).typeName);
  }
}

}  // namespace

StreamHandle StoreListNotifier::open(Ref& ref, StreamSink<StoreList> sink) {
  // Both are watched, so another database or other records open the stream anew.
  auto db = ref.watch(databaseProvider);
  auto records = ref.watch(storeRecordsProvider);
  // The records are captured by value because the query outlives this call. Each run makes a new
  // constant list, so a listener can keep one while the next is made.
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<StoreList>(
      *db, sync::db::TableSet{"library_settings"},
      [records](sync::db::DbContext& context) -> StoreList {
        return std::make_shared<const std::vector<StoreListEntry>>(records->allIn(context));
      },
      sink.onValue, sink.onError));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

// Starts empty for each library and is emptied as a whole when the ids or fingerprints in the list
// change, since a refusal says nothing about a record that has been replaced.
std::set<std::string> StoreRefusals::build(Ref& ref) {
  ref.watch(storesLibraryIdProvider);
  // Two entries, the second without a record, give "a:f1,b:,". A change that touches neither id
  // nor fingerprint leaves the refusals as they are.
  auto selector = [](const AsyncValue<StoreList>& value) {
    std::string joined;
    if (value.value() && *value.value())
      for (const auto& entry : **value.value())
        joined += entry.id + ":" + (entry.record ? entry.record->fingerprint() : "") + ",";
    return joined;
  };
  // None until the first list with data has come: that list is only noted, as there is nothing yet
  // to compare it with.
  auto seen = std::make_shared<std::optional<std::string>>();
  auto subscription = std::make_shared<Subscription>(ref.container().listen(
      storeListProvider,
      [this, seen, selector](const AsyncValue<StoreList>& value) {
        // Without this, a moment of loading would look like an emptied list and wipe the refusals.
        if (!value.hasData()) return;
        auto next = selector(value);
        if (*seen && **seen != next && !state().empty()) setState({});
        *seen = next;
      },
      true, [](std::exception_ptr) {}));
  ref.onDispose([subscription] { subscription->close(); });
  return {};
}

// The set is copied, changed and published as a new state; an id already in it returns early, so
// listeners are not told of a change that is none.
void StoreRefusals::markRefused(const std::string& id) {
  if (state().count(id)) return;
  auto next = state();
  next.insert(id);
  setState(std::move(next));
}

void StoreRefusals::markAnswered(const std::string& id) {
  if (!state().count(id)) return;
  auto next = state();
  next.erase(id);
  setState(std::move(next));
}

// None while there are no library keys; libraryStoresProvider turns that into LibraryLocked.
const Provider<std::optional<std::string>> storesLibraryIdProvider(
    "storesLibraryIdProvider",
    [](Ref& ref) -> std::optional<std::string> {
      KeysPtr keys = ref.watch(libraryKeysProvider);
      if (!keys) return std::nullopt;
      return keys->libraryId();
    },
    Lifetime::keep);

const Provider<std::shared_ptr<AppStoreRecords>> storeRecordsProvider(
    "storeRecordsProvider",
    [](Ref& ref) {
      auto db = ref.watch(databaseProvider);
      std::shared_ptr<const sync::SyncCrypto> crypto = ref.watch(syncCryptoProvider);
      // Blocking callers save through saveStoreRecord, which asks the session for its writer.
      return std::make_shared<AppStoreRecords>(db, crypto, nullptr);
    },
    Lifetime::keep);

const NotifierProvider<StoreListNotifier> storeListProvider("storeListProvider", Lifetime::keep);

const Provider<LibraryStores> libraryStoresProvider(
    "libraryStoresProvider",
    [](Ref& ref) {
      const auto& libraryId = ref.watch(storesLibraryIdProvider);
      const auto& home = ref.watch(homeStoreProvider);
      if (!libraryId || !home) throw LibraryLocked();
      std::shared_ptr<storage::ObjectStore> homeStore;
      try {
        homeStore = ref.watch(objectStoreProvider);
      } catch (...) {
        // The home is listed without a client.
      }
      // Watched only to be built again. The list itself is read unwatched just below, so a
      // delivery with the same signature does not rebuild anything.
      ref.watch(storeListSignatureProvider);
      StoresInput input{*libraryId, *home, homeStore, *currentStoreList(ref.container())};
      // The opener is never called for an empty list, so neither the clients nor the records are
      // needed.
      if (input.list.empty()) {
        StoreClients none;
        return buildLibraryStores(input, none, nullptr);
      }
      // Read and not watched: it changes with the library id, which is already watched above.
      auto clients = ref.read(storeClientsProvider);
      auto records = ref.read(storeRecordsProvider);
      QPointer<QObject> guard(clients->context.get());
      auto* container = &ref.container();
      auto open = [records, guard, container](const StoreRecord& record) {
        // Keeps the id and not the record: the write-back looks up the record stored by then, so
        // edits made since the client was opened are not undone.
        auto onToken = [records, guard, container, id = record.id()](const std::string& token) {
          // Queued, so the store's thread goes on at once and the coroutine starts on the thread
          // the context lives in.
          QMetaObject::invokeMethod(
              guard.data(),
              [records, container, id, token] {
                (void)renewStoreToken(container->future(opWriterProvider), records, id, token);
              },
              Qt::QueuedConnection);
        };
        return openRecordStore(record, onToken);
      };
      // For a fingerprint already in the cache open is not called, and that client keeps the token
      // callback it was first opened with.
      return buildLibraryStores(input, clients->clients, open);
    },
    Lifetime::keep);

const Provider<bool> severalStoresProvider("severalStoresProvider", [](Ref& ref) {
  try {
    // The home is one entry, so 2 means at least one listed store besides it, whether or not that
    // one could be opened.
    return ref.watch(libraryStoresProvider).entries.size() >= 2;
  } catch (...) {
    // A locked library counts as not having several stores; every other error passes on.
    if (isLockedError(std::current_exception())) return false;
    throw;
  }
});

const NotifierProvider<StoreRefusals> storeRefusalsProvider("storeRefusalsProvider", Lifetime::keep);

const FutureProviderFamily<std::optional<storage::StoreSpace>, std::string> storeSpaceProvider(
    "storeSpaceProvider",
    [](Ref& ref, std::string storeId) -> QCoro::Task<std::optional<storage::StoreSpace>> {
      const auto& stores = ref.watch(libraryStoresProvider);
      const auto* entry = stores.entryById(storeId);
      // An unknown id and a store that is not open have nothing to ask, and leave the refusals
      // alone.
      if (!entry || !entry->store) co_return std::nullopt;
      // Copied before the wait: entry points into the provider's list, which may be built anew
      // while the store is being asked.
      auto store = entry->store;
      auto* refusals = &ref.notifier(storeRefusalsProvider);
      // The container, and the notifier with it, may be gone by the time the store answers.
      auto alive = refusals->lifeToken();
      std::optional<storage::StoreSpace> space;
      try {
        space = co_await onWorker([store] { return storage::spaceOf(*store); });
      } catch (const storage::StoreAuthFailure&) {
        // Only a refused sign-in marks the store; other failures, such as a lost connection, pass
        // on without touching the set. The error is thrown again so that the reader of this
        // provider sees it.
        if (!alive.expired()) refusals->markRefused(storeId);
        throw;
      }
      // An answer without a figure does not clear the mark, since it does not show that the
      // sign-in was accepted.
      if (space && !alive.expired()) refusals->markAnswered(storeId);
      co_return space;
    });

std::optional<LibraryStores> libraryStoresOrNull(Ref& ref) {
  try {
    return ref.watch(libraryStoresProvider);
  } catch (...) {
    if (isLockedError(std::current_exception())) return std::nullopt;
    throw;
  }
}

// The record is taken by value and lives in the coroutine. The container is used only up to the
// first wait, so it need not outlive the save itself.
QCoro::Task<> saveStoreRecord(ProviderContainer& container, StoreRecord record) {
  auto records = container.read(storeRecordsProvider);
  auto writer = co_await container.future(opWriterProvider);
  if (!writer) throw StateError("no op writer for the store records");
  co_await onWorker([records, writer, record] { records->save(record, *writer); });
}

std::shared_ptr<storage::ObjectStore> openRecordStore(const StoreRecord& record,
                                                      RefreshTokenCallback onRefreshToken) {
  auto kind = storage::storeKindByName(record.kind());
  // Within buildLibraryStores this ends up as the entry's "could not open" problem; direct callers
  // get the exception.
  if (!kind) throw storage::FormatError("unknown store kind");
  return openStore(*kind, record.config(), std::move(onRefreshToken));
}

// None for every other kind, and for a token field that is missing or not a text.
std::optional<std::string> refreshTokenOf(const StoreRecord& record) {
  if (record.kind() != "dropbox" && record.kind() != "onedrive") return std::nullopt;
  auto it = record.config().find("refreshToken");
  if (it == record.config().end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Changes a copy of the configuration, so its other fields are kept and the record passed in stays
// as it was.
StoreRecord withRefreshToken(const StoreRecord& record, const std::string& token) {
  Json config = record.config();
  config["refreshToken"] = token;
  return record.copyWith(config);
}

// True only after a save. An unknown id, an unusable record and a token that is already stored all
// give false and write nothing.
bool writeBackRefreshToken(const AppStoreRecords& records, sync::OpWriter& writer, const std::string& storeId,
                           const std::string& token) {
  for (const auto& entry : records.all()) {
    if (entry.id != storeId) continue;
    // A record this version cannot read is never overwritten.
    if (!entry.record || !isUsableRecord(*entry.record)) return false;
    // A token reported twice is saved once; the second time it matches the stored one and no
    // further write is made.
    if (refreshTokenOf(*entry.record) == token) return false;
    records.save(withRefreshToken(*entry.record, token), writer);
    return true;
  }
  return false;
}

}  // namespace ombrel::stores
