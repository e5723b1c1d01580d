/*
 * Looks up kernel32 functions by name at run time, so each helper still answers when a function is
 * missing, falling back to a weaker result: false for WOW64, a 0.0 version, the empty DLL
 * directory, or a full system-folder path.
 */
#include "win/Platform.h"

namespace win {

bool IsWow64() {
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32");
    if (!kernel) return false;
    auto fn = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow64 = FALSE;
    // False when the function is missing, when the call itself fails, or when it reports no WOW64.
    return fn && fn(::GetCurrentProcess(), &wow64) && wow64;
}

OsVersion GetOsVersion() {
    using GetVersionExFn = BOOL(WINAPI*)(OSVERSIONINFOW*);
    OsVersion version;
    HMODULE kernel = ::GetModuleHandleW(L"kernel32");
    auto fn = kernel ? reinterpret_cast<GetVersionExFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "GetVersionExW")))
                     : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // The version stays 0.0 when GetVersionExW is missing or fails.
    if (fn && fn(&info)) {
        version.major = info.dwMajorVersion;
        version.minor = info.dwMinorVersion;
    }
    return version;
}

bool RestrictLibrarySearch() {
    // LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
    constexpr DWORD kApplicationFolder = 0x00000200;
    constexpr DWORD kSearchSystem32 = 0x00000800;
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32");
    auto fn = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                           reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")))
                     : nullptr;
    if (fn && fn(kApplicationFolder | kSearchSystem32)) return true;
    ::SetDllDirectoryW(L"");
    return false;
}

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
    // LOAD_LIBRARY_SEARCH_SYSTEM32 is known from Windows 8 (7 and Vista with an update); older
    // systems refuse the flag and get the full path instead.
    constexpr DWORD kSearchSystem32 = 0x00000800;
    if (HMODULE module = ::LoadLibraryExW(fileName, nullptr, kSearchSystem32)) return module;
    wchar_t folder[MAX_PATH] = {};
    // On success the length excludes the terminator; when the buffer is too small the needed size
    // comes back instead, so zero or a length of MAX_PATH or more is refused rather than building
    // a cut-off path.
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::wstring path(folder, length);
    path += L'\\';
    path += fileName;
    return ::LoadLibraryW(path.c_str());
}

}  // namespace win
