// The repair thread: every flag, every alternative in its order, the legacy per-user writes,
// searched records, and the undo file that regedit imports to restore the registry exactly.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/ExtScanner.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/fixtures/FailureLog.h"
#include "tests/fixtures/DeniedKey.h"
#include "win/Paths.h"
#include "win/RegKey.h"
#include "win/Strings.h"

namespace kvtest {
namespace {

// Per-user path of one extension's key under kFileExts, as in the other files that use the choice
// keys.
std::wstring FileExt(const std::wstring& ext) { return std::wstring(kFileExts) + L"\\" + ext; }

// Scans everything, repairs, and returns the record of ext.
struct RepairRun {
    // Scan and repair share this scanner, so the repair works on the scan's own results.
    CExtScanner scanner;
    // Records the repair's events: its completions and whether the last one was complete.
    EventRecorder events;
    explicit RepairRun(const CEngineEnvironment& env) : scanner(env) {}
    // An empty filter scans every extension; a non-empty one runs a searched scan.
    void Go(const std::wstring& filter = L"") {
        ASSERT_TRUE(ScanAndWait(scanner, filter, nullptr));
        ASSERT_TRUE(RepairAndWait(scanner, &events));
        // Each repair ends with exactly one completion event, whether or not anything was fixed.
        ASSERT_EQ(events.FixCompletions(), 1);
    }
};

// One broken flag on ".r" and where the repair should find the replacement.
struct AlternativeCase {
    const char* name;
    std::function<void(EngineWorld&)> plant;
    const wchar_t* classesDefault;  // expected default value of HKCR\.r afterwards
    const wchar_t* userChoice;      // expected per-user ProgId afterwards
    // Whether the record ends marked fixed; that also decides the expected history line.
    bool fixed;
};

void PrintTo(const AlternativeCase& c, std::ostream* os) { *os << c.name; }

class RepairAlternativesTest : public ::testing::TestWithParam<AlternativeCase> {};

TEST_P(RepairAlternativesTest, RepairsWithTheFirstSoundAlternative) {
    const AlternativeCase& c = GetParam();
    EngineWorld w;
    // The sound and broken types that the cases plant against.
    w.SoundProgId(L"GoodType");
    w.SoundProgId(L"dbtype");
    w.SoundProgId(L"userfile");
    w.BrokenProgId(L"badfile");
    c.plant(w);
    // Made before the run, so it catches every failed step the repair logs.
    FailureLog failures;
    RepairRun run(w.Env());
    run.Go();
    // A repair that finds a sound alternative writes it without one failed step.
    if (c.fixed) {
        // A successful repair must not log even one failed step.
        EXPECT_TRUE(failures.Failures().empty()) << failures.Describe();
    }
    CFileExtension* record = Result(run.scanner, L".r");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->IsFixed(), c.fixed ? 1 : 0);
    EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), L".r", L""), c.classesDefault);
    // The helper reports a missing choice as "<absent>".
    EXPECT_EQ(w.UserChoiceValue(L".r"), c.userChoice);
    auto history = w.History();
    // A history line only for a fixed record.
    ASSERT_EQ(history.size(), c.fixed ? 1u : 0u);
    if (c.fixed) {
        EXPECT_NE(history[0].find(L", Extension fixed:  Kavendor Scan fixed a problem with extension .r"),
                  std::wstring::npos);
    }
    // The repair reports itself complete even when it fixed nothing, as in NothingSoundAnywhere.
    EXPECT_EQ(run.events.LastFixCompleted(), 1);
    ASSERT_EQ(run.scanner.m_pRepairList->size(), 1u);
    // One undo file in every case, including the case where no record was fixed.
    EXPECT_EQ(w.BackupFiles().size(), 1u);
}

// Each case names its order of preference. Classes Open-With before the database, the database
// before the user choice, and the database before the classes default when the choice is broken.
INSTANTIATE_TEST_SUITE_P(
    Flags, RepairAlternativesTest,
    ::testing::Values(
        AlternativeCase{"DefaultFromClassesOpenWith",
                        [](EngineWorld& w) {
                            w.ClassesDefault(L".r", L"badfile");
                            w.ClassesOpenWith(L".r", L"GoodType");
                            // The database also offers a sound type, yet the expected default is
                            // the Open-With type.
                            w.DatabaseExtension(L"r", L"doc", L"dbtype");
                        },
                        L"goodtype", L"<absent>", true},
        AlternativeCase{"DefaultFromDatabase",
                        [](EngineWorld& w) {
                            w.ClassesDefault(L".r", L"badfile");
                            w.DatabaseExtension(L"r", L"doc", L"dbtype");
                            // A sound per-user choice is kept as it was while the default is
                            // replaced.
                            w.UserChoice(L".r", L"userfile");
                        },
                        L"dbtype", L"userfile", true},
        AlternativeCase{"DefaultFromUserChoice",
                        [](EngineWorld& w) {
                            w.ClassesDefault(L".r", L"badfile");
                            // The database names the broken type, so the sound per-user choice is
                            // used instead.
                            w.DatabaseExtension(L"r", L"doc", L"badfile");
                            w.UserChoice(L".r", L"userfile");
                        },
                        L"userfile", L"userfile", true},
        AlternativeCase{"ChoiceFromUserOpenWith",
                        [](EngineWorld& w) {
                            w.UserChoice(L".r", L"badfile");
                            w.UserOpenWith(L".r", L"GoodType");
                            // The classes default is sound, yet the user Open-With type is
                            // preferred for the choice.
                            w.ClassesDefault(L".r", L"userfile");
                        },
                        L"userfile", L"goodtype", true},
        AlternativeCase{"ChoiceFromDatabase",
                        [](EngineWorld& w) {
                            w.UserChoice(L".r", L"badfile");
                            w.DatabaseExtension(L"r", L"doc", L"dbtype");
                            w.ClassesDefault(L".r", L"userfile");
                        },
                        L"userfile", L"dbtype", true},
        AlternativeCase{"ChoiceFromClassesDefault",
                        [](EngineWorld& w) {
                            w.UserChoice(L".r", L"badfile");
                            w.ClassesDefault(L".r", L"userfile");
                        },
                        L"userfile", L"userfile", true},
        AlternativeCase{"NothingSoundAnywhere",
                        [](EngineWorld& w) {
                            // Every source is broken or missing. The expected outcome is an empty
                            // classes default and no per-user choice, with the record still not
                            // fixed.
                            w.ClassesDefault(L".r", L"badfile");
                            w.UserChoice(L".r", L"missingtoo");
                            w.DatabaseExtension(L"r", L"doc", L"nosuchtype");
                        },
                        L"", L"<absent>", false}),
    [](const ::testing::TestParamInfo<AlternativeCase>& info) { return std::string(info.param.name); });

TEST(RepairTest, BrokenOpenWithEntriesAreDeletedAndNothingElse) {
    EngineWorld w;
    w.SoundProgId(L"goodfile");
    w.BrokenProgId(L"badfile");
    w.ClassesDefault(L".o", L"goodfile");
    w.ClassesOpenWith(L".o", L"badfile");
    w.ClassesOpenWith(L".o", L"goodfile");
    w.UserOpenWith(L".o", L"gonefile");
    w.UserOpenWith(L".o", L"goodfile");
    RepairRun run(w.Env());
    run.Go();
    CFileExtension* record = Result(run.scanner, L".o");
    // Both Open-With flags and nothing else, since the default "goodfile" is sound.
    ASSERT_EQ(record->GetProblems(),
              static_cast<UINT>(EXT_PROBLEM_CLASSES_OPENWITH | EXT_PROBLEM_USER_OPENWITH));
    EXPECT_TRUE(record->IsFixed());
    win::RegKey classesList, userList;
    ASSERT_EQ(classesList.Open(w.Classes(), L".o\\OpenWithProgIDs", KEY_READ), ERROR_SUCCESS);
    // Only the broken entry was deleted from each list; the sound one stays.
    EXPECT_EQ(classesList.ValueNames(), std::vector<std::wstring>{L"goodfile"});
    ASSERT_EQ(userList.Open(w.User(), FileExt(L".o") + L"\\OpenWithProgIDs", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(userList.ValueNames(), std::vector<std::wstring>{L"goodfile"});
    // The sound default was not rewritten.
    EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), L".o", L""), L"goodfile");
    EXPECT_EQ(w.History().size(), 1u);
}

TEST(RepairTest, NoApplicationOnlyIsListedButNeverFixedOrWritten) {
    EngineWorld w;
    // An extension known only to the database, with no registry key and no application.
    w.DatabaseExtension(L"needed", L"audio", L"", true);
    RepairRun run(w.Env());
    run.Go();
    ASSERT_EQ(run.scanner.m_pRepairList->size(), 1u);
    EXPECT_EQ((*run.scanner.m_pRepairList)[0]->GetName(), L".needed");
    EXPECT_FALSE((*run.scanner.m_pRepairList)[0]->IsFixed());
    // Listed for repair but never written: no key was made.
    EXPECT_FALSE(RegistrySandbox::KeyExists(w.Classes(), L".needed"));
    EXPECT_TRUE(w.History().empty());
    // With nothing written there is no undo file either.
    EXPECT_TRUE(w.BackupFiles().empty());
}

TEST(RepairTest, SearchedRecordIsRepairedButNeverMarkedFixedOrLogged) {
    EngineWorld w;
    w.SoundProgId(L"goodfile");
    w.BrokenProgId(L"badfile");
    w.ClassesDefault(L".s", L"badfile");
    w.ClassesOpenWith(L".s", L"goodfile");
    RepairRun run(w.Env());
    // The filter ".S" matches ".s", so a search ignores case.
    run.Go(L".S");
    ASSERT_EQ(run.scanner.m_pRepairList->size(), 1u);
    // The registry is repaired like any other record.
    EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), L".s", L""), L"goodfile");
    // A searched record is not marked fixed and writes no history line.
    EXPECT_FALSE(Result(run.scanner, L".s")->IsFixed());
    EXPECT_TRUE(w.History().empty());
}

TEST(RepairTest, ModernChoiceKeyIsRecreatedWithOnlyTheNewProgId) {
    EngineWorld w;
    w.SoundProgId(L"goodfile");
    w.BrokenProgId(L"badfile");
    w.UserChoice(L".m", L"badfile");
    // A Hash value must not survive the rewrite of a non-protected choice key.
    RegistrySandbox::SetString(w.User(), FileExt(L".m") + L"\\UserChoice", L"Hash", L"abc=");
    w.ClassesDefault(L".m", L"goodfile");
    RepairRun run(w.Env());
    run.Go();
    EXPECT_EQ(w.UserChoiceValue(L".m"), L"goodfile");
    // The key was recreated with only ProgId, so the old Hash reads as "<absent>".
    EXPECT_EQ(RegistrySandbox::GetString(w.User(), FileExt(L".m") + L"\\UserChoice", L"Hash"), L"<absent>");
}

TEST(RepairTest, LegacyShellWritesApplicationForExecutablesAndProgIdOtherwise) {
    EngineWorld w;
    // Legacy shell: the choice lives in the FileExts key's own values, not in a "UserChoice" key.
    w.Env().m_platform.bLegacyShell = 1;
    w.BrokenProgId(L"badfile");
    w.SoundProgId(L"goodfile");
    // An application type with a sound open command, so it can be offered as an alternative.
    RegistrySandbox::SetString(w.Classes(), L"Applications\\viewer.exe\\shell\\open\\command", L"", w.SoundCommand());
    // .app: the only sound alternative is an application type.
    RegistrySandbox::SetString(w.User(), FileExt(L".app"), L"ProgId", L"badfile");
    // An empty REG_NONE value whose name is an application type is the only Open-With entry.
    RegistrySandbox::SetRaw(w.User(), FileExt(L".app") + L"\\OpenWithProgIDs", L"Applications\\viewer.exe", REG_NONE,
                            nullptr, 0);
    // .doc2: an ordinary ProgID.
    RegistrySandbox::SetString(w.User(), FileExt(L".doc2"), L"ProgId", L"badfile");
    w.ClassesDefault(L".doc2", L"goodfile");
    RepairRun run(w.Env());
    run.Go();

    // For an application the ProgId value is removed.
    EXPECT_EQ(RegistrySandbox::GetString(w.User(), FileExt(L".app"), L"ProgId"), L"<absent>");
    // It is replaced by an Application value that holds the bare executable name, without the
    // "Applications\" prefix.
    EXPECT_EQ(RegistrySandbox::GetString(w.User(), FileExt(L".app"), L"Application"), L"viewer.exe");
    EXPECT_TRUE(Result(run.scanner, L".app")->IsFixed());
    EXPECT_EQ(RegistrySandbox::GetString(w.User(), FileExt(L".doc2"), L"ProgId"), L"goodfile");
    // The legacy write never makes a "UserChoice" key.
    EXPECT_FALSE(RegistrySandbox::KeyExists(w.User(), FileExt(L".doc2") + L"\\UserChoice"));

    // The written choice reads back as sound.
    CExtScanner again(w.Env());
    ASSERT_TRUE(ScanAndWait(again, L"", nullptr));
    EXPECT_EQ(Result(again, L".app")->GetProblems(), 0u);
    // A fresh scan finds both legacy writes sound.
    EXPECT_EQ(Result(again, L".doc2")->GetProblems(), 0u);
}

TEST(RepairTest, CancelRequestedBeforeTheStartRepairsNothingAndReportsIncomplete) {
    EngineWorld w;
    w.SoundProgId(L"goodfile");
    w.BrokenProgId(L"badfile");
    w.ClassesDefault(L".c", L"badfile");
    w.ClassesOpenWith(L".c", L"goodfile");
    CExtScanner scanner(w.Env());
    ASSERT_TRUE(ScanAndWait(scanner, L"", nullptr));
    EventRecorder events;
    // Set before the repair starts, so it stops before touching any record.
    scanner.m_bRepairCancel = 1;
    ASSERT_TRUE(RepairAndWait(scanner, &events));
    // A cancelled repair still sends exactly one completion event.
    EXPECT_EQ(events.FixCompletions(), 1);
    // That completion is marked incomplete.
    EXPECT_EQ(events.LastFixCompleted(), 0);
    EXPECT_TRUE(scanner.m_pRepairList->empty());
    // The broken default was not rewritten.
    EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), L".c", L""), L"badfile");
    // The flag is cleared after the run, so a later repair is not cancelled by it.
    EXPECT_EQ(scanner.m_bRepairCancel, 0);
}

TEST(RepairTest, RepairWithoutScanIsRefused) {
    EngineWorld w;
    CExtScanner scanner(w.Env());
    EventRecorder events;
    // Without a finished scan there is nothing to repair, so no thread starts.
    EXPECT_FALSE(scanner.StartRepairThread(&events));
    // The running flag never turns on.
    EXPECT_EQ(scanner.m_bRepairRunning, 0);
}

TEST(RepairTest, UnwritableBackupStopsTheRepairBeforeAnyWrite) {
    EngineWorld w;
    w.SoundProgId(L"goodfile");
    w.BrokenProgId(L"badfile");
    w.ClassesDefault(L".b", L"badfile");
    w.ClassesOpenWith(L".b", L"goodfile");
    // Two Open-With entries, so a partial write would show as a shorter list.
    w.ClassesOpenWith(L".b", L"badfile");
    // A file where the undo folder should be.
    WriteFileAt(w.Env().BackupFolder(), "in the way");
    RepairRun run(w.Env());
    run.Go();
    // No undo file means no write at all: the repair reports itself incomplete.
    EXPECT_EQ(run.events.LastFixCompleted(), 0);
    EXPECT_EQ(run.scanner.m_bRepairBackupFailed, 1);
    // No undo path is kept for a file that was never written.
    EXPECT_TRUE(run.scanner.m_strRepairBackup.empty());
    EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), L".b", L""), L"badfile");
    win::RegKey list;
    ASSERT_EQ(list.Open(w.Classes(), L".b\\OpenWithProgIDs", KEY_READ), ERROR_SUCCESS);
    // Both entries remain, the broken one too.
    EXPECT_EQ(list.ValueNames().size(), 2u);
    EXPECT_FALSE(Result(run.scanner, L".b")->IsFixed());
    // What the user interface and the log are told: not made, where, and the system's reason.
    const KVRepairOutcome& outcome = run.scanner.m_repairOutcome;
    EXPECT_EQ(outcome.bNotMade, 1);
    EXPECT_EQ(outcome.strBackupFolder, w.Env().BackupFolder());
    // The system's error code from the failed attempt is kept, so its text can be logged.
    EXPECT_NE(outcome.dwBackupError, 0u);
    auto history = w.History();
    ASSERT_EQ(history.size(), 1u);
    // The log line names the folder and the system's text for that error code.
    EXPECT_NE(history[0].find(L"Repair not made:  Kavendor Scan changed nothing because its undo file could not be "
                              L"written to " + w.Env().BackupFolder() + L" (" +
                              win::SystemErrorText(outcome.dwBackupError) + L")"),
              std::wstring::npos)
        << win::WideToUtf8(history[0]);

    // Once the folder can be made, the same records are repaired.
    ASSERT_TRUE(::DeleteFileW(w.Env().BackupFolder().c_str()));
    // A second repair on the same scanner, once the file is gone, repairs the same records.
    EventRecorder again;
    ASSERT_TRUE(RepairAndWait(run.scanner, &again));
    EXPECT_EQ(again.LastFixCompleted(), 1);
    // The not-made mark from the failed attempt is cleared.
    EXPECT_EQ(run.scanner.m_repairOutcome.bNotMade, 0);
    EXPECT_TRUE(Result(run.scanner, L".b")->IsFixed());
    EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), L".b", L""), L"goodfile");
}

// The registry refuses the removal of one extension's entries: that extension is told as not
// repaired (list and log), the others are repaired, and the repair still completes.
TEST(RepairTest, RefusedWriteLeavesThatExtensionNotRepairedAndTheRestFixed) {
    EngineWorld w;
    w.SoundProgId(L"goodfile");
    w.BrokenProgId(L"badfile");
    w.ClassesDefault(L".fine", L"badfile");
    w.ClassesOpenWith(L".fine", L"goodfile");
    w.ClassesDefault(L".locked", L"goodfile");
    w.ClassesOpenWith(L".locked", L"badfile");
    // While the lock lives, removal of ".locked"'s Open-With list is denied; ".fine" is
    // unaffected.
    CRemovalDeniedKey lock(w.Classes(), L".locked\\OpenWithProgIDs");
    ASSERT_TRUE(lock.IsLocked());
    FailureLog failures;
    RepairRun run(w.Env());
    run.Go();
    // The trace names the refused step, with the registry's answer.
    const auto failed = failures.Failures();
    ASSERT_FALSE(failed.empty());
    // The first failure recorded comes from AssocWriter.cpp and carries ERROR_ACCESS_DENIED as a
    // Win32 error.
    EXPECT_NE(failed.front().file.find("AssocWriter.cpp"), std::string::npos) << failures.Describe();
    EXPECT_EQ(failed.front().kind, win::FailureKind::Win32Error) << failures.Describe();
    EXPECT_EQ(failed.front().code, static_cast<unsigned long>(ERROR_ACCESS_DENIED)) << failures.Describe();
    // One refused extension does not make the repair as a whole incomplete.
    EXPECT_EQ(run.events.LastFixCompleted(), 1);
    EXPECT_TRUE(Result(run.scanner, L".fine")->IsFixed());
    EXPECT_FALSE(Result(run.scanner, L".locked")->IsFixed());
    const KVRepairOutcome& outcome = run.scanner.m_repairOutcome;
    // The repair was made; only one extension failed.
    EXPECT_EQ(outcome.bNotMade, 0);
    ASSERT_EQ(outcome.notRepaired.size(), 1u);
    EXPECT_EQ(outcome.notRepaired[0]->GetName(), L".locked");
    auto history = w.History();
    // One line for each extension: the fixed one and the refused one.
    ASSERT_EQ(history.size(), 2u);
    // Searches every history line, since the order of the two lines is not checked.
    auto logged = [&](const std::wstring& text) {
        for (const auto& line : history)
            if (line.find(text) != std::wstring::npos) return true;
        return false;
    };
    EXPECT_TRUE(logged(L"Extension fixed:  Kavendor Scan fixed a problem with extension .fine"));
    EXPECT_TRUE(logged(L"Extension not fixed:  Kavendor Scan could not repair extension .locked"));
}

// An Open-With entry that is already gone when the repair comes (another program or the monitor
// took it) counts as removed.
TEST(RepairTest, OpenWithEntryAlreadyGoneCountsAsRemoved) {
    struct Case {
        const char* label;
        // Otherwise only the broken value goes and the list's key stays.
        bool wholeKey;  // the list's key went too
        // Picks the per-user list under the FileExts key instead of the classes-root list.
        bool perUser;
    } cases[] = {
        {"classes value gone", false, false},
        {"classes list key gone", true, false},
        {"per-user value gone", false, true},
        {"per-user list key gone", true, true},
    };
    // Each case gets its own EngineWorld and scan, so the deletions do not carry over.
    for (const auto& c : cases) {
        EngineWorld w;
        w.SoundProgId(L"goodfile");
        w.BrokenProgId(L"badfile");
        w.ClassesDefault(L".g", L"goodfile");
        if (c.perUser)
            w.UserOpenWith(L".g", L"badfile");
        else
            w.ClassesOpenWith(L".g", L"badfile");
        CExtScanner scanner(w.Env());
        ASSERT_TRUE(ScanAndWait(scanner, L"", nullptr)) << c.label;
        // The scan saw the broken entry before it was taken away.
        ASSERT_NE(Result(scanner, L".g")->GetProblems(), 0u) << c.label;
        const HKEY root = c.perUser ? w.User() : w.Classes();
        // For example ".g\OpenWithProgIDs" in the classes root, or the same key under the per-user
        // FileExts key.
        const std::wstring listKey = (c.perUser ? FileExt(L".g") : std::wstring(L".g")) + L"\\OpenWithProgIDs";
        {
            win::RegKey key;
            // To drop the whole list, the parent is opened (the path up to its last backslash,
            // ".g" in the classes case) and the subkey is deleted from it.
            ASSERT_EQ(key.Open(root, c.wholeKey ? listKey.substr(0, listKey.rfind(L'\\')) : listKey,
                               KEY_ALL_ACCESS),
                      ERROR_SUCCESS)
                << c.label;
            if (c.wholeKey)
                ASSERT_EQ(::RegDeleteKeyW(key.get(), L"OpenWithProgIDs"), ERROR_SUCCESS) << c.label;
            else
                ASSERT_EQ(key.DeleteValue(L"badfile"), ERROR_SUCCESS) << c.label;
        }
        EventRecorder events;
        ASSERT_TRUE(RepairAndWait(scanner, &events)) << c.label;
        // Removing what is already gone counts as done, so the record is fixed.
        EXPECT_TRUE(Result(scanner, L".g")->IsFixed()) << c.label;
        // No extension is reported as not repaired.
        EXPECT_TRUE(scanner.m_repairOutcome.notRepaired.empty()) << c.label;
        // The fixed record writes its one history line.
        EXPECT_EQ(w.History().size(), 1u) << c.label;
    }
}

}  // namespace
}  // namespace kvtest
