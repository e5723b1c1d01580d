/*
 * Sets up a private copy of the program for end-to-end runs and gives helpers that drive it from
 * outside. Installation copies the built executable and its Images folder into its own folder and
 * places the extension database under ProgramData. Start launches processes with that folder as
 * the working directory, and Run waits for their exit code. The window helpers find the main
 * window by class, treat pages as frame children identified by template id, and read control text.
 * Shutdown ends a running instance by starting a second one with -shutdown, and the profile
 * helpers read and write DWORD values under the current user's profile key.
 */
#include "tests/frame_e2e/FrameTestApp.h"

#include <stdexcept>

#include "win/RegKey.h"
#include "win/Strings.h"

namespace kvframe {

namespace {

// Turns forward slashes into backslashes because FolderOf splits only on backslashes.
std::wstring WindowsPath(std::wstring path) {
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// With no backslash, find_last_of returns npos and the whole string comes back.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

}  // namespace

Installation::Installation() {
    const std::wstring source = WindowsPath(win::Utf8ToWide(KV_KAVENDOR_EXE));
    m_exe = m_folder.File(L"Kavendor.exe");
    // FALSE lets the copy overwrite an executable left by an earlier run.
    if (!::CopyFileW(source.c_str(), m_exe.c_str(), FALSE)) throw std::runtime_error("copy failed");
    // The pages need their images; a program without them ends with the installation message.
    if (!kvtest::CopyTree(FolderOf(source) + L"\\Images", m_folder.File(L"Images")))
        throw std::runtime_error("images copy failed");
    // The extension database gives categories and the extensions that must have a program.
    wchar_t data[MAX_PATH] = {};
    ::ExpandEnvironmentStringsW(L"%ProgramData%\\Kavendor", data, MAX_PATH);
    ::CreateDirectoryW(data, nullptr);
    ::CopyFileW(KV_EXTENSION_DB, (std::wstring(data) + L"\\kv_db.db").c_str(), TRUE);
}

win::UniqueKernelHandle Installation::Start(const std::wstring& arguments) const {
    // The executable path is quoted so spaces in the folder path do not split the command line.
    std::wstring commandLine = L"\"" + m_exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The working directory is the installation folder, where the copied Images folder sits.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, m_folder.Path().c_str(),
                          &si, &pi))
        return {};
    ::CloseHandle(pi.hThread);
    m_reaper.Watch(pi.hProcess);
    return win::UniqueKernelHandle(pi.hProcess);
}

long Installation::Run(const std::wstring& arguments) const {
    auto process = Start(arguments);
    // A failed start and a 30 s timeout both give -1, which the caller cannot tell apart.
    if (!process || ::WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return static_cast<long>(code);
}

HWND WaitForMainWindow(DWORD timeoutMs) {
    // The count grows only by the 50 ms sleeps, so a slow SendMessageTimeout can stretch the real
    // wait past timeoutMs.
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (HWND hwnd = ::FindWindowW(kMainClass, nullptr)) {
            // Its thread handles a sent message first in its loop: start-up is over then.
            if (::SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 30000, nullptr)) return hwnd;
        }
        ::Sleep(50);
    }
    return nullptr;
}

HWND Page(HWND frame, int templateId) { return ::GetDlgItem(frame, templateId); }

bool IsPageShown(HWND frame, int templateId) {
    HWND page = Page(frame, templateId);
    // Tests the page's own WS_VISIBLE bit, not whether its parents are visible too.
    return page && (::GetWindowLongW(page, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool WaitForPage(HWND frame, int templateId, DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
        if (IsPageShown(frame, templateId)) return true;
        ::Sleep(20);
    }
    return false;
}

std::wstring Text(HWND hwnd) {
    // Text longer than 511 characters is cut. A timeout leaves the zeroed buffer, giving an empty
    // string.
    wchar_t text[512] = {};
    ::SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

DWORD ProfileInt(const wchar_t* name, DWORD fallback) {
    win::RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kProfileKey, KEY_READ) != ERROR_SUCCESS) return fallback;
    // A missing key or missing value gives the fallback.
    return key.ReadDword(name).value_or(fallback);
}

void WriteProfileInt(const wchar_t* name, DWORD value) {
    win::RegKey key;
    // Create makes the key if absent, whereas DeleteProfileValue only opens it and does nothing
    // when it is missing.
    if (key.Create(HKEY_CURRENT_USER, kProfileKey, KEY_ALL_ACCESS) == ERROR_SUCCESS) key.WriteDword(name, value);
}

void DeleteProfileValue(const wchar_t* name) {
    win::RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kProfileKey, KEY_ALL_ACCESS) == ERROR_SUCCESS) key.DeleteValue(name);
}

bool ProcessEnds(const win::UniqueKernelHandle& process, DWORD timeoutMs) {
    return ::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

testing::AssertionResult Shutdown(const Installation& app, const win::UniqueKernelHandle& process) {
    auto second = app.Start(L"-shutdown");
    if (!second) {
        const DWORD error = ::GetLastError();
        return testing::AssertionFailure() << "Kavendor.exe -shutdown could not be started, error " << error;
    }
    if (!ProcessEnds(second)) return testing::AssertionFailure() << "Kavendor.exe -shutdown did not end within 30 s";
    DWORD code = 0;
    ::GetExitCodeProcess(second.get(), &code);
    if (code != 0) return testing::AssertionFailure() << "Kavendor.exe -shutdown ended with exit code 0x" << std::hex << code;
    // The second instance must first end with code 0; only then is the first process waited on.
    if (!ProcessEnds(process)) return testing::AssertionFailure() << "the running program did not end within 30 s of -shutdown";
    return testing::AssertionSuccess();
}

}  // namespace kvframe
