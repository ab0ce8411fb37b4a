// What this program is: the instrument it updates and its own numbers.
#pragma once

inline constexpr char kInstrumentName[] = "Pelko Orvane";
inline constexpr int kVersionNumber = 111;
inline constexpr int kBuildNumber = 245;
