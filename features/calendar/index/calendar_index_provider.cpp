/*
 * Connects the repository's stream of capture stamps to the calendar index: each list goes into a
 * paced stream, whose build step makes an index and hands it to the sink. Errors of the source
 * take the same route.
 */
#include "features/calendar/index/calendar_index_provider.h"

#include "core/async/worker.h"
#include "core/throttled_query/throttled_query.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace ombrel {

StreamHandle CalendarIndexNotifier::open(Ref& ref, StreamSink<SharedCalendarIndex> sink) {
  auto repository = ref.watch(timelineRepositoryProvider);
  auto builds = std::make_shared<PacedStream<CaptureStamps, SharedCalendarIndex>>(
      [](CaptureStamps stamps) -> QCoro::Task<SharedCalendarIndex> {
        if (stamps->size() >= kCalendarWorkerThreshold) {
          // The lambda holds its own reference to the stamps, so the list outlives the build on
          // the other thread.
          co_return co_await onWorker(
              [stamps] { return std::make_shared<const CalendarIndex>(CalendarIndex::fromStamps(stamps)); });
        }
        co_return std::make_shared<const CalendarIndex>(CalendarIndex::fromStamps(stamps));
      },
      sink.onValue, sink.onError);
  StreamSink<CaptureStamps> stamps;
  stamps.onValue = [builds](const CaptureStamps& list) { builds->add(list); };
  stamps.onError = [builds](std::exception_ptr error) { builds->addError(error); };
  auto handle = repository->watchCaptureStamps(std::move(stamps));
  // The returned handle owns the repository, the subscription and the paced stream together, so
  // they live as long as the caller keeps it.
  return std::make_shared<std::tuple<std::shared_ptr<TimelineRepository>, StreamHandle,
                                     std::shared_ptr<PacedStream<CaptureStamps, SharedCalendarIndex>>>>(
      repository, handle, builds);
}

const NotifierProvider<CalendarIndexNotifier> calendarIndexProvider("calendarIndexProvider");

}  // namespace ombrel
