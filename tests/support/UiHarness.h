#pragma once
// Driving real windows in a test process: find windows and controls, click and type with real
// window messages, read texts and states, capture a window as a bitmap or a PNG screenshot, and
// run a modal window on the test thread while a helper thread drives it.
// Waiting is always for a condition with a generous deadline, never a fixed sleep.
#include <windows.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "uikit/GdiPlusInc.h"

namespace kvtest::ui {

constexpr DWORD kDefaultWaitMs = 15000;

// Pumps this thread's messages until `done` holds or the deadline passes; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kDefaultWaitMs);
// Handles every message already waiting, including paints.
void PumpPending();
// Waits (without pumping: for helper threads) until `done` holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kDefaultWaitMs);

// The visible top-level window of a thread whose title or class matches (empty: any).
HWND FindThreadWindow(DWORD threadId, const std::wstring& title = {}, const std::wstring& className = {});
// Waits for such a window (helper threads).
HWND WaitForThreadWindow(DWORD threadId, const std::wstring& title = {}, const std::wstring& className = {},
                         DWORD timeoutMs = kDefaultWaitMs);
// A child or grandchild by control id, or by its text (and class when given).
HWND FindChild(HWND parent, int id);
HWND FindChildByText(HWND parent, const std::wstring& text, const std::wstring& className = {});

std::wstring GetText(HWND hwnd);
std::wstring GetClass(HWND hwnd);
bool IsChecked(HWND button);
bool IsEnabled(HWND hwnd);
bool IsVisible(HWND hwnd);
RECT ClientRectOf(HWND hwnd);
// The rectangle of a window in its parent's client coordinates (the screen for top-level ones).
RECT RectInParent(HWND hwnd);

// Mouse messages as the system sends them: the cursor is put at the point first, then the
// window gets WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP at client coordinates.
void MoveMouse(HWND hwnd, POINT client);
void Click(HWND hwnd, POINT client);
void Click(HWND hwnd);  // at the centre
// A click that a button turns into its command (the button's own mouse handling).
void ClickButton(HWND button);
// Characters to a window (WM_CHAR each), and one key press (WM_KEYDOWN / WM_KEYUP), posted.
void TypeText(HWND hwnd, const std::wstring& text);
void PressKey(HWND hwnd, UINT virtualKey);

// The window as it is on screen (its frame included), repainted first.
std::unique_ptr<Gdiplus::Bitmap> CaptureWindow(HWND hwnd);
// Another process's window as it shows on the screen, repainted first: what it prints into our DC,
// or the screen's pixels over it when it prints nothing. Null on failure.
std::unique_ptr<Gdiplus::Bitmap> CaptureOtherProcessWindow(HWND hwnd);
// The screen's pixels over the windows' joint rectangle (a window with its message box), after each
// has been repainted. Null on failure.
std::unique_ptr<Gdiplus::Bitmap> CaptureScreenOver(std::initializer_list<HWND> windows);
// The colour of a pixel of a captured window, as 0xAARRGGBB.
Gdiplus::ARGB PixelOf(Gdiplus::Bitmap& capture, int x, int y);
// The folder of screenshots (build/<arch>/screenshots unless KV_SCREENSHOT_DIR names another).
std::wstring ScreenshotFolder();
// Captures the window into "<folder>\<name>.png"; returns the path, empty on failure.
std::wstring SaveScreenshot(HWND hwnd, const std::wstring& name);

// The text on the clipboard, empty when there is none.
std::wstring ClipboardText();

// Runs `modal` on this thread (it pumps messages, as a modal dialog does) while `driver` runs on
// a helper thread with this thread's id. When the driver is done and the modal window is still
// open after the deadline, a quit message ends it, so a failing test never hangs.
template <typename Result>
Result RunWithDriver(const std::function<Result()>& modal, const std::function<void(DWORD uiThread)>& driver,
                     DWORD timeoutMs = kDefaultWaitMs);

void EndStrayModal(DWORD uiThread, const std::atomic<bool>& modalDone, DWORD timeoutMs);
void DiscardQuitMessage();

template <typename Result>
Result RunWithDriver(const std::function<Result()>& modal, const std::function<void(DWORD uiThread)>& driver,
                     DWORD timeoutMs) {
    const DWORD uiThread = ::GetCurrentThreadId();
    std::atomic<bool> modalDone{false};
    std::thread helper([&] {
        driver(uiThread);
        EndStrayModal(uiThread, modalDone, timeoutMs);
    });
    Result result = modal();
    modalDone = true;
    helper.join();
    DiscardQuitMessage();
    return result;
}

}  // namespace kvtest::ui
