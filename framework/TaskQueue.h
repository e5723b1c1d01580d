#pragma once
// Functions other threads hand to a window, run on the window's own thread.
//
// A window object owns a queue (CWindow and CDialogBase each hold one). A worker gets a poster
// from the window's thread before it starts; posting puts the function in the queue and posts
// the window WM_FW_RUN_TASKS, which says only "run your queue". The message carries nothing:
// one sent by anybody else runs what the queue holds a little early, or nothing.
//
// The queue's state is shared by the window and its posters, so it outlives both. When the
// window starts to go (WM_DESTROY) the queue closes: what waits is dropped unrun, and later posts
// fail without touching the window. The window's message is posted under the queue's lock, so it
// never goes to a window handle that has been reused.
#include <windows.h>

#include <functional>
#include <memory>

namespace fw {

class CTaskQueue;

// A copyable handle to post into one window's queue, from any thread.
class CTaskPoster {
public:
    CTaskPoster() = default;

    // Queues `task` to run on the window's thread; false when the window is gone (or was never
    // there) or the message could not be posted: then it never runs.
    bool Post(std::function<void()> task) const;
    // As Post, and waits until the task has run or been dropped; true only when it ran. The
    // window's thread handles sent messages meanwhile (as with SendMessage), so the sender must
    // not be a thread that window's thread waits for without handling them.
    bool Send(std::function<void()> task) const;

private:
    friend class CTaskQueue;
    struct State;
    explicit CTaskPoster(std::shared_ptr<State> state) : m_pState(std::move(state)) {}
    std::shared_ptr<State> m_pState;
};

// The window's side: opened when the window is bound, closed when it goes.
class CTaskQueue {
public:
    // Starts a queue for `hwnd`; posters of an earlier window of the same object stay closed.
    void Open(HWND hwnd);
    // Drops what waits; every later post fails.
    void Close();
    // A poster for the open queue (a closed one when none is open). Window's thread only.
    CTaskPoster Poster() const { return CTaskPoster(m_pState); }
    // Runs the queued functions in order on the calling (window's) thread, until the queue is
    // empty or closed. Nothing of this object is touched after a task ran: a task may destroy
    // the window and its object.
    void Run() const;

private:
    std::shared_ptr<CTaskPoster::State> m_pState;
};

}  // namespace fw
