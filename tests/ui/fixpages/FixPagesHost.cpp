/*
 * Supplies the page host the repair, results, details and About pages talk to in tests: it makes a
 * visible popup frame of the requested size, loads the two category images and creates each page
 * on that frame with itself as host. Host callbacks append their name to m_calls so tests can
 * count them with CountOf; the ones that switch pages also call Show, which hides the other pages,
 * stretches the chosen one over the client area and then tells it it was shown. MakeRecord builds
 * extension records with chosen fields for the tests.
 */
#include "tests/ui/fixpages/FixPagesHost.h"

#include <algorithm>

namespace kvtest {

namespace {
// Class name shared by every frame; the class is registered once and reused.
const wchar_t kFrameClass[] = L"KvFixPagesTestFrame";

// The frame class uses the default procedure, so the frame only paints its background;
// WS_CLIPCHILDREN keeps that painting off the pages on top of it. Registration after the first
// fails and is ignored.
HWND CreateFrame(int width, int height) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kFrameClass;
    ::RegisterClassExW(&wc);
    return ::CreateWindowExW(0, kFrameClass, L"Kavendor", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height,
                             nullptr, nullptr, wc.hInstance, nullptr);
}
}  // namespace

// The frame comes first because each page is created on it.
FixPagesHost::FixPagesHost(int width, int height) {
    m_hFrame = CreateFrame(width, height);
    m_categoryDefault = LoadSkinImage(nullptr, L"images/other.png");
    m_categoryText = LoadSkinImage(nullptr, L"images/type_text.png");
    m_progress.CreatePage(m_hFrame, this);
    m_results.CreatePage(m_hFrame, this);
    m_ext.CreatePage(m_hFrame, this);
    m_about.CreatePage(m_hFrame, this);
}

// Destroys the page windows in reverse of their creation and then the frame, skipping any page
// that has no window.
FixPagesHost::~FixPagesHost() {
    for (CKVPage* page : {static_cast<CKVPage*>(&m_about), static_cast<CKVPage*>(&m_ext),
                          static_cast<CKVPage*>(&m_results), static_cast<CKVPage*>(&m_progress)})
        if (page->m_hWnd) ::DestroyWindow(page->m_hWnd);
    if (m_hFrame) ::DestroyWindow(m_hFrame);
}

// Records the filter with the call name and returns 0 without scanning.
int FixPagesHost::StartScan(const std::wstring& filter) {
    m_calls.push_back(L"StartScan:" + filter);
    return 0;
}

int FixPagesHost::StartFix() {
    m_calls.push_back(L"StartFix");
    return 0;
}

void FixPagesHost::ShowHomePage() { m_calls.push_back(L"ShowHomePage"); }

void FixPagesHost::ShowFixProgressPage() {
    m_calls.push_back(L"ShowFixProgressPage");
    Show(m_progress);
}

void FixPagesHost::ShowFixResultsPage() {
    m_calls.push_back(L"ShowFixResultsPage");
    Show(m_results);
}

void FixPagesHost::ShowExtensionPage() {
    m_calls.push_back(L"ShowExtensionPage");
    Show(m_ext);
}

const CSkinImage* FixPagesHost::GetCategoryImage(const std::wstring& category) {
    // The text image serves only the "Text" category and only if it loaded; every other category,
    // and "Text" without its image, gets the default image.
    return category == L"Text" && m_categoryText ? &m_categoryText : &m_categoryDefault;
}

// OnPageShown runs last, after the page has its size and is visible.
void FixPagesHost::Show(CKVPage& page) {
    RECT client;
    ::GetClientRect(m_hFrame, &client);
    for (CKVPage* other : {static_cast<CKVPage*>(&m_about), static_cast<CKVPage*>(&m_ext),
                           static_cast<CKVPage*>(&m_results), static_cast<CKVPage*>(&m_progress)})
        if (other != &page) ::ShowWindow(other->m_hWnd, SW_HIDE);
    ::MoveWindow(page.m_hWnd, 0, 0, client.right, client.bottom, TRUE);
    ::ShowWindow(page.m_hWnd, SW_SHOW);
    page.OnPageShown();
}

// Counts exact matches only, so a scan call must be counted with its filter, e.g. "StartScan:"
// plus the filter text.
size_t FixPagesHost::CountOf(const std::wstring& call) const {
    return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), call));
}

// The category goes into the description field and the two flags are stored as 1 or 0.
std::unique_ptr<CFileExtension> MakeRecord(const std::wstring& name, const std::wstring& category, UINT problems,
                                           bool fixed, bool searched) {
    auto record = std::make_unique<CFileExtension>(name);
    record->m_strDescription = category;
    record->m_nProblems = problems;
    record->m_bFixed = fixed ? 1 : 0;
    record->m_bSearched = searched ? 1 : 0;
    return record;
}

}  // namespace kvtest
