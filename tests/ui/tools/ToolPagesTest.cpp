// The Ignore, History and Schedule pages and the History page's restore, driven by real clicks in
// a small host window: a top-level window holds the page, and a recording page host stands in
// for the main frame. The engine runs on a registry sandbox with its databases in a temporary
// folder; schedules are real scheduler jobs under a product name of this run.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>

#include "engine/ScanEngine.h"
#include "framework/ResourceString.h"
#include "schedule/AccountInfo.h"
#include "schedule/ScheduleManager.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/schedule/TestJobs.h"
#include "tests/support/UiHarness.h"
#include "ui/HistoryPage.h"
#include "ui/IgnorePage.h"
#include "ui/res/FrameStringIds.h"
#include "ui/RestoreDlg.h"
#include "ui/ScheduleOptionsDlg.h"
#include "ui/SchedulePage.h"
#include "uikit/SkinImage.h"
#include "uikit/XMessageBox.h"
#include "win/ComPtr.h"
#include "win/Paths.h"
#include "win/Sha256.h"
#include "win/Strings.h"

namespace kvtest {
namespace {

namespace ui = kvtest::ui;

// The main frame as the pages see it: records what they ask for.
class RecordingHost : public IPageHost {
public:
    HWND HostWindow() const override { return m_hFrame; }
    int StartScan(const std::wstring&) override { return 0; }
    void CancelScan() override {}
    int StartFix() override { return 0; }
    bool IsScanCycleActive() override { return false; }
    void ShowHomePage() override {}
    void ShowScanningPage() override {}
    void ShowResultsPage() override {}
    void ShowFixProgressPage() override {}
    void ShowFixResultsPage() override {}
    void ShowExtensionPage() override {}
    int IgnoreExtension(IFileExtension*) override { return 0; }
    // Every category gets the same image; the list of names lets the Ignore test check that "Text"
    // was asked for.
    const CSkinImage* GetCategoryImage(const std::wstring& category) override {
        m_categoriesAsked.push_back(category);
        return &m_categoryImage;
    }
    void RefreshTrayIcon() override {}
    // Counting each mark lets a test check which other pages the page under test told to reload,
    // for example exactly one Manage mark after a restore.
    void MarkIgnorePageStale() override { ++m_nIgnoreStale; }
    void MarkHistoryPageStale() override { ++m_nHistoryStale; }
    void MarkManagePageStale() override { ++m_nManageStale; }

    // Set by PageHostWindow::Show before the page is created, so HostWindow already answers with
    // the frame window during creation.
    HWND m_hFrame = nullptr;
    CSkinImage m_categoryImage = LoadSkinImage(nullptr, L"images\\type_text.png");
    std::vector<std::wstring> m_categoriesAsked;
    int m_nIgnoreStale = 0, m_nHistoryStale = 0, m_nManageStale = 0;
};

// The page is sized to exactly this, with no margin.
constexpr int kFrameWidth = 760;
constexpr int kFrameHeight = 540;

// A top-level window holding one page at its full client size.
class PageHostWindow {
public:
    PageHostWindow() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = L"KvToolPagesHost";
        ::RegisterClassExW(&wc);
        m_hWnd = ::CreateWindowExW(0, wc.lpszClassName, L"Tool pages host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                   20, 20, kFrameWidth, kFrameHeight, nullptr, nullptr, wc.hInstance, nullptr);
    }
    // Destroying the top-level window also destroys the page windows created inside it.
    ~PageHostWindow() {
        if (m_hWnd) ::DestroyWindow(m_hWnd);
    }
    // Creates the page, sizes it to the window and shows it as the frame does.
    bool Show(CKVPage& page, RecordingHost& host) {
        host.m_hFrame = m_hWnd;
        // A failed creation returns false so the tests can stop with ASSERT_TRUE.
        if (!page.CreatePage(m_hWnd, &host)) return false;
        ::MoveWindow(page.m_hWnd, 0, 0, kFrameWidth, kFrameHeight, TRUE);
        ::ShowWindow(page.m_hWnd, SW_SHOW);
        // OnPageShown is what loads the page's content; the Ignore reload test shows it reloads
        // only after MarkReloadNeeded.
        page.OnPageShown();
        // Lets messages the page posted while showing run before the test reads its controls.
        ui::PumpPending();
        return true;
    }
    HWND m_hWnd = nullptr;
};

std::wstring ListBoxLine(HWND list, int index) {
    // LB_GETTEXTLEN returns LB_ERR, which is -1, for an index out of range, and that case gives an
    // empty string.
    const int length = static_cast<int>(::SendMessageW(list, LB_GETTEXTLEN, index, 0));
    if (length < 0) return {};
    // One extra character holds the terminator LB_GETTEXT writes; for a length of 10 the buffer
    // has 11, and the resize drops back to 10.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}
int ListBoxCount(HWND list) { return static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0)); }

// Clicks the list box's line (as the user does: the list box selects it and notifies).
void ClickListBoxLine(HWND list, int index) {
    RECT item{};
    ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    // The centre of the item in the list's client pixels; a rect of 0,0,200,16 is clicked at
    // 100,8.
    ui::Click(list, POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
}

// On a helper thread: waits for the program's message box, keeps its text and presses a button.
std::wstring AnswerBox(DWORD uiThread, int button) {
    HWND box = ui::WaitForThreadWindow(uiThread, L"Kavendor");
    // The marker text matches none of the expected strings, so a missing box shows up in the
    // failure output.
    if (!box) return L"<no message box>";
    std::wstring text = ui::GetText(ui::FindChild(box, XMB_IDMESSAGE));
    ui::ClickButton(ui::FindChild(box, button));
    // Waiting for the box to close keeps a following AnswerBox from finding the same box again.
    ui::WaitUntil([&] { return !::IsWindow(box); });
    return text;
}

std::wstring String(UINT id) { return fw::LoadResString(id); }

// The engine of the pages on the sandbox of `world`, as the process-wide engine.
class ToolPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // m_world is declared first, so it is built before the engine and destroyed after it.
        m_engine = std::make_unique<CKVScanEngine>(nullptr, m_world.Env());
        g_pScanEngine = m_engine.get();
    }
    // TearDown runs before the members are destroyed, so the global is cleared while the engine it
    // points to still exists.
    void TearDown() override { g_pScanEngine = nullptr; }

    EngineWorld m_world;
    std::unique_ptr<CKVScanEngine> m_engine;
    RecordingHost m_host;
};

// ---------------------------------------------------------------- History

TEST_F(ToolPagesTest, HistoryWhenEmptyShowsItsLineAndDisablesClearAll) {
    PageHostWindow frame;
    CHistoryPage page;
    ASSERT_TRUE(frame.Show(page, m_host));
    HWND list = page.GetDlgItem(IDC_HISTORY_LIST);
    // An empty log still fills one line with the placeholder text, so the count is 1 while
    // GetEventCount is 0.
    ASSERT_EQ(ListBoxCount(list), 1);
    EXPECT_EQ(ListBoxLine(list, 0), L"There are no recorded events in your history log.");
    EXPECT_FALSE(ui::IsEnabled(page.GetDlgItem(IDC_HISTORY_CLEAR_ALL)));
    // Restore stays enabled with an empty log; with no undo files it answers with a message, as
    // the last Restore test checks.
    EXPECT_TRUE(ui::IsEnabled(page.GetDlgItem(IDC_HISTORY_RESTORE)));
    EXPECT_EQ(page.GetEventCount(), 0);
    EXPECT_FALSE(ui::SaveScreenshot(frame.m_hWnd, L"tools_history_empty").empty());
}

TEST_F(ToolPagesTest, HistoryListsNewestFirstScrollsToTheWidestLineAndClearAllKeepsUndoFiles) {
    const std::wstring longText =
        L"Action changed:  Kavendor changed the 'open' action for extension .averyveryveryverylongextensionname"
        L"thatgoesonandonpasttheedgeofthelistbox";
    // Events are added oldest first; the page lists newest first, so .three is expected at index 0
    // and .one at index 2.
    m_engine->m_db.AddHistoryEvent(L"Extension fixed:  Kavendor Scan fixed a problem with extension .one");
    m_engine->m_db.AddHistoryEvent(longText);
    m_engine->m_db.AddHistoryEvent(L"Extension fixed:  Kavendor Scan fixed a problem with extension .three");
    // An undo file in the backup folder, used to check that clearing the log does not delete it.
    WriteFileAt(win::JoinPath(m_world.Env().BackupFolder(), L"2026-12-11 080000.000 repair.reg"), "kept");

    PageHostWindow frame;
    CHistoryPage page;
    ASSERT_TRUE(frame.Show(page, m_host));
    HWND list = page.GetDlgItem(IDC_HISTORY_LIST);
    ASSERT_EQ(ListBoxCount(list), 3);
    EXPECT_NE(ListBoxLine(list, 0).find(L"extension .three"), std::wstring::npos);
    EXPECT_NE(ListBoxLine(list, 1).find(longText), std::wstring::npos);
    EXPECT_NE(ListBoxLine(list, 2).find(L"extension .one"), std::wstring::npos);
    EXPECT_TRUE(ui::IsEnabled(page.GetDlgItem(IDC_HISTORY_CLEAR_ALL)));
    // The scroll range covers the long line: wider than the list itself.
    const int extent = static_cast<int>(::SendMessageW(list, LB_GETHORIZONTALEXTENT, 0, 0));
    // A horizontal extent wider than the list's client width means the scroll range reaches the
    // end of the long line.
    EXPECT_GT(extent, ui::ClientRectOf(list).right);
    EXPECT_TRUE(::GetWindowLongW(list, GWL_STYLE) & WS_HSCROLL);
    EXPECT_FALSE(ui::SaveScreenshot(frame.m_hWnd, L"tools_history_filled").empty());

    // Clear All, answered No, keeps everything; answered Yes, empties the log only.
    std::wstring question;
    // The first lambda clicks on this thread; the second gets the UI thread's id and answers the
    // confirmation box it waits for.
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_HISTORY_CLEAR_ALL)); return 0; },
                           [&](DWORD thread) { question = AnswerBox(thread, IDNO); });
    EXPECT_EQ(question, String(IDS_CONFIRM_CLEAR_HISTORY));
    // Answering No leaves all three events in the log.
    EXPECT_EQ(m_world.History().size(), 3u);
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_HISTORY_CLEAR_ALL)); return 0; },
                           [&](DWORD thread) { AnswerBox(thread, IDYES); });
    EXPECT_TRUE(m_world.History().empty());
    ASSERT_EQ(ListBoxCount(list), 1);
    EXPECT_EQ(ListBoxLine(list, 0), String(IDS_HISTORY_EMPTY));
    EXPECT_FALSE(ui::IsEnabled(page.GetDlgItem(IDC_HISTORY_CLEAR_ALL)));
    // Clearing the history leaves the one undo file in place.
    EXPECT_EQ(m_world.BackupFiles().size(), 1u);
}

// ---------------------------------------------------------------- Restore

class RestoreTest : public ToolPagesTest {
protected:
    // A broken world that a repair changes, and the repair with its undo file.
    void Repair() {
        // The sound ProgID stays valid, while .d1's default points at the broken one and .u2's
        // user choice names the broken one with an open-with entry for a missing ProgID, so the
        // repair has something to change in both hives.
        m_world.SoundProgId(L"goodfile");
        m_world.BrokenProgId(L"badfile");
        m_world.ClassesDefault(L".d1", L"badfile");
        m_world.ClassesOpenWith(L".d1", L"goodfile");
        m_world.ClassesOpenWith(L".d1", L"badfile");
        m_world.UserChoice(L".u2", L"badfile");
        m_world.UserOpenWith(L".u2", L"gonefile");
        // Both hives are captured before the scan so that a restore can be compared with the state
        // before the repair.
        m_classesBefore = ImageOf(m_world.Classes());
        m_userBefore = ImageOf(m_world.User());
        CExtScanner scanner(m_world.Env());
        ASSERT_TRUE(ScanAndWait(scanner, L"", nullptr));
        ASSERT_TRUE(RepairAndWait(scanner, nullptr));
        ASSERT_EQ(m_world.BackupFiles().size(), 1u);
        // The repair has to change the classes hive, or a restore that matches m_classesBefore
        // would prove nothing.
        ASSERT_NE(ImageOf(m_world.Classes()), m_classesBefore);
    }
    RegistryImage m_classesBefore, m_userBefore;
};

// The restore list as the driver sees it.
struct RestoreListView {
    HWND dialog = nullptr;
    HWND list = nullptr;
    std::wstring Cell(int row, int column) const {
        // The buffer starts zeroed, so a failed read returns an empty string; the list view
        // truncates text longer than 512 characters.
        wchar_t buffer[512] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 512;
        ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    int Rows() const { return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }
    void Select(int row) const {
        LVITEMW item{};
        // Sets both selected and focused on the row; the tests read the OK button right after each
        // call to see how the dialog responded.
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
};

RestoreListView WaitForRestoreList(DWORD thread) {
    RestoreListView view;
    view.dialog = ui::WaitForThreadWindow(thread, L"Restore Associations");
    // The list stays null when no dialog appears, and each driver then returns without doing
    // anything, so the checks that follow fail.
    if (view.dialog) view.list = ui::FindChild(view.dialog, IDC_RESTORE_LIST);
    return view;
}

TEST_F(RestoreTest, RepairThenRestoreByClicksPutsTheRegistryBackAndLogsBoth) {
    Repair();
    // The lines the repair wrote are counted so the restore can be shown to add exactly one.
    const size_t fixedLines = m_world.History().size();
    PageHostWindow frame;
    CHistoryPage page;
    ASSERT_TRUE(frame.Show(page, m_host));

    std::vector<std::wstring> row;
    bool restoreEnabled = false;
    std::wstring question, outcome;
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_HISTORY_RESTORE)); return 0; },
                           [&](DWORD thread) {
                               RestoreListView view = WaitForRestoreList(thread);
                               if (!view.list) return;
                               // Column 0 holds the text that the confirmation question and the
                               // history line must contain, column 1 the kind and column 2 the
                               // extensions that the repair changed.
                               for (int column = 0; column < 3; ++column) row.push_back(view.Cell(0, column));
                               restoreEnabled = ui::IsEnabled(ui::FindChild(view.dialog, IDOK));
                               ui::SaveScreenshot(view.dialog, L"tools_restore_list");
                               // After OK, the confirmation is answered Yes and then the outcome
                               // message is closed with OK.
                               ui::ClickButton(ui::FindChild(view.dialog, IDOK));
                               question = AnswerBox(thread, IDYES);
                               outcome = AnswerBox(thread, IDOK);
                           });
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[1], L"Repair");
    EXPECT_EQ(row[2], L".d1, .u2");
    EXPECT_TRUE(restoreEnabled);
    EXPECT_NE(question.find(row[0]), std::wstring::npos);
    EXPECT_NE(outcome.find(L"were restored"), std::wstring::npos) << outcome;

    // Both hives must match the snapshots taken before the repair.
    EXPECT_EQ(ImageOf(m_world.Classes()), m_classesBefore);
    EXPECT_EQ(ImageOf(m_world.User()), m_userBefore);
    const std::vector<std::wstring> history = m_world.History();
    ASSERT_EQ(history.size(), fixedLines + 1);
    // History() returns oldest first: the repair's lines come first and the restore's line is
    // last, while the page's list shows the restore's line at the top.
    EXPECT_NE(history.front().find(L"Extension fixed:  Kavendor Scan fixed a problem with extension"),
              std::wstring::npos);
    EXPECT_NE(history.back().find(L"Backup restored:  Kavendor restored the associations saved on " + row[0]),
              std::wstring::npos);
    // The page shows the new line at the top, and the Manage page is told to reload.
    EXPECT_NE(ListBoxLine(page.GetDlgItem(IDC_HISTORY_LIST), 0).find(L"Backup restored:"), std::wstring::npos);
    EXPECT_EQ(m_host.m_nManageStale, 1);
    // A restore keeps its undo file.
    EXPECT_EQ(m_world.BackupFiles().size(), 1u);
}

TEST_F(RestoreTest, DamagedAndVanishedUndoFilesAreRefusedWithAMessageAndNoHistory) {
    Repair();
    // After Repair this is the only undo file, named older than the three files planted below.
    const std::wstring valid = m_world.BackupFiles()[0];
    // Newer than the repair's file: a file cut short (after its digest was kept) ...
    const std::string cut = "\xff\xfe[";
    const std::wstring damaged = win::JoinPath(m_world.Env().BackupFolder(), L"2099-01-01 000000.000 repair.reg");
    WriteFileAt(damaged, cut);
    win::Sha256Digest digest{};
    // The recorded digest is of these same bytes, so the page has to judge the file damaged from
    // its content, not from a digest mismatch.
    ASSERT_TRUE(win::Sha256(cut.data(), cut.size(), digest));
    ASSERT_TRUE(m_world.Env().BackupDigests().Record(win::FileNameOf(damaged), digest));
    // ... and a copy of the valid one that someone else dropped into the folder: no digest.
    ASSERT_TRUE(::CopyFileW(valid.c_str(),
                            win::JoinPath(m_world.Env().BackupFolder(), L"2098-01-01 000000.000 repair.reg").c_str(),
                            TRUE));
    // ... and one with the program's digest that names a key no undo file may touch.
    const std::wstring header = L"\xfeffWindows Registry Editor Version 5.00\r\n\r\n";
    // A key under the classes root that the file is written to change, and that the refused line
    // must name.
    const std::wstring foreignKey = m_world.Env().m_strClassesRootName + L"\\CLSID\\{0}\\InprocServer32";
    const std::wstring text = header + L"[" + foreignKey + L"]\r\n@=\"x.dll\"\r\n\r\n";
    // The wide string's raw bytes are written as they are, two bytes per wchar_t on Windows.
    const std::string refusedBytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    const std::wstring refused = win::JoinPath(m_world.Env().BackupFolder(), L"2097-01-01 000000.000 repair.reg");
    WriteFileAt(refused, refusedBytes);
    ASSERT_TRUE(win::Sha256(refusedBytes.data(), refusedBytes.size(), digest));
    ASSERT_TRUE(m_world.Env().BackupDigests().Record(win::FileNameOf(refused), digest));
    // Snapshots used to show that the refused restore changes neither the registry nor the log.
    const RegistryImage classesAfterRepair = ImageOf(m_world.Classes());
    const size_t historyBefore = m_world.History().size();
    PageHostWindow frame;
    CHistoryPage page;
    ASSERT_TRUE(frame.Show(page, m_host));

    std::wstring damagedCell, plantedCell, refusedCell;
    bool enabledOnDamaged = true, enabledOnPlanted = true, enabledOnRefused = true, enabledOnValid = false;
    int preselected = -1;
    std::wstring outcome;
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_HISTORY_RESTORE)); return 0; },
                           [&](DWORD thread) {
                               RestoreListView view = WaitForRestoreList(thread);
                               // Four rows are expected, the three planted files and the valid
                               // one; the checks below read rows 0 to 2 as the planted files,
                               // newest name first, and row 3 as the valid file.
                               if (!view.list || view.Rows() != 4) return;
                               // LVM_GETNEXTITEM from -1 finds the first selected row; only row 3
                               // can be restored, and it is expected to be preselected.
                               preselected = static_cast<int>(::SendMessageW(
                                   view.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
                               damagedCell = view.Cell(0, 2);
                               plantedCell = view.Cell(1, 2);
                               refusedCell = view.Cell(2, 2);
                               HWND ok = ui::FindChild(view.dialog, IDOK);
                               view.Select(0);
                               enabledOnDamaged = ui::IsEnabled(ok);
                               view.Select(1);
                               enabledOnPlanted = ui::IsEnabled(ok);
                               view.Select(2);
                               enabledOnRefused = ui::IsEnabled(ok);
                               view.Select(3);
                               enabledOnValid = ui::IsEnabled(ok);
                               // Another program removes the file while the list is open.
                               ::DeleteFileW(valid.c_str());
                               ui::ClickButton(ok);
                               AnswerBox(thread, IDYES);
                               outcome = AnswerBox(thread, IDOK);
                           });
    EXPECT_EQ(damagedCell, L"Damaged: cannot be restored");
    EXPECT_EQ(plantedCell, L"Not made by Kavendor: cannot be restored");
    EXPECT_EQ(refusedCell, L"Not made by Kavendor: names " + foreignKey);
    EXPECT_EQ(preselected, 3);
    EXPECT_FALSE(enabledOnDamaged);
    EXPECT_FALSE(enabledOnPlanted);
    EXPECT_FALSE(enabledOnRefused);
    EXPECT_TRUE(enabledOnValid);
    // The outcome has to report the missing file and that nothing was changed.
    EXPECT_NE(outcome.find(L"no longer there"), std::wstring::npos) << outcome;
    EXPECT_NE(outcome.find(L"Nothing was changed"), std::wstring::npos) << outcome;
    EXPECT_EQ(ImageOf(m_world.Classes()), classesAfterRepair);
    EXPECT_EQ(m_world.History().size(), historyBefore);
    // With nothing restored, the Manage page is not marked for a reload.
    EXPECT_EQ(m_host.m_nManageStale, 0);
}

TEST_F(ToolPagesTest, RestoreWithoutUndoFilesSaysThereIsNothingToRestore) {
    PageHostWindow frame;
    CHistoryPage page;
    ASSERT_TRUE(frame.Show(page, m_host));
    std::wstring text;
    // With no undo files a message box appears instead of the Restore dialog, so the driver closes
    // it with OK.
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_HISTORY_RESTORE)); return 0; },
                           [&](DWORD thread) { text = AnswerBox(thread, IDOK); });
    EXPECT_NE(text.find(L"There are no saved associations to restore."), std::wstring::npos) << text;
}

// ---------------------------------------------------------------- Ignore

// The middle of the check box of the row whose data is `data`, in the list's client pixels; y < 0
// when the row is not on screen. The list lays out in 96-DPI units and scales them to the display.
POINT RowCheckBox(CResultList& list, const void* data) {
    // The list measures in 96-DPI units; GetScale converts them to client pixels.
    const double scale = list.GetScale();
    const int height = list.GetClientSizeUnits().cy;
    // Hit-tests at x = 36 every 3 units from the top and stops at the first hit on the row; with a
    // scale of 1.5 and a hit at y = 60 the click goes to 54, 111.
    for (int y = 0; y < height; y += 3) {
        CRLItem* item = nullptr;
        list.HitTestItemAt(36, y, item);
        if (item && item->m_pData == data)
            return POINT{static_cast<LONG>(36 * scale), static_cast<LONG>((y + 14) * scale)};
    }
    // The y of -1 is what the caller asserts against when the row cannot be found.
    return POINT{0, -1};
}

TEST_F(ToolPagesTest, IgnoreShowsItemsUnderTheirCategoriesAndRemoveBringsThemBack) {
    m_world.Ignore(L".abc", L"Text");
    m_world.Ignore(L".xyz", L"Image");
    m_world.Ignore(L".def", L"Text");
    PageHostWindow frame;
    CIgnorePage page;
    ASSERT_TRUE(frame.Show(page, m_host));
    CIgnoreList& list = page.List();
    // Both categories sit in one group, with a sub-header for each category in name order: Image
    // comes before Text although a Text item was ignored first.
    ASSERT_EQ(list.Groups().size(), 1u);
    const CRLIGroup* group = list.Groups()[0];
    EXPECT_EQ(group->m_strKey, L"Ignored Items");
    ASSERT_EQ(group->m_arrSubHeaders.size(), 2u);
    EXPECT_EQ(group->m_arrSubHeaders[0]->m_strName, L"Image");
    EXPECT_EQ(group->m_arrSubHeaders[1]->m_strName, L"Text");
    std::vector<std::wstring> text;
    for (const CRLItem* item : group->m_arrSubHeaders[1]->m_arrItems) text.push_back(item->m_strCaption);
    EXPECT_EQ(text, (std::vector<std::wstring>{L".abc", L".def"}));
    EXPECT_EQ(group->m_arrSubHeaders[0]->m_arrItems.at(0)->m_strCaption, L".xyz");
    EXPECT_TRUE(ui::IsEnabled(page.GetDlgItem(IDC_IGNORE_REMOVE)));
    // The category images come from the frame.
    ui::PumpUntil([&] { return !m_host.m_categoriesAsked.empty(); });
    EXPECT_NE(std::find(m_host.m_categoriesAsked.begin(), m_host.m_categoriesAsked.end(), L"Text"),
              m_host.m_categoriesAsked.end());
    EXPECT_FALSE(ui::SaveScreenshot(frame.m_hWnd, L"tools_ignore_filled").empty());

    // Remove with nothing checked says so.
    std::wstring text138;
    // With nothing checked, Remove shows a message instead of a question.
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_IGNORE_REMOVE)); return 0; },
                           [&](DWORD thread) { text138 = AnswerBox(thread, IDOK); });
    EXPECT_EQ(text138, String(IDS_SELECT_ITEM_TO_REMOVE));

    // Check .abc and .xyz by clicking their boxes; Remove asks once and takes both out.
    const void* abc = group->m_arrSubHeaders[1]->m_arrItems[0]->m_pData;
    const void* xyz = group->m_arrSubHeaders[0]->m_arrItems[0]->m_pData;
    for (const void* data : {abc, xyz}) {
        POINT box = RowCheckBox(list, data);
        ASSERT_GE(box.y, 0);
        ui::Click(list.m_hWnd, box);
    }
    std::vector<void*> checked;
    list.GetCheckedItems(checked);
    ASSERT_EQ(checked.size(), 2u);
    int questions = 0;
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_IGNORE_REMOVE)); return 0; },
                           [&](DWORD thread) {
                               // Only a box with the confirmation text is counted, so one question
                               // for both items gives 1.
                               if (AnswerBox(thread, IDYES) == String(IDS_CONFIRM_REMOVE_ITEMS)) ++questions;
                           });
    EXPECT_EQ(questions, 1);
    // Only .def is left.
    EXPECT_EQ(list.GetRowCount(), 1);
    EXPECT_FALSE(m_engine->m_db.IsIgnored(L".abc"));
    EXPECT_FALSE(m_engine->m_db.IsIgnored(L".xyz"));
    EXPECT_TRUE(m_engine->m_db.IsIgnored(L".def"));

    // Removed from the list, the extension is scanned again.
    m_world.ClassesDefault(L".abc", L"nowhere");
    CExtScanner scanner(m_world.Env());
    ASSERT_TRUE(ScanAndWait(scanner, L"", nullptr));
    EXPECT_NE(Result(scanner, L".abc"), nullptr);

    // Remove All empties the list and the table; both buttons go grey.
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_IGNORE_REMOVE_ALL)); return 0; },
                           [&](DWORD thread) { AnswerBox(thread, IDYES); });
    // Remove All also clears the ignore table, which IsIgnored reads.
    EXPECT_EQ(list.GetRowCount(), 0);
    EXPECT_FALSE(m_engine->m_db.IsIgnored(L".def"));
    EXPECT_FALSE(ui::IsEnabled(page.GetDlgItem(IDC_IGNORE_REMOVE)));
    EXPECT_FALSE(ui::IsEnabled(page.GetDlgItem(IDC_IGNORE_REMOVE_ALL)));
    EXPECT_FALSE(ui::SaveScreenshot(frame.m_hWnd, L"tools_ignore_empty").empty());
}

TEST_F(ToolPagesTest, IgnorePageReloadsOnlyWhenMarked) {
    PageHostWindow frame;
    CIgnorePage page;
    ASSERT_TRUE(frame.Show(page, m_host));
    EXPECT_EQ(page.List().GetRowCount(), 0);
    m_world.Ignore(L".new", L"Text");
    // Without a mark, showing the page again keeps the old, empty list although the table has a
    // new entry.
    page.OnPageShown();
    EXPECT_EQ(page.List().GetRowCount(), 0);
    page.MarkReloadNeeded();  // what the frame does after an ignore from the results page
    // After the mark the page reloads and shows the new entry.
    page.OnPageShown();
    EXPECT_EQ(page.List().GetRowCount(), 1);
    page.MarkReloadNeeded();
    page.OnPageShown();
    // A reload never doubles the sub-headers.
    ASSERT_EQ(page.List().Groups().size(), 1u);
    // A second reload still yields one group with one sub-header, not two.
    EXPECT_EQ(page.List().Groups()[0]->m_arrSubHeaders.size(), 1u);
}

// ---------------------------------------------------------------- Schedule

TEST(ScheduleOptionsMinutes, StoredMinutesMapToTheMinuteBox) {
    // Minutes 0 to 14 give index 0, 15 to 29 index 1, 30 to 44 index 2 and 45 to 59 index 3, so 50
    // gives 3; 60, 75 and -1 fall outside and give 0.
    const std::pair<int, int> cases[] = {{0, 0}, {14, 0}, {15, 1}, {29, 1}, {30, 2}, {44, 2},
                                         {45, 3}, {50, 3}, {59, 3}, {60, 0}, {75, 0}, {-1, 0}};
    for (const auto& [minute, index] : cases) EXPECT_EQ(CScheduleOptionsDlg::MinuteIndex(minute), index) << minute;
}

class SchedulePageTest : public ToolPagesTest {
protected:
    // m_strApp is declared before m_cleaner, so it is already set when the cleaner is built from
    // it.
    SchedulePageTest() : m_strApp(schedtest::UniqueAppName(L"Page")), m_cleaner(m_strApp) {}
    std::vector<std::wstring> Jobs() const {
        std::vector<std::wstring> names;
        // Only jobs for this run's product name count, so other jobs on the machine do not change
        // the results.
        for (const auto& name : schedtest::AllJobNames())
            if (IsScheduleJobName(name, m_strApp)) names.push_back(name);
        return names;
    }
    bool ShowPage(PageHostWindow& frame, CSchedulePage& page) {
        // The product has to be set before Show, which loads the page's job list.
        page.SetProduct(m_strApp, kProgram);
        return frame.Show(page, m_host);
    }
    static constexpr const wchar_t* kProgram = L"C:\\Program Files\\Kavendor\\Kavendor.exe";
    // Declared first, so COM is set up before the cleaner and the jobs exist and is released after
    // them.
    win::ComInit m_com;
    std::wstring m_strApp;
    schedtest::JobCleaner m_cleaner;
};

TEST_F(SchedulePageTest, NewAndEditByClicksEndAsWeeklyJobsAndDeleteRemovesThem) {
    PageHostWindow frame;
    CSchedulePage page;
    ASSERT_TRUE(ShowPage(frame, page));
    HWND list = page.GetDlgItem(IDC_SCHEDULE_LIST);
    ASSERT_EQ(ListBoxCount(list), 1);
    EXPECT_EQ(ListBoxLine(list, 0), String(IDS_NO_SCHEDULES));
    // Clicking the placeholder line must not enable Edit or Delete.
    ClickListBoxLine(list, 0);
    EXPECT_FALSE(ui::IsEnabled(page.GetDlgItem(IDC_SCHEDULE_EDIT)));
    EXPECT_FALSE(ui::IsEnabled(page.GetDlgItem(IDC_SCHEDULE_DELETE)));
    EXPECT_FALSE(ui::SaveScreenshot(frame.m_hWnd, L"tools_schedule_empty").empty());

    // New: defaults 02:00 and no day; OK waits for a day; Monday and Thursday.
    bool okBefore = true, okAfter = false;
    std::wstring hour, minute;
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_SCHEDULE_NEW)); return 0; },
                           [&](DWORD thread) {
                               HWND dialog = ui::WaitForThreadWindow(thread, L"Schedule Options");
                               if (!dialog) return;
                               hour = ui::GetText(ui::FindChild(dialog, IDC_SCHEDOPT_HOUR));
                               minute = ui::GetText(ui::FindChild(dialog, IDC_SCHEDOPT_MINUTE));
                               // OK stays disabled until at least one day is checked.
                               okBefore = ui::IsEnabled(ui::FindChild(dialog, IDOK));
                               ui::Click(ui::FindChild(dialog, IDC_SCHEDOPT_MONDAY));
                               ui::Click(ui::FindChild(dialog, IDC_SCHEDOPT_THURSDAY));
                               okAfter = ui::IsEnabled(ui::FindChild(dialog, IDOK));
                               ui::SaveScreenshot(dialog, L"tools_schedule_options");
                               ui::ClickButton(ui::FindChild(dialog, IDOK));
                           });
    EXPECT_EQ(hour, L"02");
    EXPECT_EQ(minute, L"00");
    EXPECT_FALSE(okBefore);
    EXPECT_TRUE(okAfter);
    std::vector<std::wstring> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    schedtest::StoredJob job = schedtest::ReadJob(jobs[0]);
    ASSERT_EQ(job.triggers.size(), 1u);
    EXPECT_EQ(job.triggers[0].TriggerType, TASK_TIME_TRIGGER_WEEKLY);
    // In the scheduler's day mask Monday is 0x2 and Thursday 0x10, which gives 0x12.
    EXPECT_EQ(job.triggers[0].Type.Weekly.rgfDaysOfTheWeek, 0x12);
    EXPECT_EQ(job.triggers[0].wStartHour, 2);
    EXPECT_EQ(job.triggers[0].wStartMinute, 0);
    EXPECT_EQ(job.parameters, L"-scan");
    EXPECT_TRUE(win::EqualsNoCase(job.program, kProgram)) << job.program;
    // The working folder is the program's folder with a trailing backslash.
    EXPECT_TRUE(win::EqualsNoCase(job.workingFolder, L"C:\\Program Files\\Kavendor\\")) << job.workingFolder;
    ASSERT_EQ(ListBoxCount(list), 1);
    EXPECT_NE(ListBoxLine(list, 0), String(IDS_NO_SCHEDULES));

    // Edit: the dialog opens with the stored choice; 45 minutes and Sunday added.
    ClickListBoxLine(list, 0);
    ASSERT_TRUE(ui::IsEnabled(page.GetDlgItem(IDC_SCHEDULE_EDIT)));
    bool mondayShown = false;
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_SCHEDULE_EDIT)); return 0; },
                           [&](DWORD thread) {
                               HWND dialog = ui::WaitForThreadWindow(thread, L"Schedule Options");
                               if (!dialog) return;
                               mondayShown = ui::IsChecked(ui::FindChild(dialog, IDC_SCHEDOPT_MONDAY));
                               ::SendMessageW(ui::FindChild(dialog, IDC_SCHEDOPT_MINUTE), CB_SETCURSEL, 3, 0);
                               ui::Click(ui::FindChild(dialog, IDC_SCHEDOPT_SUNDAY));
                               ui::ClickButton(ui::FindChild(dialog, IDOK));
                           });
    EXPECT_TRUE(mondayShown);
    jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    job = schedtest::ReadJob(jobs[0]);
    ASSERT_EQ(job.triggers.size(), 1u);
    // Sunday's bit, 0x1, added to 0x12.
    EXPECT_EQ(job.triggers[0].Type.Weekly.rgfDaysOfTheWeek, 0x13);
    EXPECT_EQ(job.triggers[0].wStartMinute, 45);

    // Delete asks, then removes the job.
    ClickListBoxLine(list, 0);
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_SCHEDULE_DELETE)); return 0; },
                           [&](DWORD thread) { AnswerBox(thread, IDYES); });
    EXPECT_TRUE(Jobs().empty());
    // Once the last job is deleted, the placeholder line returns.
    EXPECT_EQ(ListBoxLine(list, 0), String(IDS_NO_SCHEDULES));
}

TEST_F(SchedulePageTest, TheEleventhScheduleIsRefused) {
    {
        CScheduleManager manager;
        const UserAccount account = GetCurrentUserAccount();
        manager.Load(account.m_strUserName, account.m_strDomainName, m_strApp);
        for (int i = 0; i < 10; ++i) {
            ScheduleInfo info;
            // Days cycle through single bits and hours run 0 to 9, so each of the ten schedules
            // differs from the others.
            info.m_nDays = 1 << (i % 7);
            info.m_nHour = i;
            info.m_nMinute = 15;
            info.m_strProgram = kProgram;
            info.m_strWorkingFolder = L"C:\\Program Files\\Kavendor\\";
            info.m_strParameters = L"-scan";
            // AddSchedule returns 0 on success.
            ASSERT_EQ(manager.AddSchedule(info), 0);
        }
    }
    PageHostWindow frame;
    CSchedulePage page;
    ASSERT_TRUE(ShowPage(frame, page));
    EXPECT_EQ(ListBoxCount(page.GetDlgItem(IDC_SCHEDULE_LIST)), 10);
    EXPECT_FALSE(ui::SaveScreenshot(frame.m_hWnd, L"tools_schedule_filled").empty());
    std::wstring text;
    ui::RunWithDriver<int>([&] { ui::ClickButton(page.GetDlgItem(IDC_SCHEDULE_NEW)); return 0; },
                           [&](DWORD thread) { text = AnswerBox(thread, IDOK); });
    // New with ten jobs already stored shows the limit message instead of the options dialog, and
    // no job is added.
    EXPECT_EQ(text, String(IDS_SCHEDULE_LIMIT));
    EXPECT_EQ(Jobs().size(), 10u);
}

}  // namespace
}  // namespace kvtest
