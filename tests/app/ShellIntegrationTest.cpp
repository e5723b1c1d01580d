/*
 * Exercises CShellIntegration and the install, uninstall and options modes built on it, all
 * against a RegistrySandbox whose roots replace the real ones. CShellIntegration points the
 * shell's unknown-file open commands at a handler and adds a right-click scan verb. Installing the
 * hook saves each existing command's default value beside it, and removal writes that value back
 * with its type. Missing commands are never created. An absent default is recorded with a marker,
 * so removal can delete the hook's command. Settings go to a CProfile under the sandbox's user
 * root, and RecordingTasks records the job steps the modes ask for instead of running them.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "app/InstallMode.h"
#include "app/OptionsSettings.h"
#include "app/ShellIntegration.h"
#include "tests/fixtures/DeniedKey.h"
#include "tests/support/RegistrySandbox.h"
#include "win/Profile.h"
#include "win/RegKey.h"

using kvtest::RegistrySandbox;

namespace {

// The two open commands the hook rewrites, followed by the command key of the right-click verb.
const wchar_t kOpenAs[] = L"Unknown\\shell\\openas\\command";
const wchar_t kOpenDlg[] = L"Unknown\\shell\\opendlg\\command";
const wchar_t kVerbCommand[] = L"*\\shell\\Scan with Kavendor...\\command";

// The fixture's program folder contains a blank, so every stored command must be quoted. hooks
// uses the sandbox and profile declared before it.
class ShellIntegrationTest : public testing::Test {
protected:
    RegistrySandbox sandbox;
    store::CProfile profile{sandbox.User(), L"Software\\Velmora\\Kavendor"};
    CShellIntegration hooks{sandbox.Roots(), profile, L"C:\\Program Files\\Kavendor",
                            L"C:\\Program Files\\Kavendor\\Kavendor.exe", L"Scan with Kavendor...", false};
    // The hook's command: the _noapp program beside the main one, quoted, with %1 quoted as the
    // file argument.
    const std::wstring handlerCommand = L"\"C:\\Program Files\\Kavendor\\Kavendor_noapp.exe\" \"%1\"";
};

// The first open-as command is a REG_EXPAND_SZ. Installing twice must not overwrite the backup
// with the hook's own command. Removal must restore both the value and its type, and leave the
// backup value in place.
TEST_F(ShellIntegrationTest, InstallTwiceThenRemoveRestoresTheFirstCommands) {
    RegistrySandbox::SetString(sandbox.Classes(), kOpenAs, L"", L"%SystemRoot%\\system32\\rundll32.exe shell32.dll,OpenAs %1",
                               REG_EXPAND_SZ);
    RegistrySandbox::SetString(sandbox.Classes(), kOpenDlg, L"", L"dlg %1");
    hooks.InstallUnknownFileHook();
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenAs, L""), handlerCommand);
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenDlg, L""), handlerCommand);
    hooks.InstallUnknownFileHook();  // must keep the first backup, not save the hook itself
    // Install also stores the program path and turns UseUnknownHook on in the profile.
    EXPECT_EQ(profile.GetString(L"InstallPath"), L"C:\\Program Files\\Kavendor\\Kavendor.exe");
    EXPECT_EQ(profile.GetInt(L"UseUnknownHook", 7), 1u);

    hooks.RemoveUnknownFileHook();
    win::RegKey key;
    ASSERT_EQ(key.Open(sandbox.Classes(), kOpenAs, KEY_READ), ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(key.ReadString(nullptr, &type).value_or(L""), L"%SystemRoot%\\system32\\rundll32.exe shell32.dll,OpenAs %1");
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));  // the type is restored too
    EXPECT_TRUE(key.ValueExists(L"Kavendor.old"));         // the backup stays
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenDlg, L""), L"dlg %1");
    EXPECT_EQ(profile.GetInt(L"UseUnknownHook", 7), 0u);
}

// Only commands that exist are hooked. opendlg is missing here and is not created by install, and
// removal puts openas back as it was.
TEST_F(ShellIntegrationTest, MissingCommandsAreNeverCreated) {
    RegistrySandbox::SetString(sandbox.Classes(), kOpenAs, L"", L"openas %1");
    hooks.InstallUnknownFileHook();
    EXPECT_FALSE(RegistrySandbox::KeyExists(sandbox.Classes(), kOpenDlg));
    hooks.RemoveUnknownFileHook();
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenAs, L""), L"openas %1");

    // Never installed: removal changes nothing but the setting.
    RegistrySandbox other;
    // A second sandbox gives a hook object that has never installed anything. Its removal leaves
    // the command alone and only turns the setting off.
    store::CProfile otherProfile{other.User(), L"Software\\Velmora\\Kavendor"};
    CShellIntegration fresh{other.Roots(), otherProfile, L"C:\\K", L"C:\\K\\Kavendor.exe", L"Scan with Kavendor...",
                            false};
    RegistrySandbox::SetString(other.Classes(), kOpenAs, L"", L"original");
    fresh.RemoveUnknownFileHook();
    EXPECT_EQ(RegistrySandbox::GetString(other.Classes(), kOpenAs, L""), L"original");
    EXPECT_EQ(otherProfile.GetInt(L"UseUnknownHook", 7), 0u);
}

TEST_F(ShellIntegrationTest, LongAndOddDefaultValuesAreBackedUpWhole) {
    const std::wstring longCommand = L"C:\\" + std::wstring(600, L'p') + L"\\open.exe %1";
    RegistrySandbox::SetString(sandbox.Classes(), kOpenAs, L"", longCommand);
    const BYTE odd[5] = {'a', 0, 'b', 0, 'c'};  // no terminator, odd length
    RegistrySandbox::SetRaw(sandbox.Classes(), kOpenDlg, L"", REG_BINARY, odd, sizeof odd);
    hooks.InstallUnknownFileHook();
    hooks.RemoveUnknownFileHook();
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenAs, L""), longCommand);
    win::RegKey key;
    ASSERT_EQ(key.Open(sandbox.Classes(), kOpenDlg, KEY_READ), ERROR_SUCCESS);
    auto restored = key.ReadRaw(nullptr);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(restored->data, std::vector<BYTE>(odd, odd + sizeof odd));
}

// With the backup deleted by hand, removal has nothing to restore, so it leaves the handler's
// command in place rather than deleting it.
TEST_F(ShellIntegrationTest, UserDeletedBackupLeavesTheHandlerInPlace) {
    RegistrySandbox::SetString(sandbox.Classes(), kOpenAs, L"", L"original");
    hooks.InstallUnknownFileHook();
    win::RegKey key;
    ASSERT_EQ(key.Open(sandbox.Classes(), kOpenAs, KEY_READ | KEY_WRITE), ERROR_SUCCESS);
    key.DeleteValue(L"Kavendor.old");
    hooks.RemoveUnknownFileHook();
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenAs, L""), handlerCommand);
}

// A command key without a default value: the hook records that, and removal takes the hook's
// command away again instead of leaving the shell pointing at the removed handler.
TEST_F(ShellIntegrationTest, HookOverAnAbsentCommandIsTakenAwayOnRemoval) {
    // Each case uses a new sandbox, so a marker left by one case cannot affect the next.
    struct Case {
        const char* label;
        int installs;
        const wchar_t* writtenAfterInstall;   // another program's command after the hook, or null
        const wchar_t* expectedAfterRemoval;  // the default value then ("<absent>": none)
    } cases[] = {
        {"install and remove", 1, nullptr, L"<absent>"},
        {"installed twice", 2, nullptr, L"<absent>"},
        {"another program's command since", 1, L"other.exe %1", L"other.exe %1"},
    };
    for (const auto& c : cases) {
        RegistrySandbox box;
        store::CProfile boxProfile{box.User(), L"Software\\Velmora\\Kavendor"};
        CShellIntegration boxHooks{box.Roots(), boxProfile, L"C:\\Program Files\\Kavendor",
                                   L"C:\\Program Files\\Kavendor\\Kavendor.exe", L"Scan with Kavendor...", false};
        {
            win::RegKey created;
            // The command key is created with no default value, so there is nothing to back up.
            ASSERT_EQ(created.Create(box.Classes(), kOpenAs, KEY_ALL_ACCESS), ERROR_SUCCESS) << c.label;
            ASSERT_FALSE(created.ValueExists(nullptr)) << c.label;
        }
        for (int i = 0; i < c.installs; ++i) boxHooks.InstallUnknownFileHook();
        EXPECT_EQ(RegistrySandbox::GetString(box.Classes(), kOpenAs, L""), handlerCommand) << c.label;
        // No backup value is written for an absent default; GetString reports a missing value as
        // <absent>.
        EXPECT_EQ(RegistrySandbox::GetString(box.Classes(), kOpenAs, L"Kavendor.old"), L"<absent>") << c.label;
        // A command another program writes after install is no longer the hook's, so removal keeps
        // it.
        if (c.writtenAfterInstall) RegistrySandbox::SetString(box.Classes(), kOpenAs, L"", c.writtenAfterInstall);
        boxHooks.RemoveUnknownFileHook();
        EXPECT_EQ(RegistrySandbox::GetString(box.Classes(), kOpenAs, L""), c.expectedAfterRemoval) << c.label;
        win::RegKey key;
        ASSERT_EQ(key.Open(box.Classes(), kOpenAs, KEY_READ), ERROR_SUCCESS) << c.label;
        // kAbsentValue is the marker for an absent default, and removal must delete it in every
        // case.
        EXPECT_FALSE(key.ValueExists(CShellIntegration::kAbsentValue)) << c.label;
    }

    // A command written after a removal is saved by the next install and comes back after it.
    RegistrySandbox box;
    // After an install and removal over an absent default, a command written later is backed up by
    // the next install like any other and comes back on removal.
    store::CProfile boxProfile{box.User(), L"Software\\Velmora\\Kavendor"};
    CShellIntegration boxHooks{box.Roots(), boxProfile, L"C:\\K", L"C:\\K\\Kavendor.exe", L"Scan with Kavendor...",
                               false};
    {
        win::RegKey created;
        ASSERT_EQ(created.Create(box.Classes(), kOpenAs, KEY_ALL_ACCESS), ERROR_SUCCESS);
    }
    boxHooks.InstallUnknownFileHook();
    boxHooks.RemoveUnknownFileHook();
    RegistrySandbox::SetString(box.Classes(), kOpenAs, L"", L"later.exe %1");
    boxHooks.InstallUnknownFileHook();
    EXPECT_EQ(RegistrySandbox::GetString(box.Classes(), kOpenAs, L""), L"\"C:\\K\\Kavendor_noapp.exe\" \"%1\"");
    boxHooks.RemoveUnknownFileHook();
    EXPECT_EQ(RegistrySandbox::GetString(box.Classes(), kOpenAs, L""), L"later.exe %1");
}

// Removal deletes the whole verb key, leaves other verbs alone, and can run a second time after
// the key is already gone.
TEST_F(ShellIntegrationTest, RightClickEntryInstallsAndRemovesTwice) {
    hooks.InstallRightClickScan();
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kVerbCommand, L""),
              L"\"C:\\Program Files\\Kavendor\\Kavendor.exe\" \"%1\"");
    EXPECT_EQ(profile.GetInt(L"RightClickScan", 7), 1u);
    RegistrySandbox::SetString(sandbox.Classes(), L"*\\shell\\other\\command", L"", L"keep %1");
    for (int i = 0; i < 2; ++i) {
        hooks.RemoveRightClickScan();
        EXPECT_FALSE(RegistrySandbox::KeyExists(sandbox.Classes(), L"*\\shell\\Scan with Kavendor..."));
        EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), L"*\\shell\\other\\command", L""), L"keep %1");
        EXPECT_EQ(profile.GetInt(L"RightClickScan", 7), 0u);
    }
}

// The shell puts the file's path in place of %1 and splits the command as CommandLineToArgvW does:
// the program path and a file path with blanks each arrive whole, for both hooks.
TEST_F(ShellIntegrationTest, StoredCommandsAreQuotedSoPathsWithBlanksArriveWhole) {
    RegistrySandbox::SetString(sandbox.Classes(), kOpenAs, L"", L"original %1");
    hooks.InstallRightClickScan();
    hooks.InstallUnknownFileHook();
    struct Case {
        const wchar_t* key;
        const wchar_t* program;
    } cases[] = {{kVerbCommand, L"C:\\Program Files\\Kavendor\\Kavendor.exe"},
                 {kOpenAs, L"C:\\Program Files\\Kavendor\\Kavendor_noapp.exe"}};
    // Two blanks in a row, and blanks in both folder and file names, would break an unquoted
    // argument into several.
    const std::wstring file = L"C:\\My Documents\\two  blanks\\report final.kvx";
    for (const auto& c : cases) {
        std::wstring command = RegistrySandbox::GetString(sandbox.Classes(), c.key, L"");
        ASSERT_FALSE(command.empty()) << c.key;
        EXPECT_EQ(command.front(), L'"') << command;
        const size_t placeholder = command.find(L"%1");
        ASSERT_NE(placeholder, std::wstring::npos) << command;
        // Puts the file path in place of %1 before splitting, as the shell does.
        command.replace(placeholder, 2, file);
        int count = 0;
        LPWSTR* args = ::CommandLineToArgvW(command.c_str(), &count);
        ASSERT_NE(args, nullptr);
        std::vector<std::wstring> parts(args, args + count);
        ::LocalFree(args);
        // There must be exactly two arguments: the program and the whole file path.
        EXPECT_EQ(parts, (std::vector<std::wstring>{c.program, file})) << command;
    }
}

// A key whose value write is refused keeps the user's command: the hook never replaces a command
// it could not save first. A long command comes back byte for byte after install and removal.
TEST_F(ShellIntegrationTest, CommandThatCannotBeSavedIsLeftAloneAndLongOnesComeBackWhole) {
    const std::wstring userCommand = L"\"C:\\Tools\\" + std::wstring(380, L'o') + L".exe\" \"%1\"";
    ASSERT_EQ(userCommand.size(), 400u);
    RegistrySandbox::SetString(sandbox.Classes(), kOpenAs, L"", userCommand);
    RegistrySandbox::SetString(sandbox.Classes(), kOpenDlg, L"", userCommand);
    {
        // The lock lives only for the install, so the open-as key refuses the backup write then.
        // Install must leave that command unchanged while still hooking opendlg. The later removal
        // runs without the lock.
        kvtest::CRemovalDeniedKey locked(sandbox.Classes(), kOpenAs);
        ASSERT_TRUE(locked.IsLocked());
        hooks.InstallUnknownFileHook();
    }
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenAs, L""), userCommand);
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenDlg, L""), handlerCommand);
    hooks.RemoveUnknownFileHook();
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenAs, L""), userCommand);
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenDlg, L""), userCommand);
}

// Records the job steps the modes ask for.
class RecordingTasks : public IAppTasks {
public:
    std::vector<std::wstring> calls;
    void ApplyInstallerChoices(const InstallerChoices& c) override {
        // Joins the installer choices into one string, so the test can compare every value passed
        // on.
        calls.push_back(L"install:" + c.scheduledScan + L"," + c.startupLogin + L"," + std::to_wstring(c.silent));
    }
    void CreateStartupTask() override { calls.push_back(L"create-startup"); }
    void DeleteStartupTask() override { calls.push_back(L"delete-startup"); }
    void RemoveAllTasks() override { calls.push_back(L"remove-all"); }
};

// The modes' environment on a sandbox, with the program in C:\K.
AppEnvironment SandboxEnvironment(const RegistrySandbox& sandbox, const store::CProfile& profile, IAppTasks* tasks) {
    AppEnvironment env;
    env.roots = sandbox.Roots();
    env.profile = &profile;
    env.programFolder = L"C:\\K";
    env.programPath = L"C:\\K\\Kavendor.exe";
    env.rightClickVerb = L"Scan with Kavendor...";
    env.tasks = tasks;
    return env;
}

// Install mode reads the values under kInstallerKey in the machine root and passes them on as
// text: 2, 1 and silent 1. Uninstall mode asks for every task to be removed.
TEST(InstallMode, PassesTheInstallerChoicesToTheJobSteps) {
    RegistrySandbox sandbox;
    store::CProfile profile{sandbox.User(), L"Software\\Velmora\\Kavendor"};
    RegistrySandbox::SetString(sandbox.Machine(), kInstallerKey, L"SCHEDULED_SCAN", L"2");
    RegistrySandbox::SetString(sandbox.Machine(), kInstallerKey, L"STARTUP_LOGIN", L"1");
    RegistrySandbox::SetDword(sandbox.Machine(), kInstallerKey, L"Silent", 1);
    RecordingTasks tasks;
    AppEnvironment env = SandboxEnvironment(sandbox, profile, &tasks);
    RunInstallMode(env);
    RunUninstallMode(env);
    EXPECT_EQ(tasks.calls, (std::vector<std::wstring>{L"install:2,1,1", L"remove-all"}));
}

// An empty profile gives the defaults. Applying them unchanged still installs both hooks and
// writes ConfirmExit 1 and MinimizeOnExit 0.
TEST(Options, DefaultsAndApplyRedoEveryStep) {
    RegistrySandbox sandbox;
    store::CProfile profile{sandbox.User(), L"Software\\Velmora\\Kavendor"};
    OptionsSettings shown = ReadOptionsSettings(profile);
    EXPECT_TRUE(shown.rightClickScan);
    EXPECT_TRUE(shown.useUnknownHook);
    EXPECT_FALSE(shown.runAtSystemStart);
    EXPECT_TRUE(shown.confirmExit);
    EXPECT_FALSE(shown.minimizeOnExit);

    RegistrySandbox::SetString(sandbox.Classes(), kOpenAs, L"", L"original");
    RecordingTasks tasks;
    AppEnvironment env = SandboxEnvironment(sandbox, profile, &tasks);
    ApplyOptionsSettings(shown, env);  // unchanged options still install everything once more
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kVerbCommand, L""), L"\"C:\\K\\Kavendor.exe\" \"%1\"");
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenAs, L""), L"\"C:\\K\\Kavendor_noapp.exe\" \"%1\"");
    EXPECT_EQ(profile.GetInt(L"ConfirmExit", 7), 1u);
    EXPECT_EQ(profile.GetInt(L"MinimizeOnExit", 7), 0u);

    // In the order the expectations below read the fields, this turns right-click, hook and
    // confirm-exit off and start-up and minimize on.
    OptionsSettings off{false, false, true, false, true};
    ApplyOptionsSettings(off, env);
    EXPECT_FALSE(RegistrySandbox::KeyExists(sandbox.Classes(), L"*\\shell\\Scan with Kavendor..."));
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenAs, L""), L"original");
    // The first apply, with start-up off, asked to delete the start-up task; this one asks to
    // create it.
    EXPECT_EQ(tasks.calls, (std::vector<std::wstring>{L"delete-startup", L"create-startup"}));
    OptionsSettings reread = ReadOptionsSettings(profile);
    EXPECT_FALSE(reread.rightClickScan);
    EXPECT_FALSE(reread.useUnknownHook);
    EXPECT_FALSE(reread.confirmExit);
    EXPECT_TRUE(reread.minimizeOnExit);
}

// Before install mode, SearchedExtension holds an installer file name; afterwards it holds the
// extension derived from it. tasks is null here, and install also writes InstallTime under the
// machine root.
TEST(InstallMode, InstallsHooksRecordsTimeAndDerivesTheSearchedExtension) {
    RegistrySandbox sandbox;
    store::CProfile profile{sandbox.User(), L"Software\\Velmora\\Kavendor"};
    RegistrySandbox::SetString(sandbox.Classes(), kOpenAs, L"", L"original");
    profile.WriteString(L"SearchedExtension", L"C:\\Downloads\\KavendorSetup_pdf_2.exe");
    AppEnvironment env = SandboxEnvironment(sandbox, profile, nullptr);

    FILETIME before{};
    ::GetSystemTimeAsFileTime(&before);
    RunInstallMode(env);

    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenAs, L""), L"\"C:\\K\\Kavendor_noapp.exe\" \"%1\"");
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kVerbCommand, L""), L"\"C:\\K\\Kavendor.exe\" \"%1\"");
    EXPECT_EQ(profile.GetString(L"SearchedExtension"), L".pdf");
    win::RegKey machine;
    ASSERT_EQ(machine.Open(sandbox.Machine(), kInstallerKey, KEY_READ), ERROR_SUCCESS);
    auto stamp = machine.ReadQword(L"InstallTime");
    ASSERT_TRUE(stamp.has_value());
    // Joins the two 32-bit halves into one count of 100-nanosecond intervals, to compare with
    // InstallTime.
    const uint64_t beforeStamp = (static_cast<uint64_t>(before.dwHighDateTime) << 32) | before.dwLowDateTime;
    EXPECT_GE(*stamp, beforeStamp);
    // 600 seconds at 10,000,000 intervals per second: the stamp must fall within ten minutes after
    // the start.
    EXPECT_LT(*stamp - beforeStamp, 600ull * 10000000ull);

    // A value without two underscores leaves the setting empty.
    profile.WriteString(L"SearchedExtension", L"C:\\dl\\Setup__x.exe");
    RunInstallMode(env);
    // The value is written as empty, not deleted, because the <absent> default is not what comes
    // back.
    EXPECT_EQ(profile.GetString(L"SearchedExtension", L"<absent>"), L"");

    // Uninstall puts the original open-as command back and removes the verb key.
    RunUninstallMode(env);
    EXPECT_EQ(RegistrySandbox::GetString(sandbox.Classes(), kOpenAs, L""), L"original");
    EXPECT_FALSE(RegistrySandbox::KeyExists(sandbox.Classes(), L"*\\shell\\Scan with Kavendor..."));
}

// SCHEDULED_SCAN and STARTUP_LOGIN are read as text whether stored as a string or a DWORD, so a
// DWORD 0 reads as "0". Silent counts only as a DWORD: a string "1" gives 0.
TEST(InstallMode, InstallerChoicesReadAsTextWhateverTheirType) {
    RegistrySandbox sandbox;
    RegistrySandbox::SetString(sandbox.Machine(), kInstallerKey, L"SCHEDULED_SCAN", L"1");
    RegistrySandbox::SetDword(sandbox.Machine(), kInstallerKey, L"STARTUP_LOGIN", 0);
    RegistrySandbox::SetString(sandbox.Machine(), kInstallerKey, L"Silent", L"1");  // not a number: counts as 0
    InstallerChoices choices = ReadInstallerChoices(sandbox.Machine());
    EXPECT_EQ(choices.scheduledScan, L"1");
    EXPECT_EQ(choices.startupLogin, L"0");
    EXPECT_EQ(choices.silent, 0u);
    RegistrySandbox::SetDword(sandbox.Machine(), kInstallerKey, L"Silent", 1);
    EXPECT_EQ(ReadInstallerChoices(sandbox.Machine()).silent, 1u);
    RegistrySandbox empty;
    // A machine root without the installer key gives empty text.
    EXPECT_EQ(ReadInstallerChoices(empty.Machine()).scheduledScan, L"");
}

}  // namespace
