#pragma once
// Writes a file so that nothing is ever written through a link: the bytes go into a file created
// exclusively under a fresh name in the target folder, which must really lie in that folder, and
// that file is then moved into place, replacing what was there (a link there is replaced, never
// followed). A target folder that is itself a link (a reparse point) is refused. On any failure
// the fresh file is removed and the target is left as it was.
#include <windows.h>

#include <string>
#include <string_view>

#include "win/UniqueHandle.h"

#ifndef ERROR_REPARSE_POINT_ENCOUNTERED
#define ERROR_REPARSE_POINT_ENCOUNTERED 4395L
#endif

namespace win {

class CSafeFileWriter {
public:
    CSafeFileWriter() = default;
    CSafeFileWriter(const CSafeFileWriter&) = delete;
    CSafeFileWriter& operator=(const CSafeFileWriter&) = delete;
    // Discards an unfinished file.
    ~CSafeFileWriter();

    // Creates the fresh file beside `path`. 0, or a system error code:
    // ERROR_REPARSE_POINT_ENCOUNTERED when the folder is a link or the file did not land in it.
    DWORD Begin(const std::wstring& path);
    DWORD Write(std::string_view bytes);
    // Flushes the file and moves it into place; 0 or a system error code.
    DWORD Commit();
    // Removes the fresh file; the target stays as it was.
    void Discard();

private:
    std::wstring m_strTarget;
    std::wstring m_strTemporary;
    UniqueFileHandle m_hFile;
    DWORD m_dwError = 0;
};

// The whole file in one go; 0 or a system error code.
DWORD WriteFileSafely(const std::wstring& path, std::string_view bytes);

// The folder's own final path (GetFinalPathNameByHandle, "\\?\" form) when it is a folder and not
// a reparse point; otherwise empty, with the reason in `error`.
std::wstring RealFolderPath(const std::wstring& folder, DWORD& error);

}  // namespace win
