/*
 * Keeps a graph of live provider elements: each knows what it watches and what watches it. A
 * change marks the dependents dirty, calls the listeners, then rebuilds the dependents that
 * something still follows; the rest wait for their next use. Rebuilds asked for while a build runs
 * are queued until the outermost build ends. An element left without listeners or dependents is
 * put up for a check in a later event loop step, which disposes it, after its linger time if it
 * has one. Elements hold raw pointers to each other, so disposal has to unlink both directions
 * before the element is freed.
 */
#include "core/container/provider_container.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>

namespace ombrel {

// The message nests with the wrappers: an inner error "timeout" under provider "user" reads
// "ProviderException(user): timeout". `inner` must not be null, because it is rethrown to get at
// its text; an error not derived from std::exception adds nothing.
ProviderException::ProviderException(const std::string& provider, std::exception_ptr inner)
    : std::runtime_error([&] {
        std::string text = "ProviderException(" + provider + ")";
        try {
          std::rethrow_exception(inner);
        } catch (const std::exception& error) {
          text += ": ";
          text += error.what();
        } catch (...) {
        }
        return text;
      }()),
      provider_(provider),
      inner_(std::move(inner)) {}

// Peels one wrapper per turn, so an error that passed through three watching providers takes three
// turns. Null in gives null out.
std::exception_ptr unwrapProviderError(std::exception_ptr error) {
  while (error) {
    try {
      std::rethrow_exception(error);
    } catch (const ProviderException& wrapper) {
      error = wrapper.inner();
    } catch (...) {
      return error;
    }
  }
  return error;
}

Element::Element(ProviderContainer& container, ProviderId id, const ProviderDef& def)
    : container_(container),
      id_(std::move(id)),
      name_(def.name),
      keepAlive_(def.keepAlive),
      linger_(def.linger),
      alive_(std::make_shared<bool>(true)),
      life_(std::make_shared<bool>(true)) {}

Element::~Element() = default;

void Element::ensureFresh() {
  // Tested before dirty_, which is already false during a build: a provider that reaches itself
  // through others would otherwise be handed its own unfinished state.
  if (building_) throw StateError("provider " + name_ + " depends on itself");
  if (!dirty_) return;
  building_ = true;
  // Cleared before the build, so that an invalidation arriving during it sticks and the next use
  // builds again.
  dirty_ = false;
  settledWhileBuilding_ = false;
  alive_ = std::make_shared<bool>(true);
  // The old dependencies keep their link back to this element while the build runs, so one that is
  // watched again never looks abandoned in between.
  auto before = std::move(dependencies_);
  dependencies_.clear();
  // performBuild has to store its errors rather than throw them: this count and building_ are put
  // back only on a normal return.
  ++container_.builds_;
  {
    Ref ref(container_, *this);
    performBuild(ref);
  }
  --container_.builds_;
  building_ = false;
  // Providers this build no longer watches may go now.
  for (Element* old : before) {
    if (std::find(dependencies_.begin(), dependencies_.end(), old) != dependencies_.end()) continue;
    old->dependents_.erase(this);
    if (!old->hasListenersOrDependents()) container_.scheduleCheck(old);
  }
  bool rebuilt = everBuilt_;
  everBuilt_ = true;
  if (rebuilt) notifyChanged();
  // With A building B inside its own build the count goes 1, 2, 1, 0, so the queue runs at the end
  // of A and not of B.
  if (container_.builds_ == 0) container_.rebuildDeferred();
}

void Element::runDisposers() {
  // Moved out first, so each hook runs once and a hook that registers another does not disturb the
  // loop.
  auto disposers = std::move(disposers_);
  disposers_.clear();
  for (auto& dispose : disposers) {
    try {
      dispose();
    } catch (...) {
      // A failing hook must not keep the others from running.
    }
  }
}

// Dependents are not told here; they hear of it when the next build ends. A second call before
// that build does nothing, and neither does a call on an element not yet built.
void Element::invalidate() {
  if (dirty_) return;
  dirty_ = true;
  alive_.reset();  // work of the dropped build sees it expired
  runDisposers();
}

void Element::notifyChanged() {
  // Works on copies, since listeners and rebuilds may change both collections. All dependents are
  // marked dirty before the first listener runs, so a listener that reads one gets a value built
  // from the new state.
  std::vector<Element*> dependents(dependents_.begin(), dependents_.end());
  for (Element* dependent : dependents)
    dependent->invalidate();
  auto listeners = listeners_;
  for (auto& listener : listeners) {
    if (!listener->closed) listener->notify();
  }
  // Dependents that something still follows are built again at once (after the builds under way); the
  // others on their next use.
  for (Element* dependent : dependents) {
    // A listener may already have caused a dependent to be rebuilt by reading it; the dirty_ test
    // avoids building it twice.
    if (!container_.owns(dependent) || !dependent->dirty_ || !dependent->hasListenersOrDependents()) continue;
    if (container_.builds_ > 0)
      container_.rebuildWhenBuildsEnd(dependent);
    else
      dependent->ensureFresh();
  }
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    close();
    container_ = other.container_;
    element_ = other.element_;
    listener_ = std::move(other.listener_);
    life_ = std::move(other.life_);
    other.element_ = nullptr;
  }
  return *this;
}

void Subscription::close() {
  if (!listener_) return;
  // Set before the listener leaves the list: a notification round in progress goes over its own
  // copy and skips closed entries.
  listener_->closed = true;
  auto listener = std::move(listener_);
  listener_.reset();
  // Must come before any use of element_ or container_, which are raw pointers and may dangle from
  // here on.
  if (life_.expired()) return;  // the provider (or its whole container) is gone
  auto& listeners = element_->listeners_;
  listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
  if (!element_->hasListenersOrDependents()) container_->scheduleCheck(element_);
}

ProviderContainer::ProviderContainer(std::vector<ProviderOverride> overrides) {
  for (auto& entry : overrides)
    overrides_[entry.target] = std::move(entry.replacement);
}

ProviderContainer::~ProviderContainer() {
  // Stops scheduleCheck from queueing more work, while dropping life_ makes each ContainerHandle
  // return null during the teardown.
  disposing_ = true;
  life_.reset();
  // Dependents go before what they watch.
  while (!elements_.empty()) {
    Element* next = nullptr;
    for (auto& [id, element] : elements_) {
      if (element->dependents_.empty()) {
        next = element.get();
        break;
      }
    }
    // If every element still has a dependent, any one is taken so that the loop ends.
    if (!next) next = elements_.begin()->second.get();
    dispose(next);
  }
}

Element& ProviderContainer::element(const ProviderDef* def, const FamilyKey& key) {
  ProviderId id{def, key};
  auto found = elements_.find(id);
  if (found != elements_.end()) return *found->second;
  return create(id);
}

Element& ProviderContainer::builtElement(const ProviderDef* def, const FamilyKey& key) {
  Element& found = element(def, key);
  found.ensureFresh();
  // A plain read leaves no link, so the element stays only until the queued check unless something
  // starts to follow it.
  if (!found.hasListenersOrDependents()) scheduleCheck(&found);
  return found;
}

Subscription ProviderContainer::attach(const ProviderDef* def, const FamilyKey& key,
                                       std::function<void(Element&)> onValue,
                                       std::function<void(std::exception_ptr)> onError,
                                       bool fireImmediately) {
  Element& target = element(def, key);
  // Taken before ensureFresh, which sets everBuilt_.
  bool firstBuild = !target.everBuilt_;
  target.ensureFresh();
  auto* raw = &target;
  auto listener = std::make_shared<Element::Listener>();
  // Only providers that set error_ reach onError, and without a handler the error is dropped.
  // Future providers and asynchronous notifiers leave error_ null, so their failures arrive
  // through onValue inside the AsyncValue.
  listener->notify = [raw, onValue = std::move(onValue), onError = std::move(onError)] {
    if (raw->error()) {
      if (onError) onError(raw->error());
      return;
    }
    onValue(*raw);
  };
  target.listeners_.push_back(listener);
  // A value that was ready when this subscription built the provider is news to it all the same.
  if (fireImmediately || (firstBuild && target.settledWhileBuilding_)) listener->notify();
  return Subscription(this, &target, std::move(listener), target.life_);
}

void ProviderContainer::invalidate(const ProviderDef* def, const FamilyKey& key) {
  auto found = elements_.find(ProviderId{def, key});
  if (found == elements_.end()) return;
  Element* target = found->second.get();
  target->invalidate();
  if (target->hasListenersOrDependents()) target->ensureFresh();
}

bool ProviderContainer::exists(const ProviderDef* def, const FamilyKey& key) const {
  return elements_.count(ProviderId{def, key}) > 0;
}

Element& Ref::link(const ProviderDef* def, const FamilyKey& key) {
  Element& target = container_.element(def, key);
  // Comes before the links are made: if the target is still being built this throws, and no
  // circular link is left behind.
  target.ensureFresh();
  if (std::find(self_.dependencies_.begin(), self_.dependencies_.end(), &target) == self_.dependencies_.end())
    self_.dependencies_.push_back(&target);
  target.dependents_.insert(&self_);
  return target;
}

Element& Ref::watched(const ProviderDef* def, const FamilyKey& key) {
  // The link is made even when the target failed, so this provider is built again once the target
  // recovers.
  Element& target = link(def, key);
  if (target.error()) throw ProviderException(target.name(), target.error());
  return target;
}

void Ref::closeOnDispose(Subscription subscription) {
  // std::function needs a copyable callable and Subscription can only be moved, hence the shared
  // holder.
  auto held = std::make_shared<Subscription>(std::move(subscription));
  onDispose([held] { held->close(); });
}

Element& ProviderContainer::create(const ProviderId& id) {
  auto found = overrides_.find(id.def);
  const ProviderDef& def = found != overrides_.end() ? *found->second : *id.def;
  auto element = def.create(*this, id.key);
  // The element answers to the original provider, also when an override made it.
  element->id_ = id;
  auto& slot = elements_[id];
  slot = std::move(element);
  return *slot;
}

bool ProviderContainer::owns(Element* element) const {
  if (!element) return false;
  auto found = elements_.find(element->id_);
  return found != elements_.end() && found->second.get() == element;
}

void ProviderContainer::rebuildWhenBuildsEnd(Element* element) {
  // Kept by id and not by pointer, as the element may be disposed before the queue runs.
  // Duplicates do no harm: the first rebuild clears dirty_.
  deferredRebuilds_.push_back(element->id_);
}

void ProviderContainer::rebuildDeferred() {
  while (!deferredRebuilds_.empty() && builds_ == 0) {
    auto ids = std::move(deferredRebuilds_);
    deferredRebuilds_.clear();
    for (const auto& id : ids) {
      auto found = elements_.find(id);
      if (found == elements_.end()) continue;
      Element& element = *found->second;
      if (element.dirty_ && element.hasListenersOrDependents()) element.ensureFresh();
    }
  }
}

void ProviderContainer::scheduleCheck(Element* element) {
  if (element->keepAlive_ || disposing_) return;
  pendingChecks_.insert(element);
  // One queued call serves all elements added before it runs. Because it is queued, a provider
  // dropped and followed again within the same step survives.
  if (checkScheduled_) return;
  checkScheduled_ = true;
  QMetaObject::invokeMethod(
      &context_, [this] { collect(); }, Qt::QueuedConnection);
}

void ProviderContainer::collect() {
  checkScheduled_ = false;
  // Disposing an element can leave its dependencies unwatched and put them in pendingChecks_, so a
  // chain A, B, C without linger times goes in one call, over three passes.
  while (!pendingChecks_.empty()) {
    auto pending = std::move(pendingChecks_);
    pendingChecks_.clear();
    for (Element* element : pending) {
      if (!owns(element) || element->hasListenersOrDependents() || element->building_) continue;
      if (element->linger_.count() > 0 && !element->lingered_) {
        startLinger(element);
        continue;
      }
      dispose(element);
    }
  }
}

void ProviderContainer::startLinger(Element* element) {
  // Numbers the wait: if the provider is followed again and dropped again, round 2 starts, and the
  // timer of round 1 finds a different number and does nothing.
  const uint64_t round = ++element->lingerRound_;
  std::weak_ptr<bool> life = element->life_;
  auto expire = [this, element, round, life] {
    // Gone already, watched again, or a later round started: this round ends without effect.
    if (life.expired() || element->lingerRound_ != round || element->hasListenersOrDependents()) return;
    if (disposing_) return;
    if (!element->building_) {
      dispose(element);
      return;
    }
    // An element cannot go in the middle of its build. This flag lets the next check dispose it
    // without a second wait.
    element->lingered_ = true;
    scheduleCheck(element);
  };
  if (lingerTimer_) {
    lingerTimer_(element->linger_, std::move(expire));
  } else {
    QTimer::singleShot(element->linger_, &context_, std::move(expire));
  }
}

void ProviderContainer::dispose(Element* element) {
  // Both tokens expire before the hooks run, so late work and subscriptions already see the
  // element as gone. Erasing it from elements_ comes last because that frees it.
  element->alive_.reset();
  element->life_.reset();
  element->runDisposers();
  for (Element* dependency : element->dependencies_) {
    dependency->dependents_.erase(element);
    if (!dependency->hasListenersOrDependents()) scheduleCheck(dependency);
  }
  for (Element* dependent : element->dependents_) {
    auto& list = dependent->dependencies_;
    list.erase(std::remove(list.begin(), list.end(), element), list.end());
  }
  for (auto& listener : element->listeners_)
    listener->closed = true;
  pendingChecks_.erase(element);
  elements_.erase(element->id_);
}

}  // namespace ombrel
