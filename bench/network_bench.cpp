// SPDX-License-Identifier: GPL-2.0-or-later
// A board over the network against the same board on its pseudo-terminal,
// in one run: the paced download of an 8K-word program at 56000 Bd into
// tervolt-sim, once through ser2net on 127.0.0.1 (RFC 2217) and once
// directly, their times and ratio; and the host's time per exchange with an
// instant target, through the network beside the direct one.
//
// ser2net runs under the test bed's modem-line preload, so that it answers
// SET-CONTROL on a pseudo-terminal as it does on a serial device; without
// it every line change would wait out the answer's limit. It is measured as
// the README's ser2net.yaml serves a board (chardelay off) and, for
// information, as ser2net is by default, where it holds each reply for more
// bytes that never come in a stop-and-wait protocol.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/bench_support.h"

namespace tervolt::bench {
namespace {

constexpr const char* kSer2net = "/usr/sbin/ser2net";
constexpr double kNetworkLimit = 1.05;
constexpr std::uint32_t kBaud = 56000;

std::uint16_t FreeLoopbackPort() {
    // Far from the ephemeral range the system hands out for connections.
    static std::uint16_t next = static_cast<std::uint16_t>(20000 + ::getpid() % 20000);
    return next++;
}

// Read from /proc: a connection of our own would be a client to a server
// that serves one.
bool WaitListening(std::uint16_t port) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    for (int i = 0; i < 500; ++i) {
        std::ifstream tcp("/proc/net/tcp");
        for (std::string line; std::getline(tcp, line);) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (local == wanted && state == "0A")
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// ser2net serving `device` on 127.0.0.1 with RFC 2217, as long as it lives.
class Ser2net {
public:
    Ser2net(const std::string& device, bool chardelay) : port_(FreeLoopbackPort()) {
        const std::string config = "ser2net-" + std::to_string(port_) + ".yaml";
        std::ofstream(config) << "connection: &board\n"
                                 "    accepter: telnet(rfc2217),tcp,127.0.0.1,"
                              << port_ << "\n    connector: serialdev," << device
                              << ",19200n81,local\n"
                              << (chardelay ? "" : "    options:\n      chardelay: false\n");
        child_ = std::make_unique<BackgroundChild>(std::vector<std::string>{
            "/usr/bin/env", std::string("LD_PRELOAD=") + TERVOLT_MODEM_LINES_PRELOAD, kSer2net,
            "-n", "-c", config});
        if (!WaitListening(port_))
            throw std::runtime_error("ser2net did not listen");
    }
    std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

private:
    std::uint16_t port_;
    std::unique_ptr<BackgroundChild> child_;
};

enum class Path { Direct, Network, NetworkDefault };

// One download of `file` into a fresh tervolt-sim, on its pty or through
// ser2net; the seconds it took.
double DownloadSeconds(Path path, bool paced, const std::string& file) {
    std::vector<std::string> sim{TERVOLT_SIM_PATH, "--once"};
    if (paced)
        sim.push_back("--pace");
    BackgroundChild target(sim);
    const std::string device = target.FirstLine();
    std::unique_ptr<Ser2net> server;
    if (path != Path::Direct)
        server = std::make_unique<Ser2net>(device, path == Path::NetworkDefault);
    const ChildResult run =
        RunChild({TERVOLT_CLI_PATH, "-q", "--port", server ? server->Url() : device, "--speed",
                  std::to_string(kBaud), "--search-timeout", "10", file},
                 false);
    target.Wait(std::chrono::seconds(5));
    if (run.status != 0)
        throw std::runtime_error("a download failed");
    return run.seconds;
}

bool PacedThroughTheNetwork(unsigned records) {
    std::printf(
        "Paced download of %uK words at %u Bd into tervolt-sim --pace: through ser2net on\n"
        "127.0.0.1 (RFC 2217) against the same target directly on its pty\n",
        records * 8 / 1024, kBaud);
    { std::ofstream("program.hex", std::ios::binary) << ProgramHex(records); }
    // In turns, so both meet the same load.
    const double direct = DownloadSeconds(Path::Direct, true, "program.hex");
    const double network = DownloadSeconds(Path::Network, true, "program.hex");
    const double byDefault = DownloadSeconds(Path::NetworkDefault, true, "program.hex");
    const double ratio = network / direct;
    const bool within = ratio <= kNetworkLimit;
    std::printf("  direct %8.3f s  ser2net %8.3f s  ratio %.4f  limit %.2f  %s\n", direct, network,
                ratio, kNetworkLimit, within ? "within" : "OVER");
    std::printf("  for information: ser2net with its default chardelay %8.3f s  ratio %.4f\n",
                byDefault, byDefault / direct);
    return within;
}

// The time of one exchange with the target answering at once: the whole
// download's time less that of a short one, over the records between, so
// that connecting, negotiating and the resets fall out.
void UnpacedPerExchange(unsigned records) {
    constexpr unsigned kShort = 64;
    std::printf("Host time per write exchange, instant target, %u records less %u\n", records,
                kShort);
    { std::ofstream("long.hex", std::ios::binary) << ProgramHex(records); }
    { std::ofstream("short.hex", std::ios::binary) << ProgramHex(kShort); }
    const auto perExchange = [&](Path path) {
        const double whole = DownloadSeconds(path, false, "long.hex");
        const double part = DownloadSeconds(path, false, "short.hex");
        return (whole - part) / (records - kShort) * 1e6;
    };
    const double direct = perExchange(Path::Direct);
    const double network = perExchange(Path::Network);
    const double byDefault = perExchange(Path::NetworkDefault);
    std::printf(
        "  direct %8.1f us  ser2net %8.1f us  ser2net with its default chardelay %8.1f us\n",
        direct, network, byDefault);
}

}  // namespace
}  // namespace tervolt::bench

int main(int argc, char** argv) {
    using namespace tervolt::bench;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    if (::access(kSer2net, X_OK) != 0) {
        std::printf("Network: %s is not installed, not measured\n", kSer2net);
        return 0;
    }
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("tervolt-bench-network-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    int status = 0;
    try {
        const unsigned records = quick ? 128 : 1024;
        const bool within = PacedThroughTheNetwork(records);
        UnpacedPerExchange(records);
        std::printf("  verdict: %s\n",
                    within ? "every ratio within its limit" : "a ratio is OVER its limit");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tervolt-bench-network: %s\n", e.what());
        status = 1;
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(scratch);
    return status;
}
