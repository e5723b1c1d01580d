// The options dialog driven as a real window over a registry sandbox.
#include <gtest/gtest.h>

#include "app/KVOptions.h"
#include "app/OptionsSettings.h"
#include "tests/support/RegistrySandbox.h"
#include "tests/support/UiHarness.h"
#include "uikit/ThemeResources.h"
#include "win/Profile.h"

namespace ui = kvtest::ui;
using kvtest::RegistrySandbox;

namespace {

// The open-as command key that the unknown-file hook rewrites, under the sandbox's classes root.
const wchar_t kOpenAs[] = L"Unknown\\shell\\openas\\command";
// The right-click verb key. Its presence shows whether the right-click entry is installed.
const wchar_t kVerb[] = L"*\\shell\\Scan with Kavendor...";

// Stands in for the job steps and records each call by name, so tests can check which steps ran
// and in what order.
struct RecordingTasks : IAppTasks {
    std::vector<std::wstring> calls;
    void ApplyInstallerChoices(const InstallerChoices&) override { calls.push_back(L"installer"); }
    void CreateStartupTask() override { calls.push_back(L"create-startup"); }
    void DeleteStartupTask() override { calls.push_back(L"delete-startup"); }
    void RemoveAllTasks() override { calls.push_back(L"remove-all"); }
};

class OptionsDialog : public testing::Test {
protected:
    // The profile lives under the sandbox's user root, and the environment points at the sandbox
    // roots, so every registry write the dialog makes stays inside the sandbox.
    OptionsDialog() : m_profile(m_sandbox.User(), L"Software\\Velmora\\Kavendor") {
        m_env.roots = m_sandbox.Roots();
        m_env.profile = &m_profile;
        m_env.programFolder = L"C:\\K";
        m_env.programPath = L"C:\\K\\Kavendor.exe";
        m_env.rightClickVerb = L"Scan with Kavendor...";
        m_env.tasks = &m_tasks;
    }
    // Runs the dialog while `driver` works on its window.
    INT_PTR Run(const std::function<void(HWND)>& driver) {
        // The driver gets the dialog thread's id and looks for the window with this caption on
        // that thread. If no window appears the driver is not called, and the result is whatever
        // DoModal returns.
        return ui::RunWithDriver<INT_PTR>([&] { return m_dialog.DoModal(); },
                                          [&](DWORD thread) {
                                              HWND box = ui::WaitForThreadWindow(thread, L"Kavendor Options");
                                              if (box) driver(box);
                                          });
    }
    CThemeResources m_theme;
    // Members are built in declaration order: the profile needs the sandbox, and the dialog,
    // declared last, takes the environment.
    RegistrySandbox m_sandbox;
    store::CProfile m_profile;
    RecordingTasks m_tasks;
    AppEnvironment m_env;
    CKVOptions m_dialog{m_env};
};

// Reads the five ticks and whether minimize is enabled, unticks and reticks confirm-exit, then
// toggles right-click and cancels. Minimize is enabled only while confirm-exit is unticked, and
// reticking disables it without changing its own tick.
TEST_F(OptionsDialog, ShowsTheDefaultsAndTiesMinimizeToTheExitQuestion) {
    struct States {
        bool rightClick, hook, start, confirm, minimize, minimizeEnabled;
    } shown{}, afterUntick{}, afterTick{};
    auto read = [](HWND box) {
        return States{ui::IsChecked(ui::FindChild(box, IDC_OPT_RIGHTCLICK)),
                      ui::IsChecked(ui::FindChild(box, IDC_OPT_UNKNOWNHOOK)),
                      ui::IsChecked(ui::FindChild(box, IDC_OPT_RUNATSTART)),
                      ui::IsChecked(ui::FindChild(box, IDC_OPT_CONFIRMEXIT)),
                      ui::IsChecked(ui::FindChild(box, IDC_OPT_MINIMIZE)),
                      ui::IsEnabled(ui::FindChild(box, IDC_OPT_MINIMIZE))};
    };
    std::wstring screenshot;
    INT_PTR result = Run([&](HWND box) {
        shown = read(box);
        screenshot = ui::SaveScreenshot(box, L"options-dialog");
        ui::Click(ui::FindChild(box, IDC_OPT_CONFIRMEXIT));
        afterUntick = read(box);
        ui::Click(ui::FindChild(box, IDC_OPT_CONFIRMEXIT));
        afterTick = read(box);
        ui::Click(ui::FindChild(box, IDC_OPT_RIGHTCLICK));
        ui::Click(ui::FindChild(box, IDCANCEL));
    });
    EXPECT_EQ(result, IDCANCEL);
    // With nothing stored, right-click, hook and confirm-exit show ticked, and start-up and
    // minimize show unticked.
    EXPECT_TRUE(shown.rightClick && shown.hook && !shown.start && shown.confirm && !shown.minimize);
    EXPECT_FALSE(shown.minimizeEnabled);
    EXPECT_FALSE(afterUntick.confirm);
    EXPECT_TRUE(afterUntick.minimizeEnabled);
    EXPECT_TRUE(afterTick.confirm);
    EXPECT_FALSE(afterTick.minimizeEnabled);
    EXPECT_FALSE(afterTick.minimize);  // its own state is left alone
    EXPECT_FALSE(screenshot.empty());
    // Cancel applied nothing.
    EXPECT_TRUE(m_tasks.calls.empty());
    // 7 is a default that no write here uses, so getting 7 back shows the value was never written.
    EXPECT_EQ(m_profile.GetInt(L"ConfirmExit", 7), 7u);
    EXPECT_EQ(m_profile.GetInt(L"RightClickScan", 7), 7u);
    EXPECT_FALSE(RegistrySandbox::KeyExists(m_sandbox.Classes(), kVerb));
}

// A stored right-click value of 1 and an original open-as command are set first. Every control is
// then changed before OK, and each setting must reach the profile, the registry or the job steps.
TEST_F(OptionsDialog, OkAppliesEverySettingAndOperation) {
    RegistrySandbox::SetString(m_sandbox.Classes(), kOpenAs, L"", L"original");
    m_profile.WriteInt(L"RightClickScan", 1);
    INT_PTR result = Run([&](HWND box) {
        ui::Click(ui::FindChild(box, IDC_OPT_RIGHTCLICK));   // off
        ui::Click(ui::FindChild(box, IDC_OPT_RUNATSTART));   // on
        ui::Click(ui::FindChild(box, IDC_OPT_CONFIRMEXIT));  // off, which enables...
        ui::Click(ui::FindChild(box, IDC_OPT_MINIMIZE));     // ...minimize: on
        ::SendMessageW(ui::FindChild(box, IDC_OPT_UNKNOWNHOOK), BM_SETCHECK, BST_INDETERMINATE, 0);  // counts as on
        ui::Click(ui::FindChild(box, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_profile.GetInt(L"RightClickScan", 7), 0u);
    EXPECT_FALSE(RegistrySandbox::KeyExists(m_sandbox.Classes(), kVerb));
    EXPECT_EQ(m_profile.GetInt(L"UseUnknownHook", 7), 1u);
    // The hook replaces the open-as command with the handler in the program folder, quoted and
    // followed by the quoted file placeholder.
    EXPECT_EQ(RegistrySandbox::GetString(m_sandbox.Classes(), kOpenAs, L""), L"\"C:\\K\\Kavendor_noapp.exe\" \"%1\"");
    // Of the job steps, only the start-up task is asked for, because run-at-start was turned on.
    EXPECT_EQ(m_tasks.calls, std::vector<std::wstring>{L"create-startup"});
    EXPECT_EQ(m_profile.GetInt(L"ConfirmExit", 7), 0u);
    EXPECT_EQ(m_profile.GetInt(L"MinimizeOnExit", 7), 1u);

    // OK with nothing changed runs every step once more (a dialog object is used once).
    m_tasks.calls.clear();
    m_profile.WriteInt(L"RunAtSystemStart", 1);  // what the real start-up step writes itself
    // A new dialog reads the stored settings again. Start-up now shows as on, so an unchanged OK
    // asks to create the task again.
    CKVOptions again(m_env);
    result = ui::RunWithDriver<INT_PTR>([&] { return again.DoModal(); }, [&](DWORD thread) {
        HWND box = ui::WaitForThreadWindow(thread, L"Kavendor Options");
        if (box) ui::Click(ui::FindChild(box, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_tasks.calls, std::vector<std::wstring>{L"create-startup"});
    EXPECT_EQ(m_profile.GetInt(L"MinimizeOnExit", 7), 1u);
}

// The dialog paints its own close button, so the test clicks the middle of the rectangle the
// dialog reports. The run-at-start change must be dropped and IDCANCEL returned.
TEST_F(OptionsDialog, TheCloseButtonAppliesNothing) {
    INT_PTR result = Run([&](HWND box) {
        ui::Click(ui::FindChild(box, IDC_OPT_RUNATSTART));
        // A press and release on the painted close button of the caption.
        RECT close = m_dialog.CloseButtonRect();
        ui::Click(box, POINT{(close.left + close.right) / 2, (close.top + close.bottom) / 2});
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(m_tasks.calls.empty());
    EXPECT_EQ(m_profile.GetInt(L"RunAtSystemStart", 7), 7u);
}

}  // namespace
