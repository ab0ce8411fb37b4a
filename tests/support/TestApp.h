// The application object of the test program, which the engine tells of a completed update.
#pragma once

namespace TestApp {
// How many verified updates the engine reported since the program started.
int UpdatesDone();
} // namespace TestApp
