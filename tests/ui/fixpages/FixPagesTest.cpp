// The repair progress, repair results, extension details and About pages, driven through real
// clicks in a stand-in frame: headings and groups after a repair, check states, Find Software,
// column clicks, Back/Next/Done, the native details form and its link, the update commands.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/ScanEngine.h"
#include "framework/ResourceString.h"
#include "store/ProductSettings.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UiHarness.h"
#include "tests/ui/fixpages/FixPagesHost.h"
#include "ui/res/FixStringIds.h"
#include "ui/res/FrameStringIds.h"
#include "uikit/ThemeResources.h"
#include "uikit/XMessageBox.h"
#include "win/Strings.h"

namespace ui = kvtest::ui;
using kvtest::FixPagesHost;
using kvtest::MakeRecord;

namespace {

// Set up once before any test: a single-threaded COM apartment, the progress and standard control
// classes, theme resources held until the run ends, and the product settings the pages read.
class PagesEnvironment : public testing::Environment {
public:
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
        m_theme = std::make_unique<CThemeResources>();
        // The About test expects the name and version set here and a support link built from
        // URLSUPPORT with cpid and pid appended.
        ProductSettings& product = GetProductSettings();
        product.APPNAME = L"Kavendor";
        product.APPVER = L"1.0.0";
        product.VENDID = L"1";
        product.LANGID = L"1033";
        product.COMPANYNAME = L"Velmora";
        product.URLSUPPORT = L"https://www.velmora.com/support/?product=kavendor";
        product.CPID = L"0";
        product.PID = L"0";
    }
    void TearDown() override { m_theme.reset(); }

private:
    std::unique_ptr<CThemeResources> m_theme;
};
// Registered during static initialisation so it is in place before the tests run; the framework
// owns the object.
const auto* const g_environment = testing::AddGlobalTestEnvironment(new PagesEnvironment);

// A string resource loaded through the framework, used for every expected text.
std::wstring Text(UINT id) { return fw::LoadResString(id); }

// Records owned by the test, handed to the pages as the engine's list.
struct RecordSet {
    // Owns the records; list holds raw pointers into them, so a RecordSet must outlive any page
    // filled from its list.
    std::vector<std::unique_ptr<CFileExtension>> records;
    ExtensionList list;
    // Returns the added record as the interface, for later comparison with what the pages show.
    IFileExtension* Add(std::unique_ptr<CFileExtension> record) {
        records.push_back(std::move(record));
        list.push_back(records.back().get());
        return list.back();
    }
};

// Runs `action` on this thread and answers the one message box it opens with OK; returns the
// box's text (empty when none opened).
std::wstring AnswerMessageBox(const std::function<void()>& action, DWORD waitMs = ui::kDefaultWaitMs) {
    std::wstring text;
    // Set by the driver thread once it has finished with the box, or found none.
    std::atomic<bool> done{false};
    // The action runs on this thread, where a message box blocks in its own modal loop; the driver
    // gets this thread's id to find the box.
    ui::RunWithDriver<int>(
        [&] {
            action();
            // Pumps until the driver is done: it may still be asking this thread's windows for their texts.
            ui::PumpUntil([&] { return done.load(); }, 4 * ui::kDefaultWaitMs);
            return 0;
        },
        [&](DWORD thread) {
            // Waits up to waitMs for a dialog-class window with the product caption on this
            // thread; with none, the text stays empty and done is still set.
            HWND box = ui::WaitForThreadWindow(thread, L"Kavendor", L"#32770", waitMs);
            if (box) {
                text = ui::GetText(ui::FindChild(box, XMB_IDMESSAGE));
                // Clicks OK and waits until the box is gone before reporting done.
                ui::Click(ui::FindChild(box, IDOK));
                ui::WaitUntil([&] { return !::IsWindow(box); });
            }
            done = true;
        });
    return text;
}

// The pages with a frame of their own; the details page has told its one browser notice.
class FixPages : public testing::Test {
protected:
    // Pending messages are pumped so the pages finish the work their creation queued.
    void SetUp() override {
        m_host = std::make_unique<FixPagesHost>();
        ui::PumpPending();
    }
    // Destroying the host destroys all page windows; the pump then flushes what that queued.
    void TearDown() override {
        m_host.reset();
        ui::PumpPending();
    }
    // Shows the details page, answering the browser notice that comes the first time.
    std::wstring ShowExtPage() {
        return AnswerMessageBox([&] { m_host->ShowExtensionPage(); });
    }
    // A picture of the frame for the screenshot set ("-144dpi" and the like from KV_SHOT_SUFFIX).
    void Shot(const std::wstring& name) {
        // The buffer stays empty when the variable is unset, so the name is used alone.
        wchar_t suffix[64] = {};
        ::GetEnvironmentVariableW(L"KV_SHOT_SUFFIX", suffix, 64);
        // An empty returned path means the picture was not saved; the name is printed with the
        // failure.
        EXPECT_FALSE(ui::SaveScreenshot(m_host->HostWindow(), name + suffix).empty()) << win::WideToUtf8(name);
    }
    HWND Results(int id) const { return ui::FindChild(m_host->m_results.m_hWnd, id); }
    HWND Ext(int id) const { return ui::FindChild(m_host->m_ext.m_hWnd, id); }

    std::unique_ptr<FixPagesHost> m_host;
};

// Counts rows with a nonzero check state across all sub-headers of the group.
int CheckedRows(const CRLIGroup* group) {
    int checked = 0;
    for (const CRLIRoot* root : group->m_arrSubHeaders)
        for (const CRLItem* item : root->m_arrItems) checked += item->m_nCheckState ? 1 : 0;
    return checked;
}

// The first row of a group, whatever sub-header holds it.
const CRLItem* FirstRow(const CRLIGroup* group) {
    for (const CRLIRoot* root : group->m_arrSubHeaders)
        if (!root->m_arrItems.empty()) return root->m_arrItems.front();
    return nullptr;
}

// ---- repair results ----

struct HeadingCase {
    // Label for SCOPED_TRACE; shot is the suffix of the screenshot name.
    const char* name;
    const wchar_t* shot;
    int fixed;
    int needed;
    bool singleHealthy;
    std::wstring expected;
};

TEST_F(FixPages, HeadingFollowsFixedAndNeededCounts) {
    // Fixed records are "Text" with problem mask 1 and marked repaired; needed records are "Audio"
    // with mask 16; the healthy case adds one searched .txt with no problems. E.g. 2 fixed and 1
    // needed give the fixed-and-needed heading formatted with 2 and 1.
    const HeadingCase cases[] = {
        {"fixed and needed", L"111", 2, 1, false, win::Format(Text(IDS_FIXED_AND_NEEDED).c_str(), 2, 1)},
        {"fixed only", L"156", 3, 0, false, win::Format(Text(IDS_FIXED_ONLY).c_str(), 3)},
        {"needed only", L"174", 0, 2, false, win::Format(Text(IDS_NEEDED_ONLY).c_str(), 2)},
        {"neither", L"175", 0, 0, false, Text(IDS_NOTHING_FIXED_OR_NEEDED)},
        {"single healthy", L"182", 0, 0, true, Text(IDS_SINGLE_EXTENSION_HEALTHY)},
    };
    for (const HeadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds fresh records and refills the same page, so the counts come only from
        // this case.
        RecordSet results;
        // Names run .fx0, .fx1, and so on.
        for (int i = 0; i < c.fixed; ++i) results.Add(MakeRecord(win::Format(L".fx%d", i), L"Text", 1, true));
        for (int i = 0; i < c.needed; ++i) results.Add(MakeRecord(win::Format(L".nd%d", i), L"Audio", 16));
        if (c.singleHealthy) results.Add(MakeRecord(L".txt", L"Text", 0, false, true));
        m_host->m_results.Fill(&results.list);
        m_host->Show(m_host->m_results);
        EXPECT_EQ(m_host->m_results.HeadingText(), c.expected);
        EXPECT_EQ(m_host->m_results.List()->FixedCount(), c.fixed);
        EXPECT_EQ(m_host->m_results.List()->NeededCount(), c.needed);
        EXPECT_EQ(m_host->m_results.IsSingleHealthy(), c.singleHealthy);
        // Lets the page paint before the screenshot is taken.
        ui::PumpPending();
        Shot(std::wstring(L"fixpages-results-") + c.shot);
    }
    // The heading is what the page paints: the "Find Software" quotes belong to the text.
    EXPECT_NE(Text(IDS_FIXED_AND_NEEDED).find(L"\"Find Software\""), std::wstring::npos);
}

// A lone healthy searched record fills only the searched group, with one checked row whose first
// column uses the app-needed text.
TEST_F(FixPages, SingleHealthySearchedExtensionIsOneCheckedSearchedRow) {
    RecordSet results;
    results.Add(MakeRecord(L".txt", L"Text", 0, false, true));
    m_host->m_results.Fill(&results.list);
    const CFixList& list = *m_host->m_results.List();
    ASSERT_EQ(list.SearchedCount(), 1);
    EXPECT_EQ(CheckedRows(list.SearchedGroup()), 1);
    const CRLItem* row = list.SearchedGroup()->m_arrSubHeaders[0]->m_arrItems.at(0);
    EXPECT_EQ(row->m_strCaption, L".txt");
    EXPECT_EQ(row->m_arrColumns.at(0), Text(IDS_ROW_APP_NEEDED));
    EXPECT_EQ(m_host->m_results.HeadingText(), Text(IDS_SINGLE_EXTENSION_HEALTHY));
}

// A real repair in a sandbox registry: two extensions repaired, one that only a new program helps.
TEST_F(FixPages, RepairOfThreeProblemsShowsTwoFixedUncheckedAndOneNeededChecked) {
    // .kva and .kvb each have one working and one broken program between default and open-with;
    // .kvc has only a broken default. The assertions below expect the first two repaired under
    // Document and .kvc needing a program under Audio.
    kvtest::EngineWorld world;
    world.SoundProgId(L"kvtest.sound");
    world.BrokenProgId(L"kvtest.broken");
    world.ClassesDefault(L".kva", L"kvtest.broken");
    world.ClassesOpenWith(L".kva", L"kvtest.sound");
    world.ClassesDefault(L".kvb", L"kvtest.sound");
    world.ClassesOpenWith(L".kvb", L"kvtest.broken");
    world.ClassesDefault(L".kvc", L"kvtest.broken");
    world.DatabaseExtension(L"kva", L"Document");
    world.DatabaseExtension(L"kvb", L"Document");
    world.DatabaseExtension(L"kvc", L"Audio");
    CExtScanner scanner(world.Env());
    kvtest::EventRecorder recorder;
    // Scans with an empty filter and then repairs, each waited for.
    ASSERT_TRUE(kvtest::ScanAndWait(scanner, L"", &recorder));
    ASSERT_TRUE(kvtest::RepairAndWait(scanner, &recorder));
    ASSERT_TRUE(scanner.m_pRepairList);
    ExtensionList repaired;
    // Keeps only the records whose names start with ".kv", the extensions this test set up.
    for (IFileExtension* record : *scanner.m_pRepairList)
        if (record->GetName().rfind(L".kv", 0) == 0) repaired.push_back(record);
    ASSERT_EQ(repaired.size(), 3u);

    m_host->m_results.Fill(&repaired);
    m_host->Show(m_host->m_results);
    ui::PumpPending();
    const CFixList& list = *m_host->m_results.List();
    EXPECT_EQ(m_host->m_results.HeadingText(), win::Format(Text(IDS_FIXED_AND_NEEDED).c_str(), 2, 1));
    EXPECT_EQ(list.FixedCount(), 2);
    EXPECT_EQ(list.NeededCount(), 1);
    // Repaired rows start unchecked, rows needing a program start checked.
    EXPECT_EQ(CheckedRows(list.FixedGroup()), 0);
    EXPECT_EQ(CheckedRows(list.NeededGroup()), 1);
    // "%d of %d item(s) selected": 1 of 1 and 0 of 2.
    list.NeededGroup()->RecountChecked();
    list.FixedGroup()->RecountChecked();
    EXPECT_EQ(list.NeededGroup()->m_nCheckedTotal, 1);
    EXPECT_EQ(list.FixedGroup()->m_nCheckedTotal, 0);
    EXPECT_EQ(list.FixedGroup()->m_strKey, Text(IDS_GROUP_FIXED));
    EXPECT_EQ(list.NeededGroup()->m_strKey, Text(IDS_GROUP_APP_REQUIRED));
    // Rows sit under the sub-header of their category, sub-headers in ordinal order.
    std::vector<std::wstring> fixedRows;
    for (const CRLIRoot* root : list.FixedGroup()->m_arrSubHeaders)
        for (const CRLItem* item : root->m_arrItems) fixedRows.push_back(root->m_strName + L"/" + item->m_strCaption);
    EXPECT_EQ(fixedRows, (std::vector<std::wstring>{L"Document/.kva", L"Document/.kvb"}));
    EXPECT_EQ(list.NeededGroup()->m_arrSubHeaders.at(0)->m_strName, L"Audio");
    Shot(L"fixpages-results-repair");
}

// A repair whose undo file could not be written changed nothing: the page says so, where and
// why, keeps every registry problem listed as not repaired, and offers to try again.
TEST_F(FixPages, RepairNotMadeSaysWhyKeepsTheProblemsAndOffersTryAgain) {
    kvtest::EngineWorld world;
    world.SoundProgId(L"kvtest.sound");
    world.BrokenProgId(L"kvtest.broken");
    world.ClassesDefault(L".kva", L"kvtest.broken");
    world.ClassesOpenWith(L".kva", L"kvtest.sound");
    world.ClassesDefault(L".kvb", L"kvtest.sound");
    world.ClassesOpenWith(L".kvb", L"kvtest.broken");
    world.DatabaseExtension(L"kva", L"Document");
    world.DatabaseExtension(L"kvb", L"Document");
    world.DatabaseExtension(L"kvc", L"Audio", L"", true);
    // A file occupies the backup folder's path, so the repair cannot write its undo file there.
    kvtest::WriteFileAt(world.Env().BackupFolder(), "in the way");
    CExtScanner scanner(world.Env());
    kvtest::EventRecorder recorder;
    ASSERT_TRUE(kvtest::ScanAndWait(scanner, L"", &recorder));
    ASSERT_TRUE(kvtest::RepairAndWait(scanner, &recorder));
    ASSERT_TRUE(scanner.m_pRepairList);
    const KVRepairOutcome& outcome = scanner.m_repairOutcome;
    // The outcome records that the repair was not made.
    ASSERT_EQ(outcome.bNotMade, 1);
    ExtensionList repaired;
    for (IFileExtension* record : *scanner.m_pRepairList)
        if (record->GetName().rfind(L".kv", 0) == 0) repaired.push_back(record);
    ASSERT_EQ(repaired.size(), 3u);

    // Filled with the outcome, the heading names the backup folder and the system text for the
    // recorded error.
    m_host->m_results.Fill(&repaired, &outcome);
    m_host->Show(m_host->m_results);
    ui::PumpPending();
    const std::wstring heading = win::Format(Text(IDS_REPAIR_NOT_MADE).c_str(), world.Env().BackupFolder().c_str(),
                                             win::SystemErrorText(outcome.dwBackupError).c_str());
    EXPECT_EQ(m_host->m_results.HeadingText(), heading);
    // The page window's own text is the heading too.
    EXPECT_EQ(ui::GetText(m_host->m_results.m_hWnd), heading);
    EXPECT_EQ(heading.find(L"no file extension problems"), std::wstring::npos);
    const CFixList& list = *m_host->m_results.List();
    // .kva and .kvb are listed as not repaired, and .kvc still needs a program.
    EXPECT_EQ(list.NotRepairedCount(), 2);
    EXPECT_EQ(list.NeededCount(), 1);  // it needs a program whatever the repair did
    EXPECT_EQ(list.FixedCount(), 0);
    ASSERT_NE(list.NotRepairedGroup(), nullptr);
    EXPECT_EQ(list.NotRepairedGroup()->m_strKey, Text(IDS_GROUP_NOT_REPAIRED));
    // Not-repaired rows start unchecked.
    EXPECT_EQ(CheckedRows(list.NotRepairedGroup()), 0);
    const CRLItem* row = FirstRow(list.NotRepairedGroup());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_arrColumns.at(0), Text(IDS_ROW_NOT_REPAIRED));
    Shot(L"fixpages-results-not-made");

    // Try Again is shown and one click asks the host to start the repair once.
    HWND tryAgain = Results(IDC_FIXED_TRY_AGAIN);
    ASSERT_TRUE(ui::IsVisible(tryAgain));
    ui::ClickButton(tryAgain);
    ui::PumpPending();
    EXPECT_EQ(m_host->CountOf(L"StartFix"), 1u);
}

// .kva is repaired, .kvb is listed as refused in the outcome, and .kvc needs a program; the
// heading is formatted with 1 and 1.
TEST_F(FixPages, PartlyMadeRepairNamesWhatWasNotRepairedAndOnlyThenOffersTryAgain) {
    RecordSet results;
    results.Add(MakeRecord(L".kva", L"Text", 1, true));
    IFileExtension* refused = results.Add(MakeRecord(L".kvb", L"Text", 4));
    results.Add(MakeRecord(L".kvc", L"Audio", 16));
    KVRepairOutcome outcome;
    outcome.notRepaired.push_back(refused);
    m_host->m_results.Fill(&results.list, &outcome);
    m_host->Show(m_host->m_results);
    ui::PumpPending();
    const CFixList& list = *m_host->m_results.List();
    EXPECT_EQ(m_host->m_results.HeadingText(), win::Format(Text(IDS_REPAIR_PARTIAL).c_str(), 1, 1));
    EXPECT_EQ(list.FixedCount(), 1);
    EXPECT_EQ(list.NotRepairedCount(), 1);
    EXPECT_EQ(list.NeededCount(), 1);
    ASSERT_NE(FirstRow(list.NotRepairedGroup()), nullptr);
    EXPECT_EQ(FirstRow(list.NotRepairedGroup())->m_strCaption, L".kvb");
    EXPECT_TRUE(ui::IsVisible(Results(IDC_FIXED_TRY_AGAIN)));
    Shot(L"fixpages-results-partial");

    // A repair that did everything it could: no such group, no Try Again.
    KVRepairOutcome clean;
    m_host->m_results.Fill(&results.list, &clean);
    EXPECT_EQ(m_host->m_results.List()->NotRepairedGroup(), nullptr);
    EXPECT_EQ(m_host->m_results.List()->NeededCount(), 2);
    EXPECT_FALSE(ui::IsVisible(Results(IDC_FIXED_TRY_AGAIN)));
}

// The only row is a repaired one, unchecked by default, so Find Software has nothing to hand over.
TEST_F(FixPages, FindSoftwareWithNothingCheckedSaysSoAndStays) {
    RecordSet results;
    results.Add(MakeRecord(L".kva", L"Text", 1, true));
    m_host->m_results.Fill(&results.list);
    m_host->Show(m_host->m_results);
    ui::PumpPending();
    const std::wstring text = AnswerMessageBox([&] { ui::ClickButton(Results(IDC_FIXED_FIND_SOFTWARE)); });
    EXPECT_EQ(text, Text(IDS_SELECT_ITEM_TO_DOWNLOAD));
    EXPECT_EQ(m_host->CountOf(L"ShowExtensionPage"), 0u);
}

// Three repaired rows in one group; the first and third are checked by clicking their boxes.
TEST_F(FixPages, FindSoftwareHandsTheCheckedRowsInListOrderToTheDetailsPage) {
    RecordSet results;
    IFileExtension* first = results.Add(MakeRecord(L".kva", L"Text", 1, true));
    results.Add(MakeRecord(L".kvb", L"Text", 1, true));
    IFileExtension* third = results.Add(MakeRecord(L".kvc", L"Text", 4, true));
    m_host->m_results.Fill(&results.list);
    m_host->Show(m_host->m_results);
    ui::PumpPending();
    // One group (fixed): band 53, sub-header 30, rows of 30; the check box is at x 30..43.
    HWND list = m_host->m_results.List()->m_hWnd;
    // y = 53 + 30 + 15 = 98 is the middle of the first row; adding 60 reaches the middle of the
    // third row, at 158.
    ui::Click(list, POINT{36, 53 + 30 + 15});
    ui::Click(list, POINT{36, 53 + 30 + 60 + 15});
    EXPECT_EQ(CheckedRows(m_host->m_results.List()->FixedGroup()), 2);
    // Call 1 of ShowExtensionPage; Find Software makes call 2.
    ShowExtPage();  // the browser notice comes once, before the page is used
    ui::ClickButton(Results(IDC_FIXED_FIND_SOFTWARE));
    ui::PumpPending();
    ASSERT_EQ(m_host->CountOf(L"ShowExtensionPage"), 2u);
    // Only the checked records reach the page, first and third in list order, and the first is
    // shown.
    ASSERT_EQ(m_host->m_ext.ExtensionCount(), 2u);
    EXPECT_EQ(ui::GetText(Ext(IDC_EXT_EXTENSION)), first->GetName());
    ui::ClickButton(Ext(IDC_EXT_NEXT));
    EXPECT_EQ(ui::GetText(Ext(IDC_EXT_EXTENSION)), third->GetName());
}

TEST_F(FixPages, ColumnOneExplainsFixedAndNeededRows) {
    RecordSet results;
    results.Add(MakeRecord(L".kvn", L"Audio", 16));
    results.Add(MakeRecord(L".kvf", L"Text", 1, true));
    m_host->m_results.Fill(&results.list);
    m_host->Show(m_host->m_results);
    ui::PumpPending();
    CFixList& list = *m_host->m_results.List();
    // The click lands in the second column, past the first column's width.
    const int column1 = list.GetColumnWidth(0) + 75;
    // Needed group first (53 + 30 + one row), then the fixed group below it.
    const int neededRow = 53 + 30 + 15;
    // The fixed group starts after the whole needed group plus one pixel, then uses the same band,
    // sub-header and half-row offsets.
    const int fixedRow = list.NeededGroup()->GetHeight() + 1 + 53 + 30 + 15;
    EXPECT_EQ(AnswerMessageBox([&] { ui::Click(list.m_hWnd, POINT{column1, neededRow}); }),
              Text(IDS_ROW_APP_NEEDED_INFO));
    EXPECT_EQ(AnswerMessageBox([&] { ui::Click(list.m_hWnd, POINT{column1, fixedRow}); }), Text(IDS_ROW_FIXED_INFO));
    // The click explains; it does not change the row's check state.
    EXPECT_EQ(CheckedRows(list.NeededGroup()), 1);
    EXPECT_EQ(CheckedRows(list.FixedGroup()), 0);
}

TEST_F(FixPages, DoneReturnsHomeAndAFailedScanShowsTheErrorWithAnEmptyList) {
    // Done on the results page returns home.
    ui::ClickButton(Results(IDC_FIXED_DONE));
    EXPECT_TRUE(ui::PumpUntil([&] { return m_host->CountOf(L"ShowHomePage") == 1; }));
    // A null list is a failed scan: the page shows the scan error, empties the list and uses the
    // nothing-found heading.
    const std::wstring text = AnswerMessageBox([&] { m_host->m_results.Fill(nullptr); });
    EXPECT_EQ(text, Text(IDS_FIX_SCAN_ERROR));
    EXPECT_EQ(m_host->m_results.List()->GetRowCount(), 0);
    EXPECT_EQ(m_host->m_results.HeadingText(), Text(IDS_NOTHING_FIXED_OR_NEEDED));
}

// ---- extension details ----

TEST_F(FixPages, DetailsPageTellsOnceThatThereIsNoBrowserAndShowsTheNativeForm) {
    RecordSet results;
    // Two problem flags, so the problem field shows two lines joined by CRLF.
    auto record = MakeRecord(L".kvx", L"Document", EXT_PROBLEM_CLASSES_DEFAULT | EXT_PROBLEM_USER_OPENWITH, true);
    auto sound = std::make_unique<CFileTypeInfo>(L"kvtest.viewer");
    sound->m_strProgramPath = L"c:\\windows\\system32\\notepad.exe";
    auto broken = std::make_unique<CFileTypeInfo>(L"kvtest.gone");
    broken->m_bBroken = 1;
    // The working program goes into the classes open-with list and the broken one into the user
    // list.
    record->m_classesOpenWith.push_back(std::move(sound));
    record->m_userOpenWith.push_back(std::move(broken));
    IFileExtension* extension = results.Add(std::move(record));
    m_host->m_ext.Load(results.list);
    // The first showing reports that no browser is available; a second showing within 3 s opens no
    // box.
    EXPECT_EQ(ShowExtPage(), Text(IDS_BROWSER_FAILED));
    EXPECT_EQ(AnswerMessageBox([&] { m_host->ShowExtensionPage(); }, 3000), L"");  // told once
    // Without a browser the page uses its native form.
    EXPECT_FALSE(m_host->m_ext.HasBrowser());

    EXPECT_EQ(ui::GetText(Ext(IDC_EXT_EXTENSION)), L".kvx");
    EXPECT_EQ(ui::GetText(Ext(IDC_EXT_CATEGORY)), L"Document");
    EXPECT_EQ(ui::GetText(Ext(IDC_EXT_PROBLEM)),
              Text(IDS_EXT_PROBLEM_DEFAULT) + L"\r\n" + Text(IDS_EXT_PROBLEM_USER_OW));
    EXPECT_EQ(ui::GetText(Ext(IDC_EXT_REPAIR)), Text(IDS_EXT_REPAIR_FIXED));
    HWND programs = Ext(IDC_EXT_PROGRAMS);
    // Only the working program is listed.
    ASSERT_EQ(::SendMessageW(programs, LB_GETCOUNT, 0, 0), 1);  // the broken entry is not offered
    wchar_t program[256] = {};
    ::SendMessageW(programs, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(program));
    EXPECT_FALSE(std::wstring(program).empty());
    EXPECT_TRUE(ui::IsVisible(m_host->m_ext.LinkWindow()));

    // The link opens the information service's page of the extension in the default browser.
    std::vector<std::wstring> opened;
    // The opener is replaced so the link is only recorded, never launched.
    m_host->m_ext.SetUrlOpener([&](HWND, const std::wstring& url) {
        opened.push_back(url);
        return true;
    });
    // Reads the link map of the field behind the link window; the form has exactly one link.
    const auto& links = [&]() -> const std::map<std::wstring, CLinkField::Link>& {
        auto* field = dynamic_cast<CLinkField*>(fw::CWindow::FromHandle(m_host->m_ext.LinkWindow()));
        return field->Links();
    }();
    ASSERT_EQ(links.size(), 1u);
    const Gdiplus::RectF rect = links.begin()->second.rect;
    // Clicks 5 px inside the link's left edge, at its vertical middle.
    ui::Click(m_host->m_ext.LinkWindow(), POINT{static_cast<LONG>(rect.X + 5), static_cast<LONG>(rect.Y + rect.Height / 2)});
    ui::PumpUntil([&] { return !opened.empty(); });
    ASSERT_EQ(opened.size(), 1u);
    // The opened address is the one LookupUrl builds for this record, with the extension in its
    // query.
    EXPECT_EQ(opened[0], CExtPage::LookupUrl(*extension));
    EXPECT_NE(opened[0].find(L"ext=kvx"), std::wstring::npos);
    EXPECT_NE(opened[0].find(L"pid=18"), std::wstring::npos);
    Shot(L"fixpages-details-fallback");

    // A browser that cannot open the page is told.
    m_host->m_ext.SetUrlOpener([](HWND, const std::wstring&) { return false; });
    EXPECT_EQ(AnswerMessageBox([&] {
                  ui::Click(m_host->m_ext.LinkWindow(),
                            POINT{static_cast<LONG>(rect.X + 5), static_cast<LONG>(rect.Y + rect.Height / 2)});
              }),
              Text(IDS_EXT_OPEN_FAILED));
}

TEST_F(FixPages, BackNextAndDoneStepThroughThreeExtensions) {
    RecordSet results;
    results.Add(MakeRecord(L".kv1", L"Text", 16));
    results.Add(MakeRecord(L".kv2", L"Text", 16));
    results.Add(MakeRecord(L".kv3", L"Text", 16));
    m_host->m_ext.Load(results.list);
    ShowExtPage();
    HWND back = Ext(IDC_EXT_BACK), next = Ext(IDC_EXT_NEXT);
    // On the first of three, the button reads Next and Back is disabled.
    EXPECT_EQ(ui::GetText(next), Text(IDS_NEXT));
    EXPECT_FALSE(ui::IsEnabled(back));
    ui::ClickButton(next);
    ui::ClickButton(next);
    // Two Next clicks reach the last record, where Next becomes Done and Back is enabled.
    EXPECT_EQ(ui::GetText(Ext(IDC_EXT_EXTENSION)), L".kv3");
    EXPECT_EQ(ui::GetText(next), Text(IDS_DONE));
    EXPECT_TRUE(ui::IsEnabled(back));
    ui::ClickButton(back);
    EXPECT_EQ(ui::GetText(Ext(IDC_EXT_EXTENSION)), L".kv2");
    EXPECT_EQ(ui::GetText(next), Text(IDS_NEXT));
    ui::ClickButton(back);
    // Back twice returns to index 0 and disables Back, without going home.
    EXPECT_EQ(m_host->m_ext.CurrentIndex(), 0);
    EXPECT_FALSE(ui::IsEnabled(back));
    EXPECT_EQ(m_host->CountOf(L"ShowHomePage"), 0u);
    ui::ClickButton(next);
    ui::ClickButton(next);
    // Next, Next and then Done on the last record: only Done asks for the home page.
    ui::ClickButton(next);  // Done on the last one
    EXPECT_EQ(m_host->CountOf(L"ShowHomePage"), 1u);
}

TEST_F(FixPages, OneExtensionReadsDoneAtOnceAndCancelGoesHome) {
    RecordSet results;
    results.Add(MakeRecord(L".kv1", L"Text", 0, false, true));
    m_host->m_ext.Load(results.list);
    ShowExtPage();
    // With one record the button reads Done at once and Back stays disabled.
    EXPECT_EQ(ui::GetText(Ext(IDC_EXT_NEXT)), Text(IDS_DONE));
    EXPECT_FALSE(ui::IsEnabled(Ext(IDC_EXT_BACK)));
    EXPECT_EQ(ui::GetText(Ext(IDC_EXT_REPAIR)), Text(IDS_EXT_REPAIR_NONE));
    // Cancel, Done and Escape each ask for the home page, giving counts 1, 2 and 3.
    ui::ClickButton(Ext(IDC_EXT_CANCEL));
    EXPECT_EQ(m_host->CountOf(L"ShowHomePage"), 1u);
    ui::ClickButton(Ext(IDC_EXT_NEXT));
    EXPECT_EQ(m_host->CountOf(L"ShowHomePage"), 2u);
    ::SendMessageW(m_host->m_ext.m_hWnd, WM_COMMAND, IDCANCEL, 0);  // Esc
    EXPECT_EQ(m_host->CountOf(L"ShowHomePage"), 3u);
}

// RepairText lists its lines joined by CRLF; e.g. mask 1 | 8 without marks gives the open-with
// line followed by the partial line.
TEST(ExtPageTexts, WhatTheRepairDidFollowsFlagsAndMarks) {
    struct Case {
        UINT problems;
        bool fixed;
        bool searched;
        std::vector<UINT> lines;
    };
    const Case cases[] = {
        {0, false, false, {IDS_EXT_REPAIR_NONE}},
        {16, false, false, {IDS_EXT_REPAIR_NEEDS_APP}},
        {5, true, false, {IDS_EXT_REPAIR_FIXED}},
        {1, false, false, {IDS_EXT_REPAIR_PARTIAL}},
        {1 | 8, false, false, {IDS_EXT_REPAIR_OPENWITH, IDS_EXT_REPAIR_PARTIAL}},
        {2, false, true, {IDS_EXT_REPAIR_SEARCHED}},
    };
    for (const Case& c : cases) {
        // Labels each case by its problem mask.
        SCOPED_TRACE(c.problems);
        auto record = MakeRecord(L".kvt", L"Text", c.problems, c.fixed, c.searched);
        std::wstring expected;
        for (UINT id : c.lines) expected += (expected.empty() ? L"" : L"\r\n") + Text(id);
        EXPECT_EQ(CExtPage::RepairText(*record), expected);
    }
}

// ---- repair progress ----

TEST_F(FixPages, ProgressClockRunsFromBeginUntilCancelOrEnd) {
    m_host->ShowFixProgressPage();
    CFixProgressPage& page = m_host->m_progress;
    // Begin resets the elapsed time to zero, shows the repairing status and enables Cancel.
    page.Begin();
    HWND status = ui::FindChild(page.m_hWnd, IDC_FIXING_STATUS), elapsed = ui::FindChild(page.m_hWnd, IDC_FIXING_ELAPSED);
    HWND cancel = ui::FindChild(page.m_hWnd, IDC_FIXING_CANCEL);
    EXPECT_EQ(ui::GetText(status), Text(IDS_FIXING_ITEMS));
    EXPECT_EQ(ui::GetText(elapsed), L"00:00:00");
    EXPECT_TRUE(ui::IsEnabled(cancel));
    EXPECT_EQ(page.Animation().FrameCount(), 38u);
    // Waits for the clock to reach its first second.
    EXPECT_TRUE(ui::PumpUntil([&] { return ui::GetText(elapsed) == L"00:00:01"; }));
    Shot(L"fixpages-progress");
    // Cancel shows the cancelling status, disables itself and stops the clock.
    ui::ClickButton(cancel);
    EXPECT_EQ(ui::GetText(status), Text(IDS_CANCELLING));
    EXPECT_FALSE(ui::IsEnabled(cancel));
    EXPECT_FALSE(page.IsClockRunning());
    // Begin after a cancel restarts the clock and enables Cancel again; End stops it.
    page.Begin();
    EXPECT_TRUE(page.IsClockRunning());
    EXPECT_TRUE(ui::IsEnabled(cancel));
    page.End();
    EXPECT_FALSE(page.IsClockRunning());
    // Escape on the page runs the same cancel.
    page.Begin();
    ::SendMessageW(page.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(ui::GetText(status), Text(IDS_CANCELLING));
    // Escape cancels but leaves the page showing.
    EXPECT_TRUE(::IsWindowVisible(page.m_hWnd));
}

// A monitor that counts how often its recording is suspended and resumed.
class CountingMonitor : public IExtensionMonitorLink {
public:
    // Holds a reference to a counter owned by the test; suspending adds one and resuming subtracts
    // one, so the counter is the net number of suspensions.
    explicit CountingMonitor(std::atomic<int>& suspended) : m_suspended(suspended) {}
    // Start reports success; the other members do nothing.
    int Start(CKVExtMonitorCallbacks*) override { return 1; }
    void Stop() override {}
    void SuspendRecording() override { ++m_suspended; }
    void ResumeRecording() override { --m_suspended; }
    void ExpectUserChoiceChange(const std::wstring&) override {}
    void WithdrawUserChoiceChange(const std::wstring&) override {}
    int ApplyAssociation(const std::wstring&, const CFileTypeInfo&) override { return 0; }
    void SetEnabled(int) override {}

private:
    std::atomic<int>& m_suspended;
};

// The engine's worker flags as the pages see them: the progress page's cancel reaches only a
// running repair, and Done on the results page stops only a running scan.
TEST_F(FixPages, CancelAndDoneReachOnlyTheWorkerThatRuns) {
    kvtest::EngineWorld world;
    CKVScanEngine engine(nullptr, world.Env());
    std::atomic<int> suspended{0};
    engine.AttachMonitor(std::make_unique<CountingMonitor>(suspended));
    // Pages reach the engine through this global pointer, which is cleared before the engine
    // leaves scope.
    g_pScanEngine = &engine;
    // A repair holds the monitor suspended until it reports completion; the pages never end that.
    engine.SuspendMonitor();
    CExtScanner& scanner = engine.m_scanner;
    m_host->ShowFixProgressPage();
    CFixProgressPage& progress = m_host->m_progress;

    // With no repair running, Cancel must not set the repair's cancel flag.
    progress.Begin();
    ui::ClickButton(ui::FindChild(progress.m_hWnd, IDC_FIXING_CANCEL));
    EXPECT_EQ(scanner.m_bRepairCancel.load(), 0);  // no repair runs: nothing to ask

    // With a repair marked running, Escape sets only the repair's cancel flag.
    scanner.m_bRepairRunning = 1;
    progress.Begin();
    ::SendMessageW(progress.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(scanner.m_bRepairCancel.load(), 1);
    EXPECT_EQ(scanner.m_bScanCancel.load(), 0);

    // With a scan marked running, Done stops the scan and goes home.
    scanner.m_bScanRunning = 1;
    ui::ClickButton(Results(IDC_FIXED_DONE));
    EXPECT_TRUE(ui::PumpUntil([&] { return m_host->CountOf(L"ShowHomePage") == 1; }));
    EXPECT_EQ(scanner.m_bScanCancel.load(), 1);
    EXPECT_EQ(suspended.load(), 1);

    // The flags set by hand are cleared before the engine is destroyed.
    scanner.m_bScanRunning = 0;
    scanner.m_bRepairRunning = 0;
    scanner.m_bScanCancel = 0;
    scanner.m_bRepairCancel = 0;
    g_pScanEngine = nullptr;
}

TEST(FixProgressClock, ElapsedIsHoursMinutesSecondsWithinTheDay) {
    EXPECT_EQ(CFixProgressPage::FormatElapsed(0), L"00:00:00");
    // 3661 s is one hour, one minute and one second.
    EXPECT_EQ(CFixProgressPage::FormatElapsed(3661), L"01:01:01");
    // Whole days drop out: 86405 s shows as five seconds.
    EXPECT_EQ(CFixProgressPage::FormatElapsed(86400 + 5), L"00:00:05");
}

// ---- About ----

TEST_F(FixPages, AboutShowsTheProductAndOpensTheMakersPages) {
    m_host->Show(m_host->m_about);
    CAboutDlg& about = m_host->m_about;
    EXPECT_EQ(ui::GetText(ui::FindChild(about.m_hWnd, IDC_ABOUT_PRODUCT_NAME)), L"Kavendor");
    // The version text comes from APPVER set by the environment.
    EXPECT_EQ(ui::GetText(ui::FindChild(about.m_hWnd, IDC_ABOUT_VERSION)), L"Version 1.0.0");
    std::vector<std::wstring> opened;
    // The opener only records addresses, so no browser is launched.
    about.SetUrlOpener([&](HWND, const std::wstring& url) {
        opened.push_back(url);
        return true;
    });
    // The support button opens URLSUPPORT with cpid and pid appended.
    ui::ClickButton(ui::FindChild(about.m_hWnd, IDC_ABOUT_TECH_SUPPORT));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], L"https://www.velmora.com/support/?product=kavendor&cpid=0&pid=0");
    auto* field = dynamic_cast<CLinkField*>(fw::CWindow::FromHandle(about.LinkWindow()));
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->Links().size(), 1u);
    const Gdiplus::RectF rect = field->Links().begin()->second.rect;
    // Clicks 5 px inside the only link's left edge, at its vertical middle, then pumps until the
    // second address is recorded.
    ui::Click(about.LinkWindow(), POINT{static_cast<LONG>(rect.X + 5), static_cast<LONG>(rect.Y + rect.Height / 2)});
    ui::PumpUntil([&] { return opened.size() == 2; });
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], L"https://www.velmora.com/");
    Shot(L"fixpages-about");
}

TEST_F(FixPages, AboutUpdateCommandsWithoutTheLibraryTellTheUser) {
    m_host->Show(m_host->m_about);
    // A library path with no file behind it: both update commands show the missing-updates
    // message.
    m_host->m_about.SetUpdateLibraryPath(L"C:\\kv-nowhere\\Tork3.dll");
    for (int id : {IDC_ABOUT_CHECK_FOR_UPDATES, IDC_ABOUT_UPDATE_OPTIONS}) {
        EXPECT_EQ(AnswerMessageBox([&] { ui::ClickButton(ui::FindChild(m_host->m_about.m_hWnd, id)); }),
                  Text(IDS_ABOUT_UPDATES_MISSING));
    }
}

TEST_F(FixPages, AboutUpdateOptionsOpensTheLibrarysSettingsOverTheAboutPage) {
    kvtest::TempFolder folder;
    const std::wstring log = folder.Path() + L"\\tork3.log";
    ::SetEnvironmentVariableW(L"KV_TORK3_LOG", log.c_str());
    m_host->Show(m_host->m_about);
    m_host->m_about.SetUpdateLibraryPath(L"" KV_TORK3_SIM_PATH);
    std::atomic<bool> done{false};
    // The click blocks on this thread while the settings dialog is modal; the driver finds a
    // dialog-class window with an empty caption on this thread and posts IDCANCEL to close it.
    ui::RunWithDriver<int>(
        [&] {
            ui::ClickButton(ui::FindChild(m_host->m_about.m_hWnd, IDC_ABOUT_UPDATE_OPTIONS));
            done = true;
            return 0;
        },
        [&](DWORD thread) {
            HWND settings = nullptr;
            ui::WaitUntil([&] {
                settings = ui::FindThreadWindow(thread, L"", L"#32770");
                return settings != nullptr;
            });
            if (settings) ::PostMessageW(settings, WM_COMMAND, IDCANCEL, 0);
        });
    ::SetEnvironmentVariableW(L"KV_TORK3_LOG", nullptr);
    const std::string bytes = kvtest::ReadFileBytes(log);
    // Only the first line is checked: it must start with the settings call and contain the About
    // window's handle in hex, showing that window was passed as the parent.
    const std::string line = bytes.substr(0, bytes.find('\n'));
    const std::string expected = "TKShowUpdatesSettingsDialog";
    EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
    // The About page is the settings dialog's parent.
    EXPECT_NE(line.find(win::WideToUtf8(win::Format(L"%I64x", static_cast<unsigned long long>(
                                                             reinterpret_cast<UINT_PTR>(m_host->m_about.m_hWnd))))),
              std::string::npos)
        << line;
}

}  // namespace
