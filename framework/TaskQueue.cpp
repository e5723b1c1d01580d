#include "framework/TaskQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "win/AppMessages.h"
#include "win/Result.h"

namespace fw {

struct CTaskPoster::State {
    std::mutex lock;
    HWND hwnd = nullptr;  // null once closed
    bool bMessagePosted = false;
    std::deque<std::function<void()>> tasks;
};

namespace {

// Says when a sent task has run or been dropped: the last copy of the task going signals.
struct SendWait {
    std::mutex lock;
    std::condition_variable done;
    bool bFinished = false;
    bool bRan = false;
};

struct SendSignal {
    std::shared_ptr<SendWait> wait;
    ~SendSignal() {
        if (!wait) return;
        std::lock_guard<std::mutex> guard(wait->lock);
        wait->bFinished = true;
        wait->done.notify_all();
    }
};

}  // namespace

bool CTaskPoster::Post(std::function<void()> task) const {
    if (!m_pState || !task) return false;
    std::function<void()> dropped;  // destroyed outside the lock
    std::lock_guard<std::mutex> guard(m_pState->lock);
    if (!m_pState->hwnd) return false;
    try {
        m_pState->tasks.push_back(std::move(task));
    } KV_CATCH_RETURN(false)
    if (m_pState->bMessagePosted) return true;
    if (::PostMessageW(m_pState->hwnd, WM_FW_RUN_TASKS, 0, 0)) {
        m_pState->bMessagePosted = true;
        return true;
    }
    // The window's message queue is full: this task does not wait for a message that never comes.
    dropped = std::move(m_pState->tasks.back());
    m_pState->tasks.pop_back();
    return false;
}

bool CTaskPoster::Send(std::function<void()> task) const {
    if (!m_pState || !task) return false;
    std::shared_ptr<SendWait> wait;
    HWND hwnd = nullptr;
    try {
        wait = std::make_shared<SendWait>();
        auto signal = std::make_shared<SendSignal>();
        signal->wait = wait;
        std::function<void()> wrapped = [task = std::move(task), signal] {
            task();
            std::lock_guard<std::mutex> guard(signal->wait->lock);
            signal->wait->bRan = true;
        };
        signal.reset();
        std::lock_guard<std::mutex> guard(m_pState->lock);
        if (!m_pState->hwnd) return false;
        hwnd = m_pState->hwnd;
        m_pState->tasks.push_back(std::move(wrapped));
    } KV_CATCH_RETURN(false)
    // Not under the lock: the window's thread may need it to run the queue. Should the window go
    // meanwhile, closing drops the task, which signals the wait.
    ::SendMessageW(hwnd, WM_FW_RUN_TASKS, 0, 0);
    // A run already under way on the window's thread may have taken the task and be inside an
    // earlier one's modal loop: wait for it.
    std::unique_lock<std::mutex> guard(wait->lock);
    wait->done.wait(guard, [&] { return wait->bFinished; });
    return wait->bRan;
}

void CTaskQueue::Open(HWND hwnd) {
    Close();
    try {
        m_pState = std::make_shared<CTaskPoster::State>();
    } catch (...) {
        KV_LOG_CAUGHT();
        m_pState.reset();  // no queue: every post fails
        return;
    }
    m_pState->hwnd = hwnd;
}

void CTaskQueue::Close() {
    if (!m_pState) return;
    std::deque<std::function<void()>> dropped;  // destroyed outside the lock
    {
        std::lock_guard<std::mutex> guard(m_pState->lock);
        m_pState->hwnd = nullptr;
        dropped.swap(m_pState->tasks);
    }
    m_pState.reset();
}

void CTaskQueue::Run() const {
    // Our own reference: a task may destroy the window and this object.
    const std::shared_ptr<CTaskPoster::State> state = m_pState;
    if (!state) return;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->bMessagePosted = false;
    }
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            if (!state->hwnd || state->tasks.empty()) return;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        // One at a time from the shared queue: a task that runs a modal loop leaves the rest to
        // the runs that loop dispatches, in order.
        try {
            task();
        } catch (...) {
            // A task's failure is its own; the others still run.
            KV_LOG_CAUGHT();
        }
    }
}

}  // namespace fw
