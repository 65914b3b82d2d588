#pragma once

// The library's tags as the screens, the suggestions and the edit sheets watch them.

#include <memory>
#include <vector>

#include "features/tags/data/tag_actions.h"
#include "features/timeline/model/timeline_scope.h"

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"

namespace ombrel {

using TagCounts = std::shared_ptr<const std::vector<TagCount>>;

// The whole-library scan runs at most every 10 s, waits 8 times its last run and follows the upload
// drain's pace; right after the person's own edit it follows at once.
class LibraryTagsNotifier : public StreamNotifier<TagCounts> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<TagCounts> sink) override;
};

extern const NotifierProvider<LibraryTagsNotifier> libraryTagsProvider;
// Tag edits through the unlocked library's metadata writer.
extern const Provider<std::shared_ptr<TagActions>> tagActionsProvider;

}  // namespace ombrel
