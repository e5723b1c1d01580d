// The browser control of the extension details page, as far as it works without an HTML engine:
// the "app:" commands, the loading document, the browser's navigation events handed to its sink,
// the right-button and context-menu swallowing, and the page's native form when no browser can be
// created (as here: the test prefix has no HTML engine), page after page without leaks.
#include <gtest/gtest.h>

#include <windows.h>

#include <exdispid.h>
#include <oleauto.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/Dialog.h"
#include "tests/support/UiHarness.h"
#include "ui/ExtPage.h"
#include "ui/HtmlCommands.h"
#include "ui/HtmlCtrl.h"
#include "win/Strings.h"

namespace ui = kvtest::ui;

namespace {

// ---- commands and the loading document (no COM) ----

TEST(HtmlCommands, AppAddressesFindEveryEntryOfTheirNameInAnyCase) {
    const HtmlCommand table[] = {{L"retry", 1801}, {L"home", 1802}, {L"RETRY", 1803}, {L"retry2", 1804}, {nullptr, 0}};
    const struct {
        const wchar_t* url;
        std::vector<UINT> commands;
    } cases[] = {
        {L"app:retry", {1801, 1803}},   // several entries of one name: each, in table order
        {L"APP:Retry", {1801, 1803}},   // prefix and name in any case
        {L"aPp:HOME", {1802}},
        {L"app:retry2", {1804}},        // whole names only
        {L"app:retr", {}},
        {L"app:retry ", {}},
        {L"app:retry/", {}},
        {L"app:unknown", {}},
        {L"app:", {}},
        {L"app", {}},
        {L"", {}},
        {L"http://example.com/app:retry", {}},  // the prefix must begin the address
        {L" app:retry", {}},
        {L"about:blank", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(FindAppCommands(table, c.url), c.commands) << c.url;
    EXPECT_TRUE(FindAppCommands(nullptr, L"app:retry").empty());

    EXPECT_TRUE(IsAppCommandUrl(L"app:unknown"));
    EXPECT_TRUE(IsAppCommandUrl(L"APP:"));
    EXPECT_FALSE(IsAppCommandUrl(L"ap:retry"));
    EXPECT_FALSE(IsAppCommandUrl(L"file:///c:/app:retry"));

    // The details page's own table: the error page's retry link and nothing else.
    EXPECT_EQ(FindAppCommands(CExtPage::BrowserCommands(), L"app:Retry"), std::vector<UINT>{1801});
    EXPECT_TRUE(FindAppCommands(CExtPage::BrowserCommands(), L"app:home").empty());
}

TEST(HtmlCommands, LoadingDocumentIsTheGreyBorderlessPageWithItsOneCell) {
    const std::wstring html = LoadingDocumentHtml();
    auto count = [&html](const std::wstring& part) {
        size_t n = 0;
        for (size_t at = html.find(part); at != std::wstring::npos; at = html.find(part, at + part.size())) ++n;
        return n;
    };
    EXPECT_EQ(count(L"Loading...&nbsp; Please wait."), 1u);  // both blanks survive HTML's collapsing
    EXPECT_EQ(count(L"<table width=\"100%\""), 1u);
    EXPECT_EQ(count(L"<td>"), 1u);
    for (const wchar_t* part : {L"margin:0", L"padding:0", L"border:0", L"overflow:hidden", L"scroll=\"no\"",
                                L"background-color:#F5F5F5", L"font-family:Verdana,Arial,sans-serif",
                                L"font-size:10px", L"font-size:12px"})
        EXPECT_EQ(count(part) > 0, true) << part;
    EXPECT_EQ(html.rfind(L"</html>"), html.size() - 7);
}

// ---- the control window and its event sink ----

// A parent window that records what the control sends and posts to it.
struct ParentLog {
    std::vector<UINT> commands;
    int contextMenus = 0;
    std::vector<std::wstring> completed;
    std::vector<std::wstring> errors;
};
ParentLog* g_log = nullptr;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_log) {
        switch (message) {
        case WM_COMMAND: g_log->commands.push_back(LOWORD(wParam)); return 0;
        case WM_CONTEXTMENU: ++g_log->contextMenus; return 0;
        case WM_HTML_DOCUMENT_COMPLETE:
            g_log->completed.push_back(reinterpret_cast<const wchar_t*>(wParam));
            return 0;
        case WM_HTML_NAVIGATE_ERROR:
            g_log->errors.push_back(reinterpret_cast<const HtmlNavigateError*>(wParam)->url);
            return 0;
        default: break;
        }
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

class HtmlControl : public testing::Test {
protected:
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &ParentProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvHtmlCtrlTestParent";
        ::RegisterClassExW(&wc);
        m_parent = ::CreateWindowExW(0, wc.lpszClassName, L"parent", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                     400, 300, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_TRUE(m_parent);
        g_log = &m_log;
        m_control = std::make_unique<CHtmlCtrl>();
        ASSERT_TRUE(m_control->CreateHostWindow(m_parent, RECT{10, 10, 390, 290}, IDC_EXT_BROWSER));
        m_control->SetCommandTable(CExtPage::BrowserCommands());
    }
    void TearDown() override {
        m_control.reset();
        g_log = nullptr;
        if (m_parent) ::DestroyWindow(m_parent);
        ::CoUninitialize();
    }

    // The browser's BeforeNavigate2 as it calls its sink: the address as a reference to a variant
    // and the cancel flag as a reference the sink may set. Returns the cancel flag.
    bool BeforeNavigate(const std::wstring& url) {
        VARIANT address;
        ::VariantInit(&address);
        address.vt = VT_BSTR;
        address.bstrVal = ::SysAllocString(url.c_str());
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANTARG args[7];
        for (auto& arg : args) ::VariantInit(&arg);
        args[6].vt = VT_DISPATCH;  // pDisp (arguments run last to first)
        args[6].pdispVal = nullptr;
        args[5].vt = VT_BYREF | VT_VARIANT;
        args[5].pvarVal = &address;
        args[0].vt = VT_BYREF | VT_BOOL;
        args[0].pboolVal = &cancel;
        DISPPARAMS params{args, nullptr, 7, 0};
        EXPECT_EQ(m_control->EventSink()->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                                 nullptr, nullptr),
                  S_OK);
        ::VariantClear(&address);
        return cancel == VARIANT_TRUE;
    }

    HWND m_parent = nullptr;
    ParentLog m_log;
    std::unique_ptr<CHtmlCtrl> m_control;
};

TEST_F(HtmlControl, RetryAddressPostsItsCommandToTheParentAndIsNotNavigated) {
    EXPECT_TRUE(BeforeNavigate(L"app:retry"));
    EXPECT_TRUE(m_log.commands.empty());  // posted, not sent
    ui::PumpUntil([&] { return !m_log.commands.empty(); });
    EXPECT_EQ(m_log.commands, std::vector<UINT>{ID_EXT_RETRY});

    m_log.commands.clear();
    EXPECT_TRUE(BeforeNavigate(L"APP:RETRY"));
    ui::PumpPending();
    EXPECT_EQ(m_log.commands, std::vector<UINT>{ID_EXT_RETRY});

    // A command the table does not know is not navigated either, and nothing is asked.
    m_log.commands.clear();
    EXPECT_TRUE(BeforeNavigate(L"app:format-c"));
    // Ordinary pages go ahead.
    EXPECT_FALSE(BeforeNavigate(L"http://www.velmora.com/?ext=kvx"));
    EXPECT_FALSE(BeforeNavigate(L"about:blank"));
    ui::PumpPending();
    EXPECT_TRUE(m_log.commands.empty());
}

// The details page shows only its service's pages over https; other web pages go to the user's
// browser; local files and other schemes are never shown.
TEST(HtmlNavigationRule, OnlyTheServicesHostOverHttpsIsShownInside) {
    const std::wstring host = L"lookup.velmora.com";
    const struct {
        const wchar_t* url;
        HtmlNavigation expected;
    } cases[] = {
        {L"https://lookup.velmora.com/?ext=kvx", HtmlNavigation::Show},
        {L"HTTPS://LOOKUP.velmora.com:443/page", HtmlNavigation::Show},
        {L"about:blank", HtmlNavigation::Show},
        {L"http://lookup.velmora.com/?ext=kvx", HtmlNavigation::OpenInShell},  // not over https
        {L"https://lookup.velmora.com.evil.example/", HtmlNavigation::OpenInShell},
        {L"https://evil.example/lookup.velmora.com", HtmlNavigation::OpenInShell},
        {L"https://lookup.velmora.com@evil.example/", HtmlNavigation::Refuse},
        {L"https://evil.example\\lookup.velmora.com", HtmlNavigation::OpenInShell},
        {L"file:///C:/Windows/System32/calc.exe", HtmlNavigation::Refuse},
        {L"file://host/share/page.htm", HtmlNavigation::Refuse},
        {L"C:\\Users\\Public\\page.htm", HtmlNavigation::Refuse},
        {L"javascript:alert(1)", HtmlNavigation::Refuse},
        {L"res://ieframe.dll/navcancl.htm", HtmlNavigation::Refuse},
        {L"ftp://lookup.velmora.com/x", HtmlNavigation::Refuse},
        {L"", HtmlNavigation::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideNavigation(c.url, host), c.expected) << win::WideToUtf8(c.url);
    // Without a host of its own the control shows web pages, still never a local file.
    EXPECT_EQ(DecideNavigation(L"http://www.velmora.com/", L""), HtmlNavigation::Show);
    EXPECT_EQ(DecideNavigation(L"file:///C:/x.htm", L""), HtmlNavigation::Refuse);
}

TEST_F(HtmlControl, WithAnAllowedHostOtherAddressesAreCancelled) {
    m_control->SetAllowedHost(L"lookup.velmora.com");
    EXPECT_FALSE(BeforeNavigate(L"https://lookup.velmora.com/?ext=kvx"));
    EXPECT_TRUE(BeforeNavigate(L"file:///C:/Windows/win.ini"));
    EXPECT_TRUE(BeforeNavigate(L"javascript:alert(1)"));
}

TEST_F(HtmlControl, EveryMatchingEntryPostsItsCommand) {
    static const HtmlCommand table[] = {{L"retry", 11}, {L"other", 12}, {L"Retry", 13}, {nullptr, 0}};
    m_control->SetCommandTable(table);
    EXPECT_TRUE(BeforeNavigate(L"app:retry"));
    ui::PumpUntil([&] { return m_log.commands.size() >= 2; });
    EXPECT_EQ(m_log.commands, (std::vector<UINT>{11, 13}));
}

TEST_F(HtmlControl, DocumentCompleteAndNavigationErrorsReachTheParent) {
    VARIANT url;
    ::VariantInit(&url);
    url.vt = VT_BSTR;
    url.bstrVal = ::SysAllocString(L"http://www.velmora.com/?ext=kvx");
    VARIANTARG complete[2];
    ::VariantInit(&complete[1]);
    complete[1].vt = VT_DISPATCH;
    complete[1].pdispVal = nullptr;
    ::VariantInit(&complete[0]);
    complete[0].vt = VT_BYREF | VT_VARIANT;
    complete[0].pvarVal = &url;
    DISPPARAMS completeParams{complete, nullptr, 2, 0};
    m_control->EventSink()->Invoke(DISPID_DOCUMENTCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, &completeParams, nullptr,
                                   nullptr, nullptr);
    EXPECT_EQ(m_log.completed, std::vector<std::wstring>{L"http://www.velmora.com/?ext=kvx"});

    VARIANT status;
    ::VariantInit(&status);
    status.vt = VT_I4;
    status.lVal = static_cast<LONG>(0x800C0005);  // INET_E_RESOURCE_NOT_FOUND
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANTARG error[5];
    for (auto& arg : error) ::VariantInit(&arg);
    error[4].vt = VT_DISPATCH;
    error[3].vt = VT_BYREF | VT_VARIANT;
    error[3].pvarVal = &url;
    error[1].vt = VT_BYREF | VT_VARIANT;
    error[1].pvarVal = &status;
    error[0].vt = VT_BYREF | VT_BOOL;
    error[0].pboolVal = &cancel;
    DISPPARAMS errorParams{error, nullptr, 5, 0};
    m_control->EventSink()->Invoke(DISPID_NAVIGATEERROR, IID_NULL, 0, DISPATCH_METHOD, &errorParams, nullptr, nullptr,
                                   nullptr);
    EXPECT_EQ(m_log.errors, std::vector<std::wstring>{L"http://www.velmora.com/?ext=kvx"});
    ::VariantClear(&url);

    // Events with arguments the sink does not expect are ignored.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(m_control->EventSink()->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr,
                                             nullptr, nullptr),
              S_OK);
    EXPECT_EQ(m_log.errors.size(), 1u);
}

TEST_F(HtmlControl, RightButtonAndContextMenuAreSwallowedWhileSuppressed) {
    HWND control = m_control->m_hWnd;
    // A window inside the control stands for the browser's own windows.
    HWND inner = ::CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, control, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(inner);
    const LPARAM at = MAKELPARAM(20, 20);
    auto offer = [&](HWND hwnd, UINT message) {
        MSG msg{hwnd, message, 0, at, 0, {}};
        return fw::PreTranslate(msg);
    };

    ASSERT_TRUE(m_control->IsContextMenuSuppressed());  // the default
    for (UINT message : {WM_CONTEXTMENU, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK}) {
        EXPECT_TRUE(offer(inner, message)) << message;    // on their way to the browser's windows
        EXPECT_TRUE(offer(control, message)) << message;
    }
    EXPECT_FALSE(offer(inner, WM_LBUTTONDOWN));
    EXPECT_FALSE(offer(inner, WM_MOUSEMOVE));
    // Sent to the control itself: no context menu reaches the parent.
    ::SendMessageW(control, WM_RBUTTONDOWN, MK_RBUTTON, at);
    ::SendMessageW(control, WM_RBUTTONUP, 0, at);
    ::SendMessageW(control, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control), MAKELPARAM(30, 30));
    ui::PumpPending();
    EXPECT_EQ(m_log.contextMenus, 0);

    // Not suppressed: the same messages pass, and the default handling asks the parent.
    m_control->SetContextMenuSuppressed(false);
    for (UINT message : {WM_CONTEXTMENU, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK})
        EXPECT_FALSE(offer(inner, message)) << message;
    ::SendMessageW(control, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control), MAKELPARAM(30, 30));
    ui::PumpPending();
    EXPECT_EQ(m_log.contextMenus, 1);
}

TEST_F(HtmlControl, WithoutABrowserNothingIsNavigatedOrWrittenAndTheSinkOutlivesTheControl) {
    EXPECT_FALSE(m_control->HasBrowser());
    EXPECT_FALSE(m_control->Navigate(L"about:blank"));
    EXPECT_FALSE(m_control->Refresh());
    EXPECT_FALSE(m_control->ShowLoadingDocument());

    // A reference the browser (here: the test) still holds keeps the sink alive; the control's
    // own reference goes with it, and a late event reaches no one.
    IDispatch* sink = m_control->EventSink();
    sink->AddRef();
    HWND control = m_control->m_hWnd;
    m_control.reset();
    EXPECT_FALSE(::IsWindow(control));
    VARIANT address;
    ::VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = ::SysAllocString(L"app:retry");
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANTARG args[7];
    for (auto& arg : args) ::VariantInit(&arg);
    args[5].vt = VT_BYREF | VT_VARIANT;
    args[5].pvarVal = &address;
    args[0].vt = VT_BYREF | VT_BOOL;
    args[0].pboolVal = &cancel;
    DISPPARAMS params{args, nullptr, 7, 0};
    EXPECT_EQ(sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    ::VariantClear(&address);
    ui::PumpPending();
    EXPECT_TRUE(m_log.commands.empty());
    EXPECT_EQ(sink->Release(), 0u);  // the last reference: the site is gone
}

// ---- the details page when no browser can be created ----

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

BOOL CALLBACK CountWindowAndChildren(HWND hwnd, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    ::EnumChildWindows(hwnd, &CountWindow, count);
    return TRUE;
}

// Windows of this thread, top-level and child.
int CountThreadWindows() {
    int count = 0;
    ::EnumThreadWindows(::GetCurrentThreadId(), &CountWindowAndChildren, reinterpret_cast<LPARAM>(&count));
    return count;
}

TEST_F(HtmlControl, BrowserWithoutAnEngineWritesNoDocumentAndGoesWithoutTrace) {
    // Here the browser object may come up, but it has no HTML engine to give it a document.
    auto other = std::make_unique<CHtmlCtrl>();
    IDispatch* sink = other->EventSink();
    sink->AddRef();
    const bool created = other->Create(m_parent, RECT{0, 0, 200, 200}, 988);
    EXPECT_EQ(created, other->HasBrowser());
    EXPECT_EQ(created, ui::FindChild(m_parent, 988) != nullptr);
    EXPECT_FALSE(other->ShowLoadingDocument());
    other->Destroy();
    EXPECT_EQ(other->m_hWnd, nullptr);
    EXPECT_FALSE(other->HasBrowser());
    EXPECT_EQ(ui::FindChild(m_parent, 988), nullptr);
    other.reset();
    ui::PumpPending();
    EXPECT_EQ(sink->Release(), 0u);  // the browser let go of its site, and so did the control
}

TEST_F(HtmlControl, DetailsPageTakesItsNativeFormEveryTimeItIsCreatedWithoutLeaks) {
    const int windowsBefore = CountThreadWindows();
    for (int round = 0; round < 4; ++round) {
        auto page = std::make_unique<CExtPage>();
        ASSERT_TRUE(page->CreatePage(m_parent, nullptr)) << round;
        // The program's start does not wait for a browser: it comes up when the page is loaded.
        EXPECT_EQ(ui::FindChild(page->m_hWnd, IDC_EXT_BROWSER), nullptr) << round;
        page->Load({});
        EXPECT_FALSE(page->HasBrowser()) << round;
        EXPECT_EQ(ui::FindChild(page->m_hWnd, IDC_EXT_BROWSER), nullptr) << round;
        EXPECT_EQ(page->Browser().m_hWnd, nullptr) << round;
        ASSERT_TRUE(ui::FindChild(page->m_hWnd, IDC_EXT_PROGRAMS)) << round;
        IDispatch* sink = page->Browser().EventSink();
        sink->AddRef();
        ::DestroyWindow(page->m_hWnd);
        page.reset();
        EXPECT_EQ(sink->Release(), 0u) << round;  // nothing else kept the control's site
    }
    ui::PumpPending();
    EXPECT_EQ(CountThreadWindows(), windowsBefore);
}

}  // namespace
