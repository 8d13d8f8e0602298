// SPDX-License-Identifier: GPL-2.0-or-later
// Closing: the settings written back with what changed during the run, a
// refused save that keeps the window open until the next close, and a close
// during a download, after which the download ends as cancelled and then the
// program ends.

#include <signal.h>
#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "tests/ui/ui_test_support.h"
#include "tools/virtual_target.h"
#include "ui/program.h"

using tervolt::test::Child;
using tervolt::test::ModalAnswerer;
using tervolt::test::OperatorScript;
using tervolt::test::Press;
using tervolt::test::Workspace;
using tervolt::ui::TMainForm;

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

TMainForm* FindMainForm() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("MainForm") && widget->isVisible()) {
            return qobject_cast<TMainForm*>(widget);
        }
    }
    return nullptr;
}

}  // namespace

class CloseTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartThenCloseWritesWhatChanged();
    void refusedSaveKeepsTheWindowOpen();
    void closeDuringDownloadEndsTheProgramAfterIt_data();
    void closeDuringDownloadEndsTheProgramAfterIt();
};

void CloseTest::firstStartThenCloseWritesWhatChanged() {
    Workspace workspace;
    workspace.Write("later.hex", tervolt::test::HexFile(1));
    TMainForm form;
    QVERIFY(tervolt::test::ShowAndWait(form));
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The operator's own changes: keys on the lists, a click on the box, a
    // file from the dialog.
    Child<QComboBox>(form, "ComboBox2")->setFocus();
    Press(form, Qt::Key_Down);
    Child<QComboBox>(form, "ComboBox1")->setFocus();
    Press(form, Qt::Key_Down);
    QTest::mouseClick(Child<QCheckBox>(form, "CheckBox1"), Qt::LeftButton);
    ModalAnswerer answerer;
    answerer.onFileDialog = [&](QFileDialog& dialog) {
        tervolt::test::ChooseFile(dialog, workspace.Path("later.hex"));
    };
    Child<QPushButton>(form, "Button1")->setFocus();
    Press(form, Qt::Key_F2);
    QCOMPARE(form.Setup().Port, std::string("COM2"));
    QCOMPARE(form.Setup().Speed, std::string("38400"));
    QCOMPARE(form.Setup().Eeprom, 1);
    QVERIFY(!QFile::exists(workspace.Path("tervolt.ini")));

    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QVERIFY(form.CancelRequested());
    const QByteArray ini = workspace.Read("tervolt.ini");
    QVERIFY(ini.contains("[Setup]"));
    QCOMPARE(SetupKeys(ini), QStringList({"File=" + workspace.Path("later.hex"), "Port=COM2",
                                          "Speed=38400", "Eeprom=1"}));
    QVERIFY(answerer.BoxTexts().isEmpty());
}

void CloseTest::refusedSaveKeepsTheWindowOpen() {
    Workspace workspace;
    TMainForm form;
    QVERIFY(tervolt::test::ShowAndWait(form));
    // A directory that has gone refuses the save, for root too.
    const QString directory = workspace.Path();
    QVERIFY(QDir(directory).removeRecursively());
    ModalAnswerer answerer;
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    QCOMPARE(answerer.seen.size(), std::size_t(1));
    const tervolt::test::SeenModal& box = answerer.seen.front();
    QCOMPARE(box.title, QStringLiteral("Tervolt"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, "Unable to write to " + directory + "/tervolt.ini.");
    QVERIFY(box.okButton);
    QCOMPARE(box.buttonCount, 1);

    // The window stays usable, and the next close tries again.
    Press(form, Qt::Key_F4);
    QCOMPARE(answerer.BoxTexts().size(), 2);
    QVERIFY(QDir().mkpath(directory));
    Press(form, Qt::Key_F10);
    QVERIFY(!form.isVisible());
    QCOMPARE(SetupKeys(workspace.Read("tervolt.ini")).size(), 4);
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
    QPointer<TMainForm> form;
    QString lastInfo;
    bool visibleAfterClose = false;
    bool busyAfterClose = false;
    QByteArray savedAtClose;
    OperatorScript script;
    script.onExpiry = [&] {
        if (form)
            tervolt::test::Cancel(*form);
        QCoreApplication::exit(1);
    };
    script
        .When([&] { return FindMainForm() != nullptr; },
              [&] {
                  form = FindMainForm();
                  QObject::connect(Child<QLineEdit>(*form, "Edit2"), &QLineEdit::textChanged,
                                   [&](const QString& text) { lastInfo = text; });
                  // A speed chosen during the run is saved at the close.
                  Child<QComboBox>(*form, "ComboBox1")->setCurrentIndex(5);
                  emit Child<QComboBox>(*form, "ComboBox1")->activated(5);
                  Press(*form, Qt::Key_F4);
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
                    QTRY_VERIFY_WITH_TIMEOUT(form->CancelRequested(), 5000);
                } else {
                    form->close();
                }
                visibleAfterClose = form->isVisible();
                busyAfterClose = form->Busy();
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
    QVERIFY2(form.isNull(), "the program ended and its window with it");
}

TERVOLT_UI_TEST_MAIN(CloseTest)
#include "close_test.moc"
