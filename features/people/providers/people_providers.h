#pragma once

// The container's people entries: the people index, the scan counts and switch, the faces of one file,
// the face crops and the one writer of changes to people.

#include <memory>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "features/people/index/people_index.h"
#include "features/people/providers/face_crop.h"

namespace ombrel {

using PeopleIndexPtr = std::shared_ptr<const people::PeopleIndex>;
// Shares a built index; wherever its last holder lets go (a screen or the container on the UI thread), it
// is freed on a pool thread: freeing 100,000 faces takes longer than a frame.
PeopleIndexPtr sharePeopleIndex(people::PeopleIndex index);

inline constexpr std::chrono::milliseconds kPeopleIndexLinger{300'000};
inline constexpr const char* kFaceScanOffKey = "faceScan.off";

class PeopleIndexNotifier : public StreamNotifier<PeopleIndexPtr> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<PeopleIndexPtr> sink) override;
};

class FaceScanCountsNotifier : public StreamNotifier<sync::db::FaceScanCounts> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<sync::db::FaceScanCounts> sink) override;
  bool sameValue(const sync::db::FaceScanCounts& a, const sync::db::FaceScanCounts& b) const override {
    return a == b;
  }
};

class FaceScanEnabledNotifier : public StreamNotifier<bool> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<bool> sink) override;
  bool sameValue(const bool& a, const bool& b) const override { return a == b; }
};

// The faces of one file, following the index: a photo opened before its scan gets its faces when they land.
class FacesOfFileNotifier : public StreamNotifier<std::vector<sync::db::FaceRow>> {
 public:
  explicit FacesOfFileNotifier(std::string fileId) : fileId_(std::move(fileId)) {}

 protected:
  StreamHandle open(Ref& ref, StreamSink<std::vector<sync::db::FaceRow>> sink) override;

 private:
  std::string fileId_;
};

extern const NotifierProvider<PeopleIndexNotifier> peopleIndexProvider;
extern const NotifierProvider<FaceScanCountsNotifier> faceScanCountsProvider;
extern const NotifierProvider<FaceScanEnabledNotifier> faceScanEnabledProvider;
extern const NotifierProviderFamily<FacesOfFileNotifier, std::string> facesOfFileProvider;
// Made again (empty) whenever the library locks or unlocks.
extern const Provider<std::shared_ptr<people::FaceCropCache>> faceCropCacheProvider;
// Per face id: the crop as PNG, or nothing without a thumbnail or a picture that decodes. Members that
// nothing watches go; the cache keeps their bytes.
extern const FutureProviderFamily<people::CropBytes, std::string> faceCropProvider;

}  // namespace ombrel
