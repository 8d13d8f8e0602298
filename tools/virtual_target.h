// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A virtual PIC bootloader on a pseudo-terminal. It opens a pty pair, plays
// the target on the master side in a thread of its own, and answers as the
// bootloader does: 0xEB to the probe 0xEA, E7 E4 to a whole write packet, E4
// to the end command 0xED. It records every command it receives and can be
// told to misbehave (stay silent, answer wrong, answer half, stall between
// reply bytes, send stray bytes, vanish), so the host's every ending can be
// provoked without hardware. The tests and the tervolt-sim tool share it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "engine/reset_plan.h"

namespace tervolt::sim {

enum class ReplyMode {
    Normal,         // the accepted reply
    Silent,         // no reply at all
    Wrong,          // a refusal: E4 E7 to a write, 0xE5 to the end command
    FirstByteOnly,  // E7 alone to a write (the end reply is one byte anyway)
};

// The program the target runs once written: after the end command and the
// reset that follows it, the bytes on the line are the program's, not the
// bootloader's. A probe then means the host reset the chip into the
// bootloader again (a pty carries no reset to see), and a new download begins.
struct ProgramBehaviour {
    std::string banner;             // sent once, kBannerDelay after the reset
    bool echo = false;              // every byte received is sent back
    std::uint64_t streamBytes = 0;  // then this many bytes of StreamByte()
    std::uint32_t baud = 0;         // the program's speed, recorded only
    // Above zero: the banner goes out in pieces of this many bytes,
    // kBannerPieceGap apart, so the host reads it in several parts.
    std::size_t bannerPiece = 0;
};

inline constexpr std::chrono::milliseconds kBannerPieceGap{30};

// The program starts at the end of the second reset pulse (the host holds
// RTS for 250 ms after the end reply); its banner follows 1 ms later.
inline constexpr std::chrono::milliseconds kBannerDelay{251};

// Byte `offset` of the program's stream: lines of 62 digits and letters
// ending in CR LF, so a stream can be checked byte for byte and read too.
std::uint8_t StreamByte(std::uint64_t offset);

struct TargetBehaviour {
    // silentAfter and wrongReplyAfter count the writes of one download: a
    // probe after writes begins the next download and the count anew.
    ReplyMode writeReply = ReplyMode::Normal;
    ReplyMode endReply = ReplyMode::Normal;
    unsigned ignoreProbes = 0;                // leave the first N probes unanswered
    std::optional<unsigned> silentAfter;      // after N accepted writes, answer nothing
    std::optional<unsigned> wrongReplyAfter;  // after N accepted writes, refuse
    std::chrono::milliseconds replyGap{0};    // pause between the two write-reply bytes
    std::chrono::milliseconds replyDelay{0};  // pause before any reply
    std::vector<std::uint8_t> strayBefore;    // sent before each write reply
    std::vector<std::uint8_t> strayAfter;     // sent after each write reply
    bool checkChecksum = true;                // refuse a packet whose checksum is wrong
    // Hold each reply back by the line time of the bytes exchanged at the
    // speed the host set (10 bits a byte), plus wordWriteTime per word written.
    bool pace = false;
    std::chrono::microseconds wordWriteTime{0};
    std::optional<ProgramBehaviour> program;  // none: the bootloader only
    // The line the chip's reset hangs on. None: the target answers from the
    // start, whatever the lines do. Set: it is held in reset while the line
    // is at its active level (on, or off when inverted) and answers only
    // once the line has gone from active to inactive (or the reset button
    // was pressed while the line was inactive), afresh after each reset.
    std::optional<engine::ResetLine> resetLine;
    bool resetInverted = false;
};

// One command as the target received it.
struct ReceivedCommand {
    std::uint8_t command = 0;          // 0xEA, 0xE3 or 0xED
    std::vector<std::uint8_t> packet;  // the whole write packet, for 0xE3
    bool accepted = false;             // whether the normal reply was given
};

class VirtualTarget {
public:
    explicit VirtualTarget(TargetBehaviour behaviour = {});
    ~VirtualTarget();
    VirtualTarget(const VirtualTarget&) = delete;
    VirtualTarget& operator=(const VirtualTarget&) = delete;

    // The slave side's device path, for the host to open.
    const std::string& DevicePath() const { return slavePath_; }

    void SetBehaviour(const TargetBehaviour& behaviour);
    TargetBehaviour Behaviour() const;

    // The host set a modem line. A pseudo-terminal carries no modem lines,
    // so whoever sees the host's changes tells them here (a port wrapper in
    // the same process). Both lines start off, as after the host's open.
    void LineChanged(engine::ResetLine line, bool on);
    // The board's reset button: the chip starts afresh unless its reset
    // line holds it.
    void PressReset();
    // Whether the bootloader runs now, and so answers.
    bool Running() const;

    // Writes bytes to the host unasked (for example a late reply).
    void SendRaw(const std::vector<std::uint8_t>& bytes);

    // Closes the target's side of the line: from then on the host's reads
    // and writes fail at once.
    void Vanish();

    // Called on the target's thread after each command is handled.
    void OnCommand(std::function<void(const ReceivedCommand&)> callback);
    // Called on the target's thread when an end command has come, before it
    // is answered, so whatever the callback records (a dump of the memory)
    // is complete by the time the host hears the reply.
    void BeforeEndReply(std::function<void()> callback);

    // Everything received so far, in order (probes included).
    std::vector<ReceivedCommand> Commands() const;
    // Only the write packets, in order.
    std::vector<std::vector<std::uint8_t>> WritePackets() const;
    unsigned ProbeCount() const;
    unsigned EndCount() const;
    // Bytes that began no command: whatever the host sent that is not the
    // protocol (its own texts, had they strayed onto the line).
    unsigned StrayByteCount() const;
    void ClearRecord();

    // What the written program received (echoed or not), and how many times
    // it has started and finished sending its banner and stream.
    std::string ProgramInput() const;
    unsigned ProgramsPlayed() const;

    // Waits until `predicate` holds for the record, or `timeout` passes.
    bool WaitFor(const std::function<bool(const std::vector<ReceivedCommand>&)>& predicate,
                 std::chrono::milliseconds timeout);

    // The memory image built from accepted write packets: word address ->
    // word value. Program words lie below 0x2000, EEPROM data from 0x2100.
    std::map<std::uint32_t, std::uint16_t> Memory() const;

    // The speed the host set on the line, 0 when unknown.
    std::uint32_t HostSpeed() const;

private:
    void Run();
    bool ReadByte(std::uint8_t& byte, std::chrono::milliseconds timeout);
    void Send(const std::vector<std::uint8_t>& bytes);
    void Pace(std::size_t bytesOnLine, std::size_t words);
    // One command, step by step: the rest of a write packet is read, the
    // reply decided, accepted words stored, the reply paced, the command
    // recorded, the reply sent, and the OnCommand callback told.
    void Handle(std::uint8_t first);
    bool ReadWritePacket(std::vector<std::uint8_t>& packet);
    std::vector<std::uint8_t> DecideReply(const TargetBehaviour& b, ReceivedCommand& received);
    void Store(const ReceivedCommand& received);
    void PaceReply(const ReceivedCommand& received);
    void Answer(const TargetBehaviour& b, std::uint8_t command,
                const std::vector<std::uint8_t>& reply);
    void Record(const ReceivedCommand& received);
    void TellHandled(const ReceivedCommand& received);
    void PlayProgram(const ProgramBehaviour& program);
    bool TakeProgramInput(std::uint8_t byte);
    bool HeldLocked(const TargetBehaviour& b) const;
    void StartAfreshLocked();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TargetBehaviour behaviour_;
    std::vector<ReceivedCommand> record_;
    std::map<std::uint32_t, std::uint16_t> memory_;
    std::function<void(const ReceivedCommand&)> onCommand_;
    std::function<void()> beforeEndReply_;
    unsigned acceptedWrites_ = 0;
    unsigned probesSeen_ = 0;
    unsigned strayBytes_ = 0;
    bool programRunning_ = false;  // after an end command, in program mode
    std::string programInput_;
    unsigned programsPlayed_ = 0;
    bool lineOn_[2] = {false, false};  // DTR, RTS as the host last set them
    bool started_ = false;             // a reset has ended since the target was made

    base::UniqueFd master_;
    base::UniqueFd slaveKeepAlive_;  // keeps the master readable while no host has the slave open
    base::UniqueFd wake_;            // eventfd that stops the thread
    std::string slavePath_;
    bool vanished_ = false;
    std::chrono::steady_clock::time_point commandStart_;  // first byte of the command in hand
    std::thread thread_;
};

}  // namespace tervolt::sim
