#pragma once

#include <vector>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "features/calendar/today/on_this_day.h"

namespace ombrel {

// Today's date in earlier years, newest first; rerun after the files change (400 ms behind, 2 s apart at
// least) and for each new date. An equal answer is not given again.
class OnThisDayNotifier : public StreamNotifier<std::vector<OnThisDayYear>> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<std::vector<OnThisDayYear>> sink) override;
};
extern const NotifierProvider<OnThisDayNotifier> onThisDayProvider;

}  // namespace ombrel
