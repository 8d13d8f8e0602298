// SPDX-License-Identifier: GPL-2.0-or-later
// The application's default error handler: an error escaping a handler is
// shown in the error box, caption "Tervolt", error icon, OK, with a "." after
// a text ending in a letter or digit; the rest of the handler is skipped and
// the program goes on.

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

#include "tests/ui/ui_test_support.h"
#include "tools/virtual_target.h"

using tervolt::test::Child;
using tervolt::test::InfoText;
using tervolt::test::ModalAnswerer;
using tervolt::test::Press;
using tervolt::test::Workspace;
using tervolt::ui::TMainForm;

namespace {

// A control whose event handler fails with `text`, then counts what follows.
class FailingObject : public QObject {
public:
    explicit FailingObject(std::string text) : text_(std::move(text)) {}
    int handled = 0;
    int skippedSteps = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++handled;
        throw std::runtime_error(text_);
        ++skippedSteps;  // never reached
    }

private:
    std::string text_;
};

}  // namespace

class ErrorTest : public QObject {
    Q_OBJECT

private slots:
    void escapedErrorShowsTheBox_data();
    void escapedErrorShowsTheBox();
    void runErrorFromADownload();
};

void ErrorTest::escapedErrorShowsTheBox_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Unable to write"
                            << "Unable to write.";
    QTest::newRow("digit") << "I/O error 32"
                           << "I/O error 32.";
    QTest::newRow("exclamation") << "Stop !"
                                 << "Stop !";
    QTest::newRow("dot") << "Done."
                         << "Done.";
    QTest::newRow("bracket") << "(none)"
                             << "(none)";
}

void ErrorTest::escapedErrorShowsTheBox() {
    QFETCH(QString, what);
    QFETCH(QString, shown);
    FailingObject failing(what.toStdString());
    ModalAnswerer answerer;
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(failing.handled, 1);
    QCOMPARE(answerer.seen.size(), std::size_t(1));
    const tervolt::test::SeenModal& box = answerer.seen.front();
    QCOMPARE(box.title, QStringLiteral("Tervolt"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, shown);
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(box.okButton);
    // The program goes on: the next event is delivered and handled.
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(failing.handled, 2);
    QCOMPARE(failing.skippedSteps, 0);
    QCOMPARE(answerer.seen.size(), std::size_t(2));
}

void ErrorTest::runErrorFromADownload() {
    // The file vanishes after it was chosen: the download's error escapes
    // the Write handler into the error box, and the window goes on.
    Workspace workspace;
    tervolt::VirtualTarget target;
    workspace.Write("prog.hex", tervolt::test::HexFile(2));
    workspace.WriteSettings(target.DevicePath(),
                            "File=" + workspace.Path("prog.hex").toUtf8() + "\r\n");
    TMainForm form;
    QVERIFY(tervolt::test::ShowAndWait(form));
    QVERIFY(form.FileValid());
    QVERIFY(QFile::remove(workspace.Path("prog.hex")));
    ModalAnswerer answerer;
    Press(form, Qt::Key_F4);
    QCOMPARE(answerer.seen.size(), std::size_t(1));
    QCOMPARE(answerer.seen.front().title, QStringLiteral("Tervolt"));
    QCOMPARE(answerer.seen.front().icon, QMessageBox::Critical);
    QCOMPARE(answerer.seen.front().text, QStringLiteral("File not found."));
    QVERIFY(!form.Busy());
    QCOMPARE(InfoText(form), QStringLiteral("Writing, please wait !"));

    workspace.Write("prog.hex", tervolt::test::HexFile(2));
    Child<QPushButton>(form, "Button2")->click();
    QCOMPARE(InfoText(form), QStringLiteral("All OK !"));
    QCOMPARE(answerer.seen.size(), std::size_t(1));
}

TERVOLT_UI_TEST_MAIN(ErrorTest)
#include "error_test.moc"
