// How the image-transfer client reports to whoever started it.
#pragma once

#include <cstdint>

class IITFinish {
public:
    virtual void ITProtocolFinished(bool success) = 0;
    virtual void CodeSectionStarted(uint32_t startAddress) = 0;
    virtual void GetDeviceInfo(uint32_t& productId, uint16_t& bootVersion, uint16_t& bootBuild) = 0;
    virtual ~IITFinish() = default;
};
