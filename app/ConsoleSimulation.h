// An update of the carried OS image against the simulated instrument, reported line by line on the console. It
// needs no display and no instrument: a way to see what the tool does, and how it talks to the instrument.
#pragma once

// Runs the whole update and returns the program's exit code: 0 when the instrument reports the carried OS.
int RunConsoleSimulation();
