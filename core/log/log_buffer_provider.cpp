/*
 * Publishes snapshots of the shared log ring as provider state, a new one on each changed()
 * signal, while a timer keeps merging other trails' lines into the ring.
 */
#include "core/log/log_buffer_provider.h"

#include "core/log/log_trail.h"

namespace ombrel {

LogBufferState LogBufferNotifier::snapshot() {
  return LogBufferState{Log::buffer().entries(), Log::buffer().level()};
}

const LogBufferState& LogBufferNotifier::publish() {
  setState(snapshot());
  return state();
}

LogBufferState LogBufferNotifier::build(Ref& ref) {
  auto connection = QObject::connect(&Log::buffer(), &LogBuffer::changed, [this] { publish(); });
  LogTrail::mergeOthers();
  auto timer = std::make_shared<QTimer>();
  timer->setInterval(5000);
  QObject::connect(timer.get(), &QTimer::timeout, [] { LogTrail::mergeOthers(); });
  timer->start();
  // The captured copy keeps the timer alive until disposal; the connection's lambda holds this, so
  // it is cut here.
  ref.onDispose([timer, connection] {
    timer->stop();
    QObject::disconnect(connection);
  });
  return snapshot();
}

const NotifierProvider<LogBufferNotifier> logBufferProvider("logBufferProvider");

}  // namespace ombrel
