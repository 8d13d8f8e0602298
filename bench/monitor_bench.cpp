// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-bench-monitor: the console under a stream. The virtual target
// plays a program that sends N bytes (default 100 MB) of its known pattern
// after the download, as fast as the pty goes; tervolt-cli --monitor --raw
// shows them on stdout (a file) and in its log. Both must hold the stream
// byte for byte; the console's CPU time per MB and peak memory are reported.
// A figure to read, not a timed test.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace {

// Whether `path` holds `skip` bytes of anything, then exactly the stream.
bool HoldsStream(const std::string& path, std::uint64_t bytes, std::size_t skip) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(skip));
    std::vector<char> buffer(1 << 20);
    std::uint64_t at = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i, ++at)
            if (at >= bytes || static_cast<std::uint8_t>(buffer[static_cast<std::size_t>(i)]) !=
                                   tervolt::sim::StreamByte(at))
                return false;
    }
    return at == bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
    char dir[] = "/tmp/tervolt-monitor-bench-XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    const std::string hex = std::string(dir) + "/app.hex", out = std::string(dir) + "/out",
                      log = std::string(dir) + "/log";
    std::ofstream(hex) << tervolt::sim::HexRecord(0, 0, std::vector<std::uint8_t>(16, 1)) << "\r\n"
                       << ":00000001FF\r\n";
    tervolt::sim::TargetBehaviour b;
    b.program = tervolt::sim::ProgramBehaviour{.banner = "", .streamBytes = bytes, .baud = 1000000};
    tervolt::sim::VirtualTarget target(b);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(fd, 1);
        ::dup2(null, 0);
        ::dup2(null, 2);
        ::execl(TERVOLT_CLI_PATH, TERVOLT_CLI_PATH, "-q", "--port", target.DevicePath().c_str(),
                "--speed", "1000000", "--monitor", "--raw", "--monitor-log", log.c_str(),
                hex.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // stdout leads with the download's own result line.
    const std::string allOk = "All OK !\n";
    const bool outOk = HoldsStream(out, bytes, allOk.size());
    const bool logOk = HoldsStream(log, bytes, 0);
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("console stream of %.0f MB at 1000000 Bd on a pty: exit %d, stdout %s, log %s\n",
                mb, WIFEXITED(status) ? WEXITSTATUS(status) : -1, outOk ? "byte for byte" : "WRONG",
                logOk ? "byte for byte" : "WRONG");
    std::printf("  console CPU time %.2f s, %.1f ms per MB; peak memory %ld KiB\n", cpu,
                cpu * 1000.0 / mb, usage.ru_maxrss);
    std::remove(hex.c_str());
    std::remove(out.c_str());
    std::remove(log.c_str());
    ::rmdir(dir);
    return outOk && logOk ? 0 : 1;
}
