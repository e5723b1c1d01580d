/*
 * Runs a std::function on a new thread. StartWorker moves the function to the heap and hands the
 * raw pointer to _beginthreadex. WorkerMain takes ownership of it and frees it when the work ends.
 * CWorkerThread owns the thread handle, and Join waits for the thread while handling sent
 * messages.
 */
#include "win/Result.h"
#include "win/Worker.h"

#include <process.h>

#include <memory>

namespace win {

namespace {

unsigned __stdcall WorkerMain(void* parameter) {
    // The unique_ptr frees the function even when the work throws.
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    try {
        (*work)();
    } catch (...) {
        // Nothing may unwind out of a thread; the work reports its own failures.
        KV_LOG_CAUGHT();
    }
    return 0;
}

}  // namespace

// The currently owned thread is joined first, so it is never dropped without waiting.
CWorkerThread& CWorkerThread::operator=(CWorkerThread&& other) noexcept {
    if (this != &other) {
        Join();
        m_hThread = std::move(other.m_hThread);
        m_dwError = other.m_dwError;
    }
    return *this;
}

bool CWorkerThread::Wait(DWORD timeoutMs) const noexcept {
    if (!m_hThread) return true;
    return ::WaitForSingleObject(m_hThread.get(), timeoutMs) == WAIT_OBJECT_0;
}

void CWorkerThread::Join() noexcept {
    if (!m_hThread) return;
    const HANDLE thread = m_hThread.get();
    for (;;) {
        const DWORD wait = ::MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_SENDMESSAGE, 0);
        // WAIT_OBJECT_0 + 1 means a sent message arrived. PeekMessageW with PM_QS_SENDMESSAGE
        // delivers pending sent messages. A failed wait falls back to a plain wait.
        if (wait == WAIT_OBJECT_0 + 1) {
            // Handles the sent messages only; posted ones stay queued for the loop.
            MSG msg;
            ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        if (wait != WAIT_OBJECT_0) ::WaitForSingleObject(thread, INFINITE);
        break;
    }
    m_hThread.reset();
}

CWorkerThread StartWorker(std::function<void()> work) noexcept {
    CWorkerThread worker;
    if (!work) {
        worker.m_dwError = ERROR_INVALID_PARAMETER;
        return worker;
    }
    std::unique_ptr<std::function<void()>> parameter;
    try {
        parameter = std::make_unique<std::function<void()>>(std::move(work));
    } catch (...) {
        KV_LOG_CAUGHT();
        worker.m_dwError = ERROR_NOT_ENOUGH_MEMORY;
        return worker;
    }
    ::SetLastError(0);
    const uintptr_t thread = ::_beginthreadex(nullptr, 0, &WorkerMain, parameter.get(), 0, nullptr);
    if (!thread) {
        const DWORD error = ::GetLastError();
        worker.m_dwError = error ? error : ERROR_NOT_ENOUGH_MEMORY;
        return worker;
    }
    // Released only after the thread started; on every failure path the unique_ptr frees the
    // function.
    parameter.release();  // the thread owns it now
    worker.m_hThread.reset(reinterpret_cast<HANDLE>(thread));
    return worker;
}

}  // namespace win
