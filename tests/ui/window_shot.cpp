// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt_window_shot OUT.png HEXFILE: shows the real window on the current
// display after a download of HEXFILE into the virtual target, and saves a
// picture of it, as the window system shows it, to OUT.png.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "tools/virtual_target.h"
#include "ui/main_window.h"
#include "ui/tervolt_application.h"

int main(int argc, char** argv) {
    tervolt::ui::TervoltApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tervolt_window_shot OUT.png HEXFILE\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString hex = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    QTemporaryDir dir;
    tervolt::sim::VirtualTarget target;
    QFile settings(dir.filePath(QStringLiteral("tervolt.ini")));
    if (!dir.isValid() || !settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write("[Setup]\nFile=" + QFile::encodeName(hex) + "\nPort=COM1\nSpeed=56000\n" +
                   "Eeprom=1\n[Ports]\nCOM1=" + QByteArray::fromStdString(target.DevicePath()) +
                   "\n");
    settings.close();
    QDir::setCurrent(dir.path());

    tervolt::ui::MainWindow mainWindow;
    mainWindow.show();
    int status = 1;
    QTimer::singleShot(500, &mainWindow, [&] {
        mainWindow.findChild<QPushButton*>(QStringLiteral("writeButton"))->click();
        QTimer::singleShot(500, &mainWindow, [&] {
            const QRect frame = mainWindow.frameGeometry();
            QPixmap picture = mainWindow.screen()->grabWindow(0, frame.x(), frame.y(),
                                                              frame.width(), frame.height());
            if (picture.isNull())
                picture = mainWindow.grab();
            status = picture.save(out) ? 0 : 1;
            std::printf("window 0x%llx, title \"%s\", font %s %d px, saved %s\n",
                        static_cast<unsigned long long>(mainWindow.winId()),
                        qPrintable(mainWindow.windowTitle()),
                        qPrintable(mainWindow.font().family()),
                        QFontInfo(mainWindow.font()).pixelSize(), qPrintable(out));
            app.quit();
        });
    });
    app.exec();
    return status;
}
