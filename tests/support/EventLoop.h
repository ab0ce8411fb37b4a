// Runs the toolkit's event loop in tests: timers, events queued from other threads, calls made after. The program
// activates one loop for its whole run, before any thread starts: other threads wake the active loop, so it must not
// change under them.
#pragma once

#include <functional>

// Dispatches events until the condition holds; false when it still does not after timeoutMs.
bool RunEventsUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
// Dispatches events for a while, for checks that something does not happen.
void RunEventsFor(int milliseconds);
