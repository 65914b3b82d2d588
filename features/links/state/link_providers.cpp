#include "features/links/state/link_providers.h"

#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/links/service/link_wiring.h"
#include "features/stores/records/store_providers.h"

namespace ombrel {

namespace {

template <class R>
StreamHandle followIndex(const std::shared_ptr<sync::db::LibraryDb>& db, sync::db::TableSet tables,
                         std::function<R(sync::db::DbContext&)> compute, StreamSink<R> sink,
                         ThrottleOptions<R> options) {
  auto query = std::make_shared<ThrottledQuery>(
      throttledQuery<R>(*db, std::move(tables), std::move(compute), sink.onValue, sink.onError, options));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

// These views follow every change of their table at once.
template <class R>
ThrottleOptions<R> everyChange() {
  ThrottleOptions<R> options;
  options.costFactor = 0;
  return options;
}

}  // namespace

const Provider<LinkPublicFacts> linkPublicProvider("linkPublicProvider", [](Ref& ref) {
  auto stores = ref.watch(stores::libraryStoresProvider);
  auto home = ref.watch(objectStoreProvider);
  LinkPublicFacts facts;
  if (auto* access = linkPublicAccess(stores, home)) {
    facts.bucketId = access->bucketId();
    facts.bucketName = access->bucketName();
    facts.baseUrls = access->publicBaseUrls();
  }
  return facts;
});

const Provider<std::string> linkHetznerDomainProvider("linkHetznerDomainProvider", [](Ref&) {
  return std::string(kHetznerStorageDomain);
});

StreamHandle SharedLinksNotifier::open(Ref& ref, StreamSink<SharedLinks> sink) {
  auto db = ref.watch(databaseProvider);
  std::shared_ptr<const sync::SyncCrypto> crypto = ref.watch(cryptoBridgeProvider);
  // Only reads: opening configs needs no writer.
  auto records =
      std::make_shared<links::AppLinkRecords>(db, crypto, [] { return std::shared_ptr<sync::OpWriter>(); });
  return followIndex<SharedLinks>(
      db, {"library_settings"},
      [records](sync::db::DbContext& context) -> SharedLinks {
        auto list = records->fromSettings(linkSettingsIn(context));
        sortNewestFirst(list);
        return std::make_shared<const std::vector<links::LinkRecord>>(std::move(list));
      },
      std::move(sink), everyChange<SharedLinks>());
}

StreamHandle LinkBucketStateNotifier::open(Ref& ref, StreamSink<LinkBucketState> sink) {
  auto facts = ref.watch(linkPublicProvider);
  if (!facts.bucketId) return justValue(LinkBucketState{}, sink);
  auto db = ref.watch(databaseProvider);
  return followIndex<LinkBucketState>(
      db, {"library_settings"},
      [bucketId = *facts.bucketId](sync::db::DbContext& context) {
        return bucketStateOf(bucketSettingsIn(context), bucketId);
      },
      std::move(sink), everyChange<LinkBucketState>());
}

StreamHandle LinkAlbumNamesNotifier::open(Ref& ref, StreamSink<LinkAlbumNames> sink) {
  auto db = ref.watch(databaseProvider);
  return followIndex<LinkAlbumNames>(
      db, {"collections"},
      [](sync::db::DbContext& context) -> LinkAlbumNames {
        return std::make_shared<const std::map<std::string, std::string>>(albumNamesIn(context));
      },
      std::move(sink), everyChange<LinkAlbumNames>());
}

ThrottledQuery watchUnreviewed(sync::db::LibraryDb& db, Clock& clock,
                               std::function<void(const LinkUnreviewed&)> onValue,
                               std::function<void(std::exception_ptr)> onError) {
  ThrottleOptions<LinkUnreviewed> options;
  options.costFactor = 0;
  options.minGap = [](const LinkUnreviewed&) { return kUnreviewedGap; };
  options.clock = &clock;
  return throttledQuery<LinkUnreviewed>(
      db, {"files"},
      [](sync::db::DbContext& context) -> LinkUnreviewed {
        return std::make_shared<const UnreviewedFiles>(unreviewedIn(context));
      },
      std::move(onValue), std::move(onError), options);
}

StreamHandle LinkUnreviewedNotifier::open(Ref& ref, StreamSink<LinkUnreviewed> sink) {
  auto db = ref.watch(databaseProvider);
  auto query = std::make_shared<ThrottledQuery>(
      watchUnreviewed(*db, SystemClock::instance(), sink.onValue, sink.onError));
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

const NotifierProvider<SharedLinksNotifier> sharedLinksProvider("sharedLinksProvider");
const NotifierProvider<LinkBucketStateNotifier> linkBucketStateProvider("linkBucketStateProvider");
const Provider<std::optional<std::string>> linkBucketNameProvider("linkBucketNameProvider", [](Ref& ref) {
  return ref.watch(linkPublicProvider).bucketName;
});
const Provider<bool> linkOnHetznerProvider("linkOnHetznerProvider", [](Ref& ref) {
  auto facts = ref.watch(linkPublicProvider);
  return onHostDomain(facts.baseUrls, ref.watch(linkHetznerDomainProvider));
});
const NotifierProvider<LinkAlbumNamesNotifier> linkAlbumNamesProvider("linkAlbumNamesProvider");
const NotifierProvider<LinkUnreviewedNotifier> linkUnreviewedProvider("linkUnreviewedProvider");

}  // namespace ombrel
