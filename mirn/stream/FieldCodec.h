// Reads and writes 16-bit, 32-bit and byte-block fields either raw or in 7-bit form, as the frame's flag chooses.
// In 7-bit form each field starts on a fresh byte and is padded with 0 bits to a whole number of 7-bit bytes.
#pragma once

#include <cstdint>

namespace Mirn {

class CBitStreamI;
class CBitStreamO;

// The largest byte block that can be read in 7-bit form: such blocks are decoded into one shared buffer.
constexpr uint32_t kFieldDecodeBufferSize = 1024;

uint16_t ReadField16(bool sevenBit, CBitStreamI& in);
uint32_t ReadField32(bool sevenBit, CBitStreamI& in);
// A pointer to `length` bytes: into the input buffer (raw form), or into the shared decode buffer (7-bit form),
// which the next 7-bit block read overwrites. Null, with the stream marked overrun, when the block does not fit.
const uint8_t* ReadFieldBytes(bool sevenBit, CBitStreamI& in, uint32_t length);

void WriteField16(bool sevenBit, CBitStreamO& out, uint32_t value);
void WriteField32(bool sevenBit, CBitStreamO& out, uint32_t value);
void WriteFieldBytes(bool sevenBit, CBitStreamO& out, const uint8_t* data, uint32_t length);

} // namespace Mirn
