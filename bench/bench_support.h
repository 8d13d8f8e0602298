// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the benchmarks share: timing statistics, HEX files made to measure,
// child processes whose time and peak memory are taken, a drained
// pseudo-terminal that stands in for the operator's terminal, the bare
// target and host that the exchanges and downloads are held against, and
// the verdicts.
//
// Each verdict compares two figures measured in the same run, never a figure
// against a fixed budget: on a loaded machine the pseudo-terminal itself gets
// slower, and a fixed budget would then blame the host for the machine.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "engine/operator.h"
#include "serial/serial_port.h"
#include "tools/virtual_target.h"

namespace tervolt::bench {

using Clock = std::chrono::steady_clock;

struct Summary {
    double median = 0;
    double p99 = 0;
    double mean = 0;
};
// Of values in microseconds (or any unit); sorts a copy.
Summary Summarise(std::vector<double> values);

double Micros(Clock::duration d);
double Seconds(Clock::duration d);

// A 16-byte data record at word address `word`, without its line end.
std::string DataRecord(std::uint32_t word);
// `records` 16-byte records from address 0 on, CR LF ended, then the end record.
std::string ProgramHex(unsigned records);
// The most records a whole run may hold: 8K words fill the chips' program
// memory, and a record beyond it is refused before anything is sent.
inline constexpr unsigned kMostRecords = 1024;
// About `bytes` of HEX: data records padded with blanks to `lineLength`
// characters (the reader carries them past), then the end record.
// Returns the number of data records.
unsigned WriteLongLineHex(const std::string& path, std::size_t bytes, std::size_t lineLength);

struct ChildResult {
    int status = -1;         // exit status, or -1 when it did not exit
    double seconds = 0;      // wall time from start to exit
    double cpuSeconds = 0;   // its user and system time
    long peakKilobytes = 0;  // its peak resident memory (sampled every 0.5 ms)
    std::string output;      // its standard output (when captured)
};
// Runs `argv` to its end, standard output captured or sent to /dev/null.
ChildResult RunChild(const std::vector<std::string>& argv, bool captureOutput);

// A process running in the background until stopped, its errors silenced; its standard output's
// first line is read for the caller. Its standard input is /dev/null, or with `heldInput` a pipe
// kept open and silent until it is stopped (input that never ends, as a console's often does).
class BackgroundChild {
public:
    explicit BackgroundChild(const std::vector<std::string>& argv, bool heldInput = false);
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;
    std::string FirstLine();
    int Pid() const { return pid_; }
    // Waits for it to end by itself (up to `limit`), else stops it.
    int Wait(std::chrono::seconds limit);

private:
    int pid_ = -1;
    base::UniqueFd out_;
    base::UniqueFd input_;  // the held input's write end
};

// A pseudo-terminal whose far side is read and thrown away, so that writes
// to it cost what writing to a terminal costs.
class DrainedTerminal {
public:
    DrainedTerminal();
    ~DrainedTerminal();
    DrainedTerminal(const DrainedTerminal&) = delete;
    DrainedTerminal& operator=(const DrainedTerminal&) = delete;
    const std::string& Path() const { return path_; }

private:
    base::UniqueFd master_;
    base::UniqueFd stop_;
    std::string path_;
    std::thread drain_;
};

// One timed exchange per call, in microseconds.
using Sampler = std::function<double()>;

// `count` samples of each sampler, taken in turns of `block` after a
// warm-up of one block each, so that a change in the machine's load while
// they run falls on all of them alike. Returns them in the samplers' order.
std::vector<std::vector<double>> TimeInTurns(const std::vector<Sampler>& samplers, unsigned count,
                                             unsigned block = 10);

// Accepted write exchanges of 16-byte records on an open port with `op` as
// the operator, each timed from the call to its return. A refused exchange
// throws: its time would not be a host's cost.
Sampler ExchangeSampler(serial::SerialPort& port, engine::Operator& op);

// The least a target can do: a thread on a raw pseudo-terminal that reads
// each write packet whole and answers E7 E4 at once, nothing else.
class BareTarget {
public:
    BareTarget();
    ~BareTarget();
    BareTarget(const BareTarget&) = delete;
    BareTarget& operator=(const BareTarget&) = delete;
    const std::string& DevicePath() const { return path_; }

private:
    base::UniqueFd master_;
    base::UniqueFd keepAlive_;
    base::UniqueFd stop_;
    std::string path_;
    std::thread thread_;
};

// The floor under any host on this machine: 21 bytes written and 2 read
// back through a bare target of its own, no engine at all.
class BareRoundTrip {
public:
    BareRoundTrip();
    double operator()();  // one round trip, in microseconds

private:
    BareTarget target_;
    base::UniqueFd line_;
};

// The least a host can do for a whole download on `device`: the line set to
// `baud`, the two reset pulses' time, one probe, each packet of `hex` sent
// and its reply awaited, the end command; no file, no display, no operator.
// Returns the wall time from opening the device to the end of the second
// pulse, in seconds. Throws when the target stops answering.
double BareHostSeconds(const std::string& device, std::uint32_t baud, const std::string& hex);

// One measure against its baseline, both from this run, judged by the ratio
// of their medians: a median moves little with the odd preempted sample,
// which lands on one side or the other only by chance. Prints the line and
// returns whether the ratio is within `limit`.
bool PrintAgainst(const char* what, const Summary& measured, const Summary& baseline, double limit);
// A baseline's line, or a figure given for information only.
void PrintFigure(const char* what, const Summary& s);

// The speeds the operator can choose.
inline constexpr std::uint32_t kSpeeds[] = {2400, 4800, 9600, 19200, 38400, 56000};

}  // namespace tervolt::bench
