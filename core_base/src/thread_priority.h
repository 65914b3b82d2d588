#pragma once

namespace ombrel {

// The nice value of background threads: below the UI thread, which then takes a core from them as it wakes
// instead of queueing behind their turns.
inline constexpr int kBelowUiNice = 10;

// Puts the calling thread at kBelowUiNice unless it already runs lower. The threads it starts inherit it,
// and an unprivileged thread can never raise its priority again.
void lowerThisThread();

}  // namespace ombrel
