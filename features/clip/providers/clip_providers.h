#pragma once

// The container's entries for content search: the model files and their status, the switches, the
// scanner and the searcher, and the scan counts.

#include <memory>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "core_sync/src/db/clip_queries.h"
#include "features/clip/index/clip_search.h"
#include "features/clip/model/clip_model_files.h"
#include "features/clip/scan/clip_scanner.h"

namespace ombrel {

class ClipModelStatusNotifier : public StreamNotifier<ClipModelStatus> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<ClipModelStatus> sink) override;
};

// Whether the text half is present: changes of progress alone do not reach what watches it.
class ClipTextHalfNotifier : public StreamNotifier<bool> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<bool> sink) override;
  bool sameValue(const bool& a, const bool& b) const override { return a == b; }
};

// A kv key's presence.
class ClipKvSwitchNotifier : public StreamNotifier<bool> {
 public:
  explicit ClipKvSwitchNotifier(const char* key) : key_(key) {}

 protected:
  StreamHandle open(Ref& ref, StreamSink<bool> sink) override;
  bool sameValue(const bool& a, const bool& b) const override { return a == b; }

 private:
  const char* key_;
};

class ClipScanHereNotifier : public StreamNotifier<bool> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<bool> sink) override;
  bool sameValue(const bool& a, const bool& b) const override { return a == b; }
};

class ClipScanCountsNotifier : public StreamNotifier<sync::db::ClipScanCounts> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<sync::db::ClipScanCounts> sink) override;
  bool sameValue(const sync::db::ClipScanCounts& a, const sync::db::ClipScanCounts& b) const override {
    return a == b;
  }
};

// None where this build or device has no model files.
extern const Provider<std::shared_ptr<ClipModelFiles>> clipModelsOrNullProvider;
extern const NotifierProvider<ClipModelStatusNotifier> clipModelStatusProvider;
extern const NotifierProvider<ClipTextHalfNotifier> clipTextHalfProvider;
extern const NotifierProvider<ClipKvSwitchNotifier> clipSearchOnProvider;
extern const Provider<bool> clipOnPhoneProvider;
extern const NotifierProvider<ClipScanHereNotifier> clipScanHereProvider;
extern const NotifierProvider<ClipScanCountsNotifier> clipScanCountsProvider;
extern const Provider<std::shared_ptr<ClipSearch>> clipSearchProvider;
extern const Provider<std::shared_ptr<ClipScanner>> clipScannerProvider;

// Whether a sync status ends a round that applied operations, so that other devices' vectors are looked
// for at once.
bool clipSyncRoundApplied(bool wasSyncing, bool syncing, int64_t opsApplied);

// Opens an embedder for a non-empty set of halves, holding a lease on their files while it lives.
QCoro::Task<std::shared_ptr<ClipEmbedder>> openClipEmbedder(std::shared_ptr<ClipModelFiles> files,
                                                            ClipParts parts, int threads = 2);

QCoro::Task<void> setClipSearchOn(ProviderContainer& container, bool on);
QCoro::Task<void> setClipScanHere(ProviderContainer& container, bool on);
// Failures show only in the status.
QCoro::Task<void> downloadClipModel(ProviderContainer& container, ClipParts parts);
// Never throws: a model still in use, or a failure, shows as a toast and leaves the files as they are.
QCoro::Task<void> removeClipModel(std::shared_ptr<ClipModelFiles> files,
                                  ClipParts parts = {ClipPart::vision, ClipPart::text});

}  // namespace ombrel

namespace ombrel {

// The background rows' view of the content scan, over clipScannerProvider and the counts.
std::vector<ProviderOverride> clipRootOverrides();

}  // namespace ombrel
