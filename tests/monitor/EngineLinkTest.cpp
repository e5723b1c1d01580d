// The monitor plugged into the scan engine: the engine's own repairs, applied changes and action
// changes are never reported, while an outside change right after them is.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "assoc/AssocReader.h"
#include "engine/ScanEngine.h"
#include "tests/fixtures/DeniedKey.h"
#include "tests/monitor/MonitorHarness.h"
#include "tests/support/TempFolder.h"
#include "win/Strings.h"

using kvtest::ChangeListProgIds;
using kvtest::CMonitorSandbox;
using kvtest::PumpUntil;
using kvtest::RegistrySandbox;

namespace {

using Ids = std::vector<std::wstring>;

// The user interface's side; the workers call it from their threads.
class CUiRecorder : public CKVScanEngineCallbacks {
public:
    // Each counter is bumped and 1 is returned, using the comma operator; the engine's workers
    // call these from their own threads, so the counters are atomic.
    int OnScanComplete(ExtensionList*, BOOL) override { return ++m_nScans, 1; }
    int OnFixComplete(ExtensionList*, BOOL) override { return ++m_nFixes, 1; }
    int OnScanProgress(IFileExtension*) override { return 1; }
    int OnExtensionsChanged(ExtensionChangeMap*) override { return ++m_nExtensionsChanged, 1; }
    int OnAssociationsChanged() override { return ++m_nAssociationsChanged, 1; }

    std::atomic<int> m_nScans{0};
    std::atomic<int> m_nFixes{0};
    std::atomic<int> m_nExtensionsChanged{0};
    std::atomic<int> m_nAssociationsChanged{0};
};

class MonitorWithEngine : public ::testing::Test {
protected:
    // The engine's classes root and current-user root both point into the sandbox. m_bNotifyShell
    // stays false, so runs do not go beyond the sandbox.
    MonitorWithEngine() {
        m_env.m_roots = m_box.Roots();
        m_env.m_strClassesRootName = L"HKEY_CURRENT_USER\\" + m_box.Sandbox().Path() + L"\\Classes";
        m_env.m_strCurrentUserName = L"HKEY_CURRENT_USER\\" + m_box.Sandbox().Path() + L"\\User";
        m_env.m_platform = m_box.Platform();
        m_env.m_strDatabaseFolder = m_folder.File(L"db");
        m_env.m_strDumpFolder = m_folder.Path();
        m_env.m_bNotifyShell = false;
        // A real file, so that commands built by SoundProgId name a program that exists, while
        // BrokenProgId names one that does not.
        m_strProgram = m_folder.WriteFile(L"programs\\viewer.exe", "MZ");
    }

    void SoundProgId(const std::wstring& progId) {
        RegistrySandbox::SetString(m_box.Sandbox().Classes(), progId + L"\\shell\\open\\command", L"",
                                   L"\"" + m_strProgram + L"\" \"%1\"");
    }
    void BrokenProgId(const std::wstring& progId) {
        RegistrySandbox::SetString(m_box.Sandbox().Classes(), progId + L"\\shell\\open\\command", L"",
                                   L"\"C:\\kv-nowhere\\missing.exe\" \"%1\"");
    }
    // The engine with a running monitor that records and reports.
    void StartEngine() {
        // The engine is built with m_ui as its callbacks; the monitor is enabled before it is
        // handed over.
        m_engine = std::make_unique<CKVScanEngine>(&m_ui, m_env);
        auto monitor = std::make_unique<CExtensionMonitor>(m_box.Roots(), m_box.Platform());
        // Kept as a raw pointer because ownership moves to the engine on AttachMonitor; it stays
        // valid only while m_engine lives.
        m_pMonitor = monitor.get();
        m_pMonitor->SetEnabled(1);
        // Set before AttachMonitor, so the monitor reports changes from the moment it starts
        // running.
        m_engine->m_bReportChanges = 1;
        m_engine->AttachMonitor(std::move(monitor));
        ASSERT_EQ(m_pMonitor->IsRunning(), 1);
    }
    // Returns an empty string when the extension has no entry in the snapshot.
    std::wstring ClassesSnapshot(const std::wstring& extension) const {
        auto found = m_pMonitor->GetClassesSnapshot().find(extension);
        return found == m_pMonitor->GetClassesSnapshot().end() ? std::wstring() : found->second;
    }
    std::wstring UserSnapshot(const std::wstring& extension) const {
        auto found = m_pMonitor->GetUserChoiceSnapshot().find(extension);
        return found == m_pMonitor->GetUserChoiceSnapshot().end() ? std::wstring() : found->second;
    }
    // Pumps until the suspend counter is back at 0 and a comparison that started after now has run.
    void AwaitSettledComparison() {
        // The count is read before pumping, so a comparison that was already under way does not
        // satisfy the wait.
        const unsigned long before = m_pMonitor->GetComparisonCount();
        ASSERT_TRUE(PumpUntil(
            [&] { return m_pMonitor->GetSuspendCount() == 0 && m_pMonitor->GetComparisonCount() > before; }));
    }
    Ids Changes(const std::wstring& extension) const { return ChangeListProgIds(*m_pMonitor, extension); }

    CMonitorSandbox m_box;
    kvtest::TempFolder m_folder;
    CEngineEnvironment m_env;
    std::wstring m_strProgram;
    CUiRecorder m_ui;
    std::unique_ptr<CKVScanEngine> m_engine;
    CExtensionMonitor* m_pMonitor = nullptr;
};

// .b points at badfile, whose command names a missing program, and lists goodfile as a typeless
// entry under OpenWithProgIDs; the fix can repoint .b to goodfile.
TEST_F(MonitorWithEngine, RepairIsNotReportedButAnOutsideChangeRightAfterIs) {
    SoundProgId(L"goodfile");
    BrokenProgId(L"badfile");
    SoundProgId(L"docfile");
    m_box.SetClassesDefault(L".b", L"badfile");
    RegistrySandbox::SetRaw(m_box.Sandbox().Classes(), L".b\\OpenWithProgIDs", L"goodfile", REG_NONE, nullptr, 0);
    m_box.SetClassesDefault(L".doc", L"docfile");
    StartEngine();

    ASSERT_TRUE(m_engine->StartScan(L""));
    ASSERT_TRUE(PumpUntil([&] { return m_ui.m_nScans == 1; }));
    ASSERT_TRUE(m_engine->StartFix());
    // The repair points .b at the sound type; wait until the monitor has seen that and recording is back.
    ASSERT_TRUE(PumpUntil([&] {
        // Waiting for the snapshot to show goodfile, and the suspend count to reach 0, shows that
        // the monitor has seen the repair while recording was switched off.
        return m_ui.m_nFixes == 1 && m_pMonitor->GetSuspendCount() == 0 && ClassesSnapshot(L".b") == L"goodfile";
    }));
    EXPECT_EQ(RegistrySandbox::GetString(m_box.Sandbox().Classes(), L".b", L""), L"goodfile");
    // The engine's own repair is recorded nowhere, and no change event reaches the interface.
    EXPECT_TRUE(m_pMonitor->GetChanges()->empty());
    EXPECT_EQ(m_ui.m_nExtensionsChanged, 0);

    // A change made from outside right after the repair must be reported: once as a [docfile,
    // otherdoc] list, and once as one event.
    m_box.SetClassesDefault(L".doc", L"otherdoc");
    ASSERT_TRUE(PumpUntil([&] { return !Changes(L".doc").empty(); }));
    EXPECT_EQ(Changes(L".doc"), (Ids{L"docfile", L"otherdoc"}));
    EXPECT_EQ(m_ui.m_nExtensionsChanged, 1);
    EXPECT_TRUE(Changes(L".b").empty());
}

TEST_F(MonitorWithEngine, AppliedChangeIsNotReportedAgain) {
    SoundProgId(L"docfile");
    SoundProgId(L"otherdoc");
    m_box.SetClassesDefault(L".doc", L"docfile");
    StartEngine();
    // The outside change is made after StartEngine, so the monitor records docfile followed by
    // otherdoc.
    m_box.SetClassesDefault(L".doc", L"otherdoc");
    ASSERT_TRUE(PumpUntil([&] { return !Changes(L".doc").empty(); }));
    ASSERT_EQ(m_ui.m_nExtensionsChanged, 1);

    // Put the previous program back, as the monitor page does with an element of the list.
    const auto* previous = dynamic_cast<const CFileTypeInfo*>(m_pMonitor->GetChanges()->at(L".doc").front());
    ASSERT_NE(previous, nullptr);
    const std::wstring extension = L".doc";
    // Applying the change clears the list at once and writes docfile as the user choice.
    m_engine->ApplyChange(*previous, extension);
    EXPECT_TRUE(m_pMonitor->GetChanges()->empty());
    EXPECT_EQ(RegistrySandbox::GetString(m_box.Sandbox().User(), m_box.UserChoiceKey(L".doc"), L"ProgId"),
              L"docfile");

    // Once a later comparison has run, the write that was just made is still not reported, and the
    // snapshot now holds docfile.
    AwaitSettledComparison();
    EXPECT_TRUE(m_pMonitor->GetChanges()->empty());
    EXPECT_EQ(m_ui.m_nExtensionsChanged, 1);
    EXPECT_EQ(UserSnapshot(L".doc"), L"docfile");
}

TEST_F(MonitorWithEngine, ActionChangeIsNotReportedButTheNextOutsideChoiceIs) {
    SoundProgId(L"docfile");
    m_box.SetClassesDefault(L".doc", L"docfile");
    StartEngine();

    CFileExtRegUtil util(m_box.Roots(), m_box.Platform());
    CFileExtension record(L".doc");
    util.ReadExtension(record);
    // Starts as WriteFailed, so the assert below proves that ChangeAction set Changed.
    KVChangeResult result = KVChangeResult::WriteFailed;
    ASSERT_TRUE(m_engine->ChangeAction(record, L"open", L"\"" + m_strProgram + L"\" /edit \"%1\"", &result));
    ASSERT_EQ(result, KVChangeResult::Changed);
    // ChangeAction leaves a ProgId of the program's own under the user choice; the test only
    // requires that it exists.
    const std::wstring own = RegistrySandbox::GetString(m_box.Sandbox().User(), m_box.UserChoiceKey(L".doc"), L"ProgId");
    ASSERT_NE(own, L"<absent>");

    AwaitSettledComparison();
    EXPECT_TRUE(m_pMonitor->GetChanges()->empty());
    EXPECT_EQ(m_ui.m_nExtensionsChanged, 0);
    // The snapshot takes in the program's own ProgId, compared without regard to case, so that it
    // becomes the starting point for the next comparison.
    EXPECT_TRUE(win::EqualsNoCase(UserSnapshot(L".doc"), own));

    m_box.SetUserChoice(L".doc", L"thirdparty.doc");
    ASSERT_TRUE(PumpUntil([&] { return !Changes(L".doc").empty(); }));
    // The list holds exactly two entries: the program's own ProgId, followed by the outside one.
    ASSERT_EQ(Changes(L".doc").size(), 2u);
    EXPECT_TRUE(win::EqualsNoCase(Changes(L".doc").front(), own));
    EXPECT_EQ(Changes(L".doc").back(), L"thirdparty.doc");
    EXPECT_EQ(m_ui.m_nExtensionsChanged, 1);
}

// A change whose write is refused takes back its expectation: the outside change that follows is
// reported, not taken for the program's own.
TEST_F(MonitorWithEngine, RefusedActionChangeLeavesTheNextOutsideChoiceReported) {
    SoundProgId(L"docfile");
    m_box.SetClassesDefault(L".doc", L"docfile");
    {
        // While this scope lasts, writing the user-choice key for .doc fails. The engine is
        // started and settled inside the scope, before the lock is released at the closing brace.
        kvtest::CRemovalDeniedKey locked(m_box.Sandbox().User(), m_box.UserChoiceKey(L".doc"));
        ASSERT_TRUE(locked.IsLocked());
        StartEngine();
        CFileExtRegUtil util(m_box.Roots(), m_box.Platform());
        CFileExtension record(L".doc");
        util.ReadExtension(record);
        // Starts as Changed, so the assert proves that the call reported WriteFailed.
        KVChangeResult result = KVChangeResult::Changed;
        m_engine->ChangeAction(record, L"open", L"\"" + m_strProgram + L"\" /edit \"%1\"", &result);
        ASSERT_EQ(result, KVChangeResult::WriteFailed);
        AwaitSettledComparison();
    }
    // The refused write records nothing.
    EXPECT_TRUE(Changes(L".doc").empty());

    m_box.SetUserChoice(L".doc", L"thirdparty.doc");
    ASSERT_TRUE(PumpUntil([&] { return !Changes(L".doc").empty(); }));
    // The outside choice is reported, and it counts as one event.
    EXPECT_EQ(Changes(L".doc").back(), L"thirdparty.doc");
    EXPECT_EQ(m_ui.m_nExtensionsChanged, 1);
}

}  // namespace
