/*
 * Exercises the framing layer. A frame is a 4-byte length word counting the whole frame, then the
 * protocol id, protocol version and message id as 4-byte big-endian words, then the payload, and
 * last a CRC-16 over everything before it, high byte first. CRecordingProtocol keeps each header,
 * payload and error the port hands it, CBlockMsg writes a frame whose payload is one byte block,
 * and Frame turns such a message into exactly the bytes written. Incoming frames are checked for
 * length, then check value, then protocol id, before they reach the protocol registered under that
 * id, and rejections come back to registered protocols through OnError.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "mirn/port/Crc16.h"
#include "mirn/port/MsgBase.h"
#include "mirn/stream/FieldCodec.h"
#include "tests/support/LoopbackPort.h"

using namespace Mirn;
using namespace Mirn::Port;
using Bytes = std::vector<uint8_t>;

namespace {

// A protocol that records what the port hands it.
class CRecordingProtocol : public CProtocolBase {
public:
    CRecordingProtocol(CPortBase* port, uint32_t id, int32_t version = 0) : CProtocolBase(port, version), m_id(id) {}

    void OnMessage(CBitStreamI& in, const MsgHeader& header) override
    {
        headers.push_back(header);
        positions.push_back(in.GetPos());
        // The payload is copied from the byte at the read position, payloadLength bytes on, so it
        // outlives the delivered frame.
        payloads.emplace_back(in.GetData() + in.GetPos() / 8, in.GetData() + in.GetPos() / 8 + header.payloadLength);
    }
    void OnConnect() override { ++connects; }
    void OnDisconnect() override { ++disconnects; }
    void OnError(const PortError& error) override { errors.push_back(error.code); }
    uint32_t GetProtocolId() const override { return m_id; }

    std::vector<MsgHeader> headers;
    std::vector<uint32_t> positions;
    std::vector<Bytes> payloads;
    std::vector<int32_t> errors;
    int connects = 0;
    int disconnects = 0;

private:
    uint32_t m_id;
};

// A message with a raw byte block as its whole payload.
class CBlockMsg : public CMsgBase {
public:
    CBlockMsg(CProtocolBase* protocol, uint32_t id, Bytes payload = {})
        : CMsgBase(protocol), m_id(id), m_payload(std::move(payload))
    {
    }
    uint32_t Write(CBitStreamO& out) const override
    {
        bool sevenBit = true;
        // WriteHeader reports through sevenBit which form the payload takes; the frames here come
        // out raw, as the golden bytes show.
        WriteHeader(out, m_id, &sevenBit);
        WriteFieldBytes(sevenBit, out, m_payload.data(), uint32_t(m_payload.size()));
        WriteTrailer(out);
        return out.GetPos() / 8;
    }
    uint32_t Read(CBitStreamI& in) override { return in.GetPos() / 8; }

private:
    uint32_t m_id;
    Bytes m_payload;
};

Bytes Frame(CProtocolBase& protocol, uint32_t messageId, const Bytes& payload = {}, size_t bufferSize = 256)
{
    Bytes buf(bufferSize);
    CBitStreamO out(buf.data(), uint32_t(bufferSize * 8));
    CBlockMsg(&protocol, messageId, payload).Write(out);
    // Trims the buffer to the bytes actually written, so frames compare and deliver at their exact
    // length.
    buf.resize(out.GetPos() / 8);
    return buf;
}

void Reseal(Bytes& frame)
{
    // Covers all but the last two bytes, so a frame edited in its header can pass the check value
    // again and fail on a later rule.
    const uint16_t crc = Crc16(frame.data(), frame.size() - 2);
    frame[frame.size() - 2] = uint8_t(crc >> 8);
    frame[frame.size() - 1] = uint8_t(crc);
}

} // namespace

TEST(Crc16, CheckValueAndTable)
{
    const char* digits = "123456789";
    // Table entry 1 of a most-significant-bit-first table is the generator polynomial itself,
    // 0x1021.
    EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(digits), 9), 0x29B1);
    EXPECT_EQ(kCrc16Table[1], 0x1021);
    EXPECT_EQ(kCrc16Table[255], 0x1EF0);
}

// Eight bytes a step must give what one byte a step gives, whatever the length, the start and the value carried in.
TEST(Crc16, SlicedEqualsBytewiseForEveryLengthAndStart)
{
    Bytes data(80);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 167 + 13);
    // Starts 0 to 7 put the data at every alignment an 8-byte step can meet, and lengths run from
    // zero to the end of the 80 bytes.
    for (size_t start = 0; start < 8; ++start)
        for (size_t length = 0; start + length <= data.size(); ++length)
            for (uint16_t carried : {uint16_t(0xFFFF), uint16_t(0), uint16_t(0x8421)})
                ASSERT_EQ(Crc16(data.data() + start, length, carried),
                          Crc16Bytewise(data.data() + start, length, carried))
                    << "start " << start << ", length " << length << ", carried " << carried;
}

TEST(Crc16, ContinuesAcrossPieces)
{
    const char* digits = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(digits);
    // Passing the CRC of the first four digits as the carried value continues it to the same
    // 0x29B1 as one pass.
    EXPECT_EQ(Crc16(bytes + 4, 5, Crc16(bytes, 4)), 0x29B1);
}

TEST(Port, EmptyFrameIsEighteenGoldenBytes)
{
    CLoopbackPort port;
    CRecordingProtocol ctrl(&port, 7, 0);
    // Length 0x12 = 18, protocol 7, version 0, message 6, then the check value: 16 header bytes
    // and 2 check bytes, no payload.
    EXPECT_EQ(Frame(ctrl, 6), (Bytes{0, 0, 0, 0x12, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 6, 0x27, 0x15}));
    CRecordingProtocol it(&port, 2, 4);
    EXPECT_EQ(Frame(it, 0), (Bytes{0, 0, 0, 0x12, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0xB9, 0x19}));
}

// The check value closes the frame high byte first. Golden bytes, worked out by hand from the frame layout and the
// CRC's definition (the digits 1 to 9 give 0x29B1): the judgement a log shows must agree with the port's own.
TEST(Port, TheCheckValueIsTheLastTwoBytesHighByteFirst)
{
    const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x29, 0xB1};
    const Bytes query = {0, 0, 0, 0x12, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 6, 0x27, 0x15};
    const Bytes block = {0, 0, 0, 0x15, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 5, 0xA5, 0x01, 0xFF, 0xB1, 0xEA};
    const auto swapped = [](Bytes frame) {
        std::swap(frame[frame.size() - 2], frame[frame.size() - 1]);
        return frame;
    };
    for (const Bytes& good : {digits, query, block}) {
        // Each frame ends in its CRC high byte first, so it passes; swapping the last two bytes
        // makes it fail.
        EXPECT_TRUE(HasGoodCheckValue(good.data(), uint32_t(good.size())));
        const Bytes bad = swapped(good);
        EXPECT_FALSE(HasGoodCheckValue(bad.data(), uint32_t(bad.size())));
    }
    // Arguments are protocol id, version and message id; the result must match a frame written by
    // a message byte for byte.
    const auto made = MakeEmptyFrame(7, 0, 6);
    EXPECT_EQ(Bytes(made.begin(), made.end()), query);

    CLoopbackPort port;
    CRecordingProtocol it(&port, 2, 3);
    port.RegisterProtocol(&it);
    EXPECT_EQ(port.Deliver(block), 0);
    EXPECT_EQ(port.Deliver(swapped(block)), kMessageCrcError);
    ASSERT_EQ(it.payloads.size(), 1u);
    EXPECT_EQ(it.payloads[0], (Bytes{0xA5, 0x01, 0xFF}));
    // Written back out, the same message id and payload rebuild the golden frame.
    EXPECT_EQ(Frame(it, 5, {0xA5, 0x01, 0xFF}), block);

    const uint8_t one = 0;
    EXPECT_FALSE(HasGoodCheckValue(&one, 1));
    // One byte, or none, cannot hold a two-byte check value and is judged bad.
    EXPECT_FALSE(HasGoodCheckValue(&one, 0));
}

TEST(Port, DeliversAFrameToItsProtocolAfterTheHeader)
{
    CLoopbackPort port;
    CRecordingProtocol ui(&port, 6, 1);
    port.RegisterProtocol(&ui);
    EXPECT_EQ(port.Deliver(Frame(ui, 5)), 0);
    EXPECT_EQ(port.Deliver(Frame(ui, 3, {0xAA, 0xBB, 0xCC})), 0);
    ASSERT_EQ(ui.headers.size(), 2u);
    EXPECT_EQ(ui.headers[0].protocolId, 6);
    EXPECT_EQ(ui.headers[0].version, 1u);
    EXPECT_EQ(ui.headers[0].messageId, 5u);
    EXPECT_EQ(ui.headers[0].payloadLength, 0u);
    EXPECT_FALSE(ui.headers[0].sevenBit);
    // At 128 bits the protocol starts reading right after the 16-byte header.
    EXPECT_EQ(ui.positions[0], 128u);
    EXPECT_EQ(ui.payloads[1], (Bytes{0xAA, 0xBB, 0xCC}));
}

TEST(Port, ReceiveFrameChecksLengthThenCrcThenProtocolId)
{
    CLoopbackPort port;
    CRecordingProtocol it(&port, 2);
    port.RegisterProtocol(&it);
    const Bytes good = Frame(it, 1, {1, 2, 3, 4});

    struct Case {
        const char* name;
        Bytes frame;
        int32_t code;
    };
    Bytes longer = good, shorter = good, badCrc = good, badCrcAndLength = good, id16 = good, idNegative = good;
    longer.push_back(0);
    shorter.pop_back();
    // Byte 17 is the second payload byte, since 16 header bytes come first.
    badCrc[17] ^= 0x01;
    // The length word is raised by one and a bit is flipped as well, so the order of the checks
    // decides which code comes back.
    badCrcAndLength[3] += 1;
    badCrcAndLength[17] ^= 0x01;
    // Byte 7 is the low byte of the protocol id; 16 is an id the port refuses to register, as
    // RegistrationRules shows.
    id16[7] = 16;
    const Bytes id16BadCrc = id16;
    Reseal(id16);
    // All four id bytes 0xFF give the id -1 when read as signed.
    std::memset(&idNegative[4], 0xFF, 4);
    Reseal(idNegative);
    const Case cases[] = {
        {"one byte more than the length word", longer, kBufferSizeError},
        {"one byte less than the length word", shorter, kBufferSizeError},
        {"length checked before the check value", badCrcAndLength, kBufferSizeError},
        {"a payload bit flipped", badCrc, kMessageCrcError},
        {"check value checked before protocol id", id16BadCrc, kMessageCrcError},
        {"protocol id 16", id16, kUnknownProtocol},
        {"a negative protocol id", idNegative, kUnknownProtocol},
        {"seventeen bytes", Bytes(good.begin(), good.begin() + 17), kBufferSizeError},
        {"no bytes at all", Bytes{}, kBufferSizeError},
    };
    for (const Case& c : cases) {
        // An exactly sized copy, so that a read past the received bytes is caught by the sanitizer.
        std::vector<uint8_t> exact(c.frame);
        exact.shrink_to_fit();
        EXPECT_EQ(port.Deliver(exact), c.code) << c.name;
    }
    EXPECT_TRUE(it.headers.empty());
    EXPECT_EQ(it.errors.size(), std::size(cases)) << "each rejection reaches the registered protocol";
}

TEST(Port, FramesForUnregisteredIdsAreAcceptedAndIgnored)
{
    CLoopbackPort port;
    CRecordingProtocol stray(&port, 9);
    // No protocol is registered for id 9, yet the frame counts as accepted and is dropped.
    EXPECT_EQ(port.Deliver(Frame(stray, 0)), 0);
    EXPECT_TRUE(stray.headers.empty());
}

TEST(Port, RegistrationRules)
{
    CLoopbackPort port;
    CRecordingProtocol first(&port, 7), second(&port, 7), other(&port, 2);
    EXPECT_EQ(port.RegisterProtocol(&first), 7);
    // A second holder under the same id replaces the first, and both registrations return the id.
    EXPECT_EQ(port.RegisterProtocol(&second), 7);
    port.RegisterProtocol(&other);
    EXPECT_FALSE(port.IsRegistered(&first));
    EXPECT_TRUE(port.IsRegistered(&second));
    EXPECT_FALSE(port.IsRegistered(nullptr));

    // Notifications reach each protocol registered now, so the replaced holder hears nothing.
    port.NotifyError({13, 0});
    port.NotifyConnect();
    port.NotifyDisconnect();
    EXPECT_EQ(second.errors, std::vector<int32_t>{13});
    EXPECT_EQ(other.errors, std::vector<int32_t>{13});
    EXPECT_TRUE(first.errors.empty());
    EXPECT_EQ(second.connects + second.disconnects, 2);

    // The replaced holder going away (its destructor unregisters) leaves the live one in place.
    port.UnregisterProtocol(&first);
    EXPECT_TRUE(port.IsRegistered(&second)) << "a stale holder freed the live holder's slot";
    port.NotifyError({14, 0});
    EXPECT_EQ(second.errors, std::vector<int32_t>({13, 14}));
    port.UnregisterProtocol(&second);
    EXPECT_FALSE(port.IsRegistered(&second));
    EXPECT_TRUE(port.IsRegistered(&other));

    CRecordingProtocol outOfTable(&port, 16);
    // Registration fails with -1 for id 16 and leaves nothing registered.
    EXPECT_EQ(port.RegisterProtocol(&outOfTable), -1);
    EXPECT_FALSE(port.IsRegistered(&outOfTable));
}

// The texts a user reads when a frame is rejected; every code that is not the port's own is the link's to word.
TEST(Port, ErrorTexts)
{
    CLoopbackPort port;
    EXPECT_EQ(port.ErrorText({2, 0}), "Message CRC error");
    EXPECT_EQ(port.ErrorText({3, 0}), "Buffer size error");
    EXPECT_EQ(port.ErrorText({4, 0}), "Unknown protocol");
    std::set<std::string> own;
    for (int32_t code = 1; code <= 7; ++code) {
        own.insert(port.ErrorText({code, 0}));
        // Codes 1 to 7 are the port's own, so the port words them itself rather than the link.
        EXPECT_NE(port.ErrorText({code, 0}), port.GetLinkErrorText({code, 0})) << code;
    }
    EXPECT_EQ(own.size(), 7u) << "each of the port's own codes has a text of its own";
    // Any other code, negative and zero included, gets the link's text for the same error.
    for (const int32_t code : {-1, 0, 8, 12, 13, 19, 45, 1000})
        EXPECT_EQ(port.ErrorText({code, 5}), port.GetLinkErrorText({code, 5})) << code;
}

TEST(Port, MessagesTravelBetweenPeers)
{
    CLoopbackPort host, instrument;
    // Connect pairs the ports, so a frame host sends is held for instrument until Pump.
    host.Connect(instrument);
    CRecordingProtocol sender(&host, 2, 3), receiver(&instrument, 2, 3);
    instrument.RegisterProtocol(&receiver);

    Bytes buf(64);
    CBitStreamO out(buf.data(), 64 * 8);
    CBlockMsg(&sender, 4, {9, 8, 7}).Write(out);
    // Sending works though the sender is not registered on host.
    EXPECT_GT(sender.Send(out), 0);
    // Pump delivers to the peer and returns 1 for the one frame sent.
    EXPECT_EQ(host.Pump(), 1u);
    ASSERT_EQ(receiver.payloads.size(), 1u);
    EXPECT_EQ(receiver.payloads[0], (Bytes{9, 8, 7}));
    EXPECT_EQ(receiver.headers[0].version, 3u);
}

TEST(Port, AMessageLargerThanItsBufferIsNotSent)
{
    CLoopbackPort port;
    CRecordingProtocol it(&port, 2);
    port.RegisterProtocol(&it);
    Bytes buf(20);
    CBitStreamO out(buf.data(), 20 * 8);
    // 16 header bytes, 3 payload bytes and 2 check bytes need 21, one more than the 20-byte
    // buffer.
    CBlockMsg(&it, 4, Bytes(3, 0x55)).Write(out);
    EXPECT_TRUE(out.IsOverrun());
    // An overrun stream is not sent: Send returns -1 and reports kBufferSizeError to the protocol
    // instead.
    EXPECT_EQ(it.Send(out), -1);
    EXPECT_TRUE(port.SentFrames().empty());
    EXPECT_EQ(it.errors, std::vector<int32_t>{kBufferSizeError});
}
