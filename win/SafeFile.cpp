/*
 * Writes a file through a fresh temporary file and a rename, so no existing file or link at the
 * target is ever opened for writing. Begin resolves the target folder's real path, creates the
 * temporary file exclusively, and checks that it really landed in that folder. Write streams bytes
 * into it, and Commit flushes it and moves it over the target. The first error is kept in
 * m_dwError: Write then does nothing, Commit discards, and Discard (also run by the destructor)
 * deletes any temporary file that is left.
 */
#include "win/SafeFile.h"

#include "win/Paths.h"
#include "win/Strings.h"

namespace win {

namespace {

// When the buffer is too small, GetFinalPathNameByHandleW returns the size it needs, counting the
// terminator. A 300-character path first returns 301, the buffer grows to 302, and the next call
// returns 300. The three tries also cover a name that grows between calls.
std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
    return {};
}

// A size above 1 keeps a lone "\" intact.
std::wstring WithoutTrailingSlash(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// A fresh name beside the target: "<name>.<counter and time>.tmp".
std::wstring FreshName(const std::wstring& folder, const std::wstring& name, int attempt) {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return JoinPath(folder, name + Format(L".%08lx%08lx%02x.tmp", ::GetCurrentProcessId(),
                                          static_cast<unsigned long>(now.LowPart), static_cast<unsigned>(attempt)));
}

}  // namespace

// Opening a folder handle needs FILE_FLAG_BACKUP_SEMANTICS. With FILE_FLAG_OPEN_REPARSE_POINT, a
// junction or symlink shows FILE_ATTRIBUTE_REPARSE_POINT and is refused below.
std::wstring RealFolderPath(const std::wstring& folder, DWORD& error) {
    error = 0;
    // The link itself is opened, never what it points to.
    UniqueFileHandle handle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        error = ::GetLastError();
        if (error == 0) error = ERROR_PATH_NOT_FOUND;
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info)) {
        error = ::GetLastError();
        return {};
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = ERROR_DIRECTORY;
        return {};
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = ERROR_REPARSE_POINT_ENCOUNTERED;
        return {};
    }
    std::wstring real = WithoutTrailingSlash(FinalPath(handle.get()));
    // An empty result from FinalPath takes its reason from the last Win32 error, or
    // ERROR_PATH_NOT_FOUND when there is none.
    if (real.empty()) error = ::GetLastError() ? ::GetLastError() : ERROR_PATH_NOT_FOUND;
    return real;
}

CSafeFileWriter::~CSafeFileWriter() { Discard(); }

// Calling Begin again drops the previous temporary file and clears any earlier error. "\name"
// (separator at 0), a bare name and a trailing separator are all refused. For "C:\data\a.txt" the
// name is "a.txt" and the folder is "C:\data".
DWORD CSafeFileWriter::Begin(const std::wstring& path) {
    Discard();
    m_dwError = 0;
    // A path with its folder: a bare name would depend on the current folder.
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos || separator == 0 || separator + 1 >= path.size())
        return m_dwError = ERROR_INVALID_NAME;
    const std::wstring name = path.substr(separator + 1);
    std::wstring folder = path.substr(0, separator);
    // "C:" alone would name the drive's current folder, not its root.
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
    DWORD error = 0;
    const std::wstring realFolder = RealFolderPath(folder, error);
    if (realFolder.empty()) return m_dwError = error;

    // Each attempt changes the name's last two hex digits and rereads the counter. An existing
    // name means a collision, so the next attempt follows. Sixteen collisions in a row give
    // ERROR_FILE_EXISTS.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring temporary = FreshName(folder, name, attempt);
        // CREATE_NEW: nothing that is already there (a file, a link) is ever opened.
        HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return m_dwError = error ? error : ERROR_CANNOT_MAKE;
        }
        m_hFile.reset(file);
        m_strTemporary = temporary;
        m_strTarget = path;
        // The file must be where it was asked for: in the folder itself, not behind a link that
        // was put in its place meanwhile.
        const std::wstring real = FinalPath(file);
        // The real path of the created file must sit in the real folder found before creation,
        // compared without case. Otherwise the file is deleted again.
        if (!EqualsNoCase(FolderOf(real), realFolder)) {
            Discard();
            return m_dwError = ERROR_REPARSE_POINT_ENCOUNTERED;
        }
        return 0;
    }
    return m_dwError = ERROR_FILE_EXISTS;
}

// The string_view length may exceed a DWORD, so bytes go out in 1 MiB pieces. A WriteFile that
// reports 0 bytes counts as a failure, because otherwise the loop would never advance.
DWORD CSafeFileWriter::Write(std::string_view bytes) {
    if (m_dwError) return m_dwError;
    if (!m_hFile) return m_dwError = ERROR_INVALID_HANDLE;
    size_t offset = 0;
    while (offset < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(bytes.size() - offset > (1u << 20) ? (1u << 20) : bytes.size() - offset);
        DWORD written = 0;
        if (!::WriteFile(m_hFile.get(), bytes.data() + offset, chunk, &written, nullptr) || written == 0) {
            const DWORD error = ::GetLastError();
            return m_dwError = error ? error : ERROR_WRITE_FAULT;
        }
        offset += written;
    }
    return 0;
}

// FlushFileBuffers runs before the move so the data is on disk before the name changes. The handle
// is closed first because the file was opened with no sharing, which would block the move. A
// Commit without a prior Begin returns ERROR_INVALID_HANDLE and records nothing.
DWORD CSafeFileWriter::Commit() {
    if (m_dwError) {
        Discard();
        return m_dwError;
    }
    if (!m_hFile) return ERROR_INVALID_HANDLE;
    if (!::FlushFileBuffers(m_hFile.get())) {
        const DWORD error = ::GetLastError();
        Discard();
        return m_dwError = error ? error : ERROR_WRITE_FAULT;
    }
    m_hFile.reset();
    if (!::MoveFileExW(m_strTemporary.c_str(), m_strTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        Discard();
        return m_dwError = error ? error : ERROR_WRITE_FAULT;
    }
    // With the names cleared, the destructor's Discard has nothing left to delete.
    m_strTemporary.clear();
    m_strTarget.clear();
    return 0;
}

void CSafeFileWriter::Discard() {
    // The handle is closed before DeleteFileW, because the unshared open would otherwise block the
    // delete.
    m_hFile.reset();
    if (!m_strTemporary.empty()) ::DeleteFileW(m_strTemporary.c_str());
    m_strTemporary.clear();
    m_strTarget.clear();
}

DWORD WriteFileSafely(const std::wstring& path, std::string_view bytes) {
    CSafeFileWriter writer;
    if (const DWORD error = writer.Begin(path)) return error;
    if (const DWORD error = writer.Write(bytes)) return error;
    return writer.Commit();
}

}  // namespace win
