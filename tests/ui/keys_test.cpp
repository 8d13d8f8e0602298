// SPDX-License-Identifier: GPL-2.0-or-later
// Keys as the window sees them before the focused control: F4 writes, Esc
// cancels, F2 searches, F10 closes, and while Alt is held none of them acts.
// Downloads run against the virtual bootloader on a pseudo-terminal.

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <memory>

#include "tests/ui/ui_test_support.h"
#include "tools/virtual_target.h"

using tervolt::test::Child;
using tervolt::test::InfoText;
using tervolt::test::ModalAnswerer;
using tervolt::test::OperatorScript;
using tervolt::test::Press;
using tervolt::test::Workspace;
using tervolt::ui::MainWindow;

namespace {

// A window in a fresh directory whose COM1 leads to a virtual bootloader.
struct Bench {
    // Builds everything in the order the window needs: HEX file, settings, then the window that
    // starts from those settings. `records` only matters while `withFile` is true; otherwise the
    // settings name no file and no HEX file is written.
    explicit Bench(tervolt::sim::TargetBehaviour behaviour = {}, int records = 4,
                   bool withFile = true)
        : target(behaviour) {
        QByteArray setup = "Port=COM1\r\nSpeed=19200\r\nEeprom=0\r\n";
        if (withFile) {
            workspace.Write("prog.hex", tervolt::test::HexFile(records));
            setup = "File=" + workspace.Path("prog.hex").toUtf8() + "\r\n" + setup;
        }
        workspace.WriteSettings(target.DevicePath(), setup);
        // Created here and not as a plain member, because a member would be constructed before
        // this body runs and so before the settings exist.
        mainWindow = std::make_unique<MainWindow>();
        // QVERIFY would only return from this constructor and let the test go on with a window
        // that is not shown, so the whole process is stopped instead.
        if (!tervolt::test::ShowAndWait(*mainWindow))
            qFatal("window not shown");
    }
    // The order of these members matters: they are destroyed in reverse, so the window goes first,
    // then the target it talks to, then the directory with its settings and HEX file.
    Workspace workspace;
    tervolt::sim::VirtualTarget target;
    std::unique_ptr<MainWindow> mainWindow;
};

}  // namespace

// A download runs inside the key press or click that starts it: Press(F4) returns only when the
// run is over. Whatever should happen during a run must therefore be armed beforehand with
// OperatorScript::When, whose action is then carried out from within that press. Tests without a
// script can check the final state on the next line.
class KeysTest : public QObject {
    Q_OBJECT

private slots:
    void f4WithoutFileShowsTheBox();
    void f4WritesTheFile_data();
    void f4WritesTheFile();
    void escDuringSearch();
    void escDuringWriting();
    void escDuringTheSecondResetPulse();
    void keysActWithFocusOnAList_data();
    void keysActWithFocusOnAList();
    void altHeldSilencesHotKeys();
    void altChordsDoNothing_data();
    void altChordsDoNothing();
    void altReleasedElsewhereKeepsThemSilent();
    void f10Closes();
    void cancelButton();
    void secondWriteDuringARunDoesNothing();
};

// Bench writes no HEX file here, so both ways to Write have to end in the same refusal.
void KeysTest::f4WithoutFileShowsTheBox() {
    Bench bench({}, 0, false);
    ModalAnswerer answerer;
    Press(*bench.mainWindow, Qt::Key_F4);
    QCOMPARE(answerer.seen.size(), std::size_t(1));
    const tervolt::test::SeenModal& box = answerer.seen.front();
    QCOMPARE(box.kind, QStringLiteral("box"));
    QCOMPARE(box.title, QStringLiteral("Tervolt 1.07"));
    QCOMPARE(box.text, QStringLiteral("No hex file specified or \nfile does not exist !"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(box.okButton);
    // The refusal comes before the search: not one probe has gone out to the target.
    QCOMPARE(bench.target.ProbeCount(), 0u);
    QCOMPARE(Child<QPushButton>(*bench.mainWindow, "writeButton")->text(),
             QStringLiteral("Write (F4)"));
    // The Write button says the same.
    Child<QPushButton>(*bench.mainWindow, "writeButton")->click();
    // The count includes the box from F4 above, so 2 means that the click added exactly one.
    QCOMPARE(answerer.BoxTexts().size(), 2);
}

void KeysTest::f4WritesTheFile_data() {
    QTest::addColumn<int>("modifiers");
    QTest::newRow("F4") << int(Qt::NoModifier);
    // Shift and Ctrl are not looked at.
    QTest::newRow("Ctrl+F4") << int(Qt::ControlModifier);
    QTest::newRow("Shift+F4") << int(Qt::ShiftModifier);
}

// HexFile(4) leads to four write packets and a single end command; the modifiers of the row must
// not change that.
void KeysTest::f4WritesTheFile() {
    QFETCH(int, modifiers);
    Bench bench({}, 4);
    ModalAnswerer answerer;
    QStringList infos;
    // Connected before F4, as the run is over when Press returns and the field then holds only its
    // last text. textChanged reports a text only when it differs from the one before, so the list
    // compared below has one entry for each step.
    QObject::connect(Child<QLineEdit>(*bench.mainWindow, "infoEdit"), &QLineEdit::textChanged,
                     [&](const QString& text) { infos << text; });
    Press(*bench.mainWindow, Qt::Key_F4, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(InfoText(*bench.mainWindow), QStringLiteral("All OK !"));
    QCOMPARE(infos, QStringList({"Reset", "Searching for bootloader.", "Writing, please wait !",
                                 "All OK !"}));
    QCOMPARE(Child<QProgressBar>(*bench.mainWindow, "progressBar")->value(), 100);
    QCOMPARE(bench.target.WritePackets().size(), std::size_t(4));
    QCOMPARE(bench.target.EndCount(), 1u);
    QVERIFY(answerer.seen.empty());
    QVERIFY(!bench.mainWindow->Busy());
}

// The target stays deaf, so the run cannot leave the search by itself. Waiting for the third probe
// makes sure that Esc arrives with the search under way and not before it.
void KeysTest::escDuringSearch() {
    Bench bench(tervolt::test::DeafTarget());
    ModalAnswerer answerer;
    OperatorScript script;
    // The way out if the awaited state never comes: without a cancel the search could keep
    // Press(F4) from returning. The Expired() check after the press then turns this into a
    // failure.
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.mainWindow); };
    script.When([&] { return bench.target.ProbeCount() >= 3; },
                [&] { Press(*bench.mainWindow, Qt::Key_Escape); });
    Press(*bench.mainWindow, Qt::Key_F4);
    QVERIFY(!script.Expired());
    QCOMPARE(InfoText(*bench.mainWindow), QStringLiteral("Cancel of searching for bootloader."));
    QVERIFY(bench.target.WritePackets().empty());
    QVERIFY(answerer.seen.empty());
}

// Twenty records on a slow target leave plenty of writing to interrupt: Esc comes once two packets
// have arrived.
void KeysTest::escDuringWriting() {
    Bench bench(tervolt::test::SlowTarget(), 20);
    ModalAnswerer answerer;
    OperatorScript script;
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.mainWindow); };
    script.When([&] { return bench.target.WritePackets().size() >= 2; },
                [&] { Press(*bench.mainWindow, Qt::Key_Escape); });
    Press(*bench.mainWindow, Qt::Key_F4);
    QVERIFY(!script.Expired());
    QCOMPARE(InfoText(*bench.mainWindow), QStringLiteral("Cancel of writing !"));
    // Only an upper bound, since the exact number depends on how many packets pass before the
    // cancel is noticed. The end command must not follow at all, or the target would take the
    // partial file as complete.
    QVERIFY(bench.target.WritePackets().size() < 20);
    QCOMPARE(bench.target.EndCount(), 0u);
    QVERIFY2(answerer.seen.empty(), "a cancel shows no box");
}

// The end command was acknowledged: the chip is written, and a late Esc
// changes neither the pulse nor the result.
void KeysTest::escDuringTheSecondResetPulse() {
    Bench bench;
    ModalAnswerer answerer;
    QStringList infos;
    QObject::connect(Child<QLineEdit>(*bench.mainWindow, "infoEdit"), &QLineEdit::textChanged,
                     [&](const QString& text) { infos << text; });
    // Starts false, so the check below also fails if the script's action was not carried out.
    bool busyAtEsc = false;
    OperatorScript script;
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.mainWindow); };
    // "All OK !" is shown while the run is still busy with its last pulse. This text is therefore
    // the signal for the short time in which a late Esc can be tried.
    script.When([&] { return InfoText(*bench.mainWindow) == QStringLiteral("All OK !"); },
                [&] {
                    // Read before Esc is sent, to prove that the key reached a running download
                    // and not a window already idle.
                    busyAtEsc = bench.mainWindow->Busy();
                    Press(*bench.mainWindow, Qt::Key_Escape);
                });
    Press(*bench.mainWindow, Qt::Key_F4);
    QVERIFY(!script.Expired());
    QVERIFY(script.Done());
    QVERIFY2(busyAtEsc, "Esc came after the run had ended");
    QCOMPARE(InfoText(*bench.mainWindow), QStringLiteral("All OK !"));
    QCOMPARE(infos.back(), QStringLiteral("All OK !"));
    // The recorded texts are searched as well, because a cancel message that was shown briefly and
    // then replaced would not be seen in the final text.
    QVERIFY(!infos.contains(QStringLiteral("Cancel of writing !")));
    QCOMPARE(bench.target.EndCount(), 1u);
    // An Esc in an idle window does set this flag, as altHeldSilencesHotKeys shows; one that comes
    // during the final pulse must leave it clear.
    QVERIFY(!bench.mainWindow->CancelRequested());
    QVERIFY(answerer.seen.empty());
}

// The values are the object names of the two combo boxes, looked up with findChild in the test.
void KeysTest::keysActWithFocusOnAList_data() {
    QTest::addColumn<QString>("list");
    QTest::newRow("port list") << "portList";
    QTest::newRow("speed list") << "speedList";
}

// A QComboBox opens its list on F4 by default, so a focused list would swallow the key unless the
// window takes it first. The test presses F4 twice, once idle and once during the run, and checks
// for an open list both times.
void KeysTest::keysActWithFocusOnAList() {
    QFETCH(QString, list);
    Bench bench(tervolt::test::DeafTarget());
    auto* combo = bench.mainWindow->findChild<QComboBox*>(list);
    combo->setFocus();
    // Focus set on a widget takes effect only when its window is active; without this wait
    // focusWidget() could still be null.
    QVERIFY(QTest::qWaitForWindowActive(bench.mainWindow.get()));
    QCOMPARE(QApplication::focusWidget(), combo);
    ModalAnswerer answerer;
    OperatorScript script;
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.mainWindow); };
    // Starts true, so the test fails if the action below is not carried out.
    bool listOpenedWhileBusy = true;
    script.When([&] { return bench.target.ProbeCount() >= 2; },
                [&] {
                    // Ignored while busy, and still not the list's key.
                    Press(*bench.mainWindow, Qt::Key_F4);
                    // Looked at between the two keys, because Esc would close an open list and
                    // hide the fault.
                    listOpenedWhileBusy = QApplication::activePopupWidget() != nullptr;
                    Press(*bench.mainWindow, Qt::Key_Escape);
                });
    Press(*bench.mainWindow, Qt::Key_F4);
    QVERIFY(!script.Expired());
    QVERIFY2(bench.target.ProbeCount() >= 2, "F4 on the list started the download");
    QCOMPARE(InfoText(*bench.mainWindow), QStringLiteral("Cancel of searching for bootloader."));
    // F4 is the window's: the list never opens on it.
    QVERIFY(!listOpenedWhileBusy);
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    // The outcome tells that the run was ended by the second key, Esc, and that the F4 before it
    // neither restarted nor finished it.
    QCOMPARE(bench.mainWindow->LastOutcome(), tervolt::engine::RunOutcome::SearchCancelled);
}

void KeysTest::altHeldSilencesHotKeys() {
    Bench bench({}, 2);
    MainWindow& mainWindow = *bench.mainWindow;
    ModalAnswerer answerer;
    // The flag has to be clear at the start, or the later check that Esc did not set it would
    // prove nothing.
    QVERIFY(!mainWindow.CancelRequested());
    // Alt goes down here and comes up only at KeyUp below, so the four keys are struck during one
    // long hold and AltHeld() must stay true across all of them.
    tervolt::test::KeyDown(mainWindow, Qt::Key_Alt, Qt::AltModifier);
    QVERIFY(mainWindow.AltHeld());
    for (Qt::Key key : {Qt::Key_F2, Qt::Key_F4, Qt::Key_F10, Qt::Key_Escape}) {
        tervolt::test::Strike(mainWindow, key, Qt::AltModifier);
    }
    // Leaves time for anything the keys may have queued, such as a dialog or a close, to show
    // itself before the checks.
    QTest::qWait(50);
    QVERIFY2(answerer.seen.empty(), "no dialog from F2, no box from F4");
    QCOMPARE(bench.target.ProbeCount(), 0u);
    QVERIFY2(mainWindow.isVisible(), "F10 did not close");
    QVERIFY2(!mainWindow.CancelRequested(), "Esc did not cancel");
    QVERIFY(mainWindow.AltHeld());

    tervolt::test::KeyUp(mainWindow, Qt::Key_Alt);
    QVERIFY(!mainWindow.AltHeld());
    // The counter-check: the same key that did nothing under Alt now sets the cancel flag.
    Press(mainWindow, Qt::Key_Escape);
    QVERIFY(mainWindow.CancelRequested());
    // The flag set by that Esc is still up when F4 is pressed. The download succeeds all the same,
    // so a cancel from before a run does not stop it.
    Press(mainWindow, Qt::Key_F4);
    QCOMPARE(InfoText(mainWindow), QStringLiteral("All OK !"));
}

void KeysTest::altChordsDoNothing_data() {
    QTest::addColumn<int>("key");
    // Alt+F4 is the window manager's: here it neither writes nor closes.
    QTest::newRow("Alt+F4") << int(Qt::Key_F4);
    QTest::newRow("Alt+F2") << int(Qt::Key_F2);
    QTest::newRow("Alt+F10") << int(Qt::Key_F10);
    QTest::newRow("Alt+Esc") << int(Qt::Key_Escape);
}

// Unlike the long hold in altHeldSilencesHotKeys, a whole chord is sent at once and Alt is up
// again at its end, which is why AltHeld() is expected to be false here.
void KeysTest::altChordsDoNothing() {
    QFETCH(int, key);
    Bench bench({}, 1);
    ModalAnswerer answerer;
    Press(*bench.mainWindow, Qt::Key(key), Qt::AltModifier);
    QTest::qWait(30);
    QVERIFY(answerer.seen.empty());
    QCOMPARE(bench.target.ProbeCount(), 0u);
    QVERIFY(bench.mainWindow->isVisible());
    QVERIFY(!bench.mainWindow->CancelRequested());
    QVERIFY2(!bench.mainWindow->AltHeld(), "Alt was released in the window");
}

// The window keeps its own record of Alt from the key events it gets. When the release goes to
// another window the record stays set, and the hot keys stay silent until Alt is released in this
// window.
void KeysTest::altReleasedElsewhereKeepsThemSilent() {
    Bench bench({}, 2);
    MainWindow& mainWindow = *bench.mainWindow;
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("another window"));
    // Must be shown before the release is sent: windowHandle() is null until the widget has a
    // native window.
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
    tervolt::test::KeyDown(mainWindow, Qt::Key_Alt, Qt::AltModifier);
    QVERIFY(mainWindow.AltHeld());
    QTest::keyRelease(elsewhere.windowHandle(), Qt::Key_Alt);
    QVERIFY2(mainWindow.AltHeld(), "a release in another window does not count");
    ModalAnswerer answerer;
    // No Alt modifier is passed with this F4, so it is the window's own record that silences it
    // and not the state carried by the key event.
    Press(mainWindow, Qt::Key_F4);
    QCOMPARE(bench.target.ProbeCount(), 0u);
    // Pressing and releasing Alt in the window again lifts it.
    Press(mainWindow, Qt::Key_Alt);
    QVERIFY(!mainWindow.AltHeld());
    Press(mainWindow, Qt::Key_F4);
    QCOMPARE(InfoText(mainWindow), QStringLiteral("All OK !"));
}

// Closing also requests a cancel, so a download in progress would be told to stop. The window
// object still belongs to the bench after the close and can be queried.
void KeysTest::f10Closes() {
    Bench bench({}, 1);
    Press(*bench.mainWindow, Qt::Key_F10);
    QVERIFY(!bench.mainWindow->isVisible());
    QVERIFY(bench.mainWindow->CancelRequested());
    // Bench wrote this port into the settings; the line has to be in the file after the close too.
    QVERIFY(bench.workspace.Read("tervolt.ini").contains("Port=COM1"));
}

// The same cancel as in escDuringSearch, with both ends done by mouse: click() on Write runs the
// whole search and returns only after the click on Cancel from the script.
void KeysTest::cancelButton() {
    Bench bench(tervolt::test::DeafTarget());
    ModalAnswerer answerer;
    OperatorScript script;
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.mainWindow); };
    script.When([&] { return bench.target.ProbeCount() >= 2; },
                [&] { Child<QPushButton>(*bench.mainWindow, "cancelButton")->click(); });
    Child<QPushButton>(*bench.mainWindow, "writeButton")->click();
    QVERIFY(!script.Expired());
    QCOMPARE(InfoText(*bench.mainWindow), QStringLiteral("Cancel of searching for bootloader."));
}

// The second Write is sent from inside the first one, while its press is still being handled. It
// has to be dropped at once: starting over would reset the text and the progress, and waiting for
// the first run to end could never succeed.
void KeysTest::secondWriteDuringARunDoesNothing() {
    Bench bench(tervolt::test::SlowTarget(), 6);
    ModalAnswerer answerer;
    OperatorScript script;
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.mainWindow); };
    bool busyInside = false;
    QString infoBefore, infoAfter;
    // Both start equal and would also compare equal if the action were skipped; the checks of
    // Done() and busyInside rule that out.
    int progressBefore = -1, progressAfter = -1;
    auto* progress = Child<QProgressBar>(*bench.mainWindow, "progressBar");
    script.When([&] { return bench.target.WritePackets().size() >= 2; },
                [&] {
                    busyInside = bench.mainWindow->Busy();
                    infoBefore = InfoText(*bench.mainWindow);
                    progressBefore = progress->value();
                    // Both ways to Write, while the first download runs.
                    Child<QPushButton>(*bench.mainWindow, "writeButton")->click();
                    Press(*bench.mainWindow, Qt::Key_F4);
                    infoAfter = InfoText(*bench.mainWindow);
                    progressAfter = progress->value();
                });
    Press(*bench.mainWindow, Qt::Key_F4);
    QVERIFY(!script.Expired());
    QVERIFY(script.Done());
    QVERIFY(busyInside);
    // Compared within the action, before the first download can move on, so any difference comes
    // from the second Write.
    QCOMPARE(infoAfter, infoBefore);
    QCOMPARE(progressAfter, progressBefore);
    QVERIFY(answerer.seen.empty());
    QCOMPARE(InfoText(*bench.mainWindow), QStringLiteral("All OK !"));
    QCOMPARE(bench.mainWindow->LastOutcome(), tervolt::engine::RunOutcome::Success);
    // Six packets and one end command are exactly one pass over the file; a second download, even
    // one started later, would raise both counts.
    QCOMPARE(bench.target.WritePackets().size(), std::size_t(6));
    QCOMPARE(bench.target.EndCount(), 1u);
    QVERIFY(!bench.mainWindow->Busy());
}

// The class is declared in a .cpp file with Q_OBJECT, so the generated moc file has to be included
// after it, as is done below.
TERVOLT_UI_TEST_MAIN(KeysTest)
#include "keys_test.moc"
