// The real main window in this process, without an engine: its Help and Options caption links
// and the help command reach the application's links (the opener and the options dialog) the
// way a user's clicks reach them.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/UiHarness.h"
#include "ui/FrameMessages.h"
#include "framework/ResourceString.h"
#include "ui/MainFrame.h"
#include "ui/res/FixStringIds.h"
#include "uikit/XMessageBox.h"
#include "uikit/ThemeResources.h"
#include "ui/res/FixPages_rc.h"
#include "ui/res/ScanPages_rc.h"
#include "win/ComPtr.h"

namespace ui = kvtest::ui;

namespace {

bool RegisterMainClass() {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kMainWindowClass;
    return ::RegisterClassW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

class MainFrameWindow : public testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
        ::InitCommonControlsEx(&controls);
        ASSERT_TRUE(RegisterMainClass());
        MainFrameAppLinks links;
        links.openUrl = [this](HWND owner, const std::wstring& url) {
            m_opened.push_back(url);
            m_owners.push_back(owner);
            return true;
        };
        links.showOptions = [this](HWND owner) { m_options.push_back(owner); };
        m_frame.SetAppLinks(std::move(links));
        ASSERT_TRUE(m_frame.Create());
        ::SetWindowPos(m_frame.m_hWnd, nullptr, 0, 0, 900, 640, SWP_NOZORDER);
        ::ShowWindow(m_frame.m_hWnd, SW_SHOW);
        ui::PumpPending();
    }
    void TearDown() override {
        if (m_frame.m_hWnd) ::DestroyWindow(m_frame.m_hWnd);
        ui::PumpPending();
    }

    // A caption link clicked as the mouse clicks it: found by the frame's own hit testing along
    // the links' row, lit by the pointer coming over it, then pressed.
    bool ClickLink(int code) {
        RECT client{};
        ::GetClientRect(m_frame.m_hWnd, &client);
        for (int x = client.right - 1; x >= 0; --x) {
            if (m_frame.HitTestClient(POINT{x, 40}) != code) continue;
            POINT screen{x, 40};
            ::ClientToScreen(m_frame.m_hWnd, &screen);
            ::SendMessageW(m_frame.m_hWnd, WM_NCMOUSEMOVE, static_cast<WPARAM>(code), MAKELPARAM(screen.x, screen.y));
            ::SendMessageW(m_frame.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 40));
            ::SendMessageW(m_frame.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(x, 40));
            return true;
        }
        return false;
    }

    CThemeResources m_theme;
    CMainFrame m_frame;
    std::vector<std::wstring> m_opened;
    std::vector<HWND> m_owners;
    std::vector<HWND> m_options;
};

TEST_F(MainFrameWindow, HelpLinkAndHelpCommandOpenTheMakersHelpPage) {
    const std::wstring page = CMainFrame::HelpUrl();
    const std::wstring path = L"/resources/help/kavendor/index.htm";
    ASSERT_GT(page.size(), path.size());
    EXPECT_EQ(page.substr(page.size() - path.size()), path);
    EXPECT_EQ(page.rfind(L"https://", 0), 0u);

    ASSERT_TRUE(ClickLink(kHitLinkBase + 0));
    EXPECT_EQ(m_opened, std::vector<std::wstring>{page});
    ::SendMessageW(m_frame.m_hWnd, WM_COMMAND, ID_HELP_COMMAND, 0);
    EXPECT_EQ(m_opened, (std::vector<std::wstring>{page, page}));
    EXPECT_EQ(m_owners, (std::vector<HWND>{m_frame.m_hWnd, m_frame.m_hWnd}));
    EXPECT_TRUE(m_options.empty());
}

TEST_F(MainFrameWindow, OptionsLinkOpensTheDialogOverTheFrameExceptDuringAScanCycle) {
    ASSERT_TRUE(ClickLink(kHitLinkBase + 1));
    EXPECT_EQ(m_options, std::vector<HWND>{m_frame.m_hWnd});
    EXPECT_TRUE(m_opened.empty());

    // Without an engine a scan request still opens a scan cycle (the start-up case), which the
    // Options link waits for; Help stays available.
    m_frame.StartScan(L"");
    ASSERT_TRUE(m_frame.IsScanCycleActive());
    ClickLink(kHitLinkBase + 1);
    EXPECT_EQ(m_options.size(), 1u);
    ASSERT_TRUE(ClickLink(kHitLinkBase + 0));
    EXPECT_EQ(m_opened.size(), 1u);

    m_frame.ShowHomePage();  // the cycle ends
    ASSERT_TRUE(ClickLink(kHitLinkBase + 1));
    EXPECT_EQ(m_options.size(), 2u);
}

// Other processes may send the frame WM_SYSCOMMAND (a second instance brings the first to the
// front): from another thread only a restore is taken; the frame's own commands all work.
TEST_F(MainFrameWindow, SystemCommandsFromAnotherThreadAreLimitedToRestore) {
    const HWND frame = m_frame.m_hWnd;
    auto fromAnotherThread = [frame](WPARAM command) {
        std::atomic<bool> done{false};
        std::thread sender([&] {
            DWORD_PTR result = 0;
            ::SendMessageTimeoutW(frame, WM_SYSCOMMAND, command, 0, SMTO_NORMAL, 30000, &result);
            done = true;
        });
        // The sent message is handled while this thread pumps.
        EXPECT_TRUE(ui::PumpUntil([&] { return done.load(); }));
        sender.join();
        ui::PumpPending();
    };
    ASSERT_FALSE(::IsZoomed(frame));
    fromAnotherThread(SC_MAXIMIZE);
    EXPECT_FALSE(::IsZoomed(frame));
    ::SendMessageW(frame, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ASSERT_TRUE(::IsZoomed(frame));
    fromAnotherThread(SC_RESTORE);
    EXPECT_FALSE(::IsZoomed(frame));
    EXPECT_TRUE(::IsWindow(frame));
}

TEST(MainFrameMessages, OnlyTheSecondInstancesAndTheTraysMessagesAreAdmittedFromOtherProcesses) {
    const std::vector<UINT> admitted = CMainFrame::MessagesFromOtherProcesses();
    const std::vector<UINT> expected = {WM_COPYDATA, WM_SHOW_AND_SCAN, WM_REMOTE_CLOSE, WM_SYSCOMMAND,
                                        ::RegisterWindowMessageW(kTaskbarCreatedMessageName), WM_TRAY_NOTIFY};
    EXPECT_EQ(admitted, expected);
    // Drops from the shell, the task queue's message (the engine's hand-overs) and everything else
    // stay closed to them.
    for (UINT closed : {static_cast<UINT>(WM_DROPFILES), static_cast<UINT>(WM_COPYGLOBALDATA), WM_FW_RUN_TASKS,
                        static_cast<UINT>(WM_CLOSE)})
        EXPECT_EQ(std::count(admitted.begin(), admitted.end(), closed), 0) << closed;
}

// The application's About command shows the About page with navigation, except during a scan cycle.
TEST_F(MainFrameWindow, AboutCommandShowsTheAboutPageOutsideAScanCycle) {
    m_frame.StartScan(L"");
    ASSERT_TRUE(m_frame.IsScanCycleActive());
    ::SendMessageW(m_frame.m_hWnd, WM_COMMAND, ID_APP_ABOUT, 0);
    ui::PumpPending();
    EXPECT_FALSE(::IsWindowVisible(m_frame.AboutPage().m_hWnd));

    m_frame.ShowHomePage();
    ::SendMessageW(m_frame.m_hWnd, WM_COMMAND, ID_APP_ABOUT, 0);
    ui::PumpPending();
    EXPECT_TRUE(::IsWindowVisible(m_frame.AboutPage().m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(m_frame.HomePage().m_hWnd));
}

// Fix Now when the engine refuses (here there is none): the results page stays, with a message,
// and the progress page is never shown.
TEST_F(MainFrameWindow, RefusedRepairStaysOnTheResultsPageAndSaysWhy) {
    m_frame.ShowResultsPage();
    ui::PumpPending();
    ASSERT_TRUE(::IsWindowVisible(m_frame.ResultsPage().m_hWnd));
    std::wstring text;
    const int started = ui::RunWithDriver<int>([&] { return m_frame.StartFix(); },
                                               [&](DWORD thread) {
                                                   HWND box = ui::WaitForThreadWindow(thread, L"Kavendor", L"#32770");
                                                   if (!box) return;
                                                   text = ui::GetText(ui::FindChild(box, XMB_IDMESSAGE));
                                                   ui::Click(ui::FindChild(box, IDOK));
                                                   ui::WaitUntil([&] { return !::IsWindow(box); });
                                               });
    ui::PumpPending();
    EXPECT_EQ(started, 0);
    EXPECT_EQ(text, fw::LoadResString(IDS_FIX_REFUSED));
    EXPECT_TRUE(::IsWindowVisible(m_frame.ResultsPage().m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(m_frame.FixProgress().m_hWnd));
}

}  // namespace

// Every button of every page is named for screen readers, the three whose pictures carry their
// caption included: a reader asks through oleacc, as it would on Windows.
TEST_F(MainFrameWindow, EveryButtonOnEveryPageHasAnAccessibleName) {
    win::ComInit com;
    std::vector<HWND> buttons;
    ::EnumChildWindows(
        m_frame.m_hWnd,
        [](HWND child, LPARAM found) {
            wchar_t className[32] = {};
            ::GetClassNameW(child, className, 32);
            const LONG style = ::GetWindowLongW(child, GWL_STYLE);
            const LONG kind = style & BS_TYPEMASK;
            if (_wcsicmp(className, L"Button") == 0 && kind != BS_GROUPBOX && kind != BS_CHECKBOX &&
                kind != BS_AUTOCHECKBOX && kind != BS_RADIOBUTTON && kind != BS_AUTORADIOBUTTON)
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&buttons));
    ASSERT_GE(buttons.size(), 10u);
    auto accessibleName = [](HWND hwnd) {
        win::ComPtr<IAccessible> accessible;
        if (FAILED(::AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, __uuidof(IAccessible), accessible.put_void())))
            return std::wstring(L"<no object>");
        VARIANT self;
        ::VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        std::wstring text;
        if (accessible->get_accName(self, &name) == S_OK && name) text.assign(name, ::SysStringLen(name));
        ::SysFreeString(name);
        return text;
    };
    for (HWND button : buttons) {
        SCOPED_TRACE(::GetDlgCtrlID(button));
        EXPECT_FALSE(accessibleName(button).empty());
    }
    const struct {
        int page;
        int id;
        const wchar_t* name;
    } pictured[] = {{IDD_HOME, IDC_HOME_START, L"Start Scan"},
                    {IDD_SCAN_RESULTS, IDC_RESULTS_FIX, L"Fix Now"},
                    {IDD_FIX_RESULTS, IDC_FIXED_FIND_SOFTWARE, L"Find Software"}};
    for (const auto& button : pictured) {
        HWND page = ::GetDlgItem(m_frame.m_hWnd, button.page);
        ASSERT_NE(page, nullptr) << button.page;
        HWND found = ::GetDlgItem(page, button.id);
        ASSERT_NE(found, nullptr) << button.id;
        EXPECT_EQ(accessibleName(found), button.name);
    }
}
