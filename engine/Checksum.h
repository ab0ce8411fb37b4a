// The 16-bit additive checksum of the OS image format and the image transfer, and the OS version text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// start + the sum of the bytes (each 0..255), modulo 65536.
uint16_t Checksum16(const uint8_t* data, size_t length, uint16_t start = 0);

// "v%.2f" of version / 100, followed by ", build %d" when the version number is odd.
std::string FormatOsVersion(uint32_t version, uint32_t build);
