// The themed navigation frame on a window of known size: hit-test codes (caption buttons, borders,
// caption links with their 4-pixel offset, none of the border codes when maximised), caption-link
// clicks and hover while busy, navigation clicks, the page layout, and screenshots of its states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Png.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UiHarness.h"
#include "tests/uikit/ListTestSupport.h"
#include "tests/uikit/NavFrameScenes.h"
#include "uikit/SkinImage.h"
#include "uikit/ThemeNavWnd.h"
#include "uikit/ThemeResources.h"

namespace {

using kvtest::Data;
using kvtest::TestItem;

// Records every callback the frame makes so that tests can check them. Setting m_bBusy switches
// what IsBusy answers, and the caption-link test relies on that. The constructor adds a second
// caption link, "Options", with id 1, after the help link at index 0. It then copies the Options
// link's size onto the help link. That gives both links the same width, which DrawnLeft sums to
// find their left edges.
class TestFrame : public CThemeNavWnd {
public:
    TestFrame() : CThemeNavWnd(L"images/data_logo.png", 0) {
        AddBannerText(1, L"Options");
        // The help link's text comes from the program's string table; tests name it directly.
        Banners()[0]->strText = L"Help";
        Banners()[0]->size = Banners()[1]->size;
    }
    // Stores the item index and its page window in order; the middle argument is ignored. An empty
    // m_selections therefore means no selection callback was made.
    void OnNavSelChanged(int item, int, HWND page) override { m_selections.push_back({item, page}); }
    void OnHelp() override { ++m_nHelp; }
    void OnBannerClick(int id) override { m_bannerClicks.push_back(id); }
    // The caption-link cases show what this controls: while it returns true the Options link
    // neither lights nor clicks, but the help link still works.
    bool IsBusy() override { return m_bBusy; }

    std::vector<std::pair<int, HWND>> m_selections;
    int m_nHelp = 0;
    std::vector<int> m_bannerClicks;
    bool m_bBusy = false;
};

// Skin images of known sizes, written for the test into a folder of its own.
class ThemeNavTest : public testing::Test {
protected:
    // Writes solid-colour PNGs once for the whole suite and points the skin loader at their
    // folder. The layout numbers in the tests follow from these sizes. The 136×50 nav images give
    // the item column x 6..142 and 50-pixel items. The 20-pixel caption buttons put close,
    // maximise and minimise 20 pixels apart at x 775, 755 and 735.
    static void SetUpTestSuite() {
        s_folder = new kvtest::TempFolder();
        const std::wstring root = s_folder->Path();
        ::CreateDirectoryW((root + L"\\images").c_str(), nullptr);
        ::CreateDirectoryW((root + L"\\images\\blue").c_str(), nullptr);
        auto png = [&](const std::wstring& name, int w, int h, Gdiplus::ARGB color) {
            kvtest::WriteSolidPng(root + L"\\" + name, w, h, color);
        };
        png(L"images\\blue\\blue_close1.png", 20, 16, 0xFFC04040);
        png(L"images\\blue\\blue_max1.png", 20, 16, 0xFF4060C0);
        png(L"images\\blue\\blue_min1.png", 20, 16, 0xFF4060C0);
        png(L"images\\blue\\blue_close2.png", 20, 16, 0xFFE05050);
        png(L"images\\blue\\blue_max2.png", 20, 16, 0xFF5070D0);
        png(L"images\\blue\\blue_min2.png", 20, 16, 0xFF5070D0);
        png(L"images\\blue\\nav_normal.png", 136, 50, 0xFF35507E);
        png(L"images\\blue\\nav_active.png", 136, 50, 0xFF1E3A66);
        png(L"images\\blue\\nav_over.png", 136, 50, 0xFF5A78A8);
        png(L"images\\banner_stretch.png", 60, 50, 0xFF2B4776);
        png(L"images\\toplogo.png", 120, 40, 0xFFFFFFFF);
        png(L"images\\poweredby.png", 100, 20, 0xFF9FB2D0);
        png(L"images\\nav.png", 32, 32, 0xFFF0C040);
        SetSkinImageFolder(root);
    }
    // Points the skin loader away from the folder before deleting it, so nothing later loads
    // images from a removed directory.
    static void TearDownTestSuite() {
        SetSkinImageFolder(L"");
        delete s_folder;
        s_folder = nullptr;
    }

    // Each test starts from a fresh 800×600 frame. The three STATIC pages lack WS_VISIBLE, so only
    // the page the frame shows becomes visible. Item 0 starts out selected. "Manage" and "About"
    // carry title band 1, while "Scan" has none; the layout test depends on that difference.
    // SW_SHOWNOACTIVATE keeps the test window from taking the focus.
    void SetUp() override {
        ASSERT_TRUE(m_frame.CreateFrame(L"frame", WS_POPUP | WS_THICKFRAME | WS_CLIPCHILDREN | WS_MINIMIZEBOX |
                                                      WS_MAXIMIZEBOX | WS_SYSMENU,
                                        0, 0, 800, 600));
        for (int i = 0; i < 3; ++i) {
            m_pages[i] = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, m_frame.m_hWnd, nullptr,
                                           nullptr, nullptr);
        }
        m_frame.AddNavItemText({.caption = L"Scan", .iconPath = L"images/nav.png", .pageWnd = m_pages[0]});
        m_frame.AddNavItemText({.caption = L"Manage",
                                .iconPath = L"images/nav.png",
                                .pageWnd = m_pages[1],
                                .value = 1,
                                .subtitle1 = L"Sub one",
                                .subtitle2 = L"Sub two",
                                .titleBand = 1});
        m_frame.AddNavItemText({.caption = L"About", .pageWnd = m_pages[2], .value = 2, .titleBand = 1});
        ::ShowWindow(m_frame.m_hWnd, SW_SHOWNOACTIVATE);
        ::UpdateWindow(m_frame.m_hWnd);
    }
    void TearDown() override { m_frame.DestroyWindow(); }

    // WM_NCHITTEST takes screen coordinates, so the client point is converted first. The frame's
    // answer is returned as an int so it can be compared with both HT* codes and kHitLinkBase + i.
    int NcHit(int x, int y) {
        POINT screen{x, y};
        ::ClientToScreen(m_frame.m_hWnd, &screen);
        return static_cast<int>(::SendMessageW(m_frame.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)));
    }
    // The left edge of the i-th link as drawn and as hit-tested.
    int DrawnLeft(int i) const {
        int sum = 0;
        for (int k = 0; k <= i; ++k) sum += m_frame.Banners()[k]->size.cx + 20;
        return 800 - sum;
    }
    // Passes the hit code in wParam directly, so the frame reacts as if the cursor were over that
    // link without hit-testing the point.
    void MoveOverLink(int code, int x, int y) {
        ::SendMessageW(m_frame.m_hWnd, WM_NCMOUSEMOVE, code, MAKELPARAM(x, y));
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite; every test in the suite shares
    // it.
    static kvtest::TempFolder* s_folder;
    TestFrame m_frame;
    HWND m_pages[3] = {};
};
kvtest::TempFolder* ThemeNavTest::s_folder = nullptr;

// A global GDI+ session that lives for the whole test program, so PNG writing in SetUpTestSuite
// and skin loading both have GDI+ running.
kvtest::GdiplusSession g_theme;

TEST_F(ThemeNavTest, HitTestCodesOnAWindowOfKnownSize) {
    RECT client{};
    ::GetClientRect(m_frame.m_hWnd, &client);
    // Every coordinate in the case table assumes an 800×600 client area, so a different size would
    // make all the cases meaningless.
    ASSERT_EQ(client.right, 800);
    ASSERT_EQ(client.bottom, 600);
    const int helpMiddle = DrawnLeft(0) + m_frame.Banners()[0]->size.cx / 2;
    const int optionsHitLeft = DrawnLeft(1) - 4;
    const int optionsWidth = m_frame.Banners()[1]->size.cx;
    struct Case {
        int x, y, expected;
    };
    // The top-right corner answers at y 8 while the middle of the top edge is already caption at y
    // 9, so the corner zone is taller than the top border. The caption covers y 40 but not y 50.
    // The Options case uses the hit left edge, DrawnLeft(1) − 4, to check the 4-pixel offset.
    const Case cases[] = {
        {775, 10, HTCLOSE},      {755, 10, HTMAXBUTTON},  {735, 10, HTMINBUTTON},
        {400, 3, HTTOP},         {5, 5, HTTOPLEFT},       {795, 8, HTTOPRIGHT},  {400, 9, HTCAPTION},
        {400, 595, HTBOTTOM},    {5, 595, HTBOTTOMLEFT},  {795, 591, HTBOTTOMRIGHT},
        {5, 300, HTLEFT},        {795, 300, HTRIGHT},     {400, 300, HTCLIENT},  {400, 50, HTCLIENT},
        {400, 40, HTCAPTION},
        {helpMiddle, 40, kHitLinkBase + 0},
        {helpMiddle, 30, HTCAPTION},                       // the hit rectangle starts one pixel lower
        {optionsHitLeft, 40, kHitLinkBase + 1},
        // The drawn text of "Options" ends 4 pixels right of its hit rectangle.
        {optionsHitLeft + optionsWidth + 1, 40, HTCAPTION},
    };
    // The streamed coordinates say which case failed, since the loop alone would not.
    for (const Case& c : cases) EXPECT_EQ(NcHit(c.x, c.y), c.expected) << "at " << c.x << "," << c.y;

    // Maximised: the caption buttons and links still answer, the borders never do.
    ::ShowWindow(m_frame.m_hWnd, SW_MAXIMIZE);
    // The border checks below only make sense once the window is maximised, so a failure here
    // stops the test.
    ASSERT_TRUE(::IsZoomed(m_frame.m_hWnd));
    ::GetClientRect(m_frame.m_hWnd, &client);
    // Once maximised, the close button is found 25 pixels in from the right edge of the new client
    // width, not at the fixed x 775.
    EXPECT_EQ(NcHit(client.right - 25, 10), HTCLOSE);
    for (POINT p : {POINT{2, 2}, POINT{client.right / 2, 2}, POINT{client.right - 2, 2}, POINT{2, 300},
                    POINT{client.right - 2, 300}, POINT{2, client.bottom - 2}, POINT{client.right / 2, client.bottom - 2},
                    POINT{client.right - 2, client.bottom - 2}}) {
        const int code = NcHit(p.x, p.y);
        // The Windows sizing codes HTLEFT..HTBOTTOMRIGHT form one contiguous range, so any code
        // outside it, client or caption, passes.
        EXPECT_TRUE(code < HTLEFT || code > HTBOTTOMRIGHT) << code << " at " << p.x << "," << p.y;
    }
    ::ShowWindow(m_frame.m_hWnd, SW_RESTORE);
}

TEST_F(ThemeNavTest, CaptionLinksClickOnceAndOptionsWaitWhileBusy) {
    const int y = 40;
    // 5 pixels into the help link as drawn. optionsX is 5 pixels into the Options hit rectangle,
    // which starts 4 pixels left of the drawn text.
    const int helpX = DrawnLeft(0) + 5;
    const int optionsX = DrawnLeft(1) - 4 + 5;
    HWND wnd = m_frame.m_hWnd;
    struct Case {
        bool busy;
        int x;
        int code;
        int expectedHelp;
        std::vector<int> expectedClicks;
    };
    // A help click reports both OnHelp and OnBannerClick(0) when idle. While busy it still calls
    // OnHelp but makes no banner click. Options reports click 1 when idle and nothing while busy.
    const Case cases[] = {
        {false, helpX, kHitLinkBase, 1, {0}},
        {true, helpX, kHitLinkBase, 1, {}},
        {false, optionsX, kHitLinkBase + 1, 0, {1}},
        {true, optionsX, kHitLinkBase + 1, 0, {}},
    };
    for (const Case& c : cases) {
        // Counters and the busy flag are reset before each case, so expectations never carry over
        // between rows.
        m_frame.m_nHelp = 0;
        m_frame.m_bannerClicks.clear();
        m_frame.m_bBusy = c.busy;
        MoveOverLink(c.code, c.x, y);
        const bool lit = m_frame.Banners()[c.code - kHitLinkBase]->bHover != 0;
        // A link lights on hover unless the frame is busy and the link is not help.
        EXPECT_EQ(lit, !(c.busy && c.code != kHitLinkBase)) << "busy " << c.busy << " code " << c.code;
        // The frame captures the mouse exactly when a link is lit, so the release reaches it even
        // if the cursor leaves the caption.
        EXPECT_EQ(::GetCapture() == wnd, lit);
        ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, y));
        ::SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(c.x, y));
        EXPECT_EQ(m_frame.m_nHelp, c.expectedHelp);
        EXPECT_EQ(m_frame.m_bannerClicks, c.expectedClicks);
        // After the release, capture is given up and every link's hover is cleared, whether or not
        // the click counted.
        EXPECT_NE(::GetCapture(), wnd);
        for (const auto& banner : m_frame.Banners()) EXPECT_EQ(banner->bHover, 0);
    }
    // A press on the caption without a lit link does nothing.
    m_frame.m_bBusy = false;
    ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(helpX, y));
    // After the loop, no link is lit, so this press alone triggers neither callback.
    EXPECT_EQ(m_frame.m_nHelp, 0);
    EXPECT_TRUE(m_frame.m_bannerClicks.empty());
}

TEST_F(ThemeNavTest, NavigationClicksSelectOnlyWhenPressAndReleaseMeet) {
    HWND wnd = m_frame.m_hWnd;
    // The first item added is selected from the start, and its page is shown.
    EXPECT_EQ(m_frame.GetSelectedItem(), 0);
    EXPECT_EQ(m_frame.GetCurrentPage(), m_pages[0]);
    EXPECT_TRUE(::IsWindowVisible(m_pages[0]));
    // Items: x 6 .. 142, item j from y 71 + 56 j, 50 high.
    auto itemMiddle = [](int j) { return 71 + 56 * j + 25; };
    ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, itemMiddle(0)));
    ::SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(60, itemMiddle(1)));
    // Press on item 0 and release on item 1: nothing is selected and no callback fires.
    EXPECT_EQ(m_frame.GetSelectedItem(), 0);
    EXPECT_TRUE(m_frame.m_selections.empty());

    // Press and release on the same item select it. The callback gets (1, page 1), the old page is
    // hidden and the title takes the item's caption.
    kvtest::ui::Click(wnd, POINT{60, itemMiddle(1)});
    EXPECT_EQ(m_frame.GetSelectedItem(), 1);
    ASSERT_EQ(m_frame.m_selections.size(), 1u);
    EXPECT_EQ(m_frame.m_selections[0], std::make_pair(1, m_pages[1]));
    EXPECT_TRUE(::IsWindowVisible(m_pages[1]));
    EXPECT_FALSE(::IsWindowVisible(m_pages[0]));
    EXPECT_EQ(m_frame.GetTitle(), L"Manage");

    // Disabled navigation ignores clicks.
    m_frame.EnableNav(false);
    kvtest::ui::Click(wnd, POINT{60, itemMiddle(2)});
    EXPECT_EQ(m_frame.GetSelectedItem(), 1);
    m_frame.EnableNav(true);
    // A gap between items and points left of the column select nothing.
    kvtest::ui::Click(wnd, POINT{60, 71 + 50 + 3});
    kvtest::ui::Click(wnd, POINT{3, itemMiddle(2)});
    EXPECT_EQ(m_frame.GetSelectedItem(), 1);
    // Out-of-range selections keep the current one.
    m_frame.SelectNavItem(7, -1, L"");
    EXPECT_EQ(m_frame.GetSelectedItem(), 1);
}

TEST_F(ThemeNavTest, PageWindowSitsBelowTheTitleBandOnlyWhenTheItemHasOne) {
    // Page panel: x = 6 + 136 + 6 + 6 = 154, y = 62; the page window 10 in and 22 (+ 25 band) down.
    RECT rect = kvtest::ui::RectInParent(m_pages[0]);
    // The panel starts at x 154, and the page sits 10 in: 154 + 10 = 164.
    EXPECT_EQ(rect.left, 164);
    EXPECT_EQ(rect.top, 62 + 22);
    // 800 minus the 12-pixel right margin minus 10 inside the panel gives 778.
    EXPECT_EQ(rect.right, 800 - 12 - 10);
    // Item 0 was added without a title band, so the band has zero height and the page starts right
    // at 62 + 22.
    EXPECT_EQ(m_frame.TitleBandRect().Height, 0);
    m_frame.SelectNavItem(1, 0, L"");
    rect = kvtest::ui::RectInParent(m_pages[1]);
    EXPECT_EQ(rect.top, 62 + 25 + 22);
    // The panel is 600 − 50 − 12 − 12 = 526 high, so the page ends 10 above its bottom: 62 + 526 −
    // 10 = 578.
    EXPECT_EQ(rect.bottom, 62 + (600 - 50 - 12 - 12) - 10);
    // ShowPage replaces the current item's page and title.
    HWND other = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, m_frame.m_hWnd, nullptr, nullptr, nullptr);
    m_frame.ShowPage(other, L"Results", nullptr, L"", L"");
    EXPECT_EQ(m_frame.GetCurrentPage(), other);
    EXPECT_EQ(m_frame.GetTitle(), L"Results");
    EXPECT_TRUE(::IsWindowVisible(other));
    // The page the new one replaced is hidden.
    EXPECT_FALSE(::IsWindowVisible(m_pages[1]));
}

TEST_F(ThemeNavTest, HoverFollowsTheCursorAndStopsOffTheItems) {
    HWND wnd = m_frame.m_hWnd;
    // y 71 + 112 + 20 = 203 lies inside item 2, which spans 183..233.
    kvtest::ui::MoveMouse(wnd, POINT{60, 71 + 56 * 2 + 20});
    EXPECT_EQ(m_frame.GetHoveredItem(), 2);
    // The cursor leaves the column: the hover timer notices and lets go.
    kvtest::ui::MoveMouse(wnd, POINT{500, 300});
    // Hover is dropped by a timer, not by a message, so the test pumps messages for up to 5
    // seconds until it clears.
    EXPECT_TRUE(kvtest::ui::PumpUntil([&] { return m_frame.GetHoveredItem() == -1; }, 5000));
    // While navigation is disabled, moving over item 0 leaves nothing hovered.
    m_frame.EnableNav(false);
    kvtest::ui::MoveMouse(wnd, POINT{60, 71 + 20});
    EXPECT_EQ(m_frame.GetHoveredItem(), -1);
}

// A page that takes Tab for itself; the frame offers every message to the current page first.
class TabEatingPage : public fw::CWindow {
public:
    // Consumes only Tab key-downs, counting them; every other message is left to the caller.
    bool PreTranslateMessage(MSG& msg) override {
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) {
            ++m_nTabs;
            return true;
        }
        return false;
    }
    int m_nTabs = 0;
};

TEST_F(ThemeNavTest, CurrentPageSeesMessagesBeforeTheFrame) {
    // Only the class name is set; every other field is left zero.
    WNDCLASSEXW wc{};
    wc.lpszClassName = L"KvNavTestPage";
    ASSERT_TRUE(fw::CWindow::RegisterWindowClass(wc));
    TabEatingPage page;
    ASSERT_TRUE(page.CreateEx({.className = L"KvNavTestPage", .style = WS_CHILD, .rect = fw::RectAt(0, 0, 10, 10),
                               .parent = m_frame.m_hWnd}));
    m_frame.ShowPage(page.m_hWnd, L"", nullptr, L"", L"");
    MSG tab{page.m_hWnd, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    // The frame returns true because the current page consumed the Tab.
    EXPECT_TRUE(m_frame.PreTranslateMessage(tab));
    EXPECT_EQ(page.m_nTabs, 1);
    MSG other{page.m_hWnd, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
    // The page declines 'A', and the frame does not consume it either.
    EXPECT_FALSE(m_frame.PreTranslateMessage(other));
    // Another page current: the first one no longer sees anything.
    m_frame.ShowPage(m_pages[2], L"", nullptr, L"", L"");
    // The frame offers messages only to the page now current, so the old page's count stays at 1.
    EXPECT_FALSE(m_frame.PreTranslateMessage(tab));
    EXPECT_EQ(page.m_nTabs, 1);
}

// Screenshots of the frame: an empty page, a filled result list, hover, disabled navigation,
// maximised. (Named after what they show, under build/<arch>/screenshots.)
TEST_F(ThemeNavTest, Screenshots) {
    HWND wnd = m_frame.m_hWnd;
    // SaveScreenshot returns the written path; an empty result means nothing was saved.
    EXPECT_FALSE(kvtest::ui::SaveScreenshot(wnd, L"navframe-stand-in-images-empty-page").empty());

    // Two columns, two sub-headers and three groups of four items each. n numbers the items .ext0
    // to .ext11 across all groups, and i % 2 alternates the last argument of InsertItem.
    CResultList list;
    ASSERT_TRUE(list.CreateList(wnd));
    list.AddColumn(false, 0);
    list.AddColumn(true, 260);
    list.AddSubHeader(L"Associated application missing", false);
    list.AddSubHeader(L"Invalid Open With entries", false);
    const wchar_t* kinds[] = {L"Audio", L"Documents", L"Images"};
    int n = 0;
    for (const wchar_t* kind : kinds) {
        CRLIGroup* group = list.GetOrCreateGroup(kind, true, nullptr);
        for (int i = 0; i < 4; ++i, ++n)
            list.InsertItem(new TestItem(L".ext" + std::to_wstring(n), Data(n),
                                         {L"C:\\Program Files\\Some Vendor\\A rather long program path\\program.exe"}),
                            group, i % 2);
    }
    // Partial checks in the first group.
    ::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(36, 53 + 30 + 15));
    m_frame.ShowPage(list.m_hWnd, L"Scan Results", nullptr, L"", L"");
    // Lets the list and frame paint before the capture.
    kvtest::ui::PumpPending();
    EXPECT_FALSE(kvtest::ui::SaveScreenshot(wnd, L"navframe-stand-in-images-result-list").empty());

    kvtest::ui::MoveMouse(wnd, POINT{60, 71 + 56 + 20});
    EXPECT_EQ(m_frame.GetHoveredItem(), 1);
    // Hovering a caption link leaves the navigation hover on item 1.
    MoveOverLink(kHitLinkBase + 1, DrawnLeft(1), 40);
    EXPECT_EQ(m_frame.GetHoveredItem(), 1);
    ::UpdateWindow(wnd);
    EXPECT_FALSE(kvtest::ui::SaveScreenshot(wnd, L"navframe-stand-in-images-hover").empty());
    ::ReleaseCapture();
    kvtest::ui::MoveMouse(wnd, POINT{500, 300});

    m_frame.EnableNav(false);
    ::UpdateWindow(wnd);
    EXPECT_FALSE(kvtest::ui::SaveScreenshot(wnd, L"navframe-stand-in-images-nav-disabled").empty());
    m_frame.EnableNav(true);

    ::ShowWindow(wnd, SW_MAXIMIZE);
    kvtest::ui::PumpPending();
    EXPECT_FALSE(kvtest::ui::SaveScreenshot(wnd, L"navframe-stand-in-images-maximised").empty());
    ::ShowWindow(wnd, SW_RESTORE);
    // The list window is destroyed when this test returns, so a page the test owns is made current
    // again first.
    m_frame.ShowPage(m_pages[1], L"", nullptr, L"", L"");
}

// The frame with the images the program ships (placed beside the test program), in the states a
// user sees; the same scenes are written by scripts/screenshots at 96 and 144 DPI.
TEST(ThemeNavShipped, ScreenshotsOfTheFrameStates) {
    // All five scenes must be written.
    EXPECT_EQ(kvtest::WriteNavFrameScreenshots(L""), 5);
}

}  // namespace
