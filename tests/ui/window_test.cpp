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
#include "ui/bevel.h"
#include "ui/box_text.h"

using tervolt::test::Child;
using tervolt::test::Workspace;
using tervolt::ui::TMainForm;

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

// The row name is also the object name of the control, which controls() uses for the lookup, so
// the two have to be changed together.
void WindowTest::controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    // Rectangles are given as x, y, width and height in the form's coordinates. The text applies
    // to labels, buttons, edits and lists; for bevels and the progress bar it is left empty and
    // not compared.
    const auto row = [](const char* name, const char* kind, QRect rect, const char* text,
                        bool enabled = true) {
        QTest::newRow(name) << QString::fromLatin1(kind) << rect << QString::fromLatin1(text)
                            << enabled;
    };
    row("Label2", "QLabel", {8, 20, 16, 13}, "File");
    // Disabled, because the field only displays the chosen file's name; choosing is done with
    // Search.
    row("Edit1", "QLineEdit", {32, 16, 153, 21}, "", false);
    row("Button1", "QPushButton", {200, 14, 65, 25}, "Search (F2)");
    row("Label3", "QLabel", {8, 60, 19, 13}, "Port");
    row("ComboBox2", "QComboBox", {32, 56, 57, 21}, "COM1");
    row("ComboBox1", "QComboBox", {96, 56, 57, 21}, "19200");
    row("Label5", "QLabel", {160, 60, 13, 13}, "Bd");
    row("CheckBox1", "QCheckBox", {196, 58, 69, 17}, "EEPROM");
    // At 281 pixels this line is wider than the 278 pixel form, so it reaches past the right edge.
    row("Bevel1", "tervolt::ui::TBevel", {0, 96, 281, 17}, "");
    row("Label4", "QLabel", {8, 128, 18, 13}, "Info");
    row("Edit2", "QLineEdit", {32, 112, 225, 21}, "", false);
    row("ProgressBar1", "QProgressBar", {32, 144, 225, 16}, "");
    row("Button2", "QPushButton", {56, 176, 75, 25}, "Write (F4)");
    row("Button3", "QPushButton", {160, 176, 73, 25}, "Cancel (ESC)");
    row("Bevel2", "tervolt::ui::TBevel", {0, 208, 281, 10}, "");
    row("Label1", "QLabel", {40, 224, 197, 13}, "Tervolt, GPL-2.0-or-later");
    row("Label6", "QLabel", {8, 240, 105, 13}, "man tervolt");
    row("Label7", "QLabel", {200, 240, 61, 13}, "FREEWARE");
}

void WindowTest::controls() {
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    Workspace workspace;
    TMainForm form;
    auto* control = form.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    // The control must be a direct child of the form, otherwise its geometry would be relative to
    // some other widget.
    QCOMPARE(control->parentWidget(), &form);
    // Compares the exact class, namespace included, so a control replaced by a subclass with its
    // own meta object fails here.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->isEnabled(), enabled);
    if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), text);
    // QAbstractButton covers both the push buttons and the check box.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        QCOMPARE(button->text(), text);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        QCOMPARE(edit->text(), text);
    if (auto* list = qobject_cast<QComboBox*>(control)) {
        QCOMPARE(list->currentText(), text);
        QVERIFY(!list->isEditable());
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        // A default button could be set off by Enter, and one of these starts a write.
        QVERIFY2(!button->isDefault() && !button->autoDefault(), "no default button");
    }
}

void WindowTest::listItems() {
    Workspace workspace;
    TMainForm form;
    const auto items = [](const QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
        return texts;
    };
    // The order counts as well as the texts, because the lists are also addressed by index: COM3
    // is index 2 and 56000 is index 5.
    QCOMPARE(items(Child<QComboBox>(form, "ComboBox2")),
             QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"}));
    QCOMPARE(items(Child<QComboBox>(form, "ComboBox1")),
             QStringList({"2400", "4800", "9600", "19200", "38400", "56000"}));
    QCOMPARE(Child<QProgressBar>(form, "ProgressBar1")->minimum(), 0);
    QCOMPARE(Child<QProgressBar>(form, "ProgressBar1")->maximum(), 100);
    QCOMPARE(Child<QProgressBar>(form, "ProgressBar1")->value(), 0);
    QCOMPARE(Child<QLineEdit>(form, "Edit2")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(Child<QTimer>(form, "Timer1")->objectName(), QStringLiteral("Timer1"));
    QCOMPARE(Child<QTimer>(form, "Timer1")->interval(), 250);
    // The timer fires once per start and must be idle in a form that has done nothing yet.
    QVERIFY(Child<QTimer>(form, "Timer1")->isSingleShot());
    QVERIFY(!Child<QTimer>(form, "Timer1")->isActive());
    QCOMPARE(Child<tervolt::ui::TBevel>(form, "Bevel1")->shape(),
             tervolt::ui::TBevel::Shape::TopLine);
    QCOMPARE(Child<tervolt::ui::TBevel>(form, "Bevel2")->shape(),
             tervolt::ui::TBevel::Shape::BottomLine);
}

void WindowTest::fixedSizeTitleIconAndCentre() {
    Workspace workspace;
    TMainForm form;
    QVERIFY(tervolt::test::ShowAndWait(form));
    QCOMPARE(form.objectName(), QStringLiteral("MainForm"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Tervolt 1.07"));
    QCOMPARE(form.size(), QSize(278, 254));
    // Equal minimum and maximum sizes are what keep the operator from resizing the window.
    QCOMPARE(form.minimumSize(), QSize(278, 254));
    QCOMPARE(form.maximumSize(), QSize(278, 254));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!form.windowIcon().isNull());
    // An icon can be non-null and still yield no picture, so it is rendered once at a real size.
    QVERIFY(!form.windowIcon().pixmap(QSize(32, 32)).isNull());
    const QPoint centre = form.screen()->availableGeometry().center();
    // The horizontal and vertical offsets are added together: 2 and 2 pixels pass, 3 and 2 do not.
    // The slack allows for rounding and for the frame, which geometry() leaves out.
    QVERIFY2((form.geometry().center() - centre).manhattanLength() <= 4,
             "the window sits in the middle of the screen");
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Tervolt"));
}

void WindowTest::focusStartsOnSearchAndTabOrder() {
    Workspace workspace;
    TMainForm form;
    QVERIFY(tervolt::test::ShowAndWait(form));
    // An exposed window need not be active yet, and until it is there is no focus widget to
    // compare.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(form, "Button1"));
    // The order begins with the control after Search and ends with Search itself, so six Tabs walk
    // the full circle. Neither edit field may appear in it: Edit1 is disabled and Edit2 takes no
    // focus.
    const QList<QWidget*> order = {
        Child<QComboBox>(form, "ComboBox2"), Child<QComboBox>(form, "ComboBox1"),
        Child<QCheckBox>(form, "CheckBox1"), Child<QPushButton>(form, "Button2"),
        Child<QPushButton>(form, "Button3"), Child<QPushButton>(form, "Button1")};
    for (QWidget* expected : order) {
        tervolt::test::Press(form, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    // From Search one step backwards wraps round to the last control, Cancel.
    tervolt::test::Press(form, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(form, "Button3"));
}

// Works in two halves: first every text must fit at the form's font, then the same texts are
// measured one pixel larger and at least one must no longer fit. Together they pin the font to the
// largest usable size.
void WindowTest::noTextIsClipped() {
    Workspace workspace;
    TMainForm form;
    QVERIFY(tervolt::test::ShowAndWait(form));
    // The form may change the size of the application's font but not its family.
    QCOMPARE(form.font().family(), QApplication::font().family());
    const QFontMetrics metrics(form.font());
    for (const QLabel* label : {Child<QLabel>(form, "Label1"), Child<QLabel>(form, "Label2"),
                                Child<QLabel>(form, "Label3"), Child<QLabel>(form, "Label4"),
                                Child<QLabel>(form, "Label5"), Child<QLabel>(form, "Label6"),
                                Child<QLabel>(form, "Label7")}) {
        // Labels have no margin to spare, so their height is checked along with their width.
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width() &&
                     metrics.height() <= label->height(),
                 qPrintable(label->objectName()));
    }
    for (const QPushButton* button :
         {Child<QPushButton>(form, "Button1"), Child<QPushButton>(form, "Button2"),
          Child<QPushButton>(form, "Button3")}) {
        QStyleOptionButton option;
        option.initFrom(button);
        // The style reports the area left inside the button's frame, which is narrower than the
        // button and differs between styles.
        const QRect area =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        QVERIFY2(metrics.horizontalAdvance(button->text()) <= area.width(),
                 qPrintable(button->objectName()));
    }
    QStyleOptionButton check;
    check.initFrom(Child<QCheckBox>(form, "CheckBox1"));
    check.text = Child<QCheckBox>(form, "CheckBox1")->text();
    // The contents area excludes the tick box, so only the space beside it counts for the text.
    const QRect checkText = Child<QCheckBox>(form, "CheckBox1")
                                ->style()
                                ->subElementRect(QStyle::SE_CheckBoxContents, &check,
                                                 Child<QCheckBox>(form, "CheckBox1"));
    QVERIFY(metrics.horizontalAdvance(Child<QCheckBox>(form, "CheckBox1")->text()) <=
            checkText.width());
    // The longest Info text, inside the edit box's frame and margins.
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("Cancel of searching for bootloader.")) <=
            Child<QLineEdit>(form, "Edit2")->width() - 8);
    // And the font is not shrunk further than needed: one pixel more clips.
    QFont larger = form.font();
    // QFontInfo gives the size really in use; QFont::pixelSize() returns -1 for a font that was
    // set in points.
    larger.setPixelSize(QFontInfo(form.font()).pixelSize() + 1);
    const QFontMetrics largerMetrics(larger);
    // Results are joined with or, since a single clipped text is enough to rule out the larger
    // size.
    bool clipsAtLarger = false;
    for (const QLabel* label : {Child<QLabel>(form, "Label1"), Child<QLabel>(form, "Label2"),
                                Child<QLabel>(form, "Label3"), Child<QLabel>(form, "Label4"),
                                Child<QLabel>(form, "Label5"), Child<QLabel>(form, "Label6"),
                                Child<QLabel>(form, "Label7")}) {
        clipsAtLarger |= largerMetrics.horizontalAdvance(label->text()) > label->width() ||
                         largerMetrics.height() > label->height();
    }
    for (const QPushButton* button :
         {Child<QPushButton>(form, "Button1"), Child<QPushButton>(form, "Button2"),
          Child<QPushButton>(form, "Button3")}) {
        QStyleOptionButton option;
        option.initFrom(button);
        clipsAtLarger |=
            largerMetrics.horizontalAdvance(button->text()) >
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }
    clipsAtLarger |= largerMetrics.horizontalAdvance(Child<QCheckBox>(form, "CheckBox1")->text()) >
                     checkText.width();
    // The form does not have to grow beyond the application's font. With that at 13 pixels and the
    // form at 11, some text must clip at 12; with both at 11 the check passes even if nothing
    // clips.
    QVERIFY2(clipsAtLarger ||
                 QFontInfo(form.font()).pixelSize() >= QFontInfo(QApplication::font()).pixelSize(),
             "the largest font at which every text fits");
}

// An empty workspace has no tervolt.ini, so what shows here are the built-in defaults.
void WindowTest::firstStartShowsDefaults() {
    Workspace workspace;
    TMainForm form;
    QCOMPARE(Child<QLineEdit>(form, "Edit1")->text(), QString());
    QCOMPARE(Child<QComboBox>(form, "ComboBox2")->currentText(), QStringLiteral("COM1"));
    QCOMPARE(Child<QComboBox>(form, "ComboBox1")->currentText(), QStringLiteral("19200"));
    QVERIFY(!Child<QCheckBox>(form, "CheckBox1")->isChecked());
    QVERIFY(!form.FileValid());
    QVERIFY(!form.Busy());
    QVERIFY(!form.CancelRequested());
    QVERIFY(!form.AltHeld());
    // The choice is then just the working directory with a slash at its end and no file name,
    // which goes with the blank field and the invalid file above.
    QCOMPARE(QString::fromStdString(form.Choices().file), workspace.Path() + "/");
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

// The form is not shown, so what is checked comes from construction alone.
void WindowTest::loadSelectsWithoutRunningListHandlers() {
    QFETCH(QByteArray, eeprom);
    QFETCH(bool, ticked);
    QFETCH(bool, cancelRequested);
    Workspace workspace;
    workspace.Write("blink.hex", tervolt::test::HexFile(2));
    // The port and speed differ from the defaults COM1 and 19200, so both lists really have to
    // move during loading.
    workspace.WriteSettings("/dev/null", "File=" + workspace.Path("blink.hex").toUtf8() +
                                             "\r\nPort=COM3\r\nSpeed=56000\r\nEeprom=" + eeprom +
                                             "\r\n");
    TMainForm form;
    QCOMPARE(Child<QLineEdit>(form, "Edit1")->text(), QStringLiteral("blink.hex"));
    QCOMPARE(Child<QComboBox>(form, "ComboBox2")->currentIndex(), 2);
    QCOMPARE(Child<QComboBox>(form, "ComboBox1")->currentIndex(), 5);
    QCOMPARE(Child<QCheckBox>(form, "CheckBox1")->isChecked(), ticked);
    QCOMPARE(form.Choices().eeprom, eeprom.toInt());
    // In the rows with a clear box this must be false although both lists were moved, so a list
    // handler that requested a cancel would be noticed.
    QCOMPARE(form.CancelRequested(), cancelRequested);
    QVERIFY(form.FileValid());
    // The name from the [Ports] section must resolve to the device written there, although the
    // selected port is COM3.
    QCOMPARE(form.Ports().Resolve("COM1"), std::optional<std::string>("/dev/null"));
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
