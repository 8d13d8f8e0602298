// SPDX-License-Identifier: GPL-2.0-or-later
// The window's contents: every control at the place and size of the design,
// the font that lets every text show in full, and the core started.

#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <span>
#include <string_view>

#include "engine/texts.h"
#include "ports/port_discovery.h"
#include "settings/choices.h"
#include "ui/app_icon.h"
#include "ui/console_pane.h"
#include "ui/font_fit.h"
#include "ui/separator_line.h"

namespace tervolt::ui {
namespace {

// The Info field's longest texts, which must show in full.
const char* const kInfoTexts[] = {
    engine::kInfoSearching, engine::kInfoSearchCancelled, engine::kInfoWriting,
    engine::kInfoTimeout,   engine::kInfoPressReset,
};

// The smallest font worth trying; below it nothing is readable anyway.
constexpr int kSmallestPixelSize = 6;

template <class Control>
Control* Place(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

QLabel* PlaceLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                   const QString& text) {
    auto* label = Place<QLabel>(parent, name, left, top, width, height);
    label->setText(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* PlaceButton(QWidget* parent, const char* name, int left, int top, int width,
                         int height, const QString& text) {
    auto* button = Place<QPushButton>(parent, name, left, top, width, height);
    button->setText(text);
    // The window has no default button: Enter goes to the focused control.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The two edit boxes are disabled, as display only, yet must stay readable:
// the operator follows a download in infoEdit_. They show their text in the
// palette's active text colour, taken again whenever the palette changes (a
// dark or high-contrast theme switched on while the window is open), since a
// colour set once would keep the old theme's.
class DisplayEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    void KeepReadable() {
        QPalette palette = this->palette();
        const QColor active = palette.color(QPalette::Active, QPalette::Text);
        // Also what ends the palette change that setPalette itself sends.
        if (palette.color(QPalette::Disabled, QPalette::Text) == active)
            return;
        palette.setColor(QPalette::Disabled, QPalette::Text, active);
        setPalette(palette);
    }

protected:
    void changeEvent(QEvent* event) override {
        QLineEdit::changeEvent(event);
        if (event->type() == QEvent::PaletteChange ||
            event->type() == QEvent::ApplicationPaletteChange)
            KeepReadable();
    }
};

QLineEdit* PlaceDisplayEdit(QWidget* parent, const char* name, int left, int top, int width) {
    auto* edit = Place<DisplayEdit>(parent, name, left, top, width, 21);
    edit->setEnabled(false);
    edit->setReadOnly(true);
    edit->KeepReadable();
    return edit;
}

QStringList ListItems(std::span<const std::string_view> choices) {
    QStringList items;
    for (std::string_view choice : choices)
        items.append(QString::fromLatin1(choice.data(), static_cast<qsizetype>(choice.size())));
    return items;
}

QComboBox* PlaceList(QWidget* parent, const char* name, int left, int top,
                     const QStringList& items) {
    auto* list = Place<QComboBox>(parent, name, left, top, 57, 21);
    list->setEditable(false);
    list->addItems(items);
    return list;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      core_(*this, {.programDir = {}, .findPorts = ports::DiscoverSerialPorts, .port = nullptr}) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Tervolt"));
    setWindowIcon(AppIcon());
    setFixedSize(kClientWidth, kClientHeight);
    CreateControls();
    FitFont();
    ConnectHandlers();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
    core_.Start();
    WatchPorts();
    // fileEdit_ comes first in tab order but is disabled.
    searchButton_->setFocus(Qt::OtherFocusReason);
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
}

void MainWindow::CreateControls() {
    fileLabel_ = PlaceLabel(this, "fileLabel", 8, 20, 16, 13, QStringLiteral("File"));
    fileEdit_ = PlaceDisplayEdit(this, "fileEdit", 32, 16, 153);
    searchButton_ =
        PlaceButton(this, "searchButton", 200, 14, 65, 25, QStringLiteral("Search (F2)"));

    portLabel_ = PlaceLabel(this, "portLabel", 8, 60, 19, 13, QStringLiteral("Port"));
    portList_ = PlaceList(this, "portList", 32, 56, ListItems(settings::kPortChoices));
    speedList_ = PlaceList(this, "speedList", 96, 56, ListItems(settings::kSpeedChoices));
    baudLabel_ = PlaceLabel(this, "baudLabel", 160, 60, 13, 13, QStringLiteral("Bd"));
    eepromBox_ = Place<QCheckBox>(this, "eepromBox", 196, 58, 69, 17);
    eepromBox_->setText(QStringLiteral("EEPROM"));

    topSeparator_ = new SeparatorLine(SeparatorLine::Shape::TopLine, this);
    topSeparator_->setObjectName(QStringLiteral("topSeparator"));
    topSeparator_->setGeometry(0, 96, 281, 17);

    infoLabel_ = PlaceLabel(this, "infoLabel", 8, 128, 18, 13, QStringLiteral("Info"));
    infoEdit_ = PlaceDisplayEdit(this, "infoEdit", 32, 112, 225);
    infoEdit_->setFocusPolicy(Qt::NoFocus);
    progressBar_ = Place<QProgressBar>(this, "progressBar", 32, 144, 225, 16);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);

    writeButton_ = PlaceButton(this, "writeButton", 56, 176, 75, 25, QStringLiteral("Write (F4)"));
    cancelButton_ =
        PlaceButton(this, "cancelButton", 160, 176, 73, 25, QStringLiteral("Cancel (ESC)"));

    bottomSeparator_ = new SeparatorLine(SeparatorLine::Shape::BottomLine, this);
    bottomSeparator_->setObjectName(QStringLiteral("bottomSeparator"));
    bottomSeparator_->setGeometry(0, 208, 281, 10);

    creditLabel_ = PlaceLabel(this, "creditLabel", 40, 224, 197, 13,
                              QStringLiteral("Tervolt, GPL-2.0-or-later"));
    creditLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    webLabel_ = PlaceLabel(this, "webLabel", 8, 240, 105, 13, QStringLiteral("man tervolt"));
    freewareLabel_ =
        PlaceLabel(this, "freewareLabel", 200, 240, 61, 13, QStringLiteral("FREEWARE"));

    resetTimer_ = new QTimer(this);
    consolePane_ = new ConsolePane(core_, this);
    resetTimer_->setObjectName(QStringLiteral("resetTimer"));
    resetTimer_->setInterval(250);
    resetTimer_->setSingleShot(true);

    NameForAssistiveTechnology();

    QWidget::setTabOrder(fileEdit_, searchButton_);
    QWidget::setTabOrder(searchButton_, portList_);
    QWidget::setTabOrder(portList_, speedList_);
    QWidget::setTabOrder(speedList_, eepromBox_);
    QWidget::setTabOrder(eepromBox_, writeButton_);
    QWidget::setTabOrder(writeButton_, cancelButton_);
}

void MainWindow::NameForAssistiveTechnology() {
    // A screen reader names a field by the label that is its buddy, and
    // reads a list by its choice alone unless the list has a name.
    fileLabel_->setBuddy(fileEdit_);
    portLabel_->setBuddy(portList_);
    baudLabel_->setBuddy(speedList_);
    infoLabel_->setBuddy(infoEdit_);
    fileEdit_->setAccessibleName(QStringLiteral("File"));
    fileEdit_->setAccessibleDescription(QStringLiteral("The HEX file to write"));
    searchButton_->setAccessibleDescription(QStringLiteral("Choose the HEX file"));
    portList_->setAccessibleName(QStringLiteral("Port"));
    speedList_->setAccessibleName(QStringLiteral("Speed in Bd"));
    eepromBox_->setAccessibleDescription(QStringLiteral("Write the EEPROM data too"));
    infoEdit_->setAccessibleName(QStringLiteral("Info"));
    progressBar_->setAccessibleName(QStringLiteral("Progress"));
    progressBar_->setAccessibleDescription(QStringLiteral("0 %"));
    writeButton_->setAccessibleDescription(QStringLiteral("Write the file into the target"));
    cancelButton_->setAccessibleDescription(QStringLiteral("Stop the download"));
}

bool MainWindow::TextsFit() const {
    for (const QLabel* label : {creditLabel_, fileLabel_, portLabel_, infoLabel_, baudLabel_,
                                webLabel_, freewareLabel_}) {
        if (!TextFits(*label))
            return false;
    }
    for (const QAbstractButton* button : std::initializer_list<const QAbstractButton*>{
             searchButton_, writeButton_, cancelButton_, eepromBox_}) {
        if (!TextFits(*button))
            return false;
    }
    if (!TextFits(*speedList_) || !TextFits(*portList_))
        return false;
    for (const char* text : kInfoTexts) {
        if (!TextFits(*infoEdit_, QString::fromLatin1(text)))
            return false;
    }
    return true;
}

void MainWindow::FitFont() {
    // The desktop's sans font, at the largest size up to its own at which
    // every text of the window shows in full.
    QFont font = QApplication::font();
    for (int size = QFontInfo(font).pixelSize(); size >= kSmallestPixelSize; --size) {
        font.setPixelSize(size);
        setFont(font);
        if (TextsFit())
            return;
    }
}

}  // namespace tervolt::ui
