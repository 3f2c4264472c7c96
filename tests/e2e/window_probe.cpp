/*
 * Finds another process's main window by its class name, then reads and drives its controls, most
 * of them looked up by id through control(). Messages whose answer is needed, such as text reads
 * and BM_CLICK, are sent with a timeout that gives up on a hung target. Keyboard and mouse input
 * is posted instead, so pressTab and clickInto poll for the focus to move before a deadline. The
 * clipboard helpers share one retrying open.
 */
#include "window_probe.h"

#include <algorithm>
#include <vector>

namespace probe {
namespace {

// The longest each cross-process SendMessageTimeoutW waits; with SMTO_ABORTIFHUNG it also returns
// early when the target has stopped pumping messages.
constexpr UINT kSendTimeoutMs = 10000;

struct Search {
    DWORD processId;
    HWND found;
};

// EnumWindows callback that skips windows of another class and, when processId is nonzero, of
// another process; returning FALSE stops the enumeration at the first match, kept in found.
BOOL CALLBACK matchWindow(HWND window, LPARAM lParam)
{
    auto* search = reinterpret_cast<Search*>(lParam);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (std::wstring(className) != kWindowClass) return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (search->processId != 0 && owner != search->processId) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

void seeScreenPixels()
{
    if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

HWND findMainWindow(DWORD processId, DWORD timeoutMs)
{
    // The deadline is fixed once, and the do-while searches at least once, so a timeoutMs of 0
    // still gets one full enumeration.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    do {
        Search search{processId, nullptr};
        EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
        // FindWindow can win the race with WM_CREATE: wait for the last control too.
        if (search.found && GetDlgItem(search.found, kLastControlId)) return search.found;
        Sleep(20);
    } while (GetTickCount64() < deadline);
    return nullptr;
}

HWND control(HWND mainWindow, int id)
{
    return GetDlgItem(mainWindow, id);
}

std::wstring text(HWND window)
{
    DWORD_PTR length = 0;
    // A failed or timed-out length query gives an empty string, the same as a control with no
    // text.
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length)) return {};
    // One element more than the length, for the null that WM_GETTEXT writes; copied leaves it out,
    // and stays 0 if this send fails.
    std::vector<wchar_t> buffer(length + 1);
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                        SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied);
    return std::wstring(buffer.data(), copied);
}

std::wstring text(HWND mainWindow, int id)
{
    return text(control(mainWindow, id));
}

bool enabled(HWND mainWindow, int id)
{
    return IsWindowEnabled(control(mainWindow, id)) != FALSE;
}

int focusId(HWND mainWindow)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Asks about the window's own GUI thread, which works across processes; a thread with no focus
    // window gives -1.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(mainWindow, nullptr), &info) || !info.hwndFocus) return -1;
    if (info.hwndFocus == mainWindow) return 0;
    return GetDlgCtrlID(info.hwndFocus);
}

RECT clientRect(HWND mainWindow)
{
    RECT rect{};
    GetClientRect(mainWindow, &rect);
    return rect;
}

RECT controlRect(HWND mainWindow, int id)
{
    RECT rect{};
    GetWindowRect(control(mainWindow, id), &rect);
    // A null source makes the rectangle's two corners screen points, converted here into the main
    // window's client coordinates.
    MapWindowPoints(nullptr, mainWindow, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

LONG style(HWND window)
{
    return GetWindowLongW(window, GWL_STYLE);
}

void click(HWND mainWindow, int id)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(control(mainWindow, id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result);
}

void postCommand(HWND mainWindow, int id)
{
    // lParam carries the control's handle, the way a button's own notification does.
    PostMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control(mainWindow, id)));
}

void pressKey(HWND mainWindow, UINT virtualKey)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(mainWindow, nullptr), &info);
    HWND target = info.hwndFocus ? info.hwndFocus : mainWindow;
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // Key-down lParam: repeat count 1 in the low bits and the scan code from bit 16; key-up also
    // sets bit 30 (previously down) and bit 31 (being released).
    PostMessageW(target, WM_KEYDOWN, virtualKey, 1 | (scan << 16));
    PostMessageW(target, WM_KEYUP, virtualKey, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

void pressTab(HWND mainWindow)
{
    // The focus is read before posting, so the loop below can tell when it moves.
    const int before = focusId(mainWindow);
    pressKey(mainWindow, VK_TAB);
    // Posted keys are taken after any sent message, so no round trip tells when they were
    // handled: wait for the focus to move (it stays only when nothing else can take it).
    const ULONGLONG deadline = GetTickCount64() + 2000;
    while (focusId(mainWindow) == before && GetTickCount64() < deadline) Sleep(10);
}

void clickInto(HWND mainWindow, int id)
{
    HWND target = control(mainWindow, id);
    // Low word x, high word y, in the target's client coordinates.
    const LPARAM at = MAKELPARAM(4, 4);  // inside the border, on the first line
    PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(target, WM_LBUTTONUP, 0, at);
    const ULONGLONG deadline = GetTickCount64() + 2000;
    while (focusId(mainWindow) != id && GetTickCount64() < deadline) Sleep(10);
}

namespace {

bool openClipboardRetrying()
{
    // Up to 200 tries 10 ms apart, about two seconds, because OpenClipboard fails while another
    // window holds the clipboard open.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

std::optional<std::wstring> clipboardText()
{
    if (!openClipboardRetrying()) return std::nullopt;
    std::optional<std::wstring> result;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            result = std::wstring(chars);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return result;
}

bool setClipboardText(const std::wstring& text)
{
    // One more wchar_t for the terminator: "abc" takes 8 bytes.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (!memory) return false;
    auto* chars = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(text.begin(), text.end(), chars);
    chars[text.size()] = L'\0';
    GlobalUnlock(memory);
    // The memory is filled before the clipboard is opened, so it stays open only briefly; nobody
    // owns the memory yet if the open fails, so it is freed here.
    if (!openClipboardRetrying()) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    // Once SetClipboardData succeeds, the system owns the memory, so it is freed only on failure.
    if (!placed) GlobalFree(memory);
    CloseClipboard();
    return placed;
}

bool waitForText(HWND mainWindow, int id, const std::wstring& expected, DWORD timeoutMs, bool equal)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // The condition is checked before the deadline, so a text that already matches returns
        // true even when timeoutMs is 0.
        if ((text(mainWindow, id) == expected) == equal) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
}

void close(HWND mainWindow)
{
    // Posted, so this returns before the window has handled WM_CLOSE.
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
}

}  // namespace probe
