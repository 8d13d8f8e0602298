// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SIGTERM (a logout, a service manager), SIGINT (Ctrl-C in the terminal the
// window was started from) and SIGHUP (that terminal gone) end the program:
// the settings are saved once, a download is cancelled and the program ends
// after it, whatever the save said. A signal handler may do next to nothing, so it only writes a
// byte into a pipe; the pipe's reading end wakes the event loop, which runs
// the close from there, also from inside a download's event pumps.

#include <QObject>
#include <functional>

#include "base/unique_fd.h"

class QSocketNotifier;

namespace tervolt::ui {

class QuitSignals : public QObject {
    Q_OBJECT

public:
    // `close` runs on the event loop once per signal that arrived.
    explicit QuitSignals(std::function<void()> close, QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void Drain();

    std::function<void()> close_;
    base::UniqueFd readEnd_;
    base::UniqueFd writeEnd_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tervolt::ui
