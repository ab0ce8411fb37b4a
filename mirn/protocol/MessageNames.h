// The names of the protocols and their messages, for logs that people read.
#pragma once

#include <cstdint>
#include <string>

namespace Mirn::Protocol {

// "Ctrl", "IT", "UI", or "protocol N".
std::string ProtocolName(uint32_t protocolId);
// The message's class name, such as "CQryVersionSpec", or "message N".
std::string MessageName(uint32_t protocolId, uint32_t messageId);

// The name of an image kind: "OS", "TP", "Reserved1", "Reserved2", "Update", "Boot", or "Unknown".
const char* ImageKindName(uint32_t kind);

} // namespace Mirn::Protocol
