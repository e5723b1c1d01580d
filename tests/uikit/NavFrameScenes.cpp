/*
 * Builds a navigation frame with seven pages, one of them a filled result list, then walks it
 * through a fixed series of states and saves a screenshot after each. The states depend on the
 * ones before: the hover shot starts from the About page, and the disabled shot returns to the
 * first page. The return value counts only the saves that produced a path; it is 0 if the frame or
 * the list cannot be created.
 */
#include "tests/uikit/NavFrameScenes.h"

#include <vector>

#include "framework/Dpi.h"
#include "tests/support/UiHarness.h"
#include "tests/uikit/ListTestSupport.h"
#include "uikit/SkinImage.h"
#include "uikit/ThemeNavWnd.h"

namespace kvtest {
namespace {

// A frame with the logo image and two banner texts whose callbacks do nothing, so the scenes need
// no program behind them.
class ShippedFrame : public CThemeNavWnd {
public:
    ShippedFrame() : CThemeNavWnd(L"Images\\data_logo.png", 0) {
        // The program takes these texts from its string table.
        Banners()[0]->strText = L"Help";
        AddBannerText(1, L"Options");
        // Banner 0 is given the size of banner 1.
        Banners()[0]->size = Banners()[1]->size;
    }
    void OnNavSelChanged(int, int, HWND) override {}
    void OnHelp() override {}
    bool IsBusy() override { return false; }
};

}  // namespace

int WriteNavFrameScreenshots(const std::wstring& suffix) {
    int written = 0;
    auto shot = [&](HWND hwnd, const wchar_t* name) {
        // A save that returns an empty path is not counted.
        if (!ui::SaveScreenshot(hwnd, std::wstring(L"navframe-") + name + suffix).empty()) ++written;
    };
    ShippedFrame frame;
    // 820 x 580 at 96 DPI: at 144 DPI it still fits the virtual screen (1280 x 900).
    constexpr int kWidthUnits = 820, kHeightUnits = 580;
    // Scales the 96-DPI size by the system DPI; at 144 DPI, 820 x 580 becomes 1230 x 870.
    const int width = ::MulDiv(kWidthUnits, fw::SystemDpi(), 96), height = ::MulDiv(kHeightUnits, fw::SystemDpi(), 96);
    if (!frame.CreateFrame(L"Kavendor", WS_POPUP | WS_THICKFRAME | WS_CLIPCHILDREN, 0, 0, width, height)) return 0;
    CResultList list;
    if (!list.CreateList(frame.m_hWnd)) return 0;
    // The About page is a blank static child without WS_VISIBLE, so it only takes a page slot.
    HWND about = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, frame.m_hWnd, nullptr, nullptr, nullptr);
    const wchar_t* names[] = {L"Scan", L"Manage", L"Monitor", L"Ignore", L"History", L"Schedule", L"About"};
    const wchar_t* icons[] = {L"scan", L"manage", L"monitor", L"ignore", L"history", L"schedule", L"about"};
    // Index 6 is the About page: it is the only item with subtitles and a page other than the
    // list. Item 0 uses title band 0 and the rest use band 1.
    for (int i = 0; i < 7; ++i)
        frame.AddNavItemText({.caption = names[i],
                              .iconPath = std::wstring(L"Images\\nav-") + icons[i] + L".png",
                              .pageWnd = i == 6 ? about : list.m_hWnd,
                              .value = i,
                              .subtitle1 = i == 6 ? L"Version 1.0" : L"",
                              .subtitle2 = i == 6 ? L"Velmora" : L"",
                              .titleBand = i == 0 ? 0 : 1});

    list.AddColumn(false, 0);
    // One free column sized by the list, then one fixed 560 wide, which gives the frame its
    // horizontal bar.
    list.AddColumn(true, 560);
    list.AddSubHeader(L"Associated application missing", false);
    list.AddSubHeader(L"Invalid Open With entries", false);
    const std::pair<const wchar_t*, const wchar_t*> kinds[] = {{L"Audio", L"Images\\type_audio.png"},
                                                               {L"Documents", L"Images\\type_document.png"},
                                                               {L"Images", L"Images\\type_image.png"}};
    std::vector<CSkinImage> images;
    // With room for all three images reserved, push_back never reallocates, so the &images.back()
    // pointers handed to the groups stay valid.
    images.reserve(3);
    int n = 0;
    for (const auto& [kind, image] : kinds) {
        images.push_back(LoadSkinImage(nullptr, image));
        CRLIGroup* group = list.GetOrCreateGroup(kind, true, &images.back());
        // n runs on across groups, giving rows .ext0 to .ext11; i % 2 alternates the two
        // sub-headers.
        for (int i = 0; i < 4; ++i, ++n)
            list.InsertItem(new TestItem(L".ext" + std::to_wstring(n), Data(n),
                                         {L"C:\\Program Files\\Some Vendor\\Player\\player.exe"}),
                            group, i % 2);
    }
    // One row checked: its sub-header and group show a partial selection.
    list.ClickAt(36, 53 + 30 + 15);
    ::ShowWindow(frame.m_hWnd, SW_SHOWNOACTIVATE);
    // Pending paint messages are handled so the shown frame is drawn before it is captured.
    ui::PumpPending();
    shot(frame.m_hWnd, L"result-list");

    // Selecting the About page shows its title band with the subtitle text.
    frame.SelectNavItem(6, -1, L"Version 1.0");
    ui::PumpPending();
    shot(frame.m_hWnd, L"title-band");

    const double scale = static_cast<double>(fw::SystemDpi()) / 96;
    auto px = [scale](int units) { return static_cast<int>(units * scale); };
    // Places the mouse at 96-DPI units (60, 203), scaled to pixels by px.
    ui::MoveMouse(frame.m_hWnd, POINT{px(60), px(71 + 56 * 2 + 20)});
    int sum = 0;
    // sum is each banner's width plus 20; the non-client move then reports link hit kHitLinkBase +
    // 1 at sum units to the left of the right edge.
    for (int k = 0; k < 2; ++k) sum += frame.Banners()[k]->size.cx + 20;
    ::SendMessageW(frame.m_hWnd, WM_NCMOUSEMOVE, kHitLinkBase + 1, MAKELPARAM(px(kWidthUnits - sum), px(40)));
    ::UpdateWindow(frame.m_hWnd);
    shot(frame.m_hWnd, L"hover");
    ::ReleaseCapture();

    // Returns to the first page, then disables navigation and moves the mouse away so no hover
    // remains in the shot.
    frame.SelectNavItem(0, -1, L"");
    frame.EnableNav(false);
    ui::MoveMouse(frame.m_hWnd, POINT{px(500), px(300)});
    ui::PumpPending();
    shot(frame.m_hWnd, L"nav-disabled");
    // Navigation is enabled again before the maximised shot.
    frame.EnableNav(true);

    ::ShowWindow(frame.m_hWnd, SW_MAXIMIZE);
    ui::PumpPending();
    shot(frame.m_hWnd, L"maximised");
    // The frame window is destroyed explicitly before the local list and images go out of scope.
    frame.DestroyWindow();
    return written;
}

}  // namespace kvtest
