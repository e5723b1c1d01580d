/*
 * Keeps the single CWinApp reachable through a global pointer and builds its profile key from
 * company and application name. Main stores the start arguments and calls InitInstance. Run then
 * pumps messages through PreTranslate and modeless-dialog routing before translating and
 * dispatching, and finishes with ExitInstance.
 */
#include "framework/WinApp.h"

#include "framework/Dialog.h"

namespace fw {

namespace {
CWinApp* g_pApp = nullptr;
}

CWinApp* GetApp() { return g_pApp; }

CWinApp::CWinApp() { g_pApp = this; }

CWinApp::~CWinApp() {
    if (g_pApp == this) g_pApp = nullptr;
}

void CWinApp::SetRegistryKey(const std::wstring& company) {
    m_strCompany = company;
    // With company C and application name A, the key is Software\C\A under the chosen root.
    // m_strAppName is read here, so it must be set before this call.
    m_profile.SetLocation(m_hProfileRoot, L"Software\\" + company + L"\\" + m_strAppName);
}

void CWinApp::SetProfileRoot(HKEY currentUserRoot) {
    m_hProfileRoot = currentUserRoot;
    // The location is recomputed only when a company was already set, so a root change moves the
    // existing key path.
    if (!m_strCompany.empty()) SetRegistryKey(m_strCompany);
}

int CWinApp::Run() {
    MSG msg{};
    BOOL got = 0;
    for (;;) {
        got = ::GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT and -1 on failure, and both end the loop.
        if (got == 0 || got == -1) break;
        if (PreTranslate(msg)) continue;
        if (RouteDialogMessage(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // Only WM_QUIT carries an exit code; after a failed GetMessage the message holds nothing.
    if (got == 0) m_nExitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
}

int CWinApp::Main(HINSTANCE instance, const wchar_t* commandLine, int showCommand) {
    m_hInstance = instance;
    m_strCommandLine = commandLine ? commandLine : L"";
    m_nShowCommand = showCommand;
    if (!InitInstance()) return m_nExitCode;
    return Run();
}

std::wstring CommandLineTail(const wchar_t* fullCommandLine) {
    if (!fullCommandLine) return {};
    const wchar_t* p = fullCommandLine;
    // Skip the program name, quoted or not, then the blanks after it.
    if (*p == L'"') {
        // For "a b.exe" -v, p stops after the closing quote, the blanks are skipped, and the tail
        // is -v. An unclosed quote runs to the end and gives an empty tail.
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

}  // namespace fw
