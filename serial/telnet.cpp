// SPDX-License-Identifier: GPL-2.0-or-later
#include "serial/telnet.h"

namespace tervolt::serial::telnet {

Decoder::Output Decoder::Push(std::uint8_t b, std::uint8_t& data, Event& event) {
    switch (state_) {
        case State::Data:
            if (b != kIac) {
                data = b;
                return Output::Data;
            }
            state_ = State::Iac;
            return Output::None;
        case State::Iac:
            state_ = State::Data;
            if (b == kIac) {
                data = kIac;
                return Output::Data;
            }
            if (b == kWill || b == kWont || b == kDo || b == kDont) {
                verb_ = b;
                state_ = State::Verb;
                return Output::None;
            }
            if (b == kSb) {
                sub_.clear();
                state_ = State::Sub;
                return Output::None;
            }
            // NOP, GA, a stray SE and the like: never data.
            event = {Event::Kind::Command, b, {}};
            return Output::Event;
        case State::Verb:
            state_ = State::Data;
            event = {verb_ == kWill   ? Event::Kind::Will
                     : verb_ == kWont ? Event::Kind::Wont
                     : verb_ == kDo   ? Event::Kind::Do
                                      : Event::Kind::Dont,
                     b,
                     {}};
            return Output::Event;
        case State::Sub:
            if (b == kIac)
                state_ = State::SubIac;
            else
                sub_.push_back(b);
            return Output::None;
        case State::SubIac:
            state_ = State::Sub;
            if (b == kIac) {
                sub_.push_back(kIac);
                return Output::None;
            }
            if (b != kSe) {
                // Anything but IAC or SE after an IAC breaks the rule; the
                // byte stays in the subnegotiation, so none of it turns into
                // data.
                sub_.push_back(b);
                return Output::None;
            }
            state_ = State::Data;
            event = {Event::Kind::Subnegotiation, 0, {}};
            if (!sub_.empty()) {
                event.code = sub_.front();
                event.payload.assign(sub_.begin() + 1, sub_.end());
            }
            sub_.clear();
            return Output::Event;
    }
    return Output::None;
}

void Decoder::Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data,
                   std::vector<Event>& events) {
    for (const std::uint8_t b : bytes) {
        std::uint8_t byte = 0;
        Event event;
        switch (Push(b, byte, event)) {
            case Output::Data:
                data.push_back(byte);
                break;
            case Output::Event:
                events.push_back(std::move(event));
                break;
            case Output::None:
                break;
        }
    }
}

void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    for (const std::uint8_t b : data) {
        out.push_back(b);
        if (b == kIac)
            out.push_back(kIac);
    }
}

std::vector<std::uint8_t> Negotiation(std::uint8_t verb, std::uint8_t option) {
    return {kIac, verb, option};
}

std::vector<std::uint8_t> ComPortCommand(ComPort command, std::span<const std::uint8_t> value) {
    std::vector<std::uint8_t> out{kIac, kSb, kComPortOption, static_cast<std::uint8_t>(command)};
    AppendEscaped(value, out);
    out.push_back(kIac);
    out.push_back(kSe);
    return out;
}

std::vector<std::uint8_t> SetBaudRate(std::uint32_t baud) {
    const std::uint8_t value[] = {
        static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
        static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    return ComPortCommand(ComPort::SetBaudRate, value);
}

std::vector<std::uint8_t> SetByte(ComPort command, std::uint8_t value) {
    return ComPortCommand(command, std::span(&value, 1));
}

std::vector<std::uint8_t> OptionState::Opening() {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t option : {kBinary, kSuppressGoAhead}) {
        for (const std::uint8_t verb : {kWill, kDo}) {
            const auto request = Negotiation(verb, option);
            out.insert(out.end(), request.begin(), request.end());
        }
    }
    const auto comPort = Negotiation(kWill, kComPortOption);
    out.insert(out.end(), comPort.begin(), comPort.end());
    return out;
}

OptionState::Agreement* OptionState::Of(Side& side, std::uint8_t option) {
    if (option == kBinary)
        return &side.binary;
    if (option == kSuppressGoAhead)
        return &side.goAhead;
    return nullptr;
}

std::vector<std::uint8_t> OptionState::Answer(const Event& event) {
    switch (event.kind) {
        case Event::Kind::Do:
        case Event::Kind::Dont: {
            // The server asks us to do an option, or to stop.
            const bool yes = event.kind == Event::Kind::Do;
            Agreement* ours = event.code == kComPortOption ? &comPort_ : Of(ours_, event.code);
            if (!ours)
                return yes ? Negotiation(kWont, event.code) : std::vector<std::uint8_t>{};
            const Agreement now = yes ? Agreement::Yes : Agreement::No;
            const bool asked = *ours == Agreement::Asked;
            const bool changed = *ours != now;
            *ours = now;
            // An answer to our own request, or one that changes nothing,
            // is not answered; a change the server starts is confirmed.
            if (asked || !changed)
                return {};
            return Negotiation(yes ? kWill : kWont, event.code);
        }
        case Event::Kind::Will:
        case Event::Kind::Wont: {
            // The server offers to do an option, or stops doing it.
            const bool yes = event.kind == Event::Kind::Will;
            Agreement* theirs = Of(theirs_, event.code);
            if (!theirs)
                return yes ? Negotiation(kDont, event.code) : std::vector<std::uint8_t>{};
            const Agreement now = yes ? Agreement::Yes : Agreement::No;
            const bool asked = *theirs == Agreement::Asked;
            const bool changed = *theirs != now;
            *theirs = now;
            if (asked || !changed)
                return {};
            return Negotiation(yes ? kDo : kDont, event.code);
        }
        case Event::Kind::Subnegotiation:
        case Event::Kind::Command:
            return {};
    }
    return {};
}

std::optional<ComPortAnswer> ReadComPortAnswer(const Event& event) {
    if (event.kind != Event::Kind::Subnegotiation || event.code != kComPortOption ||
        event.payload.empty() || event.payload.front() < kServerOffset)
        return std::nullopt;
    return ComPortAnswer{static_cast<ComPort>(event.payload.front() - kServerOffset),
                         {event.payload.begin() + 1, event.payload.end()}};
}

}  // namespace tervolt::serial::telnet
