// SPDX-License-Identifier: GPL-2.0-or-later
// The window's contents: every control at the place and size of the design,
// the font that lets every text show in full, and the settings loaded.

#include "ui/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "ui/app_icon.h"
#include "ui/bevel.h"
#include "ui/font_fit.h"

namespace tervolt::ui {
namespace {

// The Info field's longest texts, which must show in full.
const char* const kInfoTexts[] = {
    "Searching for bootloader.",
    "Cancel of searching for bootloader.",
    "Writing, please wait !",
    "Timeout of communication !",
};

// The smallest font worth trying; below it nothing is readable anyway.
constexpr int kSmallestPixelSize = 6;

// No layout manages these controls: the numbers are pixels within the window and stay as given.
// The parent owns the control, and the object name is what a lookup by name finds.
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
    // Left to itself, Qt would guess the format and show text that looks like markup as rich text.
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
// the operator follows a download in Edit2.
QLineEdit* PlaceDisplayEdit(QWidget* parent, const char* name, int left, int top, int width) {
    auto* edit = Place<QLineEdit>(parent, name, left, top, width, 21);
    edit->setEnabled(false);
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    // Only the text colour is taken from the active state; the rest of the disabled look remains.
    // palette() gives no access to the control's own colours, so the changed palette has to be set
    // back.
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     palette.color(QPalette::Active, QPalette::Text));
    edit->setPalette(palette);
    return edit;
}

// With editing off, the choice is always one of the items, and the first is selected once the list
// is filled.
QComboBox* PlaceList(QWidget* parent, const char* name, int left, int top,
                     const QStringList& items) {
    auto* list = Place<QComboBox>(parent, name, left, top, 57, 21);
    list->setEditable(false);
    list->addItems(items);
    return list;
}

}  // namespace

// The order matters: FitFont measures the controls, so they must exist; the handlers are connected
// after the lists are filled, so filling them sets off no handler; FormCreate comes after both.
// The window flags name the wanted title bar buttons one by one, which leaves out maximize.
TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      engine_(*this) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tervolt"));
    setWindowIcon(AppIcon());
    setFixedSize(kClientWidth, kClientHeight);
    CreateControls();
    FitFont();
    ConnectHandlers();
    // There may be no screen at all, in which case the window system places the window.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half the window's size is taken off the centre of the area left free by panels. With a
        // free area of 1920 by 1080 at the origin, the centre is (959, 539) and the window goes to
        // (820, 412).
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
    // Run through Handle, so an error here is shown in the error box and the window still opens.
    Handle([this] { FormCreate(); });
    WatchPorts();
    // Edit1 comes first in tab order but is disabled.
    Button1->setFocus(Qt::OtherFocusReason);
}

TMainForm::~TMainForm() {
    // The filter sits on the application object, which must therefore still exist here. Taking it
    // off first keeps events from reaching the form while its members are being destroyed.
    qApp->removeEventFilter(this);
}

// Every control is a child of the window, so Qt deletes them with it. Whatever shows a text must
// also be listed in TextsFit, or the font may be chosen too large for it.
void TMainForm::CreateControls() {
    Label2 = PlaceLabel(this, "Label2", 8, 20, 16, 13, QStringLiteral("File"));
    Edit1 = PlaceDisplayEdit(this, "Edit1", 32, 16, 153);
    Button1 = PlaceButton(this, "Button1", 200, 14, 65, 25, QStringLiteral("Search (F2)"));

    Label3 = PlaceLabel(this, "Label3", 8, 60, 19, 13, QStringLiteral("Port"));
    ComboBox2 = PlaceList(this, "ComboBox2", 32, 56,
                          {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                           QStringLiteral("COM4"), QStringLiteral("COM5"), QStringLiteral("COM6")});
    ComboBox1 =
        PlaceList(this, "ComboBox1", 96, 56,
                  {QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                   QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("56000")});
    Label5 = PlaceLabel(this, "Label5", 160, 60, 13, 13, QStringLiteral("Bd"));
    CheckBox1 = Place<QCheckBox>(this, "CheckBox1", 196, 58, 69, 17);
    CheckBox1->setText(QStringLiteral("EEPROM"));

    Bevel1 = new TBevel(TBevel::Shape::TopLine, this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    // The width runs 3 pixels past the 278 of the window, so the line reaches the right edge.
    Bevel1->setGeometry(0, 96, 281, 17);

    Label4 = PlaceLabel(this, "Label4", 8, 128, 18, 13, QStringLiteral("Info"));
    Edit2 = PlaceDisplayEdit(this, "Edit2", 32, 112, 225);
    Edit2->setFocusPolicy(Qt::NoFocus);
    ProgressBar1 = Place<QProgressBar>(this, "ProgressBar1", 32, 144, 225, 16);
    // The range matches the percent that Progress receives.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    Button2 = PlaceButton(this, "Button2", 56, 176, 75, 25, QStringLiteral("Write (F4)"));
    Button3 = PlaceButton(this, "Button3", 160, 176, 73, 25, QStringLiteral("Cancel (ESC)"));

    Bevel2 = new TBevel(TBevel::Shape::BottomLine, this);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel2->setGeometry(0, 208, 281, 10);

    Label1 = PlaceLabel(this, "Label1", 40, 224, 197, 13,
                        QStringLiteral("Tervolt, a PIC bootloader host"));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Label6 = PlaceLabel(this, "Label6", 8, 240, 105, 13, QStringLiteral("tervolt.example.org"));
    Label7 = PlaceLabel(this, "Label7", 200, 240, 61, 13, QStringLiteral("FREEWARE"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(250);
    // Created stopped; each start gives one timeout and then needs another start.
    Timer1->setSingleShot(true);

    // Each call continues the chain from the control before it. Edit1 is disabled, so Tab passes
    // over it; Edit2 takes no focus and is left out.
    QWidget::setTabOrder(Edit1, Button1);
    QWidget::setTabOrder(Button1, ComboBox2);
    QWidget::setTabOrder(ComboBox2, ComboBox1);
    QWidget::setTabOrder(ComboBox1, CheckBox1);
    QWidget::setTabOrder(CheckBox1, Button2);
    QWidget::setTabOrder(Button2, Button3);
}

// Measures with the font the controls have now, and stops at the first text that is cut off. Edit1
// is not checked, as a file name can have any length.
bool TMainForm::TextsFit() const {
    for (const QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7}) {
        if (!TextFits(*label))
            return false;
    }
    // The list's type is spelled out because push buttons and a check box have different pointer
    // types, from which none could be deduced.
    for (const QAbstractButton* button :
         std::initializer_list<const QAbstractButton*>{Button1, Button2, Button3, CheckBox1}) {
        if (!TextFits(*button))
            return false;
    }
    if (!TextFits(*ComboBox1) || !TextFits(*ComboBox2))
        return false;
    // Edit2 is still empty when the font is chosen, so it is measured against the texts it will
    // have to show.
    for (const char* text : kInfoTexts) {
        if (!TextFits(*Edit2, QString::fromLatin1(text)))
            return false;
    }
    return true;
}

void TMainForm::FitFont() {
    // The desktop's sans font, at the largest size up to its own at which
    // every text of the window shows in full.
    QFont font = QApplication::font();
    // QFontInfo gives the real pixel size; the font itself answers -1 when its size is set in
    // points. From 13 the loop tries 13, 12 and so on down to 6, at most eight sizes. If none
    // fits, 6 stays set; a desktop font already below 6 is left unchanged.
    for (int size = QFontInfo(font).pixelSize(); size >= kSmallestPixelSize; --size) {
        font.setPixelSize(size);
        // Set on the window before each check, since the controls inherit it and TextsFit measures
        // the controls.
        setFont(font);
        if (TextsFit())
            return;
    }
}

}  // namespace tervolt::ui
