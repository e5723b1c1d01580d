// The monitor on a system that protects the per-user choice: the monitor page's apply writes the
// per-user classes default instead of the choice, the per-user classes are watched and compared
// as part of the classes view, and the program's own writes there are absorbed.
#include <gtest/gtest.h>

#include <memory>

#include "tests/fixtures/DeniedKey.h"
#include "tests/monitor/LiveMonitorTest.h"
#include "tests/monitor/MonitorHarness.h"

using kvtest::ChangeListProgIds;
using kvtest::CMonitorSandbox;
using kvtest::RegistrySandbox;

namespace {

using Ids = std::vector<std::wstring>;
const std::wstring kAbsent = L"<absent>";

// Path of the UserChoiceLatest key below the per-user extension key; the apply test expects it
// removed along with the choice.
std::wstring Latest(const std::wstring& extension) {
    return kvtest::kFileExts + L"\\" + extension + L"\\UserChoiceLatest";
}
// Relative to the user root, so ".txt" becomes Software\Classes\.txt, whose default value the
// tests read.
std::wstring UserClasses(const std::wstring& extension) { return L"Software\\Classes\\" + extension; }

// The monitor starts from choice oldfile, and a comparison with otherfile records the change
// [oldfile, otherfile]. Applying the type then removes both choice keys, writes the per-user
// classes default and clears the change. Both snapshots are updated to match, so a recording
// rescan finds no difference.
TEST(ProtectedMonitorApply, WritesThePerUserClassesRemovesTheChoiceAndLeavesNothingToCompare) {
    CMonitorSandbox box(0, 1);
    const HKEY user = box.Sandbox().User();
    box.SetClassesDefault(L".txt", L"txtfile");
    box.SetUserChoice(L".txt", L"oldfile");
    RegistrySandbox::SetString(user, Latest(L".txt"), L"ProgId", L"oldfile");
    CExtensionMonitor monitor(box.Roots(), box.Platform());
    monitor.SetEnabled(1);
    monitor.ScanAssociations(0);
    ASSERT_EQ(monitor.GetUserChoiceSnapshot().at(L".txt"), L"oldfile");
    // Returns 1 because the snapshot holds oldfile and the compared value differs.
    ASSERT_EQ(monitor.CompareUserChoice(L".txt", L"otherfile"), 1);
    ASSERT_EQ(ChangeListProgIds(monitor, L".txt"), (Ids{L"oldfile", L"otherfile"}));

    // The type is given as TxtFile, yet the per-user classes default is expected in lower case.
    EXPECT_EQ(monitor.ApplyAssociation(L".txt", CFileTypeInfo(L"TxtFile")), 1);
    EXPECT_FALSE(RegistrySandbox::KeyExists(user, box.UserChoiceKey(L".txt")));
    EXPECT_FALSE(RegistrySandbox::KeyExists(user, Latest(L".txt")));
    EXPECT_EQ(RegistrySandbox::GetString(user, UserClasses(L".txt"), L""), L"txtfile");
    EXPECT_TRUE(ChangeListProgIds(monitor, L".txt").empty());
    EXPECT_EQ(monitor.GetUserChoiceSnapshot().count(L".txt"), 0u);
    EXPECT_EQ(monitor.GetClassesSnapshot().at(L".txt"), L"txtfile");
    int recorded = 0;
    // The rescan records nothing because both snapshots already match what the apply wrote.
    EXPECT_EQ(monitor.ScanAssociations(1, &recorded), 0);
    EXPECT_EQ(recorded, 0);
}

// The choice key cannot be removed, so the apply reports 0. The recorded change and the old ProgId
// stay, and no per-user classes key is created either.
TEST(ProtectedMonitorApply, DeniedRemovalIsReportedAndKeepsTheChange) {
    CMonitorSandbox box(0, 1);
    const HKEY user = box.Sandbox().User();
    box.SetClassesDefault(L".txt", L"txtfile");
    box.SetUserChoice(L".txt", L"oldfile");
    kvtest::CRemovalDeniedKey guard(user, box.UserChoiceKey(L".txt"));
    ASSERT_TRUE(guard.IsLocked());
    CExtensionMonitor monitor(box.Roots(), box.Platform());
    monitor.SetEnabled(1);
    monitor.ScanAssociations(0);
    ASSERT_EQ(monitor.CompareUserChoice(L".txt", L"otherfile"), 1);

    EXPECT_EQ(monitor.ApplyAssociation(L".txt", CFileTypeInfo(L"txtfile")), 0);
    EXPECT_EQ(ChangeListProgIds(monitor, L".txt"), (Ids{L"oldfile", L"otherfile"}));
    EXPECT_EQ(RegistrySandbox::GetString(user, box.UserChoiceKey(L".txt"), L"ProgId"), L"oldfile");
    EXPECT_FALSE(RegistrySandbox::KeyExists(user, L"Software\\Classes"));
}

// A sandbox built without arguments takes the older path: WriteUserChoice sets the choice's ProgId
// and creates no per-user classes key.
TEST(ProtectedMonitorApply, OlderSystemsStillWriteTheChoice) {
    CMonitorSandbox box;
    box.SetUserChoice(L".txt", L"oldfile");
    CFileExtRegUtil util(box.Roots(), box.Platform());
    ASSERT_TRUE(util.WriteUserChoice(L".txt", CFileTypeInfo(L"txtfile")));
    EXPECT_EQ(RegistrySandbox::GetString(box.Sandbox().User(), box.UserChoiceKey(L".txt"), L"ProgId"), L"txtfile");
    EXPECT_FALSE(RegistrySandbox::KeyExists(box.Sandbox().User(), L"Software\\Classes"));
}

// Built with the same sandbox arguments as the apply tests above.
class ProtectedMonitorLive : public kvtest::CLiveMonitorTest {
protected:
    ProtectedMonitorLive() : CLiveMonitorTest(0, 1) {}
};

// The old value in the recorded change is the machine classes default, since no choice exists.
TEST_F(ProtectedMonitorLive, OutsideChangeOfThePerUserClassesIsNoticedAndRecorded) {
    m_box.SetClassesDefault(L".txt", L"txtfile");
    StartMonitor();
    // Only the per-user classes change: no other watched key sees it.
    m_box.SetUserClassesDefault(L".txt", L"otherfile");
    AwaitComparison();
    ASSERT_EQ(m_callbacks.m_calls.size(), 1u);
    EXPECT_EQ(m_callbacks.m_calls[0].newChangeRecorded, 1);
    EXPECT_EQ(Changes(L".txt"), (Ids{L"txtfile", L"otherfile"}));
}

// The choice outranks the classes default as the old value. Removing it and writing the per-user
// default is recorded as one change from userfile to otherfile, not two.
TEST_F(ProtectedMonitorLive, ChoiceReplacedByThePerUserClassesIsOneChange) {
    m_box.SetClassesDefault(L".txt", L"txtfile");
    m_box.SetUserChoice(L".txt", L"userfile");
    StartMonitor();
    // Another program's per-user change as this system allows it: the choice goes, the per-user
    // classes default names the new type.
    CFileExtRegUtil util(m_box.Roots(), m_box.Platform());
    ASSERT_TRUE(util.PointUserClassesDefault(L".txt", L"otherfile"));
    AwaitComparison();
    EXPECT_EQ(Changes(L".txt"), (Ids{L"userfile", L"otherfile"}));
}

// ExpectUserChoiceChange must come before the write, so that the comparison it triggers records
// nothing.
TEST_F(ProtectedMonitorLive, OwnChangeIsAbsorbedOnceAndALaterOutsideChangeIsRecorded) {
    m_box.SetClassesDefault(L".txt", L"txtfile");
    StartMonitor();
    m_monitor->ExpectUserChoiceChange(L".txt");
    CFileExtRegUtil util(m_box.Roots(), m_box.Platform());
    ASSERT_TRUE(util.WriteUserChoice(L".txt", CFileTypeInfo(L"Kavendor.txt.Filetype")));
    AwaitComparison();
    EXPECT_TRUE(Changes(L".txt").empty());

    m_box.SetUserClassesDefault(L".txt", L"otherfile");
    AwaitComparison();
    // The old value is the lower-cased form of the type written earlier, which shows that the
    // absorbed write still updated the snapshot.
    EXPECT_EQ(Changes(L".txt"), (Ids{L"kavendor.txt.filetype", L"otherfile"}));
}

}  // namespace
