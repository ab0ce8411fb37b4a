// Throughput of the frame format: the check value and the checks of a received frame, over the largest frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "mirn/port/Crc16.h"
#include "mirn/port/PortUSBBase.h"
#include "mirn/stream/BitStream.h"

namespace {

using namespace Mirn::Port;

class CNullPort : public CPortUSBBase {
public:
    int32_t SendSync(CProtocolBase*, Mirn::CBitStreamO&) override { return 0; }
    int32_t Send(CProtocolBase*, Mirn::CBitStreamO&) override { return 0; }
    std::string GetLinkErrorText(const PortError&) const override { return {}; }
    bool IsOpen() const override { return false; }
    const DeviceInfo* GetDeviceRecord() const override { return nullptr; }
    void Close() override {}
};

std::vector<uint8_t> LargestFrame()
{
    std::vector<uint8_t> frame(kMaxFrameSize);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 31);
    Mirn::CBitStreamO out(frame.data(), kMaxFrameSize * 8);
    out.Write32(kMaxFrameSize);
    out.Write32(kProtocolIT);
    out.Write32(0);
    out.Write32(4);
    out.SetPos((kMaxFrameSize - 2) * 8);
    out.Write16(Crc16(frame.data(), kMaxFrameSize - 2));
    return frame;
}

void BM_Crc16(benchmark::State& state)
{
    const std::vector<uint8_t> frame = LargestFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc16(frame.data(), frame.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_Crc16);

void BM_ReceiveFrame(benchmark::State& state)
{
    const std::vector<uint8_t> frame = LargestFrame();
    CNullPort port;
    for (auto _ : state) {
        Mirn::CBitStreamI in(frame.data(), kMaxFrameSize * 8);
        benchmark::DoNotOptimize(port.ReceiveFrame(in));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_ReceiveFrame);

} // namespace
