// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/window/test_view.h"

#include <fstream>
#include <chrono>
#include <random>
#include <sstream>

namespace tervolt::test {
namespace {

const char* ListName(window::List list) {
    return list == window::List::Port ? "port" : "speed";
}

const char* ControlName(window::Control control) {
    switch (control) {
        case window::Control::FileName:
            return "FileName";
        case window::Control::Search:
            return "Search";
        case window::Control::PortList:
            return "PortList";
        case window::Control::SpeedList:
            return "SpeedList";
        case window::Control::Eeprom:
            return "Eeprom";
        case window::Control::Info:
            return "Info";
        case window::Control::Write:
            return "Write";
        case window::Control::Cancel:
            return "Cancel";
    }
    // No default label, so a compiler's switch warning can point out a control added without a
    // name; only a value outside the enumerators gets here.
    return "?";
}

}  // namespace

// Matching entries keep their log order and lose the prefix: for "box:", the entry "box:Open port
// error !" gives "Open port error !".
std::vector<std::string> TestView::Prefixed(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& entry : log) {
        if (entry.starts_with(prefix))
            found.push_back(entry.substr(prefix.size()));
    }
    return found;
}

void TestView::SetListItems(window::List list, std::span<const std::string> items) {
    std::string text = std::string("items:") + ListName(list);
    for (const std::string& item : items) text += " " + item;
    log.push_back(text);
}

void TestView::SetListChoice(window::List list, int index) {
    log.push_back(std::string("choice:") + ListName(list) + ":" + std::to_string(index));
}

void TestView::Enable(window::Control control, bool enabled) {
    log.push_back(std::string(enabled ? "enable:" : "disable:") + ControlName(control));
}

std::optional<std::string> TestView::ChooseHexFile(const window::FileDialogRequest& request) {
    log.push_back("dialog");
    // Kept before the script answers, so a test can check the request even when the dialog is
    // cancelled.
    lastDialog = request;
    return onDialog ? onDialog(request) : std::nullopt;
}

void TestView::PumpEvents() {
    // Counted before the call, so the first pump hands onPump 1.
    ++pumps;
    if (onPump)
        onPump(pumps);
}

void TestView::WaitForEvents() {
    // Pumping comes first because a handler run there may stop the timer; timerOn_ is read
    // afterwards, and then no tick follows.
    PumpEvents();
    // The timer's tick is the event waited for.
    if (timerOn_)
        core->OnResetTimeout();
}

bool TestView::StartResetTimer(std::chrono::milliseconds interval) {
    log.push_back("timer:" + std::to_string(interval.count()));
    timerOn_ = true;
    return true;
}

void TestView::RequestClose() {
    log.push_back("close request");
    const window::CloseAnswer answer = core->OnCloseRequest();
    closeAnswers.push_back(answer);
    // Any other answer leaves closed as it was, so an earlier Close is not undone.
    if (answer == window::CloseAnswer::Close)
        closed = true;
}

// The whole of consoleText is searched on each round, so text appended before the call succeeds
// without a tick.
bool TestView::TickUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (consoleText.find(text) == std::string::npos) {
        // With the timer stopped the loop gives up at once instead of running out the five
        // seconds.
        if (!consoleTimerOn || std::chrono::steady_clock::now() > deadline)
            return false;
        core->OnConsoleTick();
    }
    return true;
}

Workspace::Workspace() : previous_(std::filesystem::current_path()) {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("tervolt-window-" + std::to_string(random()) + std::to_string(random()));
    // An existing directory is no error here, so the random name is what keeps workspaces apart.
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
}

Workspace::~Workspace() {
    std::error_code error;
    // The error_code overloads report failure without throwing, which a destructor must not do.
    std::filesystem::current_path(previous_, error);
    std::filesystem::remove_all(dir_, error);
}

void Workspace::Write(const std::string& name, const std::string& content) const {
    // Binary mode keeps "\r\n" as given, and the temporary stream closes at the end of the
    // statement, so the content can be read back straight after.
    std::ofstream(Path(name), std::ios::binary) << content;
}

void Workspace::RefuseSaves() const {
    // A directory cannot be created over a regular file; removing a name that does not exist is no
    // error.
    std::filesystem::remove(Path("tervolt.ini"));
    std::filesystem::create_directory(Path("tervolt.ini"));
}

// A file that cannot be opened reads as an empty string.
std::string Workspace::Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Window::Window(window::WindowCore::Options options) : core(view, std::move(options)) {
    // Set before Start, since view methods such as RequestClose call back through this pointer.
    view.core = &core;
    core.Start();
}

}  // namespace tervolt::test
