// SPDX-License-Identifier: GPL-2.0-or-later
// Choosing the HEX file: the dialog as prepared from Setup.file, a confirmed
// and a cancelled choice, and Search during a download, which cancels it
// whatever the operator then does with the dialog; and names whose bytes
// are not UTF-8, kept as they are.

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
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

// Called from onFileDialog handlers, while the dialog is still open inside the key press or click
// that opened it.
void Choose(QFileDialog& dialog, const QString& path) {
    tervolt::test::ChooseFile(dialog, path);
}

}  // namespace

// Search opens its dialog inside the key press or click, so a ModalAnswerer has to exist before
// it. Its onFileDialog handler acts as the operator; without a handler the dialog ends as
// cancelled. The answerer also records each dialog as it was when shown, which lets the tests
// inspect it after it has gone.
class SearchTest : public QObject {
    Q_OBJECT

private slots:
    void dialogStartsAtSetupFile_data();
    void dialogStartsAtSetupFile();
    void confirmedChoiceEnablesWrite();
    void fileGivenAtStartIsChosen();
    void cancelledChoiceChangesNothing();
    void nameThatIsNotUtf8IsKeptByteForByte_data();
    void nameThatIsNotUtf8IsKeptByteForByte();
    void searchDuringDownloadCancelsIt_data();
    void searchDuringDownloadCancelsIt();
};

void SearchTest::dialogStartsAtSetupFile_data() {
    QTest::addColumn<QByteArray>("setupFile");  // relative to the workspace, "" for none
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("selected");
    // An empty directory stands for the workspace itself, which is also the working directory; an
    // empty selection means that no existing file may be preselected.
    QTest::newRow("first start") << QByteArray() << ""
                                 << "";
    QTest::newRow("file in a subdirectory") << QByteArray("sub/prog.hex") << "sub"
                                            << "sub/prog.hex";
    // A file whose directory has gone opens where the window was started.
    QTest::newRow("directory gone") << QByteArray("gone/prog.hex") << ""
                                    << "";
}

void SearchTest::dialogStartsAtSetupFile() {
    QFETCH(QByteArray, setupFile);
    QFETCH(QString, directory);
    QFETCH(QString, selected);
    Workspace workspace;
    // The subdirectory and its file exist in every row, so only the name in the settings decides
    // where the dialog opens.
    QDir(workspace.Path()).mkdir(QStringLiteral("sub"));
    workspace.Write("sub/prog.hex", tervolt::test::HexFile(1));
    // In the "first start" row no settings file is written at all. Otherwise /dev/null serves as
    // the device, since no download is started here.
    if (!setupFile.isEmpty()) {
        workspace.WriteSettings("/dev/null", "File=" + workspace.Path(setupFile).toUtf8() + "\r\n");
    }
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    ModalAnswerer answerer;
    Press(mainWindow, Qt::Key_F2);
    QCOMPARE(answerer.FileDialogs(), 1);
    const tervolt::test::SeenModal& dialog = answerer.seen.front();
    QCOMPARE(dialog.objectName, QStringLiteral("openDialog"));
    QCOMPARE(dialog.nameFilters, QStringList(QStringLiteral("Hex file (*.hex) (*.hex)")));
    QCOMPARE(dialog.fileMode, QFileDialog::ExistingFile);
    QCOMPARE(dialog.directory, QDir(workspace.Path(directory)).absolutePath());
    // Wide enough to read a long name with its size, type and date beside.
    QVERIFY2(dialog.width >= 700, qPrintable(QString::number(dialog.width)));
    QVERIFY2(dialog.nameColumnWidth >= 250, qPrintable(QString::number(dialog.nameColumnWidth)));
    // What the dialog reports without a selection is not fixed: nothing, a directory, or a name
    // that leads to no file are all accepted. Only an existing file would mean that something was
    // wrongly preselected.
    if (selected.isEmpty()) {
        QVERIFY(dialog.selected.isEmpty() || QFileInfo(dialog.selected.front()).isDir() ||
                !QFileInfo::exists(dialog.selected.front()));
    } else {
        QCOMPARE(dialog.selected, QStringList(workspace.Path(selected)));
    }
    // Opening the dialog requests a cancel even though no download is running.
    QVERIFY(mainWindow.CancelRequested());
}

// `tervolt FILE.hex` starts as if FILE.hex had been picked with Search,
// a relative name taken from the working directory; a missing file is
// shown but not written.
void SearchTest::fileGivenAtStartIsChosen() {
    Workspace workspace;
    QDir(workspace.Path()).mkdir(QStringLiteral("sub"));
    workspace.Write("sub/prog.hex", tervolt::test::HexFile(1));
    // The settings name a different file, to show that the one given at the start takes its place.
    workspace.WriteSettings("/dev/null", "File=/elsewhere/old.hex\r\n");
    {
        // Lives in its own scope, so this window is gone before the second one is created.
        MainWindow mainWindow;
        // Called before the window is shown. The relative name is turned into a full path at once,
        // as the comparison with the workspace path below shows; the field shows just the last
        // part of it.
        mainWindow.ChooseFile("sub/prog.hex");
        QVERIFY(mainWindow.FileValid());
        QCOMPARE(QString::fromStdString(mainWindow.Choices().file), workspace.Path("sub/prog.hex"));
        QCOMPARE(Child<QLineEdit>(mainWindow, "fileEdit")->text(), QStringLiteral("prog.hex"));
        QVERIFY(tervolt::test::ShowAndWait(mainWindow));
        ModalAnswerer answerer;
        Press(mainWindow, Qt::Key_F2);
        QCOMPARE(answerer.FileDialogs(), 1);
        // The dialog follows the given file: it opens in "sub" and not in the directory named by
        // the settings.
        QCOMPARE(answerer.seen.front().directory, workspace.Path("sub"));
    }
    MainWindow mainWindow;
    // The name is taken over and displayed although FileValid() stays false.
    mainWindow.ChooseFile(workspace.Path("missing.hex").toStdString());
    QVERIFY(!mainWindow.FileValid());
    QCOMPARE(Child<QLineEdit>(mainWindow, "fileEdit")->text(), QStringLiteral("missing.hex"));
}

void SearchTest::confirmedChoiceEnablesWrite() {
    Workspace workspace;
    tervolt::sim::VirtualTarget target;
    // The settings name no file.
    workspace.WriteSettings(target.DevicePath());
    workspace.Write("chosen.hex", tervolt::test::HexFile(3));
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    // The starting point: with no file in the settings there is nothing to write, so the later
    // true can only come from the dialog.
    QVERIFY(!mainWindow.FileValid());
    ModalAnswerer answerer;
    // Runs during the click on Search below, while the dialog is open; click() returns after the
    // choice has been taken over.
    answerer.onFileDialog = [&](QFileDialog& dialog) {
        Choose(dialog, workspace.Path("chosen.hex"));
    };
    Child<QPushButton>(mainWindow, "searchButton")->click();
    QCOMPARE(answerer.FileDialogs(), 1);
    QVERIFY(mainWindow.FileValid());
    QCOMPARE(QString::fromStdString(mainWindow.Choices().file), workspace.Path("chosen.hex"));
    QCOMPARE(Child<QLineEdit>(mainWindow, "fileEdit")->text(), QStringLiteral("chosen.hex"));
    // Opening Search has set the cancel flag, yet this download must run through: the flag counts
    // only for a run already in progress. The three records of the chosen file give three packets.
    Press(mainWindow, Qt::Key_F4);
    QCOMPARE(InfoText(mainWindow), QStringLiteral("All OK !"));
    QCOMPARE(target.WritePackets().size(), std::size_t(3));
    QVERIFY(answerer.BoxTexts().isEmpty());
}

void SearchTest::nameThatIsNotUtf8IsKeptByteForByte_data() {
    QTest::addColumn<QString>("route");  // how the name reaches the window
    QTest::newRow("settings") << "settings";
    QTest::newRow("command line") << "command line";
    QTest::newRow("dialog") << "dialog";
}

// Linux allows any bytes in a name; Qt shows the ones that are not UTF-8 as
// U+FFFD, but the window writes and saves the file by its own bytes.
void SearchTest::nameThatIsNotUtf8IsKeptByteForByte() {
    QFETCH(QString, route);
    Workspace workspace;
    tervolt::sim::VirtualTarget target;
    // Put together as bytes from the start. A QString could not hold \xff and \xfe, and converting
    // it back would give a different name.
    const QByteArray path = QFile::encodeName(workspace.Path()) + "/prog\xff\xfe.hex";
    {
        QFile file(QFile::decodeName(path));
        QVERIFY(!file.exists());  // the text names no file: the bytes must be kept
    }
    const QByteArray hex = tervolt::test::HexFile(2);
    // The C function takes the name as raw bytes; QFile would need it as a QString and lose the
    // two bytes on the way.
    FILE* out = std::fopen(path.constData(), "wb");
    QVERIFY(out);
    QCOMPARE(std::fwrite(hex.constData(), 1, static_cast<std::size_t>(hex.size()), out),
             static_cast<std::size_t>(hex.size()));
    std::fclose(out);
    // Only the "settings" route names the file here; for the other two the extra text is empty, so
    // the name can reach the window only by the route under test.
    workspace.WriteSettings(target.DevicePath(),
                            route == QLatin1String("settings") ? "File=" + path + "\r\n" : "");
    ModalAnswerer answerer;
    // The dialog can only be given the decoded text, with its replacement characters. The window
    // still has to arrive at the real bytes, which is checked through Choices().file.
    answerer.onFileDialog = [&](QFileDialog& dialog) { Choose(dialog, QFile::decodeName(path)); };
    {
        MainWindow mainWindow;
        QVERIFY(tervolt::test::ShowAndWait(mainWindow));
        if (route == QLatin1String("command line"))
            mainWindow.ChooseFile(path.toStdString());
        if (route == QLatin1String("dialog"))
            Press(mainWindow, Qt::Key_F2);
        // Compared as bytes: a comparison of decoded strings would accept any name whose bad bytes
        // turn into the same replacement characters.
        QCOMPARE(QByteArray::fromStdString(mainWindow.Choices().file), path);
        QVERIFY(mainWindow.FileValid());
        // The field shows text and not bytes: \xff and \xfe each become one U+FFFD, giving "prog",
        // two of these characters and ".hex".
        QCOMPARE(Child<QLineEdit>(mainWindow, "fileEdit")->text(),
                 QString::fromUtf8("prog\uFFFD\uFFFD.hex"));
        Press(mainWindow, Qt::Key_F4);
        QCOMPARE(InfoText(mainWindow), QStringLiteral("All OK !"));
        QCOMPARE(target.WritePackets().size(), std::size_t(2));
        // Closing saves the settings, so it has to come before the file is read below.
        QVERIFY(mainWindow.close());
    }
    // The newline in front pins the key to the start of a line, and the line end behind it shows
    // that nothing was added to the name.
    QVERIFY(workspace.Read("tervolt.ini").contains("\nFile=" + path + "\r\n"));
    QVERIFY2(answerer.BoxTexts().isEmpty(), qPrintable(answerer.BoxTexts().join(u'|')));
}

void SearchTest::cancelledChoiceChangesNothing() {
    Workspace workspace;
    workspace.Write("prog.hex", tervolt::test::HexFile(1));
    workspace.WriteSettings("/dev/null", "File=" + workspace.Path("prog.hex").toUtf8() + "\r\n");
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    // A copy taken before the dialog, to compare with the choices afterwards.
    const tervolt::settings::Setup before = mainWindow.Choices();
    // No onFileDialog handler is set, so the dialog is dismissed without a choice.
    ModalAnswerer answerer;
    Press(mainWindow, Qt::Key_F2);
    QCOMPARE(answerer.FileDialogs(), 1);
    QCOMPARE(mainWindow.Choices().file, before.file);
    QVERIFY(mainWindow.FileValid());
    QCOMPARE(Child<QLineEdit>(mainWindow, "fileEdit")->text(), QStringLiteral("prog.hex"));
    QVERIFY2(mainWindow.CancelRequested(), "the cancel stays set");
}

// bootloaderAnswers picks the phase that is interrupted, byKey the way Search is called, choose
// what is done with the dialog. The expected text depends on the phase alone: choosing a file
// gives the same text as dismissing the dialog.
void SearchTest::searchDuringDownloadCancelsIt_data() {
    QTest::addColumn<bool>("bootloaderAnswers");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<QString>("info");
    QTest::newRow("searching, F2, dialog cancelled")
        << false << true << false << "Cancel of searching for bootloader.";
    QTest::newRow("writing, F2, dialog cancelled")
        << true << true << false << "Cancel of writing !";
    QTest::newRow("writing, button, dialog cancelled")
        << true << false << false << "Cancel of writing !";
    QTest::newRow("writing, F2, file chosen") << true << true << true << "Cancel of writing !";
}

// The calls are nested: the F4 press runs the download, the script calls Search from within it,
// and the dialog is answered inside that. All of them have returned when the press does, so the
// checks below see the final state.
void SearchTest::searchDuringDownloadCancelsIt() {
    QFETCH(bool, bootloaderAnswers);
    QFETCH(bool, byKey);
    QFETCH(bool, choose);
    QFETCH(QString, info);
    // A deaf target keeps the run in the search; a slow one answers and then leaves time to step
    // in between the write packets.
    const tervolt::sim::TargetBehaviour behaviour =
        bootloaderAnswers ? tervolt::test::SlowTarget() : tervolt::test::DeafTarget();
    Workspace workspace;
    tervolt::sim::VirtualTarget target(behaviour);
    // The lengths differ on purpose: twenty records cannot be through by the time the script acts
    // at the second packet, while the file to be chosen has just one.
    workspace.Write("prog.hex", tervolt::test::HexFile(20));
    workspace.Write("next.hex", tervolt::test::HexFile(1));
    workspace.WriteSettings(target.DevicePath(),
                            "File=" + workspace.Path("prog.hex").toUtf8() + "\r\n");
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    ModalAnswerer answerer;
    answerer.onFileDialog = [&](QFileDialog& dialog) {
        if (choose) {
            Choose(dialog, workspace.Path("next.hex"));
        } else {
            dialog.reject();
        }
    };
    OperatorScript script;
    script.onExpiry = [&] { tervolt::test::Cancel(mainWindow); };
    script.When(
        [&] {
            // Waits for proof from the target that the wanted phase has begun: two packets
            // received for writing, three probes for searching.
            return bootloaderAnswers ? target.WritePackets().size() >= 2 : target.ProbeCount() >= 3;
        },
        [&] {
            if (byKey) {
                Press(mainWindow, Qt::Key_F2);
            } else {
                Child<QPushButton>(mainWindow, "searchButton")->click();
            }
        });
    Press(mainWindow, Qt::Key_F4);
    QVERIFY(!script.Expired());
    QVERIFY(script.Done());
    QCOMPARE(answerer.FileDialogs(), 1);
    QCOMPARE(InfoText(mainWindow), info);
    QVERIFY(target.WritePackets().size() < 20);
    // No end command at all also shows that choosing next.hex did not start a download of its own.
    QCOMPARE(target.EndCount(), 0u);
    // A choice made in the dialog counts even though the same Search cancelled the run; a
    // dismissed dialog keeps prog.hex.
    QCOMPARE(QString::fromStdString(mainWindow.Choices().file),
             workspace.Path(choose ? "next.hex" : "prog.hex"));
    QVERIFY(!mainWindow.Busy());
}

TERVOLT_UI_TEST_MAIN(SearchTest)
#include "search_test.moc"
