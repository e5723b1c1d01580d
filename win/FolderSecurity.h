#pragma once
// The program's data folders belong to administrators: owned by Administrators, with a protected
// access list that gives SYSTEM and Administrators full control, inherited by everything below,
// and Users at most read access. Folders that are links, or that someone else made and the
// program cannot take over, are refused.
#include <windows.h>

#include <string>

#include "win/UniqueHandle.h"

namespace win {

enum class FolderAccess {
    UsersRead,           // the data folder: Users may read (the databases)
    AdministratorsOnly,  // the undo files: Users have no access at all
};

// The descriptor of a data folder in SDDL: owner Administrators, protected DACL.
std::wstring AdminFolderSddl(FolderAccess access);
// The same descriptor, self-relative, in memory the caller owns; empty when the system cannot
// build it. The one place the folders' security is decided.
UniqueLocalMemory BuildAdminFolderDescriptor(FolderAccess access);
// Whether a descriptor read back from a folder is that one: owned by Administrators, DACL
// protected and holding exactly the same entries.
bool IsAdminFolderDescriptor(PSECURITY_DESCRIPTOR descriptor, FolderAccess access);

enum class FolderCheck {
    Secure,        // it was already as it should be
    Created,       // it was missing and was created with the descriptor
    Repaired,      // owner and access list were reset (and what it holds, when someone else owned it)
    IsLink,        // a junction or symbolic link (any reparse point): refused
    NotAFolder,    // a file by that name: refused
    CannotCreate,  // missing and could not be created
    CannotRepair,  // its owner or access list could not be reset
};

inline bool IsUsable(FolderCheck check) {
    return check == FolderCheck::Secure || check == FolderCheck::Created || check == FolderCheck::Repaired;
}

// What a folder's own entry is, by its attributes (never those of a link's target): IsLink for
// any reparse point, NotAFolder for a file, Secure for a plain folder that may be checked on.
FolderCheck JudgeFolderEntry(DWORD attributes);

// Makes `path` a folder as BuildAdminFolderDescriptor describes: creates it when missing, resets
// owner and access list when they differ. Such a folder (another account's, or one others could
// write to) is taken over, and the files directly in it get Administrators as owner and only the
// folder's inherited access; links among them are left alone (never followed). The parent must
// exist.
FolderCheck SecureAdminFolder(const std::wstring& path, FolderAccess access);

}  // namespace win
