// SPDX-License-Identifier: GPL-2.0-or-later
// The window's ports in a device test bed: each item's tooltip says what
// that name leads to, and follows adapters plugged in and pulled out while
// the window runs, without disturbing a download under way; and COM1 with
// no settings file downloads through the one adapter.

#include <QComboBox>
#include <QLineEdit>
#include <optional>

#include "tests/support/test_bed.h"
#include "tests/ui/ui_test_support.h"
#include "tools/virtual_target.h"

using tervolt::test::ModalAnswerer;
using tervolt::test::OperatorScript;
using tervolt::test::TestBed;
using tervolt::test::Workspace;
using tervolt::ui::MainWindow;

namespace {

// Fetches the box from the window at each call, so a test keeps no pointer of its own and reads
// the state as it is then.
QComboBox* PortList(const MainWindow& mainWindow) {
    return tervolt::test::Child<QComboBox>(mainWindow, "portList");
}

// Reads the tooltip stored with one item, which is separate from the tooltip of the box itself.
// Rows count from zero, so index 0 is COM1 and index 3 is COM4. A row without such data gives an
// empty string, which differs from the text "no device".
QString Tooltip(const MainWindow& mainWindow, int index) {
    return PortList(mainWindow)->itemData(index, Qt::ToolTipRole).toString();
}

// Holds only where the adapter is the first port found. With an on-board port before it, the same
// adapter is COM2 and this text does not match.
const QString kFtdi = QStringLiteral("COM1: /dev/ttyUSB0, FT232R USB UART, serial A50285BI");

}  // namespace

// Qt Test runs each private slot as a test of its own. Each slot builds its own bed, workspace and
// window, so they share nothing and may run in any order.
class WindowPortsTest : public QObject {
    Q_OBJECT

private slots:
    void eachItemSaysWhereItLeads();
    void followAnAdapterPluggedAndPulled();
    void aDownloadUnderWayIsNotTouched();
    void comOneWithoutSettingsDownloadsThroughTheAdapter();
};

// Covers the three kinds of item: COM1 and COM2 lead to the two ports found, COM3 is past them,
// and COM4 has a "Ports" entry. The settings are written before the window is built, and the
// tooltips are checked without waiting.
void WindowPortsTest::eachItemSaysWhereItLeads() {
    TestBed bed(1);
    bed.Add(tervolt::test::Ft232r());
    Workspace workspace;
    workspace.Write("tervolt.ini", "[Setup]\r\nPort=COM2\r\n[Ports]\r\nCOM4=/tmp/ttyPIC\r\n");
    MainWindow mainWindow;
    QCOMPARE(Tooltip(mainWindow, 0), QStringLiteral("COM1: /dev/ttyS0, serial"));
    QCOMPARE(Tooltip(mainWindow, 1),
             QStringLiteral("COM2: /dev/ttyUSB0, FT232R USB UART, serial A50285BI"));
    QCOMPARE(Tooltip(mainWindow, 2), QStringLiteral("no device"));
    // A mapped name shows the bare path from the settings, with no description or serial number
    // after it.
    QCOMPARE(Tooltip(mainWindow, 3), QStringLiteral("COM4: /tmp/ttyPIC"));
    // The texts stay the names the settings file keeps.
    QCOMPARE(PortList(mainWindow)->itemText(1), QStringLiteral("COM2"));
    // Port=COM2 in the settings selects row 1, and the box itself takes the tooltip of the
    // selected item.
    QCOMPARE(PortList(mainWindow)->toolTip(), Tooltip(mainWindow, 1));
}

void WindowPortsTest::followAnAdapterPluggedAndPulled() {
    TestBed bed;
    Workspace workspace;
    MainWindow mainWindow;
    QCOMPARE(Tooltip(mainWindow, 0), QStringLiteral("no device"));

    const std::string adapter = bed.Add(tervolt::test::Ft232r());
    // The window learns of the adapter only while events are handled, so this retries for up to 5
    // seconds where a plain comparison would read the old text.
    QTRY_COMPARE_WITH_TIMEOUT(Tooltip(mainWindow, 0), kFtdi, 5000);
    QCOMPARE(PortList(mainWindow)->toolTip(), kFtdi);
    QCOMPARE(Tooltip(mainWindow, 1), QStringLiteral("no device"));

    bed.Remove(adapter);
    QTRY_COMPARE_WITH_TIMEOUT(Tooltip(mainWindow, 0), QStringLiteral("no device"), 5000);
}

void WindowPortsTest::aDownloadUnderWayIsNotTouched() {
    TestBed bed;
    tervolt::sim::VirtualTarget target(tervolt::test::SlowTarget());
    Workspace workspace;
    workspace.Write("prog.hex", tervolt::test::HexFile(12));
    workspace.WriteSettings(target.DevicePath(),
                            "File=" + workspace.Path("prog.hex").toUtf8() + "\r\n");
    ModalAnswerer answerer;
    MainWindow mainWindow;
    const QString before = Tooltip(mainWindow, 1);
    QString duringDownload;
    OperatorScript script;
    // If a step's condition is not met in time, the download is cancelled, and the check of
    // Expired() below then fails the test.
    script.onExpiry = [&] { tervolt::test::Cancel(mainWindow); };
    script
        .When([&] { return target.WritePackets().size() >= 2; },
              [&] { bed.Add(tervolt::test::Ft232r()); })
        .When([&] { return Tooltip(mainWindow, 0) != Tooltip(mainWindow, 1); },
              [&] { duringDownload = Tooltip(mainWindow, 0); });
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    tervolt::test::Press(mainWindow, Qt::Key_F4);

    QVERIFY(!script.Expired());
    QVERIFY(script.Done());
    QCOMPARE(before, QStringLiteral("no device"));
    // COM1 is mapped to the target; the adapter is the first port found.
    QCOMPARE(duringDownload,
             QStringLiteral("COM1: ") + QString::fromStdString(target.DevicePath()));
    QCOMPARE(tervolt::test::InfoText(mainWindow), QStringLiteral("All OK !"));
    QCOMPARE(target.WritePackets().size(), 12u);
    QCOMPARE(target.EndCount(), 1u);
    QVERIFY(answerer.BoxTexts().isEmpty());
}

// Walks the whole way without a settings file: COM1 is selected by default, is the first port
// found, and its node is wired to the target.
void WindowPortsTest::comOneWithoutSettingsDownloadsThroughTheAdapter() {
    TestBed bed;
    bed.Add(tervolt::test::Ft232r());
    tervolt::sim::VirtualTarget target;
    bed.WireTo("ttyUSB0", target.DevicePath());
    Workspace workspace;
    ModalAnswerer answerer;
    MainWindow mainWindow;
    // Only stored here and run when F2 brings up the dialog, so prog.hex may be written
    // afterwards, as long as that is before the key press.
    answerer.onFileDialog = [&](QFileDialog& dialog) {
        tervolt::test::ChooseFile(dialog, workspace.Path("prog.hex"));
    };
    workspace.Write("prog.hex", tervolt::test::HexFile(4));
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    QCOMPARE(PortList(mainWindow)->currentText(), QStringLiteral("COM1"));
    tervolt::test::Press(mainWindow, Qt::Key_F2);
    tervolt::test::Press(mainWindow, Qt::Key_F4);

    QCOMPARE(tervolt::test::InfoText(mainWindow), QStringLiteral("All OK !"));
    QCOMPARE(target.WritePackets().size(), 4u);
    QCOMPARE(target.EndCount(), 1u);
    QVERIFY(answerer.BoxTexts().isEmpty());
}

// The class is defined in a .cpp file and has Q_OBJECT, so the moc output has to be included after
// it or the link fails.
TERVOLT_UI_TEST_MAIN(WindowPortsTest)
#include "window_ports_test.moc"
