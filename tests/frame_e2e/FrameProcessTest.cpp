// The main window of a running Kavendor, driven from this process as a user drives it: clicks on
// its buttons, text in its edit, a second instance, and messages any other process may send.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "tests/fixtures/AssocFixture.h"
#include "tests/frame_e2e/FrameTestApp.h"
#include "app/res/KVOptions_rc.h"
#include "tests/support/UiHarness.h"
#include "ui/FrameMessages.h"
#include "ui/res/TrayMenu_rc.h"
#include "win/RegKey.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

using namespace kvframe;
namespace ui = kvtest::ui;

namespace {

constexpr size_t kGeneratedExtensions = 2000;

// Many extensions, so that a full scan runs long enough to be cancelled or interrupted.
std::unique_ptr<kvtest::TempFolder> g_programs;
std::unique_ptr<kvfixture::CAssocFixture> g_bulk;
std::unique_ptr<kvfixture::ScopedFixtureEnvironment> g_environment;

class FrameProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_programs = std::make_unique<kvtest::TempFolder>();
        kvfixture::FixtureOptions options;
        options.programFolder = g_programs->Path();
        g_bulk = std::make_unique<kvfixture::CAssocFixture>(options);
        kvfixture::RandomOptions random;
        random.seed = 14;
        random.extensionCount = kGeneratedExtensions;
        g_bulk->GenerateRandom(random);
        ASSERT_TRUE(g_bulk->CreateProgramFiles());
        g_environment = std::make_unique<kvfixture::ScopedFixtureEnvironment>(*g_bulk);
        ASSERT_TRUE(g_bulk->WriteRegistry(win::RegistryRoots{}));
    }
    static void TearDownTestSuite() {
        g_environment.reset();
        g_bulk.reset();
        g_programs.reset();
    }

    // Three extensions of known state, written again before every test (a repair changes them).
    void SetUp() override {
        kvfixture::FixtureOptions options;
        options.programFolder = g_programs->Path();
        kvfixture::CAssocFixture known(options);
        known.AddSimpleProgId(L"kvframe.goodfile", kvfixture::CommandForm::QuotedPathQuotedArg);
        known.AddSimpleProgId(L"kvframe.brokenfile", kvfixture::CommandForm::MissingQuotedPath);
        for (const auto& [name, progId] : {std::pair<const wchar_t*, const wchar_t*>{L".kvfgood", L"kvframe.goodfile"},
                                           {L".kvfbad1", L"kvframe.brokenfile"},
                                           {L".kvfbad2", L"kvframe.brokenfile"}}) {
            kvfixture::ExtensionPlan plan;
            plan.name = name;
            plan.classesDefault = progId;
            known.AddExtension(plan);
        }
        ASSERT_TRUE(known.WriteRegistry(win::RegistryRoots{}));
        for (const wchar_t* name : {L"ConfirmExit", L"MinimizeOnExit", L"WP"}) DeleteProfileValue(name);
    }

    void StartProgram(const std::wstring& arguments = {}) {
        m_process = m_app.Start(arguments);
        ASSERT_TRUE(m_process);
        m_frame = WaitForMainWindow();
        ASSERT_NE(m_frame, nullptr);
        // The shell's tray icon lets messages in while the window is created: its start-up is
        // over once it is shown (or, for a start in the tray, once it is ready for a scan).
        if (arguments != L"-tray") {
            ASSERT_TRUE(ui::WaitUntil([&] { return ::IsWindowVisible(m_frame) != FALSE; }));
        }
    }
    void TearDown() override {
        if (m_process && ::WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT) {
            EXPECT_TRUE(Shutdown(m_app, m_process));
        }
    }

    HWND Control(int page, int id) const { return ui::FindChild(Page(m_frame, page), id); }
    void ClickStartScan() const { ui::ClickButton(Control(IDD_HOME, IDC_HOME_START)); }
    void SetFilterText(const std::wstring& text) const {
        ::SendMessageW(Control(IDD_HOME, IDC_HOME_FILTER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    long ScannedCount() const { return std::stol(L"0" + Text(Control(IDD_SCANNING, IDC_SCAN_COUNT))); }

    Installation m_app;
    win::UniqueKernelHandle m_process;
    HWND m_frame = nullptr;
};

HWND WaitForQuestion(HWND frame, DWORD timeoutMs = 15000);

std::wstring ClassesDefault(const wchar_t* extension) {
    win::RegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, extension, KEY_READ) != ERROR_SUCCESS) return L"<no key>";
    return key.ReadString(nullptr).value_or(L"<no value>");
}

TEST_F(FrameProcess, WholeScanCycleByClicksFromHomeToTheRepairResults) {
    StartProgram();
    ASSERT_TRUE(IsPageShown(m_frame, IDD_HOME));

    ClickStartScan();
    ASSERT_TRUE(WaitForPage(m_frame, IDD_SCAN_RESULTS));
    EXPECT_FALSE(IsPageShown(m_frame, IDD_HOME));
    // Every extension was examined; the counts are stored and make the heading.
    EXPECT_GE(ScannedCount(), static_cast<long>(kGeneratedExtensions));
    const DWORD problems = ProfileInt(L"ERROR_COUNT", 0);
    const DWORD noApplication = ProfileInt(L"NOAPP_COUNT", 0);
    EXPECT_GE(problems, 2u);  // at least the two planted broken ones
    EXPECT_EQ(ProfileInt(L"OUTDATED_COUNT", 0), problems + noApplication);
    EXPECT_EQ(Text(Page(m_frame, IDD_SCAN_RESULTS)), std::to_wstring(problems + noApplication) + L" Problem(s) Detected");
    win::RegKey profile;
    ASSERT_EQ(profile.Open(HKEY_CURRENT_USER, kProfileKey, KEY_READ), ERROR_SUCCESS);
    const std::wstring scanTime = profile.ReadString(L"SCANTIME").value_or(L"");
    EXPECT_EQ(scanTime.size(), 8u) << win::WideToUtf8(scanTime);

    ASSERT_EQ(ClassesDefault(L".kvfbad1"), L"kvframe.brokenfile");
    ui::ClickButton(Control(IDD_SCAN_RESULTS, IDC_RESULTS_FIX));
    ASSERT_TRUE(WaitForPage(m_frame, IDD_FIX_RESULTS));
    EXPECT_EQ(ProfileInt(L"OUTDATED_COUNT", 99), 0u);
    // The repair no longer sends the extensions to the missing program.
    EXPECT_NE(ClassesDefault(L".kvfbad1"), L"kvframe.brokenfile");
    EXPECT_NE(ClassesDefault(L".kvfbad2"), L"kvframe.brokenfile");
    EXPECT_EQ(ClassesDefault(L".kvfgood"), L"kvframe.goodfile");
}

// A repair whose undo file cannot be written changes nothing and says so on the results page;
// Try Again repairs once the folder can be made.
TEST_F(FrameProcess, RepairThatCannotWriteItsUndoFileSaysSoAndTriesAgain) {
    wchar_t data[MAX_PATH] = {};
    ::ExpandEnvironmentStringsW(L"%ProgramData%\\Kavendor", data, MAX_PATH);
    const std::wstring backups = std::wstring(data) + L"\\Backups";
    const std::wstring aside = backups + L".kvtest-aside";
    // The program makes sure of its undo folder at start (and refuses to start with a file in its
    // place): the folder is replaced once the program runs. It is put back afterwards.
    StartProgram();
    // A file where the undo folder goes; the real folder is put back afterwards.
    const bool moved = ::MoveFileW(backups.c_str(), aside.c_str()) != FALSE;
    struct Restore {
        std::wstring file, folder, aside;
        bool moved;
        ~Restore() {
            ::DeleteFileW(file.c_str());
            // The folder the repair made holds this test's undo file: it goes aside for good.
            ::MoveFileW(folder.c_str(), (folder + L".kvtest-" + std::to_wstring(::GetTickCount64())).c_str());
            if (moved) ::MoveFileW(aside.c_str(), folder.c_str());
        }
    } restore{backups, backups, aside, moved};
    {
        win::UniqueFileHandle blocker(::CreateFileW(backups.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(blocker);
    }

    ClickStartScan();
    ASSERT_TRUE(WaitForPage(m_frame, IDD_SCAN_RESULTS));
    ui::ClickButton(Control(IDD_SCAN_RESULTS, IDC_RESULTS_FIX));
    ASSERT_TRUE(WaitForPage(m_frame, IDD_FIX_RESULTS));
    const std::wstring notMade = L"Kavendor has not repaired anything: the undo file of the repair could not be written to " +
                                 backups;
    EXPECT_TRUE(win::StartsWithNoCase(Text(Page(m_frame, IDD_FIX_RESULTS)), notMade))
        << win::WideToUtf8(Text(Page(m_frame, IDD_FIX_RESULTS)));
    EXPECT_EQ(ClassesDefault(L".kvfbad1"), L"kvframe.brokenfile");
    HWND tryAgain = Control(IDD_FIX_RESULTS, IDC_FIXED_TRY_AGAIN);
    ASSERT_TRUE(ui::IsVisible(tryAgain));

    ASSERT_TRUE(::DeleteFileW(backups.c_str()));
    // Posted: a box the program might open must not hold this test up.
    ::PostMessageW(tryAgain, BM_CLICK, 0, 0);
    EXPECT_TRUE(ui::WaitUntil(
        [&] {
            return IsPageShown(m_frame, IDD_FIX_RESULTS) && ClassesDefault(L".kvfbad1") != L"kvframe.brokenfile" &&
                   !win::StartsWithNoCase(Text(Page(m_frame, IDD_FIX_RESULTS)), notMade);
        },
        60000));
    EXPECT_NE(ClassesDefault(L".kvfbad2"), L"kvframe.brokenfile");
}

TEST_F(FrameProcess, TypedFilterScansOneExtension) {
    StartProgram();
    // A healthy extension goes straight to the page that offers to look for software.
    SetFilterText(L"  kvfgood ");
    ClickStartScan();
    ASSERT_TRUE(WaitForPage(m_frame, IDD_FIX_RESULTS));
    EXPECT_EQ(ScannedCount(), 1);
    EXPECT_FALSE(IsPageShown(m_frame, IDD_SCAN_RESULTS));
}

TEST_F(FrameProcess, FilteredScanOfABrokenExtensionListsItAsSearched) {
    StartProgram();
    SetFilterText(L"report.final.kvfbad1");
    // Enter in the filter starts the scan as the button does.
    ui::PressKey(Control(IDD_HOME, IDC_HOME_FILTER), VK_RETURN);
    ASSERT_TRUE(WaitForPage(m_frame, IDD_SCAN_RESULTS));
    EXPECT_EQ(ScannedCount(), 1);
    EXPECT_EQ(Text(Page(m_frame, IDD_SCAN_RESULTS)), L"1 Problem(s) Detected");
    EXPECT_EQ(ProfileInt(L"ERROR_COUNT", 0), 1u);
}

TEST_F(FrameProcess, IgnoreLinkOfARowTakesItOutOfTheResultsAndTheCounts) {
    // A name of its own per run: the ignore list keeps what earlier runs ignored.
    const std::wstring name = L".kvfign" + std::to_wstring(::GetTickCount() % 100000);
    {
        kvfixture::FixtureOptions options;
        options.programFolder = g_programs->Path();
        kvfixture::CAssocFixture planted(options);
        kvfixture::ExtensionPlan plan;
        plan.name = name;
        plan.classesDefault = L"kvframe.brokenfile";
        planted.AddExtension(plan);
        ASSERT_TRUE(planted.WriteRegistry(win::RegistryRoots{}));
    }
    StartProgram();
    SetFilterText(name);
    ClickStartScan();
    ASSERT_TRUE(WaitForPage(m_frame, IDD_SCAN_RESULTS));
    ASSERT_EQ(Text(Page(m_frame, IDD_SCAN_RESULTS)), L"1 Problem(s) Detected");

    // The row sits under its group band (53) and its category's sub-header (30); the Ignore
    // link is the last 75 pixels of the row.
    HWND list = ui::FindChild(Page(m_frame, IDD_SCAN_RESULTS), 9870);
    ASSERT_NE(list, nullptr);
    const RECT client = ui::ClientRectOf(list);
    ui::Click(list, POINT{client.right - 37, 53 + 30 + 15});
    HWND question = WaitForQuestion(m_frame);
    ASSERT_NE(question, nullptr);
    EXPECT_NE(ui::FindChildByText(question, L"Are you sure you would like to ignore " + name + L" in future scans?"),
              nullptr);
    ::SendMessageW(::GetDlgItem(question, IDYES), BM_CLICK, 0, 0);
    EXPECT_TRUE(ui::WaitUntil([&] {
        return Text(Page(m_frame, IDD_SCAN_RESULTS)) ==
               L"Kavendor has determined there are no file extension problems to fix.";
    }));
    EXPECT_EQ(ProfileInt(L"ERROR_COUNT", 99), 0u);
    EXPECT_EQ(ProfileInt(L"OUTDATED_COUNT", 99), 0u);
    // Nothing is left to repair: Fix Now goes home.
    ui::ClickButton(Control(IDD_SCAN_RESULTS, IDC_RESULTS_FIX));
    EXPECT_TRUE(WaitForPage(m_frame, IDD_HOME));
}

TEST_F(FrameProcess, CancelDuringTheScanShowsWhatWasExaminedSoFar) {
    StartProgram();
    ClickStartScan();
    ASSERT_TRUE(IsPageShown(m_frame, IDD_SCANNING));
    ui::ClickButton(Control(IDD_SCANNING, IDC_SCAN_CANCEL));
    EXPECT_EQ(Text(Control(IDD_SCANNING, IDC_SCAN_STATUS)), L"Cancelling...");
    EXPECT_FALSE(::IsWindowEnabled(Control(IDD_SCANNING, IDC_SCAN_CANCEL)));
    ASSERT_TRUE(WaitForPage(m_frame, IDD_SCAN_RESULTS));
    EXPECT_LT(ScannedCount(), static_cast<long>(kGeneratedExtensions));
}

TEST_F(FrameProcess, SecondInstanceScanDuringAScanStartsWhenTheRunningOneHasEnded) {
    StartProgram();
    ClickStartScan();
    ASSERT_TRUE(IsPageShown(m_frame, IDD_SCANNING));
    const std::wstring file = m_app.Folder().WriteFile(L"docs\\x.kvfgood", "data");
    EXPECT_EQ(m_app.Run(L"\"" + file + L"\""), 0);
    // The full scan is cancelled; a second later the filtered scan runs and reports.
    ASSERT_TRUE(WaitForPage(m_frame, IDD_FIX_RESULTS));
    EXPECT_EQ(ScannedCount(), 1);
}

TEST_F(FrameProcess, ShowAndScanFromAnotherProcessScansEverythingWithoutReadingItsParameter) {
    StartProgram(L"-tray");
    EXPECT_FALSE(::IsWindowVisible(m_frame));
    // A pointer of another process's address space: the program must never read it.
    DWORD_PTR result = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(m_frame, WM_SHOW_AND_SCAN, 0x10, 0, SMTO_ABORTIFHUNG, 30000, &result));
    EXPECT_TRUE(::IsWindowVisible(m_frame));
    ASSERT_TRUE(WaitForPage(m_frame, IDD_SCAN_RESULTS));
    EXPECT_GE(ScannedCount(), static_cast<long>(kGeneratedExtensions));
    EXPECT_EQ(::WaitForSingleObject(m_process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(FrameProcess, EngineMessagesFromAnotherProcessCarryNothingTheProgramReads) {
    StartProgram();
    // Completion and progress with pointers of this process, and a progress of a scan number
    // that may be the running one: none of them is the engine's hand-over.
    for (UINT message : {0x401u, 0x402u, 0x403u}) {
        for (LPARAM lParam : {LPARAM{0}, LPARAM{1}, LPARAM{2}}) {
            DWORD_PTR result = 0;
            ASSERT_TRUE(::SendMessageTimeoutW(m_frame, message, 0x10, lParam, SMTO_ABORTIFHUNG, 30000, &result));
        }
    }
    EXPECT_TRUE(IsPageShown(m_frame, IDD_HOME));
    EXPECT_FALSE(IsPageShown(m_frame, IDD_SCAN_RESULTS));
    EXPECT_FALSE(IsPageShown(m_frame, IDD_FIX_RESULTS));
    EXPECT_EQ(ScannedCount(), 0);
    // And the program still scans as before.
    SetFilterText(L"kvfbad2");
    ClickStartScan();
    ASSERT_TRUE(WaitForPage(m_frame, IDD_SCAN_RESULTS));
    EXPECT_EQ(ScannedCount(), 1);
    EXPECT_EQ(Text(Page(m_frame, IDD_SCAN_RESULTS)), L"1 Problem(s) Detected");
}

TEST_F(FrameProcess, CopyDataIsUsedOnlyWhenItIsAWholeTerminatedSensibleText) {
    StartProgram();
    struct Case {
        const char* label;
        std::wstring data;
        DWORD bytes;
    };
    const std::wstring unterminated = L".kvfgood";
    const std::wstring longText = L"." + std::wstring(300, L'a');
    const std::wstring control = L".kvf\ngood";
    const Case cases[] = {
        {"unterminated", unterminated, static_cast<DWORD>(unterminated.size() * sizeof(wchar_t))},
        {"odd byte count", unterminated, static_cast<DWORD>(unterminated.size() * sizeof(wchar_t) + 1)},
        {"empty block", unterminated, 0},
        {"longer than a path", longText, static_cast<DWORD>((longText.size() + 1) * sizeof(wchar_t))},
        {"control character", control, static_cast<DWORD>((control.size() + 1) * sizeof(wchar_t))},
    };
    for (const Case& c : cases) {
        COPYDATASTRUCT data{0, c.bytes, const_cast<wchar_t*>(c.data.c_str())};
        DWORD_PTR result = 0;
        ASSERT_TRUE(::SendMessageTimeoutW(m_frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                          30000, &result))
            << c.label;
        // A hand-over that is used starts its scan before the message returns.
        EXPECT_TRUE(IsPageShown(m_frame, IDD_HOME)) << c.label;
        EXPECT_FALSE(IsPageShown(m_frame, IDD_SCANNING)) << c.label;
    }
    const std::wstring good = L".kvfgood";
    COPYDATASTRUCT data{0, static_cast<DWORD>((good.size() + 1) * sizeof(wchar_t)), const_cast<wchar_t*>(good.c_str())};
    DWORD_PTR result = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(m_frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                      30000, &result));
    ASSERT_TRUE(WaitForPage(m_frame, IDD_FIX_RESULTS));
    EXPECT_EQ(ScannedCount(), 1);
}

// The message box the frame shows: a visible window of its thread that the frame owns.
struct QuestionSearch {
    HWND frame;
    HWND found = nullptr;
};

BOOL CALLBACK MatchQuestion(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<QuestionSearch*>(param);
    if (hwnd != search->frame && ::IsWindowVisible(hwnd) && ::GetWindow(hwnd, GW_OWNER) == search->frame)
        search->found = hwnd;
    return search->found == nullptr;
}

HWND WaitForQuestion(HWND frame, DWORD timeoutMs) {
    const DWORD thread = ::GetWindowThreadProcessId(frame, nullptr);
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        QuestionSearch search{frame};
        ::EnumThreadWindows(thread, &MatchQuestion, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        ::Sleep(50);
    }
    return nullptr;
}

bool WaitHidden(HWND hwnd) {
    return ui::WaitUntil([&] { return !::IsWindowVisible(hwnd); }, 15000);
}

TEST_F(FrameProcess, CloseAsksAndRemembersTheAnswerAndTheWindowPlacement) {
    StartProgram();
    ::SetWindowPos(m_frame, nullptr, 40, 30, 900, 640, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT moved{};
    ::GetWindowRect(m_frame, &moved);
    ASSERT_EQ(moved.left, 40);

    // Cancel with the box ticked changes nothing.
    ::PostMessageW(m_frame, WM_CLOSE, 0, 0);
    HWND question = WaitForQuestion(m_frame);
    ASSERT_NE(question, nullptr);
    EXPECT_NE(ui::FindChildByText(question, L"Would you like to close the application or minimize it to the system tray?"),
              nullptr);
    ::SendMessageW(::GetDlgItem(question, 5555), BM_CLICK, 0, 0);
    ::SendMessageW(ui::FindChildByText(question, L"Cancel"), BM_CLICK, 0, 0);
    ASSERT_TRUE(ui::WaitUntil([&] { return !::IsWindow(question) || !::IsWindowVisible(question); }));
    EXPECT_TRUE(::IsWindowVisible(m_frame));
    EXPECT_EQ(ProfileInt(L"ConfirmExit", 7), 7u);

    // Minimize with the box ticked: hidden now, and hidden without a question next time.
    ::PostMessageW(m_frame, WM_CLOSE, 0, 0);
    question = WaitForQuestion(m_frame);
    ASSERT_NE(question, nullptr);
    ::SendMessageW(::GetDlgItem(question, 5555), BM_CLICK, 0, 0);
    ::SendMessageW(ui::FindChildByText(question, L"Minimize"), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitHidden(m_frame));
    EXPECT_EQ(ProfileInt(L"ConfirmExit", 7), 0u);
    EXPECT_EQ(ProfileInt(L"MinimizeOnExit", 7), 1u);

    ::ShowWindow(m_frame, SW_SHOW);
    ::PostMessageW(m_frame, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitHidden(m_frame));
    EXPECT_EQ(WaitForQuestion(m_frame, 500), nullptr);

    // Both settings off: the close box ends the program.
    WriteProfileInt(L"MinimizeOnExit", 0);
    ::PostMessageW(m_frame, WM_CLOSE, 0, 0);
    ASSERT_TRUE(ProcessEnds(m_process));

    // The next start opens where the window was.
    StartProgram();
    RECT rect{};
    ::GetWindowRect(m_frame, &rect);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 30);
    EXPECT_EQ(rect.right - rect.left, 900);
    EXPECT_EQ(rect.bottom - rect.top, 640);
}

TEST_F(FrameProcess, TrayMenuStartsAScanAndSwitchesTheMonitor) {
    StartProgram(L"-tray");
    EXPECT_FALSE(::IsWindowVisible(m_frame));
    // "Start scan": the window comes and scans everything.
    ::PostMessageW(m_frame, WM_COMMAND, ID_TRAY_SCAN, 0);
    ASSERT_TRUE(WaitForPage(m_frame, IDD_SCAN_RESULTS));
    EXPECT_TRUE(::IsWindowVisible(m_frame));
    EXPECT_GE(ScannedCount(), static_cast<long>(kGeneratedExtensions));
    // "Stop Monitor": kept across runs.
    ::PostMessageW(m_frame, WM_COMMAND, ID_TRAY_MONITOR, 0);
    ASSERT_TRUE(Shutdown(m_app, m_process));
    EXPECT_EQ(ProfileInt(L"MONITOR", 7), 0u);
    StartProgram(L"-tray");
    ::PostMessageW(m_frame, WM_COMMAND, ID_TRAY_MONITOR, 0);
    ASSERT_TRUE(Shutdown(m_app, m_process));
    EXPECT_EQ(ProfileInt(L"MONITOR", 7), 1u);
}

TEST_F(FrameProcess, MissingPageImageTellsTheUserAndEndsTheProgram) {
    for (const wchar_t* file : {L"Images\\bullet_list.png", L"Images\\bullet_list@2x.png"})
        ASSERT_TRUE(::DeleteFileW(m_app.Folder().File(file).c_str()));
    m_process = m_app.Start(L"");
    ASSERT_TRUE(m_process);
    m_frame = WaitForMainWindow();
    ASSERT_NE(m_frame, nullptr);
    HWND message = WaitForQuestion(m_frame);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(ui::FindChildByText(message, L"There appears to be an error with your installation.  Please reinstall "
                                           L"the application"),
              nullptr);
    ::PostMessageW(::GetDlgItem(message, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(ProcessEnds(m_process));
    DWORD code = 0;
    ::GetExitCodeProcess(m_process.get(), &code);
    EXPECT_EQ(code, 1u);
}

TEST_F(FrameProcess, TrayExitDuringAScanCycleAsksFirst) {
    WriteProfileInt(L"ConfirmExit", 0);
    WriteProfileInt(L"MinimizeOnExit", 0);
    StartProgram();
    SetFilterText(L".kvfbad1");
    ClickStartScan();
    ASSERT_TRUE(WaitForPage(m_frame, IDD_SCAN_RESULTS));
    // Exit from the tray menu: there are results, so the program asks; No keeps it running.
    ::PostMessageW(m_frame, WM_COMMAND, ID_TRAY_EXIT, 0);
    HWND question = WaitForQuestion(m_frame);
    ASSERT_NE(question, nullptr);
    ::SendMessageW(ui::FindChildByText(question, L"No"), BM_CLICK, 0, 0);
    ASSERT_TRUE(ui::WaitUntil([&] { return !::IsWindow(question) || !::IsWindowVisible(question); }));
    EXPECT_EQ(::WaitForSingleObject(m_process.get(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
    // Yes ends it.
    ::PostMessageW(m_frame, WM_COMMAND, ID_TRAY_EXIT, 0);
    question = WaitForQuestion(m_frame);
    ASSERT_NE(question, nullptr);
    ::SendMessageW(ui::FindChildByText(question, L"Yes"), BM_CLICK, 0, 0);
    EXPECT_TRUE(ProcessEnds(m_process));
}

}  // namespace

namespace {

// The caption link with the given hit-test code, found as a user's mouse finds it: the frame's
// own hit testing along the links' row. Client coordinates; x = -1 when there is none.
POINT FindCaptionLink(HWND frame, int code) {
    RECT client{};
    ::GetClientRect(frame, &client);
    for (int x = client.right - 1; x >= 0; --x) {
        POINT screen{x, 40};
        ::ClientToScreen(frame, &screen);
        if (::SendMessageW(frame, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) == code) return POINT{x, 40};
    }
    return POINT{-1, -1};
}

// Clicks a caption link: the pointer comes over it (it lights and holds the mouse), then the
// button goes down. Posted, because the link may open a modal dialog.
void ClickCaptionLink(HWND frame, int code, POINT client) {
    POINT screen = client;
    ::ClientToScreen(frame, &screen);
    ::SendMessageW(frame, WM_NCMOUSEMOVE, static_cast<WPARAM>(code), MAKELPARAM(screen.x, screen.y));
    ::PostMessageW(frame, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y));
    ::PostMessageW(frame, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
}

HWND WaitForOptions() {
    HWND box = nullptr;
    ui::WaitUntil([&] {
        box = ::FindWindowW(nullptr, L"Kavendor Options");
        return box && ::IsWindowVisible(box);
    });
    return box;
}

}  // namespace

TEST_F(FrameProcess, OptionsLinkShowsTheDialogAndKeepsWhatTheUserChangedOnlyOnOk) {
    StartProgram();
    constexpr int kOptionsLink = 21 + 1;  // the caption links' hit codes: 21 + the link's id
    const POINT link = FindCaptionLink(m_frame, kOptionsLink);
    ASSERT_GE(link.x, 0) << "no Options link in the caption";

    // Cancel keeps nothing of what was changed.
    ClickCaptionLink(m_frame, kOptionsLink, link);
    HWND box = WaitForOptions();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(::IsWindowEnabled(m_frame));  // modal over the main window
    HWND confirm = ui::FindChild(box, IDC_OPT_CONFIRMEXIT);
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(ui::IsChecked(confirm));  // the exit question is asked by default
    ::SendMessageW(confirm, BM_CLICK, 0, 0);
    EXPECT_FALSE(ui::IsChecked(confirm));
    ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(ui::WaitUntil([&] { return !::IsWindow(box); }));
    ASSERT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(m_frame) != FALSE; }));
    EXPECT_EQ(ProfileInt(L"ConfirmExit", 7), 7u);

    // OK keeps it, and the close box then does what was chosen without asking.
    ClickCaptionLink(m_frame, kOptionsLink, link);
    box = WaitForOptions();
    ASSERT_NE(box, nullptr);
    confirm = ui::FindChild(box, IDC_OPT_CONFIRMEXIT);
    ASSERT_TRUE(ui::IsChecked(confirm));
    ::SendMessageW(confirm, BM_CLICK, 0, 0);
    const bool minimize = ui::IsChecked(ui::FindChild(box, IDC_OPT_MINIMIZE));
    ::SendMessageW(ui::FindChild(box, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(ui::WaitUntil([&] { return !::IsWindow(box); }));
    EXPECT_EQ(ProfileInt(L"ConfirmExit", 7), 0u);
    EXPECT_EQ(ProfileInt(L"MinimizeOnExit", 7), minimize ? 1u : 0u);
    ASSERT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(m_frame) != FALSE; }));
    ::PostMessageW(m_frame, WM_CLOSE, 0, 0);
    if (minimize) {
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindowVisible(m_frame); }));
    } else {
        EXPECT_TRUE(ProcessEnds(m_process));
    }
    EXPECT_EQ(WaitForQuestion(m_frame, 500), nullptr);
}
