// Every message, filled with values other than its defaults, travels through the port and its family's dispatcher
// to the handler for its class, and writes the same frame again from there.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/protocol/Recorders.h"

using namespace ProtocolTest;
namespace Ctrl = Mirn::Protocol::Ctrl;
namespace IT = Mirn::Protocol::IT;
namespace UI = Mirn::Protocol::UI;
using Mirn::Port::kProtocolCtrl;
using Mirn::Port::kProtocolIT;
using Mirn::Port::kProtocolUI;

namespace {

// Both sides of the IT protocol speak the newest version, which carries every optional field.
constexpr int32_t kITVersion = 4;

// Holds 0x00, 0x7F, 0x80 and 0xFF, so the 7-bit pass must carry whole 8-bit data bytes, and its
// nine bytes (72 bits) do not fill a whole number of 7-bit bytes.
const uint8_t kBlock[] = {0x00, 0x7F, 0x80, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A};

// The ids the sent header must carry, the class whose handler must receive the message, and a
// callback that builds and sends it on the given Wire.
struct RoundTripCase {
    const char* name;
    uint32_t protocolId;
    uint32_t messageId;
    std::type_index type;
    std::function<void(Wire&)> send;
};

// Sends the message exactly as constructed; Family picks the recorder it is bound to, and so the
// protocol that sends it.
template <typename Msg, auto Family>
RoundTripCase Bare(const char* name, uint32_t protocolId, uint32_t messageId)
{
    return {name, protocolId, messageId, typeid(Msg), [](Wire& w) { SendMsg(Msg(&(w.*Family))); }};
}

// 0x0102 sets both bytes of the two-byte IT status, so a reader taking only one byte would not
// rewrite the same frame.
template <typename Msg>
RoundTripCase Ack(const char* name, uint32_t messageId)
{
    return {name, kProtocolIT, messageId, typeid(Msg), [](Wire& w) {
                Msg msg(&w.it);
                msg.status = 0x0102;
                SendMsg(msg);
            }};
}

// Within each family the cases run through the message ids in order, Ctrl 0 to 9, IT 0 to 21 and
// UI 0 to 7; ids one past these are refused by the dispatchers. The list is rebuilt for each pass.
std::vector<RoundTripCase> Cases()
{
    return {
        Bare<Ctrl::CQryVersion, &Wire::ctrl>("Ctrl CQryVersion", kProtocolCtrl, 0),
        {"Ctrl CRpyVersion", kProtocolCtrl, 1, typeid(Ctrl::CRpyVersion),
         [](Wire& w) {
             // Every field gets a value other than its default, so a field the reader left unread
             // would keep its default and change the rewritten frame.
             Ctrl::CRpyVersion msg(&w.ctrl);
             msg.byteA = 0x11;
             msg.byteB = 0x22;
             msg.wordA = 0x3344;
             msg.imageKind = Ctrl::kImageUpdate;
             msg.byteC = 0x55;
             msg.wordB = 0x6677;
             msg.wordC = 0x8899;
             msg.longA = 0xAABBCCDD;
             SendMsg(msg);
         }},
        Bare<Ctrl::CQryProtocol, &Wire::ctrl>("Ctrl CQryProtocol", kProtocolCtrl, 2),
        {"Ctrl CRpyProtocol", kProtocolCtrl, 3, typeid(Ctrl::CRpyProtocol),
         [](Wire& w) {
             Ctrl::CRpyProtocol msg(&w.ctrl);
             // Id 15 is the last id the table keeps, 16 being dropped on writing, and 0x7E fits in
             // seven bits, so neither pass narrows it.
             msg.SetSupported(0, 9);
             msg.SetSupported(2, 4);
             msg.SetSupported(15, 0x7E);
             SendMsg(msg);
         }},
        {"Ctrl CReqReboot", kProtocolCtrl, 4, typeid(Ctrl::CReqReboot),
         [](Wire& w) {
             Ctrl::CReqReboot msg(&w.ctrl);
             msg.imageKind = Ctrl::kImageUpdate;
             SendMsg(msg);
         }},
        {"Ctrl CReqBoot", kProtocolCtrl, 5, typeid(Ctrl::CReqBoot),
         [](Wire& w) {
             Ctrl::CReqBoot msg(&w.ctrl);
             msg.startAddress = 0x08004000;
             SendMsg(msg);
         }},
        {"Ctrl CQryVersionSpec", kProtocolCtrl, 6, typeid(Ctrl::CQryVersionSpec),
         [](Wire& w) {
             Ctrl::CQryVersionSpec msg(&w.ctrl);
             msg.imageKind = Ctrl::kImageBoot;
             SendMsg(msg);
         }},
        {"Ctrl CRpyVersionSpec", kProtocolCtrl, 7, typeid(Ctrl::CRpyVersionSpec),
         [](Wire& w) {
             Ctrl::CRpyVersionSpec msg(&w.ctrl);
             msg.status = 0;
             // 136 is 0x0088: its low byte has the top bit set, which a 16-bit field keeps even in
             // 7-bit form.
             msg.version = 136;
             msg.build = 364;
             SendMsg(msg);
         }},
        {"Ctrl CReqSetSerial", kProtocolCtrl, 8, typeid(Ctrl::CReqSetSerial),
         [](Wire& w) {
             Ctrl::CReqSetSerial msg(&w.ctrl);
             msg.serial = 0x12345678;
             SendMsg(msg);
         }},
        {"Ctrl CAckSetSerial", kProtocolCtrl, 9, typeid(Ctrl::CAckSetSerial),
         [](Wire& w) {
             Ctrl::CAckSetSerial msg(&w.ctrl);
             msg.status = 0x42;
             SendMsg(msg);
         }},

        Bare<IT::CQryInfo, &Wire::it>("IT CQryInfo", kProtocolIT, 0),
        {"IT CRpyInfo", kProtocolIT, 1, typeid(IT::CRpyInfo),
         [](Wire& w) {
             IT::CRpyInfo msg(&w.it);
             msg.groups[0].count = 2;
             // The bytes after the zero in this label must come back, so the label travels as
             // eight raw bytes rather than as text ending at its first zero.
             msg.groups[0].entries[0] = {16, 0x20000, 0x08000000, {'F', 'L', 'A', 'S', 'H', 0, 1, 2}, 0xCAFE};
             msg.groups[0].entries[1] = {4, 0x10000, 0x08200000, {'B', 'O', 'O', 'T'}, 7};
             // Group 1 stays empty between two filled groups, so each group is read from its own
             // count.
             msg.groups[2].count = 1;
             msg.groups[2].entries[0] = {1, 0x40000, 0x20000000, {'R', 'A', 'M'}, 0};
             SendMsg(msg);
         }},
        {"IT CReqXfrBegin", kProtocolIT, 2, typeid(IT::CReqXfrBegin),
         [](Wire& w) {
             IT::CReqXfrBegin msg(&w.it);
             msg.memoryType = 1;
             msg.secondWord = 0xBEEF;
             msg.address = 0x08010000;
             msg.length = 2076968;
             SendMsg(msg);
         }},
        Ack<IT::CAckXfrBegin>("IT CAckXfrBegin", 3),
        {"IT CReqXfrData", kProtocolIT, 4, typeid(IT::CReqXfrData),
         [](Wire& w) {
             IT::CReqXfrData msg(&w.it);
             // The received copy's data points into a buffer that is gone after delivery, so the
             // check relies on the frame the recorder rewrote while the handler ran.
             msg.data = kBlock;
             msg.length = sizeof kBlock;
             SendMsg(msg);
         }},
        Ack<IT::CAckXfrData>("IT CAckXfrData", 5),
        {"IT CReqXfrEnd", kProtocolIT, 6, typeid(IT::CReqXfrEnd),
         [](Wire& w) {
             IT::CReqXfrEnd msg(&w.it);
             msg.checksum = 0xFEDC;
             SendMsg(msg);
         }},
        Ack<IT::CAckXfrEnd>("IT CAckXfrEnd", 7),
        {"IT CReqErase", kProtocolIT, 8, typeid(IT::CReqErase),
         [](Wire& w) {
             IT::CReqErase msg(&w.it);
             msg.memoryType = 2;
             msg.secondWord = 3;
             msg.sector = 0x01020304;
             SendMsg(msg);
         }},
        Ack<IT::CAckErase>("IT CAckErase", 9),
        Bare<IT::CReqReset, &Wire::it>("IT CReqReset", kProtocolIT, 10),
        Ack<IT::CAckReset>("IT CAckReset", 11),
        {"IT CReqChecksum", kProtocolIT, 12, typeid(IT::CReqChecksum),
         [](Wire& w) {
             IT::CReqChecksum msg(&w.it);
             msg.firstByte = 0x12;
             msg.secondByte = 0x34;
             msg.firstLong = 0x08000000;
             msg.secondLong = 0x00100000;
             SendMsg(msg);
         }},
        {"IT CRpyChecksum", kProtocolIT, 13, typeid(IT::CRpyChecksum),
         [](Wire& w) {
             IT::CRpyChecksum msg(&w.it);
             msg.status = 0;
             msg.checksum = 0xDEADBEEF;
             SendMsg(msg);
         }},
        {"IT CReqMemDump", kProtocolIT, 14, typeid(IT::CReqMemDump),
         [](Wire& w) {
             IT::CReqMemDump msg(&w.it);
             msg.memoryType = 1;
             msg.secondWord = 0x0A0B;
             msg.address = 0x20001000;
             msg.length = 256;
             SendMsg(msg);
         }},
        {"IT CAckMemDump", kProtocolIT, 15, typeid(IT::CAckMemDump),
         [](Wire& w) {
             IT::CAckMemDump msg(&w.it);
             msg.status = 0;
             msg.data = kBlock;
             msg.length = sizeof kBlock;
             SendMsg(msg);
         }},
        {"IT CReqMemWrite", kProtocolIT, 16, typeid(IT::CReqMemWrite),
         [](Wire& w) {
             IT::CReqMemWrite msg(&w.it);
             msg.memoryType = 1;
             msg.secondWord = 0x0C0D;
             msg.address = 0x20002000;
             msg.extra = 0x11223344;
             msg.data = kBlock;
             msg.length = sizeof kBlock;
             SendMsg(msg);
         }},
        {"IT CAckMemWrite", kProtocolIT, 17, typeid(IT::CAckMemWrite),
         [](Wire& w) {
             IT::CAckMemWrite msg(&w.it);
             msg.status = 0;
             msg.value = 0x55667788;
             SendMsg(msg);
         }},
        Bare<IT::CReqUpdRefChecksum, &Wire::it>("IT CReqUpdRefChecksum", kProtocolIT, 18),
        Ack<IT::CAckUpdRefChecksum>("IT CAckUpdRefChecksum", 19),
        Bare<IT::CReqIdentify, &Wire::it>("IT CReqIdentify", kProtocolIT, 20),
        Ack<IT::CAckIdentify>("IT CAckIdentify", 21),

        Bare<UI::CReqBegin, &Wire::ui>("UI CReqBegin", kProtocolUI, 0),
        {"UI CAckBegin", kProtocolUI, 1, typeid(UI::CAckBegin),
         [](Wire& w) {
             UI::CAckBegin msg(&w.ui);
             // Fills all four bytes of the 32-bit UI status.
             msg.status = 0x01020304;
             SendMsg(msg);
         }},
        Bare<UI::CReqEnd, &Wire::ui>("UI CReqEnd", kProtocolUI, 2),
        {"UI CAckEnd", kProtocolUI, 3, typeid(UI::CAckEnd),
         [](Wire& w) {
             UI::CAckEnd msg(&w.ui);
             msg.status = 7;
             SendMsg(msg);
         }},
        Bare<UI::CQryInfo, &Wire::ui>("UI CQryInfo", kProtocolUI, 4),
        {"UI CRpyInfo", kProtocolUI, 5, typeid(UI::CRpyInfo),
         [](Wire& w) {
             UI::CRpyInfo msg(&w.ui);
             msg.status = 0;
             // The count, one byte after the four-byte status, decides how many three-byte
             // elements are written.
             msg.count = 3;
             msg.elements[0] = {0, 2, 40};
             msg.elements[1] = {1, 0, 100};
             msg.elements[2] = {3, 0xFF, 0x80};
             SendMsg(msg);
         }},
        {"UI CReqText", kProtocolUI, 6, typeid(UI::CReqText),
         [](Wire& w) {
             UI::CReqText msg(&w.ui);
             msg.firstByte = 1;
             msg.secondByte = 2;
             msg.thirdByte = 3;
             // Ten characters, within the 32 a CReqText keeps, so the whole text returns.
             msg.SetText("Writing...");
             SendMsg(msg);
         }},
        {"UI CReqProgress", kProtocolUI, 7, typeid(UI::CReqProgress),
         [](Wire& w) {
             UI::CReqProgress msg(&w.ui);
             msg.element = 1;
             msg.style = 1;
             msg.thirdByte = 9;
             msg.value = 42;
             SendMsg(msg);
         }},
    };
}

// Reads the big-endian 32-bit word at offset, the form in which MakeFrame writes its header words;
// offsets 4, 8 and 12 hold the protocol id, version and message id.
uint32_t Word(const Bytes& frame, size_t offset)
{
    return uint32_t(frame[offset]) << 24 | uint32_t(frame[offset + 1]) << 16 | uint32_t(frame[offset + 2]) << 8 |
           frame[offset + 3];
}

} // namespace

TEST(MessageRoundTrip, EveryMessageReachesItsHandlerAndWritesTheSameFrame)
{
    // Each case runs once on a raw port and once on a port that asks for the 7-bit form of every
    // field.
    for (bool sevenBit : {false, true}) {
        SCOPED_TRACE(sevenBit ? "7-bit form" : "raw form");
        for (const RoundTripCase& c : Cases()) {
            SCOPED_TRACE(c.name);
            // A fresh port per case, so SentFrames holds only the frame this case sent.
            std::unique_ptr<CLoopbackPort> port =
                sevenBit ? std::make_unique<CSevenBitPort>() : std::make_unique<CLoopbackPort>();
            Wire wire(*port, kITVersion);
            c.send(wire);
            ASSERT_EQ(port->SentFrames().size(), 1u);
            const Bytes sent = port->SentFrames()[0];
            EXPECT_EQ(Word(sent, 4), c.protocolId);
            EXPECT_EQ(Word(sent, 12), c.messageId);

            // Pump hands the sent frame back through the port to the registered recorders.
            port->Pump();
            ASSERT_EQ(wire.ReceivedCount(), 1u) << "delivered once, to its own family only";
            const std::vector<Received>& received = wire.ReceivedBy(c.protocolId);
            ASSERT_EQ(received.size(), 1u);
            // The type recorded by the handler overload that ran, against the class the case sent.
            EXPECT_EQ(received[0].type, c.type);
            // The whole frame is compared, header and check value included, so the rewritten
            // message must also carry the same ids, version and length word.
            EXPECT_EQ(received[0].rewritten, sent);
        }
    }
}

// A pair of fields of one width swapped alike in writing and reading would still travel round unchanged, so these
// messages are pinned to their bytes, and the fields read back from those bytes to their names.
TEST(MessageRoundTrip, FieldsOfOneWidthKeepTheirPlaces)
{
    // write builds the message and returns its frame, payload is the expected bytes between header
    // and trailer, and expectRead checks the fields read back from those bytes.
    struct Case {
        const char* name;
        std::function<Bytes(Wire&)> write;
        Bytes payload;
        std::function<void(const Wire&)> expectRead;
    };
    const Case cases[] = {
        {"IT CReqXfrBegin",
         [](Wire& w) {
             // Fields of one width get consecutive byte values, so a swap of memoryType and
             // secondWord, or of address and length, changes the payload; each field goes high
             // byte first.
             IT::CReqXfrBegin msg(&w.it);
             msg.memoryType = 0x0102;
             msg.secondWord = 0x0304;
             msg.address = 0x05060708;
             msg.length = 0x090A0B0C;
             return WriteFrame(msg);
         },
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C},
         [](const Wire& w) {
             const auto* msg = w.it.Last<IT::CReqXfrBegin>();
             ASSERT_NE(msg, nullptr);
             EXPECT_EQ(msg->memoryType, 0x0102u);
             EXPECT_EQ(msg->secondWord, 0x0304u);
             EXPECT_EQ(msg->address, 0x05060708u);
             EXPECT_EQ(msg->length, 0x090A0B0Cu);
         }},
        {"IT CReqErase",
         [](Wire& w) {
             IT::CReqErase msg(&w.it);
             msg.memoryType = 0x0A0B;
             msg.secondWord = 0x0C0D;
             msg.sector = 0x01020304;
             return WriteFrame(msg);
         },
         {0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x02, 0x03, 0x04},
         [](const Wire& w) {
             const auto* msg = w.it.Last<IT::CReqErase>();
             ASSERT_NE(msg, nullptr);
             EXPECT_EQ(msg->memoryType, 0x0A0Bu);
             EXPECT_EQ(msg->secondWord, 0x0C0Du);
             EXPECT_EQ(msg->sector, 0x01020304u);
         }},
        {"Ctrl CRpyVersionSpec",
         [](Wire& w) {
             // Status takes one byte here, version and build two each.
             Ctrl::CRpyVersionSpec msg(&w.ctrl);
             msg.status = 0x05;
             msg.version = 0x1234;
             msg.build = 0x5678;
             return WriteFrame(msg);
         },
         {0x05, 0x12, 0x34, 0x56, 0x78},
         [](const Wire& w) {
             const auto* msg = w.ctrl.Last<Ctrl::CRpyVersionSpec>();
             ASSERT_NE(msg, nullptr);
             EXPECT_EQ(msg->status, 0x05u);
             EXPECT_EQ(msg->version, 0x1234u);
             EXPECT_EQ(msg->build, 0x5678u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLoopbackPort port;
        Wire wire(port, kITVersion);
        // Only the header words are taken from the written frame; the payload delivered is the
        // pinned one, so the read is checked against those bytes rather than against what the
        // writer produced.
        const Bytes written = c.write(wire);
        EXPECT_EQ(Payload(written), c.payload);
        port.Deliver(MakeFrame(Word(written, 4), Word(written, 8), Word(written, 12), c.payload));
        c.expectRead(wire);
    }
}
