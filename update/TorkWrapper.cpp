#include "update/TorkWrapper.h"

#include <shlobj.h>

#include "win/Paths.h"

namespace {
template <typename T>
T Resolve(HMODULE module, const char* name) {
    return reinterpret_cast<T>(::GetProcAddress(module, name));
}

// "X:\..." or "\\server\..." (also with forward slashes); "C:name" and "\name" depend on the
// current folder.
bool IsFullPath(const std::wstring& path) {
    auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        path[1] == L':' && slash(path[2]))
        return true;
    return path.size() >= 2 && slash(path[0]) && slash(path[1]);
}
}  // namespace

bool CTorkWrapper::Load(const std::wstring& path) {
    Unload();
    if (path.empty()) return false;
    // A broken or missing library must not bring up the system's error boxes.
    DWORD oldMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    // A name or relative path means the library beside the program, never one that the search
    // path would find in the current folder.
    std::wstring file = IsFullPath(path) ? path : win::JoinPath(win::FolderOf(win::ModuleFilePath()), path);
    // The library's own dependencies come from its folder or the system folder only.
    constexpr DWORD kSearchLibraryFolder = 0x00000100;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
    constexpr DWORD kSearchSystem32 = 0x00000800;       // LOAD_LIBRARY_SEARCH_SYSTEM32
    HMODULE module = ::LoadLibraryExW(file.c_str(), nullptr, kSearchLibraryFolder | kSearchSystem32);
    // Systems without the search flags refuse them as an invalid parameter.
    if (!module && ::GetLastError() == ERROR_INVALID_PARAMETER)
        module = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ::SetThreadErrorMode(oldMode, nullptr);
    if (!module) return false;
    m_hModule.reset(module);
    m_pfnCreate = Resolve<PFN_TKCreate>(module, "TKCreate");
    m_pfnDelete = Resolve<PFN_TKDelete>(module, "TKDelete");
    m_pfnDoAllUpdates = Resolve<PFN_TKDoAllUpdates>(module, "TKDoAllUpdates");
    m_pfnDoAllUpdatesWithUI = Resolve<PFN_TKDoAllUpdatesWithUI>(module, "TKDoAllUpdatesWithUI");
    m_pfnDoAllUpdatesWithUIEx = Resolve<PFN_TKDoAllUpdatesWithUIEx>(module, "TKDoAllUpdatesWithUIEx");
    m_pfnShowUpdatesSettingsDialog = Resolve<PFN_TKShowUpdatesSettingsDialog>(module, "TKShowUpdatesSettingsDialog");
    return true;
}

void CTorkWrapper::Unload() {
    if (m_pfnDelete) m_pfnDelete(m_hTkInstance);
    m_pfnCreate = nullptr;
    m_pfnDelete = nullptr;
    m_pfnDoAllUpdates = nullptr;
    m_pfnDoAllUpdatesWithUI = nullptr;
    m_pfnDoAllUpdatesWithUIEx = nullptr;
    m_pfnShowUpdatesSettingsDialog = nullptr;
    m_hTkInstance = nullptr;
    m_hModule.reset();
}

int CTorkWrapper::TKCreate() { return m_pfnCreate ? m_pfnCreate(&m_hTkInstance) : -1; }

int CTorkWrapper::TKDoAllUpdates(TKCallbackRecord* record) {
    return m_pfnDoAllUpdates ? m_pfnDoAllUpdates(m_hTkInstance, record) : -1;
}

int CTorkWrapper::TKDoAllUpdatesWithUI() {
    return m_pfnDoAllUpdatesWithUI ? m_pfnDoAllUpdatesWithUI(m_hTkInstance) : -1;
}

int CTorkWrapper::TKDoAllUpdatesWithUIEx(int showWindow) {
    return m_pfnDoAllUpdatesWithUIEx ? m_pfnDoAllUpdatesWithUIEx(m_hTkInstance, showWindow) : -1;
}

int CTorkWrapper::TKShowUpdatesSettingsDialog(HWND parent) {
    return m_pfnShowUpdatesSettingsDialog ? m_pfnShowUpdatesSettingsDialog(m_hTkInstance, parent) : -1;
}

int CTorkWrapper::DoAllUpdatesWithLibraryWindow() {
    return m_pfnDoAllUpdatesWithUIEx ? TKDoAllUpdatesWithUIEx(1) : TKDoAllUpdatesWithUI();
}

std::wstring CTorkWrapper::CommonLibraryPath() {
    std::wstring folder = win::ShellFolder(CSIDL_PROGRAM_FILES_COMMON | CSIDL_FLAG_CREATE);
    if (folder.empty()) return {};
    return win::JoinPath(folder, L"Velmora\\Tork3\\Tork3.dll");
}

bool RunUpdatesWithLibraryWindow(const std::wstring& libraryPath) {
    CTorkWrapper library;
    if (!library.Load(libraryPath)) return false;
    library.DoAllUpdatesWithLibraryWindow();
    library.Unload();
    return true;
}

bool ShowUpdateOptions(const std::wstring& libraryPath, HWND parent) {
    CTorkWrapper library;
    if (!library.Load(libraryPath)) return false;
    library.TKShowUpdatesSettingsDialog(parent);
    library.Unload();
    return true;
}
