#pragma once

namespace ombrel {

// Which of its three states the session is in. The session owns its states and their data; readers that
// only branch on the state (the router's redirect) take this kind. "No state yet" (still starting, or the
// start-up failed) is an empty optional of it, and a session reloading with a previous state reports that
// state.
enum class SessionStateKind { NeedsSetup, Locked, Unlocked };

}  // namespace ombrel
