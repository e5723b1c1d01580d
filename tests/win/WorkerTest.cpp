// Starting background work: the worker runs the function on a thread of its own, owns the
// thread's handle, joins it when it goes, and keeps every exception inside the thread.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "win/UniqueHandle.h"
#include "win/Worker.h"

namespace {

// Waits for `done` with a generous deadline.
template <typename Done>
bool WaitUntil(Done done, DWORD timeoutMs = 20000) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (!done()) {
        if (::GetTickCount64() > deadline) return false;
        ::Sleep(5);
    }
    return true;
}

win::UniqueKernelHandle NewEvent() { return win::UniqueKernelHandle{::CreateEventW(nullptr, TRUE, FALSE, nullptr)}; }

TEST(Worker, RunsTheFunctionOnAThreadOfItsOwnAndJoinClosesTheHandle) {
    std::atomic<DWORD> workerThread{0};
    win::CWorkerThread worker = win::StartWorker([&] { workerThread = ::GetCurrentThreadId(); });
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker.Error(), 0u);
    const HANDLE handle = worker.get();
    const DWORD threadId = ::GetThreadId(handle);
    EXPECT_NE(threadId, 0u);
    worker.Join();
    EXPECT_FALSE(worker);
    EXPECT_EQ(worker.get(), nullptr);
    // The function ran, on the thread the handle named, not on this one.
    EXPECT_EQ(workerThread.load(), threadId);
    EXPECT_NE(workerThread.load(), ::GetCurrentThreadId());
    // The handle itself was closed.
    DWORD flags = 0;
    EXPECT_FALSE(::GetHandleInformation(handle, &flags));
}

TEST(Worker, TheOwnerGoingWaitsForTheThread) {
    const win::UniqueKernelHandle go = NewEvent();
    std::atomic<bool> finished{false};
    {
        win::CWorkerThread worker = win::StartWorker([&] {
            ::WaitForSingleObject(go.get(), INFINITE);
            finished = true;
        });
        ASSERT_TRUE(worker);
        EXPECT_FALSE(worker.Wait(0));
        EXPECT_FALSE(finished.load());
        ::SetEvent(go.get());
    }
    // Only the owner's destructor stood between the event and this line.
    EXPECT_TRUE(finished.load());
}

TEST(Worker, JoinHandlesWhatTheWorkerSendsToThisThreadsWindows) {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"before", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    std::atomic<LRESULT> answer{0};
    win::CWorkerThread worker = win::StartWorker(
        [&] { answer = ::SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"sent during the join")); });
    ASSERT_TRUE(worker);
    // No loop runs here: the join itself must take the sent message, or it never ends.
    worker.Join();
    EXPECT_EQ(answer.load(), TRUE);
    wchar_t text[64] = {};
    ::GetWindowTextW(window, text, 64);
    EXPECT_EQ(std::wstring(text), L"sent during the join");
    ::DestroyWindow(window);
}

TEST(Worker, AnExceptionStaysInsideTheThread) {
    struct Case {
        const char* label;
        void (*thrower)();
    };
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("failed"); }},
        {"integer", [] { throw 42; }},
        {"out of memory", [] { throw std::bad_alloc(); }},
    };
    for (const Case& c : cases) {
        std::atomic<bool> reached{false};
        win::CWorkerThread worker = win::StartWorker([&] {
            reached = true;
            c.thrower();
        });
        ASSERT_TRUE(worker) << c.label;
        ASSERT_TRUE(worker.Wait(20000)) << c.label;
        DWORD code = STILL_ACTIVE;
        ASSERT_TRUE(::GetExitCodeThread(worker.get(), &code)) << c.label;
        // The thread returned normally: nothing unwound past its start.
        EXPECT_EQ(code, 0u) << c.label;
        EXPECT_TRUE(reached.load()) << c.label;
    }
}

TEST(Worker, DetachLetsTheThreadFinishOnItsOwn) {
    auto go = std::make_shared<win::UniqueKernelHandle>(NewEvent());
    auto finished = std::make_shared<std::atomic<bool>>(false);
    win::CWorkerThread worker = win::StartWorker([go, finished] {
        ::WaitForSingleObject(go->get(), INFINITE);
        *finished = true;
    });
    ASSERT_TRUE(worker);
    worker.Detach();
    EXPECT_FALSE(worker);
    EXPECT_FALSE(finished->load());
    ::SetEvent(go->get());
    EXPECT_TRUE(WaitUntil([&] { return finished->load(); }));
}

TEST(Worker, MovingHandsOverTheThreadAndNothingStartsWithoutAFunction) {
    const win::UniqueKernelHandle go = NewEvent();
    win::CWorkerThread first = win::StartWorker([&] { ::WaitForSingleObject(go.get(), INFINITE); });
    ASSERT_TRUE(first);
    const HANDLE handle = first.get();
    win::CWorkerThread second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), handle);
    ::SetEvent(go.get());
    second.Join();
    EXPECT_FALSE(second);

    win::CWorkerThread none = win::StartWorker(std::function<void()>{});
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Error(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
