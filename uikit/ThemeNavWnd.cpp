/*
 * Hosts a borderless frame whose chrome, navigation column and content panel are all painted here
 * with GDI+, and switches between page windows placed inside the panel. Layout turns the client
 * size in 96-DPI units into rectangles that painting, hit-testing and page placement share, so it
 * is rerun whenever the size, the title band or the item list changes. Mouse points are divided by
 * the DPI scale before hit-testing, so every comparison happens in those units. A caption link
 * that lights up takes the mouse capture, so later moves and the click arrive as client messages.
 * Navigation hover is tracked by a 100 ms timer until the cursor leaves the column.
 */
#include "uikit/ThemeNavWnd.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "framework/Dialog.h"
#include "framework/Dpi.h"
#include "framework/ResourceString.h"
#include "framework/Gdi.h"
#include "uikit/Drawing.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"

using namespace Gdiplus;

namespace {

constexpr wchar_t kFrameClass[] = L"KavendorThemeNavWnd";
constexpr int kBand = 50;  // header and footer bands

// A theme font in layout units: painting scales every length, text included, by the DPI.
std::unique_ptr<Font> UnitFont(const Font* source, float size = 0) {
    // A null source yields a null font, and every drawing helper here then gets null; MeasureIn
    // returns an empty box in that case.
    if (!source) return nullptr;
    FontFamily family;
    source->GetFamily(&family);
    const float scale = static_cast<float>(fw::DpiScale());
    // With no explicit size, the screen size is divided by the scale so that the ScaleTransform in
    // Paint restores it. For example, 20 at scale 1.25 becomes 16 units and is drawn as 20 pixels
    // again. An explicit size is already in units and is used as given.
    const float unitSize = size > 0 ? size : source->GetSize() / scale;
    auto font = std::make_unique<Font>(&family, unitSize, source->GetStyle(), source->GetUnit());
    // A font GDI+ could not build is dropped rather than kept in an error state.
    if (font->GetLastStatus() != Ok) return nullptr;
    return font;
}

// An image's natural size in layout units.
int UnitW(const CSkinImage& image) {
    // For example, a 60-pixel-wide image at scale 1.5 is 40 units wide. An empty image measures 0.
    return image ? static_cast<int>(std::lround(image.Width() / fw::DpiScale())) : 0;
}
int UnitH(const CSkinImage& image) {
    return image ? static_cast<int>(std::lround(image.Height() / fw::DpiScale())) : 0;
}

void DrawNatural(Graphics& g, const CSkinImage& image, int x, int y) {
    // Draws at natural size: the unit box times the paint scale gives back the image's pixel size.
    if (image) g.DrawImage(image.get(), x, y, UnitW(image), UnitH(image));
}

// Half-open on both axes, so neighbouring rectangles never both claim their shared edge.
bool Inside(const Rect& r, int x, int y) { return x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height; }

RectF MeasureIn(Graphics& g, const std::wstring& text, const Font* font) {
    RectF box;
    // The origin is (0, 0), so the box's X and Y give only GDI+'s padding before the text.
    if (font) g.MeasureString(text.c_str(), static_cast<INT>(text.size()), font, PointF(0, 0), &box);
    return box;
}

}  // namespace

CThemeNavWnd::CThemeNavWnd(std::wstring logoPath, UINT helpTextId) : m_strLogoPath(std::move(logoPath)) {
    // The banner font must exist before AddBanner below, because AddBannerText measures with it.
    m_fontBanner = UnitFont(CreateSystemFont(10, false).get());
    // Banner id 0 gets hit code kHitLinkBase, which the mouse handlers treat as the help link.
    AddBanner(0, helpTextId);
}

CThemeNavWnd::~CThemeNavWnd() = default;

bool CThemeNavWnd::CreateFrame(const wchar_t* title, DWORD style, int x, int y, int width, int height) {
    WNDCLASSEXW wc{};
    // CS_DBLCLKS lets the class receive double-click messages.
    wc.style = CS_DBLCLKS;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kFrameClass;
    if (!RegisterWindowClass(wc)) return false;
    // No system chrome is added here; WM_NCCALCSIZE in WindowProc hands the whole window to the
    // client area.
    return CreateEx(
        {.className = kFrameClass, .title = title, .style = style, .rect = fw::RectAt(x, y, width, height)});
}

int CThemeNavWnd::OnCreate(const CREATESTRUCTW*) {
    auto load = [](const wchar_t* name) { return LoadSkinImage(nullptr, name); };
    m_imgBackground = load(L"images/bg.png");
    m_imgLogoTop = load(L"images/Logo.png");
    m_imgPoweredBy = load(L"images/poweredby.png");
    m_imgTopLogo = load(L"images/toplogo.png");
    m_imgBannerStretch = load(L"images/banner_stretch.png");
    m_imgNavNormal = load(L"images/blue/nav_normal.png");
    m_imgNavActive = load(L"images/blue/nav_active.png");
    m_imgNavOver = load(L"images/blue/nav_over.png");
    m_imgClose1 = load(L"images/blue/blue_close1.png");
    m_imgMax1 = load(L"images/blue/blue_max1.png");
    m_imgMin1 = load(L"images/blue/blue_min1.png");
    m_imgClose2 = load(L"images/blue/blue_close2.png");
    m_imgMax2 = load(L"images/blue/blue_max2.png");
    m_imgMin2 = load(L"images/blue/blue_min2.png");
    // The logo path comes from the constructor, unlike the fixed theme image paths above.
    m_imgLogo = LoadSkinImage(nullptr, m_strLogoPath);
    CThemeResources& theme = Theme();
    // Navigation and title fonts get fixed unit sizes; the other three keep the theme's size
    // converted to units.
    m_fontNav = UnitFont(theme.m_pFontNav.get(), 16.0f);
    m_fontTitle = UnitFont(theme.m_pFontTitle.get(), 17.0f);
    m_fontNormal = UnitFont(theme.m_pFontNormal.get());
    m_fontSubtitle = UnitFont(theme.m_pFontSubtitle.get());
    m_fontSmall = UnitFont(theme.m_pFontSmall.get());
    return 0;
}

void CThemeNavWnd::AddNavItem(const NavItemArgs& args) {
    // A text id of -1 gives an empty string, which later means "no subtitle".
    auto text = [](int id) { return id != -1 ? fw::LoadResString(static_cast<UINT>(id)) : std::wstring(); };
    AddNavItemText({.caption = fw::LoadResString(args.captionTextId),
                    .iconPath = args.iconPath,
                    .pageWnd = args.pageWnd,
                    .value = args.value,
                    .subtitle1 = text(args.subtitle1TextId),
                    .subtitle2 = text(args.subtitle2TextId),
                    .titleBand = args.titleBand});
}

void CThemeNavWnd::AddNavItemText(const NavItemTextArgs& args) {
    NavItem item;
    item.strCaption = args.caption;
    // An empty path leaves the item without an icon instead of trying to load one.
    item.icon = args.iconPath.empty() ? CSkinImage() : LoadSkinImage(nullptr, args.iconPath);
    item.hPage = args.pageWnd;
    item.nValue = args.value;
    item.strSubtitle1 = args.subtitle1;
    item.strSubtitle2 = args.subtitle2;
    item.bTitleBand = args.titleBand;
    m_arrItems.push_back(std::move(item));
    // Only a first item that has a page is auto-selected. If the first item has no page,
    // m_nSelected stays -1, and later items are not selected here either.
    if (m_arrItems.size() == 1 && args.pageWnd) {
        m_nSelected = 0;
        const NavItem& first = m_arrItems[0];
        m_strTitle = first.strCaption;
        // Points into the deque; push_back keeps references to existing elements valid, so this
        // stays valid as items are added.
        m_pTitleIcon = first.icon ? &m_arrItems[0].icon : nullptr;
        m_strSubtitle1 = first.strSubtitle1;
        m_strSubtitle2 = first.strSubtitle2;
        m_bTitleBand = first.bTitleBand;
        ShowPageWindow(args.pageWnd);
    }
    // Laying out again gives the new item its rectangle in the column: row j starts at y = 71 +
    // 56·j.
    Layout();
}

void CThemeNavWnd::AddBanner(int id, UINT textId) { AddBannerText(id, fw::LoadResString(textId)); }

void CThemeNavWnd::AddBannerText(int id, const std::wstring& text) {
    auto banner = std::make_unique<BannerItem>();
    banner->nId = id;
    banner->strText = text;
    // Measured once, at 10 points, plus 2 each way.
    Bitmap scratch(1, 1, PixelFormat32bppARGB);
    // A 1×1 scratch bitmap gives a Graphics to measure with, so this works before the window
    // exists.
    Graphics g(&scratch);
    const RectF box = MeasureIn(g, text, m_fontBanner.get());
    // The float box is truncated first: for example, a width of 37.6 becomes 37 + 2 = 39 units.
    banner->size = SIZE{static_cast<LONG>(box.Width) + 2, static_cast<LONG>(box.Height) + 2};
    m_arrBanners.push_back(std::move(banner));
    // Before creation, the first paint will show the banner anyway.
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

bool CThemeNavWnd::CanSelectNav(int, int) { return true; }
void CThemeNavWnd::OnBannerClick(int) {}

void CThemeNavWnd::SelectNavItem(int item, int subItem, const std::wstring& subtitle1) {
    if (!CanSelectNav(item, subItem)) return;
    // An out-of-range item keeps the current selection, so the current item is re-shown with the
    // new subtitle1.
    if (item >= 0 && item < static_cast<int>(m_arrItems.size())) m_nSelected = item;
    // Nothing has been selected yet and the requested item was invalid, so there is nothing to
    // show.
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_arrItems.size())) return;
    NavItem& selected = m_arrItems[m_nSelected];
    ShowPageWindow(selected.hPage);
    m_strTitle = selected.strCaption;
    m_pTitleIcon = selected.icon ? &selected.icon : nullptr;
    m_bTitleBand = selected.bTitleBand;
    // subtitle1 comes from the caller, not the item; subtitle2 comes from the item.
    m_strSubtitle1 = subtitle1;
    m_strSubtitle2 = selected.strSubtitle2;
    // Always reports subItem -1, whatever subItem was passed in.
    OnNavSelChanged(m_nSelected, -1, m_hCurrentPage);
    // The title band's height depends on m_bTitleBand, which may have just changed, so the page
    // rectangle must be recomputed.
    Layout();
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
    // Paints synchronously, so the new page and title appear before this call returns.
    RedrawNow();
}

void CThemeNavWnd::ShowPage(HWND pageWnd, const std::wstring& title, const CSkinImage* titleIcon,
                            const std::wstring&, const std::wstring&) {
    // An empty title keeps the current one.
    if (!title.empty()) m_strTitle = title;
    // A null or empty icon likewise keeps the current one.
    if (titleIcon && *titleIcon) m_pTitleIcon = titleIcon;
    // The page is stored in the selected item, so selecting that item again brings this page back.
    if (m_nSelected >= 0 && m_nSelected < static_cast<int>(m_arrItems.size())) m_arrItems[m_nSelected].hPage = pageWnd;
    ShowPageWindow(pageWnd);
    RedrawNow();
}

void CThemeNavWnd::EnableNav(bool enable) {
    m_bNavEnabled = enable;
    // Disabling drops the hover highlight and stops the tracking timer, which would otherwise keep
    // polling.
    if (!enable && m_nHovered != -1) {
        m_nHovered = -1;
        m_bTracking = false;
        KillTimer(kNavHoverTimer);
    }
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CThemeNavWnd::RedrawNow() {
    // RDW_UPDATENOW makes the paint happen inside this call instead of waiting for WM_PAINT.
    if (m_hWnd) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CThemeNavWnd::ShowPageWindow(HWND hwnd) {
    // Re-showing the current page would hide it at the end, so that case returns early.
    if (hwnd == m_hCurrentPage) return;
    // Layout runs first so that m_rcPageWindow matches the current client size.
    Layout();
    const double s = fw::DpiScale();
    // The unit rectangle times the scale gives pixels: at scale 1.25, x = 164 becomes 205.
    if (hwnd) {
        ::MoveWindow(hwnd, static_cast<int>(std::lround(m_rcPageWindow.X * s)),
                     static_cast<int>(std::lround(m_rcPageWindow.Y * s)),
                     static_cast<int>(std::lround(m_rcPageWindow.Width * s)),
                     static_cast<int>(std::lround(m_rcPageWindow.Height * s)), TRUE);
        ::ShowWindow(hwnd, SW_SHOW);
    }
    // The new page is shown before the old one is hidden. IsWindow guards against an old page that
    // has already been destroyed.
    if (m_hCurrentPage && ::IsWindow(m_hCurrentPage)) ::ShowWindow(m_hCurrentPage, SW_HIDE);
    m_hCurrentPage = hwnd;
    // Focus moves only while the frame is visible.
    if (hwnd && m_hWnd && ::IsWindowVisible(m_hWnd)) ::SetFocus(hwnd);
}

SIZE CThemeNavWnd::ClientUnits() const {
    RECT client{0, 0, 0, 0};
    // Before creation, the size is 0×0, and Layout then produces negative widths.
    if (m_hWnd) ::GetClientRect(m_hWnd, &client);
    const double s = fw::DpiScale();
    // For example, a 1000×750 pixel client at scale 1.25 is 800×600 units.
    return SIZE{static_cast<LONG>(std::lround(client.right / s)), static_cast<LONG>(std::lround(client.bottom / s))};
}

void CThemeNavWnd::Layout() {
    const SIZE c = ClientUnits();
    // B is the top of the footer band: client height minus 50.
    const int B = c.cy - kBand;
    const int navX = 6, navY = 59;
    // W is used as the column width, so the column spans 6 + 130 = 136 units from x = 6.
    const int W = navX + m_nNavWidth;
    m_rcNav = Rect(navX, navY, W, B - 12);
    const int contentX = navX + W + 6;
    // Worked example with an 800×600 unit client: B = 550, the nav column is (6, 59, 136, 538),
    // and the content panel is (148, 56, 646, 538).
    m_rcContent = Rect(contentX, 56, c.cx - contentX - 6, B - 12);
    const int pageX = contentX + 6;
    // In the same example, the page panel is (154, 62, 634, 526).
    m_rcPage = Rect(pageX, m_rcContent.Y + 6, c.cx - pageX - 12, m_rcContent.Height - 12);
    const int H = m_bTitleBand ? 25 : 0;
    m_rcTitleBand = Rect(pageX + 10, m_rcPage.Y + 10, m_rcPage.Width - 20, H);
    // With the band on (H = 25), the band is (164, 72, 614, 25) and the page window is (164, 109,
    // 614, 469). With the band off, the page window starts 25 units higher and is 25 taller.
    m_rcPageWindow = Rect(pageX + 10, m_rcPage.Y + H + 22, m_rcPage.Width - 20, m_rcPage.Height - H - 32);
    for (size_t j = 0; j < m_arrItems.size(); ++j)
        m_arrItems[j].rect = Rect(navX, navY + 12 + static_cast<int>(j) * 56, W, 50);
    // The visible page follows each relayout, for example on WM_SIZE. Negative widths from a tiny
    // client are clamped to 0.
    if (m_hCurrentPage && ::IsWindow(m_hCurrentPage)) {
        const double s = fw::DpiScale();
        ::MoveWindow(m_hCurrentPage, static_cast<int>(std::lround(m_rcPageWindow.X * s)),
                     static_cast<int>(std::lround(m_rcPageWindow.Y * s)),
                     std::max(0, static_cast<int>(std::lround(m_rcPageWindow.Width * s))),
                     std::max(0, static_cast<int>(std::lround(m_rcPageWindow.Height * s))), TRUE);
    }
}

Rect CThemeNavWnd::CaptionButtonRect(int index, bool paintSet) const {
    const SIZE c = ClientUnits();
    // The hit-test set (1) and the paint set (2) may differ in size, so callers must choose the
    // same set as their counterpart.
    const CSkinImage& close = paintSet ? m_imgClose2 : m_imgClose1;
    const CSkinImage& maximise = paintSet ? m_imgMax2 : m_imgMax1;
    const CSkinImage& minimise = paintSet ? m_imgMin2 : m_imgMin1;
    // Buttons run right to left from 10 units inside the right edge. With 30-unit-wide images and
    // cx = 800, close is at x = 760, maximise at 730 and minimise at 700.
    const int closeX = c.cx - UnitW(close) - 10;
    if (index == 0) return Rect(closeX, 5, UnitW(close), UnitH(close));
    const int maxX = closeX - UnitW(maximise);
    if (index == 1) return Rect(maxX, 5, UnitW(maximise), UnitH(maximise));
    return Rect(maxX - UnitW(minimise), 5, UnitW(minimise), UnitH(minimise));
}

int CThemeNavWnd::HitTestClient(POINT client) const {
    const double s = fw::DpiScale();
    // Uses floor, so a pixel is assigned to the unit it starts in. ClientUnits, by contrast,
    // rounds.
    return HitTestUnits(static_cast<int>(std::floor(client.x / s)), static_cast<int>(std::floor(client.y / s)));
}

int CThemeNavWnd::HitTestUnits(int x, int y) const {
    const SIZE c = ClientUnits();
    const bool zoomed = m_hWnd && ::IsZoomed(m_hWnd);
    // Buttons are tested before the resize edges, so the top-right corner area still reaches the
    // close button.
    if (Inside(CaptionButtonRect(0, false), x, y)) return HTCLOSE;
    if (Inside(CaptionButtonRect(1, false), x, y)) return HTMAXBUTTON;
    if (Inside(CaptionButtonRect(2, false), x, y)) return HTMINBUTTON;
    // The top 10 units resize or drag the window: the 20-unit corners resize diagonally, y < 5
    // resizes the top, and the rest drags. Maximised, all resize codes are skipped.
    if (!zoomed && y <= 9) {
        if (x >= c.cx - 20) return HTTOPRIGHT;
        if (x < 20) return HTTOPLEFT;
        if (y < 5) return HTTOP;
        return HTCAPTION;
    }
    // Measured from the bottom edge in both directions, so the last 10 units of the client area
    // resize.
    if (!zoomed && std::abs(y - static_cast<int>(c.cy)) < 10) {
        if (x >= c.cx - 20) return HTBOTTOMRIGHT;
        if (x < 20) return HTBOTTOMLEFT;
        return HTBOTTOM;
    }
    if (!zoomed && x < 10) return HTLEFT;
    if (!zoomed && std::abs(x - static_cast<int>(c.cx)) < 10) return HTRIGHT;
    // Below the 50-unit band, everything is client area; links exist only within the band.
    if (y >= kBand) return HTCLIENT;
    // Caption links: the hit rectangles lie 4 pixels further left for every link after the first.
    int sum = 0;
    for (size_t i = 0; i < m_arrBanners.size(); ++i) {
        const BannerItem& banner = *m_arrBanners[i];
        sum += banner.size.cx + 20 + (i > 0 ? 4 : 0);
        const int left = c.cx - sum;
        // Link ids map to codes from 21 upward. For example, with a first link 40 wide and a
        // second 50 wide, the hit boxes start at cx − 60 and cx − 134, for y from 31 to 49.
        if (x >= left && x < left + banner.size.cx && y >= 31 && y < 50) return kHitLinkBase + banner.nId;
    }
    return HTCAPTION;
}

int CThemeNavWnd::NavItemAt(int x, int y) const {
    // Only x is checked against the column; item rows are then matched by y alone.
    if (x < m_rcNav.X || x >= m_rcNav.X + m_rcNav.Width) return -1;
    for (size_t j = 0; j < m_arrItems.size(); ++j) {
        const Rect& r = m_arrItems[j].rect;
        if (y >= r.Y && y < r.Y + r.Height) return static_cast<int>(j);
    }
    return -1;
}

void CThemeNavWnd::PointToUnits(LPARAM lParam, int& x, int& y) const {
    const double s = fw::DpiScale();
    // The client coordinates are signed and may be negative under capture. floor keeps −0.5 at −1
    // rather than 0.
    x = static_cast<int>(std::floor(GET_X_LPARAM(lParam) / s));
    y = static_cast<int>(std::floor(GET_Y_LPARAM(lParam) / s));
}

void CThemeNavWnd::OnNcMouseMove(int hitCode) {
    bool hoveredBefore = false, hoveredNow = false;
    // Remembers whether any link was lit, so that capture is taken only on the transition to lit.
    for (const auto& banner : m_arrBanners) hoveredBefore = hoveredBefore || banner->bHover;
    for (const auto& banner : m_arrBanners) {
        // Every banner other than the one under the cursor is cleared, so at most one link is lit.
        if (hitCode != kHitLinkBase + banner->nId && hitCode != kHitLinkBase) {
            banner->bHover = 0;
            continue;
        }
        if (hitCode != kHitLinkBase + banner->nId) {
            banner->bHover = 0;
            continue;
        }
        // Help (code 21) always reacts; the other links only while the program is not busy.
        if (hitCode == kHitLinkBase || !IsBusy()) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            banner->bHover = 1;
            hoveredNow = true;
            break;
        }
    }
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    // Capture routes later moves and the click to WM_MOUSEMOVE and WM_LBUTTONDOWN, which handle
    // leaving and clicking the link.
    if (!hoveredBefore && hoveredNow) ::SetCapture(m_hWnd);
}

void CThemeNavWnd::OnClientMouseMove(int x, int y) {
    bool anyHovered = false;
    for (const auto& banner : m_arrBanners) anyHovered = anyHovered || banner->bHover;
    if (anyHovered) {
        // While the link holds the capture, moves over it keep it lit; leaving it lets it go.
        const int code = HitTestUnits(x, y);
        bool stillOver = false;
        for (const auto& banner : m_arrBanners)
            if (banner->bHover && code == kHitLinkBase + banner->nId) stillOver = true;
        if (stillOver) return;
        // All links are cleared, the arrow cursor is restored and capture is released together, so
        // no link stays lit without capture.
        for (const auto& banner : m_arrBanners) banner->bHover = 0;
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        if (::GetCapture() == m_hWnd) ::ReleaseCapture();
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    if (m_bNavEnabled) {
        const int item = NavItemAt(x, y);
        // A move from one item to the next shows at once; the timer only notices the cursor leaving.
        if (item >= 0 && item != m_nHovered) {
            m_nHovered = item;
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
        }
        if (item >= 0 && !m_bTracking) {
            m_bTracking = true;
            // The timer callback keeps polling until the cursor leaves the items.
            SetTimer(kNavHoverTimer, 100, [this] { OnHoverTick(); });
        }
    }
}

void CThemeNavWnd::OnHoverTick() {
    if (!m_bTracking) return;
    // GetMessagePos gives the screen position of the last message, so this works with no mouse
    // message arriving.
    const DWORD pos = ::GetMessagePos();
    POINT point{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    ::ScreenToClient(m_hWnd, &point);
    const double s = fw::DpiScale();
    // While navigation is disabled, this counts as leaving, which clears the hover and stops the
    // timer.
    const int item = m_bNavEnabled ? NavItemAt(static_cast<int>(std::floor(point.x / s)),
                                               static_cast<int>(std::floor(point.y / s)))
                                   : -1;
    if (item != m_nHovered) {
        m_nHovered = item;
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    if (item < 0) {
        m_bTracking = false;
        KillTimer(kNavHoverTimer);
    }
}

void CThemeNavWnd::OnClientLButtonDown(int x, int y) {
    // Recorded before any early return; OnClientLButtonUp needs it to check that press and release
    // hit the same item.
    m_ptPress = POINT{x, y};
    const bool held = ::GetCapture() == m_hWnd;
    ::SetCapture(m_hWnd);
    // Acts only when the window already held capture, which a lit link takes. Otherwise the
    // capture just set is released and the press is only recorded.
    if (!held) {
        ::ReleaseCapture();
        return;
    }
    const int code = HitTestUnits(x, y);
    for (const auto& banner : m_arrBanners) banner->bHover = 0;
    ::ReleaseCapture();
    // The help banner has id 0, so the loop below also matches it and, when not busy,
    // OnBannerClick(0) follows OnHelp.
    if (code == kHitLinkBase) OnHelp();
    for (const auto& banner : m_arrBanners) {
        if (kHitLinkBase + banner->nId == code && !IsBusy()) OnBannerClick(code - kHitLinkBase);
    }
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CThemeNavWnd::OnClientLButtonUp(int x, int y) {
    if (!m_bNavEnabled) return;
    const int item = NavItemAt(x, y);
    if (item < 0) return;
    const Rect& r = m_arrItems[item].rect;
    // Both press and release must fall in the same item's row and within the column, so dragging
    // from one item to another selects nothing.
    if (m_ptPress.y >= r.Y && m_ptPress.y < r.Y + r.Height && m_ptPress.x >= m_rcNav.X &&
        m_ptPress.x < m_rcNav.X + m_rcNav.Width) {
        // Passes the item's own subtitle1, since SelectNavItem otherwise takes it from the caller.
        SelectNavItem(item, -1, m_arrItems[item].strSubtitle1);
        Layout();
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

bool CThemeNavWnd::PreTranslateMessage(MSG& msg) {
    // The page sees its messages first; the frame's own handling only when the page declines.
    if (m_hCurrentPage && ::IsWindow(m_hCurrentPage)) {
        // The page may be wrapped as a plain window or as a dialog, so each lookup is tried in
        // turn.
        if (fw::CWindow* page = fw::CWindow::FromHandle(m_hCurrentPage)) {
            if (page->PreTranslateMessage(msg)) return true;
        } else if (fw::CDialogBase* dialog = fw::CDialogBase::FromHandle(m_hCurrentPage)) {
            if (dialog->PreTranslateMessage(msg)) return true;
        }
    }
    // Reached when there is no page, or when the page does not consume the message.
    return CWindow::PreTranslateMessage(msg);
}

// ---- painting ----

void CThemeNavWnd::Paint(HDC target) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const Color frameBackground = Theme().m_clrFrameBackground;
    // The off-screen buffer starts filled with the theme's frame background; the colour's alpha is
    // dropped.
    CMemDC memory(target, RGB(frameBackground.GetR(), frameBackground.GetG(), frameBackground.GetB()), &client);
    Graphics g(memory.GetSafeHdc());
    const float s = static_cast<float>(fw::DpiScale());
    // From here on, every coordinate and font size is in units.
    g.ScaleTransform(s, s);
    g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(PixelOffsetModeHalf);
    const SIZE c = ClientUnits();
    const int B = c.cy - kBand;

    // The negative offset shifts the background image left by the column width plus 12, and up by
    // 6.
    DrawNatural(g, m_imgBackground, -(m_nNavWidth + 12), -6);
    if (m_imgBannerStretch) {
        const Bitmap* image = m_imgBannerStretch.get();
        // The source rectangle leaves out the rightmost 5 pixels (10 for a double-size image), and
        // the rest is stretched across the full band. max(1, …) keeps a narrow image from giving a
        // zero source width.
        const int sw = static_cast<int>(const_cast<Bitmap*>(image)->GetWidth()) -
                       (m_imgBannerStretch.IsDouble() ? 10 : 5);
        const int sh = static_cast<int>(const_cast<Bitmap*>(image)->GetHeight());
        g.DrawImage(m_imgBannerStretch.get(), Rect(0, 0, c.cx, kBand), 0, 0, std::max(1, sw), sh, UnitPixel);
    }
    // Centred horizontally, then moved 70 units right.
    if (m_imgLogo) DrawNatural(g, m_imgLogo, (c.cx - UnitW(m_imgLogo)) / 2 + 70, 0);

    // Caption buttons (the second set) and links.
    for (int i = 0; i < 3; ++i) {
        const CSkinImage& image = i == 0 ? m_imgClose2 : (i == 1 ? m_imgMax2 : m_imgMin2);
        const Rect r = CaptionButtonRect(i, true);
        DrawNatural(g, image, r.X, r.Y);
    }
    DrawCaptionLinks(g, c.cx);
    DrawNatural(g, m_imgTopLogo, 44, 3);

    // Smoothing is turned on only for the rounded shapes that follow.
    g.SetSmoothingMode(SmoothingModeHighQuality);
    DrawNavItems(g);
    // Drawn in order, so the page panel lies on the content panel and the title band lies on both.
    FillRoundRect(&g, m_rcContent, 20.0f, Theme().m_pContentPanelBrush.get(), kCornersAll);
    FillRoundRect(&g, m_rcPage, 20.0f, Theme().m_pPageBackgroundBrush.get(), kCornersAll);
    if (m_bTitleBand) DrawTitleBand(g);
    // Placed relative to B, the top of the footer band, so it follows the window's height.
    if (m_imgPoweredBy) DrawNatural(g, m_imgPoweredBy, 8, B - UnitH(m_imgPoweredBy) + 25);
}

void CThemeNavWnd::DrawNavItems(Graphics& g) {
    const Brush* textBrush = m_bNavEnabled ? Theme().m_pNavTextEnabled.get() : Theme().m_pNavTextDisabled.get();
    for (size_t j = 0; j < m_arrItems.size(); ++j) {
        const NavItem& item = m_arrItems[j];
        const Rect& r = item.rect;
        // Selected wins over hovered, and hovered wins over normal.
        const CSkinImage& background = static_cast<int>(j) == m_nSelected
                                           ? m_imgNavActive
                                           : (static_cast<int>(j) == m_nHovered ? m_imgNavOver : m_imgNavNormal);
        DrawNatural(g, background, r.X, r.Y);
        RectF text(static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                   static_cast<REAL>(r.Height));
        if (item.icon) {
            const int w = std::min(UnitW(item.icon), 44), h = std::min(UnitH(item.icon), 44);
            // The x position is r.Width − w, not r.X plus that. With the column (6, …, 136) and a
            // 44-unit icon, x = 92.
            const RectF dest(static_cast<REAL>(r.Width - w), static_cast<REAL>(r.Y + (r.Height - h) / 2),
                             static_cast<REAL>(w), static_cast<REAL>(h));
            // A disabled column draws icons at 75% opacity.
            DrawImageAlpha(&g, item.icon.get(), dest, m_bNavEnabled ? 1.0f : 0.75f);
        } else {
            // Without an icon, the text is inset 10 units on each side.
            text.X = static_cast<REAL>(r.X + 10);
            text.Width = static_cast<REAL>(r.Width - 20);
        }
        // Both cases then shift 5 units right without narrowing the box.
        text.X += 5;
        DrawTextInRect(&g, text, item.strCaption, m_fontNav.get(), textBrush, 0, 1, false, false,
                       StringFormatFlagsNoWrap);
    }
}

void CThemeNavWnd::DrawCaptionLinks(Graphics& g, int clientRight) {
    int sum = 0;
    const Brush* disabled = Theme().m_pNavTextDisabled.get();
    for (size_t i = 0; i < m_arrBanners.size(); ++i) {
        const BannerItem& banner = *m_arrBanners[i];
        // previousLeft is the left edge of the link drawn just before, or the client's right edge
        // for the first link.
        const int previousLeft = clientRight - sum;
        sum += banner.size.cx + 20;
        // Links are laid out right to left with 20 units between them. With widths 40 and 50, they
        // start at cx − 60 and cx − 130.
        const RectF rect(static_cast<REAL>(clientRight - sum), 30.0f, static_cast<REAL>(banner.size.cx), 19.0f);
        const Brush* brush = banner.bHover ? Theme().m_pNavTextEnabled.get() : Theme().m_pAccentBrush.get();
        // The first link (help) keeps its colours while navigation is disabled.
        if (!m_bNavEnabled && i > 0) brush = disabled;
        // A lit link is white: it sits on an accent-coloured pill so it reads on the light header.
        if (banner.bHover && brush != disabled) {
            const RectF pill(rect.X - 5.0f, rect.Y, rect.Width + 10.0f, rect.Height);
            FillRoundRect(&g, pill, 8.0f, Theme().m_pAccentBrush.get(), kCornersAll);
        }
        DrawTextInRect(&g, rect, banner.strText, m_fontNormal.get(), brush, 2, 1);
        if (i > 0) {
            // The separator ends at the left edge of the link drawn before.
            // The glyph is wider than its 4-pixel box with GDI+'s padding: centred on the box.
            if (m_fontNormal) {
                const RectF size = MeasureIn(g, L"|", m_fontNormal.get());
                // In the example above, the separator is centred at cx − 62, between the two
                // links.
                const PointF origin(previousLeft - 2 - size.Width / 2, 30 + (19 - size.Height) / 2);
                g.DrawString(L"|", 1, m_fontNormal.get(), origin, Theme().m_pAccentBrush.get());
            }
        }
    }
}

void CThemeNavWnd::DrawTitleBand(Graphics& g) {
    const Rect& T = m_rcTitleBand;
    SolidBrush accent(Theme().m_clrAccent), rule(Theme().m_clrTitleRule);
    g.FillRectangle(&accent, T.X, T.Y + T.Height - 8, T.Width - 4, 1);
    g.FillRectangle(&rule, T.X + 2, T.Y + T.Height - 4, T.Width - 4, 2);
    const RectF measured = MeasureIn(g, m_strTitle, m_fontTitle.get());
    RectF titleRect;
    if (m_pTitleIcon && *m_pTitleIcon) {
        // The 40×40 icon starts 10 units above the band and overhangs it; the title then starts 52
        // units in.
        g.DrawImage(m_pTitleIcon->get(), T.X + 6, T.Y - 10, 40, 40);
        titleRect = RectF(static_cast<REAL>(T.X + 52), static_cast<REAL>(T.Y - 5), measured.Width + 1,
                          static_cast<REAL>(T.Height));
    } else {
        // Without an icon, the title starts at the measured padding offset; 1 is added to the
        // width so that trimming does not cut the last glyph.
        titleRect = RectF(static_cast<REAL>(T.X) + measured.X, static_cast<REAL>(T.Y - 5), measured.Width + 1,
                          static_cast<REAL>(T.Height));
    }
    DrawTextInRect(&g, titleRect, m_strTitle, m_fontTitle.get(), Theme().m_pTitleBrush.get(), 0, 2);
    if (!m_strSubtitle1.empty()) {
        // Measured in the font it is drawn in, so that the bold text ends 10 pixels inside the band.
        const RectF width = MeasureIn(g, m_strSubtitle1, m_fontSubtitle.get());
        // Right-aligned: for example, with T from x = 164 and 614 wide and text 120 wide, the text
        // starts at 648, leaving 10 units before the band's right edge at 778.
        const RectF rect(T.X + T.Width - width.Width - 10, static_cast<REAL>(T.Y - 5), static_cast<REAL>(T.Width),
                         static_cast<REAL>(T.Height - 2));
        const TextRenderingHint hint = g.GetTextRenderingHint();
        g.SetTextRenderingHint(TextRenderingHintAntiAliasGridFit);
        DrawTextInRect(&g, rect, m_strSubtitle1, m_fontSubtitle.get(), Theme().m_clrSubtitle, 0, 2, false, true);
        // The caller's hint is restored, so later text is unaffected.
        g.SetTextRenderingHint(hint);
    }
    if (!m_strSubtitle2.empty()) {
        const RectF width = MeasureIn(g, m_strSubtitle2, m_fontSmall.get());
        // The second subtitle sits at the band's bottom rule, right-aligned 4 units from the edge.
        const RectF rect(T.X + T.Width - width.Width - 4, static_cast<REAL>(T.Y + T.Height - 4),
                         static_cast<REAL>(T.Width), static_cast<REAL>(T.Height));
        DrawTextInRect(&g, rect, m_strSubtitle2, m_fontSmall.get(), Theme().m_clrSubtitle2, 0, 0);
    }
}

LRESULT CThemeNavWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // Returning -1 from WM_CREATE makes window creation fail.
            if (OnCreate(reinterpret_cast<const CREATESTRUCTW*>(lParam)) != 0) return -1;
            // Gives the rectangles values before the first paint or the first page placement.
            Layout();
            return 0;
        case WM_NCCALCSIZE:
            // The frame paints its own chrome: the client area is the whole window (the rectangle
            // handed in, unchanged, in both forms of the message). Maximised, the system puts the
            // sizing border off the screen; the client area keeps to the monitor's work area.
            if (::IsZoomed(m_hWnd)) {
                RECT* rect = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                                    : reinterpret_cast<RECT*>(lParam);
                MONITORINFO monitor{};
                monitor.cbSize = sizeof monitor;
                if (rect && ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
                    RECT inside{};
                    if (::IntersectRect(&inside, rect, &monitor.rcWork)) *rect = inside;
                }
            }
            return 0;
        // The system frame is never drawn.
        case WM_NCPAINT: return 0;
        // Activation goes ahead without the default caption redraw.
        case WM_NCACTIVATE: return TRUE;
        case WM_NCHITTEST: {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ScreenToClient(m_hWnd, &point);
            // The code is computed in units; link codes above the standard ones reach
            // WM_NCLBUTTONDOWN and WM_NCMOUSEMOVE as wParam.
            return HitTestClient(point);
        }
        case WM_NCLBUTTONDOWN:
            switch (wParam) {
                // Caption buttons act on press, not on release.
                case HTMINBUTTON: ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); return 0;
                case HTMAXBUTTON:
                    ::SendMessageW(m_hWnd, WM_SYSCOMMAND, ::IsZoomed(m_hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
                    return 0;
                case HTCLOSE: ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0); return 0;
                default: break;
            }
            // Link presses are swallowed here; a lit link holds capture, so its click arrives as
            // WM_LBUTTONDOWN.
            if (static_cast<int>(wParam) >= kHitLinkBase) return 0;
            break;
        // Falls through to default handling after the link hover update, so the cursor and other
        // nonclient behaviour still get their default processing.
        case WM_NCMOUSEMOVE: OnNcMouseMove(static_cast<int>(wParam)); break;
        case WM_MOUSEMOVE: {
            int x = 0, y = 0;
            PointToUnits(lParam, x, y);
            OnClientMouseMove(x, y);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            int x = 0, y = 0;
            PointToUnits(lParam, x, y);
            OnClientLButtonDown(x, y);
            return 0;
        }
        case WM_LBUTTONUP: {
            int x = 0, y = 0;
            PointToUnits(lParam, x, y);
            OnClientLButtonUp(x, y);
            return 0;
        }
        case WM_SIZE:
            Layout();
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            break;
        // Not forwarded; ShowPageWindow gives focus to the page instead.
        case WM_SETFOCUS: return 0;
        case WM_ERASEBKGND: return 1;  // everything is painted off-screen in one go
        case WM_PAINT: {
            const fw::CPaintDC dc(m_hWnd);
            if (dc.get()) Paint(dc.get());
            return 0;
        }
        case WM_PRINTCLIENT:
            // The caller's DC is painted directly, with no BeginPaint.
            Paint(reinterpret_cast<HDC>(wParam));
            return 0;
        default: break;
    }
    return CWindow::WindowProc(message, wParam, lParam);
}
