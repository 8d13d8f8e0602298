// SPDX-License-Identifier: GPL-2.0-or-later
// The jig's parts: the record's text (JSON strings, CSV fields, UTC times),
// slot names and port patterns, the file's digest, the ETA; and tervolt-cli
// with --log, --retries and --format jsonl against virtual targets on
// pseudo-terminals.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/display/record_eta.h"
#include "cli/jig/arrivals.h"
#include "cli/jig/slots.h"
#include "cli/run/record.h"
#include "engine/hex_record.h"
#include "engine/sha256.h"
#include "engine/texts.h"
#include "tests/cli/child_process.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ChildProcess;
using test::TempDir;

// Absolute, because the runs below start in a temporary directory. Several tests count on this
// file making five writes, with --no-eeprom and without it, so a change of the example changes
// their numbers.
const std::string kExample = TERVOLT_SOURCE_DIR "/examples/blink877a.hex";

// Splits at '\n', which is dropped while a '\r' stays. A last line without its line break still
// counts and a trailing break adds no empty line, so "a\nb" and "a\nb\n" both give two. Whether
// the last line was ended has to be checked on the text itself.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Binary, so that line ends and sizes are those on the disk. A file that cannot be opened reads as
// an empty string; a test that must tell the two apart checks for emptiness first.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// json::parse throws on a line that is not one whole JSON value, an empty one included, and an
// exception out of the test body fails the test. Calling this is therefore itself a check that the
// text holds whole lines.
std::vector<json> JsonLines(const std::string& text) {
    std::vector<json> objects;
    for (const auto& line : Lines(text)) objects.push_back(json::parse(line));
    return objects;
}

// A HEX file of the wanted length: records of 16 bytes, one after the other from address 0, filled
// with the record's number. With 80 records the last one is at 79 * 16 = 0x04F0. The address has
// 16 bits, so more than 4096 records would start again at 0.
std::string ProgramFile(int records) {
    std::string text;
    for (int r = 0; r < records; ++r) {
        std::vector<std::uint8_t> data(16, static_cast<std::uint8_t>(r));
        text += HexRecord(static_cast<std::uint16_t>(r * 16), 0x00, data) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// Runs the program to its end, for 60 s at most. The working directory is the test's own, so a
// relative name such as "app.hex" is found there, and stderr is kept apart so that stdout can be
// parsed as JSON lines.
test::RunResult Cli(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), test::CliPath());
    return test::RunToEnd({.argv = args, .cwd = dir.Path(), .separateErrors = true}, 60s);
}

// Bytes that are not valid UTF-8 become U+FFFD one by one, not once for a whole bad sequence: the
// three bytes of the surrogate give three, the two left of the cut sequence give two. The string
// with the NUL passes its length, 5, or it would end after the "a".
TEST(RecordText, JsonStringsStayValidWhateverTheyHold) {
    const struct {
        std::string text, json;
    } cases[] = {
        {.text = "All OK !", .json = R"("All OK !")"},
        {.text = "say \"hi\" \\ there", .json = R"("say \"hi\" \\ there")"},
        {.text = "Hex file error !\n\r\t\b\f", .json = R"("Hex file error !\n\r\t\b\f")"},
        {.text = std::string("a\0b\x1f\x7f", 5), .json = R"("a\u0000b\u001f\u007f")"},
        {.text = "m\xc3\xa4rz \xe2\x82\xac \xf0\x9f\x94\xa5",
         .json = "\"m\xc3\xa4rz \xe2\x82\xac \xf0\x9f\x94\xa5\""},
        {.text = "b\xe4r.hex", .json = R"("b\ufffdr.hex")"},          // Latin-1 name
        {.text = "\xc0\xaf", .json = R"("\ufffd\ufffd")"},            // overlong "/"
        {.text = "\xed\xa0\x80", .json = R"("\ufffd\ufffd\ufffd")"},  // a surrogate
        {.text = "cut \xe2\x82", .json = R"("cut \ufffd\ufffd")"},    // cut short
    };
    for (const auto& c : cases) {
        // The comparison pins the exact escapes; the parser then confirms that they are JSON, so a
        // slip made both in the table and in the code does not pass.
        EXPECT_EQ(cli::JsonString(c.text), c.json);
        EXPECT_TRUE(json::accept(cli::JsonString(c.text))) << c.json;
    }
}

TEST(RecordText, CsvFieldsAndUtcTimes) {
    // Blanks and '!' need no quotes, so the usual result texts stay bare. A comma, a quote or a
    // line break puts the field in quotes, and a quote inside is doubled.
    EXPECT_EQ(cli::CsvField("All OK !"), "All OK !");
    EXPECT_EQ(cli::CsvField("line 6, word 0x0018"), "\"line 6, word 0x0018\"");
    EXPECT_EQ(cli::CsvField("a \"b\"\nc"), "\"a \"\"b\"\"\nc\"");
    // A line break alone is quoted too, or the field would end the row.
    EXPECT_EQ(cli::CsvField("Writing error !\nline 3"), "\"Writing error !\nline 3\"");
    // A carriage return by itself counts as a line break as well.
    EXPECT_EQ(cli::CsvField("Writing error !\rline 3"), "\"Writing error !\rline 3\"");
    using std::chrono::system_clock;
    // The milliseconds keep their three digits even when zero. Times of one width sort as text in
    // the order of time, which the record test below uses.
    EXPECT_EQ(cli::UtcTime(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
    // 2024-02-29 23:59:59.999, a leap day.
    EXPECT_EQ(cli::UtcTime(system_clock::time_point{std::chrono::milliseconds(1709251199999)}),
              "2024-02-29T23:59:59.999Z");
}

// The empty text is hashed as padding alone, and "abc" fits one block with its padding.
TEST(RecordText, Sha256OfKnownTexts) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first block.
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// The short name is the chain of USB ports between "usb-0:" or "usbv2-0:" and the interface at the
// end. A path without such a part is returned whole, and an empty one stays empty.
TEST(Slots, ShortNamesAndNamesOfOwn) {
    EXPECT_EQ(cli::ShortSlot("pci-0000:00:14.0-usb-0:1.4.2:1.0"), "1.4.2");
    EXPECT_EQ(cli::ShortSlot("pci-0000:00:14.0-usbv2-0:3:1.0"), "3");
    EXPECT_EQ(cli::ShortSlot("platform-serial8250"), "platform-serial8250");
    EXPECT_EQ(cli::ShortSlot(""), "");
    // One entry is keyed by the short name and one by the whole path, the latter with blanks
    // around its '='.
    const cli::SlotNames names(
        "[Setup]\nPort=COM1\n[Slots]\n1.4.2=Slot 3\n"
        "pci-0000:00:14.0-usb-0:2:1.0 = left socket\n");
    // Found by its short name, 1.4.2; the next is found by its whole path, without the blanks
    // around the name but with the one inside it.
    EXPECT_EQ(names.Name("pci-0000:00:14.0-usb-0:1.4.2:1.0"), "Slot 3");
    EXPECT_EQ(names.Name("pci-0000:00:14.0-usb-0:2:1.0"), "left socket");
    // A slot with no entry falls back to its short name, and an adapter with no path gets no name
    // at all.
    EXPECT_EQ(names.Name("pci-0000:00:14.0-usb-0:1.4.3:1.0"), "1.4.3");
    EXPECT_EQ(names.Name(""), "");
}

TEST(Slots, PatternsTakeAdaptersByAnyOfTheirNames) {
    // The names differ in a way that matters here: byPath ends in "-port0" while idPath does not,
    // so the last pattern taken below can match by the former alone.
    SerialPortInfo ft;
    ft.kind = PortKind::UsbSerial;
    ft.node = "/tmp/ttyPIC0";
    ft.byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    ft.byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0";
    ft.idPath = "pci-0000:00:14.0-usb-0:1.2:1.0";
    ft.vendorId = "0403";
    ft.productId = "6001";
    ft.serial = "A50285BI";
    // In turn: the word for all, the node, its base name with a wildcard, a part of the by-id
    // name, the serial number, the USB ids whole and with a wildcard, the short slot, and the
    // by-path name without its directory.
    for (const char* taken : {"all", "/tmp/ttyPIC0", "ttyPIC*", "*FT232R*", "A50285BI", "0403:6001",
                              "0403:*", "1.2", "pci-*-usb-0:1.2:1.0-port0"})
        EXPECT_TRUE(cli::PortMatches(taken, ft)) << taken;
    // A pattern has to cover a whole name: "A5028" is just the start of the serial number and
    // takes nothing. A lone ":" is not a pair of USB ids that fits any adapter.
    for (const char* left : {"ttyPIC1*", "1a86:7523", "1.3", "A5028", ":"})
        EXPECT_FALSE(cli::PortMatches(left, ft)) << left;
}

// Fills what the arrivals test varies and leaves the other fields at their defaults. Two adapters
// with the same node but another serial number or path stand for one device whose description has
// changed.
SerialPortInfo Adapter(const std::string& node, const std::string& serial,
                       const std::string& idPath) {
    SerialPortInfo port;
    port.kind = PortKind::UsbSerial;
    port.node = node;
    port.serial = serial;
    port.idPath = idPath;
    return port;
}

// Time is passed in, not read from a clock, so the settle time of 150 ms is tested without
// sleeping and to the millisecond.
TEST(Arrivals, ANewAdapterStartsOnceItsDescriptionHoldsAndWithItsLastOne) {
    using Clock = cli::Arrivals::Clock;
    const SerialPortInfo before = Adapter("/dev/ttyUSB0", "OLD", "pci-0000:00:14.0-usb-0:1:1.0");
    // As the kernel shows it before udev has read its ids and named its path.
    const SerialPortInfo bare = Adapter("/dev/ttyUSB1", "", "");
    const SerialPortInfo whole =
        Adapter("/dev/ttyUSB1", "A50285BI", "pci-0000:00:14.0-usb-0:2:1.0");
    const SerialPortInfo other = Adapter("/dev/ttyACM0", "E661", "pci-0000:00:14.0-usb-0:3:1.0");
    // The ports handed over here were plugged in before the watch began and are not started as
    // long as they stay.
    cli::Arrivals arrivals({before}, 150ms);
    EXPECT_EQ(arrivals.LeftAlone(), 1u);
    // The steps share one Arrivals object and build on each other, so their order and times
    // matter. The bare sight at 1000 ms is followed by a change at 1100 ms, which begins the
    // settle time anew: at 1200 ms only 100 ms have passed, at 1250 ms the full 150 ms.
    const struct {
        const char* name;
        std::chrono::milliseconds at;
        std::vector<SerialPortInfo> present;
        // Nodes that may not be opened yet. Such a port is held back even after its settle time,
        // and starts at the first look that finds it ready: /dev/ttyACM0 is first seen at 3000 ms
        // and waits until 3600 ms.
        std::vector<std::string> notReady;
        // Nodes whose board is still being worked on. A port plugged again under such a node is
        // not started. Its settle time does not run meanwhile: /dev/ttyUSB1 is back at 4100 ms and
        // free at 4400 ms, yet it does not start in that look but in the one at 4600 ms.
        std::vector<std::string> busy;
        std::vector<std::string> started;  // "node serial"
    } steps[] = {
        {.name = "one there before",
         .at = 0ms,
         .present = {before},
         .notReady = {},
         .busy = {},
         .started = {}},
        {.name = "first sight, bare",
         .at = 1000ms,
         .present = {before, bare},
         .notReady = {},
         .busy = {},
         .started = {}},
        {.name = "udev has done its part",
         .at = 1100ms,
         .present = {before, whole},
         .notReady = {},
         .busy = {},
         .started = {}},
        {.name = "the settle time after the bare sight",
         .at = 1200ms,
         .present = {before, whole},
         .notReady = {},
         .busy = {},
         .started = {}},
        {.name = "the settle time after the change",
         .at = 1250ms,
         .present = {before, whole},
         .notReady = {},
         .busy = {},
         .started = {"/dev/ttyUSB1 A50285BI"}},
        {.name = "started once",
         .at = 2000ms,
         .present = {before, whole},
         .notReady = {},
         .busy = {},
         .started = {}},
        {.name = "a node not yet to be opened",
         .at = 3000ms,
         .present = {whole, other},
         .notReady = {"/dev/ttyACM0"},
         .busy = {},
         .started = {}},
        {.name = "still not",
         .at = 3500ms,
         .present = {whole, other},
         .notReady = {"/dev/ttyACM0"},
         .busy = {},
         .started = {}},
        {.name = "now it may",
         .at = 3600ms,
         .present = {whole, other},
         .notReady = {},
         .busy = {},
         .started = {"/dev/ttyACM0 E661"}},
        {.name = "all pulled, the first still running",
         .at = 4000ms,
         .present = {},
         .notReady = {},
         .busy = {"/dev/ttyUSB1"},
         .started = {}},
        {.name = "plugged again while its board runs",
         .at = 4100ms,
         .present = {whole, before},
         .notReady = {},
         .busy = {"/dev/ttyUSB1"},
         .started = {}},
        {.name = "a pulled one plugged again is new",
         .at = 4300ms,
         .present = {whole, before},
         .notReady = {},
         .busy = {"/dev/ttyUSB1"},
         .started = {"/dev/ttyUSB0 OLD"}},
        {.name = "its board ended",
         .at = 4400ms,
         .present = {whole, before},
         .notReady = {},
         .busy = {},
         .started = {}},
        {.name = "then it is new too",
         .at = 4600ms,
         .present = {whole, before},
         .notReady = {},
         .busy = {},
         .started = {"/dev/ttyUSB1 A50285BI"}},
    };
    // The returned function keeps a reference to the list, not a copy, so the list must outlive
    // it. The steps do; a temporary list would not.
    const auto in = [](const std::vector<std::string>& nodes) {
        return [&nodes](const std::string& node) {
            return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
        };
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto notReady = in(step.notReady);
        // The first function says which nodes are busy, the second which may be opened, hence the
        // negation of the step's list.
        const auto started =
            arrivals.Look(step.present, Clock::time_point{} + step.at, in(step.busy),
                          [&](const std::string& node) { return !notReady(node); });
        std::vector<std::string> texts;
        // With the serial number in the text, a port started with its early, bare description
        // would show as "/dev/ttyUSB1 " and fail.
        for (const auto& port : started) texts.push_back(port.node + " " + port.serial);
        // The whole lists are compared, so a port started too early or a second time fails as well
        // as one left out.
        EXPECT_EQ(texts, step.started);
    }
}

// The pace comes from the times given to Written; what is left comes from the arguments, the
// records so far and the percentage they make. The two need not agree in this test: further down
// twelve records are timed while ten are passed.
TEST(Eta, MovingAverageOfTheTimePerRecord) {
    cli::RecordEta eta;
    const auto t0 = cli::RecordEta::Clock::time_point{};
    eta.Written(t0);
    // A pace needs the time between two records, so after the first one the result is empty, not
    // zero.
    EXPECT_FALSE(eta.SecondsLeft(1, 10)) << "one record gives no pace";
    eta.Written(t0 + 1s);
    // Two records at 20 %: eight to come at a second each.
    EXPECT_NEAR(*eta.SecondsLeft(2, 20), 8.0, 1e-9);
    EXPECT_EQ(eta.Text(2, 20), "ETA 8 s");
    // A slow first record weighs only until newer ones push it out.
    for (int i = 2; i < 12; ++i) eta.Written(t0 + 1s + (i - 1) * 100ms);
    EXPECT_NEAR(*eta.SecondsLeft(10, 50), 1.0, 1e-6);
    // At 100 % no records are left, so the product is exactly zero whatever the pace.
    EXPECT_EQ(*eta.SecondsLeft(10, 100), 0.0);
}

// To the nearest second: a fifth of a second left is not a second.
TEST(Eta, TextIsTheNearestWholeSecond) {
    const struct {
        std::chrono::milliseconds perRecord;
        const char* text;
    } cases[] = {
        {.perRecord = 100ms, .text = "ETA 0 s"},  // 0.2 s left
        {.perRecord = 700ms, .text = "ETA 1 s"},  // 1.4 s
        {.perRecord = 800ms, .text = "ETA 2 s"},  // 1.6 s
    };
    for (const auto& c : cases) {
        // A fresh object for each case, or the gaps of the case before would enter the average.
        cli::RecordEta eta;
        const auto t0 = cli::RecordEta::Clock::time_point{};
        eta.Written(t0);
        eta.Written(t0 + c.perRecord);
        // Two records at 50 %: two more to come.
        EXPECT_EQ(eta.Text(2, 50), c.text) << c.perRecord.count() << " ms a record";
    }
}

// --- tervolt-cli with a record ---

TargetBehaviour Refusing(unsigned after) {
    TargetBehaviour b;
    b.wrongReplyAfter = after;
    return b;
}

// One run for each way a board can end, and for each the log must hold exactly one line, with all
// its fields even when nothing was written.
TEST(JigRecord, EachEndingIsALineWithItsFields) {
    TargetBehaviour timeout;
    // Far more probes than a search can send, so the target stays silent until --search-timeout
    // ends the run.
    timeout.ignoreProbes = 1000000;
    const struct {
        const char* name;
        TargetBehaviour target;
        bool vanish;
        std::vector<std::string> extra;
        int status;
        // Left empty where the text is not checked, as in the vanished case.
        std::string result;
        std::size_t records;
        // An empty string is found in any text, so the "all OK" case accepts whatever the reason
        // says.
        std::string reason;  // a part of it
    } cases[] = {
        {.name = "all OK",
         .target = {},
         .vanish = false,
         .extra = {},
         .status = 0,
         .result = "All OK !",
         .records = 5,
         .reason = ""},
        {.name = "refused write",
         .target = Refusing(2),
         .vanish = false,
         .extra = {},
         .status = 1,
         .result = "Writing error !",
         .records = 2,
         .reason = "refused by the bootloader, reply E4 E7"},
        {.name = "timeout",
         .target = timeout,
         .vanish = false,
         .extra = {"--search-timeout", "0.5"},
         .status = 3,
         .result = "Timeout of communication !",
         .records = 0,
         .reason = "the bootloader did not answer"},
        {.name = "vanished",
         .target = {},
         .vanish = true,
         .extra = {},
         .status = 1,
         .result = "",
         .records = 0,
         .reason = "device went away"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTarget target(c.target);
        if (c.vanish)
            target.OnCommand([&](const ReceivedCommand& r) {
                // The device goes at the first probe, before any write, which is why this case
                // expects no records.
                if (r.command == kProbeCommand)
                    target.Vanish();
            });
        TempDir dir;
        std::vector<std::string> args{
            "--port", target.DevicePath(), "--log", dir.File("r.jsonl"), "--no-eeprom", kExample};
        // The extra options come after the file name, so this also relies on options being taken
        // there.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = Cli(dir, args);
        EXPECT_EQ(run.end.status, c.status) << run.output << run.errors;
        const auto lines = JsonLines(ReadAll(dir.File("r.jsonl")));
        // ASSERT, not EXPECT: the code below reads lines[0], which must exist.
        ASSERT_EQ(lines.size(), 1u) << ReadAll(dir.File("r.jsonl"));
        const json& line = lines[0];
        // On a const object operator[] requires the key to be there, so the fields are looked for
        // first, and a missing one is told by name.
        for (const char* field :
             {"started", "ended", "slot", "device", "serial", "usb", "file", "sha256", "speed",
              "eeprom", "try", "records", "bytes", "seconds", "result", "status", "reason"})
            EXPECT_TRUE(line.contains(field)) << field;
        EXPECT_EQ(line["device"], target.DevicePath());
        // The name without its directory, although the run was given the whole path; the digest
        // below tells which contents were written.
        EXPECT_EQ(line["file"], "blink877a.hex");
        EXPECT_EQ(line["sha256"], FileSha256(kExample));
        // The speed is a string in the record, while eeprom is a boolean and the try a number.
        EXPECT_EQ(line["speed"], "19200");
        EXPECT_EQ(line["eeprom"], false);
        EXPECT_EQ(line["try"], 1);
        EXPECT_EQ(line["status"], c.status);
        EXPECT_EQ(line["records"], c.records);
        if (!c.result.empty()) {
            EXPECT_EQ(line["result"], c.result);
        }
        EXPECT_NE(line["reason"].get<std::string>().find(c.reason), std::string::npos)
            << line["reason"];
        // Both are UTC in one fixed format, so comparing them as text compares the times.
        EXPECT_LE(line["started"].get<std::string>(), line["ended"].get<std::string>());
        EXPECT_EQ(line["started"].get<std::string>().back(), 'Z');
    }
}

TEST(JigRecord, CancelledIsALineToo) {
    TargetBehaviour slow;
    // 80 records at 40 ms each take at least 3.2 s, which leaves time for the signal to arrive
    // during the writing.
    slow.replyDelay = 40ms;
    VirtualTarget target(slow);
    TempDir dir;
    const std::string file = dir.Write("big.hex", ProgramFile(80));
    // Started as a child instead of run to its end, since the test has to signal it midway.
    ChildProcess cli({{test::CliPath(), "--port", target.DevicePath(), "--log", dir.File("r.csv"),
                       "--log-format", "csv", file},
                      dir.Path(),
                      false});
    // Waits for what the target has received, not for a fixed time, so a slow machine does not get
    // its signal too early.
    ASSERT_TRUE(target.WaitFor([](const auto& r) { return r.size() >= 4; }, 20s));
    cli.Signal(SIGINT);
    const auto end = cli.Wait(20s);
    // 130 is 128 plus the number of SIGINT, 2, as shells report it.
    EXPECT_EQ(end.status, 130) << cli.Output();
    const auto lines = Lines(ReadAll(dir.File("r.csv")));
    // The new file gets its line of column names and then the one row of the cancelled board.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("started,ended,slot,device", 0), 0u) << lines[0];
    // The result and the status are found as neighbouring fields; the text has no comma, so it is
    // not quoted.
    EXPECT_NE(lines[1].find(",Cancel of writing !,130,"), std::string::npos) << lines[1];
}

// SIGKILL cannot be caught, so the program has no chance to finish or tidy its log. The file must
// therefore be whole at the moment of the kill, with nothing of the unfinished board in it.
TEST(JigRecord, AKilledRunLeavesOnlyWholeLines) {
    TempDir dir;
    const std::string log = dir.File("r.jsonl");
    {
        VirtualTarget first;
        // A finished run first, so that the log has a line the killed run could damage.
        ASSERT_EQ(Cli(dir, {"--port", first.DevicePath(), "--log", log, kExample}).end.status, 0);
    }
    TargetBehaviour slow;
    slow.replyDelay = 40ms;
    VirtualTarget target(slow);
    const std::string file = dir.Write("big.hex", ProgramFile(80));
    ChildProcess cli(
        {{test::CliPath(), "--port", target.DevicePath(), "--log", log, file}, dir.Path(), false});
    ASSERT_TRUE(target.WaitFor([](const auto& r) { return r.size() >= 4; }, 20s));
    cli.Signal(SIGKILL);
    // The log is read after the process has ended, when nothing more can be added to it.
    cli.Wait(20s);
    const std::string text = ReadAll(log);
    // back() needs a text that is not empty, so this has to stop the test.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto lines = JsonLines(text);  // throws on half a line
    EXPECT_EQ(lines.size(), 1u) << "the board under way is the one lost";
}

// A log is appended to a regular file, or to a new one: anything else is
// refused before the port opens, the same file under another name included.
// (A FIFO with no reader held the run at its open forever; /dev/full took
// the record without a word; the HEX file took a JSON line into it.)
TEST(JigRecord, ALogThatIsNoRegularFileOrTheHexFileIsAUsageError) {
    TempDir dir;
    // A copy, so that a run that did write into its HEX file would spoil this one and not the
    // example in the source tree.
    const std::string hex = dir.Write("app.hex", test::ReadFile(kExample));
    // Opening a FIFO for writing blocks while nobody reads it, so the kind of file has to be known
    // before such an open.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    // A hard link: another name for the same file, which comparing the paths would not show.
    ASSERT_EQ(::link(hex.c_str(), dir.File("same.hex").c_str()), 0);
    const struct {
        const char* option;
        std::string path;
        std::string says;
    } cases[] = {
        {.option = "--log", .path = "/dev/full", .says = "--log /dev/full: is not a regular file"},
        {.option = "--log",
         .path = dir.File("fifo"),
         .says = "--log " + dir.File("fifo") + ": is not a regular file"},
        {.option = "--log", .path = dir.Path(), .says = "--log " + dir.Path() + ": is a directory"},
        {.option = "--log", .path = "app.hex", .says = "--log app.hex is the HEX file itself"},
        {.option = "--log",
         .path = dir.File("same.hex"),
         .says = "--log " + dir.File("same.hex") + " is the HEX file itself"},
        {.option = "--monitor-log",
         .path = dir.File("fifo"),
         .says = "--monitor-log " + dir.File("fifo") + ": is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        VirtualTarget target;
        std::vector<std::string> args{"--port", target.DevicePath(), c.option, c.path, hex};
        if (std::string(c.option) == "--monitor-log")
            args.insert(args.begin(), "--monitor");
        const auto run = Cli(dir, args);
        // A run stuck at opening the FIFO would show here, ended by the time limit.
        EXPECT_FALSE(run.end.timedOut);
        EXPECT_EQ(run.end.status, 2) << run.errors;
        // The whole of stderr is compared, so a further message would fail too.
        EXPECT_EQ(run.errors, "tervolt-cli: " + c.says + "\nTry 'tervolt-cli --help'.\n");
        EXPECT_TRUE(target.Commands().empty()) << "nothing may reach the board";
    }
    // After all the cases the HEX file still has the bytes it was copied with.
    EXPECT_EQ(test::ReadFile(hex), test::ReadFile(kExample));
}

// A record that cannot be written (here the file-size limit stands in for
// a full disk: the line is cut where the disk ran out) is told, and the run
// fails although its board is written; the next record starts a line of
// its own, so every whole line still parses.
TEST(JigRecord, ARecordCutShortIsToldAndTheNextStartsALineOfItsOwn) {
    TempDir dir;
    const std::string log = dir.File("r.jsonl");
    // Writes one board with a limit on the size of the files the program may write; 0 sets no
    // limit. The target is new for each call and the log is shared, so the three runs append to
    // the same file.
    const auto writeBoard = [&](std::uint64_t fileSizeLimit, std::vector<std::string> extra) {
        VirtualTarget target;
        std::vector<std::string> argv{test::CliPath(), "--port", target.DevicePath(),
                                      "--log",         log,      kExample};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto run = test::RunToEnd({.argv = argv,
                                   .cwd = dir.Path(),
                                   .separateErrors = true,
                                   .fileSizeLimit = fileSizeLimit},
                                  60s);
        EXPECT_EQ(target.EndCount(), 1u) << "the board is written all the same";
        return run;
    };
    ASSERT_EQ(writeBoard(0, {}).end.status, 0);
    // Measured, because the length of a line depends on the paths in it. The limit below then
    // leaves room for half a line more: with a first line of 400 bytes it is 600, and the second
    // record is cut after 200.
    const std::size_t firstLine = ReadAll(log).size();

    const auto cut = writeBoard(firstLine + firstLine / 2, {"--format", "jsonl"});
    EXPECT_EQ(cut.end.status, 1) << cut.errors;
    EXPECT_NE(cut.errors.find("tervolt-cli: warning: --log " + log + ": the record of "),
              std::string::npos)
        << cut.errors;
    EXPECT_NE(cut.errors.find("(try 1) was not written: File too large\n"), std::string::npos)
        << cut.errors;
    // The limit struck the log, not the event stream, which must still parse to its end.
    const auto events = JsonLines(cut.output);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "summary");
    // The board itself counts as OK; the status is 1 because its record was lost.
    EXPECT_EQ(events.back()["ok"], 1);
    EXPECT_EQ(events.back()["status"], 1) << "the summary agrees with the exit status";
    // The file is filled up to the limit: the part that fitted stays in it.
    EXPECT_EQ(ReadAll(log).size(), firstLine + firstLine / 2);

    ASSERT_EQ(writeBoard(0, {}).end.status, 0);
    const auto lines = Lines(ReadAll(log));
    // Three lines, since the next run ends the cut line before it appends its own record.
    // Otherwise the two would run together and the good record would be lost with the bad one.
    ASSERT_EQ(lines.size(), 3u) << ReadAll(log);
    EXPECT_EQ(json::parse(lines[0])["result"], "All OK !");
    EXPECT_FALSE(json::accept(lines[1])) << "the line that was cut";
    // The cut line is the start of a record, so the part already written was neither removed nor
    // overwritten.
    EXPECT_EQ(lines[1].rfind("{\"started\":", 0), 0u) << lines[1];
    EXPECT_EQ(json::parse(lines[2])["result"], "All OK !");
}

TEST(JigRetries, ARefusedWriteIsWrittenAgainFromTheReset) {
    VirtualTarget target(Refusing(4));  // the fifth write is refused...
    target.OnCommand([&](const ReceivedCommand& r) {
        // Back to the default behaviour, so the second try finds a target that takes everything.
        if (r.command == kWriteCommand && !r.accepted)
            target.SetBehaviour({});  // ...once
    });
    TempDir dir;
    const auto run = Cli(dir, {"--port", target.DevicePath(), "--retries", "2", "--log",
                               dir.File("r.jsonl"), "--no-eeprom", kExample});
    EXPECT_EQ(run.end.status, 0) << run.output << run.errors;
    const auto lines = JsonLines(ReadAll(dir.File("r.jsonl")));
    // The log has a line for each try, not one for each board.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["try"], 1);
    EXPECT_EQ(lines[0]["result"], "Writing error !");
    EXPECT_EQ(lines[1]["try"], 2);
    EXPECT_EQ(lines[1]["result"], "All OK !");
    EXPECT_EQ(lines[1]["records"], 5);
    EXPECT_EQ(target.EndCount(), 1u);
    // The refused fifth packet counts as received, so the first try has five. The second sends all
    // five from the start instead of going on at the refused one.
    EXPECT_EQ(target.WritePackets().size(), 5u + 5u) << "the whole file again";
}

// --retries counts the tries after the first, so 2 allows three in all.
TEST(JigRetries, AlwaysRefusedIsTriedThreeTimesThenFails) {
    VirtualTarget target(Refusing(4));
    TempDir dir;
    const auto run = Cli(dir, {"--port", target.DevicePath(), "--retries", "2", "--log",
                               dir.File("r.jsonl"), kExample});
    EXPECT_EQ(run.end.status, 1) << run.output << run.errors;
    const auto lines = JsonLines(ReadAll(dir.File("r.jsonl")));
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i]["try"], i + 1);
        EXPECT_EQ(lines[i]["status"], 1);
    }
}

TEST(JigRetries, ARefusedEndCommandIsNotAcknowledgedAndTriedAgain) {
    TargetBehaviour refusedEnd;
    // The writes are accepted and only the closing command is answered wrongly. Data written
    // without that acknowledgement does not count as a success.
    refusedEnd.endReply = ReplyMode::Wrong;
    VirtualTarget target(refusedEnd);
    target.OnCommand([&](const ReceivedCommand& r) {
        if (r.command == kEndCommand)
            target.SetBehaviour({});
    });
    TempDir dir;
    const auto run = Cli(dir, {"--port", target.DevicePath(), "--retries", "1", "--log",
                               dir.File("r.jsonl"), kExample});
    EXPECT_EQ(run.end.status, 0) << run.output << run.errors;
    EXPECT_EQ(JsonLines(ReadAll(dir.File("r.jsonl"))).size(), 2u);
    EXPECT_EQ(target.EndCount(), 2u);
}

// Pulled out during its writing, a board is no better for another try: the
// next one would only find the port gone.
TEST(JigRetries, ABoardPulledDuringItsWritingIsNotTriedAgain) {
    TargetBehaviour slow;
    slow.replyDelay = 20ms;
    VirtualTarget target(slow);
    target.OnCommand([&](const ReceivedCommand& r) {
        // The second of twenty writes: the board is certainly being written, with most of the file
        // still to come.
        if (r.command == kWriteCommand && target.WritePackets().size() == 2)
            target.Vanish();
    });
    TempDir dir;
    const auto run = Cli(dir, {"--port", target.DevicePath(), "--retries", "2", "--log",
                               dir.File("r.jsonl"), dir.Write("big.hex", ProgramFile(20))});
    EXPECT_EQ(run.end.status, 1) << run.output << run.errors;
    const auto lines = JsonLines(ReadAll(dir.File("r.jsonl")));
    // One line although --retries 2 would allow three tries.
    ASSERT_EQ(lines.size(), 1u) << ReadAll(dir.File("r.jsonl"));
    EXPECT_EQ(lines[0]["try"], 1);
    EXPECT_EQ(lines[0]["status"], 1);
    EXPECT_NE(lines[0]["reason"].get<std::string>().find("device went away"), std::string::npos)
        << lines[0]["reason"];
    EXPECT_EQ(run.output.find("try 2"), std::string::npos) << run.output;
}

// Ctrl-C during the writing, as a CI job reading the events sees it: the
// try's result is the cancel, it is not tried again, and the summary counts
// it as cancelled, not failed.
TEST(JigEvents, CtrlCDuringWritingIsACancelledResultAndSummary) {
    TargetBehaviour slow;
    slow.replyDelay = 40ms;
    VirtualTarget target(slow);
    TempDir dir;
    const std::string file = dir.Write("big.hex", ProgramFile(80));
    ChildProcess cli({.argv = {test::CliPath(), "--port", target.DevicePath(), "--format", "jsonl",
                               "--retries", "2", "--log", dir.File("r.jsonl"), file},
                      .cwd = dir.Path(),
                      .separateErrors = true});
    // The match is on the raw text, so it depends on "slot" following "event" in the line. The
    // first record event shows that the writing has begun, and the signal is sent only then.
    ASSERT_TRUE(cli.WaitForOutput(R"("event":"record","slot")", 20s)) << cli.Output();
    cli.Signal(SIGINT);
    const auto end = cli.Wait(20s);
    EXPECT_EQ(end.status, 130) << cli.Output() << cli.Errors();
    const auto events = JsonLines(cli.Output());
    std::vector<json> results;
    for (const auto& e : events)
        if (e["event"] == "result")
            results.push_back(e);
    // One result in spite of --retries 2: a cancel ends the board, it does not use up a try.
    ASSERT_EQ(results.size(), 1u) << cli.Output();
    EXPECT_EQ(results[0]["result"], "Cancel of writing !");
    EXPECT_EQ(results[0]["status"], 130);
    ASSERT_FALSE(events.empty());
    const json& summary = events.back();
    EXPECT_EQ(summary["event"], "summary");
    // The one board is counted once, as cancelled, and the counts of ok and failed stay at zero.
    EXPECT_EQ(summary["boards"], 1);
    EXPECT_EQ(summary["ok"], 0);
    EXPECT_EQ(summary["failed"], 0);
    EXPECT_EQ(summary["cancelled"], 1);
    EXPECT_EQ(summary["status"], 130);
    EXPECT_EQ(JsonLines(ReadAll(dir.File("r.jsonl"))).size(), 1u);
}

TEST(JigEvents, OneBoardsEventsInTheirOrder) {
    TargetBehaviour late;
    late.ignoreProbes = 15;  // a search of more than a second
    VirtualTarget target(late);
    TempDir dir;
    const auto run = Cli(dir, {"--port", target.DevicePath(), "--format", "jsonl", kExample});
    EXPECT_EQ(run.end.status, 0) << run.errors;
    const auto events = JsonLines(run.output);
    std::vector<std::string> names;
    for (const auto& e : events) {
        EXPECT_EQ(e["v"], 1);
        // Repeated events in a row are noted once, so five records or several search events make
        // one name each and the order can be compared whatever the timing.
        if (names.empty() || names.back() != e["event"])
            names.push_back(e["event"]);
    }
    const std::vector<std::string> expected{"board",  "info", "search", "info",
                                            "record", "info", "result", "summary"};
    EXPECT_EQ(names, expected) << run.output;
    std::size_t searchSeconds = 0, records = 0;
    for (const auto& e : events) {
        // The comparison adds 1 for a search event and 0 for another.
        searchSeconds += e["event"] == "search";
        if (e["event"] == "record") {
            // The count in the events must run 1, 2, 3 without a gap or a repeat.
            EXPECT_EQ(e["records"], ++records);
            // The key is there from the first record on, when there is no pace yet to reckon an
            // ETA from.
            EXPECT_TRUE(e.contains("percent") && e.contains("eta"));
        }
    }
    EXPECT_GE(searchSeconds, 2u) << "the start and each second after";
    EXPECT_EQ(records, 5u);
    EXPECT_EQ(events.back()["ok"], 1);
    EXPECT_EQ(events.back()["status"], 0);
}

// A file refused before any board is still told on the stream: its box,
// then the summary of no boards with the exit status. (The stream was empty.)
TEST(JigEvents, ARefusedFileIsABoxAndASummary) {
    TempDir dir;
    const struct {
        std::string file;
        std::string box;
    } cases[] = {
        {.file = dir.Write("bad.hex", ":0400000001020304F3\r\n:00000001FF\r\n"),
         .box = "Hex file error !\n\rWrong checksum in line number 1 !"},
        {.file = dir.File("missing.hex"), .box = kNoFileBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        VirtualTarget target;
        const auto run = Cli(dir, {"--port", target.DevicePath(), "--format", "jsonl", c.file});
        EXPECT_EQ(run.end.status, 2) << run.errors;
        const auto events = JsonLines(run.output);
        // Exactly two: no board event comes before the summary, as the file is refused before the
        // port is used.
        ASSERT_EQ(events.size(), 2u) << run.output;
        EXPECT_EQ(events[0]["v"], 1);
        EXPECT_EQ(events[0]["event"], "box");
        EXPECT_EQ(events[0]["text"], c.box);
        EXPECT_EQ(events[1]["event"], "summary");
        EXPECT_EQ(events[1]["boards"], 0);
        EXPECT_EQ(events[1]["status"], 2);
        EXPECT_NE(run.errors.find("tervolt-cli: " + c.file + ": "), std::string::npos)
            << "stderr keeps its reason: " << run.errors;
        EXPECT_TRUE(target.Commands().empty());
    }
}

// Without --format the progress is plain text. One ETA in the output is enough here; its value
// depends on the timing and is covered by the Eta tests.
TEST(JigEvents, ProgressLinesCarryAnEta) {
    VirtualTarget target;
    TempDir dir;
    const auto run = Cli(dir, {"--port", target.DevicePath(), kExample});
    EXPECT_EQ(run.end.status, 0);
    EXPECT_NE(run.output.find("  ETA "), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tervolt
