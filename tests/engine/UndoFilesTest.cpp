// Undo files: the list the user chooses from, and putting the registry back from one of them,
// through the engine (monitor bracketing, history line) and against damaged or vanished files.
#include <gtest/gtest.h>

#include "engine/ScanEngine.h"
#include "engine/UndoFiles.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/fixtures/DeniedKey.h"
#include "win/Paths.h"
#include "win/Sha256.h"
#include "win/Strings.h"

namespace kvtest {
namespace {

// Puts a byte-order mark before the text and takes the UTF-16 code units as raw bytes.
// WriteOwnRegFile hashes this same output, so the recorded digest matches the file's bytes
// exactly.
std::string RegFileBytes(const std::wstring& text) {
    std::wstring withMark = wchar_t{0xFEFF} + text;
    return std::string(reinterpret_cast<const char*>(withMark.data()), withMark.size() * sizeof(wchar_t));
}

// A .reg file as anyone may drop it into the folder: UTF-16 with a byte-order mark, no digest.
void WriteRegFile(const std::wstring& path, const std::wstring& text) { WriteFileAt(path, RegFileBytes(text)); }

// Records the digest of the bytes for the file's name, as the program does when it writes one.
void RecordDigest(EngineWorld& w, const std::wstring& path, const std::string& bytes) {
    // The digest is stored under the file's name alone, not its path. ASSERT_TRUE in a void helper
    // only leaves the helper, so the caller goes on after a failure.
    win::Sha256Digest digest{};
    ASSERT_TRUE(win::Sha256(bytes.data(), bytes.size(), digest));
    ASSERT_TRUE(w.Env().BackupDigests().Record(win::FileNameOf(path), digest));
}

// A file with the program's digest: one the program wrote (with whatever content the test needs).
void WriteOwnRegFile(EngineWorld& w, const std::wstring& path, const std::wstring& text) {
    // Writes the file and then records the digest of the identical bytes, so the file counts as
    // one the program wrote.
    WriteRegFile(path, text);
    RecordDigest(w, path, RegFileBytes(text));
}

// Drops everything up to and including the first comma and space of each history line; a line
// without one is kept whole.
std::vector<std::wstring> HistoryTexts(const EngineWorld& w) {
    std::vector<std::wstring> texts;
    for (const auto& line : w.History()) {
        size_t comma = line.find(L", ");
        texts.push_back(comma == std::wstring::npos ? line : line.substr(comma + 2));
    }
    return texts;
}

// Counts what the engine asks of the monitor.
class CountingMonitor : public IExtensionMonitorLink {
public:
    int Start(CKVExtMonitorCallbacks*) override { return 1; }
    void Stop() override {}
    void SuspendRecording() override { ++suspended; }
    void ResumeRecording() override { ++resumed; }
    void ExpectUserChoiceChange(const std::wstring&) override {}
    void WithdrawUserChoiceChange(const std::wstring&) override {}
    int ApplyAssociation(const std::wstring&, const CFileTypeInfo&) override { return 0; }
    void SetEnabled(int) override {}
    int suspended = 0;
    int resumed = 0;
};

// A repair changes both roots; listing then offers one undo file, of kind repair, naming only the
// repaired .d1 and .u2 and not the sound .ok. Restoring it must give back both registry images
// exactly, suspend and resume the monitor once each, raise one associations-changed event and add
// one history line naming the saved time.
TEST(UndoFilesRestoreTest, RepairThenRestorePutsTheRegistryBackExactlyAndLogsBoth) {
    EngineWorld w;
    w.SoundProgId(L"goodfile");
    w.BrokenProgId(L"badfile");
    w.ClassesDefault(L".d1", L"badfile");
    w.ClassesOpenWith(L".d1", L"goodfile");
    w.ClassesOpenWith(L".d1", L"badfile");
    w.UserChoice(L".u2", L"badfile");
    // A Hash value beside the broken user choice, which the restore must also bring back.
    RegistrySandbox::SetString(w.User(), std::wstring(kFileExts) + L"\\.u2\\UserChoice", L"Hash", L"xyz=");
    w.UserOpenWith(L".u2", L"gonefile");
    w.ClassesDefault(L".ok", L"goodfile");
    const RegistryImage classesBefore = ImageOf(w.Classes());
    const RegistryImage userBefore = ImageOf(w.User());

    {
        // The scanner lives in this block, so its threads are done before the registry images are
        // compared.
        CExtScanner scanner(w.Env());
        ASSERT_TRUE(ScanAndWait(scanner, L"", nullptr));
        ASSERT_TRUE(RepairAndWait(scanner, nullptr));
    }
    // Both roots must have changed, or the later equality with the first images would prove
    // nothing.
    ASSERT_NE(ImageOf(w.Classes()), classesBefore);
    ASSERT_NE(ImageOf(w.User()), userBefore);
    const size_t fixedLines = w.History().size();
    ASSERT_GE(fixedLines, 1u);

    EventRecorder recorder;
    CKVScanEngine engine(&recorder, w.Env());
    auto monitor = std::make_unique<CountingMonitor>();
    CountingMonitor* counts = monitor.get();
    engine.AttachMonitor(std::move(monitor));
    const std::vector<KVUndoFile> files = engine.ListUndoFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].bReadable);
    EXPECT_EQ(files[0].strKind, L"repair");
    EXPECT_EQ(files[0].extensions, (std::vector<std::wstring>{L".d1", L".u2"}));

    EXPECT_EQ(engine.RestoreUndoFile(files[0]), KVRestoreResult::Restored);
    EXPECT_EQ(ImageOf(w.Classes()), classesBefore);
    EXPECT_EQ(ImageOf(w.User()), userBefore);
    EXPECT_EQ(counts->suspended, 1);
    EXPECT_EQ(counts->resumed, 1);
    EXPECT_EQ(recorder.AssociationsChanged(), 1);

    const std::vector<std::wstring> history = HistoryTexts(w);
    ASSERT_EQ(history.size(), fixedLines + 1);
    EXPECT_NE(history[0].find(L"Extension fixed:  Kavendor Scan fixed a problem with extension"), std::wstring::npos);
    EXPECT_EQ(history.back(), L"Backup restored:  Kavendor restored the associations saved on " +
                                  CUndoFiles::FormatSavedAt(files[0].savedAt));
    // The undo file stays: it can be restored again.
    EXPECT_EQ(w.BackupFiles().size(), 1u);
}

TEST(UndoFilesRestoreTest, RestoringTheFirstOfTwoManageChangesReturnsToBeforeBoth) {
    EngineWorld w;
    const HKEY c = w.Classes();
    w.ClassesDefault(L".txt", L"txtfile");
    RegistrySandbox::SetString(c, L"txtfile\\shell\\open", L"", L"&Open");
    RegistrySandbox::SetString(c, L"txtfile\\shell\\open\\command", L"", w.SoundCommand());
    RegistrySandbox::SetString(c, L"txtfile\\shell\\print\\command", L"", w.SoundCommand() + L" /p");
    w.UserChoice(L".txt", L"txtfile");
    const RegistryImage classesBefore = ImageOf(w.Classes());
    const RegistryImage userBefore = ImageOf(w.User());
    // A file is created at the path the new commands name, so the program they point to exists.
    const std::wstring editor = w.Folder() + L"\\programs\\editor.exe";
    WriteFileAt(editor, "MZ");

    CKVScanEngine engine(nullptr, w.Env());
    // Each command differs from the one before, so both changes really write and each saves its
    // own undo file.
    for (const std::wstring& command : {L"\"" + editor + L"\" \"%1\"", L"\"" + editor + L"\" /2 \"%1\""}) {
        CFileExtension record(L".txt");
        // Each pass loads a fresh record, so the second change starts from the registry as the
        // first left it.
        engine.m_manager.LoadOne(record);
        ASSERT_TRUE(engine.ChangeAction(record, L"open", command));
    }
    ASSERT_NE(ImageOf(w.Classes()), classesBefore);
    const std::vector<KVUndoFile> files = engine.ListUndoFiles();
    ASSERT_EQ(files.size(), 2u);
    for (const auto& file : files) {
        EXPECT_EQ(file.strKind, L"change");
        EXPECT_EQ(file.extensions, std::vector<std::wstring>{L".txt"});
    }
    // The list is newest first, so files[1] is the older file; restoring it alone undoes both
    // changes.
    EXPECT_EQ(engine.RestoreUndoFile(files[1]), KVRestoreResult::Restored);
    EXPECT_EQ(ImageOf(w.Classes()), classesBefore);
    EXPECT_EQ(ImageOf(w.User()), userBefore);
}

TEST(UndoFilesListTest, NewestFirstWithTheirExtensionsAndDamagedOnesMarked) {
    EngineWorld w;
    // The files name keys by the sandbox's root names from the environment, so they are built from
    // those names and not from the real roots' names.
    const std::wstring classes = w.Env().m_strClassesRootName;
    const std::wstring user = w.Env().m_strCurrentUserName;
    const std::wstring folder = w.Env().BackupFolder();
    const std::wstring header = L"Windows Registry Editor Version 5.00\r\n\r\n";
    WriteOwnRegFile(w, win::JoinPath(folder, L"2026-12-10 080000.000 repair.reg"),
                    header + L"[" + classes + L"\\.TXT]\r\n@=\"txtfile\"\r\n\r\n[" + user + L"\\" + kFileExts +
                        L"\\.doc\\UserChoice]\r\n\"ProgId\"=-\r\n\r\n");
    WriteOwnRegFile(w, win::JoinPath(folder, L"2026-12-11 093000.500 change.reg"),
                    header + L"[-" + classes + L"\\Kavendor.rtf.Filetype\\shell\\open]\r\n\r\n[" + user +
                        L"\\Software\\Classes\\.rtf]\r\n@=hex(1):\r\n\r\n");
    WriteOwnRegFile(w, win::JoinPath(folder, L"2026-12-11 093000.500 change (2).reg"), header + L"[broken\r\n\r\n");
    // A file that is only the header is restorable and names no extensions.
    WriteOwnRegFile(w, win::JoinPath(folder, L"2026-12-09 120000.000 repair.reg"), header);

    const std::vector<KVUndoFile> files = CUndoFiles(w.Env()).List();
    ASSERT_EQ(files.size(), 4u);
    // Newest first by the time in the name; of the two with equal times, change (2) comes first.
    // It has a broken key line, so it is unreadable and cannot be restored, yet it still counts as
    // made by the program because its digest matches.
    EXPECT_EQ(win::FileNameOf(files[0].strPath), L"2026-12-11 093000.500 change (2).reg");
    EXPECT_FALSE(files[0].bReadable);
    EXPECT_TRUE(files[0].bMadeByKavendor);
    EXPECT_FALSE(files[0].CanRestore());
    EXPECT_EQ(win::FileNameOf(files[1].strPath), L"2026-12-11 093000.500 change.reg");
    EXPECT_TRUE(files[1].CanRestore());
    EXPECT_EQ(files[1].strKind, L"change");
    // The own type's key and the per-user classes key for .rtf together list just .rtf.
    EXPECT_EQ(files[1].extensions, std::vector<std::wstring>{L".rtf"});
    // FormatSavedAt drops the milliseconds of the time taken from the name.
    EXPECT_EQ(CUndoFiles::FormatSavedAt(files[1].savedAt), L"2026-12-11 09:30:00");
    // Extensions from both roots are lower-cased and sorted, so .TXT is listed as .txt after .doc.
    EXPECT_EQ(files[2].extensions, (std::vector<std::wstring>{L".doc", L".txt"}));
    EXPECT_EQ(files[2].strKind, L"repair");
    EXPECT_TRUE(files[2].CanRestore());
    EXPECT_EQ(win::FileNameOf(files[3].strPath), L"2026-12-09 120000.000 repair.reg");
    EXPECT_TRUE(files[3].CanRestore());
}

// Four files, newest first: one with no recorded digest, one whose digest was recorded for other
// bytes, and one with a matching digest that names a COM server key. None of these three counts as
// made by the program or can be restored; only the oldest does.
TEST(UndoFilesListTest, FilesWithoutTheProgramsDigestOrWithARefusedKeyAreNotMadeByKavendor) {
    EngineWorld w;
    const std::wstring classes = w.Env().m_strClassesRootName;
    const std::wstring folder = w.Env().BackupFolder();
    const std::wstring header = L"Windows Registry Editor Version 5.00\r\n\r\n";
    const std::wstring good = header + L"[" + classes + L"\\.txt]\r\n@=\"txtfile\"\r\n\r\n";
    const std::wstring evil = header + L"[" + classes + L"\\CLSID\\{0}\\InprocServer32]\r\n@=\"C:\\\\x.dll\"\r\n\r\n";
    // Planted: no digest at all, and the newest, so it would have been pre-selected.
    WriteRegFile(win::JoinPath(folder, L"2026-12-12 000000.000 repair.reg"), good);
    // A digest was recorded for this name, but for other bytes.
    const std::wstring swapped = win::JoinPath(folder, L"2026-12-11 000000.000 repair.reg");
    WriteRegFile(swapped, good);
    RecordDigest(w, swapped, RegFileBytes(header));
    // The program's digest, and a key no undo file may name.
    WriteOwnRegFile(w, win::JoinPath(folder, L"2026-12-10 000000.000 repair.reg"), evil);
    WriteOwnRegFile(w, win::JoinPath(folder, L"2026-12-09 000000.000 repair.reg"), good);

    const std::vector<KVUndoFile> files = CUndoFiles(w.Env()).List();
    ASSERT_EQ(files.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(files[i].bMadeByKavendor) << i;
        EXPECT_FALSE(files[i].CanRestore()) << i;
    }
    // Nothing of a foreign file is shown as if it were the program's.
    EXPECT_TRUE(files[0].extensions.empty());
    EXPECT_TRUE(files[1].extensions.empty());
    EXPECT_EQ(files[2].strRefusedKey, classes + L"\\CLSID\\{0}\\InprocServer32");
    EXPECT_TRUE(files[3].CanRestore());
    EXPECT_EQ(files[3].extensions, std::vector<std::wstring>{L".txt"});
}

// Each body is parsed with the two standard root names and then checked. The refused key starts as
// unset, so both results prove it was written: empty when the file is accepted, or the first
// refused key. Accepted keys are an extension's key and open-with entries, the per-user classes
// extension, the own type's key and verbs, and the user's choice keys; anything else, dot-dot
// names, a lone dot or a whole parent key is refused, as are value types the key does not allow.
TEST(UndoFilesAllowListTest, OnlyAssociationKeysAndTheirValueTypesAreAllowed) {
    const std::vector<std::wstring> roots{L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER"};
    const std::wstring header = L"Windows Registry Editor Version 5.00\r\n\r\n";
    const std::wstring cr = L"HKEY_CLASSES_ROOT\\", cu = L"HKEY_CURRENT_USER\\";
    const std::wstring fe = cu + kFileExts + L"\\";
    const std::wstring own = cr + L"Kavendor.txt.Filetype";
    // Text longer than any string value the check accepts.
    const std::wstring big(9000, L'a');
    struct Case {
        const wchar_t* label;
        std::wstring body;
        std::wstring refused;  // empty: accepted
    } cases[] = {
        // Accepted: everything the program's own undo files name.
        {L"an extension's key and values",
         L"[-" + cr + L".txt]\r\n\r\n[" + cr + L".txt]\r\n@=\"txtfile\"\r\n\"Content Type\"=\"text/plain\"\r\n\r\n", L""},
        {L"open-with entries",
         L"[" + cr + L".txt\\OpenWithProgIDs]\r\n\"txtfile\"=hex(0):\r\n\"b\"=\"\"\r\n\"c\"=hex:\r\n\"gone\"=-\r\n\r\n", L""},
        {L"the per-user classes default", L"[" + cu + L"Software\\Classes\\.txt]\r\n@=\"txtfile\"\r\n\r\n", L""},
        {L"the own type, its verb command and flags",
         L"[-" + own + L"]\r\n\r\n[" + own + L"]\r\n@=\"Text\"\r\n\"EditFlags\"=hex:00,00,01,00\r\n\r\n[" + own +
             L"\\shell\\open\\command]\r\n@=hex(2):25,00,00,00\r\n\"KVBU\"=\"old\"\r\n\"n\"=dword:00000001\r\n\r\n",
         L""},
        {L"a verb of the own type removed", L"[-" + own + L"\\shell\\edit]\r\n\r\n", L""},
        {L"the user's choice",
         L"[-" + fe + L".txt\\UserChoice]\r\n\r\n[" + fe + L".txt\\UserChoice]\r\n\"ProgId\"=\"txtfile\"\r\n\"Hash\"=\"x=\"\r\n\r\n",
         L""},
        {L"the latest choice", L"[" + fe + L".txt\\UserChoiceLatest\\ProgId]\r\n\"ProgId\"=\"txtfile\"\r\n\r\n", L""},
        {L"the early systems' choice", L"[" + fe + L".txt]\r\n\"Application\"=\"notepad.exe\"\r\n\r\n", L""},
        {L"the per-user open-with entries", L"[" + fe + L".txt\\OpenWithProgIDs]\r\n\"txtfile\"=hex(0):\r\n\r\n", L""},
        {L"a created extension key removed", L"[-" + fe + L".new]\r\n\r\n", L""},
        // Refused: keys.
        {L"a COM server", L"[" + cr + L"CLSID\\{0}\\InprocServer32]\r\n@=\"C:\\\\x.dll\"\r\n\r\n",
         cr + L"CLSID\\{0}\\InprocServer32"},
        {L"the Run key", L"[" + cu + L"Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n\"x\"=\"x.exe\"\r\n\r\n",
         cu + L"Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {L"another program's type deleted", L"[-" + cr + L"txtfile]\r\n\r\n", cr + L"txtfile"},
        {L"another type's verb command", L"[" + cr + L"exefile\\shell\\open\\command]\r\n@=\"x.exe\"\r\n\r\n",
         cr + L"exefile\\shell\\open\\command"},
        {L"a handler below an extension", L"[" + cr + L".txt\\shellex\\{0}]\r\n@=\"{1}\"\r\n\r\n",
         cr + L".txt\\shellex\\{0}"},
        {L"dot-dot below an extension", L"[" + cr + L".txt\\..\\..\\CLSID]\r\n\r\n", cr + L".txt\\..\\..\\CLSID"},
        {L"dot-dot as an extension", L"[-" + cr + L"..]\r\n\r\n", cr + L".."},
        {L"a lone dot", L"[-" + fe + L".]\r\n\r\n", fe + L"."},
        {L"dot-dot in the per-user classes", L"[" + cu + L"Software\\Classes\\..\\Run]\r\n\r\n",
         cu + L"Software\\Classes\\..\\Run"},
        {L"a dot-dot own type", L"[" + cr + L"Kavendor...Filetype\\shell]\r\n\r\n", cr + L"Kavendor...Filetype\\shell"},
        {L"all per-user classes deleted", L"[-" + cu + L"Software\\Classes]\r\n\r\n", cu + L"Software\\Classes"},
        {L"all of FileExts deleted", L"[-" + cu + kFileExts + L"]\r\n\r\n", cu + kFileExts},
        {L"another per-user list", L"[" + fe + L".txt\\OpenWithList]\r\n\"a\"=\"x.exe\"\r\n\r\n", fe + L".txt\\OpenWithList"},
        {L"a type below the user's choice", L"[" + fe + L".txt\\UserChoice\\x]\r\n\r\n", fe + L".txt\\UserChoice\\x"},
        // Refused: value types.
        {L"binary on an extension", L"[" + cr + L".txt]\r\n@=hex:01,02\r\n\r\n", cr + L".txt"},
        {L"a number on an extension", L"[" + cr + L".txt]\r\n@=dword:00000001\r\n\r\n", cr + L".txt"},
        {L"a multi-string", L"[" + cr + L".txt]\r\n\"m\"=hex(7):61,00,00,00,00,00\r\n\r\n", cr + L".txt"},
        {L"a 64-bit number", L"[" + fe + L".txt\\UserChoice]\r\n\"q\"=hex(b):01,00,00,00,00,00,00,00\r\n\r\n",
         fe + L".txt\\UserChoice"},
        {L"an odd type number", L"[" + own + L"]\r\n\"x\"=hex(12345):00\r\n\r\n", own},
        {L"binary data in an open-with entry", L"[" + cr + L".txt\\OpenWithProgIDs]\r\n\"a\"=hex:01\r\n\r\n",
         cr + L".txt\\OpenWithProgIDs"},
        {L"binary that is no flags in the own type", L"[" + own + L"]\r\n\"x\"=hex:01,02,03\r\n\r\n", own},
        {L"a text of odd length", L"[" + cr + L".txt]\r\n@=hex(1):61\r\n\r\n", cr + L".txt"},
        {L"an oversized text", L"[" + cr + L".txt]\r\n@=\"" + big + L"\"\r\n\r\n", cr + L".txt"},
        // One bad key among good ones refuses the whole file.
        {L"a bad key after good ones",
         L"[" + cr + L".txt]\r\n@=\"txtfile\"\r\n\r\n[" + cr + L"txtfile\\shell\\open\\command]\r\n@=\"x\"\r\n\r\n",
         cr + L"txtfile\\shell\\open\\command"},
    };
    for (const auto& c : cases) {
        std::vector<KVUndoOperation> operations;
        // Parsing must succeed in every case, so a refusal below comes from the check and not from
        // the syntax.
        ASSERT_TRUE(CUndoFiles::Parse(header + c.body, roots, operations)) << win::WideToUtf8(c.label);
        std::wstring refused = L"unset";
        EXPECT_EQ(CUndoFiles::CheckAllowed(operations, roots, refused), c.refused.empty()) << win::WideToUtf8(c.label);
        EXPECT_EQ(refused, c.refused) << win::WideToUtf8(c.label);
    }
}

// A file needs the header and must end with a blank line after its last key, so a file cut short
// is refused. Keys must lie below one of the given roots and not be a root itself, with no empty
// name segment; values may follow only a key that is not deleted. Hex bytes take two digits, a
// dword at most eight, strings allow only the quote and backslash escapes and no zero character,
// and nothing may follow a string. A refused file leaves no operations behind.
TEST(UndoFilesParseTest, OnlyCompleteFilesOfTheProgramsOwnRootsAreAccepted) {
    const std::vector<std::wstring> roots{L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER"};
    const std::wstring header = L"Windows Registry Editor Version 5.00\r\n\r\n";
    struct Case {
        const wchar_t* label;
        std::wstring text;
        bool accepted;
    } cases[] = {
        {L"values of every syntax",
         header + L"[-HKEY_CLASSES_ROOT\\t]\r\n\r\n[HKEY_CLASSES_ROOT\\t]\r\n@=\"a \\\"q\\\" \\\\ b\"\r\n"
                  L"\"n\"=dword:0001e240\r\n\"b\"=hex:00,ff,\\\r\n  10\r\n\"e\"=hex(2):25,00\r\n\"z\"=hex(0):\r\n"
                  L"\"gone\"=-\r\n\r\n",
         true},
        {L"header only", header, true},
        {L"no header", L"[HKEY_CLASSES_ROOT\\t]\r\n\r\n", false},
        {L"cut inside a line", header + L"[HKEY_CLASSES_ROOT\\t]\r\n@=\"abc", false},
        {L"cut after a deletion", header + L"[-HKEY_CLASSES_ROOT\\t]\r\n", false},
        {L"a root the program never writes", header + L"[-HKEY_LOCAL_MACHINE\\Software]\r\n\r\n", false},
        {L"the root itself", header + L"[-HKEY_CLASSES_ROOT]\r\n\r\n", false},
        {L"an empty key name", header + L"[HKEY_CURRENT_USER\\a\\\\b]\r\n\r\n", false},
        {L"a value outside a key", header + L"@=\"x\"\r\n\r\n", false},
        {L"a value after a deletion", header + L"[-HKEY_CLASSES_ROOT\\t]\r\n@=\"x\"\r\n\r\n", false},
        {L"odd hex", header + L"[HKEY_CLASSES_ROOT\\t]\r\n\"b\"=hex:0,1\r\n\r\n", false},
        {L"long dword", header + L"[HKEY_CLASSES_ROOT\\t]\r\n\"n\"=dword:123456789\r\n\r\n", false},
        {L"unknown escape", header + L"[HKEY_CLASSES_ROOT\\t]\r\n@=\"a\\n\"\r\n\r\n", false},
        {L"text after a string", header + L"[HKEY_CLASSES_ROOT\\t]\r\n@=\"a\" x\r\n\r\n", false},
        {L"a zero character", header + L"[HKEY_CLASSES_ROOT\\t]\r\n@=\"a" + std::wstring(1, L'\0') + L"\"\r\n\r\n",
         false},
    };
    for (const auto& c : cases) {
        std::vector<KVUndoOperation> operations;
        EXPECT_EQ(CUndoFiles::Parse(c.text, roots, operations), c.accepted) << c.label;
        if (!c.accepted) {
            EXPECT_TRUE(operations.empty()) << c.label;
        }
    }
    std::vector<KVUndoOperation> operations;
    ASSERT_TRUE(CUndoFiles::Parse(cases[0].text, roots, operations));
    // Case 0 gives the deletion, the key, and then its six values in order, so index 2 is the
    // default string and 7 the removed value.
    ASSERT_EQ(operations.size(), 8u);
    EXPECT_EQ(operations[2].type, static_cast<DWORD>(REG_SZ));
    const std::wstring expected = L"a \"q\" \\ b";
    // The string is stored as UTF-16 with its terminating null, two bytes per character.
    EXPECT_EQ(operations[2].data.size(), (expected.size() + 1) * 2);
    // The dword is stored little-endian: its hex digits give bytes 40 e2 01 00, lowest first.
    EXPECT_EQ(operations[3].data, (std::vector<BYTE>{0x40, 0xe2, 0x01, 0x00}));
    // The hex value was continued on the next line with a trailing backslash; the continuation
    // adds byte 10.
    EXPECT_EQ(operations[4].data, (std::vector<BYTE>{0x00, 0xff, 0x10}));
    EXPECT_EQ(operations[5].type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(operations[7].kind, KVUndoOperation::DeleteValue);
}

// .keep is set to before, and the registry image and the history length are taken in SetUp, so
// each test can prove that a failed restore changed neither.
class UndoFilesFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.ClassesDefault(L".keep", L"before");
        before = ImageOf(w.Classes());
        historyBefore = w.History().size();
    }
    // A file with the program's digest (damage after the digest is out of reach here).
    std::wstring File(const std::wstring& name, const std::wstring& body) {
        std::wstring path = win::JoinPath(w.Env().BackupFolder(), name);
        WriteOwnRegFile(w, path, L"Windows Registry Editor Version 5.00\r\n\r\n" + body);
        return path;
    }
    // A bracketed key line below the sandbox's classes root name.
    std::wstring Key(const std::wstring& sub) { return L"[" + w.Env().m_strClassesRootName + L"\\" + sub + L"]"; }
    EngineWorld w;
    RegistryImage before;
    size_t historyBefore = 0;
};

TEST_F(UndoFilesFailureTest, DamagedOrVanishedFilesChangeNothingAndWriteNoHistory) {
    CKVScanEngine engine(nullptr, w.Env());
    // Cut short after its first key was emptied: importing it would lose the key's data.
    File(L"2026-12-11 100000.000 repair.reg", L"[-" + Key(L".keep").substr(1) + L"\r\n");
    // A valid file that is deleted after the list was shown.
    const std::wstring vanishing = File(L"2026-12-11 110000.000 repair.reg", Key(L".keep") + L"\r\n@=\"after\"\r\n\r\n");
    // Bytes that are no text of a .reg file at all.
    const std::wstring garbage = win::JoinPath(w.Env().BackupFolder(), L"2026-12-11 120000.000 repair.reg");
    // Garbage bytes with a matching digest pass the digest check and fail only at parsing.
    WriteFileAt(garbage, "\x01\x02garbage");
    RecordDigest(w, garbage, "\x01\x02garbage");
    // Newest first: the garbage file, then the one about to vanish, then the cut-short one,
    // matching the three results checked below.
    const std::vector<KVUndoFile> files = engine.ListUndoFiles();
    ASSERT_EQ(files.size(), 3u);
    // The file is deleted after the list was built, so the restore finds it missing.
    ASSERT_TRUE(::DeleteFileW(vanishing.c_str()));

    EXPECT_EQ(engine.RestoreUndoFile(files[0]), KVRestoreResult::FileDamaged);
    EXPECT_EQ(engine.RestoreUndoFile(files[1]), KVRestoreResult::FileMissing);
    EXPECT_EQ(engine.RestoreUndoFile(files[2]), KVRestoreResult::FileDamaged);
    EXPECT_EQ(ImageOf(w.Classes()), before);
    EXPECT_EQ(w.History().size(), historyBefore);
}

TEST_F(UndoFilesFailureTest, AWriteRefusedHalfWayPutsBackWhatWasWritten) {
    // .locked is a key the restore cannot write; the image is taken again after it is created,
    // since creating it changed the registry.
    CRemovalDeniedKey locked(w.Classes(), L".locked");
    ASSERT_TRUE(locked.IsLocked());
    before = ImageOf(w.Classes());
    File(L"2026-12-11 100000.000 repair.reg", Key(L".keep") + L"\r\n@=\"after\"\r\n\r\n" + Key(L".new") +
                                                  L"\r\n@=\"created\"\r\n\r\n" + Key(L".locked") +
                                                  L"\r\n\"x\"=\"refused\"\r\n\r\n");
    CKVScanEngine engine(nullptr, w.Env());
    const std::vector<KVUndoFile> files = engine.ListUndoFiles();
    ASSERT_EQ(files.size(), 1u);
    // .keep was changed and .new created before the write to .locked failed; both must be undone,
    // and no history line written.
    EXPECT_EQ(engine.RestoreUndoFile(files[0]), KVRestoreResult::WriteFailed);
    EXPECT_EQ(ImageOf(w.Classes()), before);
    EXPECT_EQ(w.History().size(), historyBefore);
}

// Three files, newest first: one planted without a digest, one of the program's that is replaced
// after listing, and one of the program's that names a COM server after an allowed key.
TEST_F(UndoFilesFailureTest, PlantedSwappedOrRefusedFilesAreNotRestoredAndChangeNothing) {
    const std::wstring header = L"Windows Registry Editor Version 5.00\r\n\r\n";
    const std::wstring body = Key(L".keep") + L"\r\n@=\"after\"\r\n\r\n";
    const std::wstring folder = w.Env().BackupFolder();
    // Planted: a well-formed file of association keys, but no digest of the program's.
    WriteRegFile(win::JoinPath(folder, L"2026-12-11 100000.000 repair.reg"), header + body);
    // Listed as the program's, then replaced before the restore.
    const std::wstring replaced = File(L"2026-12-11 090000.000 repair.reg", body);
    // The program's digest, an allowed key first and then a COM server: nothing at all is written.
    File(L"2026-12-11 080000.000 repair.reg",
         body + Key(L"CLSID\\{0}\\InprocServer32") + L"\r\n@=\"C:\\\\x.dll\"\r\n\r\n");
    CKVScanEngine engine(nullptr, w.Env());
    const std::vector<KVUndoFile> files = engine.ListUndoFiles();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_FALSE(files[0].bMadeByKavendor);
    EXPECT_TRUE(files[1].CanRestore());
    EXPECT_FALSE(files[2].bMadeByKavendor);
    // An extra CRLF changes the bytes, so the digest recorded for the file no longer matches when
    // it is restored.
    WriteRegFile(replaced, header + body + L"\r\n");

    std::wstring refused;
    EXPECT_EQ(engine.RestoreUndoFile(files[0], &refused), KVRestoreResult::NotMadeByKavendor);
    EXPECT_EQ(engine.RestoreUndoFile(files[1], &refused), KVRestoreResult::NotMadeByKavendor);
    // The refused key is left empty when a file is turned down for its digest.
    EXPECT_TRUE(refused.empty());
    // The allowed .keep key before the COM server is not written either: the whole file is checked
    // before anything is written.
    EXPECT_EQ(engine.RestoreUndoFile(files[2], &refused), KVRestoreResult::KeyRefused);
    EXPECT_EQ(refused, w.Env().m_strClassesRootName + L"\\CLSID\\{0}\\InprocServer32");
    EXPECT_EQ(ImageOf(w.Classes()), before);
    EXPECT_EQ(w.History().size(), historyBefore);
}

}  // namespace
}  // namespace kvtest
