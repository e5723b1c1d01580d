/*
 * Connects resource-template dialogs to CDialogBase objects and to the thread's message loop.
 * StaticDialogProc binds the object at WM_INITDIALOG, through DWLP_USER for dispatch and a window
 * property for FromHandle, and unbinds it at WM_NCDESTROY. In between, DialogProc tries timers,
 * the task queue, reflection to child objects and OnMessage before the built-in cases. Modeless
 * dialogs sit in a per-thread list that RouteDialogMessage walks, so IsDialogMessage gives them
 * keyboard navigation.
 */
#include "framework/Dialog.h"

#include <algorithm>
#include <vector>

#include "framework/Window.h"
#include "framework/WindowText.h"
#include "win/AppMessages.h"
#include "win/Result.h"

namespace fw {

namespace {
// One list per thread: each message loop routes only the modeless dialogs that its own thread
// added.
thread_local std::vector<HWND> t_modeless;
const wchar_t kDialogProperty[] = L"KvDialogObject";
}

CDialogBase* CDialogBase::FromHandle(HWND hwnd) {
    return hwnd ? static_cast<CDialogBase*>(::GetPropW(hwnd, kDialogProperty)) : nullptr;
}

bool CDialogBase::SetTimer(UINT_PTR id, UINT elapseMs, std::function<void()> onTick) {
    return m_timers.Set(m_hWnd, id, elapseMs, std::move(onTick), false);
}

bool CDialogBase::SetOneShotTimer(UINT_PTR id, UINT delayMs, std::function<void()> onFire) {
    return m_timers.Set(m_hWnd, id, delayMs, std::move(onFire), true);
}

bool CDialogBase::PreTranslateMessage(MSG&) { return false; }

bool PreTranslate(MSG& msg) {
    // Walks from the target window up through GetParent, so a keystroke in an edit control also
    // reaches the dialog holding it. A handle's window object is asked before its dialog object.
    for (HWND hwnd = msg.hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        if (CWindow* window = CWindow::FromHandle(hwnd)) {
            if (window->PreTranslateMessage(msg)) return true;
        } else if (CDialogBase* dialog = CDialogBase::FromHandle(hwnd)) {
            if (dialog->PreTranslateMessage(msg)) return true;
        }
        // A hook may have destroyed the window.
        if (!::IsWindow(hwnd)) return false;
    }
    return false;
}

void AddModelessDialog(HWND hwnd) { t_modeless.push_back(hwnd); }

void RemoveModelessDialog(HWND hwnd) {
    t_modeless.erase(std::remove(t_modeless.begin(), t_modeless.end(), hwnd), t_modeless.end());
}

bool RouteDialogMessage(MSG& msg) {
    for (HWND dialog : t_modeless)
        if (::IsWindow(dialog) && ::IsDialogMessageW(dialog, &msg)) return true;
    return false;
}

CDialogBase::CDialogBase(UINT templateId, HINSTANCE instance)
    : m_nTemplateId(templateId), m_hInstance(instance ? instance : ::GetModuleHandleW(nullptr)) {}

CDialogBase::~CDialogBase() {
    m_tasks.Close();
    // Reached only when the object dies before its window. DWLP_USER is cleared before
    // DestroyWindow, so the closing messages find no object and do not call into this
    // half-destroyed one.
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        m_timers.KillAll(m_hWnd);
        ::RemovePropW(m_hWnd, kDialogProperty);
        ::SetWindowLongPtrW(m_hWnd, DWLP_USER, 0);
        RemoveModelessDialog(m_hWnd);
        ::DestroyWindow(m_hWnd);
    }
}

INT_PTR CDialogBase::DoModal(HWND parent) {
    m_bModal = true;
    // Set before the dialog exists because EndDialog may already run inside WM_INITDIALOG, before
    // DialogBoxParamW returns.
    return ::DialogBoxParamW(m_hInstance, MAKEINTRESOURCEW(m_nTemplateId), parent, &CDialogBase::StaticDialogProc,
                             reinterpret_cast<LPARAM>(this));
}

bool CDialogBase::Create(HWND parent) {
    m_bModal = false;
    HWND hwnd = ::CreateDialogParamW(m_hInstance, MAKEINTRESOURCEW(m_nTemplateId), parent,
                                     &CDialogBase::StaticDialogProc, reinterpret_cast<LPARAM>(this));
    if (!hwnd) return false;
    AddModelessDialog(hwnd);
    return true;
}

// A modal dialog must end through ::EndDialog so that DialogBoxParamW returns the result. A
// modeless one is simply destroyed, and the result is dropped.
void CDialogBase::EndDialog(INT_PTR result) {
    if (!m_hWnd) return;
    if (m_bModal)
        ::EndDialog(m_hWnd, result);
    else
        ::DestroyWindow(m_hWnd);
}

std::wstring CDialogBase::GetDlgItemText(int id) const {
    return WindowTextOf(GetDlgItem(id));
}

bool CDialogBase::OnCommand(int id, int, HWND) {
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

bool CDialogBase::OnMessage(UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

INT_PTR CDialogBase::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    if (message == WM_TIMER && m_timers.Dispatch(m_hWnd, wParam)) return TRUE;
    // From WM_DESTROY on nothing queued runs (see CWindow).
    if (message == WM_DESTROY) m_tasks.Close();
    if (message == WM_FW_RUN_TASKS) {
        // Nothing of the object is touched after the run (a task may end the dialog and its object).
        m_tasks.Run();
        return TRUE;
    }
    LRESULT reflected = 0;
    if (IsReflectedMessage(message) && ReflectNotification(m_hWnd, message, wParam, lParam, reflected)) {
        // Control colours are returned directly; everything else through DWLP_MSGRESULT.
        if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) return static_cast<INT_PTR>(reflected);
        SetMessageResult(reflected);
        return TRUE;
    }
    // OnMessage sees everything not consumed above, ahead of the WM_INITDIALOG and WM_COMMAND
    // cases, so a subclass can take those over.
    if (OnMessage(message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        // LOWORD is the control or menu id and HIWORD the notification code; for example, a button
        // click gives its id with BN_CLICKED (0).
        return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)) ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK CDialogBase::StaticDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialogBase* dialog = nullptr;
    // Messages arriving before WM_INITDIALOG find DWLP_USER still zero and return FALSE, which
    // leaves them to the dialog manager.
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialogBase*>(lParam);
        dialog->m_hWnd = hwnd;
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        ::SetPropW(hwnd, kDialogProperty, dialog);
        dialog->m_tasks.Open(hwnd);
    } else {
        dialog = reinterpret_cast<CDialogBase*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!dialog) return FALSE;
    INT_PTR result = FALSE;
    try {
        result = dialog->DialogProc(message, wParam, lParam);
    } catch (...) {
        KV_LOG_CAUGHT();
        result = FALSE;
    }
    // Cleanup runs after DialogProc, so the last handlers still see a bound object. m_hWnd is
    // cleared before OnFinalMessage, and the object is not touched after that call.
    if (message == WM_NCDESTROY) {
        dialog->m_timers.KillAll(hwnd);
        dialog->m_tasks.Close();
        ::RemovePropW(hwnd, kDialogProperty);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        if (!dialog->m_bModal) RemoveModelessDialog(hwnd);
        dialog->m_hWnd = nullptr;
        dialog->OnFinalMessage();
    }
    return result;
}

}  // namespace fw
