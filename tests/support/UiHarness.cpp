/*
 * Drives windows of this and other processes with real window messages and reads their state back.
 * The waiting helpers differ in whether they pump: PumpUntil dispatches this thread's messages
 * between checks, for windows that live on the calling thread, while WaitUntil only sleeps, as
 * helper threads do. Window searches pass a small search struct through the LPARAM of an
 * enumeration callback, which ends the enumeration by returning FALSE at the first match. Captures
 * draw into a 32-bit DIB section that CaptureSurface turns into an opaque GDI+ bitmap;
 * RunWithDriver's quit path goes through EndStrayModal and DiscardQuitMessage.
 */
#include "tests/support/UiHarness.h"

#include <utility>
#include <vector>

#include "tests/support/Png.h"

namespace kvtest::ui {

// Each round handles waiting messages, checks `done`, and only then the deadline, so even with
// timeoutMs 0 the condition is checked after a pump. Between rounds it waits at most 10 ms, waking
// early when input arrives.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        PumpPending();
        if (done()) return true;
        if (::GetTickCount64() > deadline) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpPending() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A WM_QUIT taken here is posted again and the loop stops, so the quit still reaches the
        // modal loop or the next message loop instead of being swallowed.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    // The condition is checked before any sleep, so one that already holds returns true at once;
    // otherwise it is polled every 10 ms.
    while (!done()) {
        if (::GetTickCount64() > deadline) return false;
        ::Sleep(10);
    }
    return true;
}

std::wstring GetText(HWND hwnd) {
    if (!hwnd) return {};
    // Through WM_GETTEXT so that it works across threads too.
    LRESULT length = ::SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
    // One extra character for the terminator that WM_GETTEXT writes.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT got = ::SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(text.data()));
    // The result is cut to the count WM_GETTEXT reports, so a text that shrank since the length
    // was asked, or a failed call returning 0, gives a shorter or empty string.
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

std::wstring GetClass(HWND hwnd) {
    wchar_t name[256] = {};
    ::GetClassNameW(hwnd, name, 256);
    return name;
}

namespace {
// Holds pointers to the caller's strings, which are valid only during the enumeration call.
struct WindowSearch {
    const std::wstring* title;
    const std::wstring* className;
    HWND found;
};

// Hidden windows are skipped; the title must match exactly, the class regardless of case, and an
// empty filter matches anything, so with both empty the first visible window in enumeration order
// wins.
BOOL CALLBACK MatchThreadWindow(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<WindowSearch*>(param);
    if (!::IsWindowVisible(hwnd)) return TRUE;
    if (!s->title->empty() && GetText(hwnd) != *s->title) return TRUE;
    if (!s->className->empty() && _wcsicmp(GetClass(hwnd).c_str(), s->className->c_str()) != 0) return TRUE;
    s->found = hwnd;
    return FALSE;
}
}  // namespace

HWND FindThreadWindow(DWORD threadId, const std::wstring& title, const std::wstring& className) {
    WindowSearch search{&title, &className, nullptr};
    ::EnumThreadWindows(threadId, &MatchThreadWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForThreadWindow(DWORD threadId, const std::wstring& title, const std::wstring& className, DWORD timeoutMs) {
    HWND found = nullptr;
    // `found` is assigned on every poll, so the result is the last search's, null when the
    // deadline passed.
    WaitUntil([&] { return (found = FindThreadWindow(threadId, title, className)) != nullptr; }, timeoutMs);
    return found;
}

namespace {
// One struct serves both child searches; each callback reads only the fields its search sets.
struct ChildSearch {
    int id = 0;
    const std::wstring* text = nullptr;
    const std::wstring* className = nullptr;
    HWND found = nullptr;
};

// EnumChildWindows visits descendants at every depth, so this reaches grandchildren that
// GetDlgItem, which looks only at direct children, misses.
BOOL CALLBACK MatchChildId(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<ChildSearch*>(param);
    if (::GetDlgCtrlID(hwnd) != s->id) return TRUE;
    s->found = hwnd;
    return FALSE;
}

BOOL CALLBACK MatchChildText(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<ChildSearch*>(param);
    // The text must match exactly, case included; the class filter is compared regardless of case.
    if (GetText(hwnd) != *s->text) return TRUE;
    if (!s->className->empty() && _wcsicmp(GetClass(hwnd).c_str(), s->className->c_str()) != 0) return TRUE;
    s->found = hwnd;
    return FALSE;
}
}  // namespace

HWND FindChild(HWND parent, int id) {
    if (!parent) return nullptr;
    if (HWND direct = ::GetDlgItem(parent, id)) return direct;
    ChildSearch search;
    search.id = id;
    ::EnumChildWindows(parent, &MatchChildId, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindChildByText(HWND parent, const std::wstring& text, const std::wstring& className) {
    if (!parent) return nullptr;
    ChildSearch search;
    search.text = &text;
    // MatchChildText dereferences className, so it must point at a string even when the filter is
    // empty.
    search.className = &className;
    ::EnumChildWindows(parent, &MatchChildText, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// BST_CHECKED and BST_INDETERMINATE both count as checked.
bool IsChecked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) != BST_UNCHECKED; }
bool IsEnabled(HWND hwnd) { return hwnd && ::IsWindowEnabled(hwnd); }
bool IsVisible(HWND hwnd) { return hwnd && ::IsWindowVisible(hwnd); }

RECT ClientRectOf(HWND hwnd) {
    RECT rect{};
    ::GetClientRect(hwnd, &rect);
    return rect;
}

// GetWindowRect gives screen coordinates. Only windows with WS_CHILD are mapped, because GetParent
// of an owned top-level window returns its owner. E.g. a child at screen (110,220) in a parent
// whose client origin is at (100,200) comes out at (10,20); the two POINTs are the rectangle's
// corners.
RECT RectInParent(HWND hwnd) {
    RECT rect{};
    ::GetWindowRect(hwnd, &rect);
    HWND parent = ::GetParent(hwnd);
    if (parent && (::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD))
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

namespace {
// The WORD casts keep the low 16 bits of each coordinate, so x = -1 goes in as 0xFFFF, which
// GET_X_LPARAM reads back as -1.
LPARAM PointParam(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

// The real cursor is moved too, so code that asks GetCursorPos sees the same point as the message
// carries.
void PutCursor(HWND hwnd, POINT client) {
    POINT screen = client;
    ::ClientToScreen(hwnd, &screen);
    ::SetCursorPos(screen.x, screen.y);
}
}  // namespace

void MoveMouse(HWND hwnd, POINT client) {
    PutCursor(hwnd, client);
    ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, PointParam(client));
}

// The messages are sent, not posted, so each handler has returned before the next message goes out
// and before Click returns.
void Click(HWND hwnd, POINT client) {
    MoveMouse(hwnd, client);
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(client));
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, PointParam(client));
}

void Click(HWND hwnd) {
    RECT rect = ClientRectOf(hwnd);
    // The centre of the client area, e.g. (40,12) for an 80 by 24 control.
    Click(hwnd, POINT{(rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2});
}

void ClickButton(HWND button) { Click(button); }

void TypeText(HWND hwnd, const std::wstring& text) {
    // Posted, so the characters arrive only when the target's thread pumps its queue; lParam 1 is
    // a repeat count of one.
    for (wchar_t c : text) ::PostMessageW(hwnd, WM_CHAR, c, 1);
}

// The key-up lParam 0xC0000001 sets the previous-state and transition bits a real key release
// carries, with a repeat count of one.
void PressKey(HWND hwnd, UINT virtualKey) {
    ::PostMessageW(hwnd, WM_KEYDOWN, virtualKey, 1);
    ::PostMessageW(hwnd, WM_KEYUP, virtualKey, 0xC0000001);
}

namespace {

// RDW_UPDATENOW paints the window and all its children before returning, and RDW_FRAME includes
// the non-client area, so a capture right after sees current content.
void RepaintNow(HWND hwnd) {
    ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// A top-down 32-bit DIB section selected into a memory DC compatible with `reference`: what a
// capture copies pixels into before they become a GDI+ bitmap.
class CaptureSurface {
public:
    // The negative height makes the rows top-down, so row y starts at m_bits + y * width; 32-bit
    // rows need no padding. Valid() tells whether the section got pixel memory.
    CaptureSurface(HDC reference, int width, int height) : m_width(width), m_height(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_memory = ::CreateCompatibleDC(reference);
        m_section = ::CreateDIBSection(reference, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
        m_old = ::SelectObject(m_memory, m_section);
    }
    // The old bitmap is selected back first, because a bitmap still selected into a DC cannot be
    // deleted.
    ~CaptureSurface() {
        ::SelectObject(m_memory, m_old);
        ::DeleteObject(m_section);
        ::DeleteDC(m_memory);
    }
    CaptureSurface(const CaptureSurface&) = delete;
    CaptureSurface& operator=(const CaptureSurface&) = delete;

    HDC Dc() const { return m_memory; }
    bool Valid() const { return m_bits != nullptr; }

    // Whether every pixel has one colour (nothing was drawn into it).
    bool AllOneColour() {
        ::GdiFlush();
        // GdiFlush before this makes pending GDI drawing land in m_bits. Only the colour bytes are
        // compared, with the alpha byte masked off.
        const auto* pixels = static_cast<const DWORD*>(m_bits);
        const size_t count = static_cast<size_t>(m_width) * m_height;
        for (size_t i = 1; i < count; ++i)
            if ((pixels[i] & 0xFFFFFF) != (pixels[0] & 0xFFFFFF)) return false;
        return true;
    }

    // The pixels as an opaque GDI+ bitmap.
    std::unique_ptr<Gdiplus::Bitmap> ToBitmap() {
        if (!Valid()) return nullptr;
        ::GdiFlush();
        // Both the DIB section and PixelFormat32bppARGB keep a pixel as blue, green, red, alpha
        // bytes, so each DWORD copies straight across.
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(m_width, m_height, PixelFormat32bppARGB);
        Gdiplus::Rect whole(0, 0, m_width, m_height);
        Gdiplus::BitmapData data{};
        if (bitmap->LockBits(&whole, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) == Gdiplus::Ok) {
            for (int y = 0; y < m_height; ++y) {
                auto* source = static_cast<const DWORD*>(m_bits) + static_cast<size_t>(y) * m_width;
                // GDI+ rows are addressed through data.Stride, which need not equal width * 4.
                auto* target = reinterpret_cast<DWORD*>(static_cast<BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride);
                // The top byte is forced to 0xFF so that a pixel GDI left with alpha 0 does not
                // come out transparent. If LockBits fails, the bitmap is returned unfilled.
                for (int x = 0; x < m_width; ++x) target[x] = source[x] | 0xFF000000;
            }
            bitmap->UnlockBits(&data);
        }
        return bitmap;
    }

private:
    int m_width;
    int m_height;
    HDC m_memory = nullptr;
    HBITMAP m_section = nullptr;
    HGDIOBJ m_old = nullptr;
    void* m_bits = nullptr;
};

// The screen's pixels in a rectangle of screen coordinates.
std::unique_ptr<Gdiplus::Bitmap> CaptureScreenRect(const RECT& rect) {
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return nullptr;
    HDC screen = ::GetDC(nullptr);
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    {
        // The surface sits in an inner scope so its DC and section are freed before the screen DC
        // they were made from is released.
        CaptureSurface surface(screen, width, height);
        ::BitBlt(surface.Dc(), 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        bitmap = surface.ToBitmap();
    }
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

}  // namespace

std::unique_ptr<Gdiplus::Bitmap> CaptureWindow(HWND hwnd) {
    if (!hwnd || !::IsWindow(hwnd)) return nullptr;
    RepaintNow(hwnd);
    RECT rect{};
    ::GetWindowRect(hwnd, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return nullptr;

    // GetWindowDC covers the whole window, frame included, with its origin at the window's
    // top-left corner, hence the copy from (0,0).
    HDC windowDC = ::GetWindowDC(hwnd);
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    {
        CaptureSurface surface(windowDC, width, height);
        // The window's own surface: what the user sees of it, even where another window covers it.
        // (Without a window manager, Wine leaves the caption of an unowned top-level window to the
        // absent manager, so it shows black there; owned windows get Wine's own caption.)
        ::BitBlt(surface.Dc(), 0, 0, width, height, windowDC, 0, 0, SRCCOPY);
        bitmap = surface.ToBitmap();
    }
    ::ReleaseDC(hwnd, windowDC);
    return bitmap;
}

std::unique_ptr<Gdiplus::Bitmap> CaptureOtherProcessWindow(HWND hwnd) {
    RECT rect{};
    if (!::GetWindowRect(hwnd, &rect)) return nullptr;
    RepaintNow(hwnd);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return nullptr;
    HDC screen = ::GetDC(nullptr);
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    {
        CaptureSurface surface(screen, width, height);
        // A print that fails or leaves one uniform colour counts as nothing drawn; that includes a
        // window truly painted in one colour, which then also falls back to the screen.
        if (surface.Valid() && ::PrintWindow(hwnd, surface.Dc(), 0) && !surface.AllOneColour())
            bitmap = surface.ToBitmap();
    }
    ::ReleaseDC(nullptr, screen);
    // Another process's window does not print into our DC: take its pixels from the screen.
    return bitmap ? std::move(bitmap) : CaptureScreenRect(rect);
}

std::unique_ptr<Gdiplus::Bitmap> CaptureScreenOver(std::initializer_list<HWND> windows) {
    // `joint` starts empty, and UnionRect with an empty rectangle yields the other one, so the
    // first window's rectangle starts the union. Any bad handle gives null, and an empty list
    // leaves `joint` empty, which CaptureScreenRect turns into null.
    RECT joint{};
    for (HWND window : windows) {
        RECT rect{};
        if (!::GetWindowRect(window, &rect)) return nullptr;
        RepaintNow(window);
        ::UnionRect(&joint, &joint, &rect);
    }
    return CaptureScreenRect(joint);
}

Gdiplus::ARGB PixelOf(Gdiplus::Bitmap& capture, int x, int y) { return kvtest::PixelAt(capture, x, y); }

std::wstring ScreenshotFolder() {
    wchar_t buffer[1024] = {};
    // GetEnvironmentVariableW returns the size it needs when the buffer is too small, so a value
    // of 1024 characters or more is ignored.
    DWORD length = ::GetEnvironmentVariableW(L"KV_SCREENSHOT_DIR", buffer, 1024);
    if (length > 0 && length < 1024) return buffer;
#ifdef KV_SCREENSHOT_DIR_DEFAULT
    std::wstring folder = KV_SCREENSHOT_DIR_DEFAULT;
    // Forward slashes become backslashes to match the separators that SaveScreenshot joins with.
    for (wchar_t& c : folder)
        if (c == L'/') c = L'\\';
    return folder;
#else
    // Relative to the current directory.
    return L"screenshots";
#endif
}

std::wstring SaveScreenshot(HWND hwnd, const std::wstring& name) {
    auto bitmap = CaptureWindow(hwnd);
    if (!bitmap) return {};
    std::wstring path = ScreenshotFolder() + L"\\" + name + L".png";
    return kvtest::SavePng(*bitmap, path) ? path : std::wstring();
}

std::wstring ClipboardText() {
    std::wstring text;
    // OpenClipboard is retried up to 50 times, 10 ms apart, since another window may hold the
    // clipboard.
    for (int attempt = 0; attempt < 50 && !::OpenClipboard(nullptr); ++attempt) ::Sleep(10);
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            // wcsnlen bounds the length by the memory block's size, so text without a terminator
            // stops at the block's end.
            text.assign(chars, wcsnlen(chars, ::GlobalSize(data) / sizeof(wchar_t)));
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

void EndStrayModal(DWORD uiThread, const std::atomic<bool>& modalDone, DWORD timeoutMs) {
    // Runs on the helper thread after the driver. Once the deadline passes without the modal
    // reporting done, WM_QUIT is posted to the UI thread, so the modal's message loop gets it and
    // ends.
    if (!WaitUntil([&] { return modalDone.load(); }, timeoutMs)) ::PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
}

// Removes a WM_QUIT left after the modal ended, from EndStrayModal or re-posted by PumpPending, so
// the next message loop on this thread does not end at once.
void DiscardQuitMessage() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

}  // namespace kvtest::ui
