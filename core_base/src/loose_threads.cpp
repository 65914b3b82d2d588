#include "core_base/src/loose_threads.h"

#include <openssl/crypto.h>
#include <pthread.h>

#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <string>

namespace ombrel {

namespace {

struct Loose {
  std::thread thread;
  // Its work is over: started here, the work returned; adopted, the thread's own exit handlers ran.
  bool ended = false;
};

struct LooseState {
  std::mutex mutex;
  std::condition_variable changed;
  // Running ones and ended ones not yet joined.
  std::list<Loose> threads;
};

LooseState* freshState();

// Never destroyed: a thread may reach it while the statics go in a program that did not end in order.
LooseState*& statePointer() {
  static LooseState* state = freshState();
  return state;
}

LooseState& state() {
  return *statePointer();
}

void awaitAtExit() {
  awaitLooseThreads();
}

// A forked child has none of its parent's threads; what the parent's list held is not its to join (and
// the copy of the lock may be held by a thread that does not exist there).
void forgetThreadsInChild() {
  statePointer() = new LooseState;
}

LooseState* freshState() {
  // For programs whose main does not end by awaiting them: before the statics that existed until now go.
  std::atexit(awaitAtExit);
  pthread_atfork(nullptr, nullptr, forgetThreadsInChild);
  return new LooseState;
}

void nameThread(const std::string& name) {
  char shortName[16] = {};
  std::snprintf(shortName, sizeof shortName, "%s", name.c_str());  // the kernel keeps 15 characters
  pthread_setname_np(pthread_self(), shortName);
}

// Marks `self` ended and joins the other ended ones; `self` is left for the next thread that ends, or for
// the program's end.
void finish(std::list<Loose>::iterator self) {
  LooseState& loose = state();
  std::list<Loose> done;
  {
    std::lock_guard lock(loose.mutex);
    self->ended = true;
    for (auto each = loose.threads.begin(); each != loose.threads.end();) {
      auto next = std::next(each);
      if (each != self && each->ended) done.splice(done.end(), loose.threads, each);
      each = next;
    }
  }
  loose.changed.notify_all();
  for (auto& each : done)
    each.thread.join();
}

// The end of an adopted thread, run by its own exit handlers once everything above its start returned.
struct AdoptedEnd {
  std::list<Loose>::iterator self;
  bool adopted = false;
  ~AdoptedEnd() {
    if (!adopted) return;
    freeThreadCryptoState();
    finish(self);
  }
};

}  // namespace

void startLoose(const char* name, std::function<void()> work) {
  LooseState& loose = state();
  // Held until the thread is stored: the thread's end looks for it in the list.
  std::lock_guard lock(loose.mutex);
  auto self = loose.threads.emplace(loose.threads.end());
  try {
    self->thread = std::thread([self, name = std::string(name), work = std::move(work)]() mutable {
      nameThread(name);
      work();
      // What the work holds goes while the thread still counts as running.
      work = nullptr;
      freeThreadCryptoState();
      finish(self);
    });
  } catch (...) {
    loose.threads.erase(self);
    throw;
  }
}

void adoptEnding(std::thread thread) {
  if (!thread.joinable()) return;
  assert(thread.get_id() == std::this_thread::get_id());
  static thread_local AdoptedEnd end;
  assert(!end.adopted);  // a thread has one handle only
  LooseState& loose = state();
  std::lock_guard lock(loose.mutex);
  end.self = loose.threads.emplace(loose.threads.end());
  end.self->thread = std::move(thread);
  end.adopted = true;
}

bool awaitLooseThreads(std::chrono::milliseconds within) {
  LooseState& loose = state();
  const auto me = std::this_thread::get_id();
  std::list<Loose> done;
  bool allEnded = false;
  {
    std::unique_lock lock(loose.mutex);
    auto othersRunning = [&] {
      for (const auto& each : loose.threads)
        if (!each.ended && each.thread.get_id() != me) return true;
      return false;
    };
    allEnded = loose.changed.wait_for(lock, within, [&] { return !othersRunning(); });
    for (auto each = loose.threads.begin(); each != loose.threads.end();) {
      auto next = std::next(each);
      if (each->ended && each->thread.get_id() != me) done.splice(done.end(), loose.threads, each);
      each = next;
    }
  }
  for (auto& each : done)
    each.thread.join();
  return allEnded;
}

void freeThreadCryptoState() {
  OPENSSL_thread_stop();
}

}  // namespace ombrel
