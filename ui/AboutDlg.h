#pragma once
// About: product name and version, update commands, support links.
#include <functional>
#include <string>

#include "ui/Page.h"
#include "ui/res/FixPages_rc.h"
#include "uikit/GlassButton.h"
#include "uikit/LinkField.h"
#include "uikit/SkinImage.h"
#include "win/UniqueHandle.h"

class CAboutDlg : public CKVPage {
public:
    CAboutDlg() : CKVPage(IDD_ABOUT) {}

    // Where the update library is loaded from (the common program files' Velmora folder unless
    // replaced, as tests do).
    void SetUpdateLibraryPath(std::wstring path) { m_strLibraryPath = std::move(path); }
    // Opens an address in the default browser; replaceable so tests see the address instead.
    using UrlOpener = std::function<bool(HWND owner, const std::wstring& url)>;
    void SetUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }
    HWND LinkWindow() const { return m_link.m_hWnd; }

    // The maker's pages the page opens.
    static std::wstring SupportUrl();
    static std::wstring WebSiteUrl();

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void Layout() override;
    void Paint(HDC dc, const RECT& client) override;
    std::wstring LibraryPath() const;
    void CheckForUpdates();
    void UpdateOptions();
    void Open(const std::wstring& url);

    CGlassButton m_checkForUpdates, m_updateOptions, m_techSupport;
    CLinkField m_link;
    CSkinImage m_logo;
    win::UniqueGdiObject m_nameFont;
    std::wstring m_strLibraryPath;
    UrlOpener m_urlOpener;
};
