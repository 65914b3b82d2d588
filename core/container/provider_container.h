#pragma once

// The service container: providers are created on first use, watched by other providers and by
// listeners, rebuilt when what they watch changes, and disposed once nothing watches them (unless they
// are kept). Everything here lives on the UI thread.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/container/async_value.h"
#include "core/container/shared_future.h"

namespace ombrel {

// A misuse or a missing piece of set-up, such as a provider that only the entry point can supply.
class StateError : public std::runtime_error {
 public:
  explicit StateError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// The error a provider gives when a provider it watched failed: names that provider and wraps its error.
class ProviderException : public std::runtime_error {
 public:
  ProviderException(const std::string& provider, std::exception_ptr inner);
  const std::string& provider() const { return provider_; }
  std::exception_ptr inner() const { return inner_; }

 private:
  std::string provider_;
  std::exception_ptr inner_;
};

// The error inside every ProviderException wrapper.
std::exception_ptr unwrapProviderError(std::exception_ptr error);

// The argument of a family member: a whole number or a text (ids).
using FamilyKey = std::variant<std::monostate, int64_t, std::string>;

class ProviderContainer;
class Element;
class Ref;

struct ProviderDef {
  ProviderDef(std::string name, bool keepAlive) : name(std::move(name)), keepAlive(keepAlive) {}
  virtual ~ProviderDef() = default;
  virtual std::unique_ptr<Element> create(ProviderContainer& container, const FamilyKey& key) const = 0;
  const std::string name;
  const bool keepAlive;
  // How long an unwatched provider stays before it goes; set once, where the definition is made.
  std::chrono::milliseconds linger{0};
};

struct ProviderId {
  const ProviderDef* def;
  FamilyKey key;
  bool operator==(const ProviderId&) const = default;
};

struct ProviderIdHash {
  size_t operator()(const ProviderId& id) const noexcept {
    size_t h = std::hash<const void*>()(id.def);
    if (id.key.index() != 0)
      h ^= std::hash<FamilyKey>()(id.key) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// Replaces one provider (every member, for a family) in one container.
struct ProviderOverride {
  const ProviderDef* target;
  std::shared_ptr<const ProviderDef> replacement;
};

// How long a provider lives once nothing watches it.
enum class Lifetime { autoDispose, keep };

// One provider's live state in a container.
class Element {
 public:
  Element(ProviderContainer& container, ProviderId id, const ProviderDef& def);
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  const std::string& name() const { return name_; }
  bool hasListenersOrDependents() const { return !dependents_.empty() || !listeners_.empty(); }
  // Builds when the element is new or something it watched changed.
  void ensureFresh();
  // Drops the current build: disposal hooks run; the next use builds again.
  void invalidate();
  // Tells dependents and listeners that the value changed.
  void notifyChanged();
  std::exception_ptr error() const { return error_; }
  void rethrowIfFailed() const {
    if (error_) std::rethrow_exception(error_);
  }
  bool building() const { return building_; }
  // A coroutine that finished inside the build settles there, where nothing hears it; the first listener
  // hears it instead (and on a rebuild, everything hears the build's end).
  void settled() {
    if (building_)
      settledWhileBuilding_ = true;
    else
      notifyChanged();
  }

 protected:
  virtual void performBuild(Ref& ref) = 0;
  // The family member's argument (none for a single provider).
  const FamilyKey& key() const { return id_.key; }
  std::exception_ptr error_;

 private:
  friend class ProviderContainer;
  friend class Ref;
  friend class Subscription;
  struct Listener {
    std::function<void()> notify;
    bool closed = false;
  };
  void runDisposers();

  ProviderContainer& container_;
  ProviderId id_;
  std::string name_;
  bool keepAlive_;
  std::chrono::milliseconds linger_;
  uint64_t lingerRound_ = 0;  // a round that ends while nothing watches disposes
  bool lingered_ = false;
  bool dirty_ = true;
  bool building_ = false;
  bool everBuilt_ = false;
  bool settledWhileBuilding_ = false;
  std::vector<Element*> dependencies_;  // few per provider: a vector allocates least
  std::unordered_set<Element*> dependents_;
  std::vector<std::shared_ptr<Listener>> listeners_;
  std::vector<std::function<void()>> disposers_;
  std::shared_ptr<bool> alive_;  // one per build
  std::shared_ptr<bool> life_;   // one per element
};

// A listener's hold on a provider; closing it (or destroying it) lets the provider go.
class Subscription {
 public:
  Subscription() = default;
  Subscription(ProviderContainer* container, Element* element, std::shared_ptr<Element::Listener> listener,
               std::weak_ptr<bool> life)
      : container_(container), element_(element), listener_(std::move(listener)), life_(std::move(life)) {}
  ~Subscription() { close(); }
  Subscription(Subscription&& other) noexcept { *this = std::move(other); }
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  void close();
  bool isOpen() const { return listener_ && !life_.expired(); }

 private:
  ProviderContainer* container_ = nullptr;
  Element* element_ = nullptr;
  std::shared_ptr<Element::Listener> listener_;
  std::weak_ptr<bool> life_;
};

class ProviderContainer {
 public:
  explicit ProviderContainer(std::vector<ProviderOverride> overrides = {});
  ~ProviderContainer();
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  // The current value; rethrows the provider's own error.
  template <class P>
  decltype(auto) read(const P& provider) {
    return built<P>(provider).current();
  }
  // The notifier object of a notifier provider.
  template <class P>
  typename P::NotifierType& notifier(const P& provider) {
    return built<P>(provider).notifierObject();
  }
  // The future of a future provider (or of an asynchronous notifier).
  template <class P>
  auto future(const P& provider) {
    return built<P>(provider).future();
  }

  // Calls `onChange` with every new value (and once at once when asked); errors go to `onError`. The
  // provider lives while the subscription is open.
  template <class P, class F>
  Subscription listen(const P& provider, F onChange, bool fireImmediately = false,
                      std::function<void(std::exception_ptr)> onError = {}) {
    using E = typename P::ElementType;
    return attach(
        provider.def(), provider.key(),
        [onChange = std::move(onChange)](Element& element) { onChange(static_cast<E&>(element).current()); },
        std::move(onError), fireImmediately);
  }

  // Drops a provider's build; it is built again on next use (at once when watched).
  template <class P>
  void invalidate(const P& provider) {
    invalidate(provider.def(), provider.key());
  }

  template <class P>
  bool exists(const P& provider) const {
    return exists(provider.def(), provider.key());
  }
  size_t size() const { return elements_.size(); }

  // Starts the wait of a lingering provider; QTimer on the UI thread unless tests give their own clock.
  using LingerTimer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  void setLingerTimer(LingerTimer timer) { lingerTimer_ = std::move(timer); }

  // Disposes the providers that nothing watches any more. Runs by itself right after the current step
  // of the event loop; callers that cannot wait for the loop run it themselves.
  void collect();

  template <class P>
  auto& elementOf(const P& provider) {
    return static_cast<typename P::ElementType&>(element(provider.def(), provider.key()));
  }

 private:
  friend class Element;
  friend class Ref;
  friend class Subscription;
  // What every provider type shares lives out of line: each type only casts the element it gets.
  Element& element(const ProviderDef* def, const FamilyKey& key);
  // The element, built, and left to go after this step when nothing watches it.
  Element& builtElement(const ProviderDef* def, const FamilyKey& key);
  template <class P>
  typename P::ElementType& built(const P& provider) {
    return static_cast<typename P::ElementType&>(builtElement(provider.def(), provider.key()));
  }
  Subscription attach(const ProviderDef* def, const FamilyKey& key, std::function<void(Element&)> onValue,
                      std::function<void(std::exception_ptr)> onError, bool fireImmediately);
  void invalidate(const ProviderDef* def, const FamilyKey& key);
  bool exists(const ProviderDef* def, const FamilyKey& key) const;
  Element& create(const ProviderId& id);
  void scheduleCheck(Element* element);
  void dispose(Element* element);
  bool owns(Element* element) const;
  // While any build runs, dependents that a change would build again at once wait for the outermost
  // build to end: built inside another build they could meet a provider still being built.
  void rebuildWhenBuildsEnd(Element* element);
  void rebuildDeferred();
  void startLinger(Element* element);

  std::unordered_map<const ProviderDef*, std::shared_ptr<const ProviderDef>> overrides_;
  std::unordered_map<ProviderId, std::unique_ptr<Element>, ProviderIdHash> elements_;
  std::unordered_set<Element*> pendingChecks_;
  bool checkScheduled_ = false;
  bool disposing_ = false;
  int builds_ = 0;
  std::vector<ProviderId> deferredRebuilds_;
  LingerTimer lingerTimer_;
  QObject context_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);

  friend class ContainerHandle;
};

// The container as work off the UI thread holds it: that work posts to the UI thread, which reaches the
// container through this only while it lives. Made on the UI thread.
class ContainerHandle {
 public:
  explicit ContainerHandle(ProviderContainer& container) : container_(&container), life_(container.life_) {}
  // On the UI thread: the container, or null once it has gone.
  ProviderContainer* get() const { return life_.expired() ? nullptr : container_; }

 private:
  ProviderContainer* container_;
  std::weak_ptr<bool> life_;
};

// What a provider's build sees: the providers it watches and reads, and its disposal hooks.
class Ref {
 public:
  Ref(ProviderContainer& container, Element& self) : container_(container), self_(self) {}

  // Depends on the provider: this one is built again when it changes. A failed provider's error comes
  // wrapped in ProviderException.
  template <class P>
  decltype(auto) watch(const P& provider) {
    return static_cast<typename P::ElementType&>(watched(provider.def(), provider.key())).current();
  }
  template <class P>
  auto future(const P& provider) {
    return static_cast<typename P::ElementType&>(link(provider.def(), provider.key())).future();
  }
  template <class P>
  decltype(auto) read(const P& provider) {
    return container_.read(provider);
  }
  template <class P>
  typename P::NotifierType& notifier(const P& provider) {
    return container_.notifier(provider);
  }
  // A listener that lives as long as this build.
  template <class P, class F>
  void listen(const P& provider, F onChange, bool fireImmediately = false) {
    closeOnDispose(container_.listen(provider, std::move(onChange), fireImmediately));
  }
  // A subscription the caller closes.
  template <class P, class F>
  Subscription subscribe(const P& provider, F onChange) {
    return container_.listen(provider, std::move(onChange));
  }
  void onDispose(std::function<void()> hook) { self_.disposers_.push_back(std::move(hook)); }
  ProviderContainer& container() { return container_; }
  // A token that expires when this build is dropped (for work that finishes later).
  std::weak_ptr<bool> aliveToken() const { return self_.alive_; }

 private:
  // The provider's element, built, with this build among its dependents.
  Element& link(const ProviderDef* def, const FamilyKey& key);
  // As link; a failed provider's error comes wrapped.
  Element& watched(const ProviderDef* def, const FamilyKey& key);
  void closeOnDispose(Subscription subscription);

  ProviderContainer& container_;
  Element& self_;
};

// A provider's build as it was given: a single provider's takes no argument, a family member's its key.
// Held as given, the build is not wrapped in a further function object for every value type.
template <class R>
struct BuildOf {
  std::function<R(Ref&)> single;
  std::function<R(Ref&, const FamilyKey&)> member;
  R operator()(Ref& ref, const FamilyKey& key) const { return single ? single(ref) : member(ref, key); }
};

// ---- Plain providers: a value built from what the build watches.

template <class T>
class ValueElement : public Element {
 public:
  using Build = BuildOf<T>;
  ValueElement(ProviderContainer& container, ProviderId id, const ProviderDef& def, Build build)
      : Element(container, std::move(id), def), build_(std::move(build)) {}
  const T& current() {
    ensureFresh();
    rethrowIfFailed();
    return *value_;
  }
  // The last value that built, also while the provider is failed.
  const std::optional<T>& previous() const { return value_; }

 protected:
  void performBuild(Ref& ref) override {
    try {
      T value = build_(ref, key());
      value_.reset();
      value_.emplace(std::move(value));
      error_ = nullptr;
    } catch (...) {
      error_ = std::current_exception();
    }
  }

 private:
  Build build_;
  std::optional<T> value_;
};

template <class T>
struct ValueDef : ProviderDef {
  using Build = BuildOf<T>;
  ValueDef(std::string name, bool keepAlive, Build build)
      : ProviderDef(std::move(name), keepAlive), build(std::move(build)) {}
  std::unique_ptr<Element> create(ProviderContainer& container, const FamilyKey& key) const override {
    return std::make_unique<ValueElement<T>>(container, ProviderId{this, key}, *this, build);
  }
  Build build;
};

// Shared parts of the provider handles: the definition and the family member's key.
template <class D>
class ProviderHandle {
 public:
  const ProviderDef* def() const { return def_.get(); }
  const FamilyKey& key() const { return key_; }
  const std::string& name() const { return def_->name; }

 protected:
  ProviderHandle(std::shared_ptr<const D> def, FamilyKey key) : def_(std::move(def)), key_(std::move(key)) {}
  std::shared_ptr<const D> def_;
  FamilyKey key_;
};

template <class T>
class Provider : public ProviderHandle<ValueDef<T>> {
 public:
  using ElementType = ValueElement<T>;
  using ValueType = T;
  Provider(std::string name, std::function<T(Ref&)> build, Lifetime lifetime = Lifetime::autoDispose)
      : ProviderHandle<ValueDef<T>>(std::make_shared<ValueDef<T>>(std::move(name), lifetime == Lifetime::keep,
                                                                  BuildOf<T>{std::move(build), {}}),
                                    {}) {}
  Provider(std::shared_ptr<const ValueDef<T>> def, FamilyKey key)
      : ProviderHandle<ValueDef<T>>(std::move(def), std::move(key)) {}

  ProviderOverride overrideWith(std::function<T(Ref&)> build) const {
    return {this->def(), std::make_shared<ValueDef<T>>(this->name(), this->def_->keepAlive,
                                                       BuildOf<T>{std::move(build), {}})};
  }
  ProviderOverride overrideWithValue(T value) const {
    return overrideWith([value = std::move(value)](Ref&) { return value; });
  }
};

// ---- Future providers: a value that comes through a coroutine.

template <class T>
class FutureElement : public Element {
 public:
  using Build = BuildOf<QCoro::Task<T>>;
  FutureElement(ProviderContainer& container, ProviderId id, const ProviderDef& def, Build build)
      : Element(container, std::move(id), def), build_(std::move(build)) {}
  const AsyncValue<T>& current() {
    ensureFresh();
    return state_;
  }
  SharedFuture<T> future() {
    ensureFresh();
    return future_;
  }

 protected:
  void performBuild(Ref& ref) override {
    state_ = AsyncValue<T>::loading(state_.value());
    future_ = SharedFuture<T>();
    error_ = nullptr;
    std::optional<QCoro::Task<T>> task;
    try {
      task.emplace(build_(ref, key()));
    } catch (...) {
      settle(std::nullopt, std::current_exception(), future_);
      return;
    }
    drive(std::move(*task), ref.aliveToken(), future_);
  }

 private:
  QCoro::Task<> drive(QCoro::Task<T> task, std::weak_ptr<bool> alive, SharedFuture<T> future) {
    std::optional<T> value;
    std::exception_ptr failure;
    try {
      value.emplace(co_await std::move(task));
    } catch (...) {
      failure = std::current_exception();
    }
    if (!alive.expired()) {
      settle(std::move(value), failure, future);
    } else if (failure) {
      future.fail(failure);
    } else {
      future.complete(std::move(*value));
    }
  }
  void settle(std::optional<T> value, std::exception_ptr failure, SharedFuture<T> future) {
    state_ = failure ? AsyncValue<T>::failure(failure, state_.value()) : AsyncValue<T>::data(*value);
    settled();
    if (failure) {
      future.fail(failure);
    } else {
      future.complete(std::move(*value));
    }
  }

  Build build_;
  AsyncValue<T> state_ = AsyncValue<T>::loading();
  SharedFuture<T> future_;
};

template <class T>
struct FutureDef : ProviderDef {
  using Build = BuildOf<QCoro::Task<T>>;
  FutureDef(std::string name, bool keepAlive, Build build)
      : ProviderDef(std::move(name), keepAlive), build(std::move(build)) {}
  std::unique_ptr<Element> create(ProviderContainer& container, const FamilyKey& key) const override {
    return std::make_unique<FutureElement<T>>(container, ProviderId{this, key}, *this, build);
  }
  Build build;
};

template <class T>
class FutureProvider : public ProviderHandle<FutureDef<T>> {
 public:
  using ElementType = FutureElement<T>;
  using ValueType = T;
  FutureProvider(std::string name, std::function<QCoro::Task<T>(Ref&)> build,
                 Lifetime lifetime = Lifetime::autoDispose)
      : ProviderHandle<FutureDef<T>>(
            std::make_shared<FutureDef<T>>(std::move(name), lifetime == Lifetime::keep,
                                           BuildOf<QCoro::Task<T>>{std::move(build), {}}),
            {}) {}
  FutureProvider(std::shared_ptr<const FutureDef<T>> def, FamilyKey key)
      : ProviderHandle<FutureDef<T>>(std::move(def), std::move(key)) {}

  ProviderOverride overrideWith(std::function<QCoro::Task<T>(Ref&)> build) const {
    return {this->def(), std::make_shared<FutureDef<T>>(this->name(), this->def_->keepAlive,
                                                        BuildOf<QCoro::Task<T>>{std::move(build), {}})};
  }
  ProviderOverride overrideWithValue(T value) const {
    return overrideWith([value = std::move(value)](Ref&) -> QCoro::Task<T> { co_return value; });
  }
};

// ---- Notifier providers: an object that holds a state and changes it through its own operations.

class NotifierBase {
 public:
  virtual ~NotifierBase() = default;

 protected:
  // The notifier's provider reference; valid from the first build on.
  Ref& ref() { return *ref_; }
  Element* element_ = nullptr;
  std::unique_ptr<Ref> ref_;

  template <class N>
  friend class NotifierElement;
  template <class N>
  friend class AsyncNotifierElement;
};

template <class T>
class Notifier : public NotifierBase {
 public:
  using State = T;
  virtual T build(Ref& ref) = 0;
  // The latest state. While the build runs: what it published so far, else the previous build's state;
  // before the first build has given one there is none, and reading it is a StateError.
  const T& state() const {
    if (building_ && published_) return *published_;
    if (!state_) throw StateError("the state of " + nameForErrors() + " was read before its build gave one");
    return *state_;
  }
  bool hasState() const { return (building_ && published_) || state_.has_value(); }
  // Publishes a new state to everything that watches or listens. Published while the build runs, it is the
  // build's result in place of the value the build returns (a listener that fires at once, or work that
  // ends at once, speaks for a later moment than the build's own start); all hear it once the build ends.
  void setState(T value) {
    if (building_) {
      published_.reset();
      published_.emplace(std::move(value));
      return;
    }
    state_.reset();
    state_.emplace(std::move(value));
    if (element_) element_->notifyChanged();
  }

 private:
  template <class N>
  friend class NotifierElement;
  std::string nameForErrors() const { return element_ ? element_->name() : std::string("a notifier"); }
  std::optional<T> state_;
  bool building_ = false;
  std::optional<T> published_;  // while the build runs
};

template <class N>
class NotifierElement : public Element {
 public:
  using T = typename N::State;
  NotifierElement(ProviderContainer& container, ProviderId id, const ProviderDef& def,
                  std::unique_ptr<N> notifier)
      : Element(container, std::move(id), def), notifier_(std::move(notifier)) {
    notifier_->element_ = this;
  }
  const T& current() {
    ensureFresh();
    rethrowIfFailed();
    return notifier_->state();
  }
  N& notifierObject() { return *notifier_; }

 protected:
  void performBuild(Ref& ref) override {
    notifier_->ref_ = std::make_unique<Ref>(ref);
    Notifier<T>& base = *notifier_;
    base.published_.reset();
    base.building_ = true;
    try {
      T value = notifier_->build(ref);
      base.building_ = false;
      base.state_.reset();
      if (base.published_) {
        base.state_.emplace(std::move(*base.published_));
      } else {
        base.state_.emplace(std::move(value));
      }
      base.published_.reset();
      error_ = nullptr;
    } catch (...) {
      // A failed build publishes nothing: the state stays the previous build's.
      base.building_ = false;
      base.published_.reset();
      error_ = std::current_exception();
    }
  }

 private:
  std::unique_ptr<N> notifier_;
};

// ---- Asynchronous notifiers: a notifier whose first state comes through a coroutine.

template <class T>
class AsyncNotifier : public NotifierBase {
 public:
  using State = T;
  virtual QCoro::Task<T> build(Ref& ref) = 0;
  const AsyncValue<T>& state() const { return state_; }
  // Publishes a value.
  // Published inside the build's first step (before its coroutine first waits, or by a listener that fires
  // at once), it stays: the value the build gives is dropped, an error it ends with still fails the state.
  // Published once the build waits, it is replaced by what the build gives, which comes after it.
  void setData(T value) {
    state_ = AsyncValue<T>::data(value);
    future_.complete(std::move(value));
    published();
  }
  void setFailure(std::exception_ptr error) {
    state_ = AsyncValue<T>::failure(error, state_.value());
    future_.fail(error);
    published();
  }
  // The value once the first build (or a later setData) has given one.
  SharedFuture<T> future() const { return future_; }

 private:
  template <class N>
  friend class AsyncNotifierElement;
  void published() {
    if (element_ && element_->building()) publishedInBuild_ = true;
    if (element_) element_->settled();  // inside the build's own first step, heard when it ends
  }
  AsyncValue<T> state_ = AsyncValue<T>::loading();
  SharedFuture<T> future_;
  bool publishedInBuild_ = false;
};

template <class N>
class AsyncNotifierElement : public Element {
 public:
  using T = typename N::State;
  AsyncNotifierElement(ProviderContainer& container, ProviderId id, const ProviderDef& def,
                       std::unique_ptr<N> notifier)
      : Element(container, std::move(id), def), notifier_(std::move(notifier)) {
    notifier_->element_ = this;
  }
  const AsyncValue<T>& current() {
    ensureFresh();
    return notifier_->state_;
  }
  N& notifierObject() { return *notifier_; }
  SharedFuture<T> future() {
    ensureFresh();
    return notifier_->future_;
  }

 protected:
  void performBuild(Ref& ref) override {
    notifier_->ref_ = std::make_unique<Ref>(ref);
    notifier_->state_ = AsyncValue<T>::loading(notifier_->state_.value());
    if (notifier_->future_.isDone()) notifier_->future_ = SharedFuture<T>();
    notifier_->publishedInBuild_ = false;
    std::optional<QCoro::Task<T>> task;
    try {
      // The build may keep using its Ref after it suspends: it gets the notifier's own copy.
      task.emplace(notifier_->build(*notifier_->ref_));
    } catch (...) {
      settle(std::nullopt, std::current_exception());
      return;
    }
    drive(std::move(*task), ref.aliveToken());
  }

 private:
  QCoro::Task<> drive(QCoro::Task<T> task, std::weak_ptr<bool> alive) {
    std::optional<T> value;
    std::exception_ptr failure;
    try {
      value.emplace(co_await std::move(task));
    } catch (...) {
      failure = std::current_exception();
    }
    if (!alive.expired()) settle(std::move(value), failure);
  }
  void settle(std::optional<T> value, std::exception_ptr failure) {
    if (failure) {
      notifier_->state_ = AsyncValue<T>::failure(failure, notifier_->state_.value());
      notifier_->future_.fail(failure);
    } else if (notifier_->publishedInBuild_) {
      return;  // what the build's first step published stays, and was told when it came
    } else {
      notifier_->state_ = AsyncValue<T>::data(*value);
      notifier_->future_.complete(std::move(*value));
    }
    settled();
  }

  std::unique_ptr<N> notifier_;
};

// ---- The definition and handle of both kinds of notifier providers.

template <class N, template <class> class E>
struct NotifierDefOf : ProviderDef {
  using Make = std::function<std::unique_ptr<N>(const FamilyKey&)>;
  using MakeSingle = std::function<std::unique_ptr<N>()>;
  // A family member's notifier is made from its key; a single provider's by `makeSingle` as given.
  NotifierDefOf(std::string name, bool keepAlive, Make make, MakeSingle makeSingle = {})
      : ProviderDef(std::move(name), keepAlive), make(std::move(make)), makeSingle(std::move(makeSingle)) {}
  std::unique_ptr<Element> create(ProviderContainer& container, const FamilyKey& key) const override {
    return std::make_unique<E<N>>(container, ProviderId{this, key}, *this,
                                  makeSingle ? makeSingle() : make(key));
  }
  Make make;
  MakeSingle makeSingle;
};

template <class N, template <class> class E>
class NotifierHandleOf : public ProviderHandle<NotifierDefOf<N, E>> {
 public:
  using ElementType = E<N>;
  using NotifierType = N;
  using ValueType = typename N::State;
  NotifierHandleOf(std::string name, Lifetime lifetime = Lifetime::autoDispose)
      : NotifierHandleOf(
            std::move(name), [] { return std::make_unique<N>(); }, lifetime) {}
  NotifierHandleOf(std::string name, std::function<std::unique_ptr<N>()> make, Lifetime lifetime)
      : ProviderHandle<NotifierDefOf<N, E>>(
            std::make_shared<NotifierDefOf<N, E>>(std::move(name), lifetime == Lifetime::keep,
                                                  typename NotifierDefOf<N, E>::Make{}, std::move(make)),
            {}) {}
  // Stays `linger` after the last listener leaves; a listener that comes back in time keeps it.
  NotifierHandleOf(std::string name, std::function<std::unique_ptr<N>()> make,
                   std::chrono::milliseconds linger)
      : ProviderHandle<NotifierDefOf<N, E>>(lingering(std::move(name), std::move(make), linger), {}) {}
  // Another notifier object (a subclass, for tests and for the entry point).
  ProviderOverride overrideWith(std::function<std::unique_ptr<N>()> make) const {
    auto def = std::make_shared<NotifierDefOf<N, E>>(this->name(), this->def_->keepAlive,
                                                     typename NotifierDefOf<N, E>::Make{}, std::move(make));
    def->linger = this->def_->linger;
    return {this->def(), std::move(def)};
  }

 private:
  static std::shared_ptr<const NotifierDefOf<N, E>> lingering(std::string name,
                                                              std::function<std::unique_ptr<N>()> make,
                                                              std::chrono::milliseconds linger) {
    auto def = std::make_shared<NotifierDefOf<N, E>>(std::move(name), false,
                                                     typename NotifierDefOf<N, E>::Make{}, std::move(make));
    def->linger = linger;
    return def;
  }
};

template <class N>
using NotifierProvider = NotifierHandleOf<N, NotifierElement>;
template <class N>
using AsyncNotifierProvider = NotifierHandleOf<N, AsyncNotifierElement>;

// ---- Families: one provider per argument (ids), each created, watched and disposed on its own.

template <class Arg>
FamilyKey familyKeyOf(const Arg& arg) {
  if constexpr (std::is_integral_v<Arg>) {
    return FamilyKey(static_cast<int64_t>(arg));
  } else {
    return FamilyKey(std::string(arg));
  }
}

template <class Arg>
Arg familyArgOf(const FamilyKey& key) {
  if constexpr (std::is_integral_v<Arg>) {
    return static_cast<Arg>(std::get<int64_t>(key));
  } else {
    return Arg(std::get<std::string>(key));
  }
}

template <class T, class Arg>
class ProviderFamily {
 public:
  ProviderFamily(std::string name, std::function<T(Ref&, const Arg&)> build,
                 Lifetime lifetime = Lifetime::autoDispose)
      : def_(std::make_shared<ValueDef<T>>(
            std::move(name), lifetime == Lifetime::keep,
            BuildOf<T>{{}, [build = std::move(build)](Ref& ref, const FamilyKey& key) {
                         return build(ref, familyArgOf<Arg>(key));
                       }})) {}
  Provider<T> operator()(const Arg& arg) const { return Provider<T>(def_, familyKeyOf(arg)); }

 private:
  std::shared_ptr<const ValueDef<T>> def_;
};

template <class T, class Arg>
class FutureProviderFamily {
 public:
  FutureProviderFamily(std::string name, std::function<QCoro::Task<T>(Ref&, Arg)> build,
                       Lifetime lifetime = Lifetime::autoDispose)
      : def_(std::make_shared<FutureDef<T>>(
            std::move(name), lifetime == Lifetime::keep,
            BuildOf<QCoro::Task<T>>{{}, [build = std::move(build)](Ref& ref, const FamilyKey& key) {
                                      return build(ref, familyArgOf<Arg>(key));
                                    }})) {}
  FutureProvider<T> operator()(const Arg& arg) const { return FutureProvider<T>(def_, familyKeyOf(arg)); }
  // Every member built another way (tests).
  ProviderOverride overrideWith(std::function<QCoro::Task<T>(Ref&, Arg)> build) const {
    return {def_.get(),
            std::make_shared<FutureDef<T>>(
                def_->name, def_->keepAlive,
                BuildOf<QCoro::Task<T>>{{}, [build = std::move(build)](Ref& ref, const FamilyKey& key) {
                                          return build(ref, familyArgOf<Arg>(key));
                                        }})};
  }

 private:
  std::shared_ptr<const FutureDef<T>> def_;
};

}  // namespace ombrel
