// Undo files: the value syntax regedit reads, and the round trip through the system's regedit
// that puts the registry back exactly as it was before the program's writes.
#include <gtest/gtest.h>

#include "engine/ExtScanner.h"
#include "engine/RegBackup.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempFolder.h"
#include "win/Paths.h"
#include "win/RegKey.h"
#include "win/UniqueHandle.h"

namespace kvtest {
namespace {

win::RegValue Value(DWORD type, std::vector<BYTE> bytes) { return win::RegValue{type, std::move(bytes)}; }

// Returns the UTF-16 bytes of text, with the two-byte zero terminator appended unless terminator
// is false: L"ab" gives 6 bytes, or 4 without the terminator.
std::vector<BYTE> Wide(const std::wstring& text, bool terminator = true) {
    const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
    // c_str guarantees the terminator is present in memory, so reading (size + 1) *
    // sizeof(wchar_t) bytes stays in bounds.
    return std::vector<BYTE>(p, p + (text.size() + (terminator ? 1 : 0)) * sizeof(wchar_t));
}

// Each case shows one rule. The empty name is written as @. Quotes and backslashes in names and
// strings are escaped. A DWORD's little-endian bytes 78,56,34,12 print as dword:12345678. Data
// that a quoted string cannot carry exactly, such as a missing terminator, an empty buffer or a
// line break, falls back to a hex form tagged with its type number.
TEST(RegBackupFormatTest, ValuesAreWrittenInRegeditSyntax) {
    struct Case {
        const wchar_t* name;
        win::RegValue value;
        const wchar_t* expected;
    } cases[] = {
        {L"", Value(REG_SZ, Wide(L"txtfile")), L"@=\"txtfile\""},
        {L"Quo\"te\\d", Value(REG_SZ, Wide(L"C:\\a \"b\"")), L"\"Quo\\\"te\\\\d\"=\"C:\\\\a \\\"b\\\"\""},
        {L"n", Value(REG_DWORD, {0x78, 0x56, 0x34, 0x12}), L"\"n\"=dword:12345678"},
        {L"b", Value(REG_BINARY, {0x00, 0xff, 0x10}), L"\"b\"=hex:00,ff,10"},
        {L"none", Value(REG_NONE, {}), L"\"none\"=hex(0):"},
        {L"x", Value(REG_EXPAND_SZ, Wide(L"%a")), L"\"x\"=hex(2):25,00,61,00,00,00"},
        // No terminating zero: kept byte for byte rather than gaining one on restore.
        {L"", Value(REG_SZ, Wide(L"ab", false)), L"@=hex(1):61,00,62,00"},
        {L"", Value(REG_SZ, {}), L"@=hex(1):"},
        {L"l", Value(REG_SZ, Wide(L"a\r\nb")), L"\"l\"=hex(1):61,00,0d,00,0a,00,62,00,00,00"},
        {L"q", Value(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}), L"\"q\"=hex(b):01,00,00,00,00,00,00,00"},
    };
    // The expected text is streamed as the failure message, so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(CRegBackup::FormatValue(c.name, c.value), c.expected) << c.expected;
}

// 100 bytes at three characters each run far past 80 columns, so the line must break after a
// comma, with a trailing backslash and a two-space indented continuation.
TEST(RegBackupFormatTest, LongDataIsWrappedWithContinuationLines) {
    std::wstring line = CRegBackup::FormatValue(L"big", Value(REG_BINARY, std::vector<BYTE>(100, 0xab)));
    EXPECT_NE(line.find(L",\\\r\n  ab"), std::wstring::npos);
    // Walks the text one CRLF-separated piece at a time; start skips the two characters of each
    // CRLF, and the last piece runs to the end of the string.
    for (size_t start = 0, end; start < line.size(); start = end + 2) {
        end = line.find(L"\r\n", start);
        if (end == std::wstring::npos) end = line.size();
        // No piece, counted without its CRLF, may exceed 80 characters.
        EXPECT_LE(end - start, 80u);
    }
}

class RegBackupRoundTripTest : public ::testing::Test {
protected:
    EngineWorld w;
    // The backup root for the sandboxed classes key, carrying the full name under which the file
    // will refer to it.
    RegBackupRoot Classes() { return w.Env().ClassesRootForBackup(); }
};

// Snapshots the whole classes sandbox and backs up existing values, a missing value, a whole tree
// and two keys that do not exist yet. It then damages all of them and requires a regedit import of
// the file to bring the snapshot back unchanged.
TEST_F(RegBackupRoundTripTest, ImportRestoresValuesTreesAndRemovesWhatWasCreated) {
    const HKEY root = w.Classes();
    // Six bytes, "abc" with no zero, so an unterminated string must survive byte for byte.
    RegistrySandbox::SetRaw(root, L".x", L"", REG_SZ, L"abc", 6);  // no terminator
    RegistrySandbox::SetString(root, L".x", L"Content Type", L"text/x");
    RegistrySandbox::SetString(root, L"tree\\shell\\open\\command", L"", L"%SystemRoot%\\a.exe \"%1\"", REG_EXPAND_SZ);
    RegistrySandbox::SetString(root, L"tree\\shell\\open", L"", L"&Open");
    RegistrySandbox::SetDword(root, L"tree", L"EditFlags", 0x10000);
    std::vector<BYTE> blob(300);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<BYTE>(i * 7);
    RegistrySandbox::SetRaw(root, L"tree\\data", L"blob", REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    const wchar_t multi[] = L"one\0two\0";
    // sizeof multi includes the array's implicit trailing zero, so the data ends in the double
    // terminator of a multi-string.
    RegistrySandbox::SetRaw(root, L"tree\\data", L"multi", REG_MULTI_SZ, multi, sizeof multi);
    // A zero-length REG_NONE value whose name needs both kinds of escaping.
    RegistrySandbox::SetRaw(root, L"tree\\data", L"q\"uote\\d", REG_NONE, nullptr, 0);
    RegistrySandbox::SetString(root, L"tree\\CurVer", L"", L"tree.2");
    const RegistryImage before = ImageOf(root);

    CRegBackup backup;
    backup.AddValues(Classes(), L".x", {L"", L"content type", L"NotThere"});
    backup.AddTree(Classes(), L"tree");
    backup.AddTree(Classes(), L"new\\deep");
    backup.AddValues(Classes(), L".created\\OpenWithProgIDs", {L"a"});
    ASSERT_TRUE(backup.IsComplete());
    const std::wstring file = backup.WriteFile(w.Env().BackupFolder(), L"test", w.Env().BackupDigests());
    ASSERT_FALSE(file.empty());

    // What the program's writes might do to these keys.
    RegistrySandbox::SetString(root, L".x", L"", L"other");
    RegistrySandbox::SetString(root, L".x", L"NotThere", L"now there");
    // Removes a subtree, so the import has to recreate keys as well as values.
    win::DeleteKeyRecursive(root, L"tree\\shell");
    RegistrySandbox::SetString(root, L"tree\\extra", L"", L"added");
    // Changes the value's type from DWORD to string, so restoring must bring back the type, not
    // just the data.
    RegistrySandbox::SetString(root, L"tree", L"EditFlags", L"changed type");
    RegistrySandbox::SetString(root, L"new\\deep\\er", L"", L"created");
    RegistrySandbox::SetString(root, L".created\\OpenWithProgIDs", L"a", L"");
    // Guards against a vacuous pass: the damage must actually show in the snapshot.
    ASSERT_NE(ImageOf(root), before);

    ASSERT_TRUE(ImportWithRegedit(file));
    EXPECT_EQ(ImageOf(root), before);
}

// A plain file placed at the backup folder's path leaves nowhere to write, and WriteFile reports
// this as an empty path.
TEST_F(RegBackupRoundTripTest, UnwritableFolderGivesNoFile) {
    CRegBackup backup;
    backup.AddValues(Classes(), L".x", {L""});
    WriteFileAt(w.Env().BackupFolder(), "a file, not a folder");
    EXPECT_TRUE(backup.WriteFile(w.Env().BackupFolder(), L"test", w.Env().BackupDigests()).empty());
}

// Reads at most the first 64 KiB in a single ReadFile call and trims to the count read; returns
// empty if the file cannot be opened or read.
std::string ReadAll(const std::wstring& path) {
    win::UniqueFileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes(64 * 1024, '\0');
    DWORD read = 0;
    if (!file || !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return {};
    bytes.resize(read);
    return bytes;
}

TEST_F(RegBackupRoundTripTest, TheDigestOfTheWrittenBytesIsRecordedUnderTheMachineRoot) {
    RegistrySandbox::SetString(w.Classes(), L".x", L"", L"xfile");
    CRegBackup backup;
    backup.AddValues(Classes(), L".x", {L""});
    const std::wstring file = backup.WriteFile(w.Env().BackupFolder(), L"test", w.Env().BackupDigests());
    ASSERT_FALSE(file.empty());
    const std::string bytes = ReadAll(file);
    ASSERT_FALSE(bytes.empty());
    // Reads the digests back from the sandbox machine root, separately from the object handed to
    // WriteFile.
    const CBackupDigests digests(w.Registry().Machine());
    EXPECT_TRUE(digests.Matches(win::FileNameOf(file), bytes.data(), bytes.size()));
    // Another name, or one byte more, is not what was recorded.
    EXPECT_FALSE(digests.Matches(L"other.reg", bytes.data(), bytes.size()));
    // Two zero bytes appended.
    const std::string longer = bytes + std::string(2, '\0');
    EXPECT_FALSE(digests.Matches(win::FileNameOf(file), longer.data(), longer.size()));
    win::RegKey key;
    // The digest is stored under kKey as a value named after the file's bare name.
    ASSERT_EQ(key.Open(w.Registry().Machine(), CBackupDigests::kKey, KEY_READ), ERROR_SUCCESS);
    auto stored = key.ReadRaw(win::FileNameOf(file).c_str());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(stored->data.size(), 32u);
}

// A CBackupDigests over a null root has nowhere to keep the digest, so WriteFile must fail and
// leave no .reg file behind.
TEST_F(RegBackupRoundTripTest, AFileWhoseDigestCannotBeKeptIsRemoved) {
    CRegBackup backup;
    backup.AddValues(Classes(), L".x", {L""});
    EXPECT_TRUE(backup.WriteFile(w.Env().BackupFolder(), L"test", CBackupDigests(nullptr)).empty());
    EXPECT_TRUE(w.BackupFiles().empty());
}

// Deletion lines go no higher than the extension key. In the expected text these are .x under
// Software\Classes, .x under kFileExts and .y under the classes root, and the missing Software key
// never gets one.
TEST_F(RegBackupRoundTripTest, KeysMissingAboveTheExtensionAreNeverNamedForDeletion) {
    // A fresh profile: nothing below the current user yet.
    const RegBackupRoot user = w.Env().CurrentUserForBackup();
    CRegBackup backup;
    backup.AddValues(user, L"Software\\Classes\\.x", {L""});
    backup.AddTree(user, std::wstring(kFileExts) + L"\\.x\\UserChoice");
    backup.AddValues(Classes(), L".y\\OpenWithProgIDs", {L"a"});
    // Text gives the file body without writing any file.
    const std::wstring text = backup.Text();
    EXPECT_NE(text.find(L"[-" + user.strName + L"\\Software\\Classes\\.x]"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"[-" + user.strName + L"\\" + kFileExts + L"\\.x]"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"[-" + Classes().strName + L"\\.y]"), std::wstring::npos) << text;
    EXPECT_EQ(text.find(L"[-" + user.strName + L"\\Software]"), std::wstring::npos) << text;
}

// Runs a full scan and repair over broken defaults, open-with lists and user choices in both
// roots. The repair's own backup, which must be the only .reg file in the folder, then has to
// restore both sandboxes exactly.
TEST(RepairBackupTest, ImportingTheRepairBackupRestoresTheRegistryExactly) {
    EngineWorld w;
    w.SoundProgId(L"goodfile");
    w.BrokenProgId(L"badfile");
    // Every flag, and an extension with nothing sound anywhere.
    w.ClassesDefault(L".d1", L"badfile");
    w.ClassesOpenWith(L".d1", L"goodfile");
    w.ClassesOpenWith(L".d1", L"badfile");
    w.UserChoice(L".u2", L"badfile");
    // A value beside the user choice that must come back as well.
    RegistrySandbox::SetString(w.User(), std::wstring(kFileExts) + L"\\.u2\\UserChoice", L"Hash", L"xyz=");
    w.UserOpenWith(L".u2", L"goodfile");
    // gonefile has no ProgId key at all.
    w.UserOpenWith(L".u2", L"gonefile");
    w.ClassesDefault(L".n3", L"badfile");
    w.UserChoice(L".n3", L"badfile");
    w.ClassesDefault(L".ok", L"goodfile");
    const RegistryImage classesBefore = ImageOf(w.Classes());
    const RegistryImage userBefore = ImageOf(w.User());

    CExtScanner scanner(w.Env());
    ASSERT_TRUE(ScanAndWait(scanner, L"", nullptr));
    ASSERT_TRUE(RepairAndWait(scanner, nullptr));
    ASSERT_FALSE(scanner.m_strRepairBackup.empty());
    ASSERT_EQ(w.BackupFiles(), std::vector<std::wstring>{scanner.m_strRepairBackup});
    ASSERT_NE(ImageOf(w.Classes()), classesBefore);
    ASSERT_NE(ImageOf(w.User()), userBefore);

    ASSERT_TRUE(ImportWithRegedit(scanner.m_strRepairBackup));
    EXPECT_EQ(ImageOf(w.Classes()), classesBefore);
    EXPECT_EQ(ImageOf(w.User()), userBefore);
}

}  // namespace
}  // namespace kvtest
