/*
 * Runs each registry watcher on its own thread, which owns its key and a reference to the shared
 * state. The thread asks the registry to signal its manual-reset event on any change below the
 * key, then waits on that event and the shared stop event. On each signal it resets the event,
 * renews the request and posts a change message through the state's lock, with at most one message
 * queued at a time. Each thread releases the start-up semaphore once, after its first request,
 * whether that request worked or not.
 */
#include "monitor/MonitorWatcher.h"

#include <process.h>

#include <new>

#include "win/Debug.h"

namespace {

struct CWatchParams {
    std::shared_ptr<CMonitorWatchState> state;
    win::RegKey key;
    HANDLE hEvent = nullptr;  // borrowed from the state, which this block keeps alive
};

bool RequestNotification(HKEY key, HANDLE event) {
    // The request is asynchronous and covers the whole subtree. It signals the event once, so it
    // must be renewed after every signal.
    return ::RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event, TRUE) ==
           ERROR_SUCCESS;
}

unsigned __stdcall WatchThread(void* argument) {
    // Takes over the block that StartWatcherThread released, so the key and the state reference go
    // when the thread returns.
    std::unique_ptr<CWatchParams> params(static_cast<CWatchParams*>(argument));
    CMonitorWatchState& state = *params->state;
    win::DebugOut(L"Starting Monitor\n");
    ++state.m_nRunning;

    // A stop that was already requested skips arming, and the failure counter counts that case
    // too.
    bool watching = !state.m_bStopRequested && RequestNotification(params->key.get(), params->hEvent);
    if (!watching) ++state.m_nArmFailures;
    // The monitor takes its first snapshot only once both threads watch, so no change falls between.
    ::ReleaseSemaphore(state.m_hStarted.get(), 1, nullptr);

    const HANDLE waits[2] = {params->hEvent, state.m_hStopEvent.get()};
    while (watching && !state.m_bStopRequested) {
        // Any result other than the registry event ends the loop, whether the stop event or a
        // failed wait.
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) break;
        // When both events are signalled the wait reports the registry event first, so the flag is
        // checked again here.
        if (state.m_bStopRequested) break;
        ::ResetEvent(params->hEvent);
        // Watch again before the comparison is asked for: a change made from here on signals
        // anew, and one made earlier is already in the registry when the comparison reads it.
        watching = RequestNotification(params->key.get(), params->hEvent);
        win::DebugOut(L"Setting Changes Timer\n");
        // While a change message is still queued, this adds no second one.
        state.PostChange();
    }

    params->key.Close();
    --state.m_nRunning;
    win::DebugOut(L"Exiting Monitor\n");
    return 0;
}

}  // namespace

bool CMonitorWatchState::Create() {
    // Manual reset and initially clear: each watcher resets its own event before renewing its
    // request.
    m_hEventClasses.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_hEventUser.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_hEventUserClasses.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_hStopEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Counts up to 3, one release for each watcher thread.
    m_hStarted.reset(::CreateSemaphoreW(nullptr, 0, 3, nullptr));
    return m_hEventClasses && m_hEventUser && m_hEventUserClasses && m_hStopEvent && m_hStarted;
}

void CMonitorWatchState::RequestStop() {
    // The flag is set before the event, so a woken thread already sees it.
    m_bStopRequested = 1;
    if (m_hStopEvent) ::SetEvent(m_hStopEvent.get());
}

void CMonitorWatchState::SetWindow(HWND hwnd) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hWnd = hwnd;
}

bool CMonitorWatchState::Post(UINT message, WPARAM wParam) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Checked under the lock that SetWindow takes, so once SetWindow(nullptr) returns, nothing
    // reaches the old window.
    if (m_bStopRequested || !m_hWnd) return false;
    return ::PostMessageW(m_hWnd, message, wParam, 0) != FALSE;
}

void CMonitorWatchState::PostChange() {
    if (m_bChangeQueued.exchange(1)) return;
    // A failed post clears the flag, so the next change tries again.
    if (!Post(KV_WM_MONITOR_CHANGED, m_nGeneration)) m_bChangeQueued = 0;
}

win::UniqueKernelHandle StartWatcherThread(const std::shared_ptr<CMonitorWatchState>& state, win::RegKey key,
                                           HANDLE hEvent) {
    // With nothrow, a failed allocation gives an empty handle instead of an exception.
    auto params = std::unique_ptr<CWatchParams>(new (std::nothrow) CWatchParams);
    if (!params) return {};
    params->state = state;
    params->key = std::move(key);
    params->hEvent = hEvent;
    uintptr_t thread = ::_beginthreadex(nullptr, 0, &WatchThread, params.get(), 0, nullptr);
    if (!thread) return {};
    // Released only after the thread has started; on failure the unique_ptr still frees the block
    // and the key with it.
    params.release();  // the thread frees it
    return win::UniqueKernelHandle(reinterpret_cast<HANDLE>(thread));
}
