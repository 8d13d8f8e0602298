// SPDX-License-Identifier: GPL-2.0-or-later
// Every pair of options that a mode could drop is either honoured as both
// say or refused as a usage error that names both: tervolt-cli as a program
// against virtual targets on pseudo-terminals.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run/repeat.h"
#include "engine/hex_record.h"
#include "tests/cli/child_process.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ChildProcess;
using test::TempDir;

std::string ProgramFile(int records) {
    std::string text;
    for (int r = 0; r < records; ++r)
        text += sim::HexRecord(static_cast<std::uint16_t>(r * 16), 0x00,
                               std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(r))) +
                "\r\n";
    return text + ":00000001FF\r\n";
}

// One JSON value for each line of the record. An empty file gives an empty vector, while a blank
// or broken line makes json::parse throw, which fails the calling test.
std::vector<json> Records(const std::string& path) {
    std::vector<json> lines;
    std::istringstream in(test::ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

// In a case's arguments: the first and second target's device, the record's
// path and the HEX file's.
constexpr const char* kPort = "@port";
// Placeholders are compared as whole strings, so this one is not mistaken for kPort although it
// starts with the same characters.
constexpr const char* kPort2 = "@port2";
constexpr const char* kLog = "@log";
constexpr const char* kFile = "@file";

// A usage error before anything happens: stderr names the pair, nothing is
// written to stdout, and no target hears a byte.
TEST(OptionPairsRefused, EachNamesBothOptions) {
    // Each row adds its arguments to a command line that is otherwise complete. The equals form
    // --format=jsonl is expected back in its spaced form, so names holds the wording of the
    // refusal and not a copy of the arguments.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> names;  // each in the one line of the refusal
    } cases[] = {
        {.args = {"--wait", "--monitor"}, .names = {"--wait", "--monitor"}},
        {.args = {"--wait", "--monitor-only"}, .names = {"--wait", "--monitor-only"}},
        {.args = {"--wait", "--info"}, .names = {"--wait", "--info"}},
        {.args = {"--monitor", "--format", "jsonl"}, .names = {"--monitor", "--format jsonl"}},
        {.args = {"--monitor-only", "--format=jsonl"},
         .names = {"--monitor-only", "--format jsonl"}},
        {.args = {"--repeat", "--format", "jsonl"}, .names = {"--repeat", "--format jsonl"}},
        {.args = {"--monitor", "--dry-run"}, .names = {"--monitor", "--dry-run"}},
        {.args = {"--monitor-only", "--info"}, .names = {"--monitor-only", "--info"}},
        {.args = {"--monitor", "--repeat"}, .names = {"--monitor", "--repeat"}},
        {.args = {"--dry-run", "--log", kLog}, .names = {"--dry-run", "--log"}},
        {.args = {"--info", "--log", kLog}, .names = {"--info", "--log"}},
        {.args = {"--dry-run", "--retries", "2"}, .names = {"--dry-run", "--retries"}},
        {.args = {"--info", "--retries", "1"}, .names = {"--info", "--retries"}},
        {.args = {"--dry-run", "--format", "jsonl"}, .names = {"--dry-run", "--format jsonl"}},
        {.args = {"--info", "--format", "jsonl"}, .names = {"--info", "--format jsonl"}},
        {.args = {"--part", "16f877a", "--part", "PIC16F873A"},
         .names = {"--part given twice", "'16f877a'", "'PIC16F873A'"}},
    };
    // One target, directory and HEX file serve all rows. That works because a refused run is
    // expected to leave them as they were.
    sim::VirtualTarget target;
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(3));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A real port and a readable file come first, so that a missing argument cannot be the
        // reason for the refusal.
        std::vector<std::string> argv{test::CliPath(), "--port", target.DevicePath(), file};
        // Only kLog is replaced here. The other placeholders would reach the program as plain
        // text, so a row in this table should not use them.
        for (const auto& arg : c.args) argv.push_back(arg == kLog ? dir.File("r.jsonl") : arg);
        // Standard error is kept apart from standard output, because the checks want the refusal
        // on one and nothing at all on the other.
        const auto run = test::RunToEnd({.argv = argv, .cwd = dir.Path(), .separateErrors = true});
        // 2 is the status of a usage error; a run that starts and then fails to write its record
        // ends with 1, as RepeatWithALogThatCannotBeWritten shows.
        EXPECT_EQ(run.end.status, 2) << run.output << run.errors;
        EXPECT_EQ(run.output, "");
        // Only the first line counts, so names that turn up in later help text do not satisfy the
        // row. Without a newline, find gives npos and the whole text is taken.
        const std::string first = run.errors.substr(0, run.errors.find('\n'));
        // rfind with position 0 can match only at the very start, which makes this a "starts with"
        // test.
        EXPECT_EQ(first.rfind("tervolt-cli: ", 0), 0u) << run.errors;
        for (const auto& name : c.names)
            EXPECT_NE(first.find(name), std::string::npos) << name << " in " << run.errors;
        EXPECT_TRUE(target.Commands().empty());
        // The refusal has to come before the record is opened, since even an empty file left
        // behind fails here.
        EXPECT_FALSE(std::filesystem::exists(dir.File("r.jsonl")));
    }
}

// What a run of an honoured pair leaves: the program's output, the targets
// and the record.
struct Seen {
    // The members are references to the test body's objects and to values made in the call to
    // check. They are good only until check returns, so a check must not keep them.
    const test::ChildEnd& end;
    const std::string& output;
    const sim::VirtualTarget& target;
    const sim::VirtualTarget& target2;
    const std::string& log;
};

// A key typed on the terminal once the output holds a text.
struct Step {
    std::string after;
    // Sent as written, control characters included: "\x14" is Ctrl-T. When the next key is a hex
    // digit the literal must be split, as in "\x14" "f", because C++ would read \x14f as one
    // escape. In "\x14q" the q ends the escape by itself.
    std::string keys;
};

// "All OK !", then the program's banner in the console that follows.
bool ConsoleAfterAllOk(const std::string& output) {
    // The second search starts where the first one matched, so a banner printed only before the
    // download's success does not count.
    const auto allOk = output.find("All OK !\n");
    return allOk != std::string::npos && output.find("app ready\r\n", allOk) != std::string::npos;
}

sim::TargetBehaviour WithBanner() {
    sim::TargetBehaviour b;
    b.program = sim::ProgramBehaviour{.banner = "app ready\r\n"};
    return b;
}

sim::TargetBehaviour RefusingOnce() {
    sim::TargetBehaviour b = WithBanner();
    // With three records the third write is the last data packet, so the first try fails after two
    // accepted writes and before any end command. The test body lifts the refusal once it has
    // happened; this setting alone does not.
    b.wrongReplyAfter = 2;  // the third write of the first try is refused
    return b;
}

struct HonouredPair {
    // Becomes the last part of the GoogleTest name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* id;    // the case's name in the suite
    const char* name;  // what it shows
    // The whole command line after the program's name. Unlike in the refused table nothing is
    // added, so a row must give its own kPort and kFile.
    std::vector<std::string> args;
    // Given to both targets, also when the row names only one port.
    sim::TargetBehaviour behaviour = {};
    std::vector<Step> steps = {};  // none: standard input is empty
    // Has no useful default: a row without a check would make the call throw
    // std::bad_function_call.
    std::function<void(const Seen&)> check;
    std::uint64_t fileSizeLimit = 0;  // a disk that fills up: none
};

// One table, each row a case of its own so that they run side by side.
const std::vector<HonouredPair>& HonouredPairs() {
    // Built on the first call, which is already made while the suite is registered during static
    // initialisation. A function-local static is ready then, whatever the order of other globals,
    // and references to its rows stay valid for the whole run.
    static const std::vector<HonouredPair> cases = {
        {.id = "RepeatWithLog",
         .name = "--repeat with --log: every board of the series a line",
         .args = {"--repeat", "--port", kPort, "--log", kLog, kFile},
         .steps = {{"Good: 1  Failed: 0\n", "\n"}, {"Good: 2  Failed: 0\n", "q\n"}},
         .check =
             [](const Seen& s) {
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 // The same virtual target plays both boards of the series. The newline after
                 // "Good: 1" starts the second one and q after "Good: 2" ends the run, hence two
                 // end commands and the same device in both lines.
                 EXPECT_EQ(s.target.EndCount(), 2u);
                 const auto lines = Records(s.log);
                 ASSERT_EQ(lines.size(), 2u);
                 for (const auto& line : lines) {
                     EXPECT_EQ(line["result"], "All OK !");
                     // Tries are counted for each board afresh, so the second board is at try 1
                     // again.
                     EXPECT_EQ(line["try"], 1);
                     EXPECT_EQ(line["device"], s.target.DevicePath());
                     EXPECT_EQ(line["records"], 3);
                 }
             }},
        {.id = "RepeatWithALogThatCannotBeWritten",
         .name = "--repeat with --log on a full disk: told, and the run's status says so",
         .args = {"--repeat", "--port", kPort, "--log", kLog, kFile},
         .steps = {{"Good: 1  Failed: 0\n", "q\n"}},
         .check =
             [](const Seen& s) {
                 // The limit of 10 bytes is shorter than any record line with these fields, so the
                 // write fails. The board itself is good and counted as good; only the exit status
                 // tells of the lost record.
                 EXPECT_EQ(s.end.status, 1) << s.output;
                 EXPECT_EQ(s.target.EndCount(), 1u) << "the board is written all the same";
                 EXPECT_NE(s.output.find(": the record of "), std::string::npos) << s.output;
                 EXPECT_NE(s.output.find("(try 1) was not written: File too large"),
                           std::string::npos)
                     << s.output;
             },
         .fileSizeLimit = 10},
        {.id = "RepeatWithRetries",
         .name = "--repeat with --retries: a refused board written again before the prompt",
         .args = {"--repeat", "--port", kPort, "--retries", "1", kFile},
         .behaviour = RefusingOnce(),
         .steps = {{"Good: 1  Failed: 0\n", "q\n"}},
         .check =
             [](const Seen& s) {
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 EXPECT_NE(s.output.find("Writing error !\n"), std::string::npos) << s.output;
                 EXPECT_NE(s.output.find(s.target.DevicePath() +
                                         ": try 2: written again from the reset\n"),
                           std::string::npos)
                     << s.output;
                 // The refused third packet is counted too. The second try starts again at the
                 // first record; going on from the refused one would give 3 + 1.
                 EXPECT_EQ(s.target.WritePackets().size(), 3u + 3u) << "the whole file again";
                 // The failed try stops before its end command, so only the second try adds to the
                 // count.
                 EXPECT_EQ(s.target.EndCount(), 1u);
             }},
        {.id = "MonitorWithLog",
         .name = "--monitor with --log: the download a line, then the console",
         .args = {"--monitor", "--port", kPort, "--log", kLog, kFile},
         .behaviour = WithBanner(),
         .check =
             [](const Seen& s) {
                 // The row has no steps, so no key is typed to leave the console; with empty
                 // standard input the run still has to end by itself and with status 0.
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 EXPECT_TRUE(ConsoleAfterAllOk(s.output)) << s.output;
                 const auto lines = Records(s.log);
                 ASSERT_EQ(lines.size(), 1u);
                 EXPECT_EQ(lines[0]["result"], "All OK !");
                 EXPECT_EQ(lines[0]["file"], "app.hex");
                 // A SHA-256 digest is 32 bytes, or 64 hex digits. Only the length is checked, not
                 // the value.
                 EXPECT_EQ(lines[0]["sha256"].get<std::string>().size(), 64u);
             }},
        {.id = "MonitorWithRetries",
         .name = "--monitor with --retries: written again, then the console",
         .args = {"--monitor", "--port", kPort, "--retries", "2", "--log", kLog, kFile},
         .behaviour = RefusingOnce(),
         .check =
             [](const Seen& s) {
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 EXPECT_NE(s.output.find("try 2: written again from the reset\n"),
                           std::string::npos)
                     << s.output;
                 EXPECT_TRUE(ConsoleAfterAllOk(s.output)) << s.output;
                 EXPECT_EQ(s.target.EndCount(), 1u);
                 const auto lines = Records(s.log);
                 // Each try has its own line, in order, the failed one included. The second retry
                 // that --retries 2 permits is not used, because try 2 succeeds.
                 ASSERT_EQ(lines.size(), 2u);
                 EXPECT_EQ(lines[0]["result"], "Writing error !");
                 EXPECT_EQ(lines[1]["try"], 2);
                 EXPECT_EQ(lines[1]["result"], "All OK !");
             }},
        {.id = "MonitorOnlyWithLog",
         .name = "--monitor-only with --log: Ctrl-T f is a try of the record",
         .args = {"--monitor-only", "--port", kPort, "--log", kLog, kFile},
         .behaviour = WithBanner(),
         .steps = {{"--- console on ",
                    "\x14"
                    "f"},
                   {"app ready\r\n", "\x14q"}},
         .check =
             [](const Seen& s) {
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 const auto lines = Records(s.log);
                 // The one line comes from the download started with Ctrl-T f; opening the console
                 // adds none.
                 ASSERT_EQ(lines.size(), 1u);
                 EXPECT_EQ(lines[0]["result"], "All OK !");
             }},
        {.id = "MonitorOfSeveralBoardsWithLog",
         .name = "--monitor with several --port and --log: each board a line",
         .args = {"--monitor", "--port", kPort, "--port", kPort2, "--log", kLog, kFile},
         .behaviour = WithBanner(),
         .check =
             [](const Seen& s) {
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 std::vector<std::string> devices;
                 for (const auto& line : Records(s.log)) {
                     EXPECT_EQ(line["result"], "All OK !");
                     devices.push_back(line["device"]);
                 }
                 // The order in which boards finish is not part of the promise, so both lists are
                 // sorted. Comparing whole lists also catches a board recorded twice or left out.
                 std::sort(devices.begin(), devices.end());
                 std::vector<std::string> both{s.target.DevicePath(), s.target2.DevicePath()};
                 std::sort(both.begin(), both.end());
                 EXPECT_EQ(devices, both);
             }},
        {.id = "MonitorWithVerbose",
         .name = "--monitor with --verbose: the reset timeline and the packets",
         .args = {"--monitor", "-v", "--port", kPort, kFile},
         .behaviour = WithBanner(),
         .check =
             [](const Seen& s) {
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 EXPECT_NE(s.output.find("Reset before the search: "), std::string::npos)
                     << s.output;
                 EXPECT_NE(s.output.find("line 1, word 0x0000: sent E3"), std::string::npos)
                     << s.output;
             }},
        {.id = "VerboseWithSeveralBoards",
         .name = "--verbose with several --port: each board's packets, led by its port",
         .args = {"-v", "--port", kPort, "--port", kPort2, kFile},
         .check =
             [](const Seen& s) {
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 // Both ports must lead a packet line of their own, since the lines of two boards
                 // can be mixed in one output.
                 for (const sim::VirtualTarget* t : {&s.target, &s.target2})
                     EXPECT_NE(s.output.find("tervolt-cli: " + t->DevicePath() +
                                             ": line 1, word 0x0000: sent E3 00 00 10"),
                               std::string::npos)
                         << s.output;
             }},
        {.id = "VerboseWithLog",
         .name = "--verbose with --log: the jig's board traced, led by its slot",
         .args = {"-v", "--port", kPort, "--log", kLog, kFile},
         .check =
             [](const Seen& s) {
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 EXPECT_NE(s.output.find("tervolt-cli: " + s.target.DevicePath() +
                                         ": end command after line 4: sent ED, reply E4"),
                           std::string::npos)
                     << s.output;
                 // One board, one line. Trace text that strayed into the record would make Records
                 // throw.
                 EXPECT_EQ(Records(s.log).size(), 1u);
             }},
        {.id = "ManualResetWithSeveralBoards",
         .name = "--reset-after manual with several --port: each board asks for its reset",
         .args = {"--reset-after", "manual", "--port", kPort, "--port", kPort2, kFile},
         .check =
             [](const Seen& s) {
                 // No key is typed in this row: the prompt asks for a reset on the board, and the
                 // run must go on without an answer on standard input.
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 for (const sim::VirtualTarget* t : {&s.target, &s.target2})
                     EXPECT_NE(s.output.find(t->DevicePath() + ": Press the target's reset now\n"),
                               std::string::npos)
                         << s.output;
             }},
        {.id = "ManualResetWithLog",
         .name = "--reset-after manual with --log: the jig's board asks for its reset",
         .args = {"--reset-after", "manual", "--port", kPort, "--log", kLog, kFile},
         .check =
             [](const Seen& s) {
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 EXPECT_NE(
                     s.output.find(s.target.DevicePath() + ": Press the target's reset now\n"),
                     std::string::npos)
                     << s.output;
                 // at(0) throws when the record is empty, which fails the case cleanly where [0]
                 // would be undefined behaviour.
                 EXPECT_EQ(Records(s.log).at(0)["result"], "All OK !");
             }},
        {.id = "QuietDryRun",
         .name = "--quiet with --dry-run: the report alone, no listing",
         .args = {"-q", "--dry-run", kFile},
         .check =
             [](const Seen& s) {
                 EXPECT_EQ(s.end.status, 0) << s.output;
                 EXPECT_EQ(s.output.find("line 1:"), std::string::npos) << s.output;
                 // The row gives neither a port nor --part, so the report must open with this
                 // remark, with nothing printed before it.
                 EXPECT_EQ(s.output.rfind("No part was given", 0), 0u) << s.output;
             }},
    };
    return cases;
}

// The parameter is a row's index in HonouredPairs(), which spares GoogleTest from copying or
// printing rows that hold lambdas.
class OptionPairs : public testing::TestWithParam<std::size_t> {};

TEST_P(OptionPairs, HonouredPairDoesWhatBothOptionsSay) {
    const HonouredPair& c = HonouredPairs()[GetParam()];
    SCOPED_TRACE(c.name);
    sim::VirtualTarget target(c.behaviour);
    sim::VirtualTarget target2(c.behaviour);
    if (c.behaviour.wrongReplyAfter)
        target.OnCommand([&](const sim::ReceivedCommand& r) {
            // The first refused write replaces the whole behaviour with WithBanner(), which
            // refuses nothing, so the next try gets through and the banner still follows. Only the
            // first target has this handler, so a row with RefusingOnce() should use one port.
            if (r.command == engine::kWriteCommand && !r.accepted)
                target.SetBehaviour(WithBanner());  // ...once
        });
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(3));
    std::vector<std::string> argv{test::CliPath()};
    // An argument that matches no placeholder is passed on unchanged.
    for (const auto& arg : c.args)
        argv.push_back(arg == kPort    ? target.DevicePath()
                       : arg == kPort2 ? target2.DevicePath()
                       : arg == kLog   ? dir.File("r.jsonl")
                       : arg == kFile  ? file
                                       : arg);
    // Declared after the targets and the directory, so it is destroyed before them, while the
    // devices and files it was given still exist. Standard input is a terminal only when the row
    // has keys to type.
    ChildProcess cli({.argv = argv,
                      .cwd = dir.Path(),
                      .inputTerminal = !c.steps.empty(),
                      .fileSizeLimit = c.fileSizeLimit});
    for (const auto& step : c.steps) {
        // Waiting for the text ties each key to the prompt it answers. On a timeout the assertion
        // leaves the test and shows the output so far.
        ASSERT_TRUE(cli.WaitForOutput(step.after, 30s)) << cli.Output();
        cli.Type(step.keys);
    }
    const auto end = cli.Wait(30s);
    // Checked before the row's own check, which reads a status that has meaning only for a child
    // that exited.
    ASSERT_TRUE(end.exited) << cli.Output();
    c.check({end, cli.Output(), target, target2, dir.File("r.jsonl")});
}

// The range is half open, from 0 to size() - 1, and follows the table's size, so a new row becomes
// a case without a change here.
INSTANTIATE_TEST_SUITE_P(Honoured, OptionPairs,
                         testing::Range<std::size_t>(0, HonouredPairs().size()),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                             return std::string(HonouredPairs()[param.param].id);
                         });

}  // namespace
}  // namespace tervolt
