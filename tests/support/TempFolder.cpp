/*
 * Creates a uniquely named folder under the system temporary path for one test, writes and reads
 * files in it, and deletes the whole tree when the TempFolder goes. The constructor picks the
 * name, WriteFile builds its path with File() and creates any missing parent folders, and the
 * destructor hands m_path to RemoveTree, which empties each folder depth-first before removing it.
 * CopyTree and ReadFileBytes are free helpers that report failure through a false result or an
 * empty string rather than by throwing.
 */
#include "tests/support/TempFolder.h"

#include <windows.h>

#include <stdexcept>

#include "win/Paths.h"
#include "win/UniqueHandle.h"

namespace kvtest {

TempFolder::TempFolder() {
    wchar_t base[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, base);
    // Shared by every TempFolder in the process and incremented atomically, so two threads never
    // draw the same number.
    static LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name joins the process id, the counter and the tick count, e.g.
        // kvtest_4120_3_987654. CreateDirectoryW fails on a name that already exists, so a clash
        // only moves on to the next attempt; after 100 failures the constructor throws.
        std::wstring candidate = win::JoinPath(base, L"kvtest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                                         std::to_wstring(::InterlockedIncrement(&counter)) + L"_" +
                                                         std::to_wstring(::GetTickCount()));
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("temporary folder could not be created");
}

// The constructor either sets m_path or throws, so this is always a folder it created; RemoveTree
// returns at once on an empty path.
TempFolder::~TempFolder() { RemoveTree(m_path); }

std::wstring TempFolder::WriteFile(const std::wstring& name, const std::string& bytes) const {
    std::wstring path = File(name);
    win::CreateDirectories(win::FolderOf(path));
    win::UniqueFileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("test file could not be created");
    DWORD written = 0;
    // Empty content skips WriteFile and leaves a zero-byte file; CREATE_ALWAYS truncates a file
    // that already exists.
    if (!bytes.empty()) ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return path;
}

// The target folder is created without checking, so an existing one is reused, and CopyFileW with
// FALSE overwrites files. The `&& ok` comes after each copy or recursion, so one failure does not
// stop the rest from being tried.
bool CopyTree(const std::wstring& from, const std::wstring& to) {
    ::CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW found{};
    win::UniqueFindHandle search(::FindFirstFileW((from + L"\\*").c_str(), &found));
    if (!search) return false;
    bool ok = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyTree(from + L"\\" + name, to + L"\\" + name) && ok;
        else
            ok = ::CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) && ok;
    } while (::FindNextFileW(search.get(), &found));
    return ok;
}

// Read-only files are set to normal first, because DeleteFileW refuses them.
void RemoveTree(const std::wstring& path) {
    if (path.empty()) return;
    WIN32_FIND_DATAW data{};
    win::UniqueFindHandle find(::FindFirstFileW((path + L"\\*").c_str(), &data));
    if (find) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(find.get(), &data));
    }
    // The search handle is closed before the folder itself is removed, so it no longer holds the
    // folder open.
    find.reset();
    ::RemoveDirectoryW(path.c_str());
}

std::string ReadFileBytes(const std::wstring& path) {
    // Shared read and write access lets a file still open elsewhere for writing be read; the loop
    // stops when ReadFile fails or returns zero bytes at the end.
    win::UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

}  // namespace kvtest
