#pragma once
// The web browser control as a child control of a page.
//
// The control is a window of its own that hosts the browser object in place: a small COM site
// (client site, in-place site and frame, the document host's UI handler, the browser's event
// sink) lives beside the window and holds only a pointer back to it, which teardown clears, so a
// late call of the browser never reaches a control that is gone. Addresses that begin with "app:"
// are commands of the program: they are not navigated, and every matching entry of the command
// table posts WM_COMMAND with its id to the parent. A finished document and a failed navigation
// are sent to the parent as WM_HTML_DOCUMENT_COMPLETE and WM_HTML_NAVIGATE_ERROR.
#include <windows.h>

#include <exdisp.h>
#include <mshtml.h>
#include <oleidl.h>

#include <string>

#include "framework/Window.h"
#include "ui/HtmlCommands.h"
#include "win/AppMessages.h"  // WM_HTML_DOCUMENT_COMPLETE, WM_HTML_NAVIGATE_ERROR
#include "win/ComPtr.h"

struct HtmlNavigateError {
    std::wstring url;
    std::wstring frame;
    long status = 0;
    bool topLevel = true;  // the error is the whole page's, not one of its frames'
};

class CHtmlSite;

// What the browser may do with an address it is about to show. The program's own pages (those it
// asks the control to show) and about:blank are shown; with an allowed host, only that host's pages
// over https are shown inside the program, and other web addresses go to the user's browser;
// every other kind of address (file:, other schemes) is refused. Without an allowed host, web
// pages are shown as before.
enum class HtmlNavigation { Show, Refuse, OpenInShell };
HtmlNavigation DecideNavigation(const std::wstring& url, const std::wstring& allowedHost);

class CHtmlCtrl : public fw::CWindow {
public:
    CHtmlCtrl();
    ~CHtmlCtrl() override;

    // Creates the control window and the browser in it; false (and no window) when the browser
    // cannot be created or activated.
    bool Create(HWND parent, const RECT& rect, int id);
    // The control window alone, without a browser (the browser is created by CreateBrowser).
    bool CreateHostWindow(HWND parent, const RECT& rect, int id);
    bool CreateBrowser();
    bool HasBrowser() const { return static_cast<bool>(m_browser); }
    // Lets the browser go and destroys the window.
    void Destroy();

    // The table is kept by pointer: it must outlive the control (a static table).
    void SetCommandTable(const HtmlCommand* table) { m_pCommands = table; }
    void SetContextMenuSuppressed(bool suppress) { m_bSuppressContextMenu = suppress; }
    bool IsContextMenuSuppressed() const { return m_bSuppressContextMenu; }
    // The one host whose pages the browser may show (see DecideNavigation).
    void SetAllowedHost(const std::wstring& host) { m_strAllowedHost = host; }

    bool Navigate(const std::wstring& url);
    bool Refresh();
    // Navigates to about:blank and writes the loading document into it; false when there is no
    // browser or no document to write into.
    bool ShowLoadingDocument();

    // The browser's event sink (DWebBrowserEvents2 through IDispatch). The browser calls it; a
    // test may call it too.
    IDispatch* EventSink() const;

    // The browser's navigation events, as the sink hands them on. BeforeNavigate2 answers whether
    // to cancel the navigation.
    bool OnBeforeNavigate(const std::wstring& url);
    // A new window or a download the page asks for: never inside the program. A new window's
    // web address goes to the user's browser.
    void OnNewWindow(const std::wstring& url);
    void OnDocumentComplete(const std::wstring& url);
    void OnNavigateError(const HtmlNavigateError& error);

    bool PreTranslateMessage(MSG& msg) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CHtmlSite;
    bool IsSwallowed(UINT message) const;
    bool WriteDocument(const std::wstring& html);
    void ReleaseBrowser();
    void ResizeBrowser();

    CHtmlSite* m_pSite = nullptr;  // one reference, released in the destructor
    win::ComPtr<IOleObject> m_oleObject;
    win::ComPtr<IWebBrowser2> m_browser;
    win::ComPtr<IOleInPlaceActiveObject> m_activeObject;
    win::ComPtr<IConnectionPoint> m_eventPoint;
    DWORD m_dwEventCookie = 0;
    const HtmlCommand* m_pCommands = nullptr;
    bool m_bSuppressContextMenu = true;
    std::wstring m_strAllowedHost;
    bool m_bOwnNavigation = false;  // inside Navigate: the address is the program's own choice
};
