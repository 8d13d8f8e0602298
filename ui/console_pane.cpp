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

#include "ui/file_names.h"

namespace tervolt::ui {
namespace {

// Speeds a program commonly runs at; any other can be typed in.
const char* const kConsoleSpeeds[] = {"",       "9600",   "19200",  "38400",  "57600",
                                      "115200", "230400", "460800", "921600", "1000000"};

QCheckBox* Choice(QWidget* parent, const char* name, const QString& text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

}  // namespace

TConsolePane::TConsolePane(window::WindowCore& core, QWidget* parent)
    : QWidget(parent, Qt::Window), core_(core) {
    setObjectName(QStringLiteral("ConsolePane"));
    CreateControls();
    resize(640, 400);
}

void TConsolePane::CreateControls() {
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("ConsoleText"));
    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setMaximumBlockCount(kScrollBackLines);
    text_->setUndoRedoEnabled(false);

    sendLine_ = new QLineEdit(this);
    sendLine_->setObjectName(QStringLiteral("ConsoleLine"));
    auto* send = new QPushButton(tr("Send"), this);
    auto* clear = new QPushButton(tr("Clear"), this);
    auto* saveAs = new QPushButton(tr("Save as..."), this);
    speed_ = new QComboBox(this);
    speed_->setObjectName(QStringLiteral("ConsoleSpeed"));
    speed_->setEditable(true);
    for (const char* speed : kConsoleSpeeds) speed_->addItem(QString::fromLatin1(speed));
    speed_->setToolTip(tr("The console's speed in Bd; empty: the download's"));
    afterWriting_ = Choice(this, "ConsoleAfterWriting", tr("Terminal after writing"));
    hex_ = Choice(this, "ConsoleHex", tr("Hex"));
    timestamps_ = Choice(this, "ConsoleTimestamps", tr("Time stamps"));

    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(sendLine_, 1);
    sendRow->addWidget(send);
    auto* choiceRow = new QHBoxLayout;
    choiceRow->addWidget(speed_);
    choiceRow->addWidget(afterWriting_);
    choiceRow->addWidget(hex_);
    choiceRow->addWidget(timestamps_);
    choiceRow->addStretch(1);
    choiceRow->addWidget(clear);
    choiceRow->addWidget(saveAs);
    auto* column = new QVBoxLayout(this);
    column->addWidget(text_, 1);
    column->addLayout(sendRow);
    column->addLayout(choiceRow);

    text_->setAccessibleName(tr("Received"));
    sendLine_->setAccessibleName(tr("Text to send"));
    speed_->setAccessibleName(tr("Console speed in Bd"));

    batchTimer_ = new QTimer(this);
    batchTimer_->setSingleShot(true);
    batchTimer_->setInterval(kBatch);
    pollTimer_ = new QTimer(this);

    connect(batchTimer_, &QTimer::timeout, this, &TConsolePane::FlushBatch);
    connect(pollTimer_, &QTimer::timeout, this, [this] { core_.OnConsoleTick(); });
    connect(send, &QPushButton::clicked, this, [this] { core_.OnConsoleSend(); });
    connect(sendLine_, &QLineEdit::returnPressed, this, [this] { core_.OnConsoleSend(); });
    connect(clear, &QPushButton::clicked, this, [this] { core_.OnConsoleClear(); });
    connect(saveAs, &QPushButton::clicked, this, [this] { core_.OnConsoleSaveAs(); });
    connect(speed_, &QComboBox::currentTextChanged, this, &TConsolePane::ChoicesChanged);
    for (QCheckBox* box : {afterWriting_, hex_, timestamps_})
        connect(box, &QCheckBox::toggled, this, &TConsolePane::ChoicesChanged);
}

void TConsolePane::ShowPane(bool shown, const std::string& title) {
    if (!shown) {
        FlushBatch();
        hide();
        return;
    }
    setWindowTitle(QString::fromUtf8(title));
    show();
}

void TConsolePane::SetChoices(const window::ConsoleChoices& choices) {
    settingChoices_ = true;
    speed_->setCurrentText(QString::fromUtf8(choices.speed));
    afterWriting_->setChecked(choices.afterWriting);
    hex_->setChecked(choices.hex);
    timestamps_->setChecked(choices.timestamps);
    settingChoices_ = false;
}

void TConsolePane::ChoicesChanged() {
    if (settingChoices_)
        return;
    core_.OnConsoleChoices({.speed = speed_->currentText().trimmed().toStdString(),
                            .afterWriting = afterWriting_->isChecked(),
                            .hex = hex_->isChecked(),
                            .timestamps = timestamps_->isChecked()});
}

void TConsolePane::Append(const std::string& text) {
    batch_ += decoder_.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!batchTimer_->isActive())
        batchTimer_->start();
}

void TConsolePane::FlushBatch() {
    batchTimer_->stop();
    if (batch_.isEmpty())
        return;
    // Appended at the end, whatever the operator selected; the view follows
    // the end only when it was there already.
    QScrollBar* bar = text_->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    // Lines past the scroll-back would be laid out only to be dropped at
    // once: a batch that a fast stream made longer goes in by its tail.
    qsizetype from = batch_.size();
    for (int lines = 0; from > 0 && lines < kScrollBackLines; --from)
        if (batch_[from - 1] == u'\n')
            ++lines;
    QTextCursor cursor(text_->document());
    cursor.movePosition(QTextCursor::End);
    if (from > 0)
        text_->clear();
    cursor.insertText(from > 0 ? QStringView(batch_).mid(from + 1).toString() : batch_);
    batch_.clear();
    if (atEnd)
        bar->setValue(bar->maximum());
}

void TConsolePane::Clear() {
    batchTimer_->stop();
    batch_.clear();
    text_->clear();
}

std::string TConsolePane::TakeLine() {
    std::string line = sendLine_->text().toStdString();
    sendLine_->clear();
    return line;
}

std::optional<std::string> TConsolePane::ChooseSaveFile(const std::string& name) {
    const QString chosen =
        QFileDialog::getSaveFileName(this, tr("Save as"), QString::fromUtf8(name));
    if (chosen.isEmpty())
        return std::nullopt;
    return ToPath(chosen);
}

bool TConsolePane::StartPolling(std::chrono::milliseconds interval) {
    pollTimer_->start(interval);
    return pollTimer_->isActive();
}

void TConsolePane::StopPolling() {
    pollTimer_->stop();
}

void TConsolePane::closeEvent(QCloseEvent* event) {
    FlushBatch();
    event->accept();
    core_.OnConsoleClosed();
}

}  // namespace tervolt::ui
