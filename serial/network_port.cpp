// SPDX-License-Identifier: GPL-2.0-or-later
#include "serial/network_port.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <utility>
#include <vector>

#include "serial/open_port.h"
#include "serial/tcp_socket.h"
#include "serial/telnet.h"

namespace tervolt::serial {
namespace {

using Clock = TcpSocket::Clock;
using telnet::ComPort;

// Presents a serial port served over TCP as a SerialPort, as plain bytes or as Telnet with RFC
// 2217 commands. Connect makes the connection and negotiates before OpenNetworkPort or
// ProbeNetworkPort gets the port. Incoming bytes pass through Receive, which queues data in
// received_ and gives Telnet events to Handle; Handle raises a counter in answers_ for each
// answer, and that is what a waiting command looks at. Read, Await and Negotiate all advance
// through Pull, so data can be queued while a command waits. The connect timeout below is shared
// by all connections and atomic.
std::atomic<std::int64_t> connectTimeoutMs{kDefaultConnectTimeout.count()};

std::chrono::milliseconds Ms(std::uint64_t ms) {
    return std::chrono::milliseconds(ms);
}

constexpr std::size_t kReceiveChunk = 4096;

// One connection, already made when the object is built, hence open from the start. Close destroys
// the socket for good; vanished_ records a loss noticed while open. SendRaw and Receive use
// socket_ unchecked, so their callers must have tested open_ or Alive first.
class NetworkPort final : public SerialPort {
public:
    NetworkPort(NetworkName name, std::unique_ptr<TcpSocket> socket)
        : name_(std::move(name)), socket_(std::move(socket)) {}

    bool Rfc2217() const { return name_.kind == NetworkName::Kind::Rfc2217; }

    // The negotiation at open: BINARY, SUPPRESS-GO-AHEAD and COM-PORT-OPTION,
    // and the server's signature asked for on the way; the reason in words
    // when the server refuses or does not answer by `deadline`.
    std::pair<NetworkFailure, std::string> Negotiate(Clock::time_point deadline) {
        // An empty pair has to read as success in Connect, so None must be the zero value of
        // NetworkFailure.
        if (!Rfc2217())
            return {};
        SendRaw(options_.Opening());
        // The signature is not waited for; Handle stores it in facts_ whenever it arrives.
        SendRaw(telnet::ComPortCommand(ComPort::Signature, {}));
        while (!options_.ComPortAgreed() && !options_.ComPortRefused()) {
            if (!Pull(deadline))
                break;
        }
        // The order of these checks picks the reason: a server that refuses and then hangs up is
        // reported as refusing, not as closed. What is left after both is a deadline that passed.
        if (options_.ComPortRefused())
            return {NetworkFailure::Declined,
                    name_.HostAndPort() +
                   " refuses COM-PORT-OPTION: it serves no serial port control of RFC 2217"
                   " (serve the port as telnet(rfc2217), or name it tcp:// with --reset none)"};
        if (socket_->Gone())
            return {NetworkFailure::ClosedInNegotiation,
                    "Unable to reach " + name_.HostAndPort() +
                        ": the connection was closed during the negotiation"};
        if (!options_.ComPortAgreed())
            return {NetworkFailure::NoNegotiation,
                    name_.HostAndPort() +
                        " does not negotiate RFC 2217 (no answer to COM-PORT-OPTION in " +
                        std::to_string(ConnectTimeout().count()) + " ms)"};
        return {};
    }

    bool Open(const std::string&) override {
        // Reopened through OpenPortNamed, which makes a new connection.
        return false;
    }
    bool IsOpen() const override { return open_; }
    void Close() override {
        if (!open_)
            return;
        open_ = false;
        socket_.reset();
    }

    bool ReadParameters() override { return Alive(); }

    bool WriteParameters(std::uint32_t baud) override {
        // In RFC 2217 a baud rate of 0 asks for the current rate instead of setting one.
        if (!Alive() || baud == 0)
            return false;
        if (!Rfc2217())
            return true;  // the server's port keeps its own settings
        // One deadline covers all five commands together, and the chain stops at the first one
        // left unanswered.
        const auto deadline = Clock::now() + kAnswerWait;
        return Command(telnet::SetBaudRate(baud), ComPort::SetBaudRate, deadline) &&
               Command(telnet::SetByte(ComPort::SetDataSize, 8), ComPort::SetDataSize, deadline) &&
               Command(telnet::SetByte(ComPort::SetParity, telnet::kParityNone), ComPort::SetParity,
                       deadline) &&
               Command(telnet::SetByte(ComPort::SetStopSize, telnet::kOneStopBit),
                       ComPort::SetStopSize, deadline) &&
               Command(telnet::SetByte(ComPort::SetControl, telnet::kNoFlowControl),
                       ComPort::SetControl, deadline);
    }

    bool SetTimeouts(const CommTimeouts& timeouts) override {
        if (!open_)
            return false;
        // Kept on this side only: Read and Write work their deadlines out from these values, and
        // nothing is sent to the server.
        timeouts_ = timeouts;
        return true;
    }
    bool GetTimeouts(CommTimeouts& timeouts) const override {
        if (!open_)
            return false;
        timeouts = timeouts_;
        return true;
    }

    bool Purge() override {
        if (!Alive())
            return false;
        received_.clear();
        DrainWaiting();
        if (!Rfc2217())
            return Alive();
        // Taken before sending, so the measured round trip includes the send.
        const auto sent = Clock::now();
        SendRaw(telnet::SetByte(ComPort::PurgeData, telnet::kPurgeBoth));
        if (!purgeAnswered_) {
            // The first purge (at open) learns whether the server answers
            // one; from then on a purge does not wait, and data that was
            // under way before the answer is dropped as it arrives.
            const std::uint64_t before = answers_[Index(ComPort::PurgeData)];
            Await(ComPort::PurgeData, before, sent + kAnswerWait);
            // Decided once for the life of the connection; later purges follow it.
            purgeAnswered_ = answers_[Index(ComPort::PurgeData)] > before;
            if (*purgeAnswered_)
                facts_.purgeRoundTrip =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
            // Data that came during the wait was queued, because purgesUnanswered_ was still 0,
            // and is dropped here.
            received_.clear();
        } else if (*purgeAnswered_) {
            // Receive drops data while this is above 0, so it may only count for a server known to
            // answer; otherwise later data would be dropped for good. After two purges in a row,
            // data is kept again from the second answer on.
            ++purgesUnanswered_;
        }
        return Alive();
    }

    void SetDtr(bool on) override { Line(on ? telnet::kDtrOn : telnet::kDtrOff); }
    void SetRts(bool on) override { Line(on ? telnet::kRtsOn : telnet::kRtsOff); }

    std::size_t Write(const std::uint8_t* data, std::size_t n) override {
        if (!Alive() || n == 0)
            return 0;
        // A multiplier of 2 and a constant of 500 give 700 ms for 100 bytes. The product is
        // widened to 64 bits before multiplying.
        const auto limit = Ms(std::uint64_t{timeouts_.WriteTotalTimeoutMultiplier} * n +
                              timeouts_.WriteTotalTimeoutConstant);
        std::optional<Clock::time_point> deadline;
        // A total of 0 means no limit, so the deadline stays empty.
        if (limit.count() != 0)
            deadline = Clock::now() + limit;
        if (!Rfc2217())
            return socket_->Send(data, n, deadline);
        std::vector<std::uint8_t> escaped;
        // Room for eight doubled bytes; with more of them the vector grows.
        escaped.reserve(n + 8);
        telnet::AppendEscaped(std::span(data, n), escaped);
        const std::size_t sent = socket_->Send(escaped.data(), escaped.size(), deadline);
        // Whole data bytes sent: a doubled IAC counts once.
        return sent == escaped.size() ? n : DataBytesIn(std::span(escaped.data(), sent));
    }

    std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
        if (!open_ || n == 0)
            return 0;
        const auto total = Ms(std::uint64_t{timeouts_.ReadTotalTimeoutMultiplier} * n +
                              timeouts_.ReadTotalTimeoutConstant);
        std::optional<Clock::time_point> deadline;
        if (total.count() != 0)
            deadline = Clock::now() + total;
        const auto interval = Ms(timeouts_.ReadIntervalTimeout);
        // Takes what is already queued first, so a request that the queue can fill does not touch
        // the socket.
        std::size_t got = Take(buffer, n);
        Clock::time_point lastByte = Clock::now();
        while (got < n) {
            std::optional<Clock::time_point> until = deadline;
            // The interval runs from the last data byte and starts after the first one; until then
            // the total alone limits the wait. With both set, the earlier ends it.
            if (interval.count() != 0 && got > 0)
                until = until ? std::min(*until, lastByte + interval) : lastByte + interval;
            // Needed besides Pull's own timeout: Pull also succeeds when just Telnet events
            // arrived, which add nothing to `got` and leave lastByte alone.
            if (until && Clock::now() >= *until)
                break;
            if (!Pull(until))
                break;
            const std::size_t more = Take(buffer + got, n - got);
            if (more > 0) {
                got += more;
                lastByte = Clock::now();
            }
        }
        // A timeout and a lost connection both end in a short count; Vanished tells them apart.
        return got;
    }

    bool Vanished() const override { return vanished_; }
    int LastError() const override { return 0; }

    // Data decoded while a line command awaited its answer waits in
    // received_, with nothing more on the socket to wake a wait.
    ReadWaitable Waitable() const override {
        if (!open_)
            return {};
        return {socket_->Handle(), !received_.empty()};
    }

    const NetworkFacts& Facts() const { return facts_; }

private:
    static std::size_t Index(ComPort command) { return static_cast<std::size_t>(command); }

    // Notes a lost connection as well as testing for one, which is why some callers ignore the
    // result. With open_ false the socket is not looked at, so a port closed by its user does not
    // count as vanished.
    bool Alive() {
        if (open_ && socket_->Gone())
            vanished_ = true;
        return open_ && !vanished_;
    }

    void SendRaw(const std::vector<std::uint8_t>& bytes) {
        // The count sent is not used; a connection lost here shows in the Alive that follows.
        socket_->Send(bytes.data(), bytes.size(), Clock::now() + kAnswerWait);
        Alive();
    }

    // Counts data bytes in a possibly cut-off escaped run. Of 41 FF FF 42, all four bytes give 3;
    // the first two give 1, because the FF lacks its second half and is not counted.
    static std::size_t DataBytesIn(std::span<const std::uint8_t> escaped) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == telnet::kIac)
                ++i;
            if (i < escaped.size())
                ++count;
        }
        return count;
    }

    // Sends a COM-PORT-OPTION command and waits for the server's answer to it.
    bool Command(const std::vector<std::uint8_t>& bytes, ComPort command,
                 Clock::time_point deadline) {
        // Read before anything more is received, so an answer to this command is sure to raise the
        // counter above it.
        const std::uint64_t before = answers_[Index(command)];
        SendRaw(bytes);
        return Await(command, before, deadline);
    }

    // Waits for the counter to pass `before`: from 3, it returns once the counter is 4. A Pull may
    // bring data or other answers instead, so the test is repeated until the deadline.
    bool Await(ComPort command, std::uint64_t before, Clock::time_point deadline) {
        while (answers_[Index(command)] <= before) {
            if (!Pull(deadline))
                return false;
        }
        return true;
    }

    // A modem line through SET-CONTROL, its answer waited for. The results
    // are not looked at, as for a device.
    void Line(std::uint8_t value) {
        if (!Alive() || !Rfc2217())
            return;
        (void)Command(telnet::SetByte(ComPort::SetControl, value), ComPort::SetControl,
                      Clock::now() + kAnswerWait);
    }

    // Moves bytes from the front of the queue: with 5 waiting and n of 3, it gives 3 and leaves 2.
    std::size_t Take(std::uint8_t* buffer, std::size_t n) {
        const std::size_t count = std::min(n, received_.size());
        std::copy_n(received_.begin(), count, buffer);
        received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }

    // Receives what there is now, without waiting.
    void DrainWaiting() {
        while (Alive() && Receive() > 0) {
        }
    }

    // Waits until something arrives or `until` passes, then receives it;
    // false when nothing came in time or the connection is gone.
    bool Pull(std::optional<Clock::time_point> until) {
        if (!Alive())
            return false;
        switch (socket_->WaitReadable(until)) {
            case TcpSocket::Wait::TimedOut:
                return false;
            case TcpSocket::Wait::Closed:
                // Called for its effect of setting vanished_.
                Alive();
                return false;
            case TcpSocket::Wait::Ready:
                break;
        }
        const std::size_t got = Receive();
        // Bytes that came just before the loss still count as success, so Read can take them; the
        // next Pull then fails.
        return Alive() || got > 0;
    }

    std::size_t Receive() {
        std::array<std::uint8_t, kReceiveChunk> chunk{};
        const auto got = socket_->Receive(chunk.data(), chunk.size());
        if (!got) {
            Alive();
            return 0;
        }
        // Raw TCP has no escapes, so a byte of FF is plain data and must bypass the decoder.
        if (!Rfc2217()) {
            received_.insert(received_.end(), chunk.begin(),
                             chunk.begin() + static_cast<std::ptrdiff_t>(*got));
            return *got;
        }
        for (std::size_t i = 0; i < *got; ++i) {
            std::uint8_t data = 0;
            telnet::Event event;
            switch (decoder_.Push(chunk[i], data, event)) {
                case telnet::Decoder::Output::Data:
                    // Under way before the server's answer to a purge: stale.
                    if (purgesUnanswered_ == 0)
                        received_.push_back(data);
                    break;
                case telnet::Decoder::Output::Event:
                    Handle(event);
                    break;
                case telnet::Decoder::Output::None:
                    break;
            }
        }
        // Counts bytes off the wire, not data bytes, so a chunk of nothing but Telnet events is
        // still progress to Pull.
        return *got;
    }

    void Handle(const telnet::Event& event) {
        if (const auto answer = telnet::ReadComPortAnswer(event)) {
            const std::size_t index = Index(answer->command);
            // The command number comes from the server and may lie beyond the table.
            if (index < answers_.size())
                ++answers_[index];
            // The first purge is not counted as unanswered, so its answer finds 0 here; the test
            // keeps the unsigned count from wrapping.
            if (answer->command == ComPort::PurgeData && purgesUnanswered_ > 0)
                --purgesUnanswered_;
            if (answer->command == ComPort::Signature)
                facts_.signature.assign(answer->value.begin(), answer->value.end());
            return;
        }
        // Anything but a COM-PORT-OPTION answer goes to the option negotiation, at open and later
        // alike, and a reply is sent at once.
        const auto reply = options_.Answer(event);
        if (!reply.empty())
            SendRaw(reply);
    }

    NetworkName name_;
    std::unique_ptr<TcpSocket> socket_;
    bool open_ = true;
    bool vanished_ = false;
    CommTimeouts timeouts_{};
    // Kept between receives, since a Telnet command can be split across two chunks.
    telnet::Decoder decoder_;
    telnet::OptionState options_;
    std::deque<std::uint8_t> received_;
    // Answers so far by command number. They only rise, so a waiter compares with an earlier value
    // and nothing is reset.
    std::array<std::uint64_t, 13> answers_{};
    // Empty until the first purge, then whether that one was answered.
    std::optional<bool> purgeAnswered_;
    unsigned purgesUnanswered_ = 0;
    NetworkFacts facts_;
};

// The outcome of Connect: either a port, or a null port with the reason, error and kind of
// failure. The address is left empty when no connection was made.
struct Connected {
    std::unique_ptr<NetworkPort> port;
    std::string reason;
    int error = 0;
    NetworkFailure failure = NetworkFailure::None;
    std::string address;
};

Connected Connect(const NetworkName& name) {
    // Starts before connecting, so the negotiation gets what is left: of 5000 ms, a connection
    // that took 2000 leaves it 3000.
    const auto deadline = Clock::now() + ConnectTimeout();
    TcpConnection connection = ConnectTcp(name.host, name.port, ConnectTimeout());
    if (!connection.socket)
        return {nullptr, "Unable to reach " + name.HostAndPort() + ": " + connection.reason,
                connection.error,
                connection.resolved ? NetworkFailure::Unreachable : NetworkFailure::NoName,
                {}};
    auto port = std::make_unique<NetworkPort>(name, std::move(connection.socket));
    auto [failure, refused] = port->Negotiate(deadline);
    // The port is destroyed on this return, and its connection with it. ECONNABORTED stands for
    // any failed negotiation; `failure` tells them apart.
    if (failure != NetworkFailure::None)
        return {nullptr, std::move(refused), ECONNABORTED, failure, connection.address};
    return {std::move(port), {}, 0, NetworkFailure::None, connection.address};
}

}  // namespace

void SetConnectTimeout(std::chrono::milliseconds timeout) {
    // Applies to connections begun afterwards; a deadline already worked out stays as it is.
    connectTimeoutMs = timeout.count();
}

std::chrono::milliseconds ConnectTimeout() {
    return std::chrono::milliseconds(connectTimeoutMs.load());
}

OpenedPort OpenNetworkPort(const NetworkName& name) {
    Connected connected = Connect(name);
    // Just the error and its words are passed on; the kind of failure and the address are for the
    // probe.
    if (!connected.port)
        return {nullptr, {connected.error, std::move(connected.reason)}};
    return {std::move(connected.port), {}};
}

NetworkProbe ProbeNetworkPort(const NetworkName& name) {
    Connected connected = Connect(name);
    if (!connected.port)
        return {false, connected.failure, std::move(connected.reason), connected.error,
                std::move(connected.address), {}};
    NetworkPort& port = *connected.port;
    port.SetTimeouts(kExchangeTimeouts);
    // With RFC 2217 this purge waits for its answer, which fills in the round trip and lets a
    // signature still under way arrive, so the facts are read after it.
    if (!port.Purge())
        return {false, NetworkFailure::Closed,
                name.HostAndPort() + " closed the connection right after the negotiation", 0,
                std::move(connected.address), port.Facts()};
    return {true, NetworkFailure::None, {}, 0, std::move(connected.address), port.Facts()};
}

}  // namespace tervolt::serial
