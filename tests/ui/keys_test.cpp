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
using tervolt::ui::TMainForm;

namespace {

// A window in a fresh directory whose COM1 leads to a virtual bootloader.
struct Bench {
    // The settings and the hex file are written before the form is built, so the form finds them
    // when it starts. With `withFile` false no File= line is written and `records` goes unused. A
    // window that does not appear ends the whole program through qFatal, since a constructor
    // cannot fail a single test with QVERIFY.
    explicit Bench(tervolt::TargetBehaviour behaviour = {}, int records = 4, bool withFile = true)
        : target(behaviour) {
        QByteArray setup = "Port=COM1\r\nSpeed=19200\r\nEeprom=0\r\n";
        if (withFile) {
            workspace.Write("prog.hex", tervolt::test::HexFile(records));
            setup = "File=" + workspace.Path("prog.hex").toUtf8() + "\r\n" + setup;
        }
        workspace.WriteSettings(target.DevicePath(), setup);
        form = std::make_unique<TMainForm>();
        if (!tervolt::test::ShowAndWait(*form))
            qFatal("window not shown");
    }
    // Members are destroyed in reverse order: the form goes first, while the target it talks to
    // and the directory holding its files still exist. Keep `form` last.
    Workspace workspace;
    tervolt::VirtualTarget target;
    std::unique_ptr<TMainForm> form;
};

}  // namespace

// Each test builds its own Bench, so no window, target or settings carry over. Write runs its
// download inside the key press or click that starts it, and the call returns only when the run is
// over. Anything that must happen during a run is therefore registered with an OperatorScript
// beforehand.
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

// F4 with no file named in the settings must be refused before the target is touched: one box, and
// a probe count that stays 0.
void KeysTest::f4WithoutFileShowsTheBox() {
    Bench bench({}, 0, false);
    ModalAnswerer answerer;
    Press(*bench.form, Qt::Key_F4);
    QCOMPARE(answerer.seen.size(), std::size_t(1));
    const tervolt::test::SeenModal& box = answerer.seen.front();
    QCOMPARE(box.kind, QStringLiteral("box"));
    QCOMPARE(box.title, QStringLiteral("Tervolt 1.07"));
    QCOMPARE(box.text, QStringLiteral("No hex file specified or \nfile does not exist !"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(box.okButton);
    QCOMPARE(bench.target.ProbeCount(), 0u);
    QCOMPARE(Child<QPushButton>(*bench.form, "Button2")->text(), QStringLiteral("Write (F4)"));
    // The Write button says the same.
    Child<QPushButton>(*bench.form, "Button2")->click();
    // The count covers both attempts: one box from F4 and one from the click.
    QCOMPARE(answerer.BoxTexts().size(), 2);
}

// Modifiers travel as int, the column's declared type, and are turned back into
// Qt::KeyboardModifiers where the key is pressed.
void KeysTest::f4WritesTheFile_data() {
    QTest::addColumn<int>("modifiers");
    QTest::newRow("F4") << int(Qt::NoModifier);
    // Shift and Ctrl are not looked at.
    QTest::newRow("Ctrl+F4") << int(Qt::ControlModifier);
    QTest::newRow("Shift+F4") << int(Qt::ShiftModifier);
}

void KeysTest::f4WritesTheFile() {
    QFETCH(int, modifiers);
    Bench bench({}, 4);
    ModalAnswerer answerer;
    QStringList infos;
    // Connected before the key press so the whole sequence of texts is recorded. Comparing only
    // the last text would miss a skipped or reordered stage.
    QObject::connect(Child<QLineEdit>(*bench.form, "Edit2"), &QLineEdit::textChanged,
                     [&](const QString& text) { infos << text; });
    Press(*bench.form, Qt::Key_F4, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(InfoText(*bench.form), QStringLiteral("All OK !"));
    QCOMPARE(infos, QStringList({"Reset", "Searching for bootloader.", "Writing, please wait !",
                                 "All OK !"}));
    QCOMPARE(Child<QProgressBar>(*bench.form, "ProgressBar1")->value(), 100);
    // Four records in the hex file give four write packets, followed by a single end command.
    QCOMPARE(bench.target.WritePackets().size(), std::size_t(4));
    QCOMPARE(bench.target.EndCount(), 1u);
    QVERIFY(answerer.seen.empty());
    QVERIFY(!bench.form->Busy());
}

// Esc arrives once the third probe has been counted, so the search is well under way. The run must
// end with the search's own cancel text, with no write packet sent and no box shown.
void KeysTest::escDuringSearch() {
    Bench bench(tervolt::test::DeafTarget());
    ModalAnswerer answerer;
    OperatorScript script;
    // If the awaited moment never comes, cancelling the run lets the blocked key press return. The
    // test then fails at the Expired() check instead of hanging.
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.form); };
    script.When([&] { return bench.target.ProbeCount() >= 3; },
                [&] { Press(*bench.form, Qt::Key_Escape); });
    Press(*bench.form, Qt::Key_F4);
    QVERIFY(!script.Expired());
    QCOMPARE(InfoText(*bench.form), QStringLiteral("Cancel of searching for bootloader."));
    QVERIFY(bench.target.WritePackets().empty());
    QVERIFY(answerer.seen.empty());
}

// Esc arrives after the second of 20 packets. Fewer than 20 may reach the target, and no end
// command may follow, because that would report a broken-off download as complete.
void KeysTest::escDuringWriting() {
    Bench bench(tervolt::test::SlowTarget(), 20);
    ModalAnswerer answerer;
    OperatorScript script;
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.form); };
    script.When([&] { return bench.target.WritePackets().size() >= 2; },
                [&] { Press(*bench.form, Qt::Key_Escape); });
    Press(*bench.form, Qt::Key_F4);
    QVERIFY(!script.Expired());
    QCOMPARE(InfoText(*bench.form), QStringLiteral("Cancel of writing !"));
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
    QObject::connect(Child<QLineEdit>(*bench.form, "Edit2"), &QLineEdit::textChanged,
                     [&](const QString& text) { infos << text; });
    bool busyAtEsc = false;
    OperatorScript script;
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.form); };
    // "All OK !" appears while the run is still busy, and this is the moment the test needs.
    // Busy() is sampled inside the step because it would tell nothing once F4 has returned.
    script.When([&] { return InfoText(*bench.form) == QStringLiteral("All OK !"); },
                [&] {
                    busyAtEsc = bench.form->Busy();
                    Press(*bench.form, Qt::Key_Escape);
                });
    Press(*bench.form, Qt::Key_F4);
    QVERIFY(!script.Expired());
    QVERIFY(script.Done());
    QVERIFY2(busyAtEsc, "Esc came after the run had ended");
    QCOMPARE(InfoText(*bench.form), QStringLiteral("All OK !"));
    QCOMPARE(infos.back(), QStringLiteral("All OK !"));
    // The recorded history is searched as well as the final text, so a cancel message that was
    // shown briefly and then overwritten would still be caught.
    QVERIFY(!infos.contains(QStringLiteral("Cancel of writing !")));
    QCOMPARE(bench.target.EndCount(), 1u);
    // Esc in an idle window does set this flag, as altHeldSilencesHotKeys shows. After an Esc in
    // the closing pulse it must be clear.
    QVERIFY(!bench.form->CancelRequested());
    QVERIFY(answerer.seen.empty());
}

void KeysTest::keysActWithFocusOnAList_data() {
    QTest::addColumn<QString>("list");
    QTest::newRow("port list") << "ComboBox2";
    QTest::newRow("speed list") << "ComboBox1";
}

// A QComboBox normally opens its list on F4, so a focused list is the case where the window has to
// take the key first. The test tries it twice: F4 to start the run, and F4 again while it is busy.
void KeysTest::keysActWithFocusOnAList() {
    QFETCH(QString, list);
    Bench bench(tervolt::test::DeafTarget());
    auto* combo = bench.form->findChild<QComboBox*>(list);
    combo->setFocus();
    // QApplication::focusWidget() reports the list only once its window is active, so the check
    // below has to wait for that.
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    QCOMPARE(QApplication::focusWidget(), combo);
    ModalAnswerer answerer;
    OperatorScript script;
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.form); };
    // Starts as true so that a step which never ran fails the check below instead of passing it
    // unnoticed.
    bool listOpenedWhileBusy = true;
    script.When([&] { return bench.target.ProbeCount() >= 2; },
                [&] {
                    // Ignored while busy, and still not the list's key.
                    Press(*bench.form, Qt::Key_F4);
                    // Read between the two keys: Esc would close an open list and hide the
                    // evidence.
                    listOpenedWhileBusy = QApplication::activePopupWidget() != nullptr;
                    Press(*bench.form, Qt::Key_Escape);
                });
    Press(*bench.form, Qt::Key_F4);
    QVERIFY(!script.Expired());
    QVERIFY2(bench.target.ProbeCount() >= 2, "F4 on the list started the download");
    QCOMPARE(InfoText(*bench.form), QStringLiteral("Cancel of searching for bootloader."));
    // F4 is the window's: the list never opens on it.
    QVERIFY(!listOpenedWhileBusy);
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    QCOMPARE(bench.form->LastOutcome(), tervolt::RunOutcome::SearchCancelled);
}

// Alt goes down and stays down while all four keys are struck. After its release Esc and F4 are
// tried again, which shows that Alt alone had kept them silent.
void KeysTest::altHeldSilencesHotKeys() {
    Bench bench({}, 2);
    TMainForm& form = *bench.form;
    ModalAnswerer answerer;
    QVERIFY(!form.CancelRequested());
    tervolt::test::KeyDown(form, Qt::Key_Alt, Qt::AltModifier);
    QVERIFY(form.AltHeld());
    for (Qt::Key key : {Qt::Key_F2, Qt::Key_F4, Qt::Key_F10, Qt::Key_Escape}) {
        tervolt::test::Strike(form, key, Qt::AltModifier);
    }
    // Gives a dialog, a box or a close that was merely queued time to appear before its absence is
    // checked.
    QTest::qWait(50);
    QVERIFY2(answerer.seen.empty(), "no dialog from F2, no box from F4");
    QCOMPARE(bench.target.ProbeCount(), 0u);
    QVERIFY2(form.isVisible(), "F10 did not close");
    QVERIFY2(!form.CancelRequested(), "Esc did not cancel");
    QVERIFY(form.AltHeld());

    tervolt::test::KeyUp(form, Qt::Key_Alt);
    QVERIFY(!form.AltHeld());
    // This Esc comes while no run is active and leaves the cancel flag set. The F4 after it must
    // still reach "All OK !", so a stale request may not stop the next download.
    Press(form, Qt::Key_Escape);
    QVERIFY(form.CancelRequested());
    Press(form, Qt::Key_F4);
    QCOMPARE(InfoText(form), QStringLiteral("All OK !"));
}

void KeysTest::altChordsDoNothing_data() {
    QTest::addColumn<int>("key");
    // Alt+F4 is the window manager's: here it neither writes nor closes.
    QTest::newRow("Alt+F4") << int(Qt::Key_F4);
    QTest::newRow("Alt+F2") << int(Qt::Key_F2);
    QTest::newRow("Alt+F10") << int(Qt::Key_F10);
    QTest::newRow("Alt+Esc") << int(Qt::Key_Escape);
}

// Unlike altHeldSilencesHotKeys, the chord is complete: Alt is up again at the end, so the window
// must not go on believing it is held.
void KeysTest::altChordsDoNothing() {
    QFETCH(int, key);
    Bench bench({}, 1);
    ModalAnswerer answerer;
    Press(*bench.form, Qt::Key(key), Qt::AltModifier);
    QTest::qWait(30);
    QVERIFY(answerer.seen.empty());
    QCOMPARE(bench.target.ProbeCount(), 0u);
    QVERIFY(bench.form->isVisible());
    QVERIFY(!bench.form->CancelRequested());
    QVERIFY2(!bench.form->AltHeld(), "Alt was released in the window");
}

void KeysTest::altReleasedElsewhereKeepsThemSilent() {
    Bench bench({}, 2);
    TMainForm& form = *bench.form;
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("another window"));
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
    tervolt::test::KeyDown(form, Qt::Key_Alt, Qt::AltModifier);
    QVERIFY(form.AltHeld());
    // Sent to the other window's handle, so the form never sees this release and its record of Alt
    // stays set.
    QTest::keyRelease(elsewhere.windowHandle(), Qt::Key_Alt);
    QVERIFY2(form.AltHeld(), "a release in another window does not count");
    ModalAnswerer answerer;
    // This F4 carries no Alt modifier. It is ignored purely because of what the window remembers,
    // so the hot keys must depend on AltHeld() and not only on the event's modifiers.
    Press(form, Qt::Key_F4);
    QCOMPARE(bench.target.ProbeCount(), 0u);
    // Pressing and releasing Alt in the window again lifts it.
    Press(form, Qt::Key_Alt);
    QVERIFY(!form.AltHeld());
    Press(form, Qt::Key_F4);
    QCOMPARE(InfoText(form), QStringLiteral("All OK !"));
}

// Closing also raises the cancel flag. The form can still be asked after it has closed, because
// Bench owns it and closing only hides it.
void KeysTest::f10Closes() {
    Bench bench({}, 1);
    Press(*bench.form, Qt::Key_F10);
    QVERIFY(!bench.form->isVisible());
    QVERIFY(bench.form->CancelRequested());
    QVERIFY(bench.workspace.Read("tervolt.ini").contains("Port=COM1"));
}

// The mouse counterpart of escDuringSearch: Button2 starts the run and Button3 stops it, with the
// same final text as Esc.
void KeysTest::cancelButton() {
    Bench bench(tervolt::test::DeafTarget());
    ModalAnswerer answerer;
    OperatorScript script;
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.form); };
    script.When([&] { return bench.target.ProbeCount() >= 2; },
                [&] { Child<QPushButton>(*bench.form, "Button3")->click(); });
    Child<QPushButton>(*bench.form, "Button2")->click();
    QVERIFY(!script.Expired());
    QCOMPARE(InfoText(*bench.form), QStringLiteral("Cancel of searching for bootloader."));
}

// Both attempts are made from inside the running download, after its second packet. They must
// return without starting a nested run, and the first download must then finish normally.
void KeysTest::secondWriteDuringARunDoesNothing() {
    Bench bench(tervolt::test::SlowTarget(), 6);
    ModalAnswerer answerer;
    OperatorScript script;
    script.onExpiry = [&] { tervolt::test::Cancel(*bench.form); };
    bool busyInside = false;
    QString infoBefore, infoAfter;
    // No progress bar value is expected to be -1 here, so these mark "not sampled yet"; Done()
    // below confirms that the step filled them in.
    int progressBefore = -1, progressAfter = -1;
    auto* progress = Child<QProgressBar>(*bench.form, "ProgressBar1");
    script.When([&] { return bench.target.WritePackets().size() >= 2; },
                [&] {
                    busyInside = bench.form->Busy();
                    infoBefore = InfoText(*bench.form);
                    progressBefore = progress->value();
                    // Both ways to Write, while the first download runs.
                    Child<QPushButton>(*bench.form, "Button2")->click();
                    Press(*bench.form, Qt::Key_F4);
                    infoAfter = InfoText(*bench.form);
                    progressAfter = progress->value();
                });
    Press(*bench.form, Qt::Key_F4);
    QVERIFY(!script.Expired());
    QVERIFY(script.Done());
    QVERIFY(busyInside);
    // The texts and progress values are taken immediately before and after the two attempts,
    // within one step, so a difference would come from the attempts.
    QCOMPARE(infoAfter, infoBefore);
    QCOMPARE(progressAfter, progressBefore);
    QVERIFY(answerer.seen.empty());
    QCOMPARE(InfoText(*bench.form), QStringLiteral("All OK !"));
    QCOMPARE(bench.form->LastOutcome(), tervolt::RunOutcome::Success);
    // Six records give six packets and one end command. A second run, nested or started
    // afterwards, would raise these totals.
    QCOMPARE(bench.target.WritePackets().size(), std::size_t(6));
    QCOMPARE(bench.target.EndCount(), 1u);
    QVERIFY(!bench.form->Busy());
}

TERVOLT_UI_TEST_MAIN(KeysTest)
#include "keys_test.moc"
