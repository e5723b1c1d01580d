#pragma once
// One way to start background work: a function runs on a thread of its own, and the caller gets
// the thread's owner. No exception leaves the thread (the work's own failures are its results).
// The owner joins when it goes, so no thread outlives what its owner lent it; Detach lets a
// thread end on its own when it holds everything it uses.
#include <windows.h>

#include <functional>

#include "win/UniqueHandle.h"

namespace win {

class CWorkerThread {
public:
    CWorkerThread() noexcept = default;
    CWorkerThread(CWorkerThread&&) noexcept = default;
    CWorkerThread& operator=(CWorkerThread&& other) noexcept;
    ~CWorkerThread() { Join(); }

    // Whether a thread is owned.
    explicit operator bool() const noexcept { return static_cast<bool>(m_hThread); }
    HANDLE get() const noexcept { return m_hThread.get(); }
    // Why the start failed (a system error code); 0 when the thread started.
    DWORD Error() const noexcept { return m_dwError; }

    // Waits up to `timeoutMs` for the thread to end; true when it has (or none is owned). The
    // handle stays owned.
    bool Wait(DWORD timeoutMs) const noexcept;
    // Waits for the thread to end and lets the handle go. Messages sent to this thread's windows
    // are handled meanwhile, so a worker that sends to them cannot deadlock the wait.
    void Join() noexcept;
    // Lets the handle go without waiting: the thread ends on its own.
    void Detach() noexcept { m_hThread.reset(); }

private:
    friend CWorkerThread StartWorker(std::function<void()> work) noexcept;
    UniqueKernelHandle m_hThread;
    DWORD m_dwError = 0;
};

// Runs `work` on a new thread. On failure the result owns nothing and Error() says why; `work`
// has then not run.
CWorkerThread StartWorker(std::function<void()> work) noexcept;

}  // namespace win
