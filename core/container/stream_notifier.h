#pragma once

// Streams in the service container: a source that pushes values (and errors) to a sink until its handle is
// dropped, and a notifier that follows one source and holds its latest value as an AsyncValue.

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/container/provider_container.h"

namespace ombrel {

template <class T>
struct StreamSink {
  std::function<void(const T&)> onValue;
  std::function<void(std::exception_ptr)> onError = {};
  std::function<void()> onDone = {};
};

// Dropping the handle stops the stream: no sink call follows.
using StreamHandle = std::shared_ptr<void>;

// A stream that gives one value at once and ends.
template <class T>
StreamHandle justValue(const T& value, const StreamSink<T>& sink) {
  sink.onValue(value);
  if (sink.onDone) sink.onDone();
  return nullptr;
}

// Follows the stream that `open` starts: loading until the first value, then each value; an error keeps
// the value before it. A failure of `open` itself fails the provider. The stream is reopened whenever
// something the build watched changes, and stopped when the provider goes.
template <class T>
class StreamNotifier : public Notifier<AsyncValue<T>> {
 public:
  AsyncValue<T> build(Ref& ref) final {
    handle_.reset();
    auto generation = std::make_shared<bool>(true);
    generation_ = generation;
    std::weak_ptr<bool> live = generation;
    StreamSink<T> sink;
    sink.onValue = [this, live](const T& value) {
      if (live.expired()) return;
      publish(AsyncValue<T>::data(value));
    };
    sink.onError = [this, live](std::exception_ptr error) {
      if (live.expired()) return;
      publish(AsyncValue<T>::failure(error, latestValue()));
    };
    ref.onDispose([this] {
      generation_.reset();
      handle_.reset();
    });
    // A value the stream gives while it opens is published during the build: it is the build's result.
    handle_ = open(ref, std::move(sink));
    return AsyncValue<T>::loading(latestValue());
  }

 protected:
  virtual StreamHandle open(Ref& ref, StreamSink<T> sink) = 0;
  // True when a new value is the same as the last one and should not be published again.
  virtual bool sameValue(const T&, const T&) const { return false; }

 private:
  std::optional<T> latestValue() const { return this->hasState() ? this->state().value() : std::nullopt; }
  void publish(AsyncValue<T> next) {
    if (next.hasData()) {
      auto last = latestValue();
      bool settled = this->hasState() && this->state().hasData();
      if (settled && last && sameValue(*last, *next.value())) return;
    }
    this->setState(std::move(next));
  }

  StreamHandle handle_;
  std::shared_ptr<bool> generation_;
};

// One notifier provider per argument (ids, keys), each created, watched and disposed on its own.
template <class N>
class NotifierFamilyMember : public ProviderHandle<NotifierDefOf<N, NotifierElement>> {
 public:
  using ElementType = NotifierElement<N>;
  using NotifierType = N;
  using ValueType = typename N::State;
  NotifierFamilyMember(std::shared_ptr<const NotifierDefOf<N, NotifierElement>> def, FamilyKey key)
      : ProviderHandle<NotifierDefOf<N, NotifierElement>>(std::move(def), std::move(key)) {}
};

template <class N, class Arg>
class NotifierProviderFamily {
 public:
  NotifierProviderFamily(std::string name, std::function<std::unique_ptr<N>(const Arg&)> make,
                         Lifetime lifetime = Lifetime::autoDispose)
      : def_(std::make_shared<NotifierDefOf<N, NotifierElement>>(
            std::move(name), lifetime == Lifetime::keep,
            [make = std::move(make)](const FamilyKey& key) { return make(familyArgOf<Arg>(key)); })) {}
  NotifierFamilyMember<N> operator()(const Arg& arg) const {
    return NotifierFamilyMember<N>(def_, familyKeyOf(arg));
  }

 private:
  std::shared_ptr<const NotifierDefOf<N, NotifierElement>> def_;
};

}  // namespace ombrel
