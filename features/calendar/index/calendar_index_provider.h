#pragma once

#include <memory>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "features/calendar/index/calendar_index.h"

namespace ombrel {

using SharedCalendarIndex = std::shared_ptr<const CalendarIndex>;

// The calendar index of the timeline's capture stamps, built again for each new stamp list (off the UI
// thread from 2,000 stamps on), one build at a time on the newest list.
class CalendarIndexNotifier : public StreamNotifier<SharedCalendarIndex> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<SharedCalendarIndex> sink) override;
};
extern const NotifierProvider<CalendarIndexNotifier> calendarIndexProvider;

}  // namespace ombrel
