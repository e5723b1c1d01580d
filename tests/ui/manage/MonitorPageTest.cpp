// The Monitor page in a stand-in frame, fed by a running monitor over a sandboxed registry: a
// change made by another program appears, and its links put a previous program back or accept
// the present one, by real clicks.
#include <gtest/gtest.h>

#include <memory>

#include "engine/ScanEngine.h"
#include "framework/ResourceString.h"
#include "monitor/ExtensionMonitor.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/fixtures/DeniedKey.h"
#include "tests/support/UiHarness.h"
#include "tests/ui/manage/PageTestHost.h"
#include "ui/MonitorPage.h"
#include "ui/res/FrameStringIds.h"
#include "uikit/ThemeResources.h"
#include "uikit/XMessageBox.h"
#include "win/Strings.h"

namespace kvtest {
namespace {

using namespace kvtest::ui;


// The middle of a row's link cell in the list's client coordinates (unscrolled).
bool LinkPoint(CMonitorList& list, const std::wstring& extension, size_t index, POINT& point) {
    // Empty groups are skipped, and so are roots with no items below, without moving rootTop, so
    // only roots that list rows count towards a row's height.
    for (const CRLIGroup* group : list.Groups()) {
        if (group->GetItemCount() == 0) continue;
        // rootTop starts at the first root's top in layout units and grows by each counted root's
        // height plus one.
        int rootTop = 53;
        for (const CRLIRoot* root : group->m_arrSubHeaders) {
            if (root->GetItemCount() == 0) continue;
            for (size_t i = 0; i < root->m_arrItems.size(); ++i) {
                // Every item in the list is taken to be a CMonitorListItem; Rows relies on the
                // same cast.
                auto* row = static_cast<CMonitorListItem*>(root->m_arrItems[i]);
                if (row->Extension() == extension && row->Index() == index) {
                    // Layout units to the window's pixels: rows and columns grow with the DPI.
                    const double scale = list.GetScale();
                    // x is the left edge of column 1 plus half its width, and y steps 30 units per
                    // row; for i = 1 in the first root at scale 1.5, y = (53 + 30 + 30 + 15) * 1.5
                    // = 192.
                    point = POINT{static_cast<LONG>((list.GetColumnWidth(0) + list.GetColumnWidth(1) / 2) * scale),
                                  static_cast<LONG>((rootTop + 30 + 30 * static_cast<int>(i) + 15) * scale)};
                    return true;
                }
            }
            rootTop += root->GetHeight() + 1;
        }
    }
    // No matching row leaves point untouched, and ClickLink's assertion then fails.
    return false;
}

// Rows as "<extension>|<text>|<link>", in list order.
std::vector<std::wstring> Rows(CMonitorList& list) {
    std::vector<std::wstring> rows;
    for (const CRLIGroup* group : list.Groups())
        for (const CRLIRoot* root : group->m_arrSubHeaders)
            for (const CRLItem* item : root->m_arrItems) {
                auto* row = static_cast<const CMonitorListItem*>(item);
                // The list is walked group by group and root by root, so the vector keeps the
                // on-screen order that the tests compare whole.
                rows.push_back(row->Extension() + L"|" + row->m_strCaption + L"|" + row->LinkText());
            }
    return rows;
}

class MonitorPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const HKEY c = w.Classes();
        // A file at this path gives the open commands below a real program to name, so both
        // editfile and thirdfile show as editor.exe.
        m_strEditor = w.Folder() + L"\\programs\\editor.exe";
        WriteFileAt(m_strEditor, "MZ editor");
        w.SoundProgId(L"txtfile");
        RegistrySandbox::SetString(c, L"editfile\\shell\\open\\command", L"", L"\"" + m_strEditor + L"\" \"%1\"");
        RegistrySandbox::SetString(c, L"thirdfile\\shell\\open\\command", L"", L"\"" + m_strEditor + L"\" /third \"%1\"");
        // Both extensions start at txtfile, the first program, the one their Revert rows go back
        // to.
        w.ClassesDefault(L".txt", L"txtfile");
        w.ClassesDefault(L".log", L"txtfile");
    }
    void TearDown() override {
        // Parts are freed in the reverse of the order ShowPage builds them: page first, then the
        // global pointer, then the engine.
        m_page.reset();
        g_pScanEngine = nullptr;
        m_engine.reset();
    }
    void ShowPage() {
        m_engine = std::make_unique<CKVScanEngine>(&m_host, w.Env());
        g_pScanEngine = m_engine.get();
        auto monitor = std::make_unique<CExtensionMonitor>(w.Registry().Roots(), w.Env().m_platform);
        // The raw pointer is taken before the move, since the engine owns the monitor from
        // AttachMonitor on.
        m_pMonitor = monitor.get();
        m_pMonitor->SetEnabled(1);
        m_engine->m_bReportChanges = 1;
        m_engine->AttachMonitor(std::move(monitor));
        // The monitor has to be running before the page exists, or changes made in the tests would
        // not reach it.
        ASSERT_EQ(m_pMonitor->IsRunning(), 1);
        m_page = std::make_unique<CMonitorPage>();
        ASSERT_TRUE(m_page->CreatePage(m_host.HostWindow(), &m_host));
        // The host keeps the page so that engine reports shown through it reach this page.
        m_host.m_pMonitorPage = m_page.get();
        m_host.ShowPage(m_page->m_hWnd);
        m_page->OnPageShown();
        PumpPending();
    }
    // Another program points an extension's classes default at a type, and the page shows it.
    void OutsideChange(const std::wstring& extension, const std::wstring& progId, size_t expectedRows) {
        w.ClassesDefault(extension, progId);
        // expectedRows counts the first program plus one row per change: the first change to .txt
        // gives 2 rows, the second gives 3. The wait covers both the page's change map and the
        // list row, since the list may be filled after the map.
        ASSERT_TRUE(PumpUntil([&] {
            auto found = m_page->Changes().find(extension);
            return found != m_page->Changes().end() && found->second.size() == expectedRows &&
                   m_page->List().FindRow(extension, expectedRows - 1) != nullptr;
        }));
    }
    void ClickLink(const std::wstring& extension, size_t index) {
        POINT point{};
        ASSERT_TRUE(LinkPoint(m_page->List(), extension, index, point));
        // A real mouse click at the link's middle, so the list's own hit testing picks the row.
        Click(m_page->List().m_hWnd, point);
    }

    EngineWorld w;
    std::wstring m_strEditor;
    CRecordingPageHost m_host;
    std::unique_ptr<CKVScanEngine> m_engine;
    CExtensionMonitor* m_pMonitor = nullptr;
    std::unique_ptr<CMonitorPage> m_page;
};

TEST_F(MonitorPageTest, OutsideChangesAppearAndCanBeRevertedAndAccepted) {
    ShowPage();
    EXPECT_TRUE(Rows(m_page->List()).empty());
    // Without changes the page still has its one group, and the list says it has no items.
    auto detectedGroup = [&] {
        const auto& groups = m_page->List().Groups();
        return groups.size() == 1 && groups[0]->m_strKey == fw::LoadResString(IDS_GROUP_DETECTED_CHANGES);
    };
    EXPECT_TRUE(detectedGroup());
    SaveScreenshot(m_host.HostWindow(), ShotName(L"monitor-page-empty"));

    OutsideChange(L".txt", L"editfile", 2);
    OutsideChange(L".txt", L"thirdfile", 3);
    OutsideChange(L".log", L"editfile", 2);
    // .log comes before .txt; within an extension rows run from first to latest program, and only
    // the latest row carries Accept Change.
    EXPECT_EQ(Rows(m_page->List()),
              (std::vector<std::wstring>{L".log|viewer.exe|Revert to this program", L".log|editor.exe|Accept Change",
                                         L".txt|viewer.exe|Revert to this program",
                                         L".txt|editor.exe|Revert to this program",
                                         L".txt|editor.exe|Accept Change"}));
    SaveScreenshot(m_host.HostWindow(), ShotName(L"monitor-page"));

    // Back to the first program of .txt: written, logged, and the rows of .txt go.
    ClickLink(L".txt", 0);
    // Reverting clears every .txt row, so the wait is on the first one going.
    ASSERT_TRUE(PumpUntil([&] { return m_page->List().FindRow(L".txt", 0) == nullptr; }));
    EXPECT_EQ(w.UserChoiceValue(L".txt"), L"txtfile");
    EXPECT_EQ(Rows(m_page->List()),
              (std::vector<std::wstring>{L".log|viewer.exe|Revert to this program", L".log|editor.exe|Accept Change"}));
    auto history = w.History();
    // One revert writes exactly one history line.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_NE(history[0].find(L"Association changed:  Kavendor verified an association change for extension .txt"),
              std::wstring::npos);

    // The present program of .log confirmed.
    ClickLink(L".log", 1);
    ASSERT_TRUE(PumpUntil([&] { return Rows(m_page->List()).empty(); }));
    EXPECT_EQ(w.UserChoiceValue(L".log"), L"editfile");
    EXPECT_EQ(w.History().size(), 2u);
    EXPECT_TRUE(detectedGroup());
    // The program's own writes are not reported as changes.
    PumpPending();
    EXPECT_TRUE(m_pMonitor->GetChanges()->empty());
}

TEST_F(MonitorPageTest, ChangeThatCannotBeWrittenIsSaidAndTheRowsStay) {
    // The .txt UserChoice key under kFileExts cannot be removed, so the revert's write fails.
    CRemovalDeniedKey locked(w.User(), std::wstring(kFileExts) + L"\\.txt\\UserChoice");
    ASSERT_TRUE(locked.IsLocked());
    ShowPage();
    OutsideChange(L".txt", L"editfile", 2);
    const auto before = Rows(m_page->List());
    std::wstring message;
    // The message box runs modal inside the click, so a second callback, given the clicking
    // thread's id, reads its text and presses OK.
    RunWithDriver<bool>(
        [&] {
            ClickLink(L".txt", 0);
            // The click is done only when the text was read and the box has gone.
            return PumpUntil([&] { return !message.empty() && !FindThreadWindow(::GetCurrentThreadId(), L"Kavendor"); });
        },
        [&](DWORD ui) {
            HWND box = WaitForThreadWindow(ui, L"Kavendor");
            ASSERT_NE(box, nullptr);
            message = GetText(FindChild(box, XMB_IDMESSAGE));
            ClickButton(FindChild(box, IDOK));
        });
    EXPECT_NE(message.find(L"could not be changed"), std::wstring::npos) << message;
    // A failed write leaves every row as it was and logs nothing.
    EXPECT_EQ(Rows(m_page->List()), before);
    EXPECT_TRUE(w.History().empty());
}

}  // namespace
}  // namespace kvtest
