// The update engine on a simulated cable to an instrument, for the engine's tests and the transfer client's.
#pragma once

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Checksum.h"
#include "engine/ITProtocol.h"
#include "engine/UpdateEngine.h"
#include "sim/Instrument.h"
#include "sim/SimPort.h"
#include "tests/support/DescribedImage.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestApp.h"
#include "tools/imagetool/ImageBuilder.h"

using Bytes = std::vector<uint8_t>;
using Sim::InstrumentConfig;
using Sim::MessageKey;
using Sim::Step;
using Texts = std::vector<std::string>;

constexpr uint32_t kCtrl = 7, kIT = 2, kUI = 6;

// An image of exactly `size` bytes: one BIN file whose only section is a compressed CODE section.
inline Bytes ImageOfSize(uint32_t size)
{
    BinDescription bin;
    bin.version = 136;
    bin.build = 364;
    bin.sections = {{"CODE", 0xC0000000, 2 * size, size - 32 - 724, 9, ""}};
    return BuildImage(ImageDescription{{bin}});
}

// The engine on a simulated cable to an instrument, with the window's progress recorded.
class CRig {
public:
    explicit CRig(InstrumentConfig config = {}, Bytes image = DescribedImage::Bytes()) : image(std::move(image))
    {
        instrument = std::make_unique<Sim::CInstrument>(std::move(config), port);
        port.Attach(*instrument);
        progress.stamp = [this] { return port.Frames().size(); };
        engine = std::make_unique<CUpdateEngine>(&progress, &port);
        engine->CheckImage(this->image.data(), uint32_t(this->image.size()));
        instrument->PowerOn();
        port.RunUntilIdle();
    }

    bool Start() { return engine->StartUpdate(image.data(), uint32_t(image.size())); }
    // Unplugs the instrument and plugs it in again; the versions are read as the simulation runs on.
    void Replug()
    {
        instrument->Unplug();
        port.RunUntilIdle();
        instrument->PowerOn();
    }
    void Update()
    {
        Start();
        port.RunUntilIdle();
    }
    // Runs until the condition holds; false if everything ran without it.
    bool RunUntil(const std::function<bool()>& condition)
    {
        while (!condition())
            if (!port.RunOne())
                return false;
        return true;
    }
    int32_t TransferState() const { return engine->GetTransfer() ? engine->GetTransfer()->GetState() : -1; }

    Bytes image;
    CRecordingProgress progress;
    Sim::CSimPort port{Mirn::Port::DeviceFilter{{37}, 0}};
    std::unique_ptr<Sim::CInstrument> instrument;
    std::unique_ptr<CUpdateEngine> engine;
};

inline uint32_t CeilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

