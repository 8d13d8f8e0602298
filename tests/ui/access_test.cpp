// SPDX-License-Identifier: GPL-2.0-or-later
// The window for every person at the desk: the keyboard alone reaches every
// control, in the order the window shows them, forwards and back.

#include <QApplication>
#include <algorithm>
#include <memory>

#include "tests/ui/ui_test_support.h"
#include "tools/virtual_target.h"
#include "ui/console_pane.h"

using tervolt::test::Workspace;
using tervolt::ui::TMainForm;

namespace {

// A window whose COM1 leads to a virtual bootloader, so the console opens.
struct Bench {
    Bench() {
        workspace.WriteSettings(target.DevicePath(), "Port=COM1\r\nSpeed=19200\r\n");
        form = std::make_unique<TMainForm>();
        if (!tervolt::test::ShowAndWait(*form))
            qFatal("window not shown");
    }
    Workspace workspace;
    tervolt::VirtualTarget target;
    std::unique_ptr<TMainForm> form;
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

}  // namespace

class AccessTest : public QObject {
    Q_OBJECT

private slots:
    void tabReachesEveryControlInReadingOrder();
    void consoleTabReachesEveryControlInReadingOrder();
};

void AccessTest::tabReachesEveryControlInReadingOrder() {
    Bench bench;
    CheckTabRing(*bench.form);
}

void AccessTest::consoleTabReachesEveryControlInReadingOrder() {
    Bench bench;
    tervolt::test::Press(*bench.form, Qt::Key_F6);
    QWidget& pane = bench.form->ConsolePane();
    QVERIFY(pane.isVisible());
    pane.activateWindow();
    CheckTabRing(pane);
    pane.close();
}

TERVOLT_UI_TEST_MAIN(AccessTest)
#include "access_test.moc"
