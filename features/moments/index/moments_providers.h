#pragma once

#include <qcoro/qcorotask.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/container/async_value.h"
#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "features/moments/clustering/moment_views.h"

namespace ombrel {

using MomentViews = std::shared_ptr<const std::vector<MomentView>>;
using SharedMoments = std::shared_ptr<const std::vector<Moment>>;
using SharedCoverage = std::shared_ptr<const AlbumCoverage>;

// The library's moments in time order, not yet named: clustered again when the files change, one
// clustering at a time on the newest stamps. What needs no place name (a cover) watches these and never
// waits for the place table.
class MomentClustersNotifier : public StreamNotifier<SharedMoments> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<SharedMoments> sink) override;
};
extern const NotifierProvider<MomentClustersNotifier> momentClustersProvider;

// The library's moments of 5 files or more, newest first, named after their places: the clustered
// moments, each new list named once the place table is read.
class MomentsNotifier : public StreamNotifier<MomentViews> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<MomentViews> sink) override;
};
extern const NotifierProvider<MomentsNotifier> momentsProvider;

// Which albums and sources hold which files.
class AlbumCoverageNotifier : public StreamNotifier<SharedCoverage> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<SharedCoverage> sink) override;
};
extern const NotifierProvider<AlbumCoverageNotifier> albumCoverageProvider;

// The keys of the moments the person dismissed.
class DismissedMomentsNotifier : public StreamNotifier<std::set<std::string>> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<std::set<std::string>> sink) override;
};
extern const NotifierProvider<DismissedMomentsNotifier> dismissedMomentsProvider;

// The moments saved as albums in this run, out of the suggestions before the coverage catches up.
class SavedMomentKeys : public Notifier<std::set<std::string>> {
 public:
  std::set<std::string> build(Ref&) override { return {}; }
  void add(const std::string& key);
};
extern const NotifierProvider<SavedMomentKeys> savedMomentKeysProvider;

// The suggestions filtered on the pool from the newest moments, coverage and keys.
class SuggestionFilterNotifier : public StreamNotifier<MomentViews> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<MomentViews> sink) override;
};
extern const NotifierProvider<SuggestionFilterNotifier> suggestionFilterProvider;

// The suggestions: loading while the coverage or the dismissed keys load.
extern const Provider<AsyncValue<MomentViews>> suggestedMomentsProvider;

// Dismissing and its undo, each one transaction on the database thread.
QCoro::Task<> dismissMomentKey(ProviderContainer& container, std::string key);
QCoro::Task<> undismissMomentKey(ProviderContainer& container, std::string key);

}  // namespace ombrel
