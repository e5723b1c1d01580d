#pragma once
// The watcher threads of the extension monitor and the state they share with it.
//
// The state is reference counted: the monitor holds one reference and every watcher thread one.
// A thread that is slow to end after Stop therefore still finds its flags, its events and the
// lock alive after the monitor is gone, and it can never post to a window that no longer exists,
// because the monitor detaches the window under the lock before destroying it.
//
// The threads never touch the snapshots or the timer itself: a timer belongs to the thread that
// owns its window, so a watcher only posts KV_WM_MONITOR_CHANGED and the user-interface thread
// arms the timer.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "win/AppMessages.h"  // KV_WM_MONITOR_*
#include "win/RegKey.h"
#include "win/UniqueHandle.h"

class CMonitorWatchState {
public:
    // Events and the start-up semaphore; false when one cannot be created.
    bool Create();

    // Sets the stop request and wakes both threads; the stop event is never reset.
    void RequestStop();
    // Where notifications go; null detaches (nothing is posted afterwards).
    void SetWindow(HWND hwnd);
    // Posts to the window unless a stop is requested or no window is attached.
    bool Post(UINT message, WPARAM wParam);
    // Posts KV_WM_MONITOR_CHANGED unless one is still queued: a flood of notifications never
    // floods the user-interface thread's queue. The window calls ChangeTaken before it acts.
    void PostChange();
    void ChangeTaken() { m_bChangeQueued = 0; }

    std::atomic<LONG> m_bStopRequested{0};
    std::atomic<LONG> m_nRunning{0};  // watcher threads that have started and not yet ended
    std::atomic<LONG> m_nArmFailures{0};  // watchers whose first notification request failed
    WPARAM m_nGeneration = 0;         // which Start the threads belong to; set before they start
    win::UniqueKernelHandle m_hEventClasses;  // manual reset, signalled by the registry
    win::UniqueKernelHandle m_hEventUser;
    win::UniqueKernelHandle m_hEventUserClasses;  // the per-user classes, watched on protected systems
    win::UniqueKernelHandle m_hStopEvent;     // manual reset, signalled by RequestStop
    win::UniqueKernelHandle m_hStarted;       // semaphore, released once per thread when it has armed (or failed to)

private:
    std::atomic<LONG> m_bChangeQueued{0};
    std::mutex m_lock;
    HWND m_hWnd = nullptr;
};

// Starts a watcher over an open key (notify access) that signals `hEvent` on changes of names and
// values anywhere below it. The thread owns the key and a reference to the state. Returns the
// thread handle, or an empty handle when the thread cannot be started.
win::UniqueKernelHandle StartWatcherThread(const std::shared_ptr<CMonitorWatchState>& state, win::RegKey key,
                                           HANDLE hEvent);
