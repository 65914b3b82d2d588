/*
 * Database changes and burst runs come in here and go out as streams of groups for the screens.
 * Near groups take one path: a throttled query reads hashes and dismissals into a snapshot, a
 * paced stream matches them on a worker, and the sink gets the list. Burst groups are computed
 * from the latest runs and computed again when a dismissal is written, so the state remembers
 * those runs. Each open returns its state object as the handle, and that object owns the streams
 * and subscriptions.
 */
#include "features/bursts/providers/burst_providers.h"

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/throttled_query/throttled_query.h"
#include "features/duplicates/match/near_inputs.h"
#include "features/duplicates/providers/near_queries.h"
#include "features/timeline/bursts/burst_providers.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::bursts {
namespace {

using duplicates::NearGroup;
using duplicates::NearInput;
using duplicates::PairKeys;

constexpr std::chrono::seconds kNearGap{5};

struct NearRead {
  std::vector<NearInput> inputs;
  PairKeys dismissed;
};

struct NearState {
  std::shared_ptr<sync::db::LibraryDb> db;
  // Declared before the query because the query's callback holds a raw pointer to it. Members are
  // destroyed in reverse order, so the query goes first.
  std::unique_ptr<PacedStream<std::shared_ptr<const NearRead>, duplicates::NearGroupList>> groups;
  std::unique_ptr<ThrottledQuery> query;
};

struct BurstState {
  std::shared_ptr<sync::db::LibraryDb> db;
  // Empty until the first runs arrive; a dismissal before then has nothing to recompute.
  std::optional<BurstRuns> runs;
  std::unique_ptr<PacedStream<BurstRuns, BurstGroupList>> groups;
  sync::db::Subscription dismissals;
};

}  // namespace

// An empty key gives no ids. "c|b|a" is cut at 1 and 3 into c, b and a, the last piece being taken
// when no further "|" is found. A trailing "|" would add an empty id.
std::vector<std::string> burstKeyIds(const std::string& key) {
  std::vector<std::string> ids;
  size_t at = 0;
  while (at <= key.size() && !key.empty()) {
    const size_t cut = key.find('|', at);
    ids.push_back(key.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
    if (cut == std::string::npos) break;
    at = cut + 1;
  }
  return ids;
}

StreamHandle NearGroupsNotifier::open(Ref& ref, StreamSink<duplicates::NearGroupList> sink) {
  auto state = std::make_shared<NearState>();
  state->db = ref.watch(databaseProvider);
  state->groups = std::make_unique<PacedStream<std::shared_ptr<const NearRead>, duplicates::NearGroupList>>(
      [](std::shared_ptr<const NearRead> read) {
        return onWorker([read] {
          return duplicates::NearGroupList(std::make_shared<const std::vector<NearGroup>>(
              duplicates::nearGroupsOf(read->inputs, read->dismissed)));
        });
      },
      sink.onValue, sink.onError);
  ThrottleOptions<std::shared_ptr<const NearRead>> options;
  options.minGap = [](const auto&) { return std::chrono::milliseconds(kNearGap); };
  options.pace = ref.watch(drainPaceProvider).get();
  auto* db = state->db.get();
  auto* groups = state->groups.get();
  state->query = std::make_unique<ThrottledQuery>(throttledQuery<std::shared_ptr<const NearRead>>(
      *db, {"near_hashes", "near_dismissals", "files"},
      [](sync::db::DbContext& context) {
        auto read = std::make_shared<NearRead>();
        read->inputs = duplicates::loadNearInputsIn(context);
        read->dismissed = duplicates::dismissedPairKeysIn(context);
        // A merged photo and its frames look alike, so their pairs join the dismissed ones and the
        // matcher needs just one set of exclusions.
        for (auto& key : duplicates::mergedPairKeysIn(context))
          read->dismissed.insert(key);
        return std::shared_ptr<const NearRead>(std::move(read));
      },
      [groups](const std::shared_ptr<const NearRead>& read) { groups->add(read); }, sink.onError, options));
  return state;
}

const NotifierProvider<NearGroupsNotifier> nearGroupsProvider("nearGroupsProvider");

StreamHandle BurstGroupsNotifier::open(Ref& ref, StreamSink<BurstGroupList> sink) {
  auto state = std::make_shared<BurstState>();
  state->db = ref.watch(databaseProvider);
  auto db = state->db;
  state->groups = std::make_unique<PacedStream<BurstRuns, BurstGroupList>>(
      [db](BurstRuns runs) {
        return onWorker([db, runs] {
          return BurstGroupList(std::make_shared<const std::vector<BurstGroup>>(burstGroupsOf(*db, runs)));
        });
      },
      sink.onValue, sink.onError);
  // The callbacks hold the state weakly. The state owns the dismissal subscription, so a strong
  // pointer in that callback would form a cycle and keep both alive.
  std::weak_ptr<BurstState> weak = state;
  ref.listen(
      burstRunsProvider,
      [weak](const AsyncValue<BurstRuns>& value) {
        auto live = weak.lock();
        // A value without runs, as while loading, leaves the last runs and their groups in place.
        if (!live || !value.value()) return;
        live->runs = *value.value();
        live->groups->add(*live->runs);
      },
      true);
  // The first delivery is the watch's own first run, not a dismissal.
  auto first = std::make_shared<bool>(true);
  state->dismissals = state->db->database().watch<int>(
      {"near_dismissals"}, [](sync::db::DbContext&) { return 0; },
      [weak, first](const int&) {
        if (std::exchange(*first, false)) return;
        // The runs are read inside the posted call, on the thread it hops to, and the state is
        // locked again there because it may have gone in the meantime.
        throttled_detail::onUiThread([weak] {
          auto live = weak.lock();
          if (live && live->runs) live->groups->add(*live->runs);
        });
      });
  return state;
}

const NotifierProvider<BurstGroupsNotifier> burstGroupsProvider("burstGroupsProvider");

const FutureProviderFamily<std::vector<BurstShot>, std::string> burstShotsProvider(
    "burstShotsProvider", [](Ref& ref, std::string key) -> QCoro::Task<std::vector<BurstShot>> {
      auto db = ref.watch(databaseProvider);
      // The key is split before the hop, and the worker's closure shares ownership of the database
      // until the read ends.
      co_return co_await onWorker([db, ids = burstKeyIds(key)] { return loadBurstShots(*db, ids); });
    });

}  // namespace ombrel::bursts
