#pragma once

namespace ombrel {

// True for `ombrel --drain`: the run that finishes queued uploads without a window.
bool headlessDrainRequested(int argc, char** argv);
// Builds the service container without a window, finishes the queued uploads under the upload lease,
// pushes what went up, shows the closing note, and exits. The exit code is 0 unless the run failed.
int runHeadlessDrain(int argc, char** argv);

}  // namespace ombrel
