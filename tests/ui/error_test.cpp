// SPDX-License-Identifier: GPL-2.0-or-later
// The application's default error handler: an error escaping a handler is
// shown in the error box, caption "Tervolt", error icon, OK, with a "." after
// a text ending in a letter or digit; the rest of the handler is skipped and
// the program goes on.

#include <sys/stat.h>
#include <unistd.h>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

#include "settings/ini_file.h"
#include "tests/support/unprivileged_run.h"
#include "tests/ui/ui_test_support.h"
#include "tools/virtual_target.h"

using tervolt::test::Child;
using tervolt::test::InfoText;
using tervolt::test::ModalAnswerer;
using tervolt::test::Press;
using tervolt::test::Workspace;
using tervolt::ui::MainWindow;

namespace {

// A control whose event handler fails with `text`, then counts what follows.
class FailingObject : public QObject {
public:
    explicit FailingObject(std::string text) : text_(std::move(text)) {}
    int handled = 0;
    int skippedSteps = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++handled;
        throw std::runtime_error(text_);
        ++skippedSteps;  // never reached
    }

private:
    std::string text_;
};

}  // namespace

class ErrorTest : public QObject {
    Q_OBJECT

private slots:
    void escapedErrorShowsTheBox_data();
    void escapedErrorShowsTheBox();
    void runErrorFromADownload();
    void notARegularFileIsRefusedAtOnce();
    void settingsNotReadAreNeverSavedOver_data();
    void settingsNotReadAreNeverSavedOver();
};

void ErrorTest::escapedErrorShowsTheBox_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Unable to write"
                            << "Unable to write.";
    QTest::newRow("digit") << "I/O error 32"
                           << "I/O error 32.";
    QTest::newRow("exclamation") << "Stop !"
                                 << "Stop !";
    QTest::newRow("dot") << "Done."
                         << "Done.";
    QTest::newRow("bracket") << "(none)"
                             << "(none)";
}

void ErrorTest::escapedErrorShowsTheBox() {
    QFETCH(QString, what);
    QFETCH(QString, shown);
    FailingObject failing(what.toStdString());
    ModalAnswerer answerer;
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(failing.handled, 1);
    QCOMPARE(answerer.seen.size(), std::size_t(1));
    const tervolt::test::SeenModal& box = answerer.seen.front();
    QCOMPARE(box.title, QStringLiteral("Tervolt"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, shown);
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(box.okButton);
    // The program goes on: the next event is delivered and handled.
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(failing.handled, 2);
    QCOMPARE(failing.skippedSteps, 0);
    QCOMPARE(answerer.seen.size(), std::size_t(2));
}

void ErrorTest::runErrorFromADownload() {
    // The file vanishes after it was checked, while the bootloader is
    // searched for: the download's error escapes the Write handler into the
    // error box, and the window goes on.
    Workspace workspace;
    tervolt::TargetBehaviour shy;
    shy.ignoreProbes = 2;
    tervolt::VirtualTarget target(shy);
    workspace.Write("prog.hex", tervolt::test::HexFile(2));
    workspace.WriteSettings(target.DevicePath(),
                            "File=" + workspace.Path("prog.hex").toUtf8() + "\r\n");
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    QVERIFY(mainWindow.FileValid());
    const std::string hexPath = workspace.Path("prog.hex").toStdString();
    bool removed = false;
    target.OnCommand([&](const tervolt::ReceivedCommand&) {
        if (!removed)
            removed = ::unlink(hexPath.c_str()) == 0;
    });
    ModalAnswerer answerer;
    Press(mainWindow, Qt::Key_F4);
    target.OnCommand(nullptr);
    QCOMPARE(answerer.seen.size(), std::size_t(1));
    QCOMPARE(answerer.seen.front().title, QStringLiteral("Tervolt"));
    QCOMPARE(answerer.seen.front().icon, QMessageBox::Critical);
    QCOMPARE(answerer.seen.front().text, QStringLiteral("File not found."));
    QVERIFY(!mainWindow.Busy());
    QCOMPARE(InfoText(mainWindow), QStringLiteral("Writing, please wait !"));

    workspace.Write("prog.hex", tervolt::test::HexFile(2));
    Child<QPushButton>(mainWindow, "writeButton")->click();
    QCOMPARE(InfoText(mainWindow), QStringLiteral("All OK !"));
    QCOMPARE(answerer.seen.size(), std::size_t(1));
}

// /dev/zero or a FIFO chosen in the dialog, or a directory named in the
// settings: the Write command refuses it at once instead of freezing the
// window on an endless read or a blocking open, and the target hears
// nothing.
void ErrorTest::notARegularFileIsRefusedAtOnce() {
    Workspace workspace;
    tervolt::VirtualTarget target;
    const QString fifo = workspace.Path("fifo.hex");
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QDir(workspace.Path()).mkdir("folder.hex");
    workspace.WriteSettings(target.DevicePath(),
                            "File=" + workspace.Path("folder.hex").toUtf8() + "\r\n");
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    ModalAnswerer answerer;
    QElapsedTimer timer;
    timer.start();
    Press(mainWindow, Qt::Key_F4);  // the directory from the settings
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo}) {
        answerer.onFileDialog = [&](QFileDialog& dialog) {
            tervolt::test::ChooseFile(dialog, path);
        };
        Press(mainWindow, Qt::Key_F2);
        QCOMPARE(mainWindow.Choices().file, path.toStdString());
        Press(mainWindow, Qt::Key_F4);
    }
    QVERIFY2(timer.elapsed() < 10000, "the window froze");
    QStringList refusals;
    for (const QString& text : answerer.BoxTexts())
        if (text.startsWith(QStringLiteral("No hex file specified")))
            refusals << text;
    QCOMPARE(refusals.size(), 3);
    QVERIFY(!mainWindow.Busy());
    QVERIFY(target.Commands().empty());
}

void ErrorTest::settingsNotReadAreNeverSavedOver_data() {
    QTest::addColumn<bool>("writeOnly");  // else too large
    QTest::addColumn<QString>("why");
    QTest::newRow("over 1 MB") << false << "is larger than 1 MB";
    QTest::newRow("write-only") << true << "cannot be read";
}

// A settings file the window could not read (too large, or mode 0200, which
// only an ordinary user cannot read) is told in the error box at the start;
// the window goes on with the defaults, and closes without saving them over
// the file and its port map.
void ErrorTest::settingsNotReadAreNeverSavedOver() {
    QFETCH(bool, writeOnly);
    QFETCH(QString, why);
    if (writeOnly && tervolt::test::RunsAsRoot()) {
        const auto end = tervolt::test::RunSelfUnprivileged(
            {"settingsNotReadAreNeverSavedOver:write-only", "-platform", "offscreen"});
        QVERIFY2(end.exited && end.status == 0, end.output.c_str());
        QVERIFY2(
            end.output.find("PASS   : ErrorTest::settingsNotReadAreNeverSavedOver(write-only)") !=
                std::string::npos,
            end.output.c_str());
        return;
    }
    Workspace workspace;
    tervolt::VirtualTarget target;
    workspace.WriteSettings(target.DevicePath(), "Port=COM1\r\nSpeed=9600\r\nEeprom=1\r\n");
    const QString ini = workspace.Path("tervolt.ini");
    if (writeOnly)
        QCOMPARE(::chmod(ini.toLocal8Bit().constData(), 0200), 0);
    else
        QVERIFY(QFile::resize(ini, qint64(tervolt::ini::kMaxFileBytes) + 1));
    const QByteArray before = [&] {
        QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray content = workspace.Read(QStringLiteral("tervolt.ini"));
        if (writeOnly)
            QFile::setPermissions(ini, QFileDevice::WriteOwner);
        return content;
    }();

    ModalAnswerer answerer;
    {
        MainWindow mainWindow;
        QVERIFY(tervolt::test::ShowAndWait(mainWindow));
        QCOMPARE(answerer.seen.size(), std::size_t(1));
        const tervolt::test::SeenModal& box = answerer.seen.front();
        QCOMPARE(box.title, QStringLiteral("Tervolt"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.text,
                 ini + " " + why + ": the defaults are used, and the file is left as it is.");
        QCOMPARE(mainWindow.Choices().speed, tervolt::Speed(19200));
        QVERIFY(!Child<QCheckBox>(mainWindow, "eepromBox")->isChecked());
        QVERIFY(mainWindow.close());
    }
    QCOMPARE(answerer.seen.size(), std::size_t(1));
    QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(workspace.Read(QStringLiteral("tervolt.ini")) == before);
}

TERVOLT_UI_TEST_MAIN(ErrorTest)
#include "error_test.moc"
