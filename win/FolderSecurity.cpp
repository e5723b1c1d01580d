#include "win/FolderSecurity.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <vector>

#include "win/Paths.h"

namespace win {
namespace {

// FILE_ALL_ACCESS for SYSTEM and Administrators; read, list and traverse (FILE_GENERIC_READ |
// FILE_GENERIC_EXECUTE) for Users. Specific rights, not generic ones, so what is read back
// from the folder is what was written. OICI: files and folders below inherit them.
constexpr const wchar_t* kAdminsAndSystem = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr const wchar_t* kUsersRead = L"(A;OICI;0x1200a9;;;BU)";

struct SidBuffer {
    BYTE bytes[SECURITY_MAX_SID_SIZE] = {};
    PSID get() { return bytes; }
};

bool AdministratorsSid(SidBuffer& sid) {
    DWORD size = sizeof sid.bytes;
    return ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid.get(), &size) != FALSE;
}

// Owner and DACL of a descriptor; false when it has no DACL (everyone may do anything).
bool OwnerAndDacl(PSECURITY_DESCRIPTOR descriptor, PSID& owner, PACL& dacl, bool& isProtected) {
    BOOL defaulted = FALSE, present = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!descriptor || !::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner ||
        !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl ||
        !::GetSecurityDescriptorControl(descriptor, &control, &revision))
        return false;
    isProtected = (control & SE_DACL_PROTECTED) != 0;
    return true;
}

bool SameEntries(PACL a, PACL b) {
    ACL_SIZE_INFORMATION sizeA{}, sizeB{};
    if (!::GetAclInformation(a, &sizeA, sizeof sizeA, AclSizeInformation) ||
        !::GetAclInformation(b, &sizeB, sizeof sizeB, AclSizeInformation) || sizeA.AceCount != sizeB.AceCount)
        return false;
    for (DWORD i = 0; i < sizeA.AceCount; ++i) {
        void* aceA = nullptr;
        void* aceB = nullptr;
        if (!::GetAce(a, i, &aceA) || !::GetAce(b, i, &aceB)) return false;
        const auto* headerA = static_cast<const ACE_HEADER*>(aceA);
        const auto* headerB = static_cast<const ACE_HEADER*>(aceB);
        if (headerA->AceSize != headerB->AceSize || std::memcmp(aceA, aceB, headerA->AceSize) != 0) return false;
    }
    return true;
}

// Taking over a folder another account owns needs the take-ownership privilege, which an
// administrator holds but which is off by default. On for the lifetime of this object.
class TakeOwnershipPrivilege {
public:
    TakeOwnershipPrivilege() {
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, m_token.put())) return;
        TOKEN_PRIVILEGES wanted{};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!::LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &wanted.Privileges[0].Luid)) return;
        DWORD size = sizeof m_previous;
        m_bAdjusted = ::AdjustTokenPrivileges(m_token.get(), FALSE, &wanted, sizeof m_previous, &m_previous, &size) &&
                      ::GetLastError() == ERROR_SUCCESS;
    }
    ~TakeOwnershipPrivilege() {
        if (m_bAdjusted) ::AdjustTokenPrivileges(m_token.get(), FALSE, &m_previous, 0, nullptr, nullptr);
    }
    TakeOwnershipPrivilege(const TakeOwnershipPrivilege&) = delete;
    TakeOwnershipPrivilege& operator=(const TakeOwnershipPrivilege&) = delete;

private:
    UniqueKernelHandle m_token;
    TOKEN_PRIVILEGES m_previous{};
    bool m_bAdjusted = false;
};

// Opens the object itself, never what a link points to.
UniqueFileHandle OpenForSecurity(const std::wstring& path) {
    return UniqueFileHandle(::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
}

// The attributes of the object the handle is open on; false when they cannot be read.
bool AttributesOf(HANDLE handle, DWORD& attributes) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return false;
    attributes = info.dwFileAttributes;
    return true;
}

// As OpenForSecurity; an object whose access list shuts administrators out is first made theirs
// (the privilege grants that much), after which the owner's rights let it be opened.
UniqueFileHandle OpenTakingOwnership(const std::wstring& path, PSID administrators) {
    UniqueFileHandle handle = OpenForSecurity(path);
    if (handle || ::GetLastError() != ERROR_ACCESS_DENIED) return handle;
    {
        UniqueFileHandle owned(::CreateFileW(path.c_str(), WRITE_OWNER,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr));
        if (!owned || ::SetSecurityInfo(owned.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, administrators,
                                        nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return UniqueFileHandle();
    }
    return OpenForSecurity(path);
}

// Whoever made files in a folder that others owned or could write to still owns them, and an
// owner may always change the access list: each plain file gets Administrators as owner and
// only what it inherits from the folder. Links are left alone; folders below get their own check.
bool ResetFiles(const std::wstring& folder, PSID administrators) {
    ACL empty{};
    if (!::InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return false;
    WIN32_FIND_DATAW data{};
    UniqueFindHandle find(::FindFirstFileW(JoinPath(folder, L"*").c_str(), &data));
    if (!find) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    bool all = true;
    do {
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        UniqueFileHandle file = OpenTakingOwnership(JoinPath(folder, data.cFileName), administrators);
        DWORD attributes = 0;
        if (!file || !AttributesOf(file.get(), attributes)) {
            all = false;
            continue;
        }
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (::SetSecurityInfo(file.get(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                  UNPROTECTED_DACL_SECURITY_INFORMATION,
                              administrators, nullptr, &empty, nullptr) != ERROR_SUCCESS)
            all = false;
    } while (::FindNextFileW(find.get(), &data));
    return all;
}

}  // namespace

FolderCheck JudgeFolderEntry(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FolderCheck::IsLink;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FolderCheck::NotAFolder;
    return FolderCheck::Secure;
}

std::wstring AdminFolderSddl(FolderAccess access) {
    std::wstring sddl = kAdminsAndSystem;
    if (access == FolderAccess::UsersRead) sddl += kUsersRead;
    return sddl;
}

UniqueLocalMemory BuildAdminFolderDescriptor(FolderAccess access) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(AdminFolderSddl(access).c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return UniqueLocalMemory();
    return UniqueLocalMemory(descriptor);
}

bool IsAdminFolderDescriptor(PSECURITY_DESCRIPTOR descriptor, FolderAccess access) {
    UniqueLocalMemory wanted = BuildAdminFolderDescriptor(access);
    SidBuffer administrators;
    PSID owner = nullptr, wantedOwner = nullptr;
    PACL dacl = nullptr, wantedDacl = nullptr;
    bool isProtected = false, wantedProtected = false;
    if (!wanted || !AdministratorsSid(administrators) || !OwnerAndDacl(descriptor, owner, dacl, isProtected) ||
        !OwnerAndDacl(wanted.get(), wantedOwner, wantedDacl, wantedProtected))
        return false;
    return ::EqualSid(owner, administrators.get()) && isProtected && SameEntries(dacl, wantedDacl);
}

FolderCheck SecureAdminFolder(const std::wstring& path, FolderAccess access) {
    UniqueLocalMemory descriptor = BuildAdminFolderDescriptor(access);
    SidBuffer administrators;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    bool isProtected = false;
    if (!descriptor || !AdministratorsSid(administrators) || !OwnerAndDacl(descriptor.get(), owner, dacl, isProtected))
        return FolderCheck::CannotRepair;

    bool created = false;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return FolderCheck::CannotRepair;
        // Created with its access list in place: there is no moment in which others may write.
        SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
        if (::CreateDirectoryW(path.c_str(), &security))
            created = true;
        else if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return FolderCheck::CannotCreate;
    } else if (JudgeFolderEntry(attributes) != FolderCheck::Secure) {
        return JudgeFolderEntry(attributes);
    }

    TakeOwnershipPrivilege privilege;
    UniqueFileHandle folder = OpenTakingOwnership(path, administrators.get());
    if (!folder) return FolderCheck::CannotRepair;
    // Checked again on the handle: the name may have been replaced since.
    DWORD opened = 0;
    if (!AttributesOf(folder.get(), opened)) return FolderCheck::CannotRepair;
    if (JudgeFolderEntry(opened) != FolderCheck::Secure) return JudgeFolderEntry(opened);

    PSECURITY_DESCRIPTOR current = nullptr;
    const DWORD read = ::GetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                         nullptr, nullptr, &current);
    UniqueLocalMemory currentHolder(read == ERROR_SUCCESS ? current : nullptr);
    if (currentHolder && IsAdminFolderDescriptor(current, access))
        return created ? FolderCheck::Created : FolderCheck::Secure;
    if (::SetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          administrators.get(), nullptr, dacl, nullptr) != ERROR_SUCCESS)
        return FolderCheck::CannotRepair;
    // Whatever others could put there while they owned it or could write to it is theirs no more.
    if (!created && !ResetFiles(path, administrators.get())) return FolderCheck::CannotRepair;
    return created ? FolderCheck::Created : FolderCheck::Repaired;
}

}  // namespace win
