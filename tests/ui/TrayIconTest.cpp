// The notification-area icon: the refresh rule, re-adding after the shell restarts, the retry of a
// failed add, the hook chain, and the menu and double-click reaching the owner window. The shell
// call is replaced by a recorder, so the tests see exactly what the shell would be told.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "framework/Window.h"
#include "tests/support/RegistrySandbox.h"
#include "ui/FrameMessages.h"
#include "ui/TrayIcon.h"
#include "win/Profile.h"

namespace {

// One recorded shell call. The structure is copied at call time, so what a test checks is what the
// shell was told then, whatever the tray later does with its own copy.
struct ShellCall {
    DWORD message;
    NOTIFYICONDATAW data;
};
// Every call made through RecordShellCall, in order. Tests clear it just before the step whose
// calls they count.
std::vector<ShellCall> g_calls;
// Number of upcoming calls that RecordShellCall answers with FALSE. Each failing call is still
// recorded.
int g_failuresLeft = 0;

// Takes the place of the shell's notify call: it appends the message and a by-value copy of the
// structure to g_calls, then fails while g_failuresLeft is above zero, counting it down. With
// g_failuresLeft at 2, the first two calls return FALSE and the third returns TRUE, and all three
// are recorded.
BOOL WINAPI RecordShellCall(DWORD message, PNOTIFYICONDATAW data) {
    g_calls.push_back({message, *data});
    if (g_failuresLeft > 0) {
        --g_failuresLeft;
        return FALSE;
    }
    return TRUE;
}

// The owner window: records the commands and tray notifications that reach its own procedure.
std::vector<UINT> g_commands;
// Counts tray notifications that got past every hook to the owner's own procedure.
int g_ownNotifications = 0;
// Records the command id (low word of wParam) of each WM_COMMAND and counts tray notifications,
// then leaves everything else to the default procedure.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) g_commands.push_back(LOWORD(wParam));
    if (message == WM_TRAY_NOTIFY) ++g_ownNotifications;
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Registers the class on every call; only the first registration can succeed and later failures
// are ignored, so every window shares one class. With a parent the window is a child, otherwise a
// top-level popup.
HWND CreateOwner(HWND parent = nullptr) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &OwnerProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvTrayTestOwner";
    ::RegisterClassExW(&wc);
    return ::CreateWindowExW(0, L"KvTrayTestOwner", L"owner", parent ? WS_CHILD : WS_POPUP, 0, 0, 100, 100, parent,
                             nullptr, wc.hInstance, nullptr);
}

// Pumps messages until `done` holds, for at most `seconds`.
bool PumpUntil(const std::function<bool()>& done, double seconds = 10) {
    // The deadline is fixed once, so slow message handling counts against the same time budget.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // Gives up only when the condition still fails after the deadline has passed.
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Each round drains the whole queue, then sleeps up to 20 ms or until input arrives, so
        // timer messages the tray relies on are dispatched on this thread.
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    // Also true at once when the condition already holds on entry.
    return true;
}

// Reads a string resource of the test module into a zeroed 256-character buffer, so a missing id
// yields an empty string and longer text is cut to 255 characters.
std::wstring LoadText(UINT id) {
    wchar_t buffer[256] = {};
    ::LoadStringW(::GetModuleHandleW(nullptr), id, buffer, 256);
    return buffer;
}

// Loads at small-icon size with LR_SHARED, so repeated loads of one id give the same handle; that
// is what lets tests compare a recorded hIcon with a fresh ResourceIcon call.
HICON ResourceIcon(UINT id) {
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                           ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                           LR_SHARED));
}

// Each test gets a fresh registry sandbox for the profile and a new top-level owner; the shared
// recorders are reset first so no test sees another's calls.
class TrayIconTest : public testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_commands.clear();
        g_ownNotifications = 0;
        g_failuresLeft = 0;
        // The profile reads and writes "Settings" under the sandbox's user key, so OUTDATED_COUNT
        // written by a test lands there.
        m_settings.SetLocation(m_sandbox.User(), L"Settings");
        m_owner = CreateOwner();
        // A failed assertion here ends the test before its body runs.
        ASSERT_NE(m_owner, nullptr);
    }
    void TearDown() override {
        // Trays declared in a test body are destroyed before TearDown, so their removal calls run
        // while the owner still exists.
        if (m_owner) ::DestroyWindow(m_owner);
    }
    kvtest::RegistrySandbox m_sandbox;
    store::CProfile m_settings;
    HWND m_owner = nullptr;
};

TEST_F(TrayIconTest, TooltipAndIconFollowTheProblemCount) {
    // Both icons must load; otherwise a null recorded hIcon would match a null expectation.
    ASSERT_NE(ResourceIcon(IDI_TRAY_PROBLEMS), nullptr);
    ASSERT_NE(ResourceIcon(IDI_TRAY_OK), nullptr);
    CTrayIcon tray;
    tray.SetNotifyFunction(&RecordShellCall);
    ASSERT_TRUE(tray.Attach(m_owner));

    struct Case {
        DWORD count;  // absent when ~0u
        DWORD expectedMessage;
        UINT expectedIcon;
        std::wstring expectedTip;
    };
    // The cases share one tray, in order: the first Refresh adds the icon and the rest modify it.
    // With no count stored, the default 0 gives the OK icon and string 128 as the tooltip; 3 and 1
    // give the problems icon and a counted tooltip.
    const Case cases[] = {
        {~0u, NIM_ADD, IDI_TRAY_OK, LoadText(128)},  // never scanned: the default 0
        {3, NIM_MODIFY, IDI_TRAY_PROBLEMS, L"Kavendor - 3 extension problem(s) found"},
        {1, NIM_MODIFY, IDI_TRAY_PROBLEMS, L"Kavendor - 1 extension problem(s) found"},
        {0, NIM_MODIFY, IDI_TRAY_OK, LoadText(128)},
    };
    for (const Case& c : cases) {
        // The first case writes nothing, so Refresh reads an absent value.
        if (c.count != ~0u) m_settings.WriteInt(L"OUTDATED_COUNT", c.count);
        g_calls.clear();
        EXPECT_TRUE(tray.Refresh(m_settings));
        // Each Refresh makes exactly one shell call, whatever the previous state.
        ASSERT_EQ(g_calls.size(), 1u);
        const NOTIFYICONDATAW& data = g_calls[0].data;
        EXPECT_EQ(g_calls[0].message, c.expectedMessage);
        EXPECT_EQ(data.cbSize, static_cast<DWORD>(NOTIFYICONDATAW_V3_SIZE));
        EXPECT_EQ(data.hWnd, m_owner);
        // The icon id is 0; notifications naming another id are not the tray's own.
        EXPECT_EQ(data.uID, 0u);
        EXPECT_EQ(data.uCallbackMessage, WM_TRAY_NOTIFY);
        EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP | NIF_MESSAGE));
        EXPECT_EQ(data.hIcon, ResourceIcon(c.expectedIcon));
        EXPECT_EQ(std::wstring(data.szTip), c.expectedTip);
    }
    EXPECT_EQ(LoadText(128), L"Kavendor");
    EXPECT_EQ(tray.GetMenuId(), IDR_TRAY_MENU);
    // Going away removes the icon from the shell.
    g_calls.clear();
    {
        // A second tray in its own scope: Refresh adds (call 0) and leaving the scope deletes
        // (call 1).
        CTrayIcon other;
        other.SetNotifyFunction(&RecordShellCall);
        other.Attach(m_owner);
        other.Refresh(m_settings);
    }
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].message, static_cast<DWORD>(NIM_DELETE));
}

TEST_F(TrayIconTest, SetIconAddsModifiesDeletesAndBoundsTheTooltip) {
    CTrayIcon tray;
    tray.SetNotifyFunction(&RecordShellCall);
    tray.Attach(m_owner);
    // No icon is shown yet and the new one is null, so there is nothing to delete: the call
    // succeeds without reaching the shell.
    EXPECT_TRUE(tray.SetIcon(nullptr, L"nothing shown"));  // nothing to delete: success, no call
    EXPECT_TRUE(g_calls.empty());
    // szTip holds 128 characters, so 300 are cut to 127 plus the terminator.
    const std::wstring longTip(300, L'x');
    HICON icon = ResourceIcon(IDI_TRAY_OK);
    EXPECT_TRUE(tray.SetIcon(icon, longTip.c_str()));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(std::wstring(g_calls[0].data.szTip), std::wstring(127, L'x'));
    EXPECT_TRUE(tray.SetIcon(icon, nullptr));  // keeps the tooltip
    EXPECT_EQ(g_calls[1].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(std::wstring(g_calls[1].data.szTip), std::wstring(127, L'x'));
    // A null icon while one is shown deletes it and forgets it.
    EXPECT_TRUE(tray.SetIcon(nullptr, nullptr));
    EXPECT_EQ(g_calls[2].message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(tray.GetShownIcon(), nullptr);
    EXPECT_TRUE(tray.SetIcon(icon, L"again"));
    EXPECT_EQ(g_calls[3].message, static_cast<DWORD>(NIM_ADD));  // forgotten after the delete

    // A balloon modifies the shown icon with the info fields only.
    EXPECT_TRUE(tray.ShowBalloon(L"Title", nullptr));
    // Calls so far: 0 add, 1 modify, 2 delete, 3 add, so the balloon is call 4.
    const NOTIFYICONDATAW& balloon = g_calls[4].data;
    EXPECT_EQ(g_calls[4].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO));
    // A null body gives an empty szInfo rather than no call.
    EXPECT_EQ(balloon.uTimeout, 90000u);
    EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
    EXPECT_EQ(std::wstring(balloon.szInfoTitle), L"Title");
    EXPECT_EQ(std::wstring(balloon.szInfo), L"");
}

TEST_F(TrayIconTest, TaskbarCreatedAddsTheIconAgainWithItsTooltip) {
    CTrayIcon tray;
    tray.SetNotifyFunction(&RecordShellCall);
    tray.Attach(m_owner);
    // A count of 7 selects the problems icon and a tooltip naming 7.
    m_settings.WriteInt(L"OUTDATED_COUNT", 7);
    ASSERT_TRUE(tray.Refresh(m_settings));
    // Only the re-add after the restart message is counted.
    g_calls.clear();
    // The shell broadcasts this to top-level windows when it starts again.
    ::SendMessageW(m_owner, ::RegisterWindowMessageW(kTaskbarCreatedMessageName), 0, 0);
    // The icon is added again rather than modified, carrying the last icon and tooltip set by
    // Refresh.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(g_calls[0].data.hIcon, ResourceIcon(IDI_TRAY_PROBLEMS));
    EXPECT_EQ(std::wstring(g_calls[0].data.szTip), L"Kavendor - 7 extension problem(s) found");
}

TEST_F(TrayIconTest, FailedAddRetriesOnTheOwnersTimerUntilItSucceeds) {
    CTrayIcon tray;
    tray.SetNotifyFunction(&RecordShellCall);
    tray.Attach(m_owner);
    // The first two adds fail.
    g_failuresLeft = 2;  // the shell is not there yet
    // Refresh reports the failure and records no shown icon.
    EXPECT_FALSE(tray.Refresh(m_settings));
    EXPECT_EQ(tray.GetShownIcon(), nullptr);
    // The retries run on the owner's timer, so messages are pumped until the third add, the first
    // one that succeeds, is recorded; 15 s bounds the wait.
    ASSERT_TRUE(PumpUntil([] { return g_calls.size() >= 3; }, 15));
    for (const ShellCall& call : g_calls) EXPECT_EQ(call.message, static_cast<DWORD>(NIM_ADD));
    EXPECT_NE(tray.GetShownIcon(), nullptr);
    // Once it succeeded nothing more is tried.
    const size_t calls = g_calls.size();
    // PumpUntil returning false here means 2.5 s passed with no further call.
    EXPECT_FALSE(PumpUntil([&] { return g_calls.size() > calls; }, 2.5));
    EXPECT_EQ(g_calls.size(), 3u);
}

// A hook that counts what it sees and passes everything on.
class CountingHook : public CSubclassWnd {
public:
    // Counts WM_USER + 7 messages seen by this hook.
    int m_nSeen = 0;
    // Vector shared by several hooks, each appending its tag, to show the order they were called
    // in.
    std::vector<int>* m_pOrder = nullptr;
    int m_nTag = 0;

protected:
    // Only WM_USER + 7 is counted; every message, counted or not, is passed on through Default so
    // later hooks and the window still receive it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER + 7) {
            ++m_nSeen;
            if (m_pOrder) m_pOrder->push_back(m_nTag);
        }
        return Default(message, wParam, lParam);
    }
};

LRESULT CALLBACK ForeignProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The procedure that was installed when ForeignProc put itself in place; ForeignProc chains to it.
WNDPROC g_foreignNext = nullptr;
int g_foreignSeen = 0;
// A subclasser outside the hook map: counts WM_USER + 7 and forwards everything with
// CallWindowProcW.
LRESULT CALLBACK ForeignProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 7) ++g_foreignSeen;
    return ::CallWindowProcW(g_foreignNext, hwnd, message, wParam, lParam);
}

TEST_F(TrayIconTest, HookChainSurvivesTwoHooksRemovedInEitherOrder) {
    // The procedure before any hook, to check that removing every hook restores it.
    const auto original = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_owner, GWLP_WNDPROC));
    // Runs twice: first removing the older hook first, then the newer one first.
    for (int removeFirstHookFirst = 0; removeFirstHookFirst < 2; ++removeFirstHookFirst) {
        std::vector<int> order;
        CountingHook first, second;
        first.m_pOrder = second.m_pOrder = &order;
        first.m_nTag = 1;
        second.m_nTag = 2;
        ASSERT_TRUE(first.HookWindow(m_owner));
        ASSERT_TRUE(second.HookWindow(m_owner));
        EXPECT_EQ(CSubclassWndMap::Instance().CountHooks(m_owner), 2);
        g_commands.clear();
        ::SendMessageW(m_owner, WM_USER + 7, 0, 0);
        ::SendMessageW(m_owner, WM_COMMAND, 5, 0);
        EXPECT_EQ(order, (std::vector<int>{2, 1}));         // the newest hook first
        EXPECT_EQ(g_commands, std::vector<UINT>{5});         // and the window still gets its messages
        (removeFirstHookFirst ? first : second).Unhook();
        ::SendMessageW(m_owner, WM_USER + 7, 0, 0);
        // Two from the first send (each hook once) plus one from the remaining hook.
        EXPECT_EQ(first.m_nSeen + second.m_nSeen, 3);
        EXPECT_EQ(CSubclassWndMap::Instance().CountHooks(m_owner), 1);
        (removeFirstHookFirst ? second : first).Unhook();
        // With both hooks gone the window procedure is the original again, whatever order they
        // came off in.
        EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_owner, GWLP_WNDPROC)), original);
        ::SendMessageW(m_owner, WM_COMMAND, 6, 0);
        EXPECT_EQ(g_commands, (std::vector<UINT>{5, 6}));
    }

    // Another subclasser after ours keeps its place when our last hook goes.
    {
        // Our hook goes in first and the foreign procedure is set on top of it, so the hook is no
        // longer the window's procedure when it is removed.
        CountingHook hook;
        hook.HookWindow(m_owner);
        g_foreignNext = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(m_owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ForeignProc)));
        // Unhooking from below the foreign procedure must leave it installed.
        hook.Unhook();
        g_foreignSeen = 0;
        g_commands.clear();
        ::SendMessageW(m_owner, WM_USER + 7, 0, 0);
        ::SendMessageW(m_owner, WM_COMMAND, 8, 0);
        // The foreign procedure still sees the message, the removed hook does not, and the window
        // still gets its command.
        EXPECT_EQ(g_foreignSeen, 1);
        EXPECT_EQ(hook.m_nSeen, 0);
        EXPECT_EQ(g_commands, std::vector<UINT>{8});
        ::SetWindowLongPtrW(m_owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_foreignNext));
    }

    // Destroying a hooked window removes its hooks before the window's own last message.
    HWND doomed = CreateOwner();
    // Two hooks on a window that is then destroyed.
    CountingHook a, b;
    a.HookWindow(doomed);
    b.HookWindow(doomed);
    ::DestroyWindow(doomed);
    // Destruction alone unhooks both, and the map holds nothing for the dead handle.
    EXPECT_FALSE(a.IsHooked());
    EXPECT_FALSE(b.IsHooked());
    EXPECT_EQ(CSubclassWndMap::Instance().CountHooks(doomed), 0);
}

TEST_F(TrayIconTest, DoubleClickRestoresAndOwnHandlerStillRuns) {
    CTrayIcon tray;
    tray.SetNotifyFunction(&RecordShellCall);
    tray.Attach(m_owner);
    tray.Refresh(m_settings);
    ::SendMessageW(m_owner, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
    EXPECT_EQ(g_commands, std::vector<UINT>{ID_TRAY_RESTORE});
    EXPECT_EQ(g_ownNotifications, 1);
    // Another icon id or another event: nothing.
    ::SendMessageW(m_owner, WM_TRAY_NOTIFY, 3, WM_LBUTTONDBLCLK);
    ::SendMessageW(m_owner, WM_TRAY_NOTIFY, 0, WM_MOUSEMOVE);
    // Icon id 3 and a mouse move produce no command, yet both still reach the owner, making three
    // notifications in all.
    EXPECT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_ownNotifications, 3);
}

TEST_F(TrayIconTest, ChildOwnerIsReachedThroughItsTopLevelParentToo) {
    HWND child = CreateOwner(m_owner);
    ASSERT_NE(child, nullptr);
    CTrayIcon tray;
    tray.SetNotifyFunction(&RecordShellCall);
    tray.Attach(child);
    // Attaching to a child hooks the child and also its top-level parent, one hook each.
    EXPECT_EQ(CSubclassWndMap::Instance().CountHooks(child), 1);
    EXPECT_EQ(CSubclassWndMap::Instance().CountHooks(m_owner), 1);
    tray.Refresh(m_settings);
    g_calls.clear();
    // The broadcast reaches only top-level windows.
    ::SendMessageW(m_owner, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].message, static_cast<DWORD>(NIM_ADD));
    // The callback message counts only on the owner window itself.
    ::SendMessageW(m_owner, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
    // The same notification sent to the parent must not produce the restore command.
    EXPECT_TRUE(g_commands.empty() || g_commands.back() != ID_TRAY_RESTORE);
    tray.Detach();
    // Detach also removes the hook it put on the parent.
    EXPECT_EQ(CSubclassWndMap::Instance().CountHooks(m_owner), 0);
}

// Drives the open menu from a timer: the menu's modal loop dispatches timer messages.
std::vector<UINT> g_menuKeys;
// -2 marks that the timer never saw the menu; GetMenuDefaultItem itself returns -1 when there is
// no default.
int g_defaultItem = -2;
int g_menuItems = 0;
// Timer procedure run by the menu's modal loop every 50 ms. Until the menu window exists it
// returns and the timer keeps firing; once found, it stops the timer, records the default item by
// position and the item count, and posts the keys so the menu loop handles them in order.
void CALLBACK DriveMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND menuWindow = ::FindWindowW(L"#32768", nullptr);
    if (!menuWindow) return;
    ::KillTimer(nullptr, timer);
    auto menu = reinterpret_cast<HMENU>(::SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    if (menu) {
        g_defaultItem = static_cast<int>(::GetMenuDefaultItem(menu, TRUE, 0));
        g_menuItems = ::GetMenuItemCount(menu);
    }
    for (UINT key : g_menuKeys) ::PostMessageW(menuWindow, WM_KEYDOWN, key, 0);
}

TEST_F(TrayIconTest, RightClickMenuCommandReachesTheOwner) {
    CTrayIcon tray;
    tray.SetNotifyFunction(&RecordShellCall);
    tray.Attach(m_owner);
    ASSERT_TRUE(tray.Refresh(m_settings));
    // Down selects "Launch", the next Down "Start scan"; Enter chooses it.
    g_menuKeys = {VK_DOWN, VK_DOWN, VK_RETURN};
    ::SetTimer(nullptr, 0, 50, &DriveMenu);
    ::SendMessageW(m_owner, WM_TRAY_NOTIFY, 0, WM_RBUTTONUP);  // returns when the menu closes
    // The command can arrive after the menu has closed, so messages are pumped until it does.
    EXPECT_TRUE(PumpUntil([] { return !g_commands.empty(); }, 10));
    EXPECT_EQ(g_commands, std::vector<UINT>{ID_TRAY_SCAN});
    // The default item is the first by position, and the menu has five items.
    EXPECT_EQ(g_defaultItem, 0);
    EXPECT_EQ(g_menuItems, 5);

    // Escape closes it without a command.
    g_commands.clear();
    g_menuKeys = {VK_ESCAPE};
    ::SetTimer(nullptr, 0, 50, &DriveMenu);
    ::SendMessageW(m_owner, WM_TRAY_NOTIFY, 0, WM_RBUTTONUP);
    // The condition never holds, so this just pumps for 0.3 s to let any late command arrive.
    PumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE(g_commands.empty());
}

TEST(TrayMenuResource, HasTheFiveCommandsInOrder) {
    HMENU menu = ::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAY_MENU));
    ASSERT_NE(menu, nullptr);
    // The items live in the first popup of the menu resource.
    HMENU popup = ::GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    const std::pair<UINT, std::wstring> expected[] = {{ID_TRAY_LAUNCH, L"Launch"},
                                                       {ID_TRAY_SCAN, L"Start scan"},
                                                       {ID_TRAY_MONITOR, L"Stop Monitor"},
                                                       {ID_TRAY_UPDATE, L"Update"},
                                                       {ID_TRAY_EXIT, L"Exit"}};
    ASSERT_EQ(::GetMenuItemCount(popup), 5);
    // Checks id and text of each item by position.
    for (int i = 0; i < 5; ++i) {
        wchar_t text[64] = {};
        ::GetMenuStringW(popup, i, text, 64, MF_BYPOSITION);
        EXPECT_EQ(::GetMenuItemID(popup, i), expected[i].first);
        EXPECT_EQ(std::wstring(text), expected[i].second);
    }
    ::DestroyMenu(menu);
}

// The main frame is one of our framework's windows (bound through the common controls' subclass
// chain): the tray hook goes on top of that binding and comes off again without breaking it.
class FrameWindow : public fw::CWindow {
public:
    std::vector<UINT> m_commands;
    int m_nNotifications = 0;

protected:
    // Records commands and tray notifications, then passes every message to the framework's
    // procedure.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) m_commands.push_back(LOWORD(wParam));
        if (message == WM_TRAY_NOTIFY) ++m_nNotifications;
        return CWindow::WindowProc(message, wParam, lParam);
    }
};

TEST(TrayIconOnFrameworkWindow, HookSitsOnTheBindingAndLeavesItWorking) {
    // A plain test, not the fixture, so the shared recorder is cleared here.
    g_calls.clear();
    WNDCLASSEXW wc{};
    wc.lpszClassName = L"KvTrayTestFrame";
    // Windows of this class are created through the framework's binding, which the tray hook must
    // stack on.
    ASSERT_TRUE(fw::CWindow::RegisterWindowClass(wc));
    FrameWindow frame;
    ASSERT_TRUE(frame.CreateEx({.className = L"KvTrayTestFrame", .title = L"frame", .style = WS_POPUP,
                                .rect = fw::RectAt(0, 0, 100, 100)}));
    {
        CTrayIcon tray;
        tray.SetNotifyFunction(&RecordShellCall);
        ASSERT_TRUE(tray.Attach(frame.m_hWnd));
        ::SendMessageW(frame.m_hWnd, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
        // The hook on top of the binding produces the restore command and the frame still receives
        // the notification.
        EXPECT_EQ(frame.m_commands, std::vector<UINT>{ID_TRAY_RESTORE});
        EXPECT_EQ(frame.m_nNotifications, 1);
    }
    // The icon is gone: the frame still gets its messages, and the hook no longer acts.
    ::SendMessageW(frame.m_hWnd, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
    // After the tray's scope ends, no new command appears, but the notification still arrives
    // (count 2).
    EXPECT_EQ(frame.m_commands, std::vector<UINT>{ID_TRAY_RESTORE});
    EXPECT_EQ(frame.m_nNotifications, 2);
    EXPECT_EQ(CSubclassWndMap::Instance().CountHooks(frame.m_hWnd), 0);
    // Destroying the frame while an icon is attached removes the hook before the frame's last message.
    CTrayIcon tray;
    tray.SetNotifyFunction(&RecordShellCall);
    tray.Attach(frame.m_hWnd);
    // Destroyed while a tray is attached: the hook must be gone before the frame's last message.
    frame.DestroyWindow();
    EXPECT_EQ(frame.m_hWnd, nullptr);
    // The tray still holds the old handle, but the map has no hooks under it.
    EXPECT_EQ(tray.GetOwner() != nullptr, true);
    EXPECT_EQ(CSubclassWndMap::Instance().CountHooks(tray.GetOwner()), 0);
}

}  // namespace
