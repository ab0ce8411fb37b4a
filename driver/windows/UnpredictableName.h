// Names of private files and directories that nobody can guess beforehand, from the system's random numbers.
#pragma once

#include <string>

namespace Driver {

// prefix followed by 24 hexadecimal digits; empty when the system gave no random numbers.
std::wstring UnpredictableName(const std::wstring& prefix);

} // namespace Driver
