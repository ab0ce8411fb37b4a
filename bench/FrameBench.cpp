// Throughput of the frame format: the check value and the checks of a received frame, over the largest frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "mirn/port/Crc16.h"
#include "mirn/port/PortUSBBase.h"
#include "mirn/protocol/it/ITBase.h"
#include "mirn/stream/BitStream.h"

namespace {

using namespace Mirn::Port;

// Sending does nothing and the port reports itself closed, so the benchmarks time only frame
// building and checking, never I/O.
class CNullPort : public CPortUSBBase {
public:
    int32_t SendSync(CProtocolBase*, Mirn::CBitStreamO&) override { return 0; }
    int32_t Send(CProtocolBase*, Mirn::CBitStreamO&) override { return 0; }
    std::string GetLinkErrorText(const PortError&) const override { return {}; }
    bool IsOpen() const override { return false; }
    const DeviceInfo* GetDeviceRecord() const override { return nullptr; }
    void Close() override {}
};

// The bytes get the pattern i*31 mod 256; for example, byte 9 holds 23. Four 32-bit header fields
// follow: size, protocol, 0 and 4. The last two bytes carry the Crc16 of every byte before them.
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
    // Counts the whole frame once per pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_Crc16);

// A new input stream is made on every pass, so each read starts again at bit 0.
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

// A data block as large as the largest frame allows, written as a whole frame.
void BM_FrameWrite(benchmark::State& state)
{
    CNullPort port;
    // Every incoming message type gets an empty handler; only the writing of a message is
    // measured.
    class CDataSender : public Mirn::Protocol::IT::CITBase {
    public:
        using CITBase::CITBase;
#define IGNORE(Msg) void OnMsg(const Mirn::Protocol::IT::Msg&) override {}
        IGNORE(CReqIdentify) IGNORE(CReqUpdRefChecksum) IGNORE(CReqChecksum) IGNORE(CReqMemWrite)
        IGNORE(CReqMemDump) IGNORE(CReqReset) IGNORE(CReqErase) IGNORE(CReqXfrEnd) IGNORE(CReqXfrData)
        IGNORE(CReqXfrBegin) IGNORE(CQryInfo) IGNORE(CAckIdentify) IGNORE(CAckUpdRefChecksum) IGNORE(CRpyChecksum)
        IGNORE(CAckMemWrite) IGNORE(CAckMemDump) IGNORE(CAckReset) IGNORE(CAckErase) IGNORE(CAckXfrEnd)
        IGNORE(CAckXfrData) IGNORE(CAckXfrBegin) IGNORE(CRpyInfo)
#undef IGNORE
    } sender(&port, 4);
    // Leaves room for the empty frame's bytes plus 4 more, so the written frame is no larger than
    // kMaxFrameSize.
    const std::vector<uint8_t> block(kMaxFrameSize - kEmptyFrameSize - 4, 0x5A);
    std::vector<uint8_t> buffer(kMaxFrameSize);
    for (auto _ : state) {
        // The message is built anew on each pass, with the same block and length, so every pass
        // writes identical bytes into `buffer`.
        Mirn::Protocol::IT::CReqXfrData data(&sender);
        data.data = block.data();
        data.length = uint32_t(block.size());
        Mirn::CBitStreamO out(buffer.data(), kMaxFrameSize * 8);
        data.Write(out);
        // Keeps the writes into `buffer` from being optimised away.
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_FrameWrite);

} // namespace
