// SPDX-License-Identifier: GPL-2.0-or-later
// The window as the design gives it: controls, texts, items, tab order, fixed
// size, the font at which nothing is clipped, and what loading the settings
// shows.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <memory>

#include "tests/ui/ui_test_support.h"
#include "tools/virtual_target.h"
#include "ui/box_text.h"
#include "ui/separator_line.h"

using tervolt::test::Child;
using tervolt::test::Workspace;
using tervolt::ui::MainWindow;

// Holds the window to its design: a table of controls with their exact places and texts, then list
// contents, window frame, focus order, font size and the state after loading settings. The cases
// that build a form make a Workspace first, so no tervolt.ini from elsewhere is picked up and each
// starts from defaults unless it writes its own. Cases about focus, font or the window frame show
// the form and wait for it; the others look at it straight after construction, when the settings
// are already loaded.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void listItems();
    void fixedSizeTitleIconAndCentre();
    void focusStartsOnSearchAndTabOrder();
    void noTextIsClipped();
    void firstStartShowsDefaults();
    void loadSelectsWithoutRunningListHandlers_data();
    void loadSelectsWithoutRunningListHandlers();
    void boxLineBreaks_data();
    void boxLineBreaks();
};

void WindowTest::controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    const auto row = [](const char* name, const char* kind, QRect rect, const char* text,
                        bool enabled = true) {
        QTest::newRow(name) << QString::fromLatin1(kind) << rect << QString::fromLatin1(text)
                            << enabled;
    };
    row("fileLabel", "QLabel", {8, 20, 16, 13}, "File");
    row("fileEdit", "QLineEdit", {32, 16, 153, 21}, "", false);
    row("searchButton", "QPushButton", {200, 14, 65, 25}, "Search (F2)");
    row("portLabel", "QLabel", {8, 60, 19, 13}, "Port");
    row("portList", "QComboBox", {32, 56, 57, 21}, "COM1");
    row("speedList", "QComboBox", {96, 56, 57, 21}, "19200");
    row("baudLabel", "QLabel", {160, 60, 13, 13}, "Bd");
    row("eepromBox", "QCheckBox", {196, 58, 69, 17}, "EEPROM");
    row("topSeparator", "tervolt::ui::SeparatorLine", {0, 96, 281, 17}, "");
    row("infoLabel", "QLabel", {8, 128, 18, 13}, "Info");
    row("infoEdit", "QLineEdit", {32, 112, 225, 21}, "", false);
    row("progressBar", "QProgressBar", {32, 144, 225, 16}, "");
    row("writeButton", "QPushButton", {56, 176, 75, 25}, "Write (F4)");
    row("cancelButton", "QPushButton", {160, 176, 73, 25}, "Cancel (ESC)");
    row("bottomSeparator", "tervolt::ui::SeparatorLine", {0, 208, 281, 10}, "");
    row("creditLabel", "QLabel", {40, 224, 197, 13}, "Tervolt, GPL-2.0-or-later");
    row("webLabel", "QLabel", {8, 240, 105, 13}, "man tervolt");
    row("freewareLabel", "QLabel", {200, 240, 61, 13}, "FREEWARE");
}

void WindowTest::controls() {
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    Workspace workspace;
    MainWindow mainWindow;
    auto* control = mainWindow.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), &mainWindow);
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->isEnabled(), enabled);
    if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        QCOMPARE(button->text(), text);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        QCOMPARE(edit->text(), text);
    if (auto* list = qobject_cast<QComboBox*>(control)) {
        QCOMPARE(list->currentText(), text);
        QVERIFY(!list->isEditable());
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QVERIFY2(!button->isDefault() && !button->autoDefault(), "no default button");
    }
}

void WindowTest::listItems() {
    Workspace workspace;
    MainWindow mainWindow;
    const auto items = [](const QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
        return texts;
    };
    QCOMPARE(items(Child<QComboBox>(mainWindow, "portList")),
             QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"}));
    QCOMPARE(items(Child<QComboBox>(mainWindow, "speedList")),
             QStringList({"2400", "4800", "9600", "19200", "38400", "56000"}));
    QCOMPARE(Child<QProgressBar>(mainWindow, "progressBar")->minimum(), 0);
    QCOMPARE(Child<QProgressBar>(mainWindow, "progressBar")->maximum(), 100);
    QCOMPARE(Child<QProgressBar>(mainWindow, "progressBar")->value(), 0);
    QCOMPARE(Child<QLineEdit>(mainWindow, "infoEdit")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(Child<QTimer>(mainWindow, "resetTimer")->objectName(), QStringLiteral("resetTimer"));
    QCOMPARE(Child<QTimer>(mainWindow, "resetTimer")->interval(), 250);
    QVERIFY(Child<QTimer>(mainWindow, "resetTimer")->isSingleShot());
    QVERIFY(!Child<QTimer>(mainWindow, "resetTimer")->isActive());
    QCOMPARE(Child<tervolt::ui::SeparatorLine>(mainWindow, "topSeparator")->shape(),
             tervolt::ui::SeparatorLine::Shape::TopLine);
    QCOMPARE(Child<tervolt::ui::SeparatorLine>(mainWindow, "bottomSeparator")->shape(),
             tervolt::ui::SeparatorLine::Shape::BottomLine);
}

void WindowTest::fixedSizeTitleIconAndCentre() {
    Workspace workspace;
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    QCOMPARE(mainWindow.objectName(), QStringLiteral("mainWindow"));
    QCOMPARE(mainWindow.windowTitle(), QStringLiteral("Tervolt 1.07"));
    QCOMPARE(mainWindow.size(), QSize(278, 254));
    QCOMPARE(mainWindow.minimumSize(), QSize(278, 254));
    QCOMPARE(mainWindow.maximumSize(), QSize(278, 254));
    const Qt::WindowFlags flags = mainWindow.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!mainWindow.windowIcon().isNull());
    QVERIFY(!mainWindow.windowIcon().pixmap(QSize(32, 32)).isNull());
    const QPoint centre = mainWindow.screen()->availableGeometry().center();
    QVERIFY2((mainWindow.geometry().center() - centre).manhattanLength() <= 4,
             "the window sits in the middle of the screen");
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Tervolt"));
}

void WindowTest::focusStartsOnSearchAndTabOrder() {
    Workspace workspace;
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(mainWindow, "searchButton"));
    const QList<QWidget*> order = {Child<QComboBox>(mainWindow, "portList"),
                                   Child<QComboBox>(mainWindow, "speedList"),
                                   Child<QCheckBox>(mainWindow, "eepromBox"),
                                   Child<QPushButton>(mainWindow, "writeButton"),
                                   Child<QPushButton>(mainWindow, "cancelButton"),
                                   Child<QPushButton>(mainWindow, "searchButton")};
    for (QWidget* expected : order) {
        tervolt::test::Press(mainWindow, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    tervolt::test::Press(mainWindow, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(mainWindow, "cancelButton"));
}

void WindowTest::noTextIsClipped() {
    Workspace workspace;
    MainWindow mainWindow;
    QVERIFY(tervolt::test::ShowAndWait(mainWindow));
    QCOMPARE(mainWindow.font().family(), QApplication::font().family());
    const QFontMetrics metrics(mainWindow.font());
    for (const QLabel* label :
         {Child<QLabel>(mainWindow, "creditLabel"), Child<QLabel>(mainWindow, "fileLabel"),
          Child<QLabel>(mainWindow, "portLabel"), Child<QLabel>(mainWindow, "infoLabel"),
          Child<QLabel>(mainWindow, "baudLabel"), Child<QLabel>(mainWindow, "webLabel"),
          Child<QLabel>(mainWindow, "freewareLabel")}) {
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width() &&
                     metrics.height() <= label->height(),
                 qPrintable(label->objectName()));
    }
    for (const QPushButton* button : {Child<QPushButton>(mainWindow, "searchButton"),
                                      Child<QPushButton>(mainWindow, "writeButton"),
                                      Child<QPushButton>(mainWindow, "cancelButton")}) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect area =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        QVERIFY2(metrics.horizontalAdvance(button->text()) <= area.width(),
                 qPrintable(button->objectName()));
    }
    QStyleOptionButton check;
    check.initFrom(Child<QCheckBox>(mainWindow, "eepromBox"));
    check.text = Child<QCheckBox>(mainWindow, "eepromBox")->text();
    const QRect checkText = Child<QCheckBox>(mainWindow, "eepromBox")
                                ->style()
                                ->subElementRect(QStyle::SE_CheckBoxContents, &check,
                                                 Child<QCheckBox>(mainWindow, "eepromBox"));
    QVERIFY(metrics.horizontalAdvance(Child<QCheckBox>(mainWindow, "eepromBox")->text()) <=
            checkText.width());
    // The longest Info text, inside the edit box's frame and margins.
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("Cancel of searching for bootloader.")) <=
            Child<QLineEdit>(mainWindow, "infoEdit")->width() - 8);
    // And the font is not shrunk further than needed: one pixel more clips.
    QFont larger = mainWindow.font();
    larger.setPixelSize(QFontInfo(mainWindow.font()).pixelSize() + 1);
    const QFontMetrics largerMetrics(larger);
    bool clipsAtLarger = false;
    for (const QLabel* label :
         {Child<QLabel>(mainWindow, "creditLabel"), Child<QLabel>(mainWindow, "fileLabel"),
          Child<QLabel>(mainWindow, "portLabel"), Child<QLabel>(mainWindow, "infoLabel"),
          Child<QLabel>(mainWindow, "baudLabel"), Child<QLabel>(mainWindow, "webLabel"),
          Child<QLabel>(mainWindow, "freewareLabel")}) {
        clipsAtLarger |= largerMetrics.horizontalAdvance(label->text()) > label->width() ||
                         largerMetrics.height() > label->height();
    }
    for (const QPushButton* button : {Child<QPushButton>(mainWindow, "searchButton"),
                                      Child<QPushButton>(mainWindow, "writeButton"),
                                      Child<QPushButton>(mainWindow, "cancelButton")}) {
        QStyleOptionButton option;
        option.initFrom(button);
        clipsAtLarger |=
            largerMetrics.horizontalAdvance(button->text()) >
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }
    clipsAtLarger |= largerMetrics.horizontalAdvance(
                         Child<QCheckBox>(mainWindow, "eepromBox")->text()) > checkText.width();
    QVERIFY2(clipsAtLarger || QFontInfo(mainWindow.font()).pixelSize() >=
                                  QFontInfo(QApplication::font()).pixelSize(),
             "the largest font at which every text fits");
}

void WindowTest::firstStartShowsDefaults() {
    Workspace workspace;
    MainWindow mainWindow;
    QCOMPARE(Child<QLineEdit>(mainWindow, "fileEdit")->text(), QString());
    QCOMPARE(Child<QComboBox>(mainWindow, "portList")->currentText(), QStringLiteral("COM1"));
    QCOMPARE(Child<QComboBox>(mainWindow, "speedList")->currentText(), QStringLiteral("19200"));
    QVERIFY(!Child<QCheckBox>(mainWindow, "eepromBox")->isChecked());
    QVERIFY(!mainWindow.FileValid());
    QVERIFY(!mainWindow.Busy());
    QVERIFY(!mainWindow.CancelRequested());
    QVERIFY(!mainWindow.AltHeld());
    QCOMPARE(QString::fromStdString(mainWindow.Choices().file), workspace.Path() + "/");
    QVERIFY2(!QFile::exists(workspace.Path("tervolt.ini")), "nothing is written before closing");
}

// Covers the values of Eeprom; port, speed and file are the same in every row.
void WindowTest::loadSelectsWithoutRunningListHandlers_data() {
    QTest::addColumn<QByteArray>("eeprom");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("cancelRequested");
    // Ticking the box at load runs its click handler, which cancels; the
    // list selections made at load run nothing.
    QTest::newRow("box clear") << QByteArray("0") << false << false;
    QTest::newRow("box ticked") << QByteArray("1") << true << true;
    // A value other than 0 and 1 is kept as a number in Choices() but leaves the box clear: "2"
    // gives eeprom 2 and no tick.
    QTest::newRow("other value stays") << QByteArray("2") << false << false;
}

void WindowTest::loadSelectsWithoutRunningListHandlers() {
    QFETCH(QByteArray, eeprom);
    QFETCH(bool, ticked);
    QFETCH(bool, cancelRequested);
    Workspace workspace;
    workspace.Write("blink.hex", tervolt::test::HexFile(2));
    workspace.WriteSettings("/dev/null", "File=" + workspace.Path("blink.hex").toUtf8() +
                                             "\r\nPort=COM3\r\nSpeed=56000\r\nEeprom=" + eeprom +
                                             "\r\n");
    MainWindow mainWindow;
    QCOMPARE(Child<QLineEdit>(mainWindow, "fileEdit")->text(), QStringLiteral("blink.hex"));
    QCOMPARE(Child<QComboBox>(mainWindow, "portList")->currentIndex(), 2);
    QCOMPARE(Child<QComboBox>(mainWindow, "speedList")->currentIndex(), 5);
    QCOMPARE(Child<QCheckBox>(mainWindow, "eepromBox")->isChecked(), ticked);
    QCOMPARE(mainWindow.Choices().eeprom, eeprom.toInt());
    QCOMPARE(mainWindow.CancelRequested(), cancelRequested);
    QVERIFY(mainWindow.FileValid());
    QCOMPARE(mainWindow.Ports().Resolve("COM1"), std::optional<std::string>("/dev/null"));
}

// A pair of CR and LF counts as one break in either order, and a lone CR or LF counts as one as
// well.
void WindowTest::boxLineBreaks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("LF CR") << "Hex file error !\n\rEmpty line number 3 !"
                           << "Hex file error !\nEmpty line number 3 !";
    // Only the break is replaced; the space in front of it stays.
    QTest::newRow("CR LF") << "Timeout of communication, \r\nplease check"
                           << "Timeout of communication, \nplease check";
    QTest::newRow("lone breaks") << "a\rb\nc"
                                 << "a\nb\nc";
    // Pairs are taken from the left: LF CR and LF CR make two breaks. Taking the CR LF in the
    // middle as a pair would make three.
    QTest::newRow("two breaks") << "a\n\r\n\rb"
                                << "a\n\nb";
    QTest::newRow("none") << "All OK !"
                          << "All OK !";
}

// Calls the conversion directly and needs neither a form nor a workspace.
void WindowTest::boxLineBreaks() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(tervolt::ui::BoxText(text.toStdString()), shown);
}

TERVOLT_UI_TEST_MAIN(WindowTest)
#include "window_test.moc"
