// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/ui/ui_test_support.h"

#include <QHeaderView>
#include <QTreeView>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>

#include "tools/hex_image.h"

namespace tervolt::test {

Workspace::Workspace() : previous_(QDir::currentPath()) {
    // Carrying on would let a test read and write files in whatever directory it was started from,
    // so the whole run ends here.
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
        qFatal("no temporary directory");
}

Workspace::~Workspace() {
    // This body runs before the members are destroyed, so the process has left the directory by
    // the time dir_ removes it.
    QDir::setCurrent(previous_);
}

QString Workspace::Path(const QString& name) const {
    return name.isEmpty() ? dir_.path() : dir_.filePath(name);
}

void Workspace::Write(const QString& name, const QByteArray& content) const {
    QFile file(Path(name));
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qFatal("cannot write %s", qPrintable(Path(name)));
    }
}

QByteArray Workspace::Read(const QString& name) const {
    QFile file(Path(name));
    // A missing file reads as empty, so the caller's comparison fails and the run goes on.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Workspace::WriteSettings(const std::string& device, const QByteArray& setupLines) const {
    // Each line in setupLines must bring its own line end, as in "File=/x/prog.hex\r\n"; otherwise
    // [Ports] would be joined to the last of them.
    QByteArray text = "[Setup]\r\n" + setupLines;
    text += "[Ports]\r\nCOM1=" + QByteArray::fromStdString(device) + "\r\n";
    Write(QStringLiteral("tervolt.ini"), text);
}

tervolt::sim::TargetBehaviour SlowTarget() {
    tervolt::sim::TargetBehaviour slow;
    slow.replyDelay = std::chrono::milliseconds(60);
    return slow;
}

tervolt::sim::TargetBehaviour DeafTarget() {
    tervolt::sim::TargetBehaviour deaf;
    deaf.ignoreProbes = 1000000;
    return deaf;
}

QByteArray HexFile(int records) {
    QByteArray text;
    for (int i = 0; i < records; ++i) {
        std::vector<std::uint8_t> data(16);
        for (int b = 0; b < 16; ++b)
            data[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>((i * 16 + b) & 0x3F);
        text += QByteArray::fromStdString(
            tervolt::sim::HexRecord(static_cast<std::uint16_t>(i * 16), 0x00, data) + "\r\n");
    }
    return text + ":00000001FF\r\n";
}

void ChooseFile(QFileDialog& dialog, const QString& path) {
    // selectFile drops the selection the dialog started with (which would
    // win over the typed name) but leaves the field alone while it has the
    // focus, so the name is typed in as well.
    dialog.selectFile(path);
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->setText(path);
    }
    // QFileDialog checks the choice, then closes.
    static_cast<QDialog&>(dialog).accept();
}

ModalAnswerer::ModalAnswerer() {
    onFileDialog = [](QFileDialog& dialog) { dialog.reject(); };
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
    timer_.start(10);
}

// Runs every 10 ms, also while an answer is being carried out. A time stamp on the widget itself
// marks it as answered, so each new box or dialog is answered once.
void ModalAnswerer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    const QVariant answeredAt = modal->property("tervoltTestAnsweredAt");
    if (answeredAt.isValid()) {
        if (QDateTime::currentMSecsSinceEpoch() - answeredAt.toLongLong() < 2000)
            return;
        SeenModal stuck;
        stuck.kind = QStringLiteral("stuck");
        stuck.title = modal->windowTitle();
        seen.push_back(stuck);
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        return;
    }
    // Stamped before the answer is given, since answering can run an event loop in which this
    // method is entered again.
    modal->setProperty("tervoltTestAnsweredAt", QDateTime::currentMSecsSinceEpoch());
    SeenModal record;
    record.objectName = modal->objectName();
    record.title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        record.kind = QStringLiteral("box");
        record.text = box->text();
        record.icon = box->icon();
        record.buttonCount = static_cast<int>(box->buttons().size());
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        record.okButton = ok != nullptr;
        // Recorded before the click, so that a box opened as a result of the click comes after
        // this one in the list.
        seen.push_back(record);
        if (ok) {
            ok->click();
        } else {
            box->reject();
        }
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        record.kind = QStringLiteral("file dialog");
        record.nameFilters = dialog->nameFilters();
        record.directory = dialog->directory().absolutePath();
        record.selected = dialog->selectedFiles();
        record.fileMode = dialog->fileMode();
        record.width = dialog->width();
        // The view exists even when the dialog shows another layout, so a hidden one is recorded
        // as width 0.
        if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
            record.nameColumnWidth = view->isVisible() ? view->header()->sectionSize(0) : 0;
        seen.push_back(record);
        onFileDialog(*dialog);
        return;
    }
    // Any other modal widget is recorded under its class name, so neither BoxTexts() nor
    // FileDialogs() counts it.
    record.kind = QString::fromLatin1(modal->metaObject()->className());
    seen.push_back(record);
    modal->close();
}

QStringList ModalAnswerer::BoxTexts() const {
    QStringList texts;
    for (const SeenModal& modal : seen) {
        if (modal.kind == QLatin1String("box"))
            texts << modal.text;
    }
    return texts;
}

int ModalAnswerer::FileDialogs() const {
    int count = 0;
    for (const SeenModal& modal : seen) count += modal.kind == QLatin1String("file dialog");
    return count;
}

// Both timers start here, but neither can fire before an event loop runs, which leaves the caller
// time to add steps and set onExpiry. The limit counts from construction, not from the first step.
OperatorScript::OperatorScript(std::chrono::milliseconds limit) {
    connect(&poll_, &QTimer::timeout, this, &OperatorScript::Poll);
    poll_.start(5);
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        expired_ = true;
        poll_.stop();
        if (onExpiry)
            onExpiry();
    });
    limit_.start(limit);
}

OperatorScript& OperatorScript::When(std::function<bool()> condition,
                                     std::function<void()> action) {
    steps_.push_back({std::move(condition), std::move(action)});
    return *this;
}

void OperatorScript::Poll() {
    if (next_ >= steps_.size() || !steps_[next_].condition())
        return;
    auto action = steps_[next_].action;
    // Moves on before the action runs: an action may stay inside a download for a long time, and
    // the next step must be polled meanwhile. Done() therefore means that the last action was
    // scheduled, not that it has finished.
    ++next_;
    // With this as context, a pending action is dropped if the script is destroyed first.
    QTimer::singleShot(0, this, action);
}

void Press(ui::MainWindow& mainWindow, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(mainWindow.windowHandle(), key, modifiers);
}

void Strike(ui::MainWindow& mainWindow, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::simulateEvent(mainWindow.windowHandle(), true, key, modifiers, QString(), false, -1);
    QTest::simulateEvent(mainWindow.windowHandle(), false, key, modifiers, QString(), false, -1);
}

void KeyDown(ui::MainWindow& mainWindow, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyPress(mainWindow.windowHandle(), key, modifiers);
}

void KeyUp(ui::MainWindow& mainWindow, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyRelease(mainWindow.windowHandle(), key, modifiers);
}

QString InfoText(const ui::MainWindow& mainWindow) {
    return Child<QLineEdit>(mainWindow, "infoEdit")->text();
}

void Cancel(ui::MainWindow& mainWindow) {
    Child<QPushButton>(mainWindow, "cancelButton")->click();
}

bool ShowAndWait(ui::MainWindow& mainWindow) {
    mainWindow.show();
    return QTest::qWaitForWindowExposed(&mainWindow);
}

}  // namespace tervolt::test
