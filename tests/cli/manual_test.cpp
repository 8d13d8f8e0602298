// SPDX-License-Identifier: GPL-2.0-or-later
// Every option a program's --help names is described in its manual page, so
// the two cannot drift apart.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <cstdlib>

#include "base/version.h"
#include "cli/options/options.h"
#include "tests/cli/child_process.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;

// "-p", "--port", "--search-timeout" as the help text writes them at the
// start of an indented option line ("  -p, --port NAME   text").
std::set<std::string> OptionsIn(const std::string& help) {
    std::set<std::string> options;
    std::istringstream in(help);
    for (std::string text; std::getline(in, text);) {
        const auto first = text.find_first_not_of(' ');
        if (first == std::string::npos || first < 2 || text[first] != '-')
            continue;
        // The names, each "-x" or "--name" and maybe its value, split by ", ".
        for (std::size_t at = first; at < text.size() && text[at] == '-';) {
            const auto end = text.find_first_of(" ,", at);
            std::string name = text.substr(at, end == std::string::npos ? end : end - at);
            // "--monitor[=BAUD]": an optional value, which the manual sets apart.
            name = name.substr(0, name.find("[="));
            options.insert(name);
            if (end == std::string::npos || text.compare(end, 2, ", ") != 0)
                break;
            at = end + 2;
        }
    }
    return options;
}

// Whether `word` appears in `text` on its own, not inside a longer option.
bool HasWord(const std::string& text, const std::string& word) {
    auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool startOk = at == 0 || !part(text[at - 1]);
        const bool endOk = at + word.size() == text.size() || !part(text[at + word.size()]);
        if (startOk && endOk)
            return true;
    }
    return false;
}

std::string Manual(const std::string& program) {
    return test::ReadFile(TERVOLT_SOURCE_DIR "/docs/man/" + program + ".1.scd");
}

void ExpectEveryOptionDocumented(const std::string& help, const std::string& program,
                                 std::size_t atLeast) {
    const std::string manual = Manual(program);
    ASSERT_FALSE(manual.empty()) << program;
    const auto options = OptionsIn(help);
    EXPECT_GE(options.size(), atLeast) << help;
    for (const auto& option : options)
        EXPECT_TRUE(HasWord(manual, option)) << program << "(1) lacks " << option;
}

TEST(Manual, DescribesEveryOptionOfTheCommandLine) {
    ExpectEveryOptionDocumented(cli::HelpText(), "tervolt-cli", 16);
    const std::string manual = Manual("tervolt-cli");
    for (const char* part : {"# SYNOPSIS", "# EXIT STATUS", "*130*", "[Ports]", "# FILES",
                             "# EXAMPLES", "dialout", "udev"})
        EXPECT_NE(manual.find(part), std::string::npos) << part;
}

TEST(Manual, DescribesEveryOptionOfTheVirtualTarget) {
    const auto help = test::RunToEnd({{test::SimPath(), "--help"}, "", false}, 10s);
    ASSERT_EQ(help.end.status, 0);
    ExpectEveryOptionDocumented(help.output, "tervolt-sim", 10);
}

#ifdef TERVOLT_WINDOW_PATH
// The window prints its texts without opening a display, and refuses what
// it does not know as the command line does.
TEST(Manual, DescribesEveryOptionOfTheWindowWhichPrintsItsTexts) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto help = test::RunToEnd({{TERVOLT_WINDOW_PATH, "--help"}, "", false}, 10s);
    ASSERT_EQ(help.end.status, 0) << help.output;
    EXPECT_EQ(help.output.rfind("Usage: tervolt [OPTION]... [HEXFILE]\n", 0), 0u) << help.output;
    ExpectEveryOptionDocumented(help.output, "tervolt", 4);
    for (const char* flag : {"--version", "-V"}) {
        const auto version = test::RunToEnd({{TERVOLT_WINDOW_PATH, flag}, "", false}, 10s);
        EXPECT_EQ(version.end.status, 0);
        EXPECT_EQ(version.output.rfind(std::string("tervolt ") + base::kVersion + "\n", 0), 0u)
            << version.output;
        EXPECT_NE(version.output.find("GPL-2.0-or-later"), std::string::npos);
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"a.hex", "b.hex"}}) {
        std::vector<std::string> argv{TERVOLT_WINDOW_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto run = test::RunToEnd({argv, "", false}, 10s);
        EXPECT_EQ(run.end.status, 2) << run.output;
        EXPECT_NE(run.output.find("Try 'tervolt --help'."), std::string::npos) << run.output;
    }
}

// Without any display a wrong command line is still the usage error, not
// the toolkit's abort for the display it cannot open; the toolkit's own
// options (and their values) are no error of the command line.
TEST(Manual, TheWindowRefusesAWrongCommandLineWithoutADisplay) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {.args = {"--bogus"}, .says = "unknown option '--bogus'"},
        {.args = {"a.hex", "b.hex"}, .says = "only one HEXFILE, not also 'b.hex'"},
        {.args = {"-style", "fusion", "--platformtheme", "gtk3", "-reverse", "a.hex", "b.hex"},
         .says = "only one HEXFILE, not also 'b.hex'"},
        {.args = {"-style=fusion", "-qmljsdebugger=port:1234", "-x"},
         .says = "unknown option '-x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> argv{TERVOLT_WINDOW_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = test::RunToEnd({argv, "", false}, 10s);
        EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
        EXPECT_EQ(run.end.status, 2) << run.output;
        EXPECT_EQ(run.output, "tervolt: " + c.says + "\nTry 'tervolt --help'.\n");
    }
}
#endif

// The check itself: an option the manual lacks is caught, one inside a
// longer option does not count.
TEST(Manual, TheCheckSeesAMissingOption) {
    EXPECT_EQ(OptionsIn("  -p, --port NAME   text\n  --once  text\nnot --this\n"),
              (std::set<std::string>{"-p", "--port", "--once"}));
    EXPECT_TRUE(HasWord("*-p*, *--port*", "-p"));
    EXPECT_FALSE(HasWord("*--port*", "-p"));
    EXPECT_FALSE(HasWord("*--no-eeprom*", "--no"));
}

}  // namespace
}  // namespace tervolt
