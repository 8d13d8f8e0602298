// SPDX-License-Identifier: GPL-2.0-or-later
// The Telnet coding of a network serial port and the network port names, as
// tables: data with IAC in it, sequences split across reads, negotiations
// answered or declined, and the names a user may give.

#include "serial/telnet.h"

#include <gtest/gtest.h>

#include "serial/network_name.h"

namespace tervolt::serial::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A command of two bytes in all: no option follows it, so in the table the 7 after it is data
// again.
constexpr std::uint8_t kNop = 241;

// Each case gives the stream as the reads cut it, then the data and events that must come out.
// Data and events are gathered in separate lists, so the order within each is checked, but not
// where an event fell between data bytes.
TEST(TelnetDecoder, DataAndEventsAreToldApartHoweverTheReadsAreCut) {
    const struct Case {
        const char* name;
        // Each inner list is one Feed call. In {0x10, IAC}, {IAC, 0x20} the first read ends on an
        // IAC that means nothing yet; only the second read shows it to be half of one 0xFF data
        // byte, so the decoder has to remember it between calls.
        std::vector<Bytes> reads;
        Bytes data;
        // An event holds its kind, then the option (for Command, the command byte itself), then
        // the payload. The payload leaves out the option and has doubled IACs undone: 101, 0, 0,
        // IAC, IAC arrives as {101, 0, 0, 0xFF}.
        std::vector<Event> events;
    } cases[] = {
        {.name = "plain data", .reads = {{1, 2, 3}}, .data = {1, 2, 3}, .events = {}},
        {.name = "a doubled IAC is one data byte",
         .reads = {{0xE7, kIac, kIac, 0xE4}},
         .data = {0xE7, 0xFF, 0xE4},
         .events = {}},
        {.name = "a doubled IAC split across two reads",
         .reads = {{0x10, kIac}, {kIac, 0x20}},
         .data = {0x10, 0xFF, 0x20},
         .events = {}},
        {.name = "IAC runs: four IACs are two data bytes",
         .reads = {{kIac}, {kIac, kIac}, {kIac}},
         .data = {0xFF, 0xFF},
         .events = {}},
        {.name = "a negotiation between data bytes",
         .reads = {{1, kIac, kWill, kBinary, 2}},
         .data = {1, 2},
         .events = {{Event::Kind::Will, kBinary, {}}}},
        {.name = "a negotiation cut after its verb",
         .reads = {{kIac, kDo}, {kComPortOption, 9}},
         .data = {9},
         .events = {{Event::Kind::Do, kComPortOption, {}}}},
        {.name = "a command is never data",
         .reads = {{kIac, kNop, 7}},
         .data = {7},
         .events = {{Event::Kind::Command, kNop, {}}}},
        {.name = "a subnegotiation with a doubled IAC in its value",
         .reads = {{kIac, kSb, kComPortOption, 101, 0, 0, kIac, kIac, kIac, kSe}},
         .data = {},
         .events = {{Event::Kind::Subnegotiation, kComPortOption, {101, 0, 0, 0xFF}}}},
        {.name = "a subnegotiation cut in every place",
         .reads = {{5, kIac}, {kSb}, {kComPortOption}, {105, kIac}, {kIac}, {8, kIac}, {kSe, 6}},
         .data = {5, 6},
         .events = {{Event::Kind::Subnegotiation, kComPortOption, {105, 0xFF, 8}}}},
        {.name = "a notification in the middle of a reply",
         .reads = {{0xE7, kIac, kSb, kComPortOption, 107, 0x30, kIac, kSe, 0xE4}},
         .data = {0xE7, 0xE4},
         .events = {{Event::Kind::Subnegotiation, kComPortOption, {107, 0x30}}}},
        {.name = "an unknown option's subnegotiation",
         .reads = {{kIac, kSb, 24, 1, kIac, kSe, 0x41}},
         .data = {0x41},
         .events = {{Event::Kind::Subnegotiation, 24, {1}}}},
    };
    for (const auto& c : cases) {
        // One decoder lives through all reads of a case, as its state between reads is what is
        // tested, and a new one starts each case so that a half-read sequence cannot leak into the
        // next.
        Decoder decoder;
        Bytes data;
        std::vector<Event> events;
        // Feed has to append to both lists, not replace them: the comparison comes after the last
        // read, against what all reads gave together.
        for (const auto& read : c.reads) decoder.Feed(read, data, events);
        EXPECT_EQ(data, c.data) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
    }
}

TEST(TelnetEncoder, IacIsDoubledInDataAndInACommandsValue) {
    Bytes out;
    // Every 0xFF is doubled on its own, also when two stand side by side: five bytes with three
    // 0xFF among them become eight.
    AppendEscaped(Bytes{0xE3, 0xFF, 0x3F, 0xFF, 0xFF}, out);
    EXPECT_EQ(out, (Bytes{0xE3, 0xFF, 0xFF, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF}));

    // The rate goes out as four bytes, highest first: 56000 is 0x0000DAC0, so 0, 0, 0xDA, 0xC0
    // follow command 1. The IAC before the closing SE is framing and stays single.
    EXPECT_EQ(SetBaudRate(56000),
              (Bytes{kIac, kSb, kComPortOption, 1, 0, 0, 0xDA, 0xC0, kIac, kSe}));
    // 0x0000FFFF: both of its FF bytes doubled inside the subnegotiation.
    EXPECT_EQ(SetBaudRate(65535),
              (Bytes{kIac, kSb, kComPortOption, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, kIac, kSe}));
    // These commands carry a value of one byte, not four: command 5 with 11 here, command 12 with
    // 3 below.
    EXPECT_EQ(SetByte(ComPort::SetControl, kRtsOn),
              (Bytes{kIac, kSb, kComPortOption, 5, 11, kIac, kSe}));
    EXPECT_EQ(SetByte(ComPort::PurgeData, kPurgeBoth),
              (Bytes{kIac, kSb, kComPortOption, 12, 3, kIac, kSe}));
}

// Both ends of a Telnet link can answer each other for ever if a reply is itself replied to. The
// cases hold the rule that prevents it: only a request that changes an option's state, or asks for
// an unknown option, gets an answer.
TEST(TelnetOptions, RequestsAreAnsweredOnceAndUnknownOptionsDeclined) {
    const struct Case {
        const char* name;
        std::vector<Event> received;
        // An empty entry means that nothing is sent. The loop indexes this list by the events
        // received, so the two must be equally long.
        std::vector<Bytes> answers;  // one per event received
        // Both flags speak of COM-PORT-OPTION alone. Until the server answers that offer both stay
        // false, as in the last case, where only the binary option changes.
        bool agreed;
        bool refused;
    } cases[] = {
        {.name = "the server agrees to all we asked: nothing to answer",
         .received = {{Event::Kind::Do, kBinary, {}},
                      {Event::Kind::Will, kBinary, {}},
                      {Event::Kind::Do, kSuppressGoAhead, {}},
                      {Event::Kind::Will, kSuppressGoAhead, {}},
                      {Event::Kind::Do, kComPortOption, {}}},
         .answers = {{}, {}, {}, {}, {}},
         .agreed = true,
         .refused = false},
        {.name = "options we do not know are declined, both ways",
         .received = {{Event::Kind::Do, 24, {}}, {Event::Kind::Will, 1, {}}},
         .answers = {{kIac, kWont, 24}, {kIac, kDont, 1}},
         .agreed = false,
         .refused = false},
        {.name = "declining what we never do needs no answer",
         .received = {{Event::Kind::Dont, 24, {}}, {Event::Kind::Wont, 1, {}}},
         .answers = {{}, {}},
         .agreed = false,
         .refused = false},
        {.name = "a server that refuses COM-PORT-OPTION",
         .received = {{Event::Kind::Dont, kComPortOption, {}}},
         .answers = {{}},
         .agreed = false,
         .refused = true},
        {.name = "a change the server starts later is confirmed, a repeat is not",
         .received = {{Event::Kind::Will, kBinary, {}},
                      {Event::Kind::Wont, kBinary, {}},
                      {Event::Kind::Wont, kBinary, {}},
                      {Event::Kind::Will, kBinary, {}}},
         .answers = {{}, {kIac, kDont, kBinary}, {}, {kIac, kDo, kBinary}},
         .agreed = false,
         .refused = false},
    };
    for (const auto& c : cases) {
        OptionState options;
        // The opening comes before any answer, since a server's DO or WILL for an option named
        // here is the reply to it and needs none back. Binary and suppress-go-ahead are asked for
        // in both directions; COM-PORT-OPTION is only offered, with WILL.
        const Bytes opening = options.Opening();
        EXPECT_EQ(opening,
                  (Bytes{kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead,
                         kIac, kDo, kSuppressGoAhead, kIac, kWill, kComPortOption}));
        // The order of events matters, as the same one can need a different answer later. In the
        // last case the first WILL for binary agrees to the opening and gets silence, the first
        // WONT turns it off and gets DONT, the second changes nothing, and the closing WILL turns
        // it on again and gets DO.
        for (std::size_t i = 0; i < c.received.size(); ++i)
            EXPECT_EQ(options.Answer(c.received[i]), c.answers[i]) << c.name << ", event " << i;
        EXPECT_EQ(options.ComPortAgreed(), c.agreed) << c.name;
        EXPECT_EQ(options.ComPortRefused(), c.refused) << c.name;
    }
}

TEST(TelnetOptions, AServersAnswersAreReadAndOtherSubnegotiationsAreNot) {
    // A server's codes are the client's plus 100: 105 reads as SetControl, command 5. The code is
    // taken off, so the value is just {11}.
    const auto answer = ReadComPortAnswer({Event::Kind::Subnegotiation, kComPortOption, {105, 11}});
    // An assertion that ends the test, because the lines below dereference the result.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->command, ComPort::SetControl);
    EXPECT_EQ(answer->value, Bytes{11});
    const auto signature =
        ReadComPortAnswer({Event::Kind::Subnegotiation, kComPortOption, {100, 's', 'e', 'r'}});
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->command, ComPort::Signature);
    // A client's own command code, another option, an empty payload.
    EXPECT_FALSE(ReadComPortAnswer({Event::Kind::Subnegotiation, kComPortOption, {5, 11}}));
    // The payload is the one accepted above, so it is the option alone that makes this unreadable.
    EXPECT_FALSE(ReadComPortAnswer({Event::Kind::Subnegotiation, 24, {105, 11}}));
    // With no payload there is not even a command code to read.
    EXPECT_FALSE(ReadComPortAnswer({Event::Kind::Subnegotiation, kComPortOption, {}}));
}

}  // namespace
}  // namespace tervolt::serial::telnet

namespace tervolt {
namespace {

// A reading has three outcomes: a name, a refusal with a reason, or neither. The last is for text
// that is not a network name at all, such as a device path, COM3 or an unknown scheme, and must
// stay free of a reason.
TEST(NetworkName, NamesReadAsTheUserMeantThem) {
    using Kind = serial::NetworkName::Kind;
    // Ports run from 1 to 65535, so 0 and 65536 are refused. An IPv6 address needs its brackets,
    // as in ::1:3003 nothing tells the port from the address; they are stripped from the host,
    // while a zone such as %eth0 is kept.
    const struct Case {
        const char* text;
        std::optional<serial::NetworkName> name;
        bool refused;
    } cases[] = {
        {"rfc2217://rack4:3003", serial::NetworkName{Kind::Rfc2217, "rack4", 3003}, false},
        {"RFC2217://10.0.0.7:2217", serial::NetworkName{Kind::Rfc2217, "10.0.0.7", 2217}, false},
        {"tcp://pi.lab.example:4000", serial::NetworkName{Kind::RawTcp, "pi.lab.example", 4000},
         false},
        {"rfc2217://[::1]:3003", serial::NetworkName{Kind::Rfc2217, "::1", 3003}, false},
        {"rfc2217://[fe80::1%eth0]:1", serial::NetworkName{Kind::Rfc2217, "fe80::1%eth0", 1},
         false},
        {"rfc2217://rack4", std::nullopt, true},
        {"rfc2217://rack4:", std::nullopt, true},
        {"rfc2217://:3003", std::nullopt, true},
        {"rfc2217://rack4:0", std::nullopt, true},
        {"rfc2217://rack4:65536", std::nullopt, true},
        {"rfc2217://rack4:30a3", std::nullopt, true},
        {"rfc2217://::1:3003", std::nullopt, true},
        {"rfc2217://[::1]3003", std::nullopt, true},
        {"rfc2217://rack 4:3003", std::nullopt, true},
        {"tcp://", std::nullopt, true},
        {"/dev/ttyUSB0", std::nullopt, false},
        {"COM3", std::nullopt, false},
        {"telnet://rack4:3003", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const serial::NetworkNameReading reading = serial::ReadNetworkName(c.text);
        EXPECT_EQ(reading.name, c.name) << c.text;
        // The reason's text is not compared, only whether there is one.
        EXPECT_EQ(!reading.reason.empty(), c.refused) << c.text << ": " << reading.reason;
    }
    // The brackets taken off in reading are put back here, since without them the result would be
    // ::1:3003, a form the table above refuses.
    EXPECT_EQ((serial::NetworkName{Kind::Rfc2217, "::1", 3003}).HostAndPort(), "[::1]:3003");
    EXPECT_EQ((serial::NetworkName{Kind::Rfc2217, "rack4", 3003}).HostAndPort(), "rack4:3003");
}

}  // namespace
}  // namespace tervolt
