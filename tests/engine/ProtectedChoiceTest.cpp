// Systems that protect the per-user choice (Windows 8 and later): the repair, the Manage change
// and the monitor page's apply point the per-user association at a type through the per-user
// classes default and never write a "UserChoice" or "UserChoiceLatest" key; the same fixtures
// with the fact off keep the older writes. A removal the system denies is a failure.
#include <gtest/gtest.h>

#include <functional>

#include "engine/AssocWriter.h"
#include "engine/ExtScanner.h"
#include "engine/ExtensionManager.h"
#include "engine/ScanEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/fixtures/DeniedKey.h"
#include "win/Strings.h"

namespace kvtest {
namespace {

// Gives the per-user path of one extension's key under kFileExts. For ".r" that is kFileExts, a
// backslash, then ".r"; the UserChoice and OpenWithProgIDs keys are planted and read below it.
std::wstring FileExt(const std::wstring& ext) { return std::wstring(kFileExts) + L"\\" + ext; }
// The "UserChoiceLatest" key of the extension. The protected pass must leave no key of this name,
// just as it leaves no "UserChoice" key.
std::wstring Latest(const std::wstring& ext) { return FileExt(ext) + L"\\UserChoiceLatest"; }
// A relative path under the user root. Reading it with the empty value name gives the per-user
// classes default, which the protected write sets in place of a choice key.
std::wstring UserClasses(const std::wstring& ext) { return L"Software\\Classes\\" + ext; }

// Every key of an image whose last name is a choice key (any case).
std::vector<std::wstring> ChoiceKeys(const RegistryImage& image) {
    // Collects the matches in image order. An empty result is the state the protected passes
    // require of the user hive.
    std::vector<std::wstring> keys;
    // Each image entry is a key path with its values; only the path is tested here.
    for (const auto& [path, values] : image) {
        // Compared in lower case, so "UserChoice", "userchoice" and "USERCHOICE" all match.
        const std::wstring lower = win::ToLower(path);
        for (const wchar_t* tail : {L"\\userchoice", L"\\userchoicelatest"}) {
            const std::wstring t = tail;
            // The length check must come first: with a path shorter than the tail, the start
            // position would wrap around and compare would throw out_of_range.
            if (lower.size() >= t.size() && lower.compare(lower.size() - t.size(), t.size(), t) == 0)
                keys.push_back(path);
        }
    }
    return keys;
}

// One way of planting a broken per-user choice on ".r" with a single sound alternative elsewhere.
struct RepairCase {
    const char* name;
    // Run after the shared ProgIDs exist, so it may name GoodType, dbtype, userfile or badfile.
    std::function<void(EngineWorld&)> plant;
    // Compared exactly, so case matters: the FromUserOpenWith case plants "GoodType" and expects
    // the written value "goodtype".
    const wchar_t* intended;  // the type the extension ends at
};

// Lets gtest print a parameter by its case name instead of by its bytes.
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class ProtectedRepairTest : public ::testing::TestWithParam<RepairCase> {};

// The same fixture with the fact off and on.
TEST_P(ProtectedRepairTest, EndsAtTheIntendedTypeWithoutWritingAChoiceKey) {
    const RepairCase& c = GetParam();
    // Runs the same plant twice, first with the protected-choice fact off, then with it on. Each
    // pass builds its own EngineWorld.
    for (BOOL protectedChoice : {0, 1}) {
        SCOPED_TRACE(protectedChoice ? "protected" : "older system");
        EngineWorld w;
        // Set before anything is planted or scanned, because the scanner and the repair take the
        // platform facts from this environment.
        w.Env().m_platform.bProtectedUserChoice = protectedChoice;
        w.SoundProgId(L"GoodType");
        w.SoundProgId(L"dbtype");
        w.SoundProgId(L"userfile");
        // The broken type that every case's per-user choice names, which makes the user-choice
        // problem.
        w.BrokenProgId(L"badfile");
        c.plant(w);
        // A Hash on "UserChoice" shows whether a write keeps old values: the older write must drop
        // it, and the protected write must remove the whole key.
        RegistrySandbox::SetString(w.User(), FileExt(L".r") + L"\\UserChoice", L"Hash", L"abc=");
        // The newest choice key also names the broken type. That leaves no choice key that a
        // protected system could read as sound.
        RegistrySandbox::SetString(w.User(), Latest(L".r"), L"ProgId", L"badfile");
        RegistrySandbox::SetString(w.User(), Latest(L".r"), L"Hash", L"def=");

        CExtScanner scanner(w.Env());
        ASSERT_TRUE(ScanAndWait(scanner, L"", nullptr));
        // Exactly the user-choice flag: the planted classes default "userfile" is sound, so only
        // the choice is repaired.
        ASSERT_EQ(Result(scanner, L".r")->GetProblems(), static_cast<UINT>(EXT_PROBLEM_USER_CHOICE));
        EventRecorder events;
        ASSERT_TRUE(RepairAndWait(scanner, &events));
        EXPECT_TRUE(Result(scanner, L".r")->IsFixed());
        // One history line for the one fixed record.
        EXPECT_EQ(w.History().size(), 1u);

        if (protectedChoice) {
            EXPECT_EQ(ChoiceKeys(ImageOf(w.User())), std::vector<std::wstring>{});
            // On a protected system the per-user classes default carries the choice instead.
            EXPECT_EQ(RegistrySandbox::GetString(w.User(), UserClasses(L".r"), L""), c.intended);
        } else {
            // The older write: the choice key is made afresh with only the new ProgId.
            EXPECT_EQ(w.UserChoiceValue(L".r"), c.intended);
            // The helper reports a missing value as "<absent>". The old Hash being gone shows that
            // the key was made afresh, not updated in place.
            EXPECT_EQ(RegistrySandbox::GetString(w.User(), FileExt(L".r") + L"\\UserChoice", L"Hash"), L"<absent>");
            // The older write never touches the per-user classes key.
            EXPECT_FALSE(RegistrySandbox::KeyExists(w.User(), UserClasses(L".r")));
        }
        // Read back as the system of the same kind reads it.
        CExtScanner again(w.Env());
        ASSERT_TRUE(ScanAndWait(again, L"", nullptr));
        CFileExtension* record = Result(again, L".r");
        if (protectedChoice) {
            // A fresh scan of the same kind finds no problem, so the write is one that such a
            // system reads as sound.
            EXPECT_EQ(record->GetProblems(), 0u);
            EXPECT_EQ(record->GetCurrentProgID(), c.intended);
        } else {
            // The older system never read "UserChoiceLatest".
            EXPECT_EQ(record->m_userChoice.m_strProgID, c.intended);
        }
    }
}

// Each case has one sound alternative besides the classes default "userfile". The first two cases
// show that a user Open-With entry and a database entry each win over the classes default.
INSTANTIATE_TEST_SUITE_P(
    UserChoice, ProtectedRepairTest,
    ::testing::Values(
        RepairCase{"FromUserOpenWith",
                   [](EngineWorld& w) {
                       w.UserChoice(L".r", L"badfile");
                       w.UserOpenWith(L".r", L"GoodType");
                       // A sound classes default is also present, yet the expected result is the
                       // Open-With type.
                       w.ClassesDefault(L".r", L"userfile");
                   },
                   L"goodtype"},
        RepairCase{"FromDatabase",
                   [](EngineWorld& w) {
                       w.UserChoice(L".r", L"badfile");
                       // The database lists "r" with the sound type dbtype, which is preferred to
                       // "userfile".
                       w.DatabaseExtension(L"r", L"doc", L"dbtype");
                       w.ClassesDefault(L".r", L"userfile");
                   },
                   L"dbtype"},
        RepairCase{"FromClassesDefault",
                   [](EngineWorld& w) {
                       w.UserChoice(L".r", L"badfile");
                       // With no other alternative, the choice falls back to the classes default.
                       w.ClassesDefault(L".r", L"userfile");
                   },
                   L"userfile"}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

TEST(ProtectedRepair, DeniedRemovalIsAFailureAndLeavesTheRecordUnfixed) {
    EngineWorld w;
    // Protected system, so the repair must remove the "UserChoice" key.
    w.Env().m_platform.bProtectedUserChoice = 1;
    w.SoundProgId(L"userfile");
    w.BrokenProgId(L"badfile");
    w.UserChoice(L".d", L"badfile");
    w.ClassesDefault(L".d", L"userfile");
    // While the guard lives, the registry denies removal of this "UserChoice" key, so the repair
    // cannot take the choice away.
    CRemovalDeniedKey guard(w.User(), FileExt(L".d") + L"\\UserChoice");
    // Without a working lock the test would show nothing, so it stops here.
    ASSERT_TRUE(guard.IsLocked());

    CExtScanner scanner(w.Env());
    ASSERT_TRUE(ScanAndWait(scanner, L"", nullptr));
    EventRecorder events;
    ASSERT_TRUE(RepairAndWait(scanner, &events));
    CFileExtension* record = Result(scanner, L".d");
    ASSERT_NE(record, nullptr);
    // A repair that could not remove the key must not mark the record fixed.
    EXPECT_FALSE(record->IsFixed());
    // Told as not repaired, in the outcome and in the log; never as fixed.
    ASSERT_EQ(scanner.m_repairOutcome.notRepaired.size(), 1u);
    // The outcome lists this very record, so the interface can name it.
    EXPECT_EQ(scanner.m_repairOutcome.notRepaired[0], record);
    const auto history = w.History();
    ASSERT_EQ(history.size(), 1u);
    // The single history line says the extension was not repaired.
    EXPECT_NE(history[0].find(L"Extension not fixed:  Kavendor Scan could not repair extension .d"), std::wstring::npos);
    // The locked key still names the broken type.
    EXPECT_EQ(w.UserChoiceValue(L".d"), L"badfile");
    // No per-user classes key was made. When the removal fails, the other half of the protected
    // write is not left on its own.
    EXPECT_FALSE(RegistrySandbox::KeyExists(w.User(), UserClasses(L".d")));
}

TEST(ProtectedRepair, BrokenPerUserClassesDefaultIsRepairedWhereItIsRead) {
    EngineWorld w;
    w.Env().m_platform.bProtectedUserChoice = 1;
    w.SoundProgId(L"goodfile");
    w.ClassesDefault(L".u", L"goodfile");
    // A per-user classes default naming a missing type overrides the sound "goodfile" in the
    // classes root.
    RegistrySandbox::SetString(w.User(), UserClasses(L".u"), L"", L"gonefile");
    // A sound Open-With entry gives the repair an alternative to write.
    w.ClassesOpenWith(L".u", L"goodfile");
    const RegistryImage classesBefore = ImageOf(w.Classes());
    // Snapshots of both roots before any write, for the undo check.
    const RegistryImage userBefore = ImageOf(w.User());

    CExtScanner scanner(w.Env());
    ASSERT_TRUE(ScanAndWait(scanner, L"", nullptr));
    // The scan flags the classes default. On this system that is the per-user value, not the sound
    // value in the classes root.
    ASSERT_EQ(Result(scanner, L".u")->GetProblems(), static_cast<UINT>(EXT_PROBLEM_CLASSES_DEFAULT));
    ASSERT_TRUE(RepairAndWait(scanner, nullptr));
    EXPECT_TRUE(Result(scanner, L".u")->IsFixed());
    // The repair writes where the broken value was read, the per-user key, and leaves the
    // classes-root value alone.
    EXPECT_EQ(RegistrySandbox::GetString(w.User(), UserClasses(L".u"), L""), L"goodfile");
    CExtScanner again(w.Env());
    ASSERT_TRUE(ScanAndWait(again, L"", nullptr));
    EXPECT_EQ(Result(again, L".u")->GetProblems(), 0u);

    // The undo file holds the per-user classes default too.
    ASSERT_TRUE(ImportWithRegedit(scanner.m_strRepairBackup));
    // Importing the undo file restores both roots exactly, so it must record the per-user value
    // that the repair overwrote.
    EXPECT_EQ(ImageOf(w.Classes()), classesBefore);
    EXPECT_EQ(ImageOf(w.User()), userBefore);
}

TEST(ProtectedRepair, UndoFileRestoresTheRemovedChoiceKeysAndThePerUserClasses) {
    EngineWorld w;
    w.Env().m_platform.bProtectedUserChoice = 1;
    // Every real profile has its per-user classes key (undo files never remove it).
    win::RegKey perUserClasses;
    // Made before the snapshot, so the restored image can match: the undo file never recreates
    // this key.
    ASSERT_EQ(perUserClasses.Create(w.User(), L"Software\\Classes", KEY_READ), ERROR_SUCCESS);
    w.SoundProgId(L"userfile");
    w.BrokenProgId(L"badfile");
    w.UserChoice(L".n", L"badfile");
    // A Hash on the old choice key, which the undo file must bring back.
    RegistrySandbox::SetString(w.User(), FileExt(L".n") + L"\\UserChoice", L"Hash", L"abc=");
    // A subkey below the newest choice key. The undo file must restore the removed tree at every
    // depth, not just the choice key's own values.
    RegistrySandbox::SetString(w.User(), Latest(L".n") + L"\\ProgId", L"ProgId", L"badfile");
    w.ClassesDefault(L".n", L"userfile");
    const RegistryImage classesBefore = ImageOf(w.Classes());
    const RegistryImage userBefore = ImageOf(w.User());

    CExtScanner scanner(w.Env());
    ASSERT_TRUE(ScanAndWait(scanner, L"", nullptr));
    ASSERT_TRUE(RepairAndWait(scanner, nullptr));
    ASSERT_TRUE(Result(scanner, L".n")->IsFixed());
    // Shows the repair did change the user hive, so the import below has something to restore.
    ASSERT_NE(ImageOf(w.User()), userBefore);

    ASSERT_TRUE(ImportWithRegedit(scanner.m_strRepairBackup));
    EXPECT_EQ(ImageOf(w.Classes()), classesBefore);
    // The whole user hive matches the snapshot: removed choice keys, their values and the nested
    // subkey all come back.
    EXPECT_EQ(ImageOf(w.User()), userBefore);
}

// The Manage page's change on a protected system, for ".txt" with the sound type txtfile.
class ProtectedManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any read or write, so every manager made from this environment sees a
        // protected system.
        w.Env().m_platform.bProtectedUserChoice = 1;
        w.SoundProgId(L"txtfile");
        w.ClassesDefault(L".txt", L"txtfile");
        // A quoted program path followed by "%1", the command that ChangeAction installs for the
        // "open" verb.
        newCommand = L"\"" + w.Folder() + L"\\programs\\editor.exe\" \"%1\"";
        // A file starting with "MZ" stands at that path, so the new command names a program that
        // exists.
        WriteFileAt(w.Folder() + L"\\programs\\editor.exe", "MZ");
    }
    // Reads ".txt" with its own new manager, the way a fresh load would. It is used both before
    // and after a change, so the two reads can be compared.
    std::unique_ptr<CFileExtension> Load() {
        auto record = std::make_unique<CFileExtension>(L".txt");
        CExtensionManager manager(w.Env());
        manager.LoadOne(*record);
        return record;
    }

    EngineWorld w;
    std::wstring newCommand;
};

TEST_F(ProtectedManagerTest, ChangePointsThePerUserClassesAtTheOwnTypeAndTheUndoFileRestores) {
    // Every real profile has its per-user classes key; undo files never name a key above an
    // extension's own, so they would leave it behind in a sandbox that lacked it.
    win::RegKey perUserClasses;
    ASSERT_EQ(perUserClasses.Create(w.User(), L"Software\\Classes", KEY_READ), ERROR_SUCCESS);
    // Both choice keys name txtfile, so the change must remove two keys.
    w.UserChoice(L".txt", L"txtfile");
    RegistrySandbox::SetString(w.User(), Latest(L".txt"), L"ProgId", L"txtfile");
    const RegistryImage classesBefore = ImageOf(w.Classes());
    const RegistryImage userBefore = ImageOf(w.User());
    auto record = Load();
    ASSERT_EQ(record->GetCurrentProgID(), L"txtfile");

    CExtensionManager manager(w.Env());
    // Preset to a failure, so the check below shows that ChangeAction set the result itself.
    KVChangeResult result = KVChangeResult::WriteFailed;
    std::wstring backup;
    // The last argument receives the path of the undo file, which is imported below.
    ASSERT_TRUE(manager.ChangeAction(*record, L"open", newCommand, nullptr, &result, &backup));
    EXPECT_EQ(result, KVChangeResult::Changed);
    EXPECT_EQ(ChoiceKeys(ImageOf(w.User())), std::vector<std::wstring>{});
    // The per-user classes default now names the manager's own type, in lower case.
    EXPECT_EQ(RegistrySandbox::GetString(w.User(), UserClasses(L".txt"), L""), L"kavendor.txt.filetype");
    // The new command is stored under that type's key in the classes root, which carries mixed
    // case.
    EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), L"Kavendor.txt.Filetype\\shell\\open\\command", L""), newCommand);
    // The record shows what a fresh read shows.
    auto reread = Load();
    // Compared without case, since the per-user value is lower case and the classes key is not.
    EXPECT_TRUE(win::EqualsNoCase(reread->GetCurrentProgID(), L"Kavendor.txt.Filetype"));
    EXPECT_TRUE(win::EqualsNoCase(record->GetCurrentProgID(), reread->GetCurrentProgID()));
    // The record updated in memory agrees with a fresh read, down to the per-user choice.
    EXPECT_EQ(record->m_userChoice.m_strProgID, reread->m_userChoice.m_strProgID);

    ASSERT_TRUE(ImportWithRegedit(backup));
    EXPECT_EQ(ImageOf(w.Classes()), classesBefore);
    // The undo file returns both roots to their snapshots, including both removed choice keys.
    EXPECT_EQ(ImageOf(w.User()), userBefore);
}

TEST_F(ProtectedManagerTest, DeniedRemovalMakesTheChangeFail) {
    w.UserChoice(L".txt", L"txtfile");
    CRemovalDeniedKey guard(w.User(), FileExt(L".txt") + L"\\UserChoice");
    ASSERT_TRUE(guard.IsLocked());
    auto record = Load();
    CExtensionManager manager(w.Env());
    // Preset to success, so a failure result must come from ChangeAction.
    KVChangeResult result = KVChangeResult::Changed;
    EXPECT_FALSE(manager.ChangeAction(*record, L"open", newCommand, nullptr, &result));
    // A denied removal is reported as a write failure, not as a change.
    EXPECT_EQ(result, KVChangeResult::WriteFailed);
    EXPECT_EQ(w.UserChoiceValue(L".txt"), L"txtfile");
    EXPECT_FALSE(RegistrySandbox::KeyExists(w.User(), UserClasses(L".txt")));
    // The type's command is still the sound one: nothing was changed on the failed path.
    EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), L"txtfile\\shell\\open\\command", L""), w.SoundCommand());
    // A failed change leaves no history line.
    EXPECT_TRUE(w.History().empty());
}

TEST(ProtectedApply, EngineApplyWritesThePerUserClassesAndReportsADeniedRemoval) {
    // One pass lets the removal through, the other denies it, each with its own EngineWorld.
    for (bool denied : {false, true}) {
        SCOPED_TRACE(denied ? "denied" : "allowed");
        EngineWorld w;
        w.Env().m_platform.bProtectedUserChoice = 1;
        w.SoundProgId(L"goodfile");
        w.UserChoice(L".p", L"otherfile");
        // Held in a pointer, so the lock exists only in the denied pass and lasts until that pass
        // ends.
        std::unique_ptr<CRemovalDeniedKey> guard;
        if (denied) guard = std::make_unique<CRemovalDeniedKey>(w.User(), FileExt(L".p") + L"\\UserChoice");
        CKVScanEngine engine(nullptr, w.Env());
        // The type's name is given in mixed case; the per-user classes value expected below is
        // "goodfile".
        CFileTypeInfo type(L"GoodFile");
        // ApplyChange returns 1 when it applied the change and 0 when the removal was denied.
        EXPECT_EQ(engine.ApplyChange(type, L".p"), denied ? 0 : 1);
        EXPECT_EQ(RegistrySandbox::GetString(w.User(), UserClasses(L".p"), L""), denied ? L"<absent>" : L"goodfile");
        // In the allowed pass the old choice is gone; in the denied pass it still names
        // "otherfile".
        EXPECT_EQ(w.UserChoiceValue(L".p"), denied ? L"otherfile" : L"<absent>");
        // Only an applied change writes a history line.
        EXPECT_EQ(w.History().size(), denied ? 0u : 1u);
    }
}

}  // namespace
}  // namespace kvtest
