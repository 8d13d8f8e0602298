// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/virtual_target.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "engine/hex_record.h"
#include "serial/termios2_linux.h"

namespace tervolt::sim {
namespace {

[[noreturn]] void Throw(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// How long the rest of a write packet may take to arrive before the target
// gives up on it; the host sends a packet in one write.
constexpr std::chrono::milliseconds kPacketByteTimeout{500};

// Reads into `packet` until it holds `length` bytes, taking whatever has
// arrived in one read rather than a byte at a time (a write packet comes in
// one piece), but never more than the packet needs. False when the line
// falls silent for `timeout`, hangs up, or `wake` is signalled.
bool ReadPacketUpTo(int fd, int wake, std::vector<std::uint8_t>& packet, std::size_t length,
                    std::chrono::milliseconds timeout) {
    std::uint8_t buffer[256];
    while (packet.size() < length) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int r = ::poll(fds, 2, static_cast<int>(timeout.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || fds[1].revents || !(fds[0].revents & POLLIN))
            return false;
        const std::size_t want = std::min(sizeof buffer, length - packet.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        packet.insert(packet.end(), buffer, buffer + n);
    }
    return true;
}

// Whether the data bytes of a write packet add up to its checksum byte.
bool PacketChecksumOk(const std::vector<std::uint8_t>& packet) {
    std::uint8_t sum = 0;
    for (std::size_t i = 5; i < packet.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + packet[i]);
    return sum == packet[4];
}

// How the target answers a whole write packet, after `acceptedWrites`
// accepted ones: a target told to fall silent or to refuse from some point
// on does so whatever the packet holds; otherwise a wrong checksum turns the
// normal reply into a refusal.
ReplyMode WriteReplyMode(const TargetBehaviour& b, unsigned acceptedWrites, bool checksumOk) {
    if (b.silentAfter && acceptedWrites >= *b.silentAfter)
        return ReplyMode::Silent;
    if (b.wrongReplyAfter && acceptedWrites >= *b.wrongReplyAfter)
        return ReplyMode::Wrong;
    if (b.checkChecksum && !checksumOk && b.writeReply == ReplyMode::Normal)
        return ReplyMode::Wrong;
    return b.writeReply;
}

std::vector<std::uint8_t> WriteReplyBytes(ReplyMode mode) {
    switch (mode) {
        case ReplyMode::Normal:
            return {engine::kWriteReply1, engine::kWriteReply2};
        case ReplyMode::Wrong:
            return {engine::kWriteReply2, engine::kWriteReply1};
        case ReplyMode::FirstByteOnly:
            return {engine::kWriteReply1};
        case ReplyMode::Silent:
            break;
    }
    return {};
}

// The end reply is one byte, so answering only its first byte is answering.
std::vector<std::uint8_t> EndReplyBytes(ReplyMode mode) {
    switch (mode) {
        case ReplyMode::Normal:
        case ReplyMode::FirstByteOnly:
            return {engine::kEndReply};
        case ReplyMode::Wrong:
            return {0xE5};
        case ReplyMode::Silent:
            break;
    }
    return {};
}

}  // namespace

VirtualTarget::VirtualTarget(TargetBehaviour behaviour) : behaviour_(std::move(behaviour)) {
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_)
        Throw("posix_openpt");
    if (::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0)
        Throw("unlockpt");
    char name[128];
    if (::ptsname_r(master_.Get(), name, sizeof name) != 0)
        Throw("ptsname_r");
    slavePath_ = name;
    slaveKeepAlive_.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slaveKeepAlive_)
        Throw("open pty slave");
    // Raw from the start, so nothing is echoed back before the host has
    // configured the line itself.
    termios t{};
    if (::tcgetattr(slaveKeepAlive_.Get(), &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slaveKeepAlive_.Get(), TCSANOW, &t);
    }
    wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_)
        Throw("eventfd");
    thread_ = std::thread([this] { Run(); });
}

VirtualTarget::~VirtualTarget() {
    Vanish();
}

void VirtualTarget::SetBehaviour(const TargetBehaviour& behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
}

TargetBehaviour VirtualTarget::Behaviour() const {
    std::lock_guard lock(mutex_);
    return behaviour_;
}

void VirtualTarget::OnCommand(std::function<void(const ReceivedCommand&)> callback) {
    std::lock_guard lock(mutex_);
    onCommand_ = std::move(callback);
}

void VirtualTarget::BeforeEndReply(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    beforeEndReply_ = std::move(callback);
}

// Whether the reset line is at its active level now. Call with mutex_ held.
bool VirtualTarget::HeldLocked(const TargetBehaviour& b) const {
    if (!b.resetLine)
        return false;
    const bool on = lineOn_[*b.resetLine == engine::ResetLine::Dtr ? 0 : 1];
    return on != b.resetInverted;
}

// The chip out of reset: the bootloader starts again, its counts anew.
// Call with mutex_ held.
void VirtualTarget::StartAfreshLocked() {
    started_ = true;
    probesSeen_ = 0;
    acceptedWrites_ = 0;
}

void VirtualTarget::LineChanged(engine::ResetLine line, bool on) {
    std::lock_guard lock(mutex_);
    const bool wasHeld = HeldLocked(behaviour_);
    lineOn_[line == engine::ResetLine::Dtr ? 0 : 1] = on;
    if (wasHeld && !HeldLocked(behaviour_))
        StartAfreshLocked();
}

void VirtualTarget::PressReset() {
    std::lock_guard lock(mutex_);
    if (!HeldLocked(behaviour_))
        StartAfreshLocked();
}

bool VirtualTarget::Running() const {
    std::lock_guard lock(mutex_);
    return !behaviour_.resetLine || (started_ && !HeldLocked(behaviour_));
}

void VirtualTarget::SendRaw(const std::vector<std::uint8_t>& bytes) {
    Send(bytes);
}

void VirtualTarget::Vanish() {
    {
        std::lock_guard lock(mutex_);
        if (!vanished_) {
            vanished_ = true;
            const std::uint64_t one = 1;
            (void)!::write(wake_.Get(), &one, sizeof one);
        }
    }
    // From a callback on the target's own thread: close the line at once;
    // Run() sees the flag and ends without touching it again.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    master_.Reset();
    slaveKeepAlive_.Reset();
    changed_.notify_all();
}

std::vector<ReceivedCommand> VirtualTarget::Commands() const {
    std::lock_guard lock(mutex_);
    return record_;
}

std::vector<std::vector<std::uint8_t>> VirtualTarget::WritePackets() const {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::uint8_t>> packets;
    for (const auto& c : record_)
        if (c.command == engine::kWriteCommand)
            packets.push_back(c.packet);
    return packets;
}

unsigned VirtualTarget::ProbeCount() const {
    std::lock_guard lock(mutex_);
    unsigned n = 0;
    for (const auto& c : record_) n += c.command == engine::kProbeCommand;
    return n;
}

unsigned VirtualTarget::EndCount() const {
    std::lock_guard lock(mutex_);
    unsigned n = 0;
    for (const auto& c : record_) n += c.command == engine::kEndCommand;
    return n;
}

unsigned VirtualTarget::StrayByteCount() const {
    std::lock_guard lock(mutex_);
    return strayBytes_;
}

void VirtualTarget::ClearRecord() {
    std::lock_guard lock(mutex_);
    record_.clear();
    strayBytes_ = 0;
    programInput_.clear();
}

bool VirtualTarget::WaitFor(
    const std::function<bool(const std::vector<ReceivedCommand>&)>& predicate,
    std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return predicate(record_); });
}

std::map<std::uint32_t, std::uint16_t> VirtualTarget::Memory() const {
    std::lock_guard lock(mutex_);
    return memory_;
}

std::uint32_t VirtualTarget::HostSpeed() const {
    std::uint32_t in = 0, out = 0;
    if (!master_ || !serial::termios2::GetSpeed(master_.Get(), in, out))
        return 0;
    return out;
}

bool VirtualTarget::ReadByte(std::uint8_t& byte, std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{master_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
    const int ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    for (;;) {
        const int r = ::poll(fds, 2, ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        if (fds[1].revents)
            return false;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master_.Get(), &byte, 1);
            if (n == 1)
                return true;
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        // Hung up: no host holds the line just now. Wait a little and retry.
        if (ms >= 0)
            return false;
        ::usleep(10000);
    }
}

void VirtualTarget::Send(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty() || !master_)
        return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_.Get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

void VirtualTarget::Pace(std::size_t bytesOnLine, std::size_t words) {
    const TargetBehaviour b = Behaviour();
    if (!b.pace)
        return;
    const std::uint32_t speed = HostSpeed();
    std::chrono::microseconds wait = b.wordWriteTime * static_cast<long>(words);
    if (speed > 0)
        wait += std::chrono::microseconds(bytesOnLine * 10 * 1000000ull / speed);
    // Counted from the command's first byte, as on a real line, where the
    // chip works while the rest arrives: the target's own reading and
    // bookkeeping must not add to the line time.
    std::this_thread::sleep_until(commandStart_ + wait);
}

bool VirtualTarget::ReadWritePacket(std::vector<std::uint8_t>& packet) {
    packet.assign(1, engine::kWriteCommand);
    // The header first: its byte count says how much data follows.
    if (!ReadPacketUpTo(master_.Get(), wake_.Get(), packet, 5, kPacketByteTimeout))
        return false;
    const std::size_t length = 5u + packet[3];
    return ReadPacketUpTo(master_.Get(), wake_.Get(), packet, length, kPacketByteTimeout);
}

std::vector<std::uint8_t> VirtualTarget::DecideReply(const TargetBehaviour& b,
                                                     ReceivedCommand& received) {
    // A chip in reset, or never reset into its bootloader, hears nothing.
    if (!Running()) {
        received.accepted = false;
        return {};
    }
    switch (received.command) {
        case engine::kProbeCommand: {
            std::lock_guard lock(mutex_);
            // The host searches only before it writes: a probe after writes
            // is the next download, whose writes are counted afresh.
            acceptedWrites_ = 0;
            received.accepted = probesSeen_++ >= b.ignoreProbes;
            return received.accepted ? std::vector<std::uint8_t>{engine::kProbeReply}
                                     : std::vector<std::uint8_t>{};
        }
        case engine::kEndCommand:
            received.accepted = b.endReply == ReplyMode::Normal;
            return EndReplyBytes(b.endReply);
        default: {
            ReplyMode mode;
            {
                std::lock_guard lock(mutex_);
                mode = WriteReplyMode(b, acceptedWrites_, PacketChecksumOk(received.packet));
            }
            received.accepted = mode == ReplyMode::Normal;
            return WriteReplyBytes(mode);
        }
    }
}

void VirtualTarget::Store(const ReceivedCommand& received) {
    if (received.command != engine::kWriteCommand || !received.accepted)
        return;
    const std::vector<std::uint8_t>& packet = received.packet;
    std::lock_guard lock(mutex_);
    ++acceptedWrites_;
    const std::uint32_t word = packet[1] * 256u + packet[2];
    for (std::uint32_t i = 0; i < packet[3] / 2u; ++i)
        memory_[word + i] = static_cast<std::uint16_t>(packet[5 + 2 * i] << 8 | packet[6 + 2 * i]);
}

void VirtualTarget::PaceReply(const ReceivedCommand& received) {
    if (received.command == engine::kWriteCommand)
        Pace(received.packet.size() + 2, received.packet[3] / 2u);
    else if (received.command == engine::kEndCommand || received.accepted)
        Pace(2, 0);  // an unanswered probe takes no time to answer
}

void VirtualTarget::Answer(const TargetBehaviour& b, std::uint8_t command,
                           const std::vector<std::uint8_t>& reply) {
    if (b.replyDelay.count() > 0)
        std::this_thread::sleep_for(b.replyDelay);
    if (command == engine::kEndCommand) {
        std::function<void()> beforeReply;
        {
            std::lock_guard lock(mutex_);
            beforeReply = beforeEndReply_;
        }
        if (beforeReply)
            beforeReply();
    }
    if (command != engine::kWriteCommand || reply.empty()) {
        Send(reply);
        return;
    }
    Send(b.strayBefore);
    if (b.replyGap.count() > 0 && reply.size() == 2) {
        Send({reply[0]});
        std::this_thread::sleep_for(b.replyGap);
        Send({reply[1]});
    } else {
        Send(reply);
    }
    Send(b.strayAfter);
}

void VirtualTarget::Record(const ReceivedCommand& received) {
    {
        std::lock_guard lock(mutex_);
        record_.push_back(received);
    }
    changed_.notify_all();
}

void VirtualTarget::TellHandled(const ReceivedCommand& received) {
    std::function<void(const ReceivedCommand&)> callback;
    {
        std::lock_guard lock(mutex_);
        callback = onCommand_;
    }
    if (callback)
        callback(received);
}

std::uint8_t StreamByte(std::uint64_t offset) {
    static constexpr char kLine[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n";
    return static_cast<std::uint8_t>(kLine[offset % (sizeof kLine - 1)]);
}

std::string VirtualTarget::ProgramInput() const {
    std::lock_guard lock(mutex_);
    return programInput_;
}

unsigned VirtualTarget::ProgramsPlayed() const {
    std::lock_guard lock(mutex_);
    return programsPlayed_;
}

namespace {

// All of `bytes` to the host, or false once `wake` says stop: a host that no
// longer reads must not keep a long stream, and so the target, from ending.
bool SendUnlessWoken(int fd, int wake, const std::uint8_t* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || fds[1].revents)
            return false;
        const ssize_t w = ::write(fd, bytes + done, n - done);
        if (w > 0)
            done += static_cast<std::size_t>(w);
        else if (w < 0 && errno != EINTR && errno != EAGAIN)
            return false;
    }
    return true;
}

}  // namespace

// The written program at work: its banner and stream after the reset. The
// reset cannot be seen on a pty, so its end is timed from the end reply.
void VirtualTarget::PlayProgram(const ProgramBehaviour& program) {
    std::this_thread::sleep_for(kBannerDelay);
    const auto* banner = reinterpret_cast<const std::uint8_t*>(program.banner.data());
    const std::size_t piece = program.bannerPiece > 0 ? program.bannerPiece : program.banner.size();
    bool sending = true;
    for (std::size_t at = 0; sending && at < program.banner.size(); at += piece) {
        if (at > 0)
            std::this_thread::sleep_for(kBannerPieceGap);
        sending = SendUnlessWoken(master_.Get(), wake_.Get(), banner + at,
                                  std::min(piece, program.banner.size() - at));
    }
    constexpr std::uint64_t kChunk = std::uint64_t{64} * 1024;
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t sent = 0; sending && sent < program.streamBytes;) {
        const std::uint64_t n = std::min(kChunk, program.streamBytes - sent);
        chunk.resize(n);
        for (std::uint64_t i = 0; i < n; ++i)
            chunk[i] = StreamByte(sent + i);
        sending = SendUnlessWoken(master_.Get(), wake_.Get(), chunk.data(), chunk.size());
        sent += n;
    }
    {
        std::lock_guard lock(mutex_);
        ++programsPlayed_;
    }
    changed_.notify_all();
}

// A byte for the running program, which takes all but a probe (the host
// reset the chip and looks for the bootloader again).
bool VirtualTarget::TakeProgramInput(std::uint8_t byte) {
    bool echo = false;
    {
        std::lock_guard lock(mutex_);
        if (!programRunning_ || !behaviour_.program)
            return false;
        if (byte == engine::kProbeCommand) {
            programRunning_ = false;
            return false;
        }
        programInput_ += static_cast<char>(byte);
        echo = behaviour_.program->echo;
    }
    if (echo)
        Send({byte});
    return true;
}

void VirtualTarget::Handle(std::uint8_t first) {
    if (TakeProgramInput(first))
        return;
    if (first != engine::kProbeCommand && first != engine::kEndCommand &&
        first != engine::kWriteCommand) {
        // Not a command: the real bootloader ignores it too, but a test
        // must be able to see that it came.
        std::lock_guard lock(mutex_);
        ++strayBytes_;
        return;
    }
    const TargetBehaviour b = Behaviour();
    ReceivedCommand received;
    received.command = first;
    if (first == engine::kWriteCommand && !ReadWritePacket(received.packet))
        return;  // the host gave up on it
    const std::vector<std::uint8_t> reply = DecideReply(b, received);
    Store(received);
    PaceReply(received);
    // Recorded before the reply goes out: whatever the host has heard, the
    // record already holds, even when the host stops right after it.
    Record(received);
    Answer(b, first, reply);
    TellHandled(received);
    if (first == engine::kEndCommand && received.accepted && b.program) {
        {
            std::lock_guard lock(mutex_);
            programRunning_ = true;
        }
        PlayProgram(*b.program);
    }
}

void VirtualTarget::Run() {
    // Paced replies are timed in microseconds; the default 50 us slack of a
    // sleep would be a visible share of a short record's line time.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (vanished_)
                break;
        }
        std::uint8_t byte = 0;
        if (!ReadByte(byte, std::chrono::milliseconds(-1)))
            continue;
        commandStart_ = std::chrono::steady_clock::now();
        Handle(byte);
    }
}

}  // namespace tervolt::sim
