// Work that comes back to a window: functions posted from other threads run on the window's own
// thread, in order; a forged "run the queue" message runs nothing that was not queued; nothing
// runs once the window is gone, and posting to a window that is gone fails cleanly.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "framework/Dialog.h"
#include "framework/TaskQueue.h"
#include "framework/Window.h"
#include "tests/framework/TestWindows.h"
#include "win/AppMessages.h"
#include "win/Worker.h"

namespace {

const wchar_t kQueueTestClass[] = L"KvTaskQueueTestWindow";

class CQueueWindow : public fw::CWindow {
public:
    bool Create() {
        WNDCLASSEXW wc{};
        wc.lpszClassName = kQueueTestClass;
        if (!RegisterWindowClass(wc)) return false;
        return CreateEx(
            {.className = kQueueTestClass, .title = L"queue", .style = WS_POPUP, .rect = fw::RectAt(0, 0, 50, 50)});
    }
};

void PumpPending() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

TEST(TaskQueue, FunctionsPostedFromAWorkerRunOnTheWindowsThreadInOrder) {
    CQueueWindow window;
    ASSERT_TRUE(window.Create());
    const fw::CTaskPoster poster = window.TaskPoster();
    constexpr int kCount = 200;
    std::vector<int> order;             // touched on this thread only, by the tasks
    std::vector<DWORD> threads;
    std::atomic<int> accepted{0};
    std::atomic<DWORD> workerThread{0};
    win::CWorkerThread worker = win::StartWorker([&] {
        workerThread = ::GetCurrentThreadId();
        for (int i = 0; i < kCount; ++i)
            if (poster.Post([&order, &threads, i] {
                    order.push_back(i);
                    threads.push_back(::GetCurrentThreadId());
                }))
                ++accepted;
    });
    ASSERT_TRUE(worker);
    ASSERT_TRUE(fwtest::PumpUntil([&] { return order.size() == kCount; }, 30000));
    worker.Join();
    PumpPending();
    EXPECT_EQ(accepted.load(), kCount);
    ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(order[i], i);
    EXPECT_NE(workerThread.load(), ::GetCurrentThreadId());
    for (DWORD thread : threads) EXPECT_EQ(thread, ::GetCurrentThreadId());
}

// Another process can send the queue's message with anything in it: the window runs only what
// its own queue holds, reads nothing from the message, and runs each queued function once.
TEST(TaskQueue, ARunMessageFromElsewhereRunsNothingForeign) {
    CQueueWindow window;
    ASSERT_TRUE(window.Create());
    const HWND hwnd = window.m_hWnd;
    std::vector<unsigned char> forged(4096, 0xCD);
    const LPARAM values[] = {0, 1, -1, reinterpret_cast<LPARAM>(forged.data()), static_cast<LPARAM>(0xDEADBEEF)};
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        for (LPARAM value : values) {
            ::SendMessageW(hwnd, WM_FW_RUN_TASKS, static_cast<WPARAM>(value), value);
            ::PostMessageW(hwnd, WM_FW_RUN_TASKS, static_cast<WPARAM>(value), value);
        }
        sent = true;
    });
    const bool allSent = fwtest::PumpUntil([&] { return sent.load(); });
    sender.join();
    PumpPending();
    ASSERT_TRUE(allSent);
    EXPECT_TRUE(::IsWindow(hwnd));
    EXPECT_TRUE(std::all_of(forged.begin(), forged.end(), [](unsigned char b) { return b == 0xCD; }));

    // Forged messages all through real work neither repeat nor lose a queued function.
    constexpr int kCount = 100;
    std::vector<int> runs(kCount, 0);
    std::atomic<bool> stop{false};
    std::atomic<bool> floodEnded{false};
    std::thread flood([&] {
        while (!stop) {
            ::PostMessageW(hwnd, WM_FW_RUN_TASKS, 0, reinterpret_cast<LPARAM>(forged.data()));
            ::SendMessageW(hwnd, WM_FW_RUN_TASKS, 1, 1);
            ::Sleep(1);
        }
        floodEnded = true;
    });
    const fw::CTaskPoster poster = window.TaskPoster();
    win::CWorkerThread worker = win::StartWorker([&] {
        for (int i = 0; i < kCount; ++i) poster.Post([&runs, i] { ++runs[i]; });
    });
    const bool done = fwtest::PumpUntil(
        [&] { return std::all_of(runs.begin(), runs.end(), [](int n) { return n > 0; }); }, 30000);
    stop = true;
    worker.Join();
    // The flooding thread's last sent message needs this thread's loop to return.
    const bool floodStopped = fwtest::PumpUntil([&] { return floodEnded.load(); });
    flood.join();
    PumpPending();
    ASSERT_TRUE(floodStopped);
    ASSERT_TRUE(done);
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(runs[i], 1) << i;
}

TEST(TaskQueue, NothingRunsOnceTheWindowIsGoneAndLatePostsFail) {
    auto window = std::make_unique<CQueueWindow>();
    ASSERT_TRUE(window->Create());
    const fw::CTaskPoster poster = window->TaskPoster();
    auto ran = std::make_shared<std::atomic<int>>(0);
    // Queued but not yet run when the window goes: dropped, and what they hold is freed.
    auto held = std::make_shared<int>(7);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(poster.Post([ran, held] { ++*ran; }));
    EXPECT_EQ(held.use_count(), 6);
    ASSERT_TRUE(window->DestroyWindow());
    EXPECT_EQ(held.use_count(), 1);
    window.reset();

    // A worker still running after the window went: its posts and sends fail and run nothing.
    std::atomic<int> refused{0};
    win::CWorkerThread worker = win::StartWorker([&] {
        for (int i = 0; i < 50; ++i) {
            if (!poster.Post([ran] { ++*ran; })) ++refused;
            if (!poster.Send([ran] { ++*ran; })) ++refused;
        }
    });
    ASSERT_TRUE(worker);
    worker.Join();
    PumpPending();
    EXPECT_EQ(refused.load(), 100);
    EXPECT_EQ(ran->load(), 0);
    // A poster taken from an object with no window is closed too.
    CQueueWindow never;
    EXPECT_FALSE(never.TaskPoster().Post([ran] { ++*ran; }));
    EXPECT_EQ(ran->load(), 0);
}

// The window destroyed while its worker still posts: every post either ran on the window's
// thread before the window went or was refused; none runs later, and nothing crashes.
TEST(TaskQueue, AWindowDestroyedWhileItsWorkerPostsLosesNothingItDidNotRefuse) {
    auto window = std::make_unique<CQueueWindow>();
    ASSERT_TRUE(window->Create());
    const fw::CTaskPoster poster = window->TaskPoster();
    auto ran = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> accepted{0};
    std::atomic<bool> refusedOnce{false};
    win::CWorkerThread worker = win::StartWorker([&] {
        while (!refusedOnce) {
            if (poster.Post([ran] { ++*ran; }))
                ++accepted;
            else
                refusedOnce = true;
        }
    });
    ASSERT_TRUE(worker);
    ASSERT_TRUE(fwtest::PumpUntil([&] { return ran->load() >= 100; }, 30000));
    ASSERT_TRUE(window->DestroyWindow());
    const int ranBeforeTheEnd = ran->load();
    window.reset();
    worker.Join();
    PumpPending();
    EXPECT_TRUE(refusedOnce.load());
    EXPECT_EQ(ran->load(), ranBeforeTheEnd);
    EXPECT_LE(ran->load(), accepted.load());
}

// A task may end its own window and object: the functions behind it are dropped and the run
// touches nothing of the object afterwards.
TEST(TaskQueue, ATaskThatDestroysItsWindowEndsTheRun) {
    auto* window = new CQueueWindow;
    ASSERT_TRUE(window->Create());
    const HWND hwnd = window->m_hWnd;
    const fw::CTaskPoster poster = window->TaskPoster();
    int after = 0;
    ASSERT_TRUE(poster.Post([window] {
        window->DestroyWindow();
        delete window;
    }));
    ASSERT_TRUE(poster.Post([&after] { ++after; }));
    ASSERT_TRUE(fwtest::PumpUntil([&] { return !::IsWindow(hwnd); }));
    PumpPending();
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(poster.Post([&after] { ++after; }));
}

// The teardown may handle sent messages (a worker joined in WM_DESTROY): from WM_DESTROY on, the
// queue is closed and a run message finds nothing.
class CTearDownWindow : public CQueueWindow {
public:
    fw::CTaskPoster poster;
    bool postedDuringDestroy = true;
    int ran = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DESTROY) {
            postedDuringDestroy = poster.Post([this] { ++ran; });
            ::SendMessageW(m_hWnd, WM_FW_RUN_TASKS, 0, 0);
        }
        return CQueueWindow::WindowProc(message, wParam, lParam);
    }
};

TEST(TaskQueue, NothingQueuedRunsDuringTheTeardown) {
    CTearDownWindow window;
    ASSERT_TRUE(window.Create());
    window.poster = window.TaskPoster();
    ASSERT_TRUE(window.poster.Post([&window] { ++window.ran; }));
    ASSERT_TRUE(window.DestroyWindow());
    PumpPending();
    EXPECT_FALSE(window.postedDuringDestroy);
    EXPECT_EQ(window.ran, 0);
}

TEST(TaskQueue, SendReturnsAfterTheFunctionRanOnTheWindowsThread) {
    CQueueWindow window;
    ASSERT_TRUE(window.Create());
    const fw::CTaskPoster poster = window.TaskPoster();
    int value = 0;  // written on the window's thread, read by the worker after Send
    std::atomic<int> seen{-1};
    std::atomic<bool> sentOk{false};
    std::atomic<DWORD> ranOn{0};
    win::CWorkerThread worker = win::StartWorker([&] {
        sentOk = poster.Send([&] {
            value = 42;
            ranOn = ::GetCurrentThreadId();
        });
        seen = value;
    });
    ASSERT_TRUE(worker);
    ASSERT_TRUE(fwtest::PumpUntil([&] { return seen.load() != -1; }));
    worker.Join();
    EXPECT_TRUE(sentOk.load());
    EXPECT_EQ(seen.load(), 42);
    EXPECT_EQ(ranOn.load(), ::GetCurrentThreadId());
}

// Dialogs hold a queue of their own, with the same life.
class CQueueDialog : public fw::CDialogBase {
public:
    CQueueDialog() : fw::CDialogBase(100) {}
};

TEST(TaskQueue, ADialogRunsWhatAWorkerPostsWhileItExists) {
    CQueueDialog dialog;
    ASSERT_TRUE(dialog.Create());
    const fw::CTaskPoster poster = dialog.TaskPoster();
    std::atomic<DWORD> ranOn{0};
    win::CWorkerThread worker = win::StartWorker([&] { poster.Post([&] { ranOn = ::GetCurrentThreadId(); }); });
    ASSERT_TRUE(fwtest::PumpUntil([&] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), ::GetCurrentThreadId());
    worker.Join();

    int late = 0;
    ASSERT_TRUE(poster.Post([&late] { ++late; }));
    ::DestroyWindow(dialog.m_hWnd);
    PumpPending();
    EXPECT_EQ(late, 0);
    EXPECT_FALSE(poster.Post([&late] { ++late; }));
}

}  // namespace
