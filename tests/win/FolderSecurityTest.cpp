// The data folders' security: the one descriptor the program builds, read back entry by entry,
// the judgement of descriptors read from a folder, and what SecureAdminFolder does with missing
// folders, files in the way and links. Wine keeps no security descriptors on files, so the
// effect of the access list on other accounts shows only on Windows.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "win/FolderSecurity.h"
#include "win/Strings.h"

namespace kvtest {
namespace {

// One access entry copied out of a list, so expected and actual lists compare field by field; sid
// is the SID's string form.
struct Entry {
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    std::wstring sid;
};

// Text form of a SID, freed with LocalFree after copying; "?" when conversion fails, so a bad SID
// shows as a mismatch.
std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return L"?";
    std::wstring result = text;
    ::LocalFree(text);
    return result;
}

// Reads the DACL's entries in order; a descriptor without a DACL, or with a null one, gives an
// empty list.
std::vector<Entry> EntriesOf(PSECURITY_DESCRIPTOR descriptor) {
    std::vector<Entry> entries;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) return entries;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) break;
        // Each entry is read through the ACCESS_ALLOWED_ACE layout, but the header's own type is
        // kept, so an entry of another type fails the type comparison.
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        entries.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask,
                           SidText(const_cast<DWORD*>(&allowed->SidStart))});
    }
    return entries;
}

// Parses SDDL into a descriptor held by UniqueLocalMemory; a parse failure is reported as a test
// failure naming the text.
win::UniqueLocalMemory FromSddl(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                       nullptr))
        << win::WideToUtf8(sddl);
    return win::UniqueLocalMemory(descriptor);
}

// Applies to files and subfolders below, the OICI of the SDDL strings.
constexpr BYTE kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
// Read and execute, the rights the Users entry must hold in the data folder.
constexpr ACCESS_MASK kUsersRead = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

// For each access kind the SDDL text and the built descriptor must agree: owner Administrators
// (BA, S-1-5-32-544), a protected DACL, entries for SYSTEM (SY, S-1-5-18) and Administrators and,
// for UsersRead, Users (BU, S-1-5-32-545), in that order, since entries are compared by index.
TEST(FolderSecurityTest, TheDescriptorIsOwnedByAdministratorsWithAProtectedListOfThreeOrTwoEntries) {
    struct Case {
        win::FolderAccess access;
        std::wstring sddl;
        std::vector<Entry> entries;
    } cases[] = {
        {win::FolderAccess::UsersRead,
         L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
         {{ACCESS_ALLOWED_ACE_TYPE, kInherit, FILE_ALL_ACCESS, L"S-1-5-18"},
          {ACCESS_ALLOWED_ACE_TYPE, kInherit, FILE_ALL_ACCESS, L"S-1-5-32-544"},
          {ACCESS_ALLOWED_ACE_TYPE, kInherit, kUsersRead, L"S-1-5-32-545"}}},
        {win::FolderAccess::AdministratorsOnly,
         L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
         {{ACCESS_ALLOWED_ACE_TYPE, kInherit, FILE_ALL_ACCESS, L"S-1-5-18"},
          {ACCESS_ALLOWED_ACE_TYPE, kInherit, FILE_ALL_ACCESS, L"S-1-5-32-544"}}},
    };
    for (const auto& c : cases) {
        // The text is compared exactly, so entry order and the Users mask written as 0x1200a9 are
        // fixed.
        EXPECT_EQ(win::AdminFolderSddl(c.access), c.sddl);
        win::UniqueLocalMemory built = win::BuildAdminFolderDescriptor(c.access);
        ASSERT_TRUE(built);
        EXPECT_TRUE(::IsValidSecurityDescriptor(built.get()));

        PSID owner = nullptr;
        BOOL defaulted = TRUE;
        ASSERT_TRUE(::GetSecurityDescriptorOwner(built.get(), &owner, &defaulted));
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(SidText(owner), L"S-1-5-32-544");
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(::GetSecurityDescriptorControl(built.get(), &control, &revision));
        // The protected flag is the P after D: in the SDDL.
        EXPECT_TRUE(control & SE_DACL_PROTECTED) << "inherits nothing from the parent folder";

        const std::vector<Entry> entries = EntriesOf(built.get());
        // The sizes must match before the loop indexes both lists.
        ASSERT_EQ(entries.size(), c.entries.size()) << win::WideToUtf8(c.sddl);
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].type, c.entries[i].type) << i;
            EXPECT_EQ(entries[i].flags, c.entries[i].flags) << i;
            EXPECT_EQ(entries[i].mask, c.entries[i].mask) << i;
            EXPECT_EQ(entries[i].sid, c.entries[i].sid) << i;
        }
        // Users can never write, delete or change the access of anything below.
        for (const auto& entry : entries) {
            // Only the Users entry is checked; SYSTEM and Administrators hold full access.
            if (entry.sid != L"S-1-5-32-545") continue;
            EXPECT_EQ(entry.mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER),
                      0u);
        }

        // Read back as text: the same descriptor.
        wchar_t* text = nullptr;
        // Round trip: the built descriptor is written back as SDDL with owner and DACL only,
        // parsed again, and must still be accepted for the same access; textHolder frees the text.
        ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            built.get(), SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
        win::UniqueLocalMemory textHolder(text);
        const win::UniqueLocalMemory again = FromSddl(text);
        EXPECT_TRUE(win::IsAdminFolderDescriptor(again.get(), c.access)) << win::WideToUtf8(text);
    }
}

// Each refused case changes one thing from a built descriptor: the owner, protection, an entry's
// rights, an entry's presence or its inheritance. The Users read entry is refused under
// AdministratorsOnly and required under UsersRead, so the match is exact rather than a minimum.
TEST(FolderSecurityTest, OnlyTheBuiltDescriptorIsTakenForTheAdministratorsOwn) {
    const std::wstring entries = L"(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    struct Case {
        const wchar_t* label;
        std::wstring sddl;
        win::FolderAccess access;
        bool accepted;
    } cases[] = {
        {L"the data folder", L"O:BAD:P" + entries + L"(A;OICI;0x1200a9;;;BU)", win::FolderAccess::UsersRead, true},
        {L"the undo folder", L"O:BAD:P" + entries, win::FolderAccess::AdministratorsOnly, true},
        {L"owned by a user", L"O:S-1-5-21-1-2-3-1001D:P" + entries, win::FolderAccess::AdministratorsOnly, false},
        {L"owned by Users", L"O:BUD:P" + entries, win::FolderAccess::AdministratorsOnly, false},
        {L"inherits from the parent", L"O:BAD:" + entries, win::FolderAccess::AdministratorsOnly, false},
        {L"users may write", L"O:BAD:P" + entries + L"(A;OICI;FA;;;BU)", win::FolderAccess::AdministratorsOnly, false},
        {L"users may read the undo files", L"O:BAD:P" + entries + L"(A;OICI;0x1200a9;;;BU)",
         win::FolderAccess::AdministratorsOnly, false},
        {L"users may not read the data", L"O:BAD:P" + entries, win::FolderAccess::UsersRead, false},
        {L"everyone may do anything (no list)", L"O:BAD:NO_ACCESS_CONTROL", win::FolderAccess::AdministratorsOnly,
         false},
        {L"an entry missing", L"O:BAD:P(A;OICI;FA;;;BA)", win::FolderAccess::AdministratorsOnly, false},
        {L"not inherited below", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", win::FolderAccess::AdministratorsOnly, false},
    };
    // The label names the case when it fails.
    for (const auto& c : cases) {
        const win::UniqueLocalMemory descriptor = FromSddl(c.sddl);
        EXPECT_EQ(win::IsAdminFolderDescriptor(descriptor.get(), c.access), c.accepted) << win::WideToUtf8(c.label);
    }
    // A null descriptor is refused.
    EXPECT_FALSE(win::IsAdminFolderDescriptor(nullptr, win::FolderAccess::UsersRead));
}

TEST(FolderSecurityTest, MissingFoldersAreCreatedAndFilesOrMissingParentsRefused) {
    // Runs on the real file system inside a temporary folder.
    TempFolder temp;
    const std::wstring data = temp.File(L"Kavendor");
    // A missing folder whose parent exists is created and reported as Created, and is then a
    // directory.
    EXPECT_EQ(win::SecureAdminFolder(data, win::FolderAccess::UsersRead), win::FolderCheck::Created);
    EXPECT_EQ(::GetFileAttributesW(data.c_str()) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    const std::wstring backups = data + L"\\Backups";
    EXPECT_EQ(win::SecureAdminFolder(backups, win::FolderAccess::AdministratorsOnly), win::FolderCheck::Created);

    // Checked again: usable, and what it holds is kept.
    const std::wstring kept = temp.WriteFile(L"Kavendor\\Backups\\kept.reg", "saved");
    // A second check of a secured folder is usable, without fixing which usable result it gives,
    // and leaves the files inside in place.
    const win::FolderCheck again = win::SecureAdminFolder(backups, win::FolderAccess::AdministratorsOnly);
    EXPECT_TRUE(win::IsUsable(again)) << static_cast<int>(again);
    EXPECT_EQ(ReadFileBytes(kept), "saved");

    // One made by someone else, with the default access of its parent: taken over, contents kept.
    const std::wstring planted = temp.WriteFile(L"Other\\kv_history.db", "rows");
    // A folder made by plain file writes has its parent's access, which the check replaces and
    // reports as Repaired; its files survive.
    EXPECT_EQ(win::SecureAdminFolder(temp.File(L"Other"), win::FolderAccess::UsersRead), win::FolderCheck::Repaired);
    EXPECT_EQ(ReadFileBytes(planted), "rows");

    const std::wstring file = temp.WriteFile(L"not-a-folder", "x");
    EXPECT_EQ(win::SecureAdminFolder(file, win::FolderAccess::UsersRead), win::FolderCheck::NotAFolder);
    // Missing parents are not created: the result is CannotCreate and nothing is left on disk.
    EXPECT_EQ(win::SecureAdminFolder(temp.File(L"no-parent\\Kavendor"), win::FolderAccess::UsersRead),
              win::FolderCheck::CannotCreate);
    EXPECT_EQ(::GetFileAttributesW(temp.File(L"no-parent").c_str()), INVALID_FILE_ATTRIBUTES);
    // A link and a folder that could not be repaired are never usable.
    EXPECT_FALSE(win::IsUsable(win::FolderCheck::IsLink));
    EXPECT_FALSE(win::IsUsable(win::FolderCheck::CannotRepair));
}

// Wine makes no folder links here (CreateSymbolicLinkW succeeds and leaves nothing behind), so the
// judgement of what the folder's own entry is, made before and after opening it, is tested alone.
TEST(FolderSecurityTest, LinksAndFilesAreRefusedByTheirOwnAttributes) {
    // The attribute bits alone decide: the reparse bit wins over the directory bit, and hidden or
    // system bits change nothing.
    struct Case {
        DWORD attributes;
        win::FolderCheck expected;
    } cases[] = {
        {FILE_ATTRIBUTE_DIRECTORY, win::FolderCheck::Secure},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, win::FolderCheck::Secure},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, win::FolderCheck::IsLink},  // junction, folder link
        {FILE_ATTRIBUTE_REPARSE_POINT, win::FolderCheck::IsLink},                             // file link
        {FILE_ATTRIBUTE_NORMAL, win::FolderCheck::NotAFolder},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, win::FolderCheck::NotAFolder},
    };
    // std::hex prints the attributes in hex on failure.
    for (const auto& c : cases)
        EXPECT_EQ(win::JudgeFolderEntry(c.attributes), c.expected) << std::hex << c.attributes;
}

}  // namespace
}  // namespace kvtest
