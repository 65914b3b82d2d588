#pragma once

// Waiting for a future provider while keeping it alive: a plain read of a provider that is disposed when
// unwatched would create it and let it go at once; these hold a subscription until its future is done.

#include <qcoro/qcorotask.h>
#include <utility>

#include "core/container/provider_container.h"

namespace ombrel {

template <class Holder, class P>
QCoro::Task<typename P::ValueType> listeningReadThrough(Holder& holder, P provider) {
  auto subscription = holder.subscribe(provider);
  auto future = holder.futureOf(provider);
  try {
    auto value = co_await future;
    subscription.close();
    co_return value;
  } catch (...) {
    subscription.close();
    throw;
  }
}

namespace listening_detail {
struct ContainerHolder {
  ProviderContainer& container;
  template <class P>
  Subscription subscribe(const P& provider) {
    return container.listen(provider, [](const auto&) {});
  }
  template <class P>
  auto futureOf(const P& provider) {
    return container.future(provider);
  }
};
}  // namespace listening_detail

// The provider's future value through the container; the subscription is closed however it ends.
template <class P>
QCoro::Task<typename P::ValueType> listeningRead(ProviderContainer& container, P provider) {
  listening_detail::ContainerHolder holder{container};
  co_return co_await listeningReadThrough(holder, std::move(provider));
}

// The same through another provider's reference.
template <class P>
QCoro::Task<typename P::ValueType> listeningReadRef(Ref& ref, P provider) {
  listening_detail::ContainerHolder holder{ref.container()};
  co_return co_await listeningReadThrough(holder, std::move(provider));
}

}  // namespace ombrel
