#pragma once
// Extension details: information on the extensions the user chose, one after another.
//
// The page shows the extension information service's page of each extension in the web browser
// control when one can be hosted. Where it cannot (the control cannot be created, or writes no
// document, as under Wine without an HTML engine), the user is told once and the page shows the
// same information natively: the
// extension, its category, what was wrong and what the repair did, the programs its Open-With
// lists offer, and a link that opens the service's page in the default browser.
#include <functional>
#include <string>
#include <vector>

#include "assoc/FileExtension.h"
#include "ui/HtmlCtrl.h"
#include "ui/Page.h"
#include "ui/res/FixPages_rc.h"
#include "uikit/GdiPlusInc.h"
#include "uikit/GlassButton.h"
#include "uikit/LinkField.h"
#include "win/UniqueHandle.h"

class CExtPage : public CKVPage {
public:
    CExtPage() : CKVPage(IDD_EXT_DETAILS) {}
    // The extensions to show, in order; called before the frame shows the page.
    void Load(const std::vector<IFileExtension*>& extensions);
    void OnPageShown() override;

    // Opens an address in the default browser; replaceable so tests see the address instead.
    using UrlOpener = std::function<bool(HWND owner, const std::wstring& url)>;
    void SetUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

    int CurrentIndex() const { return m_nIndex; }
    size_t ExtensionCount() const { return m_arrExtensions.size(); }
    const std::wstring& LastUrl() const { return m_strLastUrl; }
    bool HasBrowser() const { return m_bBrowser; }
    // The link of the native form.
    HWND LinkWindow() const { return m_link.m_hWnd; }
    CHtmlCtrl& Browser() { return m_browser; }
    // The browser's commands: {"retry", ID_EXT_RETRY}.
    static const HtmlCommand* BrowserCommands();

    // The local page shown when the service cannot be reached, below the program's folder.
    static constexpr const wchar_t* kErrorPage = L"\\html\\error_connect.html";

    // Texts of the native form for one extension (what was wrong, what the repair did, programs).
    static std::wstring ProblemText(const IFileExtension& extension);
    static std::wstring RepairText(const IFileExtension& extension);
    static std::vector<std::wstring> OpenWithPrograms(const IFileExtension& extension);
    // The service's address for the extension, with the product's vendor and language.
    static std::wstring LookupUrl(const IFileExtension& extension);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    void OnCancel() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void Layout() override;
    // True when this call brought the browser up (it then shows the loading document).
    bool EnsureBrowser();
    bool CreateBrowser();
    void OnBrowserNavigateError(WPARAM wParam);
    void ShowItem(int index);
    void ShowNative(const IFileExtension& extension);
    void SetNativeFormVisible(bool visible);
    void Next();
    void Back();
    void Retry();
    void OpenLink();
    void TellBrowserMissing();

    std::vector<IFileExtension*> m_arrExtensions;
    int m_nIndex = 0;
    std::wstring m_strLastUrl;
    bool m_bBrowser = false;
    bool m_bBrowserTried = false;  // creation is tried once, when the page is first needed
    bool m_bBrowserFailureTold = false;
    CGlassButton m_back, m_next, m_cancel;
    CLinkField m_link;
    CHtmlCtrl m_browser;
    bool m_bShowingErrorPage = false;
    win::UniqueGdiObject m_titleFont;
    UrlOpener m_urlOpener;
};
