// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include "engine/download.h"
#include "engine/exchange.h"
#include "engine/hex_record.h"
#include "serial/termios2_linux.h"
#include "tools/hex_image.h"

// Gives the benchmarks their inputs, child processes, pseudo-terminal partners and statistics.
// Programs under test run through RunChild, which waits for the end and measures, or
// BackgroundChild, which leaves them running; both start them with Spawn. Samplers return one time
// in microseconds per call, TimeInTurns interleaves them, and Summarise reduces each series to the
// figures that PrintAgainst judges. BareTarget and DrainedTerminal each run a thread on the master
// side of a pseudo-terminal, stopped through an eventfd before their descriptors close.
// BareHostSeconds sends the same packets as a real download, with the least a host can do, as the
// baseline.
extern char** environ;

namespace tervolt::bench {

// Works on its own sorted copy, so the caller's order stays. With 200 values the median is index
// 100, the upper of the middle two, and p99 is index 198. An empty series returns the default
// Summary, which avoids indexing nothing and dividing by zero.
Summary Summarise(std::vector<double> values) {
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.median = values[values.size() / 2];
    s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    s.mean =
        std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    return s;
}

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// `word` counts 16-bit words but a HEX address counts bytes, hence the doubling: word 8 goes out
// at address 16. The 16 data bytes fill eight words, so callers step `word` by 8 from one record
// to the next.
std::string DataRecord(std::uint32_t word) {
    std::vector<std::uint8_t> data(16);
    for (unsigned k = 0; k < 16; ++k) data[k] = static_cast<std::uint8_t>(word + k * 37);
    return sim::HexRecord(static_cast<std::uint16_t>(word * 2), 0x00, data);
}

std::string ProgramHex(unsigned records) {
    std::string text;
    for (unsigned i = 0; i < records; ++i) text += DataRecord(i * 8) + "\r\n";
    return text + ":00000001FF\r\n";
}

// Stops at the first line that reaches `bytes`, so the file ends up slightly larger. For 10 MB in
// lines of 256 KB, 39 lines fall short because each is 262146 bytes with its line end, and the
// 40th passes the mark. A `lineLength` of 0 leaves the records unpadded.
unsigned WriteLongLineHex(const std::string& path, std::size_t bytes, std::size_t lineLength) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string line;
    unsigned records = 0;
    for (std::size_t written = 0; written < bytes;) {
        // The word address wraps at 0x2000: record 1024 starts at word 0 again, so a file of any
        // size stays within the same 8K words.
        line = DataRecord((records++ * 8) % 0x2000);
        if (line.size() < lineLength)
            line.resize(lineLength, ' ');
        line += "\r\n";
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        written += line.size();
    }
    out << ":00000001FF\r\n";
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return records;
}

namespace {

// The pointers lead into the strings of `args`, which must outlive the result and stay unchanged.
// The closing null is how posix_spawn finds the end of the list.
std::vector<char*> Argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Standard input is `stdinFd`, or /dev/null for -1.
int Spawn(const std::vector<std::string>& args, int stdoutFd, bool quiet = false,
          int stdinFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    auto argv = Argv(args);
    // posix_spawn does not search PATH, so args[0] must be a path to the program. It returns the
    // error number itself and leaves errno out of it. Descriptors opened with O_CLOEXEC vanish in
    // the child, except for the copies that dup2 made.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

}  // namespace

namespace {

// The peak resident memory of process `pid` once it runs `name`, from
// /proc, or -1 while it does not (yet) run it. A child's own count from
// wait4 would not do: it starts from the parent's memory at the fork.
long PeakOf(int pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    bool named = false;
    while (status >> key) {
        if (key == "Name:") {
            std::string value;
            status >> value;
            // The kernel keeps only 15 characters of a process name, so the expected name is cut
            // alike. The name line precedes VmHWM in the file, so `named` is settled by the time
            // the peak is read.
            named = value == name.substr(0, 15);
        } else if (key == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return named ? kb : -1;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, bool captureOutput) {
    int pipeFds[2] = {-1, -1};
    base::UniqueFd readEnd, writeEnd;
    if (captureOutput) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        readEnd.Reset(pipeFds[0]);
        writeEnd.Reset(pipeFds[1]);
    } else {
        writeEnd.Reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    }
    const std::string name = std::filesystem::path(argv[0]).filename();
    ChildResult result;
    const auto start = Clock::now();
    const int pid = Spawn(argv, writeEnd.Get());
    // The parent must drop its write end, or the read loop below would never see the end of the
    // output while this copy stayed open.
    writeEnd.Reset();
    if (captureOutput) {
        char buffer[65536];
        for (ssize_t n; (n = ::read(readEnd.Get(), buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        const int r = ::wait4(pid, &status, WNOHANG, &usage);
        if (r == pid || (r < 0 && errno != EINTR))
            break;
        // VmHWM is a high-water mark, so repeated samples miss only growth after the last one. The
        // -1 from PeakOf cannot lower a peak already recorded.
        result.peakKilobytes = std::max(result.peakKilobytes, PeakOf(pid, name));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    result.seconds = Seconds(Clock::now() - start);
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A child ended by a signal has no exit code and is reported as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

BackgroundChild::BackgroundChild(const std::vector<std::string>& argv, bool heldInput) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    out_.Reset(fds[0]);
    base::UniqueFd writeEnd(fds[1]);
    base::UniqueFd inputEnd;
    if (heldInput) {
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        inputEnd.Reset(fds[0]);
        // Holding the write end for the object's lifetime keeps the child's input open but silent.
        // O_CLOEXEC matters here too: the child gets no write end of its own pipe.
        input_.Reset(fds[1]);
    }
    pid_ = Spawn(argv, writeEnd.Get(), true, heldInput ? inputEnd.Get() : -1);
}

BackgroundChild::~BackgroundChild() {
    // Wait sets pid_ to -1 once it has reaped the child, so a process number that may since belong
    // to another process is not signalled.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Blocks until a newline or the end of the output. Reading single bytes leaves whatever follows
// the newline in the pipe; the newline itself is dropped.
std::string BackgroundChild::FirstLine() {
    std::string line;
    char c;
    while (::read(out_.Get(), &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Polls every 5 ms. A result of -1 means either that the time ran out or that a signal ended the
// child; after a timeout pid_ is kept, so the destructor still stops the child. A limit of 0
// returns at once.
int BackgroundChild::Wait(std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < end) {
        const int r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

DrainedTerminal::DrainedTerminal() {
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_ || ::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0)
        throw std::runtime_error("pty");
    char name[128];
    ::ptsname_r(master_.Get(), name, sizeof name);
    path_ = name;
    stop_.Reset(::eventfd(0, EFD_CLOEXEC));
    // Started last, since the thread uses master_ and stop_. It discards what is written to the
    // terminal; otherwise the buffer would fill and block the writer being timed.
    drain_ = std::thread([this] {
        char buffer[4096];
        pollfd fds[2] = {{master_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
        while (::poll(fds, 2, -1) >= 0 && !fds[1].revents) {
            if (fds[0].revents & POLLIN) {
                if (::read(master_.Get(), buffer, sizeof buffer) < 0 && errno != EAGAIN)
                    break;
            } else if (fds[0].revents) {
                // With no one holding the other side open, poll reports a hang-up at once each
                // time. The pause keeps that from becoming a busy loop.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
}

// The eventfd is never read, so one write keeps it readable until the thread looks. The join comes
// before the members close the descriptors the thread polls.
DrainedTerminal::~DrainedTerminal() {
    const std::uint64_t one = 1;
    (void)!::write(stop_.Get(), &one, sizeof one);
    drain_.join();
}

// One unrecorded block per sampler warms everything up first. The blocks then alternate, and the
// last is cut to fit: a count of 10 with blocks of 4 gives 4, 4 and 2 for each sampler. `block`
// must be at least 1, or `taken` would not advance.
std::vector<std::vector<double>> TimeInTurns(const std::vector<Sampler>& samplers, unsigned count,
                                             unsigned block) {
    for (const auto& sample : samplers)
        for (unsigned i = 0; i < block; ++i) sample();
    std::vector<std::vector<double>> micros(samplers.size());
    for (auto& m : micros) m.reserve(count);
    for (unsigned taken = 0; taken < count; taken += block)
        for (std::size_t s = 0; s < samplers.size(); ++s)
            for (unsigned i = 0; i < block && taken + i < count; ++i)
                micros[s].push_back(samplers[s]());
    return micros;
}

// The sampler keeps references, so `port` and `op` must outlive it. The record's text is made
// before the clock starts, while building the packet counts as part of the exchange. Each sampler
// has its own counter, which includes the warm-up calls.
Sampler ExchangeSampler(serial::SerialPort& port, engine::Operator& op) {
    return [&port, &op, i = 0u]() mutable {
        const std::string line = DataRecord((i++ * 8) % 0x2000);
        const auto start = Clock::now();
        const bool accepted = WriteRecord(port, op, engine::BuildWritePacket(line));
        const double micros = Micros(Clock::now() - start);
        if (!accepted)
            throw std::runtime_error("write exchange refused at " + std::to_string(i));
        return micros;
    };
}

// Only the medians are judged, so a few slow outliers do not decide the verdict. The limit is
// inclusive: 30 us against 20 us is 1.5 and within a limit of 1.5. The comparison uses the
// unrounded ratio.
bool PrintAgainst(const char* what, const Summary& measured, const Summary& baseline,
                  double limit) {
    const double ratio = measured.median / baseline.median;
    const bool within = ratio <= limit;
    std::printf("  %-36s median %7.1f us  p99 %7.1f us  ratio %5.2f  limit %4.2f  %s\n", what,
                measured.median, measured.p99, ratio, limit, within ? "within" : "OVER");
    return within;
}

void PrintFigure(const char* what, const Summary& s) {
    std::printf("  %-36s median %7.1f us  p99 %7.1f us\n", what, s.median, s.p99);
}

namespace {

// A read may return fewer bytes than asked for, so it repeats until `n` have arrived. End of file
// or an error gives false; an `n` of 0 succeeds without reading.
bool ReadFull(int fd, std::uint8_t* p, std::size_t n) {
    for (std::size_t got = 0; got < n;) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// By default a terminal echoes, waits for whole lines and translates carriage returns, which would
// corrupt or hold back binary packets.
void MakeRaw(int fd) {
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

BareTarget::BareTarget() {
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_ || ::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0)
        throw std::runtime_error("pty");
    char name[128];
    ::ptsname_r(master_.Get(), name, sizeof name);
    path_ = name;
    // Keeping the device side open spares the master a hang-up whenever a host closes its end, and
    // lets the raw mode set here last between hosts.
    keepAlive_.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    MakeRaw(keepAlive_.Get());
    stop_.Reset(::eventfd(0, EFD_CLOEXEC));
    thread_ = std::thread([this] {
        std::uint8_t packet[5 + 255];
        const std::uint8_t reply[2] = {engine::kWriteReply1, engine::kWriteReply2};
        pollfd fds[2] = {{master_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
        while (::poll(fds, 2, -1) >= 0 && !fds[1].revents) {
            if (!(fds[0].revents & POLLIN))
                continue;
            if (!ReadFull(master_.Get(), packet, 1))
                continue;
            // The first byte decides how much more to read: other commands are one byte long and
            // get a one-byte answer. A write packet has five leading bytes, the fourth of which
            // gives the length of the data after them, so 16 there makes 21 in all.
            if (packet[0] != engine::kWriteCommand) {
                const std::uint8_t answer =
                    packet[0] == engine::kProbeCommand ? engine::kProbeReply : engine::kEndReply;
                (void)!::write(master_.Get(), &answer, 1);
                continue;
            }
            if (!ReadFull(master_.Get(), packet + 1, 4) ||
                !ReadFull(master_.Get(), packet + 5, packet[3]))
                continue;
            (void)!::write(master_.Get(), reply, sizeof reply);
        }
    });
}

BareTarget::~BareTarget() {
    const std::uint64_t one = 1;
    (void)!::write(stop_.Get(), &one, sizeof one);
    thread_.join();
}

// line_ is opened through target_, so target_ must be declared first in the class.
BareRoundTrip::BareRoundTrip()
    : line_(::open(target_.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (!line_)
        throw std::runtime_error("cannot open the bare target");
    MakeRaw(line_.Get());
}

double BareRoundTrip::operator()() {
    static constexpr std::uint8_t packet[21] = {engine::kWriteCommand, 0, 0, 16};
    std::uint8_t reply[2];
    const auto start = Clock::now();
    (void)!::write(line_.Get(), packet, sizeof packet);
    if (!ReadFull(line_.Get(), reply, sizeof reply))
        throw std::runtime_error("the bare target did not answer");
    return Micros(Clock::now() - start);
}

namespace {

// Long enough for any paced reply at 2400 Bd; only a target that stopped
// answering runs into it.
constexpr int kStallMillis = 5000;

// The limit starts afresh at every poll, so it bounds the silence between bytes, not the whole
// reply.
void AwaitReply(int fd, std::uint8_t* reply, std::size_t n) {
    for (std::size_t got = 0; got < n;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kStallMillis) <= 0)
            throw std::runtime_error("the paced target stopped answering");
        const ssize_t r = ::read(fd, reply + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throw std::runtime_error("the paced target went away");
        got += static_cast<std::size_t>(r);
    }
}

// `replyLength` must not exceed the two bytes of `reply`. Returning only after the full reply is
// what makes the host stop-and-wait; the reply's content is not compared.
void Exchange(int fd, const std::uint8_t* packet, std::size_t size, std::size_t replyLength) {
    (void)!::write(fd, packet, size);
    std::uint8_t reply[2];
    AwaitReply(fd, reply, replyLength);
}

std::vector<engine::Packet> PacketsOf(const std::string& hex) {
    std::vector<engine::Packet> packets;
    std::istringstream lines(hex);
    for (std::string line; std::getline(lines, line);) {
        // getline removes the line feed but leaves the carriage return of a CRLF line end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (engine::DecideLine(line, false, 0).action == engine::LineAction::Send)
            packets.push_back(engine::BuildWritePacket(line));
    }
    return packets;
}

}  // namespace

double BareHostSeconds(const std::string& device, std::uint32_t baud, const std::string& hex) {
    // The packets are prepared before the clock starts, so parsing the HEX text does not count
    // towards the bare host's time.
    const std::vector<engine::Packet> packets = PacketsOf(hex);
    const auto start = Clock::now();
    base::UniqueFd line(::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!line)
        throw std::runtime_error("cannot open " + device);
    MakeRaw(line.Get());
    if (!serial::termios2::SetSpeed(line.Get(), baud))
        throw std::runtime_error("cannot set the speed of " + device);
    std::this_thread::sleep_for(engine::kResetPulse);  // the pulses last this long for any host
    const std::uint8_t probe = engine::kProbeCommand, end = engine::kEndCommand;
    Exchange(line.Get(), &probe, 1, 1);
    for (const engine::Packet& p : packets) Exchange(line.Get(), p.data(), p.size(), 2);
    Exchange(line.Get(), &end, 1, 1);
    std::this_thread::sleep_for(engine::kResetPulse);  // the pulses last this long for any host
    return Seconds(Clock::now() - start);
}

}  // namespace tervolt::bench
