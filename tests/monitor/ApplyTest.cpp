// ApplyAssociation and the one write behind it, on both kinds of system.
#include <gtest/gtest.h>

#include "tests/monitor/MonitorHarness.h"

using kvtest::ChangeListProgIds;
using kvtest::CMonitorSandbox;
using kvtest::RegistrySandbox;

namespace {

// The value the expectations use for a registry value that does not exist; each row compares what
// RegistrySandbox::GetString returns against it.
const std::wstring kAbsent = L"<absent>";

struct WriteCase {
    const char* label;
    // Passed to CMonitorSandbox to choose which kind of system the sandbox stands for, and so
    // where the user-choice key lives and how it is laid out.
    BOOL legacyShell;
    std::wstring progId;
    // Copied into m_bApplication, so that the same ProgID text can be written either as a file
    // type or as an application.
    BOOL application;
    // Expected afterwards under the user-choice key of that system.
    std::wstring progIdValue;
    std::wstring applicationValue;
};

// On the newer system every row ends up as a ProgId value, in lower case. On the legacy system, an
// application, or a ProgID that names an .exe, goes to the Application value instead, holding only
// the file name: "Applications\\Editor.exe" becomes "editor.exe", and ProgId stays absent.
TEST(MonitorApply, WritesTheUserChoiceWhereThisSystemKeepsIt) {
    const std::vector<WriteCase> cases = {
        {"ProgID", 0, L"TxtFile", 0, L"txtfile", kAbsent},
        {"application type as ProgID", 0, L"Applications\\Editor.exe", 1, L"applications\\editor.exe", kAbsent},
        {"legacy ProgID", 1, L"TxtFile", 0, L"txtfile", kAbsent},
        {"legacy application", 1, L"Applications\\Editor.exe", 1, kAbsent, L"editor.exe"},
        {"legacy ProgID naming a program", 1, L"editor.exe", 0, kAbsent, L"editor.exe"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.label);
        CMonitorSandbox box(c.legacyShell);
        // An earlier choice is put in place first, so each row checks that the write replaces a
        // choice that already exists.
        box.SetUserChoice(L".txt", L"oldfile");
        CFileExtRegUtil util(box.Roots(), box.Platform());
        CFileTypeInfo type(c.progId);
        type.m_bApplication = c.application;

        // The write must succeed before its values are read; ASSERT stops the row at this point
        // instead of comparing values that were never written.
        ASSERT_TRUE(util.WriteUserChoice(L".txt", type));
        const std::wstring key = box.UserChoiceKey(L".txt");
        EXPECT_EQ(RegistrySandbox::GetString(box.Sandbox().User(), key, L"ProgId"), c.progIdValue);
        EXPECT_EQ(RegistrySandbox::GetString(box.Sandbox().User(), key, L"Application"), c.applicationValue);
    }
}

// The Hash value placed beside the old choice is gone afterwards, so the write rebuilds the key
// instead of adding to what was there.
TEST(MonitorApply, ChoiceKeyIsCreatedAfreshWithoutWhatItCarried) {
    CMonitorSandbox box;
    box.SetUserChoice(L".txt", L"oldfile");
    RegistrySandbox::SetString(box.Sandbox().User(), box.UserChoiceKey(L".txt"), L"Hash", L"abc=");
    CFileExtRegUtil util(box.Roots(), box.Platform());

    ASSERT_TRUE(util.WriteUserChoice(L".txt", CFileTypeInfo(L"txtfile")));
    EXPECT_EQ(RegistrySandbox::GetString(box.Sandbox().User(), box.UserChoiceKey(L".txt"), L"Hash"), kAbsent);
}

// Each row is input that ApplyAssociation rejects. The change list recorded beforehand must
// survive the rejection, and the FileExts key under the user hive must never be created.
TEST(MonitorApply, RefusesWhatCannotBeWrittenAndKeepsTheChange) {
    struct RefuseCase {
        const char* label;
        std::wstring extension;
        std::wstring progId;
    };
    const std::vector<RefuseCase> cases = {
        {"empty ProgID", L".txt", L""},
        {"extension naming a path", L".txt\\..\\x", L"txtfile"},
        {"empty extension", L"", L"txtfile"},
        {"control character", std::wstring(L".t\x01x"), L"txtfile"},
    };
    for (const RefuseCase& c : cases) {
        SCOPED_TRACE(c.label);
        CMonitorSandbox box;
        box.SetClassesDefault(L".txt", L"txtfile");
        CExtensionMonitor monitor(box.Roots(), box.Platform());
        monitor.SetEnabled(1);
        // The scan records a snapshot in which .txt maps to txtfile; CompareClasses then reports
        // otherfile as a change, giving the list the row must keep.
        monitor.ScanAssociations(0);
        ASSERT_EQ(monitor.CompareClasses(L".txt", L"otherfile"), 1);

        EXPECT_EQ(monitor.ApplyAssociation(c.extension, CFileTypeInfo(c.progId)), 0);
        EXPECT_EQ(ChangeListProgIds(monitor, L".txt"), (std::vector<std::wstring>{L"txtfile", L"otherfile"}));
        // The whole FileExts key is absent, so nothing at all was written under the user hive, not
        // even an empty key.
        EXPECT_FALSE(RegistrySandbox::KeyExists(box.Sandbox().User(), kvtest::kFileExts));
    }
}

// Two extensions each get a change list, so the test can show that forgetting one leaves the other
// untouched.
TEST(MonitorApply, ForgetChangeDeletesOnlyThatList) {
    CMonitorSandbox box;
    box.SetClassesDefault(L".txt", L"txtfile");
    box.SetClassesDefault(L".doc", L"docfile");
    CExtensionMonitor monitor(box.Roots(), box.Platform());
    monitor.SetEnabled(1);
    monitor.ScanAssociations(0);
    monitor.CompareClasses(L".txt", L"otherfile");
    monitor.CompareClasses(L".doc", L"otherdoc");

    EXPECT_EQ(monitor.ForgetChange(L".txt"), 1);
    // An extension that has no list still yields 1.
    EXPECT_EQ(monitor.ForgetChange(L".none"), 1);
    EXPECT_TRUE(ChangeListProgIds(monitor, L".txt").empty());
    EXPECT_EQ(ChangeListProgIds(monitor, L".doc"), (std::vector<std::wstring>{L"docfile", L"otherdoc"}));
}

}  // namespace
