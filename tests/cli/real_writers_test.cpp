// SPDX-License-Identifier: GPL-2.0-or-later
// HEX files as the real tools write them, downloaded into the virtual
// target: gpasm (its default LF line ends, and CR LF with -n), srec_cat,
// objcopy and Python's intelhex. What the target received is compared with
// the file as an independent reader (intelhex) reads it, so neither the
// engine's nor the target's own HEX code judges itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/cli/child_process.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Debian's python3-intelhex lives with the system's Python, not with
// whatever python3 comes first on PATH.
const std::string kPython = "/usr/bin/python3";

test::RunResult RunTool(const TempDir& dir, std::vector<std::string> argv) {
    return test::RunToEnd({argv, dir.Path(), false}, 60s);
}

void ExpectRan(const test::RunResult& run, const std::string& what) {
    EXPECT_TRUE(run.end.exited && run.end.status == 0) << what << ":\n" << run.output;
}

// Says "same" when the target's dump holds exactly the file's bytes below
// `top` (byte addresses), read by intelhex, and nothing else; otherwise
// where they differ.
const char* const kCompare = R"(
import sys
from intelhex import IntelHex
sent, dump, top = IntelHex(sys.argv[1]), IntelHex(sys.argv[2]), int(sys.argv[3], 0)
want = {a: sent[a] for a in sent.addresses() if a < top}
got = {a: dump[a] for a in dump.addresses()}
if want == got:
    print("same", len(want))
else:
    wrong = sorted(set(want.items()) ^ set(got.items()))[:5]
    print("differ at", ["0x%04X=0x%02X" % w for w in wrong], len(want), len(got))
)";

// A generated image of 8K words, the whole program memory of the chip, as
// a raw binary for the converters.
std::string WriteImage(const TempDir& dir) {
    const std::string path = dir.File("image.bin");
    std::ofstream out(path, std::ios::binary);
    std::uint32_t x = 12345;
    for (int word = 0; word < 8192; ++word) {
        x = x * 1103515245u + 12345u;
        const std::uint16_t value = static_cast<std::uint16_t>((x >> 16) & 0x3FFF);  // 14 bits
        out.put(static_cast<char>(value & 0xFF)).put(static_cast<char>(value >> 8));
    }
    return path;
}

struct Writer {
    const char* name;
    std::vector<std::string> argv;  // "@" stands for the test's directory
    std::string hex;                // the file it writes, in the directory
    bool eeprom;
    unsigned top;  // bytes below this reach the target
};

TEST(RealWriters, EachToolsFileReachesTheTargetAsAnIndependentReaderReadsIt) {
    for (const std::string tool : {"gpasm", "srec_cat", "objcopy"})
        ASSERT_TRUE(std::filesystem::exists("/usr/bin/" + tool)) << tool << " is not installed";

    TempDir dir;
    std::filesystem::copy_file(TERVOLT_SOURCE_DIR "/examples/blink877a.asm",
                               dir.File("blink877a.asm"));
    const std::string image = WriteImage(dir);
    const std::vector<Writer> writers = {
        {.name = "gpasm",
         .argv = {"/usr/bin/gpasm", "-p", "p16f877a", "-o", "@/gpasm.hex", "@/blink877a.asm"},
         .hex = "gpasm.hex",
         .eeprom = false,
         .top = 0x4000},
        {.name = "gpasm, EEPROM on",
         .argv = {"/usr/bin/gpasm", "-p", "p16f877a", "-o", "@/gpasm-e.hex", "@/blink877a.asm"},
         .hex = "gpasm-e.hex",
         .eeprom = true,
         .top = 0x4000},  // checked for program memory, then EEPROM below
        {.name = "gpasm -n",
         .argv = {"/usr/bin/gpasm", "-n", "-p", "p16f877a", "-o", "@/gpasm-n.hex",
                  "@/blink877a.asm"},
         .hex = "gpasm-n.hex",
         .eeprom = false,
         .top = 0x4000},
        {.name = "srec_cat",
         .argv = {"/usr/bin/srec_cat", image, "-binary", "-o", "@/srec.hex", "-Intel"},
         .hex = "srec.hex",
         .eeprom = false,
         .top = 0x4000},
        {.name = "objcopy",
         .argv = {"/usr/bin/objcopy", "-I", "binary", "-O", "ihex", image, "@/objcopy.hex"},
         .hex = "objcopy.hex",
         .eeprom = false,
         .top = 0x4000},
        {.name = "intelhex",
         .argv =
             {kPython, "-c",
              "import sys\nfrom intelhex import IntelHex\nh = IntelHex()\nh.loadbin(sys.argv[1])\n"
              "h.write_hex_file(sys.argv[2])",
              image, "@/intelhex.hex"},
         .hex = "intelhex.hex",
         .eeprom = false,
         .top = 0x4000},
    };
    for (Writer w : writers) {
        SCOPED_TRACE(w.name);
        for (auto& arg : w.argv)
            if (arg.rfind("@/", 0) == 0)
                arg = dir.File(arg.substr(2));
        ExpectRan(RunTool(dir, w.argv), w.name);
        const std::string hex = dir.File(w.hex);
        const std::string dump = dir.File(w.hex + ".dump");
        std::filesystem::remove(dump);

        test::ChildProcess sim({{test::SimPath(), "--dump", dump, "--once"}, "", false});
        ASSERT_TRUE(sim.WaitForOutput("\n", 10s)) << sim.Output();
        const std::string device = sim.Output().substr(0, sim.Output().find('\n'));
        std::vector<std::string> cli = {test::CliPath(), "--port", device, "--speed", "56000"};
        cli.push_back(w.eeprom ? "--eeprom" : "--no-eeprom");
        cli.push_back(hex);
        const auto download = RunTool(dir, cli);
        EXPECT_EQ(download.end.status, 0) << download.output;
        EXPECT_NE(download.output.find("All OK !"), std::string::npos) << download.output;
        const auto simEnd = sim.Wait(10s);
        EXPECT_TRUE(simEnd.exited && simEnd.status == 0) << sim.Output();

        if (!w.eeprom) {
            const auto compared =
                RunTool(dir, {kPython, "-c", kCompare, hex, dump, std::to_string(w.top)});
            EXPECT_EQ(compared.output.rfind("same ", 0), 0u) << compared.output;
            continue;
        }
        // With EEPROM writing on the EEPROM data arrives too; the
        // configuration words between never do.
        const auto compared = RunTool(
            dir, {kPython, "-c",
                  "import sys\nfrom intelhex import IntelHex\n"
                  "s, d = IntelHex(sys.argv[1]), IntelHex(sys.argv[2])\n"
                  "want = {a: s[a] for a in s.addresses() if a < 0x4000 or a >= 0x4200}\n"
                  "got = {a: d[a] for a in d.addresses()}\n"
                  "print('same' if want == got and any(a >= 0x4200 for a in got) else 'differ')",
                  hex, dump});
        EXPECT_EQ(compared.output, "same\n");
    }
}

}  // namespace
}  // namespace tervolt
