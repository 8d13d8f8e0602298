// SPDX-License-Identifier: GPL-2.0-or-later
// Closing: the settings written back with what changed during the run, a
// refused save that keeps the window open once (the next close with the same
// choices goes without saving), signals that end the program whatever the
// save says, a close during a download, after which the download ends as
// cancelled and then the program ends, and an open list that goes with the
// window.

#include <signal.h>
#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryFile>
#include <memory>

#include "tests/ui/ui_test_support.h"
#include "tools/virtual_target.h"
#include "ui/program.h"

using tervolt::test::Child;
using tervolt::test::ModalAnswerer;
using tervolt::test::OperatorScript;
using tervolt::test::Press;
using tervolt::test::Workspace;
using tervolt::ui::MainWindow;

namespace {

// The lines of section Setup that hold one of the four keys, in file order.
QStringList SetupKeys(const QByteArray& ini) {
    QStringList keys;
    for (const QByteArray& raw : ini.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        for (const char* key : {"File=", "Port=", "Speed=", "Eeprom="}) {
            if (line.startsWith(QLatin1String(key)))
                keys << line;
        }
    }
    return keys;
}

MainWindow* FindMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("mainWindow") && widget->isVisible()) {
            return qobject_cast<MainWindow*>(widget);
        }
    }
    return nullptr;
}

// What the program writes on stderr while it lives.
class StderrCapture {
public:
    StderrCapture() : saved_(::dup(STDERR_FILENO)) {
        if (!file_.open() || saved_ < 0 || ::dup2(file_.handle(), STDERR_FILENO) < 0)
            qFatal("cannot capture stderr");
    }
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QByteArray Take() {
        Restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void Restore() {
        if (saved_ < 0)
            return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_;
};

}  // namespace

class CloseTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartThenCloseWritesWhatChanged();
    void refusedSaveKeepsTheWindowOpen();
    void choiceChangedAfterARefusedSaveIsSavedAtTheNextClose();
    void signalEndsTheProgramWhereTheSaveIsRefused_data();
    void signalEndsTheProgramWhereTheSaveIsRefused();
    void closeDuringDownloadEndsTheProgramAfterIt_data();
    void closeDuringDownloadEndsTheProgramAfterIt();
    void openListClosesWithTheWindow_data();
    void openListClosesWithTheWindow();
};

void CloseTest::firstStartThenCloseWritesWhatChanged() {
    Workspace workspace;
    workspace.Write("later.hex", tervolt::test::HexFile(1));
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    // The operator's own changes: keys on the lists, a click on the box, a
    // file from the dialog.
    Child<QComboBox>(mainWindow, "portList")->setFocus();
    Press(mainWindow, Qt::Key_Down);
    Child<QComboBox>(mainWindow, "speedList")->setFocus();
    Press(mainWindow, Qt::Key_Down);
    QTest::mouseClick(Child<QCheckBox>(mainWindow, "eepromBox"), Qt::LeftButton);
    ModalAnswerer answerer;
    answerer.onFileDialog = [&](QFileDialog& dialog) {
        tervolt::test::ChooseFile(dialog, workspace.Path("later.hex"));
    };
    Child<QPushButton>(mainWindow, "searchButton")->setFocus();
    Press(mainWindow, Qt::Key_F2);
    QCOMPARE(mainWindow.Choices().port, std::string("COM2"));
    QCOMPARE(mainWindow.Choices().speed, tervolt::Speed(38400));
    QCOMPARE(mainWindow.Choices().eeprom, 1);
    QVERIFY(!QFile::exists(workspace.Path("tervolt.ini")));

    QVERIFY(mainWindow.close());
    QVERIFY(!mainWindow.isVisible());
    QVERIFY(mainWindow.CancelRequested());
    const QByteArray ini = workspace.Read("tervolt.ini");
    QVERIFY(ini.contains("[Setup]"));
    QCOMPARE(SetupKeys(ini), QStringList({"File=" + workspace.Path("later.hex"), "Port=COM2",
                                          "Speed=38400", "Eeprom=1"}));
    QVERIFY(answerer.BoxTexts().isEmpty());
}

void CloseTest::refusedSaveKeepsTheWindowOpen() {
    Workspace workspace;
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    // A directory that has gone refuses the save, for root too.
    const QString directory = workspace.Path();
    QVERIFY(QDir(directory).removeRecursively());
    ModalAnswerer answerer;
    QVERIFY(!mainWindow.close());
    QVERIFY(mainWindow.isVisible());
    QCOMPARE(answerer.seen.size(), std::size_t(1));
    const tervolt::test::SeenModal& box = answerer.seen.front();
    QCOMPARE(box.title, QStringLiteral("Tervolt"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, "Unable to write to " + directory + "/tervolt.ini.");
    QVERIFY(box.okButton);
    QCOMPARE(box.buttonCount, 1);

    // The window stays usable; with no choice changed, the next close goes
    // without saving, as the box said.
    Press(mainWindow, Qt::Key_F4);
    QCOMPARE(answerer.BoxTexts().size(), 2);
    QVERIFY(QDir().mkpath(directory));
    Press(mainWindow, Qt::Key_F10);
    QVERIFY(!mainWindow.isVisible());
    QCOMPARE(answerer.BoxTexts().size(), 2);
    QVERIFY(!QFile::exists(workspace.Path("tervolt.ini")));
}

void CloseTest::choiceChangedAfterARefusedSaveIsSavedAtTheNextClose() {
    Workspace workspace;
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    const QString directory = workspace.Path();
    QVERIFY(QDir(directory).removeRecursively());
    ModalAnswerer answerer;
    QVERIFY(!mainWindow.close());
    QCOMPARE(answerer.BoxTexts().size(), 1);

    auto* speeds = Child<QComboBox>(mainWindow, "speedList");
    speeds->setCurrentIndex(5);
    emit speeds->activated(5);
    QVERIFY(!mainWindow.close());
    QCOMPARE(answerer.BoxTexts().size(), 2);

    speeds->setCurrentIndex(4);
    emit speeds->activated(4);
    QVERIFY(QDir().mkpath(directory));
    QVERIFY(mainWindow.close());
    QVERIFY(SetupKeys(workspace.Read("tervolt.ini")).contains(QStringLiteral("Speed=38400")));
    QCOMPARE(answerer.BoxTexts().size(), 2);
}

void CloseTest::closeDuringDownloadEndsTheProgramAfterIt_data() {
    QTest::addColumn<bool>("bootloaderAnswers");
    QTest::addColumn<QString>("info");
    QTest::addColumn<int>("signal");  // 0: the window's own close
    QTest::newRow("while searching") << false << "Cancel of searching for bootloader." << 0;
    QTest::newRow("while writing") << true << "Cancel of writing !" << 0;
    // A logout's SIGTERM, or Ctrl-C in the terminal, closes as the operator does.
    QTest::newRow("SIGTERM while searching")
        << false << "Cancel of searching for bootloader." << SIGTERM;
    QTest::newRow("SIGTERM while writing") << true << "Cancel of writing !" << SIGTERM;
    QTest::newRow("SIGINT while writing") << true << "Cancel of writing !" << SIGINT;
    QTest::newRow("SIGHUP while writing") << true << "Cancel of writing !" << SIGHUP;
}

void CloseTest::closeDuringDownloadEndsTheProgramAfterIt() {
    QFETCH(bool, bootloaderAnswers);
    QFETCH(QString, info);
    QFETCH(int, signal);
    const tervolt::TargetBehaviour behaviour =
        bootloaderAnswers ? tervolt::test::SlowTarget() : tervolt::test::DeafTarget();
    Workspace workspace;
    tervolt::VirtualTarget target(behaviour);
    workspace.Write("prog.hex", tervolt::test::HexFile(20));
    workspace.WriteSettings(target.DevicePath(),
                            "File=" + workspace.Path("prog.hex").toUtf8() + "\r\nSpeed=19200\r\n");
    ModalAnswerer answerer;
    QPointer<MainWindow> mainWindow;
    QString lastInfo;
    bool visibleAfterClose = false;
    bool busyAfterClose = false;
    QByteArray savedAtClose;
    OperatorScript script;
    script.onExpiry = [&] {
        if (mainWindow)
            tervolt::test::Cancel(*mainWindow);
        QCoreApplication::exit(1);
    };
    script
        .When([&] { return FindMainWindow() != nullptr; },
              [&] {
                  mainWindow = FindMainWindow();
                  QObject::connect(Child<QLineEdit>(*mainWindow, "infoEdit"),
                                   &QLineEdit::textChanged,
                                   [&](const QString& text) { lastInfo = text; });
                  // A speed chosen during the run is saved at the close.
                  Child<QComboBox>(*mainWindow, "speedList")->setCurrentIndex(5);
                  emit Child<QComboBox>(*mainWindow, "speedList")->activated(5);
                  Press(*mainWindow, Qt::Key_F4);
              })
        .When(
            [&] {
                return bootloaderAnswers ? target.WritePackets().size() >= 2
                                         : target.ProbeCount() >= 3;
            },
            [&] {
                if (signal != 0) {
                    ::kill(::getpid(), signal);
                    // The close runs once the event loop hears of the signal.
                    QTRY_VERIFY_WITH_TIMEOUT(mainWindow->CancelRequested(), 5000);
                } else {
                    mainWindow->close();
                }
                visibleAfterClose = mainWindow->isVisible();
                busyAfterClose = mainWindow->Busy();
                savedAtClose = workspace.Read("tervolt.ini");
            });
    QApplication::setQuitOnLastWindowClosed(true);
    const int status = tervolt::ui::RunProgram(*qApp);
    QApplication::setQuitOnLastWindowClosed(false);

    QVERIFY(!script.Expired());
    QCOMPARE(status, 0);
    QVERIFY(script.Done());
    QVERIFY2(visibleAfterClose, "the window stays while the download winds down");
    QVERIFY(busyAfterClose);
    QVERIFY(SetupKeys(savedAtClose).contains(QStringLiteral("Speed=56000")));
    QCOMPARE(lastInfo, info);
    QVERIFY(target.WritePackets().size() < 20);
    QCOMPARE(target.EndCount(), 0u);
    // The one record still handled after the cancel meets the closed port.
    for (const QString& text : answerer.BoxTexts()) {
        QCOMPARE(text, QStringLiteral("Timeout of communication !"));
    }
    QVERIFY2(mainWindow.isNull(), "the program ended and its window with it");
}

void CloseTest::signalEndsTheProgramWhereTheSaveIsRefused_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void CloseTest::signalEndsTheProgramWhereTheSaveIsRefused() {
    QFETCH(int, signal);
    Workspace workspace;
    const QString directory = workspace.Path();
    ModalAnswerer answerer;
    QPointer<MainWindow> mainWindow;
    OperatorScript script;
    script.onExpiry = [&] { QCoreApplication::exit(1); };
    script
        .When([&] { return FindMainWindow() != nullptr; },
              [&] {
                  mainWindow = FindMainWindow();
                  QVERIFY(QDir(directory).removeRecursively());
                  // The operator's close is refused, with its box.
                  mainWindow->close();
              })
        .When([&] { return answerer.BoxTexts().size() == 1 && !QApplication::activeModalWidget(); },
              [&] { ::kill(::getpid(), signal); });
    StderrCapture stderrText;
    QApplication::setQuitOnLastWindowClosed(true);
    const int status = tervolt::ui::RunProgram(*qApp);
    QApplication::setQuitOnLastWindowClosed(false);
    const QByteArray said = stderrText.Take();

    QVERIFY(!script.Expired());
    QCOMPARE(status, 0);
    QVERIFY2(mainWindow.isNull(), "the program ended and its window with it");
    QCOMPARE(answerer.BoxTexts().size(), 1);
    QVERIFY2(said.contains(("tervolt: Unable to write to " + directory + "/tervolt.ini").toUtf8()),
             said.constData());
}

void CloseTest::openListClosesWithTheWindow_data() {
    QTest::addColumn<int>("signal");  // 0: F10 on the open list
    QTest::newRow("F10") << 0;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void CloseTest::openListClosesWithTheWindow() {
    QFETCH(int, signal);
    // The port picked with the mouse leaves the focus on its list; F4 there
    // writes, F4 again during the run is ignored, and the list is open (the
    // operator's click, or a toolkit that gives F4 to the list) when F10
    // closes the window. The list goes with the window, and so does the
    // program.
    Workspace workspace;
    tervolt::VirtualTarget target(tervolt::test::SlowTarget());
    workspace.Write("prog.hex", tervolt::test::HexFile(20));
    workspace.WriteSettings(target.DevicePath(),
                            "File=" + workspace.Path("prog.hex").toUtf8() + "\r\n");
    ModalAnswerer answerer;
    QPointer<MainWindow> mainWindow;
    QPointer<QComboBox> list;
    bool popupOpenAtClose = false;
    OperatorScript script;
    script.onExpiry = [&] {
        if (mainWindow)
            tervolt::test::Cancel(*mainWindow);
        QCoreApplication::exit(1);
    };
    script
        .When([&] { return FindMainWindow() != nullptr; },
              [&] {
                  mainWindow = FindMainWindow();
                  list = Child<QComboBox>(*mainWindow, "portList");
                  list->setFocus(Qt::MouseFocusReason);
                  Press(*mainWindow, Qt::Key_F4);
              })
        .When([&] { return target.WritePackets().size() >= 2; },
              [&] {
                  Press(*mainWindow, Qt::Key_F4);
                  list->showPopup();
              })
        .When([&] { return QApplication::activePopupWidget() != nullptr; },
              [&] {
                  popupOpenAtClose = true;
                  if (signal != 0) {
                      ::kill(::getpid(), signal);
                      return;
                  }
                  // The open list has the keyboard: F10 reaches it first.
                  QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_F10);
              });
    QApplication::setQuitOnLastWindowClosed(true);
    const int status = tervolt::ui::RunProgram(*qApp);
    QApplication::setQuitOnLastWindowClosed(false);

    QVERIFY(!script.Expired());
    QCOMPARE(status, 0);
    QVERIFY(popupOpenAtClose);
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    QVERIFY2(mainWindow.isNull(), "the program ended and its window with it");
    QVERIFY(target.WritePackets().size() < 20);
}

TERVOLT_UI_TEST_MAIN(CloseTest)
#include "close_test.moc"
