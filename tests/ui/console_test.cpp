// SPDX-License-Identifier: GPL-2.0-or-later
// The console's pane on the offscreen platform: F6 opens it on the virtual
// target's port, the banner after "All OK !" reaches its text view through
// the poll timer, appends are shown in batches, the scroll-back is bounded,
// a device that goes away is told in the pane, and "Write again when the
// file changes" reaches the core and tervolt.ini.

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <memory>

#include "tests/ui/ui_test_support.h"
#include "tools/virtual_target.h"
#include "ui/console_pane.h"

using tervolt::test::Press;
using tervolt::test::Workspace;
using tervolt::ui::ConsolePane;
using tervolt::ui::MainWindow;

namespace {

struct Bench {
    explicit Bench(const QByteArray& setupLines = {}) : target(Program()) {
        workspace.Write("prog.hex", tervolt::test::HexFile(4));
        workspace.WriteSettings(target.DevicePath(), "File=" + workspace.Path("prog.hex").toUtf8() +
                                                         "\r\nPort=COM1\r\nSpeed=19200\r\n" +
                                                         setupLines);
        mainWindow = std::make_unique<MainWindow>();
        if (!tervolt::test::ShowAndWait(*mainWindow))
            qFatal("window not shown");
    }
    static tervolt::TargetBehaviour Program() {
        tervolt::TargetBehaviour behaviour;
        behaviour.program = tervolt::ProgramBehaviour{.banner = "hello from the board\r\n"};
        return behaviour;
    }
    QPlainTextEdit& Text() const {
        return *mainWindow->Console().findChild<QPlainTextEdit*>(QStringLiteral("ConsoleText"));
    }
    Workspace workspace;
    tervolt::VirtualTarget target;
    std::unique_ptr<MainWindow> mainWindow;
};

}  // namespace

class ConsoleTest : public QObject {
    Q_OBJECT

private slots:
    void f6OpensThePaneAndClosingItClosesThePort();
    void bannerShownAfterAllOk();
    void appendsBatchedAndScrollBackBounded();
    void deviceGoneIsToldAndTheNextWriteWorks();
    void writeOnChangeReachesTheCoreAndTheSettings();
};

void ConsoleTest::f6OpensThePaneAndClosingItClosesThePort() {
    Bench bench;
    QVERIFY(!bench.mainWindow->Console().isVisible());
    Press(*bench.mainWindow, Qt::Key_F6);
    QVERIFY(bench.mainWindow->Console().isVisible());
    QCOMPARE(bench.mainWindow->Console().windowTitle(), QStringLiteral("COM1 19200 Bd"));
    QVERIFY(bench.mainWindow->Core().Port().IsOpen());
    // The main window keeps its size and place: the pane is a window of its own.
    QCOMPARE(bench.mainWindow->size(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
    bench.mainWindow->Console().close();
    QVERIFY(!bench.mainWindow->Core().Port().IsOpen());
}

void ConsoleTest::bannerShownAfterAllOk() {
    Bench bench("TerminalAfterWriting=1\r\n");
    Press(*bench.mainWindow, Qt::Key_F4);
    QCOMPARE(bench.mainWindow->LastOutcome(), tervolt::RunOutcome::Success);
    QVERIFY(bench.mainWindow->Console().isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(bench.Text().toPlainText(), QStringLiteral("hello from the board\n"),
                              5000);
}

void ConsoleTest::appendsBatchedAndScrollBackBounded() {
    Bench bench;
    ConsolePane& pane = bench.mainWindow->Console();
    constexpr int kLines = static_cast<int>(tervolt::window::kConsoleScrollBackLines);
    // Many small appends make one batch: nothing is laid out until its timer.
    for (int i = 0; i < 3 * kLines; ++i) pane.Append("line " + std::to_string(i) + "\n");
    QCOMPARE(bench.Text().toPlainText(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Text().toPlainText().isEmpty(), 5000);
    // Bounded: the oldest lines are gone, the newest is there.
    QVERIFY(bench.Text().blockCount() <= kLines);
    // Exactly the scroll-back's newest lines, though a batch this long goes
    // in by its tail: the lines dropped unlaid are those the view drops.
    QVERIFY(bench.Text().toPlainText().startsWith(QStringLiteral("line %1\n").arg(2 * kLines + 1)));
    QVERIFY(bench.Text().toPlainText().endsWith(QStringLiteral("line %1\n").arg(3 * kLines - 1)));
    pane.Clear();
    QCOMPARE(bench.Text().toPlainText(), QString());
}

// The device goes away under the console: the pane says so and greys out
// its send line and button, no box comes, and F4 with the device back
// writes it and gives the console the port again.
void ConsoleTest::deviceGoneIsToldAndTheNextWriteWorks() {
    Workspace workspace;
    workspace.Write("prog.hex", tervolt::test::HexFile(4));
    auto first = std::make_unique<tervolt::VirtualTarget>(Bench::Program());
    const std::string board = workspace.Path("board").toStdString();
    QVERIFY(QFile::link(QString::fromStdString(first->DevicePath()), workspace.Path("board")));
    workspace.WriteSettings(
        board, "File=" + workspace.Path("prog.hex").toUtf8() + "\r\nPort=COM1\r\nSpeed=19200\r\n");
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    ConsolePane& pane = mainWindow.Console();
    auto& text = *pane.findChild<QPlainTextEdit*>(QStringLiteral("ConsoleText"));
    auto& send = *pane.findChild<QPushButton*>(QStringLiteral("ConsoleSend"));
    auto& line = *pane.findChild<QLineEdit*>(QStringLiteral("ConsoleLine"));
    Press(mainWindow, Qt::Key_F6);
    QVERIFY(pane.isVisible());
    first->SendRaw({'b', 'o', 'o', 't', '>', ' '});
    QTRY_COMPARE_WITH_TIMEOUT(text.toPlainText(), QStringLiteral("boot> "), 5000);
    first->Vanish();
    QTRY_COMPARE_WITH_TIMEOUT(text.toPlainText(),
                              QStringLiteral("boot> \n--- the device went away ---\n"), 5000);
    QVERIFY(!send.isEnabled());
    QVERIFY(!line.isEnabled());
    QVERIFY(pane.isVisible());
    QVERIFY(!mainWindow.Core().Port().IsOpen());

    tervolt::VirtualTarget second(Bench::Program());
    QFile::remove(workspace.Path("board"));
    QVERIFY(QFile::link(QString::fromStdString(second.DevicePath()), workspace.Path("board")));
    tervolt::test::ModalAnswerer answerer;
    Press(mainWindow, Qt::Key_F4);
    QCOMPARE(mainWindow.LastOutcome(), tervolt::RunOutcome::Success);
    QCOMPARE(second.EndCount(), 1u);
    QVERIFY(send.isEnabled());
    QVERIFY(line.isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(text.toPlainText().endsWith(QStringLiteral(
                                 "--- the device went away ---\nhello from the board\n")),
                             5000);
    QVERIFY(answerer.seen.empty());
}

// The box ticked in the pane: the core has the choice, and a new build
// renamed onto the file is written on the console's port after its marked
// line; the choice is saved at close and ticked again at the next start.
void ConsoleTest::writeOnChangeReachesTheCoreAndTheSettings() {
    Bench bench;
    Press(*bench.mainWindow, Qt::Key_F6);
    auto& box =
        *bench.mainWindow->Console().findChild<QCheckBox*>(QStringLiteral("ConsoleWriteOnChange"));
    QCOMPARE(box.accessibleName(), QStringLiteral("Write again when the file changes"));
    QVERIFY(!box.isChecked());
    box.click();
    QVERIFY(bench.mainWindow->Core().ConsoleSettings().writeOnChange);
    // A poll or two, so the watch has begun before the build lands.
    QTest::qWait(100);

    bench.workspace.Write("prog.hex.new", tervolt::test::HexFile(6));
    // Renamed onto it, as build tools replace a file.
    std::filesystem::rename(bench.workspace.Path("prog.hex.new").toStdString(),
                            bench.workspace.Path("prog.hex").toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(bench.target.EndCount() == 1, 10000);
    QCOMPARE(bench.mainWindow->LastOutcome(), tervolt::RunOutcome::Success);
    QTRY_VERIFY_WITH_TIMEOUT(bench.Text().toPlainText().contains(QStringLiteral(
                                 "--- prog.hex changed, writing ---\nhello from the board\n")),
                             5000);

    bench.mainWindow->close();
    QVERIFY(bench.workspace.Read("tervolt.ini").contains("WriteOnChange=1"));
    bench.mainWindow = std::make_unique<MainWindow>();
    QVERIFY(bench.mainWindow->Console()
                .findChild<QCheckBox*>(QStringLiteral("ConsoleWriteOnChange"))
                ->isChecked());
}

TERVOLT_UI_TEST_MAIN(ConsoleTest)
#include "console_test.moc"
