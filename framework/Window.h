#pragma once
// Window base: binds a C++ object to its HWND and dispatches messages to a virtual handler.
// Every window created through CreateEx is bound while it is created (a thread-local CBT hook),
// so the object sees WM_NCCREATE and WM_CREATE whatever window class it uses, including classes
// registered with DefWindowProc or the system's control classes. Binding is a subclass of the
// common controls (SetWindowSubclass), so it stacks safely with other subclassers: unbinding
// never cuts a subclass installed later by someone else. The binding is removed at WM_NCDESTROY,
// the last message, so no late message reaches an object that is gone.
//
// Parents reflect notifications back to the control's own object (WM_DRAWITEM, WM_MEASUREITEM,
// WM_CTLCOLOR*, WM_NOTIFY with NM_CUSTOMDRAW, WM_COMMAND from controls): an owner-drawn control
// draws itself, and its parent sees the message only when the control leaves it unhandled.
#include <windows.h>

#include <functional>

#include "framework/TaskQueue.h"
#include "framework/Timers.h"

namespace fw {

// What a window is created with, by name: CreateEx({.className = kClass, .style = WS_CHILD,
// .rect = rect, .parent = parent, .childId = id}). Fields left out keep these defaults.
struct CreateArgs {
    const wchar_t* className = nullptr;
    const wchar_t* title = L"";
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};                   // in the parent's client area; left empty for a later layout
    HWND parent = nullptr;
    UINT_PTR childId = 0;          // a child's control id
    HMENU menu = nullptr;          // a top-level window's menu
    HINSTANCE instance = nullptr;  // this program's module when null
};

// A rectangle from a position and a size, for CreateArgs::rect.
constexpr RECT RectAt(int x, int y, int width, int height) { return RECT{x, y, x + width, y + height}; }

class CWindow {
public:
    CWindow() = default;
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;
    virtual ~CWindow();

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    bool CreateEx(const CreateArgs& args);
    // Binds an existing window (a dialog's control, for example).
    bool SubclassWindow(HWND hwnd);
    // Unbinds without destroying the window; returns it.
    HWND UnsubclassWindow();
    bool DestroyWindow();

    // Registers a class whose windows are driven by CWindow objects (once per class name).
    static bool RegisterWindowClass(const WNDCLASSEXW& prototype);
    // The object bound to a window, or null.
    static CWindow* FromHandle(HWND hwnd);

    // Timers bound to this object: `onTick` runs on every period, `onFire` once (the timer is
    // killed before it runs). Setting an id again replaces it. All die with the window.
    bool SetTimer(UINT_PTR id, UINT elapseMs, std::function<void()> onTick);
    bool SetOneShotTimer(UINT_PTR id, UINT delayMs, std::function<void()> onFire);
    void KillTimer(UINT_PTR id) { m_timers.Kill(m_hWnd, id); }
    bool HasTimer(UINT_PTR id) const { return m_timers.Has(id); }

    // A poster for this window's task queue, to hand to a worker before it starts: what the worker
    // posts runs on this window's thread, and nothing runs once the window is gone. Window's
    // thread only; a poster taken before the window exists is closed.
    CTaskPoster TaskPoster() const { return m_tasks.Poster(); }

    // Asks for one WM_MOUSELEAVE (TrackMouseEvent); OnMouseLeave runs when the cursor leaves.
    // Call it from mouse-move handling; repeated calls while tracking do nothing.
    void TrackMouseLeave();
    bool IsTrackingMouseLeave() const { return m_bTrackingLeave; }

    // Called by the message loop for a message to this window or one of its descendants, before
    // translation and dispatch; true swallows the message.
    virtual bool PreTranslateMessage(MSG& msg);

protected:
    // Handles one message; the default passes it to the window's original procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);
    // A notification the parent reflected to this control; true when handled, with `result` as
    // the answer the parent gives (a brush for WM_CTLCOLOR*, the custom-draw flags, ...).
    virtual bool OnReflectedMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    virtual void OnMouseLeave() {}
    // Called after WM_NCDESTROY, when the window is gone; the object may delete itself here.
    virtual void OnFinalMessage() {}

private:
    friend bool ReflectNotification(HWND, UINT, WPARAM, LPARAM, LRESULT&);
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data);
    static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);
    bool Bind(HWND hwnd);
    void Unbind();

    CTimerSet m_timers;
    CTaskQueue m_tasks;
    bool m_bTrackingLeave = false;
};

// Whether `message` is one that parents reflect to their controls.
bool IsReflectedMessage(UINT message);
// Sends a parent's notification to the object of the control it concerns; true when that object
// handled it. Used by window and dialog procedures alike.
bool ReflectNotification(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// Offers a message to the pre-translation hooks of its window and that window's ancestors (a
// window object's or a dialog object's PreTranslateMessage), innermost first.
bool PreTranslate(MSG& msg);

}  // namespace fw
