// SPDX-License-Identifier: GPL-2.0-or-later
// The window for every person at the desk: the keyboard alone reaches every
// control, in the order the window shows them, forwards and back; every text
// gets the room it asks for, at any scale the suite is run at (it runs at
// 100 % and at 200 %); and the display fields follow the platform's palette
// when it changes under a running window.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <memory>

#include "engine/texts.h"
#include "tests/ui/ui_test_support.h"
#include "tools/virtual_target.h"
#include "ui/console_pane.h"

using tervolt::test::Child;
using tervolt::test::Workspace;
using tervolt::ui::MainWindow;

namespace {

// A window whose COM1 leads to a virtual bootloader, so the console opens.
struct Bench {
    Bench() {
        workspace.WriteSettings(target.DevicePath(), "Port=COM1\r\nSpeed=19200\r\n");
        mainWindow = std::make_unique<MainWindow>();
        if (!tervolt::test::ShowAndWait(*mainWindow))
            qFatal("window not shown");
    }
    Workspace workspace;
    tervolt::sim::VirtualTarget target;
    std::unique_ptr<MainWindow> mainWindow;
};

// The controls of `window` the keyboard can act on now, found from the
// window's contents rather than from a list of ours, so a control added
// later is held to the same rule.
QList<QWidget*> KeyboardControls(const QWidget& window) {
    QList<QWidget*> controls;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->window() == &window && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
            controls << widget;
    }
    return controls;
}

// Reading order: rows from the top, each row from the left. Controls whose
// vertical middles lie within one another's height share a row.
QList<QWidget*> InReadingOrder(QList<QWidget*> controls, const QWidget& window) {
    const auto place = [&window](const QWidget* widget) {
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    };
    std::sort(controls.begin(), controls.end(), [&](const QWidget* a, const QWidget* b) {
        return place(a).center().y() < place(b).center().y();
    });
    QList<QWidget*> ordered;
    auto rowStart = controls.begin();
    while (rowStart != controls.end()) {
        const int rowBottom = place(*rowStart).bottom();
        auto rowEnd = std::find_if(rowStart, controls.end(), [&](const QWidget* widget) {
            return place(widget).center().y() > rowBottom;
        });
        QList<QWidget*> row(rowStart, rowEnd);
        std::sort(row.begin(), row.end(), [&](const QWidget* a, const QWidget* b) {
            return place(a).left() < place(b).left();
        });
        ordered << row;
        rowStart = rowEnd;
    }
    return ordered;
}

QStringList Names(const QList<QWidget*>& widgets) {
    QStringList names;
    for (const QWidget* widget : widgets)
        names << (widget ? widget->objectName() + QLatin1Char(':') +
                               QString::fromLatin1(widget->metaObject()->className())
                         : QStringLiteral("(none)"));
    return names;
}

// The focus after each of `count` presses of `key` in `window`, as the
// window system delivers them.
QList<QWidget*> Walk(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers, int count) {
    QList<QWidget*> reached;
    for (int i = 0; i < count; ++i) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
        reached << QApplication::focusWidget();
    }
    return reached;
}

// Tab from the first control reaches each control once, in reading order,
// back to the first; Shift+Tab walks the same ring the other way.
void CheckTabRing(QWidget& window) {
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QList<QWidget*> order = InReadingOrder(KeyboardControls(window), window);
    QVERIFY(order.size() >= 2);
    order.front()->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), order.front());

    QList<QWidget*> forward = order.mid(1);
    forward << order.front();
    QCOMPARE(Names(Walk(window, Qt::Key_Tab, Qt::NoModifier, int(order.size()))), Names(forward));

    const QList<QWidget*> back(order.rbegin(), order.rend());
    QCOMPARE(Names(Walk(window, Qt::Key_Backtab, Qt::ShiftModifier, int(order.size()))),
             Names(back));
}

// Whether `needed` fits in `room`, told by name when it does not.
void CheckFits(const QWidget& control, const char* what, QSize needed, QSize room) {
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(QStringLiteral("%1: %2 needs %3x%4, has %5x%6")
                            .arg(control.objectName(), QLatin1String(what))
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(room.width())
                            .arg(room.height())));
}

QSize TextSize(const QWidget& control, const QString& text) {
    return {control.fontMetrics().horizontalAdvance(text), control.fontMetrics().height()};
}

// Every label, button, check box, list and field of `window` shows its text
// in full. Labels and check boxes ask for exactly their text; a field for a
// line of text (minimumSizeHint) and the longest Info text inside its frame.
// A push button's and a list's sizeHint add the style's preferred padding
// (Fusion's 80 pixels of button), which the window's fixed design does not
// have room for and no text needs: they are held to the area the style
// draws their text in.
void CheckRoom(const QWidget& window, const QStringList& fieldTexts) {
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        if (control->window() != &window || !control->isVisible())
            continue;
        if (qobject_cast<const QLabel*>(control) || qobject_cast<const QCheckBox*>(control)) {
            CheckFits(*control, "sizeHint", control->sizeHint(), control->size());
        } else if (const auto* button = qobject_cast<const QPushButton*>(control)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            CheckFits(*control, "text", TextSize(*button, button->text()),
                      button->style()
                          ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
                          .size());
        } else if (const auto* list = qobject_cast<const QComboBox*>(control)) {
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.editable = list->isEditable();
            option.frame = list->hasFrame();
            const QSize field = list->style()
                                    ->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, list)
                                    .size();
            for (int i = 0; i < list->count(); ++i)
                CheckFits(*control, "item", TextSize(*list, list->itemText(i)), field);
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
            if (qobject_cast<const QComboBox*>(edit->parentWidget()))
                continue;  // a list's own field, held with the list
            CheckFits(*control, "minimumSizeHint", edit->minimumSizeHint(), edit->size());
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
            const QSize area =
                edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).size();
            if (edit->objectName() == QLatin1String("infoEdit")) {
                for (const QString& text : fieldTexts)
                    CheckFits(*control, "text", TextSize(*edit, text) + QSize(4, 0), area);
            }
        }
        if (QTest::currentTestFailed())
            return;
    }
}

}  // namespace

class AccessTest : public QObject {
    Q_OBJECT

private slots:
    void tabReachesEveryControlInReadingOrder();
    void consoleTabReachesEveryControlInReadingOrder();
    void everyTextHasItsRoom();
    void displayFieldsFollowThePalette();
};

void AccessTest::tabReachesEveryControlInReadingOrder() {
    Bench bench;
    CheckTabRing(*bench.mainWindow);
}

void AccessTest::consoleTabReachesEveryControlInReadingOrder() {
    Bench bench;
    tervolt::test::Press(*bench.mainWindow, Qt::Key_F6);
    QWidget& pane = bench.mainWindow->Console();
    QVERIFY(pane.isVisible());
    pane.activateWindow();
    CheckTabRing(pane);
    pane.close();
}

void AccessTest::everyTextHasItsRoom() {
    Bench bench;
    const QStringList infoTexts = {QString::fromLatin1(tervolt::engine::kInfoSearching),
                                   QString::fromLatin1(tervolt::engine::kInfoSearchCancelled),
                                   QString::fromLatin1(tervolt::engine::kInfoWriting),
                                   QString::fromLatin1(tervolt::engine::kInfoTimeout),
                                   QString::fromLatin1(tervolt::engine::kInfoPressReset)};
    CheckRoom(*bench.mainWindow, infoTexts);
    if (QTest::currentTestFailed())
        return;
    tervolt::test::Press(*bench.mainWindow, Qt::Key_F6);
    QVERIFY(bench.mainWindow->Console().isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&bench.mainWindow->Console()));
    CheckRoom(bench.mainWindow->Console(), {});
    bench.mainWindow->Console().close();
}

void AccessTest::displayFieldsFollowThePalette() {
    Bench bench;
    const QPalette original = QApplication::palette();
    auto* info = Child<QLineEdit>(*bench.mainWindow, "infoEdit");
    auto* file = Child<QLineEdit>(*bench.mainWindow, "fileEdit");
    QVERIFY(!info->isEnabled());
    // A dark theme, then a high-contrast one, switched under the running window.
    for (const QColor& text : {QColor(0xe0, 0xe0, 0xe0), QColor(Qt::yellow)}) {
        QPalette theme(QColor(0x20, 0x20, 0x20));
        theme.setColor(QPalette::Base, Qt::black);
        theme.setColor(QPalette::Text, text);
        theme.setColor(QPalette::Disabled, QPalette::Text, QColor(0x50, 0x50, 0x50));
        QApplication::setPalette(theme);
        QTRY_COMPARE(info->palette().color(QPalette::Disabled, QPalette::Text), text);
        QCOMPARE(file->palette().color(QPalette::Disabled, QPalette::Text), text);
        QCOMPARE(info->palette().color(QPalette::Disabled, QPalette::Base), QColor(Qt::black));
        // Everything else is the theme's own.
        QCOMPARE(bench.mainWindow->palette().color(QPalette::Window),
                 theme.color(QPalette::Window));
        QCOMPARE(
            Child<QLabel>(*bench.mainWindow, "infoLabel")->palette().color(QPalette::WindowText),
            theme.color(QPalette::WindowText));
    }
    QApplication::setPalette(original);
}

TERVOLT_UI_TEST_MAIN(AccessTest)
#include "access_test.moc"
