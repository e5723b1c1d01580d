#pragma once
// The themed navigation frame: a window without system chrome that paints its own caption band,
// caption buttons, caption links ("Help", "Options"), a column of navigation items and a rounded
// content panel in which exactly one page window is visible at a time. The main frame derives
// from it.
//
// Geometry is kept in 96-DPI units and scaled to the screen when painting; mouse points are
// scaled back, so hit-testing works in the same units at every DPI.
#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "framework/Window.h"
#include "uikit/GdiPlusInc.h"
#include "uikit/SkinImage.h"

// Hit-test codes of caption links: kHitLinkBase + the banner's id.
constexpr int kHitLinkBase = 21;
constexpr UINT_PTR kNavHoverTimer = 430;

struct NavItem {
    std::wstring strCaption;
    CSkinImage icon;
    HWND hPage = nullptr;
    int nValue = 0;
    std::wstring strSubtitle1;
    std::wstring strSubtitle2;
    int bTitleBand = 0;
    Gdiplus::Rect rect;  // layout units
};

struct BannerItem {
    int nId = 0;
    std::wstring strText;
    SIZE size{0, 0};  // layout units
    BYTE bHover = 0;
};

class CThemeNavWnd : public fw::CWindow {
public:
    static constexpr int kNavWidth = 130;

    CThemeNavWnd(std::wstring logoPath, UINT helpTextId);
    ~CThemeNavWnd() override;

    // Creates a frame window of the toolkit's class (tests and simple hosts; the main frame may
    // create its own and call OnCreate from its WM_CREATE).
    bool CreateFrame(const wchar_t* title, DWORD style, int x, int y, int width, int height);

    // Loads the images; 0 on success, -1 when the window could not be created.
    virtual int OnCreate(const CREATESTRUCTW* createStruct);
    // A navigation item whose texts come from the string table.
    struct NavItemArgs {
        UINT captionTextId = 0;
        std::wstring iconPath;
        HWND pageWnd = nullptr;
        int value = 0;              // kept for the owner, not read by the frame
        int subtitle1TextId = -1;   // -1: no subtitle
        int subtitle2TextId = -1;
        int titleBand = 0;          // non-zero: the title band shows above the page
    };
    void AddNavItem(const NavItemArgs& args);
    // Same with texts given directly (pages of tests and the gallery).
    struct NavItemTextArgs {
        std::wstring caption;
        std::wstring iconPath;
        HWND pageWnd = nullptr;
        int value = 0;
        std::wstring subtitle1;
        std::wstring subtitle2;
        int titleBand = 0;
    };
    void AddNavItemText(const NavItemTextArgs& args);
    void AddBanner(int id, UINT textId);
    void AddBannerText(int id, const std::wstring& text);
    void SelectNavItem(int item, int subItem, const std::wstring& subtitle1);
    void ShowPage(HWND pageWnd, const std::wstring& title, const CSkinImage* titleIcon, const std::wstring& text1,
                  const std::wstring& text2);
    void EnableNav(bool enable);

    // Pure in the navigation model: after every selection.
    virtual void OnNavSelChanged(int item, int subItem, HWND pageWnd) = 0;
    virtual bool CanSelectNav(int item, int subItem);
    virtual void OnHelp() = 0;
    virtual void OnBannerClick(int id);
    virtual bool IsBusy() = 0;

    bool PreTranslateMessage(MSG& msg) override;

    // State for pages and tests.
    int GetSelectedItem() const { return m_nSelected; }
    int GetHoveredItem() const { return m_nHovered; }
    bool IsNavEnabled() const { return m_bNavEnabled; }
    HWND GetCurrentPage() const { return m_hCurrentPage; }
    const std::deque<NavItem>& NavItems() const { return m_arrItems; }
    const std::vector<std::unique_ptr<BannerItem>>& Banners() const { return m_arrBanners; }
    const std::wstring& GetTitle() const { return m_strTitle; }
    // The hit-test code of a point in client pixels.
    int HitTestClient(POINT client) const;
    // Layout rectangles in units (x, y, width, height).
    Gdiplus::Rect PageWindowRect() const { return m_rcPageWindow; }
    Gdiplus::Rect TitleBandRect() const { return m_rcTitleBand; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Layout();
    void Paint(HDC dc);
    int HitTestUnits(int x, int y) const;

private:
    SIZE ClientUnits() const;
    int NavItemAt(int x, int y) const;
    void ShowPageWindow(HWND hwnd);
    void OnNcMouseMove(int hitCode);
    void OnClientMouseMove(int x, int y);
    void OnClientLButtonDown(int x, int y);
    void OnClientLButtonUp(int x, int y);
    void OnHoverTick();
    void PointToUnits(LPARAM lParam, int& x, int& y) const;
    Gdiplus::Rect CaptionButtonRect(int index, bool paintSet) const;  // 0 close, 1 maximise, 2 minimise
    void DrawNavItems(Gdiplus::Graphics& g);
    void DrawCaptionLinks(Gdiplus::Graphics& g, int clientRight);
    void DrawTitleBand(Gdiplus::Graphics& g);
    void RedrawNow();

    std::deque<NavItem> m_arrItems;  // a deque: the title icon points into it while items are added
    int m_nSelected = -1;
    int m_nHovered = -1;
    bool m_bNavEnabled = true;
    HWND m_hCurrentPage = nullptr;
    POINT m_ptPress{-1, -1};
    std::vector<std::unique_ptr<BannerItem>> m_arrBanners;
    int m_nNavWidth = kNavWidth;
    std::wstring m_strTitle;
    const CSkinImage* m_pTitleIcon = nullptr;  // the selected item's icon or one ShowPage gave
    std::wstring m_strSubtitle1;
    std::wstring m_strSubtitle2;
    int m_bTitleBand = 0;
    bool m_bTracking = false;
    Gdiplus::Rect m_rcNav, m_rcContent, m_rcPage, m_rcTitleBand, m_rcPageWindow;
    std::wstring m_strLogoPath;

    CSkinImage m_imgBackground, m_imgLogoTop, m_imgPoweredBy, m_imgTopLogo, m_imgBannerStretch;
    CSkinImage m_imgNavNormal, m_imgNavActive, m_imgNavOver;
    CSkinImage m_imgClose1, m_imgMax1, m_imgMin1, m_imgClose2, m_imgMax2, m_imgMin2;
    CSkinImage m_imgLogo;
    // Theme fonts in layout units (painting scales them back to the screen).
    std::unique_ptr<Gdiplus::Font> m_fontNav, m_fontTitle, m_fontNormal, m_fontSubtitle, m_fontSmall, m_fontBanner;
};
