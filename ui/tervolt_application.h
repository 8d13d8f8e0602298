// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The application object: its title, and the place where Qt delivers events,
// which is where an error that escaped any handler is caught and shown.

#include <QApplication>

namespace tervolt::ui {

class TervoltApplication : public QApplication {
    Q_OBJECT

public:
    TervoltApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tervolt::ui
