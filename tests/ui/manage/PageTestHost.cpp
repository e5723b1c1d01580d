/*
 * Implements the test host: a borderless popup that stands in for the main window, counts scans
 * and association events in public fields, and forwards engine change events to whichever Manage
 * or Monitor page a test has attached. Category images are loaded on first request and cached, and
 * ShowPage places one page inside the window and hides the rest.
 */
#include "tests/ui/manage/PageTestHost.h"

#include "ui/ManagePage.h"
#include "ui/MonitorPage.h"
#include "win/Strings.h"

namespace kvtest {

namespace {
constexpr wchar_t kHostClass[] = L"KvPageTestHost";
constexpr int kWidth = 820;
constexpr int kHeight = 600;
}  // namespace

CRecordingPageHost::CRecordingPageHost() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kHostClass;
    ::RegisterClassExW(&wc);
    m_hWnd = ::CreateWindowExW(0, kHostClass, L"Page test host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20,
                               kWidth, kHeight, nullptr, nullptr, wc.hInstance, nullptr);
}

CRecordingPageHost::~CRecordingPageHost() {
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

int CRecordingPageHost::StartScan(const std::wstring& filter) {
    m_scans.push_back(filter);
    return 1;
}

const CSkinImage* CRecordingPageHost::GetCategoryImage(const std::wstring& category) {
    // operator[] creates an empty slot on a category's first request, so each image loads once;
    // the map owns it, so the returned pointer lasts as long as the host. "Text" gives
    // Images\type_text.png, with Images\other.png used if that load fails.
    auto& slot = m_images[category];
    if (!slot) {
        slot = std::make_unique<CSkinImage>(LoadSkinImage(nullptr, L"Images\\type_" + win::ToLower(category) + L".png"));
        if (!*slot) *slot = LoadSkinImage(nullptr, L"Images\\other.png");
    }
    return slot.get();
}

int CRecordingPageHost::OnExtensionsChanged(ExtensionChangeMap* pChanges) {
    ++m_nExtensionsChanged;
    if (m_pMonitorPage) m_pMonitorPage->SetChanges(pChanges);
    return 1;
}

int CRecordingPageHost::OnAssociationsChanged() {
    ++m_nAssociationsChanged;
    if (m_pManagePage) m_pManagePage->RequestReload();
    return 1;
}

int CRecordingPageHost::OnExtensionAssociationChanged(const std::wstring& extension) {
    ++m_nAssociationsChanged;
    if (m_pManagePage) m_pManagePage->RequestReload(extension);
    return 1;
}

std::wstring ShotName(const std::wstring& name) {
    wchar_t suffix[64] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"KV_SHOT_SUFFIX", suffix, 64);
    // The call returns 0 when the variable is unset and the needed size when 64 characters are too
    // few, so only a suffix that fit is appended.
    return length > 0 && length < 64 ? name + suffix : name;
}

void CRecordingPageHost::ShowPage(HWND page) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (child != page) ::ShowWindow(child, SW_HIDE);
    ::SetWindowPos(page, HWND_TOP, 10, 10, client.right - 20, client.bottom - 20, SWP_SHOWWINDOW);
}

}  // namespace kvtest
