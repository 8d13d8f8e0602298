// SPDX-License-Identifier: GPL-2.0-or-later
#include <vector>

#include "monitor/monitor.h"
#include "serial/timeouts.h"

namespace tervolt::monitor {
namespace {

// A read waits kPollWait for the first byte and ends once the line has been
// quiet for 1 ms: a program that streams fills the buffer, one that prints a
// line now and then is shown at once.
constexpr serial::CommTimeouts kConsoleReads{1, 0, static_cast<std::uint32_t>(kPollWait.count()), 0,
                                             0};

// Large enough that a stream at 1 MBd is taken in a few reads a poll.
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

}  // namespace

Session::Session(std::unique_ptr<serial::SerialPort> owned, FormatOptions options)
    : owned_(std::move(owned)), port_(owned_.get()), formatter_(options), logFormatter_(options) {}

Session::Session(serial::SerialPort& borrowed, FormatOptions options)
    : port_(&borrowed), formatter_(options), logFormatter_(options) {}

bool Session::Start(std::uint32_t baud) {
    if (!port_->IsOpen())
        return false;
    if (baud != 0 && !port_->SetBaud(baud))
        return false;
    serial::CommTimeouts current;
    if (!port_->GetTimeouts(current))
        return false;
    return port_->SetTimeouts(serial::WithReadFields(current, kConsoleReads));
}

std::string Session::Poll(std::string* raw, std::string* logged) {
    std::vector<std::uint8_t> buffer(kReadChunk);
    const std::size_t got = port_->Read(buffer.data(), buffer.size());
    const auto now = Formatter::Clock::now();
    std::string text;
    std::string asCame;
    if (got > 0) {
        received_ += got;
        const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), got);
        if (raw)
            raw->append(bytes);
        const std::string mapped = MapBytes(bytes, inputMap_);
        text = formatter_.Feed(
            std::span(reinterpret_cast<const std::uint8_t*>(mapped.data()), mapped.size()), now);
        if (!inputMap_.Empty())
            asCame = logFormatter_.Feed(std::span<const std::uint8_t>(buffer.data(), got), now);
    }
    // A short reply is shown once the line has gone quiet after it, not
    // when the next one comes.
    AddDue(now, text, asCame, logged);
    return text;
}

std::string Session::Due(std::string* logged) {
    std::string text;
    std::string asCame;
    AddDue(Formatter::Clock::now(), text, asCame, logged);
    return text;
}

void Session::AddDue(Formatter::Clock::time_point now, std::string& text, std::string& asCame,
                     std::string* logged) {
    text += formatter_.Due(now);
    if (logged)
        *logged = inputMap_.Empty() ? text : asCame + logFormatter_.Due(now);
}

std::optional<std::chrono::milliseconds> Session::DueIn() const {
    const auto now = Formatter::Clock::now();
    std::optional<Formatter::Clock::duration> due = formatter_.DueIn(now);
    if (const auto log = logFormatter_.DueIn(now); log && (!due || *log < *due))
        due = log;
    if (!due)
        return std::nullopt;
    // Rounded up: a wait that ends a little early would find nothing due yet.
    return std::chrono::ceil<std::chrono::milliseconds>(*due);
}

std::string Session::Flush(std::string* logged) {
    std::string text = formatter_.Flush();
    const std::string asCame = logFormatter_.Flush();
    if (logged)
        *logged = inputMap_.Empty() ? text : asCame;
    return text;
}

void Session::SetTimestamps(bool on) {
    formatter_.SetTimestamps(on);
    logFormatter_.SetTimestamps(on);
}

bool Session::Send(std::string_view bytes) {
    if (bytes.empty())
        return true;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return port_->Write(data, bytes.size()) == bytes.size();
}

std::unique_ptr<serial::SerialPort> Session::Release() {
    port_ = nullptr;
    return std::move(owned_);
}

}  // namespace tervolt::monitor
