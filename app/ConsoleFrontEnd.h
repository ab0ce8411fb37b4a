// The console front ends: an update of the connected instrument for scripts and labs, and the list of the
// maker's devices. Both run the same USB side and engine as the window, in a console event loop.
#pragma once

struct Options;

int RunConsoleUpdate(const Options& options);
int RunDeviceList(const Options& options);
