#pragma once
// The values the link screens watch instead of asking the link service: the links, the bucket's state,
// its name and host company, the album names and the files links added that are still marked new. Each
// follows the index, so another device's change shows after the next sync round.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "core/throttled_query/throttled_query.h"
#include "core_base/src/clock.h"
#include "core_links/src/records/link_records.h"
#include "features/links/state/link_state_queries.h"

namespace ombrel {

// What the link store says of itself; all empty when it serves no links.
struct LinkPublicFacts {
  std::optional<std::string> bucketId;
  std::optional<std::string> bucketName;
  std::vector<std::string> baseUrls;
  bool operator==(const LinkPublicFacts&) const = default;
};
extern const Provider<LinkPublicFacts> linkPublicProvider;
// The domain Hetzner's object storage is reached under.
extern const Provider<std::string> linkHetznerDomainProvider;

using SharedLinks = std::shared_ptr<const std::vector<links::LinkRecord>>;
using LinkAlbumNames = std::shared_ptr<const std::map<std::string, std::string>>;
using LinkUnreviewed = std::shared_ptr<const UnreviewedFiles>;

class SharedLinksNotifier : public StreamNotifier<SharedLinks> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<SharedLinks> sink) override;
  bool sameValue(const SharedLinks& a, const SharedLinks& b) const override { return a && b && *a == *b; }
};
class LinkBucketStateNotifier : public StreamNotifier<LinkBucketState> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<LinkBucketState> sink) override;
  bool sameValue(const LinkBucketState& a, const LinkBucketState& b) const override { return a == b; }
};
class LinkAlbumNamesNotifier : public StreamNotifier<LinkAlbumNames> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<LinkAlbumNames> sink) override;
  bool sameValue(const LinkAlbumNames& a, const LinkAlbumNames& b) const override {
    return a && b && *a == *b;
  }
};
class LinkUnreviewedNotifier : public StreamNotifier<LinkUnreviewed> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<LinkUnreviewed> sink) override;
  bool sameValue(const LinkUnreviewed& a, const LinkUnreviewed& b) const override {
    return a && b && *a == *b;
  }
};

// Every link that is not gone, newest first.
extern const NotifierProvider<SharedLinksNotifier> sharedLinksProvider;
extern const NotifierProvider<LinkBucketStateNotifier> linkBucketStateProvider;
extern const Provider<std::optional<std::string>> linkBucketNameProvider;
extern const Provider<bool> linkOnHetznerProvider;
extern const NotifierProvider<LinkAlbumNamesNotifier> linkAlbumNamesProvider;
extern const NotifierProvider<LinkUnreviewedNotifier> linkUnreviewedProvider;

// However often files change, the unreviewed files are read again at most this often.
inline constexpr std::chrono::milliseconds kUnreviewedGap{3000};
// The unreviewed files' query on `clock`; values arrive on the UI thread.
ThrottledQuery watchUnreviewed(sync::db::LibraryDb& db, Clock& clock,
                               std::function<void(const LinkUnreviewed&)> onValue,
                               std::function<void(std::exception_ptr)> onError = {});

}  // namespace ombrel
