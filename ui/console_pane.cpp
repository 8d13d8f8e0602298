// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/console_pane.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <iterator>

#include "ui/file_names.h"

namespace tervolt::ui {
namespace {

// Speeds a program commonly runs at; any other can be typed in.
const char* const kConsoleSpeeds[] = {"",       "9600",   "19200",  "38400",  "57600",
                                      "115200", "230400", "460800", "921600", "1000000"};

// The object name is kept apart from the visible text, so a box can still be found by name when
// its caption is translated.
QCheckBox* Choice(QWidget* parent, const char* name, const QString& text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

}  // namespace

// Qt::Window gives the pane a frame of its own although it has a parent, which still owns it and
// deletes it. The control pointers have no value until CreateControls has run, so nothing may
// touch them earlier. The core is held by reference and must outlive the pane.
ConsolePane::ConsolePane(window::WindowCore& core, QWidget* parent)
    : QWidget(parent, Qt::Window), core_(core) {
    setObjectName(QStringLiteral("ConsolePane"));
    CreateControls();
    resize(640, 400);
}

void ConsolePane::CreateControls() {
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("ConsoleText"));
    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Past this count the document drops lines from its top, so a long session does not grow
    // without bound.
    text_->setMaximumBlockCount(static_cast<int>(window::kConsoleScrollBackLines));
    text_->setUndoRedoEnabled(false);

    sendLine_ = new QLineEdit(this);
    sendLine_->setObjectName(QStringLiteral("ConsoleLine"));
    send_ = new QPushButton(tr("Send"), this);
    send_->setObjectName(QStringLiteral("ConsoleSend"));
    auto* clear = new QPushButton(tr("Clear"), this);
    auto* saveAs = new QPushButton(tr("Save as..."), this);
    speed_ = new QComboBox(this);
    speed_->setObjectName(QStringLiteral("ConsoleSpeed"));
    speed_->setEditable(true);
    // The list is filled before its signal is connected below, so these additions are not reported
    // to the core as a choice.
    for (const char* speed : kConsoleSpeeds) speed_->addItem(QString::fromLatin1(speed));
    speed_->setToolTip(tr("The console's speed in Bd; empty: the download's"));
    afterWriting_ = Choice(this, "ConsoleAfterWriting", tr("Terminal after writing"));
    writeOnChange_ = Choice(this, "ConsoleWriteOnChange", tr("Write again when the file changes"));
    hex_ = Choice(this, "ConsoleHex", tr("Hex"));
    timestamps_ = Choice(this, "ConsoleTimestamps", tr("Time stamps"));

    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(sendLine_, 1);
    sendRow->addWidget(send_);
    auto* choiceRow = new QHBoxLayout;
    choiceRow->addWidget(speed_);
    choiceRow->addWidget(afterWriting_);
    choiceRow->addWidget(writeOnChange_);
    choiceRow->addWidget(hex_);
    choiceRow->addWidget(timestamps_);
    choiceRow->addStretch(1);
    choiceRow->addWidget(clear);
    choiceRow->addWidget(saveAs);
    auto* column = new QVBoxLayout(this);
    column->addWidget(text_, 1);
    column->addLayout(sendRow);
    column->addLayout(choiceRow);
    // The keyboard goes through the controls as the eye reads them.
    QWidget* const order[] = {text_,          sendLine_, send_,       speed_, afterWriting_,
                              writeOnChange_, hex_,      timestamps_, clear,  saveAs};
    // Each call links just two neighbours, so the ten controls take nine calls, made in sequence
    // to form one chain.
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    text_->setAccessibleName(tr("Received"));
    sendLine_->setAccessibleName(tr("Text to send"));
    speed_->setAccessibleName(tr("Console speed in Bd"));
    writeOnChange_->setAccessibleName(writeOnChange_->text());
    writeOnChange_->setToolTip(
        tr("A new build of the file is written on this port as Write would write it"));

    batchTimer_ = new QTimer(this);
    // Single shot: one start gives one flush, and an idle console causes no timer work.
    batchTimer_->setSingleShot(true);
    batchTimer_->setInterval(window::kConsoleBatchWait);
    // This one repeats, but stays stopped until StartPolling gives it an interval.
    pollTimer_ = new QTimer(this);

    connect(batchTimer_, &QTimer::timeout, this, &ConsolePane::FlushBatch);
    connect(pollTimer_, &QTimer::timeout, this, [this] { core_.OnConsoleTick(); });
    // The signal carries no text; the line stays in its field until TakeLine collects it. Enter in
    // the send line takes the same route.
    connect(send_, &QPushButton::clicked, this, [this] { core_.OnConsoleSend(); });
    connect(sendLine_, &QLineEdit::returnPressed, this, [this] { core_.OnConsoleSend(); });
    connect(clear, &QPushButton::clicked, this, [this] { core_.OnConsoleClear(); });
    connect(saveAs, &QPushButton::clicked, this, [this] { core_.OnConsoleSaveAs(); });
    // This fires while the text is being edited, not just when it is finished, so the core can be
    // handed an incomplete number.
    connect(speed_, &QComboBox::currentTextChanged, this, &ConsolePane::ChoicesChanged);
    // toggled also fires when setChecked changes a box from code, which is why SetChoices needs
    // its flag.
    for (QCheckBox* box : {afterWriting_, writeOnChange_, hex_, timestamps_})
        connect(box, &QCheckBox::toggled, this, &ConsolePane::ChoicesChanged);
}

// Hiding ignores the title. hide() sends no close event, so the core does not get OnConsoleClosed
// for a hide it asked for itself. Showing a pane that is already visible just renews its title.
void ConsolePane::ShowPane(bool shown, const std::string& title) {
    if (!shown) {
        FlushBatch();
        hide();
        return;
    }
    setWindowTitle(QString::fromUtf8(title));
    show();
}

// Each setter below emits its signal at once, while the later controls still hold old values.
// Without the flag, a new speed would be reported together with the old boxes, and the core would
// take that mixture for the operator's choice.
void ConsolePane::SetChoices(const window::ConsoleChoices& choices) {
    settingChoices_ = true;
    speed_->setCurrentText(QString::fromUtf8(choices.speed));
    afterWriting_->setChecked(choices.afterWriting);
    writeOnChange_->setChecked(choices.writeOnChange);
    hex_->setChecked(choices.hex);
    timestamps_->setChecked(choices.timestamps);
    settingChoices_ = false;
}

// All five choices are read afresh and sent together, so the core gets the complete state
// whichever control changed.
void ConsolePane::ChoicesChanged() {
    if (settingChoices_)
        return;
    core_.OnConsoleChoices({.speed = speed_->currentText().toStdString(),
                            .afterWriting = afterWriting_->isChecked(),
                            .writeOnChange = writeOnChange_->isChecked(),
                            .hex = hex_->isChecked(),
                            .timestamps = timestamps_->isChecked()});
}

void ConsolePane::Append(const std::string& text) {
    // Starting a running timer begins its wait anew, so a restart for every piece of text could
    // put the display off as long as text keeps coming. The batch's answer decides when a start is
    // due.
    if (batch_.Append(text))
        batchTimer_->start();
}

void ConsolePane::FlushBatch() {
    // A flush can also come from ShowPane or closeEvent, ahead of the timer; stopping it avoids a
    // second, needless flush.
    batchTimer_->stop();
    const window::ConsoleBatchText batch = batch_.Take();
    if (batch.text.empty())
        return;
    // Appended at the end, whatever the operator selected; the view follows
    // the end only when it was there already.
    QScrollBar* bar = text_->verticalScrollBar();
    // Taken before the text changes: after the insertion the maximum may have grown, and a view
    // that was at the end would look scrolled up.
    const bool atEnd = bar->value() == bar->maximum();
    if (batch.replacesShown)
        text_->clear();
    // A cursor of its own, not the view's, so a selection made earlier in the text stays as it is.
    QTextCursor cursor(text_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromUtf8(batch.text));
    if (atEnd)
        bar->setValue(bar->maximum());
}

// The waiting batch goes along with the shown text; otherwise output received before the clear
// would appear after it.
void ConsolePane::Clear() {
    batchTimer_->stop();
    batch_.Clear();
    text_->clear();
}

// Reading empties the field, so a second call returns an empty string. No line ending is added
// here.
std::string ConsolePane::TakeLine() {
    std::string line = sendLine_->text().toStdString();
    sendLine_->clear();
    return line;
}

// Disabling the field as well as the button also closes the Enter route. Text already typed stays
// in the field.
void ConsolePane::EnableSend(bool enabled) {
    sendLine_->setEnabled(enabled);
    send_->setEnabled(enabled);
}

// Only a name is chosen here; nothing is written. Cancelling gives an empty name, returned as
// nullopt.
std::optional<std::string> ConsolePane::ChooseSaveFile(const std::string& name) {
    const QString chosen =
        QFileDialog::getSaveFileName(this, tr("Save as"), QString::fromUtf8(name));
    if (chosen.isEmpty())
        return std::nullopt;
    return ToPath(chosen);
}

// Returns false when the timer could not be started. Calling it while polling runs restarts the
// timer with the new interval.
bool ConsolePane::StartPolling(std::chrono::milliseconds interval) {
    pollTimer_->start(interval);
    return pollTimer_->isActive();
}

void ConsolePane::StopPolling() {
    pollTimer_->stop();
}

// Waiting text is shown first and the core is told last, while the window is still closing.
// Closing only hides the pane, so the same object can be shown again.
void ConsolePane::closeEvent(QCloseEvent* event) {
    FlushBatch();
    event->accept();
    core_.OnConsoleClosed();
}

}  // namespace tervolt::ui
