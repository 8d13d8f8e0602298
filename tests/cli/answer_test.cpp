// SPDX-License-Identifier: GPL-2.0-or-later
// The program's answer as the run's verdict: tervolt-cli as a program
// against the virtual target playing the written program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/hex_record.h"
#include "tests/cli/child_process.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// The exit status when the chip was written but the program's answer failed the run: the expected
// text did not come in time, or a fail pattern did. It differs from 2, which the usage cases below
// expect.
constexpr int kNoAnswer = 4;

// Builds a small HEX file: record r holds eight bytes of value r at address 8 * r. With three
// records that is 0, 1 and 2, eight times each, at addresses 0, 8 and 16. The casts keep 8 bits of
// the value and 16 of the address, so the count must stay small for the records to remain
// distinct.
std::string ProgramFile(int records) {
    std::string text;
    for (int r = 0; r < records; ++r) {
        std::vector<std::uint8_t> data(8, static_cast<std::uint8_t>(r));
        text += sim::HexRecord(static_cast<std::uint16_t>(r * 8), 0x00, data) + "\r\n";
    }
    // The end-of-file record: no data, address 0, type 01 and the checksum FF, which brings the
    // sum of its bytes to 0 modulo 256.
    return text + ":00000001FF\r\n";
}

// A target that plays a program sending this banner once it is written. A piece of 3 breaks the
// banner up so that a word is split between reads; the other cases leave it at 0.
sim::TargetBehaviour Program(const std::string& banner, std::size_t piece = 0) {
    sim::TargetBehaviour b;
    b.program = sim::ProgramBehaviour{.banner = banner, .bannerPiece = piece};
    return b;
}

// Runs the program to its end for one board. The file goes last, after the case's own options, and
// the caller must have put app.hex into the directory first. The two output streams are kept apart
// because the tests check which of them a message went to.
test::RunResult RunCli(sim::VirtualTarget& target, const TempDir& dir,
                       std::vector<std::string> args) {
    std::vector<std::string> argv{test::CliPath(), "--port", target.DevicePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(dir.File("app.hex"));
    return test::RunToEnd({.argv = argv, .cwd = dir.Path(), .separateErrors = true}, 60s);
}

// One board, no console: the verdict alone after "All OK !", its own exit
// status, and the reason with the last lines the program sent.
TEST(CliAnswer, OneBoardsVerdict) {
    struct Case {
        const char* name;
        std::string banner;
        std::size_t piece;
        std::vector<std::string> args;
        int status;
        const char* shown;  // on stdout, or the first reason on stderr
    } cases[] = {
        {"banner met",
         "boot\r\nblink 1.0 ready\r\n",
         0,
         {"--expect", "ready"},
         0,
         "All OK !\nProgram answered: blink 1.0 ready\n"},
        {"split mid-word over several reads",
         "blink 1.0 ready\r\n",
         3,
         {"--expect", "ready"},
         0,
         "Program answered: blink 1.0 ready\n"},
        {"bare CR line ends",
         "boot\rv2 up\r",
         0,
         {"--expect", "up"},
         0,
         "Program answered: v2 up\n"},
        {"regular expression",
         "blink 12.7\r\n",
         0,
         {"--expect-re", "blink [0-9]+\\.[0-9]"},
         0,
         "Program answered: blink 12.7\n"},
        {"two in order",
         "init\r\nready\r\n",
         0,
         {"--expect", "init", "--expect", "ready"},
         0,
         "Program answered: ready\n"},
        {"never sent",
         "boot\r\n",
         0,
         {"--expect", "ready", "--expect-timeout", "1"},
         kNoAnswer,
         "the program did not answer \"ready\" within 1.0 s; the chip was written\n"},
        {"two out of order",
         "ready\r\ninit\r\n",
         0,
         {"--expect", "init", "--expect", "ready", "--expect-timeout", "1"},
         kNoAnswer,
         "did not answer \"ready\""},
        {"fail pattern before the banner",
         "PANIC at 0x12\r\nready\r\n",
         0,
         {"--expect", "ready", "--fail-on", "PANIC"},
         kNoAnswer,
         "the program sent \"PANIC\": PANIC at 0x12\n"},
        {"quiet program, fail patterns alone",
         "",
         0,
         {"--fail-on-re", "PANIC|abort", "--expect-timeout", "0.5"},
         0,
         "Program answered: no fail pattern within 0.5 s\n"},
    };
    // A new target and directory for each case, so that the end commands counted below belong to
    // this run alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTarget target(Program(c.banner, c.piece));
        TempDir dir;
        dir.Write("app.hex", ProgramFile(3));
        const auto run = RunCli(target, dir, c.args);
        // The status means something only if the program ended by itself, so the case stops here
        // otherwise.
        ASSERT_TRUE(run.end.exited) << run.output << run.errors;
        EXPECT_EQ(run.end.status, c.status) << run.output << run.errors;
        // Success is told on stdout and a reason on stderr, so the status picks the stream to
        // search.
        EXPECT_NE((c.status == 0 ? run.output : run.errors).find(c.shown), std::string::npos)
            << run.output << run.errors;
        // The target was written once whatever the verdict: a failed answer comes after a complete
        // download.
        EXPECT_EQ(target.EndCount(), 1u);
        // A failed run must not also claim an answer on stdout, where a script may look for one.
        if (c.status != 0) {
            EXPECT_EQ(run.output.find("Program answered"), std::string::npos) << run.output;
        }
    }
}

// What the program sent comes with a failed verdict, shown safely; a
// program that sent nothing is said to have sent nothing.
TEST(CliAnswer, ReasonShowsTheLastLines) {
    {
        // Three lines to be shown back: a plain one, one with an escape sequence, and one that
        // never gets its line end.
        sim::VirtualTarget target(Program("one\r\n\x1b[31mtwo\r\nthr"));
        TempDir dir;
        dir.Write("app.hex", ProgramFile(2));
        const auto run = RunCli(target, dir, {"--expect", "ready", "--expect-timeout", "0.5"});
        EXPECT_EQ(run.end.status, kNoAnswer);
        // The escape byte must come out as the four characters \x1B, so that a terminal shows it
        // and does not act on it. The unfinished "thr" is listed like the ended lines.
        EXPECT_NE(run.errors.find("the last lines the program sent:\n"
                                  "tervolt-cli:   | one\n"
                                  "tervolt-cli:   | \\x1B[31mtwo\n"
                                  "tervolt-cli:   | thr\n"),
                  std::string::npos)
            << run.errors;
    }
    {
        // An empty banner: there are no last lines to list, so the reason must say so in words.
        sim::VirtualTarget target(Program(""));
        TempDir dir;
        dir.Write("app.hex", ProgramFile(2));
        const auto run = RunCli(target, dir, {"--expect", "ready", "--expect-timeout", "0.5"});
        EXPECT_EQ(run.end.status, kNoAnswer);
        EXPECT_NE(run.errors.find(": the program sent nothing\n"), std::string::npos) << run.errors;
    }
}

// Two boards at once, one answers and one does not: each its own verdict,
// the summary shows both, the batch fails with the answer's status.
TEST(CliAnswer, TwoBoardsEachTheirVerdict) {
    // One banner holds the expected text and the other does not, so the second board can only run
    // out of time.
    sim::VirtualTarget good(Program("blink ready\r\n"));
    sim::VirtualTarget silent(Program("boot\r\n"));
    TempDir dir;
    dir.Write("app.hex", ProgramFile(3));
    // Started directly, since RunCli names a single port.
    const auto run = test::RunToEnd(
        {.argv = {test::CliPath(), "--port", good.DevicePath(), "--port", silent.DevicePath(),
                  "--expect", "ready", "--expect-timeout", "1", dir.File("app.hex")},
         .cwd = dir.Path(),
         .separateErrors = true},
        60s);
    ASSERT_TRUE(run.end.exited);
    // One good board does not make the batch good: the status is that of the board without an
    // answer.
    EXPECT_EQ(run.end.status, kNoAnswer) << run.output << run.errors;
    // Both boards keep "All OK !", because both chips were written; only the words after the comma
    // tell the verdicts apart.
    EXPECT_NE(run.output.find("All OK !, answered"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("All OK !, no answer"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1 of 2 boards OK; failed: " + silent.DevicePath()),
              std::string::npos)
        << run.output;
    // With several boards, each verdict carries its port in front, on stdout for the one that
    // answered and on stderr for the other.
    EXPECT_NE(run.output.find(good.DevicePath() + ": Program answered: blink ready"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.errors.find(silent.DevicePath() + ": the program did not answer \"ready\""),
              std::string::npos)
        << run.errors;
    // The board without an answer was still written in full, and once.
    EXPECT_EQ(good.EndCount(), 1u);
    EXPECT_EQ(silent.EndCount(), 1u);
}

// With the console, the program's bytes are shown and logged as ever and
// the verdict is told beside the console's own lines; --exit-on-verdict
// ends the console there, with the verdict's status.
TEST(CliAnswer, ConsoleEndsAtTheVerdict) {
    // Both rows use the same banner; only the expected text differs, so the console's output must
    // be the same for either verdict.
    struct Case {
        const char* expect;
        int status;
        const char* told;
    } cases[] = {{"ready", 0, "Program answered: app ready\n"},
                 {"never", kNoAnswer, "did not answer \"never\" within 1.0 s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        sim::VirtualTarget target(Program("app ready\r\n"));
        TempDir dir;
        dir.Write("app.hex", ProgramFile(3));
        // The limit of one second matters to the second row alone: there the console ends when the
        // time is up.
        const auto run = RunCli(target, dir,
                                {"--monitor", "--exit-on-verdict", "--expect", c.expect,
                                 "--expect-timeout", "1", "--monitor-log", dir.File("log")});
        ASSERT_TRUE(run.end.exited);
        EXPECT_EQ(run.end.status, c.status) << run.output << run.errors;
        // Even a good verdict goes to stderr here, unlike a run without a console, because stdout
        // carries the program's own bytes.
        EXPECT_NE(run.errors.find(c.told), std::string::npos) << run.errors;
        // The 9 is the length of "All OK !" with its line break. What follows is compared whole,
        // so a single line of the tool's own among the program's bytes would fail the case.
        EXPECT_EQ(run.output.substr(run.output.find("All OK !\n") + 9), "app ready\r\n");
        // The log keeps the bytes as they came, CR included, with no verdict added.
        EXPECT_EQ(test::ReadFile(dir.File("log")), "app ready\r\n");
    }
}

// A console whose input stays open and whose program has gone quiet still
// wakes for the verdict by itself: when its time runs out, and when the
// verdict's line is left unfinished past its grace.
TEST(CliAnswer, AQuietConsoleReachesTheVerdictOnTime) {
    // The first program ends its line but never sends the expected text. The second sends it but
    // never ends the line, so the verdict is met and only its line is still open.
    struct Case {
        const char* banner;
        const char* expect;
        int status;
        const char* told;
    } cases[] = {{"app ready\r\n", "never", kNoAnswer, "did not answer \"never\" within 1.0 s"},
                 {"app ready", "ready", 0, "Program answered: app ready\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        sim::VirtualTarget target(Program(c.banner));
        TempDir dir;
        dir.Write("app.hex", ProgramFile(3));
        // The input is a pipe that this test holds open while it waits, so the end of the input
        // cannot be what closes the console.
        test::ChildProcess cli({.argv = {test::CliPath(), "--port", target.DevicePath(),
                                         "--monitor", "--exit-on-verdict", "--expect", c.expect,
                                         "--expect-timeout", "1", dir.File("app.hex")},
                                .cwd = dir.Path(),
                                .separateErrors = true,
                                .inputPipe = true});
        // Far longer than the one second allowed to the answer: a console that slept on would show
        // up as one that has not exited.
        const auto end = cli.Wait(30s);
        ASSERT_TRUE(end.exited) << cli.Output() << cli.Errors();
        EXPECT_EQ(end.status, c.status) << cli.Errors();
        EXPECT_NE(cli.Errors().find(c.told), std::string::npos) << cli.Errors();
    }
}

// The combinations the answer refuses, and what a dry run says it would
// await.
TEST(CliAnswer, UsageAndDryRun) {
    TempDir dir;
    dir.Write("app.hex", ProgramFile(2));
    // Status 2 marks options that do not go together or have a bad value; status 0 marks the runs
    // that only describe what they would do.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {{"--expect-re", "(open"}, 2, "--expect-re '(open':"},
        {{"--expect-timeout", "3"}, 2, "--expect-timeout goes with --expect or --fail-on"},
        {{"--expect", "x", "--expect-timeout", "0"}, 2, "--expect-timeout needs seconds"},
        {{"--exit-on-verdict", "--expect", "x"}, 2, "--exit-on-verdict ends a --monitor console"},
        {{"--expect", "x", "--monitor-only"}, 2, "not with --monitor-only"},
        {{"--expect", "", "--dry-run"}, 2, "--expect needs a TEXT"},
        {{"--expect", "x", "--monitor", "--port", "/dev/null", "--port", "/dev/zero"},
         2,
         "--expect with several boards goes without --monitor"},
        {{"--watch", "--monitor-only"}, 2, "--watch writes the file again after a download"},
        {{"--watch", "--dry-run"}, 2, "--watch writes boards: not with --dry-run or --info"},
        {{"--dry-run", "--expect", "ready", "--fail-on-re", "PANIC|abort"},
         0,
         "Would await the program's answer: \"ready\" within 10 s; failed at once on "
         "/PANIC|abort/\n"},
        {{"--info", "--expect", "a", "--expect-re", "b+", "--expect-timeout", "2.5"},
         0,
         "Would await the program's answer: \"a\" then /b+/ within 2.5 s\n"},
    };
    for (const auto& c : cases) {
        // No target is started: a row either is refused or only describes the run. Ports appear
        // only in the row about several boards, and the refusal has to come from the options
        // alone.
        std::vector<std::string> argv{test::CliPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(dir.File("app.hex"));
        // The first option of the row names the case, so a row must have at least one.
        SCOPED_TRACE(argv[1]);
        const auto run = test::RunToEnd({.argv = argv, .cwd = dir.Path(), .separateErrors = true});
        EXPECT_EQ(run.end.status, c.status) << run.output << run.errors;
        // A refusal is looked for on stderr and the description on stdout. A row that sets no time
        // shows the default, "within 10 s".
        EXPECT_NE((c.status == 0 ? run.output : run.errors).find(c.said), std::string::npos)
            << run.output << run.errors;
    }
}

}  // namespace
}  // namespace tervolt

namespace tervolt {
namespace {

// The jig: a board passes only when its program answered; the record and
// the events say what was expected, how it was answered and the line, and
// a board whose program did not answer is not written again, whatever
// --retries allows, since its chip holds the file.
TEST(CliAnswer, JigRecordEventsAndRetries) {
    // As in the batch test above, one program answers and the other sends only "boot", but here
    // two retries are allowed.
    sim::VirtualTarget good(Program("blink ready\r\n"));
    sim::VirtualTarget silent(Program("boot\r\n"));
    TempDir dir;
    dir.Write("app.hex", ProgramFile(3));
    // Two outputs are checked: this file, filled through --log, and the events that --format jsonl
    // puts on stdout.
    const std::string record = dir.File("record.jsonl");
    const auto run = test::RunToEnd(
        {.argv = {test::CliPath(), "--port", good.DevicePath(), "--port", silent.DevicePath(),
                  "--expect", "ready", "--expect-timeout", "1", "--retries", "2", "--log", record,
                  "--format", "jsonl", dir.File("app.hex")},
         .cwd = dir.Path(),
         .separateErrors = true},
        60s);
    ASSERT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.status, kNoAnswer) << run.output << run.errors;
    EXPECT_EQ(good.EndCount(), 1u);
    // Three end commands would mean that both retries had been spent on a board whose download had
    // already succeeded.
    EXPECT_EQ(silent.EndCount(), 1u) << "a chip that was written is not written again";

    EXPECT_NE(run.output.find("\"answered\":\"answered\",\"line\":\"blink ready\""),
              std::string::npos)
        << run.output;
    // A board without an answer has an empty line but brings its last lines along. The CR LF of
    // "boot" is kept there as a single line break, written as \n in the JSON.
    EXPECT_NE(
        run.output.find("\"answered\":\"no answer\",\"line\":\"\",\"last_lines\":\"boot\\n\""),
        std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\"event\":\"summary\",\"boards\":2,\"ok\":1,\"failed\":1"),
              std::string::npos)
        << run.output;
    // The reason says outright that the board was not written again, so that the unused retries do
    // not puzzle the operator.
    EXPECT_NE(run.errors.find(silent.DevicePath() +
                              ": the program did not answer \"ready\" within 1.0 s; the chip was "
                              "written (not written again)"),
              std::string::npos)
        << run.errors;

    const std::string lines = test::ReadFile(record);
    // The quotes around ready belong to the pattern's text, so they stand escaped inside the JSON
    // string. The rule gives the time as "1 s", while the reason on stderr says "1.0 s".
    EXPECT_NE(lines.find("\"expected\":\"\\\"ready\\\" within 1 s\",\"answered\":\"answered\","
                         "\"answer\":\"blink ready\"}"),
              std::string::npos)
        << lines;
    // The same rule is recorded for the silent board, and its answer is present but empty, so both
    // entries have the same fields.
    EXPECT_NE(lines.find("\"expected\":\"\\\"ready\\\" within 1 s\",\"answered\":\"no answer\","
                         "\"answer\":\"\"}"),
              std::string::npos)
        << lines;
    // The result keeps "All OK !" for the written chip, so a reader of the record must look at the
    // status, 4, to see that the board failed.
    EXPECT_NE(lines.find("\"result\":\"All OK !, no answer\",\"status\":4"), std::string::npos)
        << lines;
}

}  // namespace
}  // namespace tervolt
