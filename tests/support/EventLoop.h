// Runs the toolkit's event loop in tests: timers, events queued from other threads, calls made after.
#pragma once

#include <functional>

// Dispatches events until the condition holds; false when it still does not after timeoutMs.
bool RunEventsUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
// Dispatches events for a while, for checks that something does not happen.
void RunEventsFor(int milliseconds);
