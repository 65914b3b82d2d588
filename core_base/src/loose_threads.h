#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace ombrel {

// Threads that no owner waits for where it lets them go: work that outlives the call that started it (a
// read whose caller stopped waiting, or that cannot be cut short), or a thread whose owner went on that very
// thread and so cannot join it. The program joins each one once it has ended, and its orderly end waits for
// those still running (awaitLooseThreads) before main returns: none is left running, or half ended, while the
// statics and the libraries' exit handlers go.
//
// Each ends by freeing what the crypto library keeps for it (its error state, made on a thread's first use):
// freed by the thread's own exit handler otherwise, which a thread still ending at the process's exit never
// reaches.

// Runs `work` on a thread of its own, named `name` (15 characters kept). Throws std::system_error when no
// thread can be made, as std::thread does.
void startLoose(const char* name, std::function<void()> work);

// Takes `thread`, which must be the calling thread: its owner went on it and it is on its way to its end.
// Joined once it has ended.
void adoptEnding(std::thread thread);

// Waits at most `within` for every loose thread to end and joins them. True when none is left; one still
// running past `within` (a blocking call the system does not cut short) keeps running, and false is answered.
// Called from a loose thread, it never waits for that thread itself.
bool awaitLooseThreads(std::chrono::milliseconds within = std::chrono::seconds(10));

// Frees what the crypto library keeps for the calling thread; a later use makes it anew. For threads that
// end while the process may be exiting.
void freeThreadCryptoState();

}  // namespace ombrel
