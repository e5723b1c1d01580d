/*
 * Hosts the system WebBrowser control inside a child window and decides which addresses it may
 * show. CHtmlSite answers the browser's site and frame calls and receives its DWebBrowserEvents2,
 * passing them to CHtmlCtrl. CHtmlCtrl cancels or allows navigations, opens outside web addresses
 * in the shell, posts "app:" commands and sends load results to the parent window. Create must
 * make the window before the browser, and teardown undoes them in reverse. The site keeps a raw
 * pointer back to the control until Detach, and sets m_activeObject, which PreTranslateMessage
 * uses for keyboard input.
 */
#include "ui/HtmlCtrl.h"

#include <exdispid.h>
#include <shellapi.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <oleauto.h>

#include <cwchar>
#include <utility>

#include "win/ComValues.h"
#include "win/UniqueHandle.h"

namespace {

// Window class registered for the host window the browser lives in.
constexpr wchar_t kClassName[] = L"KavendorHtmlCtrl";
// How long the browser may take to give the blank document its first page.
constexpr DWORD kBlankDocumentWaitMs = 5000;
// A browser that is no longer busy and still has no document has none to give (no HTML engine);
// it is given this long in case it has not started yet.
constexpr DWORD kIdleWithoutDocumentMs = 250;

// Owned strings and values of automation calls.
using win::Bstr;
using win::Variant;

// Lets win::UniqueHandle own a SAFEARRAY. Destroying the array also clears its VARIANT elements,
// so a BSTR placed in one is freed with it.
struct SafeArrayTraits {
    using type = SAFEARRAY*;
    static type invalid() noexcept { return nullptr; }
    static void close(type array) noexcept { ::SafeArrayDestroy(array); }
};

// The text of an event argument: a string, or a reference to a variant holding one.
std::wstring ArgumentText(const VARIANTARG& argument) {
    const VARIANT* value = &argument;
    // Unwraps one level of a by-reference variant; a null reference gives empty text.
    if (value->vt == (VT_BYREF | VT_VARIANT)) value = value->pvarVal;
    if (!value) return {};
    // Takes the length from SysStringLen, so embedded nulls are kept; any type other than a string
    // gives empty text.
    if (value->vt == VT_BSTR && value->bstrVal) return std::wstring(value->bstrVal, ::SysStringLen(value->bstrVal));
    if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal && *value->pbstrVal)
        return std::wstring(*value->pbstrVal, ::SysStringLen(*value->pbstrVal));
    return {};
}

// Reads the status code of a failed navigation. Every other type gives 0, so 0 cannot be told
// apart from a missing value.
long ArgumentLong(const VARIANTARG& argument) {
    const VARIANT* value = &argument;
    if (value->vt == (VT_BYREF | VT_VARIANT)) value = value->pvarVal;
    if (!value) return 0;
    switch (value->vt) {
    case VT_I4: return value->lVal;
    case VT_UI4: return static_cast<long>(value->ulVal);
    case VT_BYREF | VT_I4: return value->plVal ? *value->plVal : 0;
    default: return 0;
    }
}

// Unlike the text and number readers, this does not unwrap a by-reference variant.
IDispatch* ArgumentDispatch(const VARIANTARG& argument) {
    if (argument.vt == VT_DISPATCH) return argument.pdispVal;
    if (argument.vt == (VT_BYREF | VT_DISPATCH) && argument.ppdispVal) return *argument.ppdispVal;
    return nullptr;
}

// Whether two interface pointers are the same object (their IUnknowns are equal).
bool SameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return false;
    win::ComPtr<IUnknown> first, second;
    // COM identity is defined by the IUnknown a query returns; pointers to two different
    // interfaces of one object may differ.
    a->QueryInterface(IID_IUnknown, first.put_void());
    b->QueryInterface(IID_IUnknown, second.put_void());
    // False when either pointer is null or the first query fails.
    return first && first.get() == second.get();
}

}  // namespace

// The browser's view of its host: every OLE site interface it asks for and its event sink. The
// browser holds references to this object, which may outlive the control; it then answers
// without a control behind it.
class CHtmlSite final : public IOleClientSite,
                        public IOleInPlaceSite,
                        public IOleInPlaceFrame,
                        public IDocHostUIHandler,
                        public IDispatch {
public:
    // The site starts with the one reference the control holds (m_nRefs begins at 1) and a raw
    // pointer back to it.
    explicit CHtmlSite(CHtmlCtrl* control) : m_pControl(control) {}
    // After this, every call answers as if there were no control: no window, no activation, no
    // events forwarded.
    void Detach() { m_pControl = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // IUnknown is served as IOleClientSite, so every query for IUnknown returns the same
        // pointer, as identity comparisons require.
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *object = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *object = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
            *object = static_cast<IOleInPlaceFrame*>(this);
        else if (iid == IID_IDocHostUIHandler)
            *object = static_cast<IDocHostUIHandler*>(this);
        else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2)
            *object = static_cast<IDispatch*>(this);
        else
            return E_NOINTERFACE;
        // Each successful query hands out its own reference, which the caller releases.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&m_nRefs)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG refs = ::InterlockedDecrement(&m_nRefs);
        // The destructor is private, so Release is the only place this object is deleted.
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker) *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        if (container) *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of the in-place site and the frame alike)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (!window) return E_POINTER;
        *window = m_pControl ? m_pControl->m_hWnd : nullptr;
        // Fails when the site is detached or the control has no window yet.
        return *window ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return m_pControl ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        // All five out pointers are required; the two interface outputs are cleared before
        // anything can fail.
        if (!frame || !document || !position || !clip || !info) return E_POINTER;
        *document = nullptr;
        *frame = nullptr;
        if (!m_pControl || !m_pControl->m_hWnd) return E_FAIL;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        // The frame output carries its own reference for the browser to release.
        AddRef();
        ::GetClientRect(m_pControl->m_hWnd, position);
        *clip = *position;
        info->fMDIApp = FALSE;
        // The frame window the browser is told of is the control's top-level ancestor.
        info->hwndFrame = ::GetAncestor(m_pControl->m_hWnd, GA_ROOT);
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
        // Dropping the active object stops PreTranslateMessage from passing keys to an object that
        // is no longer active.
        if (m_pControl) m_pControl->m_activeObject.reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow, IOleInPlaceFrame: no tool space, menus or accelerators of our own.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR) override {
        if (m_pControl) {
            m_pControl->m_activeObject.reset();
            if (active) {
                // The pointer handed in is borrowed, so it gets a reference of its own before the
                // control's smart pointer adopts it. The previous object is released first, and a
                // null argument just clears it.
                active->AddRef();
                m_pControl->m_activeObject = win::ComPtr<IOleInPlaceActiveObject>::Attach(active);
            }
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override { return S_OK; }
    // S_FALSE: the frame translates no accelerators, so keys stay with the browser.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDocHostUIHandler
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
        // S_OK: the host has handled it, so the browser shows no menu.
        return (!m_pControl || m_pControl->IsContextMenuSuppressed()) ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
        // The browser's structure must be at least as large as the one this code fills in.
        if (!info || info->cbSize < sizeof(DOCHOSTUIINFO)) return E_INVALIDARG;
        // Only the 3D border is turned off; no host style sheet or namespace is supplied.
        info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER;
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        info->pchHostCss = nullptr;
        info->pchHostNS = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                     IOleInPlaceUIWindow*) override {
        // S_FALSE: the host shows no user interface of its own for the browser.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
        if (key) *key = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** target) override {
        if (target) *target = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override {
        if (external) *external = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
        if (out) *out = nullptr;
        // S_FALSE with a null output leaves the address unchanged.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) override {
        if (out) *out = nullptr;
        // S_FALSE with a null output leaves the data object as it is.
        return S_FALSE;
    }

    // IDispatch: the browser's events (DWebBrowserEvents2); arguments come last to first.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        // Events without arguments are ignored, and every event is answered with S_OK.
        if (!params || !params->rgvarg) return S_OK;
        const VARIANTARG* args = params->rgvarg;
        const UINT count = params->cArgs;
        switch (id) {
        // The arguments arrive last to first, so the URL is args[5] and Cancel is args[0]. The
        // navigation is cancelled when OnBeforeNavigate returns true and Cancel is a by-reference
        // bool.
        case DISPID_BEFORENAVIGATE2:
            // pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel
            if (count == 7 && m_pControl && m_pControl->OnBeforeNavigate(ArgumentText(args[5])) &&
                args[0].vt == (VT_BYREF | VT_BOOL) && args[0].pboolVal)
                *args[0].pboolVal = VARIANT_TRUE;
            break;
        // Every new window is cancelled, even when detached. The URL in args[0] then goes to
        // OnNewWindow, which hands an http or https address to the shell.
        case DISPID_NEWWINDOW3:
            // ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl
            if (count == 5 && args[3].vt == (VT_BYREF | VT_BOOL) && args[3].pboolVal) {
                *args[3].pboolVal = VARIANT_TRUE;
                if (m_pControl) m_pControl->OnNewWindow(ArgumentText(args[0]));
            }
            break;
        // The older new-window event carries no URL and is only cancelled.
        case DISPID_NEWWINDOW2:
            // ppDisp, Cancel
            if (count == 2 && args[0].vt == (VT_BYREF | VT_BOOL) && args[0].pboolVal) *args[0].pboolVal = VARIANT_TRUE;
            break;
        // Kept only when ActiveDocument (args[1]) is a VT_BOOL true. For example, a VARIANT_FALSE
        // or a missing value sets Cancel, so the download is refused.
        case DISPID_FILEDOWNLOAD:
            // ActiveDocument, Cancel: a document the browser shows is a page; anything else a download.
            if (count == 2 && args[0].vt == (VT_BYREF | VT_BOOL) && args[0].pboolVal &&
                !(args[1].vt == VT_BOOL && args[1].boolVal))
                *args[0].pboolVal = VARIANT_TRUE;
            break;
        case DISPID_DOCUMENTCOMPLETE:
            // pDisp, URL
            if (count == 2 && m_pControl) m_pControl->OnDocumentComplete(ArgumentText(args[0]));
            break;
        case DISPID_NAVIGATEERROR:
            // pDisp, URL, TargetFrameName, StatusCode, Cancel
            if (count == 5 && m_pControl) {
                HtmlNavigateError error;
                error.url = ArgumentText(args[3]);
                error.frame = ArgumentText(args[2]);
                error.status = ArgumentLong(args[1]);
                IDispatch* frame = ArgumentDispatch(args[4]);
                error.topLevel = !frame || !m_pControl->m_browser || SameObject(frame, m_pControl->m_browser.get());
                m_pControl->OnNavigateError(error);
            }
            break;
        default:
            break;
        }
        return S_OK;
    }

private:
    ~CHtmlSite() = default;
    // Starts at 1 for the reference the control holds; ~CHtmlCtrl releases it.
    LONG m_nRefs = 1;
    CHtmlCtrl* m_pControl;
};

CHtmlCtrl::CHtmlCtrl() : m_pSite(new CHtmlSite(this)) {}

// The order matters. Destroy makes the browser let go of the site first. Detach then makes any
// reference the browser still holds see no control. Only then is the control's own reference
// released, so the site is deleted once the browser's references are gone as well.
CHtmlCtrl::~CHtmlCtrl() {
    Destroy();
    m_pSite->Detach();
    m_pSite->Release();
}

// Returned without an added reference; the control's own reference keeps it alive.
IDispatch* CHtmlCtrl::EventSink() const { return static_cast<IDispatch*>(m_pSite); }

// If the browser cannot be made, the window is destroyed again, so no half-made control remains. A
// second Create fails because the window already exists.
bool CHtmlCtrl::Create(HWND parent, const RECT& rect, int id) {
    if (!CreateHostWindow(parent, rect, id)) return false;
    if (CreateBrowser()) return true;
    Destroy();
    return false;
}

bool CHtmlCtrl::CreateHostWindow(HWND parent, const RECT& rect, int id) {
    if (m_hWnd) return false;
    WNDCLASSEXW wc{};
    wc.lpszClassName = kClassName;
    // COLOR_WINDOW + 1 is the system-colour brush convention for a class background.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    if (!RegisterWindowClass(wc)) return false;
    return CreateEx({.className = kClassName,
                     .style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP,
                     .rect = rect,
                     .parent = parent,
                     .childId = static_cast<UINT_PTR>(id)});
}

// The steps run in a fixed order: the client site is set before in-place activation so the browser
// has a host, then IWebBrowser2 is queried and the events are advised. Any failure goes to
// ReleaseBrowser, which undoes whatever part was done.
bool CHtmlCtrl::CreateBrowser() {
    if (!m_hWnd || m_browser) return false;
    // Fails if the browser is already made or there is no host window.
    if (FAILED(::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                  m_oleObject.put_void())))
        return false;
    bool ok = SUCCEEDED(m_oleObject->SetClientSite(static_cast<IOleClientSite*>(m_pSite)));
    if (ok) {
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        ok = SUCCEEDED(m_oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(m_pSite),
                                           0, m_hWnd, &client));
    }
    if (ok) {
        m_browser = m_oleObject.query<IWebBrowser2>(IID_IWebBrowser2);
        ok = static_cast<bool>(m_browser);
    }
    if (ok) {
        auto container = m_oleObject.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
        ok = container && SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, m_eventPoint.put())) &&
             SUCCEEDED(m_eventPoint->Advise(static_cast<IDispatch*>(m_pSite), &m_dwEventCookie));
        // Drops the point when Advise did not succeed, so ReleaseBrowser never unadvises a cookie
        // that was never given.
        if (!ok) m_eventPoint.reset();
    }
    if (ok) {
        // Files dropped on the browser do not navigate it, and silent mode keeps the browser from
        // showing its own dialog boxes.
        m_browser->put_RegisterAsDropTarget(VARIANT_FALSE);
        m_browser->put_Silent(VARIANT_TRUE);
        ResizeBrowser();
        return true;
    }
    ReleaseBrowser();
    return false;
}

// Unadvises first, so no events arrive during teardown. Every step checks its own pointer, so a
// second call does nothing.
void CHtmlCtrl::ReleaseBrowser() {
    if (m_eventPoint) {
        m_eventPoint->Unadvise(m_dwEventCookie);
        m_eventPoint.reset();
        m_dwEventCookie = 0;
    }
    m_activeObject.reset();
    if (m_oleObject) {
        // Deactivates, closes without saving, and clears the client site, so the browser holds no
        // site it may call later.
        if (auto inPlace = m_oleObject.query<IOleInPlaceObject>(IID_IOleInPlaceObject)) inPlace->InPlaceDeactivate();
        m_oleObject->Close(OLECLOSE_NOSAVE);
        m_oleObject->SetClientSite(nullptr);
    }
    m_browser.reset();
    m_oleObject.reset();
    m_activeObject.reset();  // deactivation may have handed one in again
}

// The browser is released while its parent window still exists. WM_DESTROY calls ReleaseBrowser
// again, which by then does nothing.
void CHtmlCtrl::Destroy() {
    ReleaseBrowser();
    if (m_hWnd) DestroyWindow();
}

void CHtmlCtrl::ResizeBrowser() {
    // Gives the browser the whole client area as both its position and its clip rectangle.
    if (!m_oleObject || !m_hWnd) return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (auto inPlace = m_oleObject.query<IOleInPlaceObject>(IID_IOleInPlaceObject))
        inPlace->SetObjectRects(&client, &client);
}

bool CHtmlCtrl::Navigate(const std::wstring& url) {
    if (!m_browser) return false;
    // The four empty variants stand for Flags, TargetFrameName, PostData and Headers.
    Bstr address(url);
    Variant empty1, empty2, empty3, empty4;
    // The browser asks BeforeNavigate2 within this call: the address is the program's own.
    m_bOwnNavigation = true;
    const HRESULT hr = m_browser->Navigate(address.get(), empty1.get(), empty2.get(), empty3.get(), empty4.get());
    // The flag covers only the BeforeNavigate2 raised within the call. Later navigations, such as
    // links or redirects, go through the host check again.
    m_bOwnNavigation = false;
    return SUCCEEDED(hr);
}

bool CHtmlCtrl::Refresh() { return m_browser && SUCCEEDED(m_browser->Refresh()); }

bool CHtmlCtrl::ShowLoadingDocument() {
    // Navigating to about:blank first gives a document to write into; DecideNavigation always
    // shows it.
    if (!Navigate(L"about:blank")) return false;
    return WriteDocument(LoadingDocumentHtml());
}

bool CHtmlCtrl::WriteDocument(const std::wstring& html) {
    if (!m_browser) return false;
    // The blank page's document may come a moment after the navigation: wait for it, still
    // answering this thread's messages, which the browser needs to get there.
    win::ComPtr<IDispatch> documentDispatch;
    // The loop waits up to 50 ms per round while nothing arrives, and gives up after 5 seconds in
    // all. It also gives up after 250 ms in a row of the browser being idle, or of get_Busy
    // failing. For example, a browser that is not busy at 0 ms and still not busy at 260 ms
    // without a document ends the wait, while any busy answer restarts that count.
    const ULONGLONG start = ::GetTickCount64();
    ULONGLONG idleSince = 0;
    for (;;) {
        documentDispatch.reset();
        if (FAILED(m_browser->get_Document(documentDispatch.put()))) return false;
        if (documentDispatch) break;
        const ULONGLONG now = ::GetTickCount64();
        if (now - start >= kBlankDocumentWaitMs) return false;
        VARIANT_BOOL busy = VARIANT_FALSE;
        if (FAILED(m_browser->get_Busy(&busy)) || busy == VARIANT_FALSE) {
            if (!idleSince) idleSince = now;
            if (now - idleSince >= kIdleWithoutDocumentMs) return false;
        } else {
            idleSince = 0;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT is posted again so the outer message loop still ends after this wait
            // returns.
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // A dispatched message may have destroyed the control, whose WM_DESTROY releases the
        // browser.
        if (!m_browser) return false;  // torn down meanwhile
    }
    // open and write belong to IHTMLDocument2, so a document without it cannot be filled.
    auto document = documentDispatch.query<IHTMLDocument2>(IID_IHTMLDocument2);
    if (!document) return false;

    // Replaces the current document in the same window with the text.
    Bstr mimeType(L"text/html");
    Variant target(L"_self"), features, replace;
    win::ComPtr<IDispatch> window;
    // The window that open returns is not used; the smart pointer releases it.
    if (FAILED(document->open(mimeType.get(), *target.get(), *features.get(), *replace.get(), window.put())))
        return false;
    // write takes a SAFEARRAY of variants, here a vector holding one element.
    win::UniqueHandle<SafeArrayTraits> lines(::SafeArrayCreateVector(VT_VARIANT, 0, 1));
    if (!lines) return false;
    VARIANT* line = nullptr;
    if (FAILED(::SafeArrayAccessData(lines.get(), reinterpret_cast<void**>(&line)))) return false;
    line->vt = VT_BSTR;
    // The array takes ownership of the string. If its allocation failed, the array is destroyed
    // empty on return.
    line->bstrVal = Bstr(html).release();  // SafeArrayDestroy frees it with the array
    const bool allocated = line->bstrVal != nullptr;
    ::SafeArrayUnaccessData(lines.get());
    if (!allocated) return false;
    const bool written = SUCCEEDED(document->write(lines.get()));
    // close runs even after a failed write so the document is not left open, but the result comes
    // from write alone.
    document->close();
    return written;
}

namespace {

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    // The prefix must be null-terminated; the comparison is ordinal and ignores case.
    const size_t length = std::wcslen(prefix);
    return text.size() >= length && ::CompareStringOrdinal(text.c_str(), static_cast<int>(length), prefix,
                                                           static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

// The host of an http or https address ("" for anything else): up to the first '/', '?', '#' or
// '\\', without user information and port. An address with user information is no host's.
std::wstring WebHost(const std::wstring& url, bool& secure) {
    secure = StartsWithNoCase(url, L"https://");
    if (!secure && !StartsWithNoCase(url, L"http://")) return {};
    const size_t start = secure ? 8 : 7;
    const size_t end = url.find_first_of(L"/?#\\", start);
    std::wstring authority = url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (authority.find(L'@') != std::wstring::npos) return {};
    if (const size_t colon = authority.find(L':'); colon != std::wstring::npos) authority.resize(colon);
    return authority;
}

void OpenInShell(HWND owner, const std::wstring& url) {
    bool secure = false;
    // Only an http or https address with a host reaches ShellExecuteW, so a page cannot launch
    // other schemes or files this way.
    if (WebHost(url, secure).empty()) return;
    ::ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

HtmlNavigation DecideNavigation(const std::wstring& url, const std::wstring& allowedHost) {
    // Only the exact text "about:blank" passes here; any other non-web address is refused.
    if (url == L"about:blank") return HtmlNavigation::Show;
    bool secure = false;
    const std::wstring host = WebHost(url, secure);
    if (host.empty()) return HtmlNavigation::Refuse;
    // With no allowed host, every web address is shown.
    if (allowedHost.empty()) return HtmlNavigation::Show;
    if (secure && ::CompareStringOrdinal(host.c_str(), -1, allowedHost.c_str(), -1, TRUE) == CSTR_EQUAL)
        return HtmlNavigation::Show;
    return HtmlNavigation::OpenInShell;
}

// Returns true to cancel the navigation.
bool CHtmlCtrl::OnBeforeNavigate(const std::wstring& url) {
    HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (IsAppCommandUrl(url)) {
        // Posted rather than sent, so each command runs after the browser event returns. One
        // message goes out per matching table entry, and none go out when there is no parent.
        if (parent) {
            for (UINT command : FindAppCommands(m_pCommands, url))
                ::PostMessageW(parent, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        }
        return true;  // a command is never a page, known or not
    }
    // The program's own Navigate bypasses the host check but not the "app:" handling above.
    if (m_bOwnNavigation) return false;
    switch (DecideNavigation(url, m_strAllowedHost)) {
    case HtmlNavigation::Show:
        return false;
    case HtmlNavigation::OpenInShell:
        OpenInShell(parent, url);
        return true;
    case HtmlNavigation::Refuse:
        // A refused address is cancelled without being opened anywhere.
        break;
    }
    return true;
}

// The new window itself has already been cancelled in Invoke.
void CHtmlCtrl::OnNewWindow(const std::wstring& url) { OpenInShell(m_hWnd ? ::GetParent(m_hWnd) : nullptr, url); }

void CHtmlCtrl::OnDocumentComplete(const std::wstring& url) {
    // The URL pointer is valid only during the SendMessageW call, so the parent must copy the
    // text.
    if (HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr)
        ::SendMessageW(parent, WM_HTML_DOCUMENT_COMPLETE, reinterpret_cast<WPARAM>(url.c_str()), 0);
}

void CHtmlCtrl::OnNavigateError(const HtmlNavigateError& error) {
    // The error lives on the caller's stack, so the parent may use it only during the call.
    if (HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr)
        ::SendMessageW(parent, WM_HTML_NAVIGATE_ERROR, reinterpret_cast<WPARAM>(&error), 0);
}

// Swallows context-menu and right-button messages only while suppression is on.
bool CHtmlCtrl::IsSwallowed(UINT message) const {
    if (!m_bSuppressContextMenu) return false;
    return message == WM_CONTEXTMENU || message == WM_RBUTTONDOWN || message == WM_RBUTTONUP ||
           message == WM_RBUTTONDBLCLK;
}

bool CHtmlCtrl::PreTranslateMessage(MSG& msg) {
    // Messages of the browser's own windows pass here on their way (this window is their ancestor).
    if (IsSwallowed(msg.message)) return true;
    // Returns true when the message is consumed. Key messages go to the browser's active object
    // first, and S_OK means it handled them.
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST && m_activeObject &&
        m_activeObject->TranslateAccelerator(&msg) == S_OK)
        return true;
    return false;
}

LRESULT CHtmlCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsSwallowed(message)) return 0;
    switch (message) {
    case WM_SIZE:
        // Keeps the browser matching the host window's client area.
        ResizeBrowser();
        break;
    case WM_ERASEBKGND:
        // Skipping the erase leaves the background under the browser unpainted.
        if (m_browser) return 1;  // the browser covers the whole window
        break;
    case WM_DESTROY:
        // Releases the browser while its parent window still exists.
        ReleaseBrowser();
        break;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
