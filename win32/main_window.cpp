// SPDX-License-Identifier: GPL-2.0-or-later
// The window's contents: every control at the place and size of the design,
// scaled to the monitor's DPI, in tab order, and the core started.

#include "win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "ports/port_discovery.h"
#include "win32/resource_ids.h"
#include "win32/wide_text.h"

namespace tervolt::win32 {
namespace {

constexpr wchar_t kClassName[] = L"MainWindow";
// The design's pixels are those of a 96 DPI screen.
constexpr int kDesignDpi = 96;
// A closed list is as high as its font makes it; the height given is that
// of the drop-down, which shows all six items.
constexpr int kDroppedListHeight = 21 + 6 * 16;
// The window's style: a single border that cannot be resized, system menu
// and minimize button only.
constexpr DWORD kFrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Tab and arrow keys move between the controls as in a dialog.
constexpr DWORD kFrameExStyle = WS_EX_CONTROLPARENT;

struct Place {
    HWND control;
    int left, top, width, height;
};

UINT DpiOf(HWND hwnd) {
    // Windows 10's per-window DPI where it is there, the screen's otherwise.
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (dpiForWindow && hwnd) {
        if (const UINT dpi = dpiForWindow(hwnd))
            return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int Scale(int pixels, UINT dpi) {
    return ::MulDiv(pixels, static_cast<int>(dpi), kDesignDpi);
}

// The design's font is 8 point "MS Sans Serif"; "MS Shell Dlg 2" is the
// system's dialog face of that size, which every Windows maps to a font
// that looks sharp on its screens.
HFONT DialogFont(int pixelHeight) {
    return ::CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg 2");
}

bool IsLabel(HWND control) {
    wchar_t name[16] = {};
    ::GetClassNameW(control, name, static_cast<int>(std::size(name)));
    const auto style = ::GetWindowLongPtrW(control, GWL_STYLE);
    return ::lstrcmpiW(name, L"Static") == 0 && (style & SS_TYPEMASK) <= SS_RIGHT &&
           !(::GetWindowLongPtrW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
}

int TextWidth(HWND control, HFONT font) {
    wchar_t text[128] = {};
    const int length = ::GetWindowTextW(control, text, static_cast<int>(std::size(text)));
    HDC dc = ::GetDC(control);
    HGDIOBJ previous = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text, length, &size);
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    return size.cx;
}

HWND Child(HWND parent, HINSTANCE instance, const wchar_t* className, const wchar_t* text,
           DWORD style, int id, DWORD exStyle = 0) {
    return ::CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                             parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                             nullptr);
}

HWND Label(HWND parent, HINSTANCE instance, const wchar_t* text, DWORD align = SS_LEFT) {
    return Child(parent, instance, L"STATIC", text, align | SS_NOPREFIX, -1);
}

// Display only: a read-only edit box, which a screen reader reads as text
// and names by the label made before it; without a tab stop, Tab passes it
// by as it passed the design's disabled boxes.
HWND DisplayField(HWND parent, HINSTANCE instance) {
    return Child(parent, instance, L"EDIT", L"", ES_READONLY | ES_AUTOHSCROLL, -1,
                 WS_EX_CLIENTEDGE);
}

// Named for assistive technology only: the label a control's accessible
// name is taken from, where the window shows none.
HWND HiddenLabel(HWND parent, HINSTANCE instance, const wchar_t* text) {
    return ::CreateWindowExW(0, L"STATIC", text, WS_CHILD | SS_NOPREFIX, 0, 0, 0, 0, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(-1)), instance, nullptr);
}

HWND Button(HWND parent, HINSTANCE instance, const wchar_t* text, int id) {
    // BS_PUSHBUTTON: no button is the window's default.
    return Child(parent, instance, L"BUTTON", text, BS_PUSHBUTTON | WS_TABSTOP, id);
}

HWND DropDownList(HWND parent, HINSTANCE instance, int id) {
    return Child(parent, instance, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                 id);
}

void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure, HICON icon, HICON smallIcon) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hIconSm = smallIcon;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    ::RegisterClassExW(&windowClass);
}

HICON LoadIconSized(HINSTANCE instance, int metricX, int metricY) {
    return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(TERVOLT_ICON), IMAGE_ICON,
                                           ::GetSystemMetrics(metricX), ::GetSystemMetrics(metricY),
                                           LR_DEFAULTCOLOR));
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance)
    : instance_(instance),
      console_(core_, instance),
      core_(*this, {.programDir = {}, .findPorts = ports::DiscoverSerialPorts, .port = nullptr}) {
    bigIcon_ = LoadIconSized(instance, SM_CXICON, SM_CYICON);
    smallIcon_ = LoadIconSized(instance, SM_CXSMICON, SM_CYSMICON);
    RegisterWindowClass(instance, &MainWindow::WindowProc, bigIcon_, smallIcon_);
    // The caption of the design until the core names the window.
    window_ = ::CreateWindowExW(kFrameExStyle, kClassName, L"Tervolt", kFrameStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr, nullptr,
                                instance, this);
    CreateControls();
    Layout(DpiOf(window_));
    CenterOnWorkArea();
    console_.Create(window_);
    core_.Start();
}

MainWindow::~MainWindow() {
    if (window_)
        ::DestroyWindow(window_);
    if (font_)
        ::DeleteObject(font_);
    if (bigIcon_)
        ::DestroyIcon(bigIcon_);
    if (smallIcon_)
        ::DestroyIcon(smallIcon_);
}

void MainWindow::CreateControls() {
    // Made in tab order: the file field (display only), Search, the port
    // list, the speed list, EEPROM, Write, Cancel; the rest take no focus.
    // Each label comes before its control, which a screen reader names by
    // the label made just before it.
    fileLabel_ = Label(window_, instance_, L"File");
    fileEdit_ = DisplayField(window_, instance_);
    searchButton_ = Button(window_, instance_, L"Search (F2)", kSearchId);
    portLabel_ = Label(window_, instance_, L"Port");
    portList_ = DropDownList(window_, instance_, kPortListId);
    baudLabel_ = Label(window_, instance_, L"Bd");
    speedList_ = DropDownList(window_, instance_, kSpeedListId);
    eepromBox_ =
        Child(window_, instance_, L"BUTTON", L"EEPROM", BS_AUTOCHECKBOX | WS_TABSTOP, kEepromId);
    topSeparator_ = Child(window_, instance_, L"STATIC", L"", SS_ETCHEDHORZ, -1);
    infoLabel_ = Label(window_, instance_, L"Info");
    infoEdit_ = DisplayField(window_, instance_);
    progressLabel_ = HiddenLabel(window_, instance_, L"Progress");
    progressBar_ = Child(window_, instance_, PROGRESS_CLASSW, L"", PBS_SMOOTH, -1);
    ::SendMessageW(progressBar_, PBM_SETRANGE32, 0, 100);
    writeButton_ = Button(window_, instance_, L"Write (F4)", kWriteId);
    cancelButton_ = Button(window_, instance_, L"Cancel (ESC)", kCancelId);
    bottomSeparator_ = Child(window_, instance_, L"STATIC", L"", SS_ETCHEDHORZ, -1);
    creditLabel_ = Label(window_, instance_, L"Tervolt, GPL-2.0-or-later", SS_CENTER);
    webLabel_ = Label(window_, instance_, L"README.txt");
    freewareLabel_ = Label(window_, instance_, L"FREEWARE");

    tooltip_ =
        ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(portList_);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainWindow::Layout(UINT dpi) {
    // The separators' lines: the top one along its top edge, the bottom one
    // along its bottom edge (281 x 10 at 0, 208).
    const Place places[] = {
        {.control = fileLabel_, .left = 8, .top = 20, .width = 16, .height = 13},
        {.control = fileEdit_, .left = 32, .top = 16, .width = 153, .height = 21},
        {.control = searchButton_, .left = 200, .top = 14, .width = 65, .height = 25},
        {.control = portLabel_, .left = 8, .top = 60, .width = 19, .height = 13},
        {.control = portList_, .left = 32, .top = 56, .width = 57, .height = kDroppedListHeight},
        {.control = speedList_, .left = 96, .top = 56, .width = 57, .height = kDroppedListHeight},
        {.control = baudLabel_, .left = 160, .top = 60, .width = 13, .height = 13},
        {.control = eepromBox_, .left = 196, .top = 58, .width = 69, .height = 17},
        {.control = topSeparator_, .left = 0, .top = 96, .width = 281, .height = 2},
        {.control = infoLabel_, .left = 8, .top = 128, .width = 18, .height = 13},
        {.control = infoEdit_, .left = 32, .top = 112, .width = 225, .height = 21},
        {.control = progressBar_, .left = 32, .top = 144, .width = 225, .height = 16},
        {.control = writeButton_, .left = 56, .top = 176, .width = 75, .height = 25},
        {.control = cancelButton_, .left = 160, .top = 176, .width = 73, .height = 25},
        {.control = bottomSeparator_, .left = 0, .top = 216, .width = 281, .height = 2},
        {.control = creditLabel_, .left = 40, .top = 224, .width = 197, .height = 13},
        {.control = webLabel_, .left = 8, .top = 240, .width = 105, .height = 13},
        {.control = freewareLabel_, .left = 200, .top = 240, .width = 61, .height = 13},
    };
    HFONT font = FittingFont(dpi);
    for (const Place& place : places) {
        int width = Scale(place.width, dpi);
        // Labels size themselves to their text, as the design's do: the
        // system's dialog font may be wider than the one they were drawn in.
        if (IsLabel(place.control))
            width = std::max(width, TextWidth(place.control, font));
        ::SetWindowPos(place.control, nullptr, Scale(place.left, dpi), Scale(place.top, dpi), width,
                       Scale(place.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(place.control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // A closed list's field is as high as an edit box of the design.
    for (HWND list : {portList_, speedList_}) {
        const int field = Scale(21, dpi) - 2 * ::GetSystemMetrics(SM_CYEDGE);
        ::SendMessageW(list, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
    if (font_)
        ::DeleteObject(font_);
    font_ = font;

    RECT frame{0, 0, Scale(kClientWidth, dpi), Scale(kClientHeight, dpi)};
    ::AdjustWindowRectEx(&frame, kFrameStyle, FALSE, kFrameExStyle);
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(window_, nullptr, TRUE);
}

HFONT MainWindow::FittingFont(UINT dpi) const {
    // The largest size up to 8 point at which every button's text shows in
    // full: the face the system gives may be wider than the design's.
    const int padding = Scale(8, dpi);
    const std::pair<HWND, int> buttons[] = {
        {searchButton_, 65}, {writeButton_, 75}, {cancelButton_, 73}, {eepromBox_, 69 - 16}};
    const int largest = ::MulDiv(8, static_cast<int>(dpi), 72);
    const int smallest = Scale(8, dpi);
    for (int height = largest;; --height) {
        HFONT font = DialogFont(height);
        const bool fits = std::all_of(std::begin(buttons), std::end(buttons), [&](const auto& b) {
            return TextWidth(b.first, font) + padding <= Scale(b.second, dpi);
        });
        if (fits || height <= smallest)
            return font;
        ::DeleteObject(font);
    }
}

void MainWindow::Restyle(UINT message, WPARAM wParam, LPARAM lParam) {
    // The common controls (the progress bar, the tooltip) keep copies of
    // the system's colours and learn of new ones only from their parent.
    for (HWND child = ::GetWindow(window_, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT))
        ::SendMessageW(child, message, wParam, lParam);
    if (tooltip_)
        ::SendMessageW(tooltip_, message, wParam, lParam);
    // A new dialog font or text size: the font is fitted again.
    if (message == WM_SETTINGCHANGE)
        Layout(DpiOf(window_));
    ::RedrawWindow(window_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void MainWindow::CenterOnWorkArea() {
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT frame{};
    ::GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int MainWindow::Run(int show) {
    ::ShowWindow(window_, show);
    ::UpdateWindow(window_);
    // The file field comes first in tab order but takes no focus.
    ::SetFocus(searchButton_);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) Deliver(message);
    return 0;
}

}  // namespace tervolt::win32
