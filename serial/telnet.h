// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Telnet as a serial port over the network speaks it (RFC 854, 856, 858 and
// the COM-PORT-OPTION of RFC 2217), as pure functions over bytes, so that
// every rule can be tried on tables without a socket.
//
// In the data an IAC byte (0xFF) is doubled both ways; everything else an
// IAC starts (an option's negotiation, a subnegotiation, a command) is never
// data. Any of it may be split across two reads: the decoder keeps what it
// has seen of an unfinished sequence until the rest arrives.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tervolt::serial::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// The COM-PORT-OPTION commands a client sends; a server answers each with
// its code plus kServerOffset.
enum class ComPort : std::uint8_t {
    Signature = 0,
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;

// SET-CONTROL values used here.
inline constexpr std::uint8_t kNoFlowControl = 1;
inline constexpr std::uint8_t kDtrOn = 8;
inline constexpr std::uint8_t kDtrOff = 9;
inline constexpr std::uint8_t kRtsOn = 11;
inline constexpr std::uint8_t kRtsOff = 12;
// SET-PARITY NONE, SET-STOPSIZE 1, PURGE-DATA of both directions.
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kOneStopBit = 1;
inline constexpr std::uint8_t kPurgeBoth = 3;

// What a stretch of received bytes held besides data.
struct Event {
    enum class Kind { Will, Wont, Do, Dont, Subnegotiation, Command };
    Kind kind = Kind::Command;
    std::uint8_t code = 0;              // the option, or the command's byte
    std::vector<std::uint8_t> payload;  // a subnegotiation's bytes after its option

    friend bool operator==(const Event&, const Event&) = default;
};

class Decoder {
public:
    // What one received byte completed: nothing yet, a byte of data, or an
    // event. Byte by byte, so that a caller can tell which data came before
    // an event and which after.
    enum class Output { None, Data, Event };
    Output Push(std::uint8_t byte, std::uint8_t& data, Event& event);

    // Appends the data in `bytes` to `data` and every event, in order, to
    // `events`.
    void Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data,
              std::vector<Event>& events);

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::vector<std::uint8_t> sub_;
};

// `data` with every IAC doubled, appended to `out`.
void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

// IAC `verb` `option`.
std::vector<std::uint8_t> Negotiation(std::uint8_t verb, std::uint8_t option);

// IAC SB COM-PORT-OPTION `command` `value` IAC SE, the value's IACs doubled.
std::vector<std::uint8_t> ComPortCommand(ComPort command, std::span<const std::uint8_t> value);

// The commands that set the line, one call each.
std::vector<std::uint8_t> SetBaudRate(std::uint32_t baud);  // four bytes, network order
std::vector<std::uint8_t> SetByte(ComPort command, std::uint8_t value);

// What one side has agreed to so far and what it answers. The client asks
// for BINARY both ways, SUPPRESS-GO-AHEAD both ways and to send
// COM-PORT-OPTION; any other option the server offers or asks for is
// declined, and an answer that changes nothing is not answered again, so
// two sides never loop.
class OptionState {
public:
    // The requests a client opens with.
    std::vector<std::uint8_t> Opening();

    // What to send back for `event` (nothing for most); a subnegotiation is
    // left to the caller.
    std::vector<std::uint8_t> Answer(const Event& event);

    // The server agreed to COM-PORT-OPTION (DO), or refused it (DONT).
    bool ComPortAgreed() const { return comPort_ == Agreement::Yes; }
    bool ComPortRefused() const { return comPort_ == Agreement::No; }

private:
    enum class Agreement { Asked, Yes, No };
    struct Side {
        Agreement binary = Agreement::Asked;
        Agreement goAhead = Agreement::Asked;
    };
    // The side's agreement to `option`, for the two options both sides
    // share; nothing for any other.
    static Agreement* Of(Side& side, std::uint8_t option);
    // Our side (we WILL) and the server's (it WILL).
    Side ours_;
    Side theirs_;
    Agreement comPort_ = Agreement::Asked;
};

// A server's subnegotiation inside COM-PORT-OPTION: which command it
// answers (its code less kServerOffset) and the value; nothing for any
// other subnegotiation. The notifications (NOTIFY-LINESTATE and
// NOTIFY-MODEMSTATE) read as answers too, to commands never sent, so whoever
// waits for an answer passes them by.
struct ComPortAnswer {
    ComPort command = ComPort::Signature;
    std::vector<std::uint8_t> value;
};
std::optional<ComPortAnswer> ReadComPortAnswer(const Event& event);

}  // namespace tervolt::serial::telnet
