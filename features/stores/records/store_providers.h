#pragma once

// The library's stores in the service container: the stored records, watched; the one list of stores
// with their opened clients; whether there are several; each store's space; and the stores that refused
// their sign-in the last time they were asked.

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/stores/records/library_stores.h"
#include "features/stores/records/store_records.h"

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"

namespace ombrel::stores {

using StoreList = std::shared_ptr<const std::vector<StoreListEntry>>;

class StoreListNotifier : public StreamNotifier<StoreList> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<StoreList> sink) override;
};

// The store ids that refused their sign-in the last time they were asked; empty again for another
// library or another set of stores and sign-ins.
class StoreRefusals : public Notifier<std::set<std::string>> {
 public:
  std::set<std::string> build(Ref& ref) override;
  void markRefused(const std::string& id);
  void markAnswered(const std::string& id);
  // Expires with the notifier.
  std::weak_ptr<bool> lifeToken() const { return life_; }

 private:
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

// The unlocked library's id; none in every other session state.
extern const Provider<std::optional<std::string>> storesLibraryIdProvider;
extern const Provider<std::shared_ptr<AppStoreRecords>> storeRecordsProvider;
extern const NotifierProvider<StoreListNotifier> storeListProvider;
// LibraryLocked while no library is unlocked or there is no home.
extern const Provider<LibraryStores> libraryStoresProvider;
// False while locked; other errors pass on.
extern const Provider<bool> severalStoresProvider;
extern const NotifierProvider<StoreRefusals> storeRefusalsProvider;
// The store's space, or none (no such store, not open, or it does not describe itself). A refused
// sign-in marks the store refused and fails.
extern const FutureProviderFamily<std::optional<storage::StoreSpace>, std::string> storeSpaceProvider;

// The stores, or none while the library is locked; other errors pass on.
std::optional<LibraryStores> libraryStoresOrNull(Ref& ref);

// Saves a record through the session's op writer, off the UI thread.
QCoro::Task<> saveStoreRecord(ProviderContainer& container, storage::StoreRecord record);

// Opens a record's store; FormatError for a kind this version does not know.
std::shared_ptr<storage::ObjectStore> openRecordStore(const storage::StoreRecord& record,
                                                      RefreshTokenCallback onRefreshToken);
// The refresh token a Dropbox or OneDrive record carries; none for other kinds.
std::optional<std::string> refreshTokenOf(const storage::StoreRecord& record);
storage::StoreRecord withRefreshToken(const storage::StoreRecord& record, const std::string& token);
// Writes a renewed token back into the stored record when it differs; answers whether it wrote. A
// record that is missing or this version cannot read is left alone. Not on the database thread.
bool writeBackRefreshToken(const AppStoreRecords& records, sync::OpWriter& writer, const std::string& storeId,
                           const std::string& token);

}  // namespace ombrel::stores
