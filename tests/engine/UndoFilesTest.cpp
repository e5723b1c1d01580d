// Undo files: the list the user chooses from, and putting the registry back from one of them,
// through the engine (monitor bracketing, history line) and against damaged or vanished files.
#include <gtest/gtest.h>

#include "engine/ScanEngine.h"
#include "engine/UndoFiles.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/fixtures/DeniedKey.h"
#include "win/Paths.h"
#include "win/Strings.h"

namespace kvtest {
namespace {

// A .reg file as the program writes them: UTF-16 with a byte-order mark.
void WriteRegFile(const std::wstring& path, const std::wstring& text) {
    std::wstring withMark = wchar_t{0xFEFF} + text;
    WriteFileAt(path, std::string(reinterpret_cast<const char*>(withMark.data()), withMark.size() * sizeof(wchar_t)));
}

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

TEST(UndoFilesRestoreTest, RepairThenRestorePutsTheRegistryBackExactlyAndLogsBoth) {
    EngineWorld w;
    w.SoundProgId(L"goodfile");
    w.BrokenProgId(L"badfile");
    w.ClassesDefault(L".d1", L"badfile");
    w.ClassesOpenWith(L".d1", L"goodfile");
    w.ClassesOpenWith(L".d1", L"badfile");
    w.UserChoice(L".u2", L"badfile");
    RegistrySandbox::SetString(w.User(), std::wstring(kFileExts) + L"\\.u2\\UserChoice", L"Hash", L"xyz=");
    w.UserOpenWith(L".u2", L"gonefile");
    w.ClassesDefault(L".ok", L"goodfile");
    const RegistryImage classesBefore = ImageOf(w.Classes());
    const RegistryImage userBefore = ImageOf(w.User());

    {
        CExtScanner scanner(w.Env());
        ASSERT_TRUE(ScanAndWait(scanner, L"", nullptr));
        ASSERT_TRUE(RepairAndWait(scanner, nullptr));
    }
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
    const std::wstring editor = w.Folder() + L"\\programs\\editor.exe";
    WriteFileAt(editor, "MZ");

    CKVScanEngine engine(nullptr, w.Env());
    for (const std::wstring& command : {L"\"" + editor + L"\" \"%1\"", L"\"" + editor + L"\" /2 \"%1\""}) {
        CFileExtension record(L".txt");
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
    EXPECT_EQ(engine.RestoreUndoFile(files[1]), KVRestoreResult::Restored);
    EXPECT_EQ(ImageOf(w.Classes()), classesBefore);
    EXPECT_EQ(ImageOf(w.User()), userBefore);
}

TEST(UndoFilesListTest, NewestFirstWithTheirExtensionsAndDamagedOnesMarked) {
    EngineWorld w;
    const std::wstring classes = w.Env().m_strClassesRootName;
    const std::wstring user = w.Env().m_strCurrentUserName;
    const std::wstring folder = w.Env().BackupFolder();
    const std::wstring header = L"Windows Registry Editor Version 5.00\r\n\r\n";
    WriteRegFile(win::JoinPath(folder, L"2026-12-10 080000.000 repair.reg"),
                 header + L"[" + classes + L"\\.TXT]\r\n@=\"txtfile\"\r\n\r\n[" + user + L"\\" + kFileExts +
                     L"\\.doc\\UserChoice]\r\n\"ProgId\"=-\r\n\r\n");
    WriteRegFile(win::JoinPath(folder, L"2026-12-11 093000.500 change.reg"),
                 header + L"[-" + classes + L"\\word.doc\\shell\\open]\r\n\r\n[" + user +
                     L"\\Software\\Classes\\.rtf]\r\n@=hex(1):\r\n\r\n");
    WriteRegFile(win::JoinPath(folder, L"2026-12-11 093000.500 change (2).reg"), header + L"[broken\r\n\r\n");
    WriteRegFile(win::JoinPath(folder, L"2026-12-09 120000.000 repair.reg"), header);

    const std::vector<KVUndoFile> files = CUndoFiles(w.Env()).List();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(win::FileNameOf(files[0].strPath), L"2026-12-11 093000.500 change (2).reg");
    EXPECT_FALSE(files[0].bReadable);
    EXPECT_EQ(win::FileNameOf(files[1].strPath), L"2026-12-11 093000.500 change.reg");
    EXPECT_TRUE(files[1].bReadable);
    EXPECT_EQ(files[1].strKind, L"change");
    EXPECT_EQ(files[1].extensions, std::vector<std::wstring>{L".rtf"});
    EXPECT_EQ(CUndoFiles::FormatSavedAt(files[1].savedAt), L"2026-12-11 09:30:00");
    EXPECT_EQ(files[2].extensions, (std::vector<std::wstring>{L".doc", L".txt"}));
    EXPECT_EQ(files[2].strKind, L"repair");
    EXPECT_EQ(win::FileNameOf(files[3].strPath), L"2026-12-09 120000.000 repair.reg");
}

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
    ASSERT_EQ(operations.size(), 8u);
    EXPECT_EQ(operations[2].type, static_cast<DWORD>(REG_SZ));
    const std::wstring expected = L"a \"q\" \\ b";
    EXPECT_EQ(operations[2].data.size(), (expected.size() + 1) * 2);
    EXPECT_EQ(operations[3].data, (std::vector<BYTE>{0x40, 0xe2, 0x01, 0x00}));
    EXPECT_EQ(operations[4].data, (std::vector<BYTE>{0x00, 0xff, 0x10}));
    EXPECT_EQ(operations[5].type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(operations[7].kind, KVUndoOperation::DeleteValue);
}

class UndoFilesFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.ClassesDefault(L".keep", L"before");
        before = ImageOf(w.Classes());
        historyBefore = w.History().size();
    }
    std::wstring File(const std::wstring& name, const std::wstring& body) {
        std::wstring path = win::JoinPath(w.Env().BackupFolder(), name);
        WriteRegFile(path, L"Windows Registry Editor Version 5.00\r\n\r\n" + body);
        return path;
    }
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
    WriteFileAt(win::JoinPath(w.Env().BackupFolder(), L"2026-12-11 120000.000 repair.reg"), "\x01\x02garbage");
    const std::vector<KVUndoFile> files = engine.ListUndoFiles();
    ASSERT_EQ(files.size(), 3u);
    ASSERT_TRUE(::DeleteFileW(vanishing.c_str()));

    EXPECT_EQ(engine.RestoreUndoFile(files[0]), KVRestoreResult::FileDamaged);
    EXPECT_EQ(engine.RestoreUndoFile(files[1]), KVRestoreResult::FileMissing);
    EXPECT_EQ(engine.RestoreUndoFile(files[2]), KVRestoreResult::FileDamaged);
    EXPECT_EQ(ImageOf(w.Classes()), before);
    EXPECT_EQ(w.History().size(), historyBefore);
}

TEST_F(UndoFilesFailureTest, AWriteRefusedHalfWayPutsBackWhatWasWritten) {
    CRemovalDeniedKey locked(w.Classes(), L"locked");
    ASSERT_TRUE(locked.IsLocked());
    before = ImageOf(w.Classes());
    File(L"2026-12-11 100000.000 repair.reg", Key(L".keep") + L"\r\n@=\"after\"\r\n\r\n" + Key(L".new") +
                                                  L"\r\n@=\"created\"\r\n\r\n" + Key(L"locked") +
                                                  L"\r\n\"x\"=\"refused\"\r\n\r\n");
    CKVScanEngine engine(nullptr, w.Env());
    const std::vector<KVUndoFile> files = engine.ListUndoFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(engine.RestoreUndoFile(files[0]), KVRestoreResult::WriteFailed);
    EXPECT_EQ(ImageOf(w.Classes()), before);
    EXPECT_EQ(w.History().size(), historyBefore);
}

}  // namespace
}  // namespace kvtest
