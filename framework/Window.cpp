/*
 * Binds CWindow objects to windows through a comctl32 subclass plus a window property. Binding
 * happens either at creation, through a thread-local CBT hook, or later with SubclassWindow.
 * SubclassProc handles timers and the task queue, reflects control notifications to the control's
 * own object and tracks mouse leave. It then calls the virtual WindowProc and unbinds at
 * WM_NCDESTROY. Bind opens the task queue and sets the property; Unbind kills timers, closes the
 * queue and removes the property and subclass.
 */
#include "framework/Window.h"

#include <commctrl.h>

#include "win/AppMessages.h"
#include "win/Result.h"
#include "win/ScopeExit.h"

namespace fw {

namespace {
const wchar_t kObjectProperty[] = L"KvWindowObject";
constexpr UINT_PTR kSubclassId = 0x4B56;  // "KV"
// CreateEx stores the object here, and CreationHook binds it to the first window the thread
// creates while the hook is installed.
thread_local CWindow* t_pCreating = nullptr;
thread_local HHOOK t_hCreationHook = nullptr;
}  // namespace

CWindow::~CWindow() {
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        // Unbind first so destruction messages do not reach a half-destroyed object.
        HWND hwnd = m_hWnd;
        Unbind();
        ::DestroyWindow(hwnd);
    }
}

CWindow* CWindow::FromHandle(HWND hwnd) {
    return hwnd ? static_cast<CWindow*>(::GetPropW(hwnd, kObjectProperty)) : nullptr;
}

bool CWindow::Bind(HWND hwnd) {
    // The object pointer travels as the subclass's reference data, so SubclassProc needs no
    // lookup. On failure the object stays unbound.
    if (!::SetWindowSubclass(hwnd, &CWindow::SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    m_hWnd = hwnd;
    ::SetPropW(hwnd, kObjectProperty, this);
    m_tasks.Open(hwnd);
    return true;
}

void CWindow::Unbind() {
    if (!m_hWnd) return;
    m_timers.KillAll(m_hWnd);
    m_tasks.Close();
    ::RemovePropW(m_hWnd, kObjectProperty);
    ::RemoveWindowSubclass(m_hWnd, &CWindow::SubclassProc, kSubclassId);
    m_hWnd = nullptr;
    m_bTrackingLeave = false;
}

// HCBT_CREATEWND comes before WM_NCCREATE, so binding here lets the object see the window's first
// messages, WM_NCCREATE and WM_CREATE included.
LRESULT CALLBACK CWindow::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && t_pCreating) {
        CWindow* window = t_pCreating;
        t_pCreating = nullptr;  // only the first window created belongs to the object
        window->Bind(reinterpret_cast<HWND>(wParam));
    }
    return ::CallNextHookEx(t_hCreationHook, code, wParam, lParam);
}

bool CWindow::CreateEx(const CreateArgs& args) {
    if (m_hWnd) return false;
    const HINSTANCE instance = args.instance ? args.instance : ::GetModuleHandleW(nullptr);
    // A child window's menu handle carries its control id.
    const HMENU menuOrId = (args.style & WS_CHILD) ? reinterpret_cast<HMENU>(args.childId) : args.menu;
    HHOOK hook = ::SetWindowsHookExW(WH_CBT, &CWindow::CreationHook, nullptr, ::GetCurrentThreadId());
    if (!hook) return false;
    HHOOK outerHook = t_hCreationHook;
    CWindow* outerCreating = t_pCreating;
    t_hCreationHook = hook;
    t_pCreating = this;
    HWND hwnd = nullptr;
    {
        // A creation nested in this one's messages sees its own hook; the outer one comes back.
        const win::ScopeExit restore([&] {
            t_pCreating = outerCreating;
            t_hCreationHook = outerHook;
            ::UnhookWindowsHookEx(hook);
        });
        const RECT& rect = args.rect;
        hwnd = ::CreateWindowExW(args.exStyle, args.className, args.title ? args.title : L"", args.style, rect.left,
                                 rect.top, rect.right - rect.left, rect.bottom - rect.top, args.parent, menuOrId,
                                 instance, this);
    }
    // A failed creation leaves the object without a window, so CreateEx may be called again.
    if (!hwnd) {
        m_hWnd = nullptr;
        return false;
    }
    return true;
}

bool CWindow::SubclassWindow(HWND hwnd) {
    // Refuses an object that already has a window, and a window already bound to some CWindow
    // (FromHandle finds its property).
    if (m_hWnd || !hwnd || !::IsWindow(hwnd) || FromHandle(hwnd)) return false;
    return Bind(hwnd);
}

HWND CWindow::UnsubclassWindow() {
    HWND hwnd = m_hWnd;
    Unbind();
    return hwnd;
}

bool CWindow::DestroyWindow() { return m_hWnd && ::DestroyWindow(m_hWnd); }

bool CWindow::RegisterWindowClass(const WNDCLASSEXW& prototype) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    HINSTANCE instance = prototype.hInstance ? prototype.hInstance : ::GetModuleHandleW(nullptr);
    // An already registered class counts as success, so every creating object may call this; the
    // found class is not compared with the prototype.
    if (::GetClassInfoExW(instance, prototype.lpszClassName, &existing)) return true;
    WNDCLASSEXW wc = prototype;
    wc.cbSize = sizeof wc;
    wc.hInstance = instance;
    if (!wc.hCursor) wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The object's subclass does the work; the class itself only needs the default behaviour.
    wc.lpfnWndProc = ::DefWindowProcW;
    return ::RegisterClassExW(&wc) != 0;
}

bool CWindow::SetTimer(UINT_PTR id, UINT elapseMs, std::function<void()> onTick) {
    return m_timers.Set(m_hWnd, id, elapseMs, std::move(onTick), false);
}

bool CWindow::SetOneShotTimer(UINT_PTR id, UINT delayMs, std::function<void()> onFire) {
    return m_timers.Set(m_hWnd, id, delayMs, std::move(onFire), true);
}

void CWindow::TrackMouseLeave() {
    // Tracking is requested once per leave; WM_MOUSELEAVE clears the flag in SubclassProc, so
    // calling this on every mouse move costs only the check.
    if (!m_hWnd || m_bTrackingLeave) return;
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
    m_bTrackingLeave = ::TrackMouseEvent(&tme) != FALSE;
}

bool CWindow::PreTranslateMessage(MSG&) { return false; }

// DefSubclassProc passes the message to the next subclass or to the class procedure, which is
// DefWindowProcW for classes registered here.
LRESULT CWindow::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefSubclassProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultProc(message, wParam, lParam);
}

bool CWindow::OnReflectedMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT CALLBACK CWindow::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR data) {
    auto* window = reinterpret_cast<CWindow*>(data);
    // Data belonging to another window, or none, means the object is not bound here, so the
    // message passes on untouched.
    if (!window || window->m_hWnd != hwnd) return ::DefSubclassProc(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    try {
        // Only ids in the set are consumed here; any other WM_TIMER continues to WindowProc.
        if (message == WM_TIMER && window->m_timers.Dispatch(hwnd, wParam)) return 0;
        // From WM_DESTROY on nothing queued runs: the teardown (a worker joined, a child window
        // destroyed) may handle sent messages, and no task should meet a window half gone.
        if (message == WM_DESTROY) window->m_tasks.Close();
        if (message == WM_FW_RUN_TASKS) {
            // The queue's own message: never passed on. Nothing of the object is touched after
            // the run (a task may destroy both).
            window->m_tasks.Run();
            return 0;
        }
        // Reflection happens on the parent's side: a WM_DRAWITEM reaching this window goes first
        // to the child's object, and WindowProc sees it only when that object declines.
        if (IsReflectedMessage(message) && ReflectNotification(hwnd, message, wParam, lParam, result))
            return result;
        // The flag is cleared before OnMouseLeave so the handler can call TrackMouseLeave again.
        // The message still goes on to WindowProc.
        if (message == WM_MOUSELEAVE) {
            window->m_bTrackingLeave = false;
            window->OnMouseLeave();
        }
        result = window->WindowProc(message, wParam, lParam);
    } catch (...) {
        // No exception may unwind through user32.
        KV_LOG_CAUGHT();
        result = 0;
    }
    // The second m_hWnd check skips the unbind when a handler already unbound or rebound the
    // object. Unbinding first means OnFinalMessage runs with no window attached.
    if (message == WM_NCDESTROY && window->m_hWnd == hwnd) {
        window->Unbind();
        window->OnFinalMessage();
    }
    return result;
}

bool IsReflectedMessage(UINT message) {
    switch (message) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    default:
        return false;
    }
}

bool ReflectNotification(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    HWND control = nullptr;
    switch (message) {
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // ODT_MENU items describe a menu, not a control window, so they stay with the parent.
        if (item && item->CtlType != ODT_MENU) control = item->hwndItem;
        break;
    }
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
        // MEASUREITEMSTRUCT carries only the control id, no window handle, so the control is found
        // among the parent's children by that id.
        if (item && item->CtlType != ODT_MENU) control = ::GetDlgItem(parent, static_cast<int>(item->CtlID));
        break;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header) control = header->hwndFrom;
        break;
    }
    case WM_COMMAND:
        control = reinterpret_cast<HWND>(lParam);  // null for menus and accelerators
        break;
    default:
        // The WM_CTLCOLOR* messages carry the control's handle in lParam.
        if (IsReflectedMessage(message)) control = reinterpret_cast<HWND>(lParam);
        break;
    }
    // A control equal to parent would hand the message back to the same window.
    if (!control || control == parent) return false;
    CWindow* object = CWindow::FromHandle(control);
    if (!object) return false;
    LRESULT answer = 0;
    bool handled = false;
    try {
        handled = object->OnReflectedMessage(message, wParam, lParam, answer);
    } catch (...) {
        KV_LOG_CAUGHT();
        handled = false;
    }
    // result is written only when handled, so the caller's value stays for messages no object
    // handled.
    if (handled) result = answer;
    return handled;
}

}  // namespace fw
