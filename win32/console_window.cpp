// SPDX-License-Identifier: GPL-2.0-or-later
#include "win32/console_window.h"

#include <commdlg.h>

#include <algorithm>
#include <iterator>

#include "base/system_path_win32.h"
#include "win32/resource_ids.h"
#include "win32/wide_text.h"

namespace tervolt::win32 {
namespace {

constexpr wchar_t kClassName[] = L"ConsoleWindow";
constexpr int kDesignDpi = 96;
// Room for the longest path Windows gives out through the save dialog.
constexpr std::size_t kPathRoom = 32768;
// Speeds a program commonly runs at; any other can be typed in, and none
// (the field left empty) is the download's.
constexpr const wchar_t* kConsoleSpeeds[] = {L"9600",   L"19200",  L"38400",  L"57600",  L"115200",
                                             L"230400", L"460800", L"921600", L"1000000"};
// What Save as writes: the console's text, as plain text.
constexpr wchar_t kSaveFilter[] = L"Text file (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
constexpr wchar_t kSaveExtension[] = L"txt";

// Sizes are written for 96 dpi. MulDiv rounds to the nearest pixel: 23 pixels at 120 dpi are
// 28.75, so 29.
int Scale(int pixels, int dpi) {
    return ::MulDiv(pixels, dpi, kDesignDpi);
}

int ScreenDpi() {
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // A failed query gives 0, which would scale every size to nothing; the design value stands in
    // for it.
    return dpi > 0 ? dpi : kDesignDpi;
}

HICON SharedIcon(HINSTANCE instance, int metricX, int metricY) {
    return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(TERVOLT_ICON), IMAGE_ICON,
                                           ::GetSystemMetrics(metricX), ::GetSystemMetrics(metricY),
                                           LR_SHARED));
}

// Where a window `size` big goes beside `owner` within `area`: to its right,
// else to its left, else below it, top edges (or left edges) aligned; when
// no side has room, on the side with the most, kept inside the area.
POINT BesideOwner(const RECT& owner, SIZE size, const RECT& area, int gap) {
    const LONG roomRight = area.right - owner.right - gap;
    const LONG roomLeft = owner.left - area.left - gap;
    const LONG roomBelow = area.bottom - owner.bottom - gap;
    POINT at{owner.right + gap, owner.top};
    if (roomRight < size.cx && roomLeft >= size.cx) {
        at.x = owner.left - gap - size.cx;
    } else if (roomRight < size.cx && roomBelow >= size.cy) {
        at = {owner.left, owner.bottom + gap};
    } else if (roomRight < size.cx && roomLeft > roomRight) {
        at.x = owner.left - gap - size.cx;
    }
    at.x = std::max(area.left, std::min(at.x, area.right - size.cx));
    at.y = std::max(area.top, std::min(at.y, area.bottom - size.cy));
    return at;
}

// Controls are created with no size, and Layout places them. For a child window the menu argument
// carries the control's id, which comes back in the low word of WM_COMMAND.
HWND Child(HWND parent, HINSTANCE instance, const wchar_t* className, const wchar_t* text,
           DWORD style, int id, DWORD exStyle = 0) {
    return ::CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                             parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                             nullptr);
}

// An edit box breaks lines at CR LF only: a lone CR or LF becomes CR LF,
// and the LF of a CR LF split between two batches is not doubled.
std::wstring EditLines(const std::wstring& text, bool& afterCr) {
    std::wstring lines;
    lines.reserve(text.size() + text.size() / 16);
    for (const wchar_t c : text) {
        if (c == L'\n') {
            if (!afterCr)
                lines += L"\r\n";
        } else if (c == L'\r') {
            lines += L"\r\n";
        } else {
            lines += c;
        }
        // Kept by the caller between calls: "a\r" gives "a" and a line break, and a following
        // "\nb" then adds just "b".
        afterCr = c == L'\r';
    }
    return lines;
}

}  // namespace

ConsoleWindow::ConsoleWindow(window::WindowCore& core, HINSTANCE instance)
    : core_(core), instance_(instance) {}

ConsoleWindow::~ConsoleWindow() {
    if (window_)
        ::DestroyWindow(window_);
    if (fixedFont_)
        ::DeleteObject(fixedFont_);
}

void ConsoleWindow::Create(HWND owner) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ConsoleWindow::WindowProc;
    windowClass.hInstance = instance_;
    // Tervolt's own icon in the caption and the task switcher; shared icons
    // are the system's to free.
    windowClass.hIcon = SharedIcon(instance_, SM_CXICON, SM_CYICON);
    windowClass.hIconSm = SharedIcon(instance_, SM_CXSMICON, SM_CYSMICON);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    ::RegisterClassExW(&windowClass);
    const int dpi = ScreenDpi();
    owner_ = owner;
    // Owned by the main window: above it, and gone with it.
    window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, Scale(640, dpi), Scale(400, dpi),
                                owner, nullptr, instance_, this);
    CreateControls();
    Layout();
}

void ConsoleWindow::PlaceBesideOwner() {
    RECT owner{};
    RECT frame{};
    if (!owner_ || !::GetWindowRect(owner_, &owner) || !::GetWindowRect(window_, &frame))
        return;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromWindow(owner_, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const SIZE size{frame.right - frame.left, frame.bottom - frame.top};
    const POINT at = BesideOwner(owner, size, monitor.rcWork, Scale(8, ScreenDpi()));
    ::SetWindowPos(window_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ConsoleWindow::CreateControls() {
    const int dpi = ScreenDpi();
    fixedFont_ = ::CreateFontW(-Scale(13, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
    // Each field and list comes after the label a screen reader names it
    // by; the window shows none for the two text fields, so theirs stay
    // hidden.
    Label(L"Received");
    text_ = Child(window_, instance_, L"EDIT", L"",
                  ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL |
                      WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
                  kTextId, WS_EX_CLIENTEDGE);
    // The default limit is 32K characters; the scroll-back's lines bound it.
    ::SendMessageW(text_, EM_SETLIMITTEXT, 0, 0);
    Label(L"Text to send");
    line_ = Child(window_, instance_, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, kLineId,
                  WS_EX_CLIENTEDGE);
    send_ = Child(window_, instance_, L"BUTTON", L"Send", BS_PUSHBUTTON | WS_TABSTOP, kSendId);
    // Made just before the list, so that it names the list for a screen
    // reader and Alt+P moves to it.
    speedLabel_ = Child(window_, instance_, L"STATIC", L"S&peed:", SS_RIGHT | SS_CENTERIMAGE, -1);
    speed_ = Child(window_, instance_, L"COMBOBOX", L"",
                   CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, kSpeedId);
    for (const wchar_t* speed : kConsoleSpeeds)
        ::SendMessageW(speed_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(speed));
    afterWriting_ = Child(window_, instance_, L"BUTTON", L"Terminal after writing",
                          BS_AUTOCHECKBOX | WS_TABSTOP, kAfterWritingId);
    hex_ = Child(window_, instance_, L"BUTTON", L"Hex", BS_AUTOCHECKBOX | WS_TABSTOP, kHexId);
    timestamps_ = Child(window_, instance_, L"BUTTON", L"Time stamps", BS_AUTOCHECKBOX | WS_TABSTOP,
                        kTimestampsId);
    clear_ = Child(window_, instance_, L"BUTTON", L"Clear", BS_PUSHBUTTON | WS_TABSTOP, kClearId);
    // Alt+S reaches it from the keyboard, as the dialog handling gives it.
    saveAs_ =
        Child(window_, instance_, L"BUTTON", L"&Save as...", BS_PUSHBUTTON | WS_TABSTOP, kSaveAsId);
    // On the row below the others, so made after them: the keys reach it
    // in reading order. Its own text names it for a screen reader.
    writeOnChange_ = Child(window_, instance_, L"BUTTON", L"Write again when the file changes",
                           BS_AUTOCHECKBOX | WS_TABSTOP, kWriteOnChangeId);

    const auto font = reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT));
    for (HWND control : {line_, send_, speedLabel_, speed_, afterWriting_, hex_, timestamps_,
                         clear_, saveAs_, writeOnChange_})
        ::SendMessageW(control, WM_SETFONT, font, FALSE);
    ::SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_), FALSE);
}

void ConsoleWindow::Label(const wchar_t* text) {
    ::CreateWindowExW(0, L"STATIC", text, WS_CHILD | SS_NOPREFIX, 0, 0, 0, 0, window_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(-1)), instance_, nullptr);
}

void ConsoleWindow::Layout() {
    RECT client{};
    ::GetClientRect(window_, &client);
    const int dpi = ScreenDpi();
    const int margin = Scale(8, dpi);
    const int row = Scale(23, dpi);
    const int button = Scale(75, dpi);
    const int width = client.right - margin;
    const int watchTop = client.bottom - margin - row;
    const int choicesTop = watchTop - margin / 2 - row;
    const int sendTop = choicesTop - margin / 2 - row;
    auto place = [](HWND control, int left, int top, int w, int h) {
        ::SetWindowPos(control, nullptr, left, top, std::max(w, 0), std::max(h, 0),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(text_, margin, margin, width - margin, sendTop - margin / 2 - margin);
    place(line_, margin, sendTop, width - margin - button - margin / 2, row);
    place(send_, width - button, sendTop, button, row);
    int left = margin;
    place(speedLabel_, left, choicesTop, Scale(40, dpi), row);
    left += Scale(40, dpi) + margin / 2;
    // The list's height is that of its drop-down.
    place(speed_, left, choicesTop, Scale(90, dpi), Scale(200, dpi));
    left += Scale(90, dpi) + margin;
    place(afterWriting_, left, choicesTop, Scale(140, dpi), row);
    left += Scale(140, dpi) + margin / 2;
    place(hex_, left, choicesTop, Scale(45, dpi), row);
    left += Scale(45, dpi) + margin / 2;
    place(timestamps_, left, choicesTop, Scale(90, dpi), row);
    place(saveAs_, width - button, choicesTop, button, row);
    place(clear_, width - 2 * button - margin / 2, choicesTop, button, row);
    place(writeOnChange_, margin, watchTop, Scale(240, dpi), row);
}

LRESULT CALLBACK ConsoleWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* console = static_cast<ConsoleWindow*>(create->lpCreateParams);
        console->window_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(console));
    }
    auto* console = reinterpret_cast<ConsoleWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!console)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return console->Handle(message, wParam, lParam);
}

LRESULT ConsoleWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND self = window_;
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_TIMER:
            if (wParam == kPollTimerId) {
                core_.OnConsoleTick();
            } else if (wParam == kBatchTimerId) {
                FlushBatch();
            }
            return 0;
        case WM_SIZE:
            Layout();
            return 0;
        case WM_SYSCOLORCHANGE:
            // The system's colours apply; the controls are drawn anew in them.
            ::RedrawWindow(window_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
            return 0;
        case WM_ACTIVATE:
            // The focus goes back to the control that had it, the send line
            // at first: left on the frame, no key would reach a control.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = ::GetFocus();
                if (focus && ::IsChild(window_, focus))
                    lastFocus_ = focus;
            } else {
                ::SetFocus(lastFocus_ && ::IsChild(window_, lastFocus_) ? lastFocus_ : line_);
                return 0;
            }
            break;
        case WM_CLOSE:
            // Hidden, not destroyed: the core ends the console and may
            // open it again later.
            FlushBatch();
            ::ShowWindow(window_, SW_HIDE);
            core_.OnConsoleClosed();
            return 0;
        case WM_DESTROY:
            // Gone with the main window; the core may still call in.
            ::KillTimer(window_, kPollTimerId);
            ::KillTimer(window_, kBatchTimerId);
            window_ = nullptr;
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(self, message, wParam, lParam);
}

void ConsoleWindow::OnCommand(int id, int code) {
    switch (id) {
        case IDOK:
            // Enter in the send line sends it, as a terminal's Enter does.
            if (::GetFocus() == line_)
                core_.OnConsoleSend();
            break;
        case kSendId:
            if (code == BN_CLICKED)
                core_.OnConsoleSend();
            break;
        case kClearId:
            if (code == BN_CLICKED)
                core_.OnConsoleClear();
            break;
        case kSaveAsId:
            if (code == BN_CLICKED)
                core_.OnConsoleSaveAs();
            break;
        case kSpeedId:
            // A pick from the list is not in the edit part yet when it is
            // told; a typed speed is.
            if (code == CBN_SELCHANGE) {
                const auto index = ::SendMessageW(speed_, CB_GETCURSEL, 0, 0);
                wchar_t item[16] = {};
                if (index >= 0 && ::SendMessageW(speed_, CB_GETLBTEXTLEN, index, 0) <
                                      static_cast<LRESULT>(std::size(item)))
                    ::SendMessageW(speed_, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(item));
                ChoicesChanged(item);
            } else if (code == CBN_EDITCHANGE) {
                ChoicesChanged(SpeedText());
            }
            break;
        case kAfterWritingId:
        case kWriteOnChangeId:
        case kHexId:
        case kTimestampsId:
            if (code == BN_CLICKED)
                ChoicesChanged(SpeedText());
            break;
        default:
            break;
    }
}

std::wstring ConsoleWindow::SpeedText() const {
    wchar_t text[32] = {};
    ::GetWindowTextW(speed_, text, static_cast<int>(std::size(text)));
    return text;
}

void ConsoleWindow::ChoicesChanged(const std::wstring& speed) {
    if (settingChoices_)
        return;
    auto ticked = [](HWND box) { return ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; };
    core_.OnConsoleChoices({.speed = Utf8(speed),
                            .afterWriting = ticked(afterWriting_),
                            .writeOnChange = ticked(writeOnChange_),
                            .hex = ticked(hex_),
                            .timestamps = ticked(timestamps_)});
}

void ConsoleWindow::ShowPane(bool shown, const std::string& title) {
    if (!window_)
        return;
    if (!shown) {
        FlushBatch();
        ::ShowWindow(window_, SW_HIDE);
        return;
    }
    ::SetWindowTextW(window_, Wide(title).c_str());
    // Placed once; where the operator moves it later, it stays.
    if (!placed_) {
        PlaceBesideOwner();
        placed_ = true;
    }
    // Shown without taking the focus from the main window, where the
    // operator's keys (Write, Cancel) still act.
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
}

void ConsoleWindow::SetChoices(const window::ConsoleChoices& choices) {
    if (!window_)
        return;
    settingChoices_ = true;
    ::SetWindowTextW(speed_, Wide(choices.speed).c_str());
    auto tick = [](HWND box, bool on) {
        ::SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    };
    tick(afterWriting_, choices.afterWriting);
    tick(writeOnChange_, choices.writeOnChange);
    tick(hex_, choices.hex);
    tick(timestamps_, choices.timestamps);
    settingChoices_ = false;
}

void ConsoleWindow::Append(const std::string& text) {
    if (window_ && batch_.Append(text))
        ::SetTimer(window_, kBatchTimerId, static_cast<UINT>(window::kConsoleBatchWait.count()),
                   nullptr);
}

void ConsoleWindow::FlushBatch() {
    if (window_)
        ::KillTimer(window_, kBatchTimerId);
    if (!window_)
        return;
    const window::ConsoleBatchText taken = batch_.Take();
    if (taken.text.empty())
        return;
    if (taken.replacesShown)
        ::SetWindowTextW(text_, L"");
    const std::wstring batch = EditLines(Wide(taken.text), afterCr_);
    const auto length = static_cast<std::size_t>(::GetWindowTextLengthW(text_));
    DWORD selStart = 0, selEnd = 0;
    ::SendMessageW(text_, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                   reinterpret_cast<LPARAM>(&selEnd));
    // The view follows the end only when the caret was there already.
    const bool follow = selStart == selEnd && selEnd == length;
    const auto firstLine = ::SendMessageW(text_, EM_GETFIRSTVISIBLELINE, 0, 0);
    ::SendMessageW(text_, WM_SETREDRAW, FALSE, 0);

    const auto shownLines = static_cast<std::size_t>(::SendMessageW(text_, EM_GETLINECOUNT, 0, 0));
    const auto cutLines = static_cast<LRESULT>(window::ScrollBackCut(
        shownLines, static_cast<std::size_t>(std::count(batch.begin(), batch.end(), L'\n'))));
    std::size_t cut = 0;
    if (cutLines > 0) {
        // The oldest whole lines go; all of them when the cut is every line.
        const auto lineStart = ::SendMessageW(text_, EM_LINEINDEX, cutLines, 0);
        cut = lineStart > 0 ? static_cast<std::size_t>(lineStart) : length;
        ::SendMessageW(text_, EM_SETSEL, 0, static_cast<LPARAM>(cut));
        ::SendMessageW(text_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    }
    const auto end = static_cast<LPARAM>(length - cut);
    ::SendMessageW(text_, EM_SETSEL, static_cast<WPARAM>(end), end);
    ::SendMessageW(text_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(batch.c_str()));

    if (follow) {
        const auto newEnd = ::GetWindowTextLengthW(text_);
        ::SendMessageW(text_, EM_SETSEL, static_cast<WPARAM>(newEnd), newEnd);
    } else {
        auto shifted = [cut](DWORD at) { return at > cut ? at - cut : 0; };
        ::SendMessageW(text_, EM_SETSEL, shifted(selStart), static_cast<LPARAM>(shifted(selEnd)));
        const LRESULT wantFirst = std::max<LRESULT>(firstLine - cutLines, 0);
        const auto nowFirst = ::SendMessageW(text_, EM_GETFIRSTVISIBLELINE, 0, 0);
        ::SendMessageW(text_, EM_LINESCROLL, 0, wantFirst - nowFirst);
    }
    ::SendMessageW(text_, WM_SETREDRAW, TRUE, 0);
    if (follow)
        ::SendMessageW(text_, EM_SCROLLCARET, 0, 0);
    ::InvalidateRect(text_, nullptr, TRUE);
}

void ConsoleWindow::Clear() {
    if (!window_)
        return;
    ::KillTimer(window_, kBatchTimerId);
    batch_.Clear();
    ::SetWindowTextW(text_, L"");
}

std::string ConsoleWindow::TakeLine() {
    if (!window_)
        return {};
    const int length = ::GetWindowTextLengthW(line_);
    std::wstring line(static_cast<std::size_t>(length) + 1, L'\0');
    ::GetWindowTextW(line_, line.data(), length + 1);
    line.resize(static_cast<std::size_t>(length));
    ::SetWindowTextW(line_, L"");
    return Utf8(line);
}

void ConsoleWindow::EnableSend(bool enabled) {
    if (!window_)
        return;
    ::EnableWindow(line_, enabled);
    ::EnableWindow(send_, enabled);
}

std::optional<std::string> ConsoleWindow::ChooseSaveFile(const std::string& name) {
    std::wstring file(kPathRoom, L'\0');
    const std::wstring wideName = WideName(name);
    std::copy_n(wideName.begin(), std::min(wideName.size(), kPathRoom - 1), file.begin());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(kPathRoom);
    dialog.lpstrFilter = kSaveFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrDefExt = kSaveExtension;
    dialog.lpstrTitle = L"Save as";
    // The settings file stays where the program started.
    dialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_EXPLORER |
                   OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!::GetSaveFileNameW(&dialog))
        return std::nullopt;
    file.resize(std::wcslen(file.c_str()));
    // A name no text can hold cannot be taken over.
    return NameText(file).value_or(std::string());
}

bool ConsoleWindow::StartPolling(std::chrono::milliseconds interval) {
    if (!window_)
        return false;
    return ::SetTimer(window_, kPollTimerId, static_cast<UINT>(interval.count()), nullptr) != 0;
}

void ConsoleWindow::StopPolling() {
    if (window_)
        ::KillTimer(window_, kPollTimerId);
}

bool ConsoleWindow::TakeDialogMessage(MSG& message) {
    return window_ && (message.hwnd == window_ || ::IsChild(window_, message.hwnd)) &&
           ::IsDialogMessageW(window_, &message);
}

}  // namespace tervolt::win32
