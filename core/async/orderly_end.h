#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace ombrel {

// The coroutines of one piece of background work that are still running on the UI thread. Each keeps a
// `Hold` for as long as it runs, so that the work's owner can end it in order: a frame left waiting for an
// answer that no event loop delivers any more would hold the work, and all it holds, for ever.
class RunningWork {
  struct State;

 public:
  class Hold {
   public:
    Hold(Hold&& other) noexcept = default;
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class RunningWork;
    explicit Hold(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
  };

  RunningWork();
  Hold hold() const;
  bool running() const;

  // Runs the event loop, sleeping between events and leaving user input for later, until no coroutine
  // holds the work any more, for at most `within`. Without an application object there is no loop to run.
  // Answers whether the work came back.
  bool awaitEnd(std::chrono::milliseconds within);

 private:
  std::shared_ptr<State> state_;
};

// The orderly end of background work: `stop` tells it to end, then its coroutines get the answers of the
// calls they wait on and come back (`RunningWork::awaitEnd`). False when they did not within `within`.
bool endInOrder(const std::function<void()>& stop, RunningWork& work,
                std::chrono::milliseconds within = std::chrono::seconds(10));

// The end of work whose owner goes while the container changes (a provider's dispose): it is stopped now
// and kept in the program's list of ending work, to come back the next time the event loop runs. Waiting
// here instead would run other events in the middle of the container's change.
void endLater(const std::function<void()>& stop, const RunningWork& work);

// Runs the event loop until all ending work came back, for at most `within`: the program's end does this
// once its own loop returned, so no frame is left holding what its work held. Answers whether it all did.
bool awaitEndingWork(std::chrono::milliseconds within = std::chrono::seconds(10));

// The application property under which the address of awaitEndingWorkFor (`bool (*)(int ms)`) is kept once
// some work is ending, for a program's main that does not link this library (the test programs' main).
inline constexpr const char* kAwaitEndingWorkProperty = "ombrel.awaitEndingWork";
bool awaitEndingWorkFor(int withinMs);

}  // namespace ombrel
