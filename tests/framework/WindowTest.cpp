// The window base: binding and unbinding, reflection of notifications to the control's own
// object, timers bound to the object, mouse-leave tracking, the loop's pre-translation hooks.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/Button.h"
#include "framework/Dpi.h"
#include "framework/GdiPlus.h"
#include "framework/WinApp.h"
#include "framework/Window.h"
#include "tests/framework/TestWindows.h"

namespace {

const wchar_t kTestClass[] = L"KvFrameworkTestWindow";

// Records every message it sees; counts the final message.
class CRecordingWindow : public fw::CWindow {
public:
    std::vector<UINT> messages;
    int finalMessages = 0;
    int mouseLeaves = 0;
    LRESULT ctlColorAnswer = 0;  // what the window itself answers to WM_CTLCOLORSTATIC
    bool swallowKeys = false;
    std::vector<UINT> preTranslated;

    bool Create(HWND parent = nullptr, DWORD style = WS_POPUP) {
        WNDCLASSEXW wc{};
        wc.lpszClassName = kTestClass;
        if (!RegisterWindowClass(wc)) return false;
        DWORD childStyle = parent ? WS_CHILD | WS_VISIBLE : style;
        return CreateEx({.className = kTestClass, .title = L"test", .style = childStyle,
                         .rect = fw::RectAt(10, 10, 200, 120), .parent = parent});
    }
    bool Saw(UINT message) const { return std::find(messages.begin(), messages.end(), message) != messages.end(); }
    bool PreTranslateMessage(MSG& msg) override {
        preTranslated.push_back(msg.message);
        return swallowKeys && msg.message == WM_KEYDOWN;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back(message);
        if (message == WM_CTLCOLORSTATIC && ctlColorAnswer) return ctlColorAnswer;
        return DefaultProc(message, wParam, lParam);
    }
    void OnMouseLeave() override { ++mouseLeaves; }
    void OnFinalMessage() override { ++finalMessages; }
};

// A static control whose object answers the colour request its parent receives.
class CColouredStatic : public fw::CWindow {
public:
    HBRUSH brush = static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));
    int requests = 0;

protected:
    bool OnReflectedMessage(UINT message, WPARAM, LPARAM, LRESULT& result) override {
        if (message != WM_CTLCOLORSTATIC) return false;
        ++requests;
        result = reinterpret_cast<LRESULT>(brush);
        return true;
    }
};

class CCountingButton : public fw::COwnerDrawButton {
public:
    int draws = 0;
    UINT lastState = 0;

protected:
    void DrawItem(const DRAWITEMSTRUCT& item) override {
        ++draws;
        lastState = item.itemState;
        ::FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }
};

TEST(Window, BindsAtCreationAndUnbindsAtTheLastMessage) {
    CRecordingWindow window;
    ASSERT_TRUE(window.Create());
    HWND hwnd = window.m_hWnd;
    EXPECT_EQ(fw::CWindow::FromHandle(hwnd), &window);
    // The object saw the window's very first messages.
    ASSERT_FALSE(window.messages.empty());
    EXPECT_TRUE(window.Saw(WM_NCCREATE));
    EXPECT_TRUE(window.Saw(WM_CREATE));

    ASSERT_TRUE(window.DestroyWindow());
    EXPECT_EQ(window.messages.back(), static_cast<UINT>(WM_NCDESTROY));
    EXPECT_EQ(window.finalMessages, 1);
    EXPECT_EQ(window.m_hWnd, nullptr);
    EXPECT_EQ(fw::CWindow::FromHandle(hwnd), nullptr);
    EXPECT_FALSE(::IsWindow(hwnd));
    // Nothing reaches the object any more.
    const size_t seen = window.messages.size();
    ::SendMessageW(hwnd, WM_USER, 0, 0);
    EXPECT_EQ(window.messages.size(), seen);
}

TEST(Window, AnObjectThatDiesFirstTakesItsWindowWithIt) {
    auto window = std::make_unique<CRecordingWindow>();
    ASSERT_TRUE(window->Create());
    HWND hwnd = window->m_hWnd;
    window.reset();
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(fw::CWindow::FromHandle(hwnd), nullptr);
}

TEST(Window, AnObjectMayDeleteItselfAtItsFinalMessage) {
    struct CSelfDeleting : CRecordingWindow {
        bool* deleted = nullptr;
        ~CSelfDeleting() override { *deleted = true; }
        void OnFinalMessage() override { delete this; }
    };
    bool deleted = false;
    auto* window = new CSelfDeleting;
    window->deleted = &deleted;
    ASSERT_TRUE(window->Create());
    HWND hwnd = window->m_hWnd;
    ::DestroyWindow(hwnd);
    EXPECT_TRUE(deleted);
    ::PostMessageW(hwnd, WM_USER, 0, 0);  // to a window that is gone: harmless
    fwtest::PumpUntil([] { return true; });
}

int foreignCalls = 0;
LRESULT CALLBACK ForeignSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_USER + 7) ++foreignCalls;
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

TEST(Window, UnbindingLeavesALaterSubclassInPlace) {
    HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    CRecordingWindow ours;
    ASSERT_TRUE(ours.SubclassWindow(edit));
    EXPECT_FALSE(CRecordingWindow().SubclassWindow(edit));  // one object per window

    // Another component subclasses the same window afterwards.
    foreignCalls = 0;
    ASSERT_TRUE(::SetWindowSubclass(edit, &ForeignSubclass, 77, 0));
    ::SendMessageW(edit, WM_USER + 7, 0, 0);
    EXPECT_EQ(foreignCalls, 1);
    EXPECT_TRUE(ours.Saw(WM_USER + 7));

    EXPECT_EQ(ours.UnsubclassWindow(), edit);
    ours.messages.clear();
    ::SendMessageW(edit, WM_USER + 7, 0, 0);
    ::SetWindowTextW(edit, L"still an edit");
    EXPECT_EQ(foreignCalls, 2);  // the later subclass still runs
    EXPECT_TRUE(ours.messages.empty());
    wchar_t text[32] = {};
    ::GetWindowTextW(edit, text, 32);
    EXPECT_STREQ(text, L"still an edit");  // and the control's own procedure too
    ::RemoveWindowSubclass(edit, &ForeignSubclass, 77);
    ::DestroyWindow(edit);
}

TEST(Window, ParentsReflectNotificationsToTheControlsObject) {
    CRecordingWindow parent;
    ASSERT_TRUE(parent.Create(nullptr, WS_POPUP | WS_VISIBLE));
    parent.ctlColorAnswer = reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));

    HWND plain = ::CreateWindowExW(0, L"STATIC", L"plain", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent.m_hWnd,
                                   nullptr, nullptr, nullptr);
    HWND coloured = ::CreateWindowExW(0, L"STATIC", L"coloured", WS_CHILD | WS_VISIBLE, 0, 30, 50, 20, parent.m_hWnd,
                                      nullptr, nullptr, nullptr);
    CColouredStatic colouredObject;
    ASSERT_TRUE(colouredObject.SubclassWindow(coloured));

    HDC dc = ::GetDC(parent.m_hWnd);
    // The control with an object answers for itself; the parent never sees its request.
    parent.messages.clear();
    EXPECT_EQ(::SendMessageW(parent.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(coloured)),
              reinterpret_cast<LRESULT>(colouredObject.brush));
    EXPECT_EQ(colouredObject.requests, 1);
    EXPECT_FALSE(parent.Saw(WM_CTLCOLORSTATIC));
    // A control without an object leaves the request to its parent.
    EXPECT_EQ(::SendMessageW(parent.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(plain)),
              parent.ctlColorAnswer);
    EXPECT_TRUE(parent.Saw(WM_CTLCOLORSTATIC));
    ::ReleaseDC(parent.m_hWnd, dc);

    // An owner-drawn button draws itself through the reflected WM_DRAWITEM.
    CCountingButton button;
    ASSERT_TRUE(button.Create(L"Draw me", WS_VISIBLE, RECT{0, 60, 80, 90}, parent.m_hWnd, 42));
    ::InvalidateRect(button.m_hWnd, nullptr, TRUE);
    ::UpdateWindow(button.m_hWnd);
    EXPECT_GE(button.draws, 1);
    EXPECT_FALSE(parent.Saw(WM_DRAWITEM));
    ::EnableWindow(button.m_hWnd, FALSE);
    ::UpdateWindow(button.m_hWnd);
    EXPECT_TRUE(button.lastState & ODS_DISABLED);

    // The same for a notification, for a control whose object went away in between.
    HWND buttonHwnd = button.m_hWnd;
    button.UnsubclassWindow();
    NMHDR header{buttonHwnd, 42, NM_CLICK};
    parent.messages.clear();
    ::SendMessageW(parent.m_hWnd, WM_NOTIFY, 42, reinterpret_cast<LPARAM>(&header));
    EXPECT_TRUE(parent.Saw(WM_NOTIFY));
}

TEST(Window, TimersBelongToTheirObject) {
    CRecordingWindow window;
    ASSERT_TRUE(window.Create());
    int ticks = 0, shots = 0, rearmed = 0;
    ASSERT_TRUE(window.SetTimer(1, 10, [&] {
        if (++ticks == 3) window.KillTimer(1);
    }));
    ASSERT_TRUE(window.SetOneShotTimer(2, 10, [&] { ++shots; }));
    // A one-shot handler may set itself again: its timer is already gone when it runs.
    std::function<void()> again = [&] {
        EXPECT_FALSE(window.HasTimer(3));
        if (++rearmed < 3) window.SetOneShotTimer(3, 10, again);
    };
    ASSERT_TRUE(window.SetOneShotTimer(3, 10, again));
    ASSERT_TRUE(fwtest::PumpUntil([&] { return ticks == 3 && shots == 1 && rearmed == 3; }));
    EXPECT_FALSE(window.HasTimer(1));
    EXPECT_FALSE(window.HasTimer(2));
    EXPECT_FALSE(window.Saw(WM_TIMER));  // bound timers never reach WindowProc

    // Timers die with the window: a pending one never runs for a destroyed window.
    int late = 0;
    window.SetTimer(4, 10, [&] { ++late; });
    window.DestroyWindow();
    CRecordingWindow witness;
    ASSERT_TRUE(witness.Create());
    int witnessShots = 0;
    witness.SetOneShotTimer(1, 60, [&] { ++witnessShots; });
    ASSERT_TRUE(fwtest::PumpUntil([&] { return witnessShots == 1; }));
    EXPECT_EQ(late, 0);
}

TEST(Window, MouseLeaveReachesTheObjectOnce) {
    CRecordingWindow window;
    ASSERT_TRUE(window.Create(nullptr, WS_POPUP | WS_VISIBLE));
    ::SetCursorPos(50, 50);  // over the window at (10, 10)
    window.TrackMouseLeave();
    window.TrackMouseLeave();  // a second request while tracking changes nothing
    EXPECT_TRUE(window.IsTrackingMouseLeave());
    ::SetCursorPos(600, 600);  // and off it
    ASSERT_TRUE(fwtest::PumpUntil([&] { return window.mouseLeaves > 0; }));
    EXPECT_FALSE(window.IsTrackingMouseLeave());
    fwtest::PumpUntil([] { return true; });
    EXPECT_EQ(window.mouseLeaves, 1);
}

class CLoopApp : public fw::CWinApp {};

TEST(Window, TheLoopOffersMessagesToTheWindowAndItsAncestors) {
    CRecordingWindow parent;
    ASSERT_TRUE(parent.Create(nullptr, WS_POPUP | WS_VISIBLE));
    CRecordingWindow child;
    ASSERT_TRUE(child.Create(parent.m_hWnd));
    parent.swallowKeys = true;

    ::PostMessageW(child.m_hWnd, WM_KEYDOWN, 'A', 0);
    ::PostMessageW(child.m_hWnd, WM_USER + 1, 0, 0);
    ::PostQuitMessage(5);
    CLoopApp app;
    EXPECT_EQ(app.Run(), 5);

    // The child's hook saw both messages first, then its parent's; the key went no further.
    EXPECT_NE(std::find(child.preTranslated.begin(), child.preTranslated.end(), WM_KEYDOWN),
              child.preTranslated.end());
    EXPECT_NE(std::find(parent.preTranslated.begin(), parent.preTranslated.end(), WM_KEYDOWN),
              parent.preTranslated.end());
    EXPECT_FALSE(child.Saw(WM_KEYDOWN));
    EXPECT_TRUE(child.Saw(WM_USER + 1));
}

TEST(Dpi, ScalesLengthsFromNinetySixDpi) {
    fw::OverrideSystemDpi(96);
    EXPECT_EQ(fw::ScaleDpi(30), 30);
    EXPECT_FLOAT_EQ(fw::ScaleDpiF(1.5f), 1.5f);
    fw::OverrideSystemDpi(144);
    EXPECT_EQ(fw::ScaleDpi(30), 45);
    EXPECT_EQ(fw::ScaleDpi(15), 23);  // rounded, not truncated
    EXPECT_DOUBLE_EQ(fw::DpiScale(), 1.5);
    fw::OverrideSystemDpi(0);
    EXPECT_GT(fw::SystemDpi(), 0);
}

TEST(GdiPlus, OneTokenSharedByEverySession) {
    ASSERT_FALSE(fw::CGdiPlusSession::IsRunning());
    {
        fw::CGdiPlusSession first;
        ASSERT_TRUE(first.ok());
        {
            fw::CGdiPlusSession second;
            EXPECT_TRUE(second.ok());
        }
        EXPECT_TRUE(fw::CGdiPlusSession::IsRunning());  // the inner end did not shut it down
    }
    EXPECT_FALSE(fw::CGdiPlusSession::IsRunning());
    fw::CGdiPlusSession again;  // and it starts again afterwards
    EXPECT_TRUE(again.ok());
}

}  // namespace
