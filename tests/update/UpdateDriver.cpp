/*
 * Drives a separate update program from a test. It copies the program, and optionally a library,
 * into a temporary folder, starts it there and finds its windows by enumerating the top-level
 * windows of that process. The update window is recognised by owning an IDC_STOP_START control;
 * other dialogs are matched by exact title and never match the update window. List-view text is
 * read through memory allocated inside the target process. Other reads use SendMessageTimeoutW
 * with a five second limit, and waits poll every 20 ms against a tick-count deadline.
 */
#include "tests/update/UpdateDriver.h"

#include <commctrl.h>

#include <stdexcept>

#include "update/UpdateWindow.h"
#include "update/res/resource.h"
#include "win/Strings.h"

namespace updatetest {

// done is checked before the deadline, so it runs at least once even with a zero limit, and once
// more after the final sleep.
bool WaitFor(const std::function<bool()>& done, DWORD limitMs) {
    const ULONGLONG end = ::GetTickCount64() + limitMs;
    for (;;) {
        if (done()) return true;
        if (::GetTickCount64() > end) return false;
        ::Sleep(20);
    }
}

UpdateInstallation::UpdateInstallation(const std::wstring& library) {
    // Turns the UTF-8 build-time path, with forward slashes, into a wide Windows path.
    auto native = [](std::string path) {
        std::wstring wide = win::Utf8ToWide(path);
        for (auto& c : wide)
            if (c == L'/') c = L'\\';
        return wide;
    };
    m_exe = m_folder.File(L"Velmora_Update3.exe");
    if (!::CopyFileW(native(KV_UPDATE_EXE).c_str(), m_exe.c_str(), FALSE)) throw std::runtime_error("copy failed");
    // An empty library argument leaves the folder without Tork3.dll; any copy failure throws, so a
    // constructed object always has its executable.
    if (!library.empty() && !::CopyFileW(library.c_str(), m_folder.File(L"Tork3.dll").c_str(), FALSE))
        throw std::runtime_error("library copy failed");
}

win::UniqueKernelHandle UpdateInstallation::Start(const std::wstring& arguments) const {
    // The executable path is quoted so spaces in the temporary folder survive, and any arguments
    // follow after a single space.
    std::wstring commandLine = L"\"" + m_exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // data() supplies the writable buffer CreateProcessW requires. The working folder is the
    // installation folder. Failure returns an empty handle.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, m_folder.Path().c_str(),
                          &startup, &info))
        return {};
    ::CloseHandle(info.hThread);
    // The thread handle is closed at once; only the process handle is kept, owned by the returned
    // object.
    return win::UniqueKernelHandle(info.hProcess);
}

long UpdateInstallation::Run(const std::wstring& arguments, DWORD limitMs) const {
    auto process = Start(arguments);
    // -1 covers both a failed start and a process still running after limitMs.
    if (!process || !ProcessEnds(process.get(), limitMs)) return -1;
    return static_cast<long>(ExitCode(process.get()));
}

namespace {

// Passed to MatchWindow through LPARAM: the process to match, the wanted title, and the window
// found.
struct Search {
    DWORD processId;
    const std::wstring* title;  // null: the update window
    HWND found;
};

// Returning TRUE continues the enumeration and FALSE stops it at the first match. Invisible
// windows and other processes' windows are passed over.
BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (pid != search->processId || !::IsWindowVisible(hwnd)) return TRUE;
    const bool isUpdateWindow = ::GetDlgItem(hwnd, IDC_STOP_START) != nullptr;
    wchar_t text[256] = {};
    ::GetWindowTextW(hwnd, text, 256);
    if (!search->title) {
        if (!isUpdateWindow) return TRUE;
    } else if (isUpdateWindow || *search->title != text) {
        return TRUE;
    }
    search->found = hwnd;
    return FALSE;
}

HWND FindWindowOf(HANDLE process, const std::wstring* title) {
    Search search{::GetProcessId(process), title, nullptr};
    ::EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Memory in another process for list-view calls that take pointers.
class RemoteBuffer {
public:
    // Needs operation, read and write rights to allocate and copy memory; if opening or allocating
    // fails, Valid stays false.
    RemoteBuffer(HWND window, size_t bytes) : m_bytes(bytes) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        m_process.reset(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
        if (m_process)
            m_pAddress = ::VirtualAllocEx(m_process.get(), nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        if (m_pAddress) ::VirtualFreeEx(m_process.get(), m_pAddress, 0, MEM_RELEASE);
    }
    bool Valid() const { return m_pAddress != nullptr; }
    BYTE* Address() const { return static_cast<BYTE*>(m_pAddress); }
    bool Write(size_t offset, const void* data, size_t bytes) {
        return ::WriteProcessMemory(m_process.get(), Address() + offset, data, bytes, nullptr) != FALSE;
    }
    bool Read(size_t offset, void* data, size_t bytes) {
        return ::ReadProcessMemory(m_process.get(), Address() + offset, data, bytes, nullptr) != FALSE;
    }

private:
    win::UniqueKernelHandle m_process;
    void* m_pAddress = nullptr;
    size_t m_bytes;
};

// Uses one remote block: an LVITEMW at offset 0 whose pszText points at the text area just after
// it, with room for 512 characters. The text area is zeroed first, so an unanswered request reads
// back empty, and the result is cut at the first null.
std::wstring ItemText(HWND list, RemoteBuffer& buffer, int item, int subItem) {
    constexpr int kChars = 512;
    LVITEMW request{};
    request.mask = LVIF_TEXT;
    request.iItem = item;
    request.iSubItem = subItem;
    request.pszText = reinterpret_cast<wchar_t*>(buffer.Address() + sizeof(LVITEMW));
    request.cchTextMax = kChars;
    wchar_t zero = 0;
    buffer.Write(sizeof(LVITEMW), &zero, sizeof(zero));
    if (!buffer.Write(0, &request, sizeof(request))) return {};
    DWORD_PTR length = 0;
    ::SendMessageTimeoutW(list, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(buffer.Address()), SMTO_ABORTIFHUNG,
                          5000, &length);
    std::wstring text(kChars, L'\0');
    if (!buffer.Read(sizeof(LVITEMW), text.data(), kChars * sizeof(wchar_t))) return {};
    text.resize(::wcsnlen(text.c_str(), kChars));
    return text;
}

}  // namespace

HWND WaitForUpdateWindow(HANDLE process, DWORD limitMs) {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindWindowOf(process, nullptr)) != nullptr; }, limitMs);
    return found;
}

HWND WaitForDialog(HANDLE process, const std::wstring& title, DWORD limitMs) {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindWindowOf(process, &title)) != nullptr; }, limitMs);
    return found;
}

bool HasDialog(HANDLE process, const std::wstring& title) { return FindWindowOf(process, &title) != nullptr; }

std::vector<Row> ReadRows(HWND dialog) {
    std::vector<Row> rows;
    HWND list = ::GetDlgItem(dialog, IDC_UPDATE_LIST);
    if (!list) return rows;
    DWORD_PTR count = 0;
    if (!::SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count)) return rows;
    // Sized as the item plus 512 wide characters, matching kChars in ItemText.
    RemoteBuffer buffer(list, sizeof(LVITEMW) + 512 * sizeof(wchar_t));
    if (!buffer.Valid()) return rows;
    // Column 0 gives the product and column 1 the status of each row.
    for (int i = 0; i < static_cast<int>(count); ++i) rows.push_back({ItemText(list, buffer, i, 0), ItemText(list, buffer, i, 1)});
    return rows;
}

// Progress bar ids count up from IDC_PROGRESS_BAR_BASE by row, so row 2 uses the base plus 2. When
// that control is missing, the other fields keep their defaults and exists is not set.
Bar ReadBar(HWND dialog, int row) {
    Bar bar;
    HWND window = ::GetDlgItem(dialog, IDC_PROGRESS_BAR_BASE + row);
    if (!window) return bar;
    bar.exists = true;
    bar.visible = ::IsWindowVisible(window) != FALSE;
    bar.marquee = (::GetWindowLongPtrW(window, GWL_STYLE) & PBS_MARQUEE) != 0;
    DWORD_PTR position = 0;
    ::SendMessageTimeoutW(window, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position);
    bar.position = static_cast<int>(position);
    ::GetWindowRect(window, &bar.rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&bar.rect), 2);
    return bar;
}

std::wstring ControlText(HWND window, int id) {
    HWND control = ::GetDlgItem(window, id);
    // A marker text lets a failure message show that the control was missing rather than empty.
    if (!control) return L"<no control>";
    wchar_t text[512] = {};
    ::SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

bool IsControlEnabled(HWND window, int id) {
    HWND control = ::GetDlgItem(window, id);
    return control && ::IsWindowEnabled(control);
}

// PostMessageW returns without waiting for the target to handle the command, so a click that opens
// a modal box does not block the test.
void Click(HWND dialog, int id) {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

std::wstring MessageText(HWND box) { return ControlText(box, 0xFFFF); }

// Joins the rows as "product: status; " for failure messages; two rows give "A: x; B: y; ".
std::string Describe(const std::vector<Row>& rows) {
    std::wstring text;
    for (const Row& row : rows) text += row.product + L": " + row.status + L"; ";
    return win::WideToUtf8(text);
}

// Only a signalled process counts; a timeout or a failed wait both give false.
bool ProcessEnds(HANDLE process, DWORD limitMs) { return ::WaitForSingleObject(process, limitMs) == WAIT_OBJECT_0; }

// Returns 0 if the query fails, and STILL_ACTIVE while the process is still running.
DWORD ExitCode(HANDLE process) {
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    return code;
}

}  // namespace updatetest
