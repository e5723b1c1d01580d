/*
 * A hidden tool window on the user-interface thread that turns the watchers' posted messages into
 * calls on the monitor. Change notices go to OnChangeNotified, and the catch-up and resume
 * messages from other threads go to the monitor as well. When the one-shot timer fires, it is
 * killed and HandleChanges compares once.
 */
#include "monitor/MonitorTimerWnd.h"

#include "monitor/ExtensionMonitor.h"
#include "monitor/MonitorWatcher.h"
#include "win/Debug.h"

namespace {
const wchar_t kClassName[] = L"KavendorMonitorTimerWnd";
}

bool CMonitorTimerWnd::Create() {
    WNDCLASSEXW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpszClassName = kClassName;
    if (!RegisterWindowClass(wc)) return false;
    return CreateEx(
        {.className = kClassName, .style = WS_POPUP | WS_CAPTION | WS_SYSMENU, .exStyle = WS_EX_TOOLWINDOW});
}

void CMonitorTimerWnd::RestartTimer() {
    // Killing the timer and setting it again restarts the delay, so a burst of calls ends in one
    // comparison kDelayMs after the last call.
    if (!m_hWnd) return;
    ::KillTimer(m_hWnd, kTimerId);
    ::SetTimer(m_hWnd, kTimerId, kDelayMs, nullptr);
}

void CMonitorTimerWnd::CancelTimer() {
    if (m_hWnd) ::KillTimer(m_hWnd, kTimerId);
}

LRESULT CMonitorTimerWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam != kTimerId) break;
        ::KillTimer(m_hWnd, kTimerId);
        win::DebugOut(L"Timer Triggered\n");
        m_pMonitor->HandleChanges();
        return 0;
    case KV_WM_MONITOR_CHANGED:
        m_pMonitor->OnChangeNotified(wParam);
        return 0;
    case KV_WM_MONITOR_CATCH_UP:
        // A thread that sends this message receives 1 when the comparison ran and 0 when it could
        // not run now.
        return m_pMonitor->OnCatchUp() ? 1 : 0;
    case KV_WM_MONITOR_RESUMED:
        m_pMonitor->OnRecordingResumed();
        return 0;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
