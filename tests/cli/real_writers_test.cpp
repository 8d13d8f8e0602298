// SPDX-License-Identifier: GPL-2.0-or-later
// HEX files as the real tools write them, downloaded into the virtual
// target: gpasm (its default LF line ends, and CR LF with -n), srec_cat,
// objcopy and Python's intelhex. What the target received is compared with
// the file as an independent reader (intelhex) reads it, so neither the
// engine's nor the target's own HEX code judges itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cli/display/dry_run.h"
#include "engine/file_check.h"
#include "tests/cli/child_process.h"
#include "tools/hex_image.h"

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

// Every writer, its "@/" arguments made paths in `dir`, with the example's
// source and the generated image put there for them.
std::vector<Writer> RealWritersIn(const TempDir& dir) {
    std::filesystem::copy_file(TERVOLT_SOURCE_DIR "/examples/blink877a.asm",
                               dir.File("blink877a.asm"));
    const std::string image = WriteImage(dir);
    std::vector<Writer> writers = {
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
    for (Writer& w : writers)
        for (auto& arg : w.argv)
            if (arg.rfind("@/", 0) == 0)
                arg = dir.File(arg.substr(2));
    return writers;
}

void ExpectToolsInstalled() {
    for (const std::string tool : {"gpasm", "srec_cat", "objcopy"})
        ASSERT_TRUE(std::filesystem::exists("/usr/bin/" + tool)) << tool << " is not installed";
}

TEST(RealWriters, EachToolsFileReachesTheTargetAsAnIndependentReaderReadsIt) {
    ExpectToolsInstalled();
    TempDir dir;
    for (const Writer& w : RealWritersIn(dir)) {
        SCOPED_TRACE(w.name);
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

// One line of a damaged copy, with what the damage made of it, so that
// where the download must refuse the copy is known from the damage alone,
// not by reading the copy with the download's own rule.
struct CopyLine {
    std::string text;
    bool data = false;     // a whole data record
    bool end = false;      // a whole end record
    bool damaged = false;  // refused wherever it stands before an end record
    bool touched = false;  // damaged or a doubled line's copy: no more damage to it
};

struct DamagedCopy {
    std::string source;
    std::vector<CopyLine> lines;
    std::string lineEnd;
    std::vector<std::string> damages;  // what was done, in order

    std::string Text() const {
        std::string text;
        for (const auto& line : lines) text += line.text + lineEnd;
        return text;
    }
};

DamagedCopy CopyOf(const std::string& source, const std::string& text) {
    DamagedCopy copy;
    copy.source = source;
    copy.lineEnd = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        copy.lines.push_back(
            {.text = line, .data = line.substr(7, 2) == "00", .end = line == ":00000001FF"});
    }
    return copy;
}

// The line (from 1) at which the download must refuse the copy: its first
// damaged line before an end record, or the first data record after one;
// 0 when it has no end record left, so the whole file is at fault; nothing
// when every damage was harmless.
std::optional<std::uint64_t> MustRefuseAt(const DamagedCopy& copy) {
    bool endSeen = false;
    for (std::size_t i = 0; i < copy.lines.size(); ++i) {
        const CopyLine& line = copy.lines[i];
        if (endSeen ? line.data : line.damaged)
            return i + 1;
        endSeen = endSeen || line.end;
    }
    if (!endSeen)
        return 0;
    return std::nullopt;
}

// Damage of the kinds a file meets on its way to the programmer, each to a
// line no damage has touched yet, so that no two can undo each other. Each
// kind must be refused: at the damaged line, at a record moved after the
// end record, or, the end record dropped, as a whole file; all but a
// doubled line, which writes the same words twice and changes nothing.
class Damager {
public:
    explicit Damager(std::uint32_t seed) : rng_(seed) {}

    // One damage of a kind chosen at random, to a line it fits.
    void DamageOnce(DamagedCopy& copy) {
        using Damage = bool (Damager::*)(DamagedCopy&);
        static constexpr Damage kDamages[] = {
            &Damager::LoseLineBreak, &Damager::AddCharacters, &Damager::ChangeDigit,
            &Damager::EmptyLine,     &Damager::DropEndRecord, &Damager::DoubleLine,
            &Damager::MoveRecord,
        };
        while (!(this->*kDamages[Pick(std::size(kDamages))])(copy)) {
        }
    }

    std::size_t Pick(std::size_t n) { return rng_() % n; }

private:
    // An untouched line satisfying `fits`, chosen at random; nothing when
    // there is none.
    template <typename Fits>
    std::optional<std::size_t> Untouched(const DamagedCopy& copy, Fits fits) {
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < copy.lines.size(); ++i)
            if (!copy.lines[i].touched && fits(i))
                candidates.push_back(i);
        if (candidates.empty())
            return std::nullopt;
        return candidates[Pick(candidates.size())];
    }

    static void Damaged(CopyLine& line, std::string text) {
        line = {.text = std::move(text), .damaged = true, .touched = true};
    }

    // Where a damage was done, as the copy stood then.
    static std::string Number(std::size_t i) { return " at line " + std::to_string(i + 1); }

    // The break between two lines lost: the first now holds more than its record.
    bool LoseLineBreak(DamagedCopy& copy) {
        const auto i = Untouched(copy, [&](std::size_t at) {
            return at + 1 < copy.lines.size() && !copy.lines[at + 1].touched;
        });
        if (!i)
            return false;
        Damaged(copy.lines[*i], copy.lines[*i].text + copy.lines[*i + 1].text);
        copy.lines.erase(copy.lines.begin() + static_cast<std::ptrdiff_t>(*i + 1));
        copy.damages.push_back("line break lost" + Number(*i));
        return true;
    }

    // Blanks, then something that is not one, after a record.
    bool AddCharacters(DamagedCopy& copy) {
        const auto i = Untouched(copy, [](std::size_t) { return true; });
        if (!i)
            return false;
        std::string tail(Pick(3), Pick(2) ? ' ' : '\t');
        for (std::size_t n = 1 + Pick(4); n > 0; --n)
            tail += static_cast<char>('!' + Pick('~' - '!' + 1));
        Damaged(copy.lines[*i], copy.lines[*i].text + tail);
        copy.damages.push_back("\"" + tail + "\" added" + Number(*i));
        return true;
    }

    // One hex digit after the colon turned into another: the checksum no
    // longer adds up, or (a smaller count) its digits no longer end the line.
    bool ChangeDigit(DamagedCopy& copy) {
        const auto i = Untouched(copy, [](std::size_t) { return true; });
        if (!i)
            return false;
        std::string text = copy.lines[*i].text;
        const std::size_t at = 1 + Pick(text.size() - 1);
        const char* const digits = "0123456789ABCDEF";
        const std::size_t was = std::string_view(digits).find(text[at]);
        text[at] = digits[(was + 1 + Pick(15)) % 16];
        Damaged(copy.lines[*i], text);
        copy.damages.push_back("character " + std::to_string(at + 1) + " changed" + Number(*i));
        return true;
    }

    bool EmptyLine(DamagedCopy& copy) {
        const auto i = Untouched(copy, [](std::size_t) { return true; });
        if (!i)
            return false;
        Damaged(copy.lines[*i], "");
        copy.damages.push_back("emptied" + Number(*i));
        return true;
    }

    // The end record gone, as from a copy cut short.
    bool DropEndRecord(DamagedCopy& copy) {
        const auto i = Untouched(copy, [&](std::size_t at) { return copy.lines[at].end; });
        if (!i)
            return false;
        copy.lines.erase(copy.lines.begin() + static_cast<std::ptrdiff_t>(*i));
        copy.damages.push_back("end record dropped" + Number(*i));
        return true;
    }

    bool DoubleLine(DamagedCopy& copy) {
        const auto i = Untouched(copy, [](std::size_t) { return true; });
        if (!i)
            return false;
        CopyLine twin = copy.lines[*i];
        twin.touched = true;
        copy.lines.insert(copy.lines.begin() + static_cast<std::ptrdiff_t>(*i + 1), twin);
        copy.damages.push_back("doubled" + Number(*i));
        return true;
    }

    // A data record put where no PIC16F87x has memory or where its words
    // would be written wrongly, with a checksum that adds up; or moved
    // after the end record.
    bool MoveRecord(DamagedCopy& copy) {
        const auto i = Untouched(copy, [&](std::size_t at) { return copy.lines[at].data; });
        if (!i)
            return false;
        const std::string& text = copy.lines[*i].text;
        auto hex = [&](std::size_t at, std::size_t digits) {
            return static_cast<unsigned>(std::stoul(text.substr(at, digits), nullptr, 16));
        };
        const unsigned count = hex(1, 2);
        std::vector<std::uint8_t> data;
        for (unsigned k = 0; k < count; ++k)
            data.push_back(static_cast<std::uint8_t>(hex(9 + 2 * k, 2)));
        const unsigned address = hex(3, 4);
        const unsigned beyond =
            0x4400 + 2 * static_cast<unsigned>(Pick((0x10000 - count - 0x4400) / 2 + 1));
        const struct {
            const char* what;
            unsigned address;
            bool fits;
            bool afterEnd = false;
        } places[] = {
            {.what = "odd byte address", .address = address + 1, .fits = address < 0xFFFF},
            {.what = "into the configuration words", .address = 0x4002 - count, .fits = count >= 4},
            {.what = "from the configuration words into EEPROM",
             .address = 0x4202 - count,
             .fits = count >= 4},
            {.what = "beyond the family's EEPROM", .address = beyond, .fits = true},
            {.what = "past byte 0xFFFF", .address = 0x10002 - count, .fits = count >= 4},
            {.what = "after the end record", .address = address, .fits = true, .afterEnd = true},
        };
        const auto& place = places[Pick(std::size(places))];
        if (!place.fits)
            return false;
        copy.damages.push_back(std::string("record moved ") + place.what + Number(*i));
        if (place.afterEnd) {
            CopyLine moved = copy.lines[*i];
            moved.touched = true;
            copy.lines.erase(copy.lines.begin() + static_cast<std::ptrdiff_t>(*i));
            copy.lines.push_back(moved);
            return true;
        }
        Damaged(copy.lines[*i], sim::HexRecord(static_cast<std::uint16_t>(place.address), 0, data));
        return true;
    }

    std::mt19937 rng_;
};

// How the dry run tells where the download refuses a file.
std::string DryRunRefusal(std::uint64_t line, const std::string& problem) {
    if (line == 0)
        return problem + ": the download refuses it";
    return "line " + std::to_string(line) + ": " + problem + ": the download refuses the file here";
}

// What the file check or the dry run gets wrong about a copy written at
// `path`: nothing when both refuse it where its damage must be refused, or
// both take it when its damage changes nothing.
std::optional<std::string> Misjudged(const DamagedCopy& copy, const std::string& path) {
    const auto mustRefuseAt = MustRefuseAt(copy);
    const engine::FileCheck check = engine::CheckHexFile(path);
    const bool taken = check.verdict == engine::FileCheck::Verdict::Ok;
    std::string says;
    if (taken != !mustRefuseAt)
        says = taken ? "taken" : "refused: " + check.refusal.reason;
    else if (mustRefuseAt && check.line != *mustRefuseAt)
        says = "refused at line " + std::to_string(check.line) + ": " + check.refusal.reason;
    std::ostringstream dry;
    const bool dryTaken =
        cli::DryRun(path, cli::DryRunChoices{.eepromOn = true, .listLines = false}, dry).ok;
    if (says.empty() &&
        (dryTaken != taken ||
         (mustRefuseAt &&
          dry.str().find(DryRunRefusal(*mustRefuseAt, check.refusal.reason)) == std::string::npos)))
        says = "dry run: " + dry.str();
    if (says.empty())
        return std::nullopt;
    std::string what = copy.source + ",";
    for (const auto& damage : copy.damages) what += " " + damage + ";";
    return what + " must be " +
           (mustRefuseAt ? "refused at line " + std::to_string(*mustRefuseAt) : "taken") + ", " +
           says;
}

// Copies of the real tools' files, each damaged one to three times: every
// one the download must refuse is refused by the file check, which runs
// before any port is opened, at the line where the damage is, and the dry
// run names the same line; one whose damage changes nothing is taken.
TEST(RealWriters, DamagedCopiesAreRefusedAtTheirLine) {
    ExpectToolsInstalled();
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> originals;  // writer, its file's text
    for (const Writer& w : RealWritersIn(dir)) {
        if (w.eeprom)
            continue;  // the same file as gpasm's
        ExpectRan(RunTool(dir, w.argv), w.name);
        const std::string path = dir.File(w.hex);
        ASSERT_EQ(engine::CheckHexFile(path).verdict, engine::FileCheck::Verdict::Ok) << w.name;
        originals.emplace_back(w.name, test::ReadFile(path));
    }
    ASSERT_EQ(originals.size(), 5u);

    Damager damager(0x7E2F);
    const std::string path = dir.File("copy.hex");
    std::vector<std::string> wrong;
    for (unsigned n = 0; n < 300; ++n) {
        const auto& [source, text] = originals[damager.Pick(originals.size())];
        DamagedCopy copy = CopyOf(source, text);
        for (std::size_t times = 1 + damager.Pick(3); times > 0; --times) damager.DamageOnce(copy);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << copy.Text();
        if (const auto misjudged = Misjudged(copy, path))
            wrong.push_back("copy " + std::to_string(n) + " of " + *misjudged);
    }
    std::string first;
    for (std::size_t i = 0; i < std::min<std::size_t>(wrong.size(), 12); ++i)
        first += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 300 copies misjudged; the first:\n" << first;
}

}  // namespace
}  // namespace tervolt
