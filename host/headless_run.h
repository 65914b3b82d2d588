#pragma once

namespace ombrel {

// True for `ombrel --drain`: the run that finishes queued uploads without a window.
bool headlessDrainRequested(int argc, char** argv);
// Builds the service container without a window, finishes the queued uploads under the upload lease,
// pushes what went up, shows the closing note, and exits. The exit code is 0 unless the run failed.
int runHeadlessDrain(int argc, char** argv);

// True for `ombrel --monthly-check`: the bucket check that runs about once a month without a window.
bool monthlyCheckRequested(int argc, char** argv);
// Builds the container without a window, runs the bucket check when it is due, shows a note when it found
// something, prints its word and exits: 0 when nothing needs the person, 2 for findings, 75 when the bucket
// was out of reach, 1 for a failure.
int runMonthlyCheckMain(int argc, char** argv);

}  // namespace ombrel
