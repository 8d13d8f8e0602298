// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/network/server_bed.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tervolt::test {

using namespace std::chrono_literals;

// Starts a real serial port server as a child process in front of a virtual target's device, and
// carries the modem line changes made in that server back to the target. The server runs with a
// preloaded library and the path of a FIFO in its environment; a thread reads lines from that
// FIFO, records each change with its time and passes it to the target. The FIFO and its thread
// must therefore exist before the server starts, and construction ends only once the server's port
// is listening.
std::string ModemLinesPreload() {
    return TERVOLT_MODEM_LINES_PRELOAD;
}

// The object's address in the name keeps two feeds in one directory on separate FIFOs.
ModemLineFeed::ModemLineFeed(const TempDir& dir, sim::VirtualTarget& target)
    : path_(dir.File("modem-lines-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)))),
      target_(target) {
    if (::mkfifo(path_.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo " + path_);
    // Opened for reading and writing, so it never reads end-of-file between
    // one server's writer and the next.
    fd_.Reset(::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    stop_.Reset(::eventfd(0, EFD_CLOEXEC));
    // Started last, since Run polls both descriptors from its first step.
    thread_ = std::thread([this] { Run(); });
}

ModemLineFeed::~ModemLineFeed() {
    // A count in the eventfd wakes the endless poll, so the join can finish before the members the
    // thread uses are destroyed.
    const std::uint64_t one = 1;
    (void)!::write(stop_.Get(), &one, sizeof one);
    thread_.join();
    ::unlink(path_.c_str());
}

// Returns a copy under the lock, because the thread may append while the caller reads.
std::vector<ServedLineChange> ModemLineFeed::Changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

void ModemLineFeed::Run() {
    // Holds an unfinished line between reads: "DTR 1\nRT" yields one change and leaves "RT" for
    // the next read to complete.
    std::string pending;
    for (;;) {
        pollfd p[2] = {{fd_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0)
            continue;
        // Checked before the FIFO, so a stop wins over lines still waiting there.
        if (p[1].revents)
            return;
        char buffer[256];
        const ssize_t n = ::read(fd_.Get(), buffer, sizeof buffer);
        if (n <= 0)
            continue;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // The state is the fifth character, as in "RTS 1", so a shorter line has none to read.
            if (line.size() < 5)
                continue;
            const engine::ResetLine which =
                line.starts_with("DTR") ? engine::ResetLine::Dtr : engine::ResetLine::Rts;
            const bool on = line[4] == '1';
            {
                // The lock covers only the record and is released before the target is called, so
                // Changes never waits on the target's reaction.
                std::lock_guard lock(mutex_);
                changes_.push_back({which, on, std::chrono::steady_clock::now()});
            }
            target_.LineChanged(which, on);
        }
    }
}

std::uint16_t FreeLoopbackPort() {
    // Port 0 in the bind lets the kernel pick a free port, which getsockname then reads back. The
    // socket closes on return, leaving the number for the server to bind.
    base::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("bind");
    socklen_t length = sizeof a;
    ::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

// Read from /proc, since a test connection would be a session of its own
// to a server that serves one.
bool WaitListening(std::uint16_t port, std::chrono::milliseconds timeout) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        while (std::getline(tcp, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // State 0A is a listening socket; the heading line fails the address comparison.
            if (local == wanted && state == "0A")
                return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

namespace {

constexpr const char* kPyserialServer = "/usr/share/doc/python3-serial/examples/rfc2217_server.py";

// The example binds every interface; run as it is, but with its one bind
// kept to the loopback.
constexpr const char* kLoopbackOnly =
    "import runpy, socket, sys\n"
    "bind = socket.socket.bind\n"
    "socket.socket.bind = lambda s, a: bind(s, ('127.0.0.1', a[1]) if a[0] == '' else a)\n"
    "sys.argv = sys.argv[1:]\n"
    "runpy.run_path(sys.argv[0], run_name='__main__')\n";

}  // namespace

namespace {

const char* AccepterWords(Accepter accepter) {
    switch (accepter) {
        case Accepter::Rfc2217:
            return "telnet(rfc2217),tcp";
        case Accepter::TelnetOnly:
            return "telnet,tcp";
        case Accepter::Raw:
            break;
    }
    return "tcp";
}

}  // namespace

SerialServer::SerialServer(ServerKind kind, const TempDir& dir, sim::VirtualTarget& target,
                           Accepter accepter)
    : kind_(kind), accepter_(accepter), port_(FreeLoopbackPort()), feed_(dir, target) {
    // env sets the variables and then becomes the server, keeping its process id, so signals to
    // the child reach the server itself.
    std::vector<std::string> argv{"/usr/bin/env", "LD_PRELOAD=" + ModemLinesPreload(),
                                  "TERVOLT_MODEM_LINES=" + feed_.Path()};
    if (kind == ServerKind::Ser2net) {
        // The port in the name keeps the configurations of two servers in one directory apart.
        const std::string name = "ser2net-" + std::to_string(port_) + ".yaml";
        const std::string config = dir.Write(name,
                                             "connection: &board\n"
                                             "    accepter: " +
                                                 std::string(AccepterWords(accepter)) +
                                                 ",127.0.0.1," + std::to_string(port_) +
                                                 "\n"
                                                 "    connector: serialdev," +
                                                 target.DevicePath() + ",19200n81,local\n");
        for (const char* word : {"/usr/sbin/ser2net", "-n", "-d", "-c"}) argv.push_back(word);
        argv.push_back(config);
    } else {
        // Python sees "-c" as the first argument; the script drops it, so the example finds its
        // own path, "-p", the port and the device.
        for (const char* word : {"/usr/bin/python3", "-c", kLoopbackOnly, kPyserialServer, "-p"})
            argv.push_back(word);
        argv.push_back(std::to_string(port_));
        argv.push_back(target.DevicePath());
    }
    child_ = std::make_unique<ChildProcess>(ChildLaunch{.argv = argv, .cwd = {}});
    if (!WaitListening(port_, 10s))
        throw std::runtime_error("the server did not listen on 127.0.0.1:" + std::to_string(port_));
}

SerialServer::~SerialServer() {
    Kill();
}

std::string SerialServer::Url() const {
    return std::string(accepter_ == Accepter::Raw ? "tcp://" : "rfc2217://") +
           "127.0.0.1:" + std::to_string(port_);
}

// May be called again, as the destructor does after a test has killed the server; later calls
// return at once.
void SerialServer::Kill() {
    if (!child_ || killed_)
        return;
    killed_ = true;
    child_->Signal(SIGKILL);
    child_->Wait(5s);
}

// A stopped process keeps its sockets open, so clients see silence and not a closed connection.
// SIGKILL still ends it.
void SerialServer::Freeze() {
    if (child_ && !killed_)
        child_->Signal(SIGSTOP);
}

const std::string& SerialServer::Output() const {
    return child_->Output();
}

}  // namespace tervolt::test
