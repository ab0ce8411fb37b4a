// How a device pattern matches a device ID: whole texts, or texts with "*" wildcards, letter case ignored.
#pragma once

#include <string>

namespace Driver {

struct DevicePattern {
    // "@" first: matched against the device instance ID instead of the hardware and compatible IDs. Then "'"
    // first: taken literally, so that "*" in it is no wildcard.
    static DevicePattern Prepare(const std::wstring& pattern);

    bool HasWildcard() const { return firstStar != std::wstring::npos; }

    std::wstring text;
    bool instanceId = false;
    size_t firstStar = std::wstring::npos; // npos for a literal pattern
};

// Without a wildcard the whole text must equal the pattern. With one, the text must start with what comes before
// the first "*", hold each middle segment in order (the first place each is found), and end with the last segment.
// Letters match in either case.
bool MatchDevicePattern(const std::wstring& text, const DevicePattern& pattern);

} // namespace Driver
