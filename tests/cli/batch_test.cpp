// SPDX-License-Identifier: GPL-2.0-or-later
// Several boards from one tervolt-cli, at once and one after another: the
// shared output, the summary, the exit status, and each board's download on
// a virtual target of its own.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "cli/display/line_sink.h"
#include "cli/run/board.h"
#include "cli/run/repeat.h"
#include "cli/run/status.h"
#include "cli/system/system.h"
#include "engine/hex_record.h"
#include "tests/cli/child_process.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using cli::BoardReport;
using test::ChildProcess;
using test::TempDir;

// A HEX file of `records` program records of 16 bytes each.
std::string ProgramFile(int records) {
    std::string text;
    for (int r = 0; r < records; ++r) {
        std::vector<std::uint8_t> data(16);
        // Byte b of record r is 3r + b, so record 2 holds 6 to 21. Neighbouring records differ in
        // each position, and data written at the wrong record's address shows up when the images
        // are compared.
        for (int b = 0; b < 16; ++b) data[b] = static_cast<std::uint8_t>(3 * r + b);
        // The address field counts bytes, 16 per record, so record 2 starts at 0x0020. It is 16
        // bits wide: from 4096 records on, the cast would wrap round to address 0.
        text += sim::HexRecord(static_cast<std::uint16_t>(r * 16), 0x00, data) + "\r\n";
    }
    // The end-of-file record closes the image: no data, type 01, checksum FF.
    return text + ":00000001FF\r\n";
}

// Takes the target's memory through HEX text to bytes, the same form that HexToBytes gives for the
// input file, so the two can be compared with ==. If the text cannot be converted the result is an
// empty image, and the comparison fails instead of the test throwing.
sim::ByteImage WrittenImage(const sim::VirtualTarget& target) {
    return sim::HexToBytes(sim::WordsToHex(target.Memory())).value_or(sim::ByteImage{});
}

// Counts the write commands in a target's record; the comparison adds 1 for a write and 0 for
// anything else.
unsigned Writes(const std::vector<sim::ReceivedCommand>& record) {
    unsigned writes = 0;
    for (const auto& c : record) writes += c.command == engine::kWriteCommand;
    return writes;
}

// Splits at LF and drops it. A final LF adds no empty line, but blank lines inside the text are
// kept: "a\n\nb\n" gives "a", "" and "b". A CR stays at the end of its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The summary's row of `port`.
std::string SummaryRow(const std::string& output, const std::string& port) {
    // The search starts at the table's header, because status lines on a terminal also begin with
    // the port and a space. The "Port: " lines of stderr have a colon and do not match. With no
    // header the whole text is searched. The space after the port keeps /dev/pts/1 from matching
    // the row of /dev/pts/10.
    const auto table = output.find("\nPort ");
    for (const auto& line : Lines(output.substr(table == std::string::npos ? 0 : table)))
        if (line.rfind(port + " ", 0) == 0)
            return line;
    // With no such row the caller's find() on the empty string gives npos, so a missing row fails
    // the expectation instead of passing unseen.
    return {};
}

// Gives one "--port" and path pair per target, in the order of the vector, so targets[i] is the
// i-th board on the command line. Callers put the program in front and the file at the end.
std::vector<std::string> PortArgs(const std::vector<std::unique_ptr<sim::VirtualTarget>>& targets) {
    std::vector<std::string> args;
    for (const auto& t : targets) {
        args.push_back("--port");
        args.push_back(t->DevicePath());
    }
    return args;
}

// The box's text is the result for Failed, OpenFailed and Error. A search that timed out has a box
// as well, but its result is the shorter info line. In the Error case the last info still says
// that writing is going on, which would mislead as a result.
TEST(BoardStatus, ResultTextIsTheFailureBoxOrTheLastInfo) {
    struct Case {
        engine::RunOutcome outcome;
        std::string info, box, result;
    } cases[] = {
        {.outcome = engine::RunOutcome::Success,
         .info = "All OK !",
         .box = "",
         .result = "All OK !"},
        {.outcome = engine::RunOutcome::Failed,
         .info = "Wrong writing !",
         .box = "Writing error !",
         .result = "Writing error !"},
        {.outcome = engine::RunOutcome::OpenFailed,
         .info = "",
         .box = "Open port error !",
         .result = "Open port error !"},
        {.outcome = engine::RunOutcome::Cancelled,
         .info = "Cancel of writing !",
         .box = "",
         .result = "Cancel of writing !"},
        {.outcome = engine::RunOutcome::SearchCancelled,
         .info = "Cancel of searching for bootloader.",
         .box = "",
         .result = "Cancel of searching for bootloader."},
        {.outcome = engine::RunOutcome::SearchTimedOut,
         .info = "Timeout of communication !",
         .box = "Timeout of communication, \r\nplease check port and ready of PIC for download !",
         .result = "Timeout of communication !"},
        {.outcome = engine::RunOutcome::Error,
         .info = "Writing, please wait !",
         .box = "File not found.",
         .result = "File not found."},
    };
    // The expected text is printed on a mismatch, since it tells which case of the table failed.
    for (const auto& c : cases)
        EXPECT_EQ(cli::ResultText(c.outcome, c.info, c.box), c.result) << c.result;
}

// The stderr line of a failed board, from a report made by hand: nothing of
// a run, a port or an operator is there to be read.
TEST(BoardRun, ReasonLineComesFromTheReportAlone) {
    // The job supplies the names that the reasons begin with: the device for port and search
    // trouble, the HEX file for a refused write. Neither has to exist.
    const engine::DownloadJob job{"/dev/board", 56000, "app.hex", {}};
    // Builds a default report, sets its outcome, then lets the case fill in just the fields it is
    // about. What a case leaves out therefore has its default value, such as word 0 in the second
    // case.
    const auto report = [](engine::RunOutcome outcome, auto set) {
        engine::RunReport r;
        r.outcome = outcome;
        set(r);
        return r;
    };
    // Leaves the report with nothing but its outcome. It serves the cancelled and the successful
    // run, for which no reason line at all is expected.
    const auto none = [](engine::RunReport&) {};
    const struct {
        engine::RunReport report;
        std::optional<std::string> line;
    } cases[] = {
        {.report = report(engine::RunOutcome::Failed,
                          [](engine::RunReport& r) {
                              // A reply that came but was wrong counts as a refusal, and its byte
                              // is shown in hex. The word address is padded to four digits, so
                              // 0x10 reads 0x0010.
                              r.writeFailure =
                                  engine::WriteFailure{.line = 12, .word = 0x10, .reply = {0xE5}};
                          }),
         .line = "app.hex: line 12, word 0x0010: refused by the bootloader, reply E5"},
        {.report = report(engine::RunOutcome::Failed,
                          [](engine::RunReport& r) {
                              // When the device went away during a data write, that comes first,
                              // under the port's name, and the failed write follows in brackets.
                              // An empty reply reads "no reply in time".
                              r.vanished = true;
                              r.writeFailure = engine::WriteFailure{.line = 3, .reply = {}};
                          }),
         .line = "/dev/board: device went away (app.hex: line 3, word 0x0000: no reply in time)"},
        {.report = report(engine::RunOutcome::Failed,
                          [](engine::RunReport& r) {
                              // The end command belongs to no data word, so the text names the
                              // line it follows and gives no address. Here the vanished flag does
                              // not change the wording, unlike in the case before.
                              r.vanished = true;
                              r.writeFailure =
                                  engine::WriteFailure{.endCommand = true, .line = 9, .reply = {}};
                          }),
         .line = "app.hex: end command after line 9: no reply in time"},
        {.report = report(engine::RunOutcome::OpenFailed,
                          [](engine::RunReport& r) {
                              // The expected line comes from OpenFailureReason itself. The case
                              // checks that the error number and the port reach that function, not
                              // how it words them. The next case has no error number and falls
                              // back on the box's text.
                              r.openError = ENOENT;
                              r.lastBox = "Open port error !";
                          }),
         .line = cli::OpenFailureReason(ENOENT, "/dev/board")},
        {.report =
             report(engine::RunOutcome::OpenFailed,
                    [](engine::RunReport& r) { r.lastBox = "Write port parameters error !"; }),
         .line = "/dev/board: Write port parameters error !"},
        {.report = report(engine::RunOutcome::SearchTimedOut,
                          [](engine::RunReport& r) {
                              // The time is shown with one decimal: 1250 ms is expected as 1.2 s,
                              // not 1.3 s.
                              r.probes = 3;
                              r.searchTime = 1250ms;
                          }),
         .line = "/dev/board: the bootloader did not answer 3 probes in 1.2 s"},
        {.report = report(engine::RunOutcome::Error,
                          [](engine::RunReport& r) { r.error = "File not found"; }),
         .line = "app.hex: File not found."},
        {.report = report(engine::RunOutcome::Cancelled, none), .line = std::nullopt},
        {.report = report(engine::RunOutcome::Success, none), .line = std::nullopt},
    };
    // An absent line prints as "(none)", so that a failing case can still be told from the others.
    for (const auto& c : cases)
        EXPECT_EQ(cli::FailureReason(c.report, job), c.line) << c.line.value_or("(none)");
}

TEST(BoardStatus, ExitStatusOfABatch) {
    // The values stand in the order port, outcome, result, records, seconds. Only the outcomes
    // differ in a way that matters to the exit status.
    const BoardReport ok{"A", engine::RunOutcome::Success, "All OK !", 5, 1};
    const BoardReport failed{"B", engine::RunOutcome::Failed, "Writing error !", 4, 1};
    const BoardReport notFound{"C", engine::RunOutcome::SearchTimedOut,
                               "Timeout of communication !", 0, 1};
    const BoardReport cancelled{"D", engine::RunOutcome::Cancelled, "Cancel of writing !", 2, 1};
    // One failed board is enough for status 1, wherever it stands in the list and whether it
    // failed in writing or in the search. A cancelled board outweighs a failed one and gives 130,
    // the shell's 128 plus SIGINT's number 2.
    struct Case {
        std::vector<BoardReport> boards;
        int status;
    } cases[] = {
        {.boards = {ok, ok}, .status = 0},
        {.boards = {ok, failed}, .status = 1},
        {.boards = {notFound, ok}, .status = 1},
        {.boards = {ok, failed, cancelled}, .status = 130},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::BatchExitStatus(c.boards), c.status);
}

// The ports differ in length and the results include the long search text, so both columns have to
// grow to their widest entry. The outcomes cover success, two kinds of failure and a cancel.
TEST(BoardStatus, SummaryAlignsItsColumnsAndNamesTheFailedBoards) {
    const std::vector<BoardReport> boards{
        {.port = "/tmp/ttyPIC0",
         .outcome = engine::RunOutcome::Success,
         .result = "All OK !",
         .records = 512,
         .seconds = 9.46},
        {.port = "COM2",
         .outcome = engine::RunOutcome::Failed,
         .result = "Writing error !",
         .records = 4,
         .seconds = 0.31},
        {.port = "/tmp/ttyPIC1",
         .outcome = engine::RunOutcome::OpenFailed,
         .result = "Open port error !",
         .records = 0,
         .seconds = 0},
        {.port = "COM3",
         .outcome = engine::RunOutcome::SearchCancelled,
         .result = "Cancel of searching for bootloader.",
         .records = 0,
         .seconds = 2},
    };
    // The port column is as wide as /tmp/ttyPIC0, 12 characters, plus two spaces. Numbers are
    // aligned to the right and seconds rounded to one decimal, 9.46 to 9.5. The last line counts a
    // port that would not open among the failed boards and lists cancelled ones apart.
    EXPECT_EQ(cli::SummaryTable(boards),
              "Port          Result                               Records  Seconds\n"
              "/tmp/ttyPIC0  All OK !                                 512      9.5\n"
              "COM2          Writing error !                            4      0.3\n"
              "/tmp/ttyPIC1  Open port error !                          0      0.0\n"
              "COM3          Cancel of searching for bootloader.        0      2.0\n"
              "1 of 4 boards OK; failed: COM2, /tmp/ttyPIC1; cancelled: COM3\n");
    // Cuts out the last line: the search backwards starts before the final LF and so finds the one
    // that ends the line above. A single board takes the singular "board", and with no failure the
    // line ends after OK.
    const std::string one = cli::SummaryTable(std::span(boards).first(1));
    EXPECT_EQ(one.substr(one.rfind('\n', one.size() - 2) + 1), "1 of 1 board OK\n");
}

// The second argument is the width of the port column, here 13, the length of /tmp/ttyPIC10.
TEST(BoardStatus, StatusLinesOfDifferentPortsLineUp) {
    // 50 percent fills 10 of the bar's 20 cells, and 3.44 seconds are shown as 3.4.
    cli::BoardState a{"COM1", "Writing, please wait !", 50, 12, 3.44, ""};
    cli::BoardState b{"/tmp/ttyPIC10", "Searching for bootloader.", 0, 0, 0.5, ""};
    EXPECT_EQ(cli::StatusLine(a, 13),
              "COM1           [##########----------]  50%    12 records    3.4 s  Writing, please "
              "wait !");
    // The bar starts in the same column for the short and the long port, which is what keeps lines
    // above each other readable.
    EXPECT_EQ(cli::StatusLine(b, 13).find('['), cli::StatusLine(a, 13).find('['));
    // With one record the word loses its "s" and a space takes its place, so the seconds stay in
    // their column.
    b.records = 1;
    EXPECT_NE(cli::StatusLine(b, 13).find("   1 record     0.5 s"), std::string::npos);
}

// Many threads writing at once: every line comes out whole.
TEST(LineSink, LinesFromManyThreadsNeverInterleave) {
    // Both kinds of output are tried: plain lines, and a terminal where status updates are drawn
    // between them.
    for (const bool terminal : {false, true}) {
        std::ostringstream out;
        cli::LineSink sink(out, terminal, 4);
        {
            // The threads join when this vector goes out of scope. The inner block therefore ends
            // only after the last write, and the stream can be read below without a lock.
            std::vector<std::jthread> writers;
            for (int t = 0; t < 4; ++t)
                writers.emplace_back([&, t] {
                    // Each thread has its own digit and its own fill letter, so a piece of another
                    // thread's line is recognised wherever it lands. The prefix "board 2: " is
                    // nine characters long.
                    const std::string line = "board " + std::to_string(t) + ": " +
                                             std::string(200, static_cast<char>('a' + t));
                    // Taking turns between lines and status updates makes the threads meet in both
                    // calls, not just in one.
                    for (int i = 0; i < 200; ++i) {
                        sink.Line(line);
                        sink.Status(static_cast<std::size_t>(t), "status " + std::to_string(i));
                    }
                });
        }
        sink.EndStatus();
        std::size_t whole = 0;
        // The line is taken by copy because the erase codes are cut from its front below.
        for (std::string line : Lines(out.str())) {
            // On a terminal, a line may follow the codes that erase the block.
            if (const auto esc = line.rfind("\x1b[J"); esc != std::string::npos)
                line.erase(0, esc + 3);
            // Status text is passed over here; the test judges the full lines.
            if (line.rfind("board ", 0) != 0)
                continue;
            // Works out the letter that belongs to the digit: board 2 must be filled with "c". The
            // line is then rebuilt from its nine-character prefix and 200 such letters, so a
            // missing, extra or foreign character makes the two differ.
            const char fill = static_cast<char>('a' + (line[6] - '0'));
            EXPECT_EQ(line, line.substr(0, 9) + std::string(200, fill)) << terminal;
            ++whole;
        }
        // 4 threads with 200 lines each make 800. The count catches lines that were lost, or so
        // broken at the front that the loop passed over them.
        EXPECT_EQ(whole, 800u) << terminal;
    }
}

TEST(CliBatch, FourBoardsOneRefusingItsFifthWriteLeavesTheOthersWritten) {
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(12));
    std::vector<std::unique_ptr<sim::VirtualTarget>> targets;
    for (int i = 0; i < 4; ++i) {
        sim::TargetBehaviour behaviour;
        // The third board answers four writes properly and refuses the fifth. The other three keep
        // the default behaviour.
        if (i == 2)
            behaviour.wrongReplyAfter = 4;
        targets.push_back(std::make_unique<sim::VirtualTarget>(behaviour));
    }
    auto args = PortArgs(targets);
    args.insert(args.begin(), test::CliPath());
    args.push_back(file);
    // stderr gets a pipe of its own, so run.output holds stdout alone and the order of the reasons
    // can be checked apart from it.
    const auto run = test::RunToEnd({.argv = args, .cwd = dir.Path(), .separateErrors = true}, 60s);

    // Tells a normal exit from a death by signal or a timeout, where the status would mean
    // nothing.
    EXPECT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.status, 1) << run.output;
    const sim::ByteImage input = sim::HexToBytes(ProgramFile(12)).value();
    for (int i = 0; i < 4; ++i) {
        const std::string& port = targets[i]->DevicePath();
        const std::string row = SummaryRow(run.output, port);
        if (i == 2) {
            EXPECT_NE(row.find("Writing error !"), std::string::npos) << run.output;
            // A board whose write was refused must not be sent the end command.
            EXPECT_EQ(targets[i]->EndCount(), 0u);
            // Other boards' lines may come between this board's two.
            const auto wrong = run.output.find(port + ": Wrong writing !\n");
            EXPECT_NE(wrong, std::string::npos) << run.output;
            EXPECT_NE(run.output.find(port + ": Writing error !\n", wrong), std::string::npos)
                << run.output;
        } else {
            EXPECT_NE(row.find("All OK !"), std::string::npos) << run.output;
            // The spaces on both sides make this the whole record count and not part of a longer
            // number.
            EXPECT_NE(row.find(" 12 "), std::string::npos) << row;
            // Compares the whole memory with the file, so data meant for another board, or a
            // record left out, would show.
            EXPECT_EQ(WrittenImage(*targets[i]), input) << port;
        }
    }
    EXPECT_NE(run.output.find("3 of 4 boards OK; failed: " + targets[2]->DevicePath() + "\n"),
              std::string::npos)
        << run.output;
    // Piped: every line before the summary belongs to one board and says so.
    const std::string boardsPart = run.output.substr(0, run.output.find("\n\nPort "));
    for (const auto& line : Lines(boardsPart)) {
        bool led = false;
        // The colon after the port is required too, so a line that merely starts with the path
        // does not count.
        for (const auto& t : targets) led = led || line.rfind(t->DevicePath() + ": ", 0) == 0;
        EXPECT_TRUE(led) << line;
    }
    // stderr: every board's device before the resets, then the failed
    // board's reason with the detail a single board's would have.
    std::vector<std::string> errors;
    // The device lines are expected in the order of the --port arguments, whichever board gets
    // ahead later.
    for (const auto& t : targets) errors.push_back("Port: " + t->DevicePath());
    const auto lines = Lines(run.errors);
    // Four device lines and one reason. It has to be an ASSERT, since the lines below take begin()
    // + 4 and lines[4].
    ASSERT_EQ(lines.size(), 5u) << run.errors;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), errors);
    // The fifth record starts at byte 4 * 16 = 64. A program word takes two bytes, so that is word
    // 32, or 0x0020. The text is compared as a prefix, which leaves the reply byte open.
    EXPECT_EQ(lines[4].rfind("tervolt-cli: " + targets[2]->DevicePath() + ": " + file +
                                 ": line 5, word 0x0020: refused by the bootloader, reply ",
                             0),
              0u)
        << lines[4];
}

// A pulled adapter and a target gone silent end their own boards; the board
// beside them, still writing when they fail, is written whole.
TEST(CliBatch, PulledAndSilentBoardsDoNotDisturbTheOthers) {
    // This board answers two commands of its download and then says nothing more, so its end comes
    // from a timeout, not from a wrong reply.
    sim::TargetBehaviour silent;
    silent.silentAfter = 2;
    sim::TargetBehaviour slow;
    // The delay stretches 60 records to roughly 1.8 s, which keeps this board writing while the
    // pulled one fails.
    slow.replyDelay = 30ms;
    std::vector<std::unique_ptr<sim::VirtualTarget>> targets;
    targets.push_back(std::make_unique<sim::VirtualTarget>());
    targets.push_back(std::make_unique<sim::VirtualTarget>(silent));
    targets.push_back(std::make_unique<sim::VirtualTarget>(slow));
    sim::VirtualTarget& pulled = *targets[0];
    // The adapter goes away from inside the target's own callback, once three write packets are on
    // record. That ties the moment to the download's progress and not to the clock. The callback
    // is set before the program starts, and the target it refers to lives until the test ends.
    pulled.OnCommand([&](const sim::ReceivedCommand& c) {
        if (c.command == engine::kWriteCommand && pulled.WritePackets().size() == 3)
            pulled.Vanish();
    });
    TempDir dir;
    auto args = PortArgs(targets);
    args.insert(args.begin(), test::CliPath());
    args.push_back(dir.Write("app.hex", ProgramFile(60)));
    // Output goes to a pipe and stderr shares it, so run.output has both when an expectation
    // prints it.
    const auto run = test::RunToEnd({args, dir.Path(), false}, 60s);

    EXPECT_EQ(run.end.status, 1) << run.output;
    // Both kinds of loss end in the same result text.
    for (int i : {0, 1})
        EXPECT_NE(SummaryRow(run.output, targets[i]->DevicePath()).find("Writing error !"),
                  std::string::npos)
            << run.output;
    EXPECT_NE(SummaryRow(run.output, targets[2]->DevicePath()).find("All OK !"), std::string::npos)
        << run.output;
    // The memory must match the file in full, and a single end command shows that the download was
    // finished once and not started over.
    EXPECT_EQ(WrittenImage(*targets[2]), sim::HexToBytes(ProgramFile(60)).value());
    EXPECT_EQ(targets[2]->EndCount(), 1u);
}

// A refused file is found once, before any board is touched, in a batch and
// in a series alike.
TEST(CliBatch, RefusedFileTouchesNoBoard) {
    TempDir dir;
    // The first record is sound: 04 + 01 + 02 + 03 + 04 is 0E, and F2 brings the sum to 100. That
    // leaves the empty second line as the reason to refuse the file.
    const std::string file = dir.Write("bad.hex", ":0400000001020304F2\r\n\r\n:00000001FF\r\n");
    sim::VirtualTarget a, b;
    // The same file is given to a batch of two boards and to a series on one; both have to refuse
    // it with the same text.
    const std::vector<std::vector<std::string>> modes{
        {"--port", a.DevicePath(), "--port", b.DevicePath(), file},
        {"--repeat", "--port", a.DevicePath(), file},
    };
    for (const auto& mode : modes) {
        std::vector<std::string> argv{test::CliPath()};
        argv.insert(argv.end(), mode.begin(), mode.end());
        // --repeat needs a terminal on standard input. Without one it would end with the same
        // status 2 for a different reason, before the file mattered.
        ChildProcess cli({.argv = argv, .cwd = dir.Path(), .inputTerminal = true});
        const auto end = cli.Wait(20s);
        EXPECT_EQ(end.status, 2) << cli.Output();
        EXPECT_NE(cli.Output().find("Hex file error !\nEmpty line number 2 !\n"), std::string::npos)
            << cli.Output();
        EXPECT_NE(cli.Output().find("line 2: empty line\n"), std::string::npos) << cli.Output();
        // No reset may be announced, as the file has to be refused before that step.
        EXPECT_EQ(cli.Output().find("Reset"), std::string::npos) << cli.Output();
    }
    // Checked after both modes, so it covers the batch and the series together.
    EXPECT_TRUE(a.Commands().empty());
    EXPECT_TRUE(b.Commands().empty());
}

// One device under two names (a port name mapped to it, a link to it, its
// path with a doubled slash): refused before either board is touched.
TEST(CliBatch, TwoPortsOnOneDeviceAreAUsageError) {
    sim::VirtualTarget target;
    TempDir dir;
    // The settings file lies in the child's working directory and maps COM2 to the target's path.
    dir.Write("tervolt.ini", "[Ports]\r\nCOM2=" + target.DevicePath() + "\r\n");
    const std::string link = dir.File("ttyPIC");
    std::filesystem::create_symlink(target.DevicePath(), link);
    std::string doubled = target.DevicePath();
    // The search starts at index 1 to pass the leading slash, so the second one is doubled.
    doubled.insert(doubled.find('/', 1), "/");  // /dev//pts/N
    // The last field is how the message names the pair. A mapped port turns into the very same
    // path and is named once; a link or another spelling shows both, as "first (as second)".
    struct Case {
        const char* name;
        std::string first, second;
        std::string named;
    };
    const Case cases[] = {
        {.name = "mapped name and path",
         .first = "COM2",
         .second = target.DevicePath(),
         .named = target.DevicePath()},
        {.name = "link and target",
         .first = link,
         .second = target.DevicePath(),
         .named = link + " (as " + target.DevicePath() + ")"},
        {.name = "doubled slash",
         .first = target.DevicePath(),
         .second = doubled,
         .named = target.DevicePath() + " (as " + doubled + ")"},
    };
    const std::string hex = dir.Write("a.hex", ProgramFile(2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = test::RunToEnd(
            {{test::CliPath(), "--port", c.first, "--port", c.second, hex}, dir.Path(), false});
        EXPECT_EQ(run.end.status, 2) << run.output;
        // The whole output is compared, so nothing else may be printed before or after the
        // message.
        EXPECT_EQ(run.output, "tervolt-cli: two --port values name " + c.named +
                                  "\nTry 'tervolt-cli --help'.\n");
    }
    // None of the three runs may have sent the target a command.
    EXPECT_TRUE(target.Commands().empty());
}

TEST(CliBatch, CtrlCDuringWritingCancelsEveryBoardWith130) {
    sim::TargetBehaviour slow;
    // With 80 records, 40 ms for each reply makes about 3.2 s of writing, time enough for the
    // signal to arrive in the middle.
    slow.replyDelay = 40ms;
    std::vector<std::unique_ptr<sim::VirtualTarget>> targets;
    for (int i = 0; i < 3; ++i) targets.push_back(std::make_unique<sim::VirtualTarget>(slow));
    TempDir dir;
    auto args = PortArgs(targets);
    args.insert(args.begin(), test::CliPath());
    args.push_back(dir.Write("big.hex", ProgramFile(80)));
    ChildProcess cli({args, dir.Path(), false});
    // Waits until each board has taken three writes. A signal sent earlier could catch one still
    // searching, which is cancelled with a different text.
    for (const auto& t : targets)
        ASSERT_TRUE(t->WaitFor([](const auto& r) { return Writes(r) >= 3; }, 20s));
    cli.Signal(SIGINT);
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited) << cli.Output();
    EXPECT_EQ(end.status, 130) << cli.Output();
    for (const auto& t : targets) {
        EXPECT_NE(cli.Output().find(t->DevicePath() + ": Cancel of writing !\n"), std::string::npos)
            << cli.Output();
        EXPECT_NE(SummaryRow(cli.Output(), t->DevicePath()).find("Cancel of writing !"),
                  std::string::npos);
        // A cancelled board gets no end command, and fewer than 80 packets show that writing
        // stopped before the file was through.
        EXPECT_EQ(t->EndCount(), 0u);
        EXPECT_LT(t->WritePackets().size(), 80u);
    }
    // The cancel must not be reported as a failed write, neither in a board's lines nor in the
    // summary.
    EXPECT_EQ(cli.Output().find("Writing error !"), std::string::npos) << cli.Output();
    EXPECT_NE(cli.Output().find("0 of 3 boards OK; cancelled: "), std::string::npos)
        << cli.Output();
}

TEST(CliBatch, TerminalShowsAStatusLinePerBoardAndTheSummary) {
    std::vector<std::unique_ptr<sim::VirtualTarget>> targets;
    for (int i = 0; i < 2; ++i) targets.push_back(std::make_unique<sim::VirtualTarget>());
    TempDir dir;
    auto args = PortArgs(targets);
    args.insert(args.begin(), test::CliPath());
    args.push_back(dir.Write("app.hex", ProgramFile(6)));
    // The third value gives the child a terminal for its output, which brings up the status lines.
    const auto run = test::RunToEnd({args, dir.Path(), true}, 60s);
    EXPECT_EQ(run.end.status, 0) << run.output;
    std::size_t width = 0;
    // Status lines pad the port to the longest one: beside /dev/pts/10, /dev/pts/9 gets one more
    // space.
    for (const auto& t : targets) width = std::max(width, t->DevicePath().size());
    for (const auto& t : targets) {
        const std::string& port = t->DevicePath();
        // The carriage return shows a line drawn from the left edge. A full bar of 20 cells with
        // all 6 records must have been shown for the board at some point.
        const std::string finalStatus = "\r" + port + std::string(width - port.size(), ' ') +
                                        "  [####################] 100%     6 records";
        EXPECT_NE(run.output.find(finalStatus), std::string::npos) << run.output;
        EXPECT_NE(SummaryRow(run.output, t->DevicePath()).find("All OK !"), std::string::npos);
    }
    // The "Progress:" text must not turn up among the status lines.
    EXPECT_EQ(run.output.find("Progress:"), std::string::npos);
    EXPECT_NE(run.output.find("2 of 2 boards OK\n"), std::string::npos);
}

// The first board is written, the second refuses: the count, the prompt
// and the summary follow each.
TEST(CliRepeat, TwoBoardsOneAfterAnotherThroughTheTerminal) {
    // One target plays both boards; its counters run on through the series, so they tell how many
    // downloads were begun and finished.
    sim::VirtualTarget target;
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(4));
    ChildProcess cli({.argv = {test::CliPath(), "--repeat", "--port", target.DevicePath(), file},
                      .cwd = dir.Path(),
                      .inputTerminal = true});
    ASSERT_TRUE(cli.WaitForOutput(cli::kNextBoardPrompt, 20s)) << cli.Output();
    EXPECT_NE(cli.Output().find("All OK !\nGood: 1  Failed: 0\n"), std::string::npos)
        << cli.Output();
    EXPECT_EQ(target.EndCount(), 1u);
    // The next board is written only once Enter is pressed.
    std::this_thread::sleep_for(300ms);
    // One probe after the pause means that the search for the second board has not begun.
    EXPECT_EQ(target.ProbeCount(), 1u);
    sim::TargetBehaviour refusing;
    refusing.writeReply = sim::ReplyMode::Wrong;
    // The behaviour is changed while the program waits at the prompt, after the first board is
    // done and before Enter starts the second.
    target.SetBehaviour(refusing);
    // The wait below asks for the new count together with the prompt. The prompt alone is already
    // in the output from the first board and would be found at once.
    cli.Type("\n");
    // The stderr line of where the write was refused may come in between.
    ASSERT_TRUE(cli.WaitForOutput(std::string("Good: 1  Failed: 1\n") + cli::kNextBoardPrompt, 20s))
        << cli.Output();
    EXPECT_NE(cli.Output().find("Writing error !\n"), std::string::npos) << cli.Output();
    cli.Type("q\n");
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited);
    // Leaving with q does not hide the failure: a series with one failed board ends with status 1.
    EXPECT_EQ(end.status, 1) << cli.Output();
    // Two probes for two boards show that q started no third one, and the end count still at 1
    // that the refused board was not finished.
    EXPECT_EQ(target.ProbeCount(), 2u);
    EXPECT_EQ(target.EndCount(), 1u);
    const std::string port = target.DevicePath();
    // In a series the rows carry the port and the board's number, since the port alone would be
    // the same in each.
    EXPECT_NE(SummaryRow(cli.Output(), port + " #1").find("All OK !"), std::string::npos)
        << cli.Output();
    EXPECT_NE(SummaryRow(cli.Output(), port + " #2").find("Writing error !"), std::string::npos)
        << cli.Output();
    EXPECT_NE(cli.Output().find("1 of 2 boards OK; failed: " + port + " #2\n"), std::string::npos)
        << cli.Output();
}

// Ctrl-C while the prompt waits ends the series at once, as a cancel.
TEST(CliRepeat, CtrlCAtThePromptEndsWith130AndTheSummary) {
    sim::VirtualTarget target;
    TempDir dir;
    ChildProcess cli({.argv = {test::CliPath(), "--repeat", "--port", target.DevicePath(),
                               dir.Write("app.hex", ProgramFile(2))},
                      .cwd = dir.Path(),
                      .inputTerminal = true});
    ASSERT_TRUE(cli.WaitForOutput(cli::kNextBoardPrompt, 20s)) << cli.Output();
    cli.Signal(SIGINT);
    // The limit is short on purpose: a program still waiting for a key would be killed here, and
    // exited would stay false.
    const auto end = cli.Wait(5s);
    EXPECT_TRUE(end.exited) << cli.Output();
    // The cancel decides the status even though the one board written was good; the summary still
    // counts it as OK.
    EXPECT_EQ(end.status, 130) << cli.Output();
    EXPECT_NE(cli.Output().find("1 of 1 board OK\n"), std::string::npos) << cli.Output();
    EXPECT_EQ(target.ProbeCount(), 1u);
}

TEST(CliRepeat, WithoutATerminalOnStandardInputIsAUsageError) {
    sim::VirtualTarget target;
    TempDir dir;
    // No input is asked for, so the child reads /dev/null, which is not a terminal. The file is
    // empty, yet the message has to be about the terminal.
    const auto run = test::RunToEnd(
        {{test::CliPath(), "--repeat", "--port", target.DevicePath(), dir.Write("a.hex", "")},
         dir.Path(),
         false});
    EXPECT_EQ(run.end.status, 2) << run.output;
    EXPECT_NE(run.output.find("needs a terminal on standard input"), std::string::npos)
        << run.output;
    // The refusal has to come before the port is used.
    EXPECT_TRUE(target.Commands().empty());
}

}  // namespace
}  // namespace tervolt
