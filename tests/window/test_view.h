// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A view with no toolkit for the window core's tests: it logs what the core
// shows, answers the file dialog from a script, fires the reset timer on the
// next wait, and runs the test's operator at every event pump, as a real
// event loop would run a handler there.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window/window_core.h"
#include "window/window_view.h"

namespace tervolt::test {

class TestView : public window::WindowView {
public:
    // Set before the first handler runs.
    window::WindowCore* core = nullptr;
    std::vector<std::string> log;
    // The dialog's answer: nothing (cancelled) by default.
    std::function<std::optional<std::string>(const window::FileDialogRequest&)> onDialog;
    // Runs at every pump and wait, with the count of pumps so far.
    std::function<void(int)> onPump;
    int pumps = 0;
    std::vector<window::CloseAnswer> closeAnswers;
    std::optional<window::FileDialogRequest> lastDialog;

    std::vector<std::string> Boxes() const { return Prefixed("box:"); }
    std::vector<std::string> Prefixed(const std::string& prefix) const;
    std::string info;

    void SetTitle(const std::string& text) override { log.push_back("title:" + text); }
    void SetInfo(const std::string& text) override {
        info = text;
        log.push_back("info:" + text);
    }
    void SetProgress(int percent) override { log.push_back("progress:" + std::to_string(percent)); }
    void SetFileName(const std::string& name) override { log.push_back("file:" + name); }
    void SetListItems(window::List list, std::span<const std::string> items) override;
    void SetListChoice(window::List list, int index) override;
    void SetPortTooltips(std::span<const std::string> tooltips) override {
        log.push_back("tooltips:" + std::to_string(tooltips.size()));
    }
    void SetEepromTicked(bool ticked) override { log.push_back(ticked ? "eeprom:on" : "eeprom:off"); }
    void Enable(window::Control control, bool enabled) override;
    void ShowMessageBox(const std::string& text) override { log.push_back("box:" + text); }
    void ShowErrorBox(const std::string& text) override { log.push_back("error:" + text); }
    std::optional<std::string> ChooseHexFile(const window::FileDialogRequest& request) override;
    void CloseModals() override { log.push_back("close modals"); }
    void Beep() override { log.push_back("beep"); }
    void PumpEvents() override;
    void WaitForEvents() override;
    bool StartResetTimer(std::chrono::milliseconds interval) override;
    void StopResetTimer() override { timerOn_ = false; }
    void RequestClose() override;

    bool closed = false;

    // The console pane: what was appended, the send line the operator typed,
    // the save dialog's answer, and whether the poll timer runs.
    std::string consoleText;
    std::string consoleLine;
    std::optional<std::string> savePath;
    bool consoleTimerOn = false;
    void ShowConsole(bool shown, const std::string& title) override {
        log.push_back(shown ? "console:" + title : "console closed");
    }
    // Kept apart from the log, which the start's table reads whole.
    std::optional<window::ConsoleChoices> consoleChoices;
    void SetConsoleChoices(const window::ConsoleChoices& choices) override {
        consoleChoices = choices;
    }
    void AppendConsole(const std::string& text) override { consoleText += text; }
    void ClearConsole() override { consoleText.clear(); }
    std::string TakeConsoleLine() override { return std::exchange(consoleLine, {}); }
    bool consoleSendEnabled = true;
    void EnableConsoleSend(bool enabled) override { consoleSendEnabled = enabled; }
    std::optional<std::string> ChooseConsoleSaveFile(const std::string&) override {
        return savePath;
    }
    bool StartConsoleTimer(std::chrono::milliseconds) override { return consoleTimerOn = true; }
    void StopConsoleTimer() override { consoleTimerOn = false; }
    // Ticks the console's timer until `text` has been appended or a few
    // seconds have gone by; whether it came.
    bool TickUntil(const std::string& text);

private:
    bool timerOn_ = false;
};

// A fresh empty directory made the working directory for one test.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    std::filesystem::path Path(const std::string& name = {}) const { return dir_ / name; }
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;
    // From now on every save of the settings is refused: a directory stands
    // where tervolt.ini would be. Windows keeps a working directory from
    // being removed, and a read-only file does not stop root on Linux.
    void RefuseSaves() const;

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

// The core and its view, started in the working directory.
struct Window {
    TestView view;
    window::WindowCore core;
    explicit Window(window::WindowCore::Options options = {});
};

}  // namespace tervolt::test
