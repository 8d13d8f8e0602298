// SPDX-License-Identifier: GPL-2.0-or-later
// The integration examples of docs/integration.md, run as a user would run
// them: make and cmake drive tervolt-cli against the virtual target, and a
// program that does not answer fails the build. The MPLAB X line, the VS
// Code task and the CI job are taken from the page itself, so what a reader
// copies is what runs here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

const std::string kExamples = std::string(TERVOLT_SOURCE_DIR) + "/examples/integration";

std::string Build() {
    return HexRecord(0, 0x00, std::vector<std::uint8_t>(8, 0x11)) + "\r\n:00000001FF\r\n";
}

TargetBehaviour Program(const std::string& banner) {
    TargetBehaviour b;
    b.program = ProgramBehaviour{.banner = banner};
    return b;
}

std::string Page() {
    return test::ReadFile(std::string(TERVOLT_SOURCE_DIR) + "/docs/integration.md");
}

// The page's section under `heading`, up to the next heading.
std::string Section(const std::string& heading) {
    const std::string page = Page();
    const auto start = page.find("\n## " + heading);
    EXPECT_NE(start, std::string::npos) << heading;
    if (start == std::string::npos)
        return {};
    const auto end = page.find("\n## ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The body of the section's first ``` block of `language`.
std::string FencedBlock(const std::string& heading, const std::string& language) {
    const std::string section = Section(heading);
    const std::string open = "```" + language + "\n";
    const auto start = section.find(open);
    EXPECT_NE(start, std::string::npos) << heading;
    if (start == std::string::npos)
        return {};
    const auto body = start + open.size();
    return section.substr(body, section.find("\n```", body) + 1 - body);
}

// The section's first line indented as code.
std::string IndentedLine(const std::string& heading) {
    std::istringstream lines(Section(heading));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("    "))
            return line.substr(4);
    ADD_FAILURE() << "no code line under " << heading;
    return {};
}

// `text` with every `from` replaced by `to`, which must appear at least once.
std::string Substituted(std::string text, const std::string& from, const std::string& to) {
    EXPECT_NE(text.find(from), std::string::npos) << from << " in " << text;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The command line of a program that finds tervolt-cli by its name, as a
// reader's does once it is installed.
std::vector<std::string> WithCliOnPath(std::vector<std::string> argv) {
    const std::string dir = std::filesystem::path(test::CliPath()).parent_path().string();
    argv.insert(argv.begin(), {"/usr/bin/env", "PATH=" + dir + ":/usr/bin:/bin"});
    return argv;
}

// "make flash": met, the build goes on; not met, make fails.
TEST(Integration, MakefileFlashAwaitsTheBanner) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "silent");
        VirtualTarget target(Program(answers ? "blink ready\r\n" : "boot\r\n"));
        TempDir dir;
        const std::string hex = dir.Write("app.hex", Build());
        const auto run = test::RunToEnd(
            {.argv = {"/usr/bin/make", "-s", "-f", kExamples + "/Makefile", "flash",
                      "TERVOLT=" + test::CliPath(), "PORT=" + target.DevicePath(), "HEX=" + hex},
             .cwd = dir.Path(),
             .separateErrors = true},
            60s);
        ASSERT_TRUE(run.end.exited);
        EXPECT_EQ(run.end.status == 0, answers) << run.output << run.errors;
        EXPECT_EQ(run.output.find("Program answered: blink ready") != std::string::npos, answers)
            << run.output;
        EXPECT_EQ(target.EndCount(), 1u);
    }
}

// The CMake custom target "flash".
TEST(Integration, CMakeFlashTarget) {
    VirtualTarget target(Program("blink ready\r\n"));
    TempDir dir;
    const std::string hex = dir.Write("app.hex", Build());
    const auto configure =
        test::RunToEnd({.argv = {"/usr/bin/cmake", "-S", kExamples, "-B", dir.File("build"),
                                 "-DTERVOLT_CLI=" + test::CliPath(),
                                 "-DTERVOLT_PORT=" + target.DevicePath(), "-DTERVOLT_HEX=" + hex},
                        .cwd = dir.Path()},
                       60s);
    ASSERT_EQ(configure.end.status, 0) << configure.output;
    const auto build = test::RunToEnd(
        {.argv = {"/usr/bin/cmake", "--build", dir.File("build"), "--target", "flash"},
         .cwd = dir.Path()},
        60s);
    EXPECT_EQ(build.end.status, 0) << build.output;
    EXPECT_NE(build.output.find("Program answered: blink ready"), std::string::npos)
        << build.output;
    EXPECT_EQ(target.EndCount(), 1u);
}

// MPLAB X puts the built image's path, relative to the project's folder, in
// place of ${ImagePath} and runs the line through sh from that folder; the
// step's status is the build's.
TEST(Integration, MplabPostBuildStep) {
    const std::string line = IndentedLine("MPLAB X: a post-build step");
    const std::string image = "dist/default/production/blink.X.production.hex";
    struct Case {
        const char* name;
        const char* banner;
        int status;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"answers", "blink 1.0 ready\r\n", 0, "Program answered: blink 1.0 ready"},
        {"silent", "boot\r\n", 4, "the program did not answer"},
    };
    // All at once: the silent board's wait, the default one, is the test's length.
    std::vector<std::unique_ptr<VirtualTarget>> targets;
    std::vector<std::unique_ptr<TempDir>> projects;
    std::vector<std::unique_ptr<test::ChildProcess>> builds;
    for (const Case& c : cases) {
        targets.push_back(std::make_unique<VirtualTarget>(Program(c.banner)));
        projects.push_back(std::make_unique<TempDir>());
        std::filesystem::create_directories(projects.back()->File("dist/default/production"));
        projects.back()->Write(image, Build());
        std::string step = Substituted(line, "${ImagePath}", image);
        step = Substituted(step, "--port COM3", "--port " + targets.back()->DevicePath());
        builds.push_back(std::make_unique<test::ChildProcess>(test::ChildLaunch{
            .argv = WithCliOnPath({"/bin/sh", "-c", step}), .cwd = projects.back()->Path()}));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const test::ChildEnd end = builds[i]->Wait(30s);
        ASSERT_TRUE(end.exited) << builds[i]->Output();
        EXPECT_EQ(end.status, cases[i].status) << builds[i]->Output();
        EXPECT_NE(builds[i]->Output().find(cases[i].says), std::string::npos)
            << builds[i]->Output();
        EXPECT_EQ(targets[i]->EndCount(), 1u);
    }
}

struct Problem {
    std::string file;
    std::string line;
    std::string message;
    bool operator==(const Problem&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Problem& p) {
    return out << p.file << ":" << p.line << ": " << p.message;
}

// What VS Code's terminal shows of `output`, one line each: the text after
// the last carriage return of a line, without control sequences (the
// progress bar's erase to the end of the line).
std::string Shown(const std::string& output) {
    std::istringstream lines(output);
    std::string shown;
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (const auto cr = line.rfind('\r'); cr != std::string::npos)
            line.erase(0, cr + 1);
        for (auto esc = line.find('\x1b'); esc != std::string::npos; esc = line.find('\x1b')) {
            auto end = esc + 2;  // past ESC [, to the final byte, @ to ~
            while (end < line.size() && (line[end] < '@' || line[end] > '~')) ++end;
            line.erase(esc, end + 1 - esc);
        }
        shown += line + "\n";
    }
    return shown;
}

// The problems VS Code's matcher `pattern` finds in `output`. VS Code reads
// the pattern as a JavaScript regular expression and tries it on each line;
// node does just that here.
std::vector<Problem> Problems(const nlohmann::json& pattern, const std::string& output) {
    const TempDir dir;
    const std::string shown = dir.Write("output.txt", Shown(output));
    const char* script = R"(
        const re = new RegExp(process.argv[1]);
        for (const line of require('fs').readFileSync(process.argv[2], 'utf8').split('\n')) {
            const m = re.exec(line);
            if (m) console.log(JSON.stringify(m));
        })";
    const auto node = test::RunToEnd(
        {.argv = {"/usr/bin/node", "-e", script, pattern.at("regexp").get<std::string>(), shown},
         .cwd = dir.Path(),
         .separateErrors = true},
        30s);
    EXPECT_EQ(node.end.status, 0) << node.errors;
    std::vector<Problem> problems;
    std::istringstream lines(node.output);
    for (std::string line; std::getline(lines, line);) {
        const auto groups = nlohmann::json::parse(line);
        const auto group = [&](const char* name) {
            return groups.at(pattern.at(name).get<std::size_t>()).get<std::string>();
        };
        problems.push_back({group("file"), group("line"), group("message")});
    }
    return problems;
}

// Whether `help` has a row for `option` ("  -p, --port NAME ...").
bool HelpLists(const std::string& help, const std::string& option) {
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        line.erase(0, line.find_first_not_of(' '));
        if (line.size() > 4 && line[0] == '-' && line[1] != '-' && line[2] == ',')
            line.erase(0, 4);
        if (line.starts_with(option + " "))
            return true;
    }
    return false;
}

// The "--" options of a shell command line.
std::vector<std::string> Options(const std::string& command) {
    std::istringstream words(command);
    std::vector<std::string> options;
    for (std::string word; words >> word;)
        if (word.starts_with("--"))
            options.push_back(word);
    return options;
}

// The task's command runs in a shell with ${workspaceFolder} put in as it is
// (a folder with a space here); its matcher turns a refused file and a
// refused packet into a problem at the file's line, and finds none in a run
// that went well.
TEST(Integration, VsCodeTaskAndProblemMatcher) {
    const auto tasks = nlohmann::json::parse(FencedBlock("A VS Code task", "json"));
    const auto& task = tasks.at("tasks").at(0);
    ASSERT_EQ(task.at("type"), "shell");
    const auto& matcher = task.at("problemMatcher");
    EXPECT_EQ(matcher.at("fileLocation"), "absolute");
    const std::string command = task.at("command");

    const auto help = test::RunToEnd({.argv = {test::CliPath(), "--help"}, .cwd = {}});
    for (const std::string& option : Options(command))
        EXPECT_TRUE(HelpLists(help.output, option)) << option;

    const std::string first = HexRecord(0, 0x00, std::vector<std::uint8_t>(8, 0x11));
    const std::string second = HexRecord(8, 0x00, std::vector<std::uint8_t>(8, 0x22));
    std::string broken = second;
    broken.back() = broken.back() == '0' ? '1' : '0';  // its checksum one off
    const std::string good = first + "\r\n" + second + "\r\n:00000001FF\r\n";
    const std::string refused = first + "\r\n" + broken + "\r\n:00000001FF\r\n";
    struct Case {
        const char* name;
        std::string hex;
        TargetBehaviour target;
        int status;
        std::vector<Problem> problems;  // file names relative to the workspace
    };
    TargetBehaviour refuses = Program("ready\r\n");
    refuses.wrongReplyAfter = 1;
    const std::vector<Case> cases = {
        {"wrong checksum",
         refused,
         Program("ready\r\n"),
         2,
         {{"dist/app.hex", "2", "wrong checksum"}}},
        {"refused packet",
         good,
         refuses,
         1,
         {{"dist/app.hex", "2", "word 0x0004: refused by the bootloader, reply E4 E7"}}},
        {"good run", good, Program("ready\r\n"), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTarget target(c.target);
        TempDir dir;
        const std::string workspace = dir.File("my project");
        std::filesystem::create_directories(workspace + "/dist");
        const std::string hex = workspace + "/dist/app.hex";
        { std::ofstream(hex, std::ios::binary) << c.hex; }
        std::string line = Substituted(command, "${workspaceFolder}", workspace);
        line = Substituted(line, "--port auto", "--port " + target.DevicePath());
        const auto run = test::RunToEnd(
            {.argv = WithCliOnPath({"/bin/bash", "-c", line}), .cwd = workspace, .terminal = true},
            30s);
        EXPECT_EQ(run.end.status, c.status) << run.output;
        std::vector<Problem> expected = c.problems;
        for (Problem& p : expected) p.file = workspace + "/" + p.file;
        EXPECT_EQ(Problems(matcher.at("pattern"), run.output), expected) << run.output;
    }
}

std::vector<nlohmann::json> JsonLines(const std::string& path) {
    std::vector<nlohmann::json> lines;
    std::istringstream text(test::ReadFile(path));
    for (std::string line; std::getline(text, line);)
        if (!line.empty())
            lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The CI job's steps as a runner runs them: the checkout is the test's
// folder, each `run:` goes to `bash -e` in order, and the first that fails
// ends the job with its status. The board's port is the pseudo-terminal in
// place of `--port auto`.
TEST(Integration, CiJobOnSelfHostedRunner) {
    TempDir page;
    const std::string yaml = page.Write("job.yml", FencedBlock("A CI job", "yaml"));
    const auto parsed = test::RunToEnd(
        {.argv =
             {"/usr/bin/python3", "-c",
              "import json, sys, yaml; json.dump(yaml.safe_load(open(sys.argv[1])), sys.stdout)",
              yaml},
         .cwd = page.Path(),
         .separateErrors = true},
        30s);
    ASSERT_EQ(parsed.end.status, 0) << parsed.errors;
    const auto jobs = nlohmann::json::parse(parsed.output);
    ASSERT_EQ(jobs.size(), 1u);
    const auto& job = jobs.begin().value();
    const auto& runsOn = job.at("runs-on");
    EXPECT_NE(std::find(runsOn.begin(), runsOn.end(), "self-hosted"), runsOn.end());

    struct Case {
        const char* name;
        TargetBehaviour target;
        int status;
        const char* says;
        const char* answered;  // the answer event's, or none
    };
    TargetBehaviour refuses = Program("self test passed\r\n");
    refuses.wrongReplyAfter = 0;
    const std::vector<Case> cases = {
        {"passed", Program("boot\r\nself test passed\r\n"), 0,
         "the board answered: self test passed", "answered"},
        {"failed", Program("self test FAIL 3\r\n"), 1,
         "written, but the program did not pass: fail pattern", "fail pattern"},
        {"refused", refuses, 1, "the download failed (1)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTarget target(c.target);
        TempDir checkout;
        checkout.Write("Makefile", "app.hex: app.src\n\tcp app.src app.hex\n");
        checkout.Write("app.src", Build());
        int status = 0;
        std::string output;
        for (const auto& step : job.at("steps")) {
            if (!step.contains("run"))
                continue;
            std::string script = step.at("run");
            if (script.find("tervolt-cli") != std::string::npos)
                script = Substituted(script, "--port auto", "--port " + target.DevicePath());
            const std::string file = page.Write("step.sh", script);
            const auto run = test::RunToEnd(
                {.argv = WithCliOnPath({"/bin/bash", "-e", file}), .cwd = checkout.Path()}, 30s);
            output += run.output;
            status = run.end.exited ? run.end.status : -1;
            if (status != 0)
                break;
        }
        EXPECT_EQ(status, c.status) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;

        const auto events = JsonLines(checkout.File("events.jsonl"));
        const auto at = [&](const char* name) {
            return std::find_if(events.begin(), events.end(),
                                [&](const auto& e) { return e.at("event") == name; });
        };
        ASSERT_NE(at("result"), events.end());
        const auto records = JsonLines(checkout.File("flash.jsonl"));
        ASSERT_EQ(records.size(), 1u);
        if (!c.answered) {
            EXPECT_EQ(at("answer"), events.end());
            continue;
        }
        ASSERT_EQ(at("answer"), at("result") + 1);
        EXPECT_EQ(at("answer")->at("answered"), c.answered);
        EXPECT_TRUE(at("answer")->contains("last_lines"));
        EXPECT_EQ(records[0].at("answered"), c.answered);
        EXPECT_TRUE(records[0].contains("expected"));
        EXPECT_EQ(records[0].at("answer"), at("answer")->at("line"));
    }
}

}  // namespace
}  // namespace tervolt
