// The update front-end as a real process in a Wine prefix of its own, over the development update
// library in scripted scenarios: its rows, statuses, bars, buttons and questions read from the
// real window, its single instance, the twelve-hour rule and its weekly task in the real scheduler.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <mstask.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>

#include "framework/GdiPlus.h"
#include "schedule/Scheduler.h"
#include "tests/support/Png.h"
#include "tests/support/UiHarness.h"
#include "tests/update/UpdateDriver.h"
#include "update/UpdateSettings.h"
#include "update/UpdateTask.h"
#include "update/UpdateWindow.h"
#include "update/res/resource.h"
#include "win/ComPtr.h"
#include "win/Paths.h"
#include "win/RegKey.h"
#include "win/Strings.h"

using namespace updatetest;

namespace {

std::wstring NativePath(const char* path) {
    std::wstring wide = win::Utf8ToWide(path);
    for (auto& c : wide)
        if (c == L'/') c = L'\\';
    return wide;
}

std::wstring FullLibrary() { return NativePath(KV_TORK3_DLL); }
std::wstring PartialLibrary() { return NativePath(KV_TORK3_PARTIAL_DLL); }
std::wstring ScreenshotPath(const wchar_t* name) { return NativePath(KV_SCREENSHOT_DIR) + L"\\" + name; }

class UpdateProcess : public testing::Test {
protected:
    void SetUp() override {
        win::DeleteKeyRecursive(HKEY_CURRENT_USER, kUpdateSettingsKey);
        ::SetEnvironmentVariableW(L"KV_TORK3_LOG", nullptr);
        ::SetEnvironmentVariableW(L"KV_TORK3_SETTINGS_KEY", nullptr);
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"KV_TORK3_SCENARIO", nullptr);
        for (auto& process : m_processes)
            if (process && !ProcessEnds(process.get(), 0)) {
                ::TerminateProcess(process.get(), 99);
                ProcessEnds(process.get(), 10000);
            }
        win::DeleteKeyRecursive(HKEY_CURRENT_USER, kUpdateSettingsKey);
    }
    // GDI+ for the captures and the pictures the tests write.
    fw::CGdiPlusSession m_gdiplus;

    static void Scenario(const wchar_t* scenario) { ::SetEnvironmentVariableW(L"KV_TORK3_SCENARIO", scenario); }

    // Starts the program with "-fs" and waits for its window.
    HWND StartWindow(const UpdateInstallation& app, const std::wstring& arguments = L"-fs") {
        m_processes.push_back(app.Start(arguments));
        HANDLE process = m_processes.back().get();
        return process ? WaitForUpdateWindow(process) : nullptr;
    }
    HANDLE Process() const { return m_processes.back().get(); }

    static bool RowsAre(HWND dialog, const std::vector<std::wstring>& statuses) {
        auto rows = ReadRows(dialog);
        if (rows.size() != statuses.size()) return false;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].status != statuses[i]) return false;
        return true;
    }
    static bool ButtonReads(HWND dialog, const wchar_t* text) { return ControlText(dialog, IDC_STOP_START) == text; }

    void Screenshot(HWND window, const wchar_t* name) {
        auto capture = kvtest::ui::CaptureOtherProcessWindow(window);
        ASSERT_TRUE(capture);
        EXPECT_TRUE(kvtest::SavePng(*capture, ScreenshotPath(name)));
    }

    // Close, answering the quit question with yes when it comes, and wait for the program's end.
    void CloseAndExpectEnd(HWND dialog, bool expectQuestion) {
        Click(dialog, IDCANCEL);
        if (expectQuestion) {
            HWND question = WaitForDialog(Process(), kUpdateWindowTitle);
            ASSERT_NE(question, nullptr);
            EXPECT_EQ(MessageText(question), L"Do you want to quit the Velmora Update?");
            ::PostMessageW(question, WM_COMMAND, IDYES, 0);
        }
        ASSERT_TRUE(ProcessEnds(Process()));
        EXPECT_EQ(ExitCode(Process()), 1u);
    }

    std::vector<win::UniqueKernelHandle> m_processes;
};

const std::vector<std::wstring> kAllUpToDate(3, L"No Updates Found");

TEST_F(UpdateProcess, RunWithoutUpdatesEndsAtStartAndCloseLeavesItsValues) {
    Scenario(L"noupdates;delay=0");
    UpdateInstallation app(FullLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ControlText(dialog, IDCANCEL), L"Close");
    EXPECT_EQ(ControlText(dialog, IDC_CLOSE_AFTER_UPDATE),
              L"Close the Velmora Update Summary window after the update is complete");
    EXPECT_EQ(::SendMessageW(::GetDlgItem(dialog, IDC_CLOSE_AFTER_UPDATE), BM_GETCHECK, 0, 0), BST_CHECKED);
    ASSERT_TRUE(WaitFor([&] { return RowsAre(dialog, kAllUpToDate) && ButtonReads(dialog, L"Start"); }))
        << Describe(ReadRows(dialog));
    auto rows = ReadRows(dialog);
    EXPECT_EQ(rows[0].product, L"Kavendor");
    EXPECT_EQ(rows[2].product, L"Velmora Toolbox");
    for (int row = 0; row < 3; ++row) {
        Bar bar = ReadBar(dialog, row);
        EXPECT_TRUE(bar.exists && bar.visible) << row;
        EXPECT_FALSE(bar.marquee) << row;
        EXPECT_EQ(bar.position, 100) << row;
    }
    // The bars lie over the "Progress" column, one under the other.
    EXPECT_GT(ReadBar(dialog, 1).rect.top, ReadBar(dialog, 0).rect.bottom - 1);
    // The box is remembered when clicked.
    ::SendMessageW(::GetDlgItem(dialog, IDC_CLOSE_AFTER_UPDATE), BM_CLICK, 0, 0);
    win::RegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kUpdateSettingsKey, KEY_READ), ERROR_SUCCESS);
    auto box = key.ReadRaw(L"CloseUpdateWindow");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->data, std::vector<BYTE>({0, 0, 0, 0}));

    // Finished: Close asks nothing. The place the window was moved to is remembered.
    ::SetWindowPos(dialog, nullptr, 100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitFor([&] {
        RECT rect{};
        ::GetWindowRect(dialog, &rect);
        return rect.left == 100 && rect.top == 80;
    }));
    CloseAndExpectEnd(dialog, false);
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kUpdateSettingsKey, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(key.ReadBinary(L"WindowPlacement").value_or(std::vector<BYTE>{}).size(), 44u);
    auto last = key.ReadBinary(L"LastUpdate");
    ASSERT_TRUE(last && last->size() == 8);
    int64_t stored = 0;
    std::memcpy(&stored, last->data(), 8);
    EXPECT_LE(std::abs(stored - CurrentUnixSeconds()), 60);

    // Within twelve hours a start without "-fs" shows nothing and only creates and deletes the
    // library's instance; "-fs" shows the window anyway.
    auto quiet = app.Start(L"");
    ASSERT_TRUE(ProcessEnds(quiet.get()));
    EXPECT_EQ(ExitCode(quiet.get()), 1u);
    // A run thirteen hours ago no longer holds the window back.
    int64_t earlier = CurrentUnixSeconds() - 13 * 3600;
    key.Close();
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kUpdateSettingsKey, KEY_SET_VALUE), ERROR_SUCCESS);
    key.WriteBinary(L"LastUpdate", &earlier, sizeof(earlier));
    dialog = StartWindow(app, L"");
    ASSERT_NE(dialog, nullptr);
    // The window opens where it was closed.
    RECT reopened{};
    ::GetWindowRect(dialog, &reopened);
    EXPECT_EQ(reopened.left, 100);
    EXPECT_EQ(reopened.top, 80);
    CloseAndExpectEnd(dialog, true);
}

TEST_F(UpdateProcess, DownloadShowsDeterminateAndMarqueeBars) {
    Scenario(L"slow;delay=150");
    UpdateInstallation app(FullLibrary());
    // A logo beside the program is drawn in the window's corner.
    ASSERT_TRUE(kvtest::WriteSolidPng(app.Folder().File(L"Images\\logo.png"), 120, 30,
                                      kvtest::OpaqueArgb(RGB(0x1E, 0x5A, 0xA8))));
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    // Checking a product shows a marquee bar.
    ASSERT_TRUE(WaitFor([&] {
        auto rows = ReadRows(dialog);
        return rows.size() == 3 && rows[1].status == L"Checking for Updates" && ReadBar(dialog, 1).marquee;
    })) << Describe(ReadRows(dialog));
    EXPECT_FALSE(ReadBar(dialog, 0).marquee);
    Screenshot(dialog, L"update-checking.png");
    // Downloading moves a determinate bar; the marquee has stopped.
    ASSERT_TRUE(WaitFor([&] {
        auto rows = ReadRows(dialog);
        Bar bar = ReadBar(dialog, 0);
        return rows.size() == 3 && rows[0].status == L"Downloading Update" && bar.position >= 20 && bar.visible;
    })) << Describe(ReadRows(dialog));
    EXPECT_FALSE(ReadBar(dialog, 0).marquee);
    EXPECT_FALSE(ReadBar(dialog, 1).marquee);
    EXPECT_EQ(ReadBar(dialog, 1).position, 100);
    EXPECT_EQ(ControlText(dialog, IDC_STOP_START), L"Stop");
    auto capture = kvtest::ui::CaptureOtherProcessWindow(dialog);
    ASSERT_TRUE(capture);
    EXPECT_TRUE(kvtest::SavePng(*capture, ScreenshotPath(L"update-downloading.png")));
    // The logo control shows the image at its natural size.
    RECT logo{};
    ::GetWindowRect(::GetDlgItem(dialog, IDC_LOGO), &logo);
    RECT window{};
    ::GetWindowRect(dialog, &window);
    EXPECT_EQ(kvtest::RgbAt(*capture, logo.left - window.left + 5, logo.top - window.top + 5), RGB(0x1E, 0x5A, 0xA8));
    EXPECT_EQ(kvtest::RgbAt(*capture, logo.left - window.left + 125, logo.top - window.top + 5), RGB(0xF5, 0xF5, 0xF5));

    // Closing during a run asks first; no keeps the run going.
    Click(dialog, IDCANCEL);
    HWND question = WaitForDialog(Process(), kUpdateWindowTitle);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(MessageText(question), L"Do you want to quit the Velmora Update?");
    ::PostMessageW(question, WM_COMMAND, IDNO, 0);
    ASSERT_TRUE(WaitFor([&] { return !HasDialog(Process(), kUpdateWindowTitle); }));
    const int before = ReadBar(dialog, 0).position;
    EXPECT_TRUE(WaitFor([&] { return ReadBar(dialog, 0).position > before; })) << before;
    EXPECT_EQ(ControlText(dialog, IDCANCEL), L"Close");
    CloseAndExpectEnd(dialog, true);
}

TEST_F(UpdateProcess, BarsFollowTheRowsWhenTheListScrolls) {
    Scenario(L"many;delay=0");
    UpdateInstallation app(FullLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    const std::vector<std::wstring> fourteen(14, L"No Updates Found");
    ASSERT_TRUE(WaitFor([&] { return RowsAre(dialog, fourteen) && ButtonReads(dialog, L"Start"); }))
        << Describe(ReadRows(dialog));
    HWND list = ::GetDlgItem(dialog, IDC_UPDATE_LIST);
    const int perPage = static_cast<int>(::SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_GT(perPage, 2);
    ASSERT_LT(perPage, 14);
    // Every append scrolled the new row into view: the last rows show, the first ones are scrolled
    // away and so are their bars.
    auto visibleRows = [&] {
        std::vector<int> rows;
        for (int row = 0; row < 14; ++row)
            if (ReadBar(dialog, row).visible) rows.push_back(row);
        return rows;
    };
    ASSERT_TRUE(WaitFor([&] { return ReadBar(dialog, 13).visible && !ReadBar(dialog, 0).visible; }));
    EXPECT_EQ(visibleRows().size(), static_cast<size_t>(perPage));
    // The bars stay clear of the scroll bar.
    RECT listRect{};
    ::GetClientRect(list, &listRect);
    ::MapWindowPoints(list, dialog, reinterpret_cast<POINT*>(&listRect), 2);
    EXPECT_LE(ReadBar(dialog, 13).rect.right, listRect.right);
    Screenshot(dialog, L"update-many.png");
    // Scrolled to the top, the next paint puts the bars back over their rows.
    ::SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE);
    ASSERT_TRUE(WaitFor([&] { return ReadBar(dialog, 0).visible && !ReadBar(dialog, 13).visible; }));
    auto rows = visibleRows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(perPage));
    EXPECT_EQ(rows.front(), 0);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_GT(ReadBar(dialog, rows[i]).rect.top, ReadBar(dialog, rows[i - 1]).rect.top) << i;
    CloseAndExpectEnd(dialog, false);
}

TEST_F(UpdateProcess, CaptionButtonsFromImageFiles) {
    Scenario(L"noupdates;delay=0");
    UpdateInstallation app(FullLibrary());
    // Caption images of one colour each, so each state can be told apart on the screen.
    const struct {
        const wchar_t* name;
        COLORREF colour;
    } images[] = {{L"close.png", RGB(200, 0, 0)},   {L"close_mo.png", RGB(0, 200, 0)},
                  {L"close_md.png", RGB(0, 0, 200)}, {L"min.png", RGB(200, 200, 0)},
                  {L"min_mo.png", RGB(0, 200, 200)}, {L"min_md.png", RGB(200, 0, 200)}};
    for (const auto& image : images)
        ASSERT_TRUE(kvtest::WriteSolidPng(app.Folder().File(std::wstring(L"images\\") + image.name), 14, 12,
                                          kvtest::OpaqueArgb(image.colour)));
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] { return RowsAre(dialog, kAllUpToDate) && ButtonReads(dialog, L"Start"); }));
    // Where the close image is drawn: at the caption's right end.
    auto find = [&](COLORREF colour, POINT& at) {
        auto capture = kvtest::ui::CaptureOtherProcessWindow(dialog);
        if (!capture) return false;
        const int width = static_cast<int>(capture->GetWidth()), height = static_cast<int>(capture->GetHeight());
        for (int y = 0; y < std::min(height, 40); ++y)
            for (int x = width - 1; x >= width / 2; --x)
                if (kvtest::RgbAt(*capture, x, y) == colour) {
                    at = POINT{x, y};
                    return true;
                }
        return false;
    };
    POINT close{}, minimise{};
    ASSERT_TRUE(find(RGB(200, 0, 0), close));
    ASSERT_TRUE(find(RGB(200, 200, 0), minimise));
    EXPECT_LT(minimise.x, close.x);
    EXPECT_EQ(close.y, 4);
    // Hovering shows the mouse-over image; pressing and releasing over it is Close.
    const LPARAM at = MAKELPARAM(close.x - 3, close.y + 3);
    // The real pointer goes there too, so the window's leave tracking agrees with the messages.
    RECT window{};
    ::GetWindowRect(dialog, &window);
    ::SetCursorPos(window.left + close.x - 3, window.top + close.y + 3);
    ::PostMessageW(dialog, WM_MOUSEMOVE, 0, at);
    POINT over{};
    EXPECT_TRUE(WaitFor([&] { return find(RGB(0, 200, 0), over); }, 5000));
    ::PostMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
    POINT pressed{};
    EXPECT_TRUE(WaitFor([&] { return find(RGB(0, 0, 200), pressed); }, 5000));
    ::PostMessageW(dialog, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(ProcessEnds(Process()));
    EXPECT_EQ(ExitCode(Process()), 1u);
}

TEST_F(UpdateProcess, FailedDownloadAndSkippedUpdate) {
    Scenario(L"failed;delay=0");
    UpdateInstallation app(FullLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        return RowsAre(dialog, {L"Update Failed", L"No Updates Found", L"Update Skipped"}) &&
               ButtonReads(dialog, L"Start");
    })) << Describe(ReadRows(dialog));
    // The failed download's bar stays where it stopped.
    Bar failed = ReadBar(dialog, 0);
    EXPECT_TRUE(failed.visible);
    EXPECT_GT(failed.position, 0);
    EXPECT_LT(failed.position, 100);
    Screenshot(dialog, L"update-failed.png");
    CloseAndExpectEnd(dialog, false);
}

TEST_F(UpdateProcess, RebootRequestNoticeThenQuestion) {
    Scenario(L"reboot;close;delay=0");
    UpdateInstallation app(FullLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    HWND notice = WaitForDialog(Process(), kUpdateWindowTitle);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(MessageText(notice),
              L"A reboot is required to complete the update process.  Please save and close your applications and "
              L"restart your computer.");
    ::PostMessageW(notice, WM_COMMAND, IDOK, 0);
    HWND question = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        question = WaitForDialog(Process(), kUpdateWindowTitle, 100);
        return question && question != notice && MessageText(question).find(L"reboot now") != std::wstring::npos;
    }));
    EXPECT_EQ(MessageText(question),
              L"A product has been updated by the Velmora Update System.  A reboot is required to complete the "
              L"update.\r\n\r\nDo you want to reboot now?");
    EXPECT_TRUE(RowsAre(dialog, {L"Update Complete", L"No Updates Found", L"No Updates Found"}))
        << Describe(ReadRows(dialog));
    auto both = kvtest::ui::CaptureScreenOver({dialog, question});
    ASSERT_TRUE(both);
    EXPECT_TRUE(kvtest::SavePng(*both, ScreenshotPath(L"update-reboot.png")));
    // No: no reboot, and the close bit ends the window.
    ::PostMessageW(question, WM_COMMAND, IDNO, 0);
    ASSERT_TRUE(ProcessEnds(Process()));
    EXPECT_EQ(ExitCode(Process()), 1u);
}

TEST_F(UpdateProcess, StopThenStartAgainThenCloseWhileRunning) {
    Scenario(L"slow;delay=40");
    UpdateInstallation app(FullLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        auto rows = ReadRows(dialog);
        return rows.size() == 3 && rows[0].status == L"Downloading Update";
    })) << Describe(ReadRows(dialog));
    Click(dialog, IDC_STOP_START);
    // The run stops at its next report; what was under way is skipped.
    ASSERT_TRUE(WaitFor([&] { return ButtonReads(dialog, L"Start"); }));
    EXPECT_TRUE(RowsAre(dialog, {L"Update Skipped", L"No Updates Found", L"No Updates Found"}))
        << Describe(ReadRows(dialog));
    // Start runs the update again from the beginning.
    Click(dialog, IDC_STOP_START);
    ASSERT_TRUE(WaitFor([&] {
        auto rows = ReadRows(dialog);
        return ButtonReads(dialog, L"Stop") && rows.size() == 3 && rows[0].status == L"Downloading Update";
    })) << Describe(ReadRows(dialog));
    // Close while running: the question, then "Closing..." until the library has stopped.
    CloseAndExpectEnd(dialog, true);
}

TEST_F(UpdateProcess, MissingOrFailingLibraryEndsQuietlyWithExitCodeZero) {
    {
        UpdateInstallation app(L"");
        EXPECT_EQ(app.Run(L"-fs"), 0);
        EXPECT_EQ(app.Run(L""), 0);
    }
    Scenario(L"createfails");
    UpdateInstallation app(FullLibrary());
    EXPECT_EQ(app.Run(L"-fs"), 0);
    // Nothing was shown, so nothing was remembered.
    win::RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kUpdateSettingsKey, KEY_READ) == ERROR_SUCCESS) {
        EXPECT_FALSE(key.ValueExists(L"LastUpdate"));
    }
}

TEST_F(UpdateProcess, LibraryWithoutOptionalExportsStillRuns) {
    Scenario(L"update;delay=0");
    UpdateInstallation app(PartialLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        return RowsAre(dialog, {L"Update Complete", L"No Updates Found", L"No Updates Found"}) &&
               ButtonReads(dialog, L"Start");
    })) << Describe(ReadRows(dialog));
    // Options has nothing to show without the settings export.
    Click(dialog, IDC_OPTIONS);
    EXPECT_FALSE(WaitFor([&] { return HasDialog(Process(), L"Velmora Update Settings"); }, 1000));
    CloseAndExpectEnd(dialog, false);
}

TEST_F(UpdateProcess, OptionsShowsTheLibrarySettings) {
    Scenario(L"noupdates;delay=0");
    UpdateInstallation app(FullLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    // "Start" is also the text before the first run: the rows tell that the run is over.
    ASSERT_TRUE(WaitFor([&] { return RowsAre(dialog, kAllUpToDate) && ButtonReads(dialog, L"Start"); }));
    Click(dialog, IDC_OPTIONS);
    HWND settings = WaitForDialog(Process(), L"Velmora Update Settings");
    ASSERT_NE(settings, nullptr);
    auto both = kvtest::ui::CaptureScreenOver({dialog, settings});
    ASSERT_TRUE(both);
    EXPECT_TRUE(kvtest::SavePng(*both, ScreenshotPath(L"update-options.png")));
    ::PostMessageW(settings, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return !HasDialog(Process(), L"Velmora Update Settings"); }));
    CloseAndExpectEnd(dialog, false);
}

TEST_F(UpdateProcess, HostileReportsChangeNothing) {
    Scenario(L"hostile;delay=0");
    UpdateInstallation app(FullLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    // The run ends as a plain update would: no extra row, no row changed by a bad report, no
    // message box for the unterminated text (it would hold the run up).
    ASSERT_TRUE(WaitFor([&] {
        return RowsAre(dialog, {L"Update Complete", L"No Updates Found", L"No Updates Found"}) &&
               ButtonReads(dialog, L"Start");
    })) << Describe(ReadRows(dialog));
    auto rows = ReadRows(dialog);
    EXPECT_EQ(rows[0].product, L"Kavendor");
    EXPECT_FALSE(HasDialog(Process(), kUpdateWindowTitle));
    EXPECT_FALSE(ReadBar(dialog, 3).exists);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(ReadBar(dialog, row).position, 100) << row;
    // The bogus stop event changed nothing either: Close still ends the window.
    CloseAndExpectEnd(dialog, false);
}

TEST_F(UpdateProcess, LibraryThatCallsBackAfterStopStillCloses) {
    Scenario(L"afterstop;delay=30");
    UpdateInstallation app(FullLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        auto rows = ReadRows(dialog);
        return rows.size() == 3 && rows[0].status == L"Downloading Update";
    }));
    Click(dialog, IDC_STOP_START);
    // Reports keep coming after the stop request, and the window follows them.
    const int at = ReadBar(dialog, 0).position;
    EXPECT_TRUE(WaitFor([&] { return ReadBar(dialog, 0).position > at; })) << at;
    ASSERT_TRUE(WaitFor([&] { return ButtonReads(dialog, L"Start"); }));
    CloseAndExpectEnd(dialog, false);
}

TEST_F(UpdateProcess, LibraryThatNeverCallsBackStillCloses) {
    Scenario(L"silent");
    UpdateInstallation app(FullLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] { return ButtonReads(dialog, L"Stop"); }));
    EXPECT_TRUE(ReadRows(dialog).empty());
    // Stop has nobody to tell; Close asks (the run never finished) and ends at once.
    Click(dialog, IDC_STOP_START);
    EXPECT_EQ(ControlText(dialog, IDC_STOP_START), L"Stop");
    CloseAndExpectEnd(dialog, true);
}

TEST_F(UpdateProcess, LibraryThatNeverStopsStillLetsTheWindowClose) {
    Scenario(L"stuck");
    UpdateInstallation app(FullLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] { return ButtonReads(dialog, L"Stop"); }));
    Click(dialog, IDCANCEL);
    HWND question = WaitForDialog(Process(), kUpdateWindowTitle);
    ASSERT_NE(question, nullptr);
    ::PostMessageW(question, WM_COMMAND, IDYES, 0);
    // Waiting for a stop event that never comes: "Closing..." for a while, then the window ends.
    ASSERT_TRUE(WaitFor([&] { return ControlText(dialog, IDCANCEL) == L"Closing..."; }));
    EXPECT_FALSE(IsControlEnabled(dialog, IDCANCEL));
    ASSERT_TRUE(ProcessEnds(Process(), 60000));
    EXPECT_EQ(ExitCode(Process()), 1u);
}

TEST_F(UpdateProcess, SecondStartActivatesTheFirstAndShutDownEndsIt) {
    Scenario(L"noupdates;delay=150");
    UpdateInstallation app(FullLibrary());
    HWND dialog = StartWindow(app);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] { return ButtonReads(dialog, L"Start") && RowsAre(dialog, kAllUpToDate); }));
    // A second start with no switch starts a new run in the first window and exits.
    EXPECT_EQ(app.Run(L""), 0);
    ASSERT_TRUE(WaitFor([&] { return ButtonReads(dialog, L"Stop"); }));
    ASSERT_TRUE(WaitFor([&] { return ButtonReads(dialog, L"Start") && RowsAre(dialog, kAllUpToDate); }));
    EXPECT_FALSE(ProcessEnds(Process(), 0));
    // "-fs" in any case is a start like any other while one runs.
    EXPECT_EQ(app.Run(L"-FS"), 0);
    ASSERT_TRUE(WaitFor([&] { return ButtonReads(dialog, L"Stop"); }));
    ASSERT_TRUE(WaitFor([&] { return ButtonReads(dialog, L"Start"); }));
    // "-ShutDown" asks the running one to quit.
    EXPECT_EQ(app.Run(L"-shutdown"), 0);
    ASSERT_TRUE(ProcessEnds(Process()));
    EXPECT_EQ(ExitCode(Process()), 1u);
    // With nobody running it does nothing.
    EXPECT_EQ(app.Run(L"-ShutDown"), 0);
}

// ---- the weekly task, against the real scheduler ----

struct TaskState {
    bool exists = false;
    int triggers = 0;
    TASK_TRIGGER trigger{};
    std::wstring application;
    std::wstring folder;
    std::wstring comment;
};

std::wstring TakeText(LPWSTR text) {
    std::wstring copy = text ? text : L"";
    if (text) ::CoTaskMemFree(text);
    return copy;
}

TaskState ReadTask() {
    TaskState state;
    win::ComInit com;
    win::ComPtr<ITaskScheduler> scheduler;
    if (FAILED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                  scheduler.put_void())))
        return state;
    win::ComPtr<ITask> task;
    if (FAILED(scheduler->Activate(kUpdateTaskName, IID_ITask, reinterpret_cast<IUnknown**>(task.put())))) return state;
    state.exists = true;
    WORD count = 0;
    task->GetTriggerCount(&count);
    state.triggers = count;
    win::ComPtr<ITaskTrigger> trigger;
    if (count > 0 && SUCCEEDED(task->GetTrigger(0, trigger.put()))) {
        state.trigger.cbTriggerSize = sizeof(TASK_TRIGGER);
        trigger->GetTrigger(&state.trigger);
    }
    LPWSTR text = nullptr;
    if (SUCCEEDED(task->GetApplicationName(&text))) state.application = TakeText(text);
    text = nullptr;
    if (SUCCEEDED(task->GetWorkingDirectory(&text))) state.folder = TakeText(text);
    text = nullptr;
    if (SUCCEEDED(task->GetComment(&text))) state.comment = TakeText(text);
    return state;
}

TEST_F(UpdateProcess, AddTaskTwiceMakesOneWeeklyTriggerAndDeleteTaskRemovesIt) {
    UpdateInstallation app(FullLibrary());
    Scheduler(L"").DeleteTask(kUpdateTaskName);
    EXPECT_EQ(app.Run(L"-AddTask"), 0);
    EXPECT_EQ(app.Run(L"-AddTask"), 0);
    TaskState task = ReadTask();
    ASSERT_TRUE(task.exists);
    EXPECT_EQ(task.triggers, 1);
    EXPECT_TRUE(win::EqualsNoCase(task.application, app.Exe())) << win::WideToUtf8(task.application);
    EXPECT_TRUE(win::EqualsNoCase(task.folder, app.Folder().Path())) << win::WideToUtf8(task.folder);
    EXPECT_EQ(task.comment, L"Velmora Update");
    SYSTEMTIME today{};
    ::GetLocalTime(&today);
    EXPECT_EQ(task.trigger.TriggerType, TASK_TIME_TRIGGER_WEEKLY);
    EXPECT_EQ(task.trigger.Type.Weekly.WeeksInterval, 1);
    EXPECT_LT(task.trigger.wStartHour, 6);
    EXPECT_LT(task.trigger.wStartMinute, 60);
    const WORD days = task.trigger.Type.Weekly.rgfDaysOfTheWeek;
    EXPECT_TRUE(days != 0 && (days & (days - 1)) == 0 && days < 0x80) << days;
    EXPECT_EQ(task.trigger.wBeginYear, today.wYear);
    EXPECT_EQ(task.trigger.wBeginMonth, today.wMonth);
    EXPECT_EQ(task.trigger.wBeginDay, today.wDay);
    // No window came of it, and nothing was remembered.
    win::RegKey key;
    EXPECT_NE(key.Open(HKEY_CURRENT_USER, kUpdateSettingsKey, KEY_READ), ERROR_SUCCESS);

    EXPECT_EQ(app.Run(L"-DeleteTask"), 0);
    EXPECT_FALSE(ReadTask().exists);
    EXPECT_EQ(app.Run(L"-DeleteTask"), 0);  // nothing to delete
    EXPECT_EQ(app.Run(L"-ADDTASK"), 0);
    task = ReadTask();
    EXPECT_TRUE(task.exists);
    EXPECT_EQ(task.triggers, 1);
    EXPECT_EQ(app.Run(L"-deletetask"), 0);
    EXPECT_FALSE(ReadTask().exists);
    // Two switches together are no switch: the window's way (which the twelve-hour rule allows).
    Scenario(L"noupdates;delay=0");
    HWND dialog = StartWindow(app, L"-AddTask -fs");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(ReadTask().exists);
    ASSERT_TRUE(WaitFor([&] { return RowsAre(dialog, kAllUpToDate) && ButtonReads(dialog, L"Start"); }));
    CloseAndExpectEnd(dialog, false);
}

}  // namespace
