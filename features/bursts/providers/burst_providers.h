#pragma once

// What the near-duplicates and burst screens watch: the current near groups and burst groups, and the
// shots of one burst.

#include <string>
#include <vector>

#include "features/bursts/providers/burst_queries.h"
#include "features/duplicates/match/near_groups.h"

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"

namespace ombrel::bursts {

// Near groups of the library without dismissed pairs and merged photos with their frames; at most every
// 5 s, slower while uploads drain.
class NearGroupsNotifier : public StreamNotifier<duplicates::NearGroupList> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<duplicates::NearGroupList> sink) override;
};
extern const NotifierProvider<NearGroupsNotifier> nearGroupsProvider;

// The bursts of the current runs offered for clean-up; again on every new runs and every dismissal.
class BurstGroupsNotifier : public StreamNotifier<BurstGroupList> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<BurstGroupList> sink) override;
};
extern const NotifierProvider<BurstGroupsNotifier> burstGroupsProvider;

// The ids of a burst screen's key: ids joined with "|".
std::vector<std::string> burstKeyIds(const std::string& key);

// The shots of a burst screen's key that still exist, in the key's order.
extern const FutureProviderFamily<std::vector<BurstShot>, std::string> burstShotsProvider;

}  // namespace ombrel::bursts
