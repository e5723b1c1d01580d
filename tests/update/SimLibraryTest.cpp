// Scripted runs of the development update library, driven through the binding as the update
// front-end drives it.
#include <gtest/gtest.h>

#include <thread>

#include "tests/update/TorkTestSupport.h"
#include "update/tork3sim/SimResource.h"
#include "update/TorkWrapper.h"
#include "win/RegKey.h"
#include "win/Strings.h"

using torktest::CallbackEvent;
using torktest::CCallbackRecorder;
using torktest::CLibraryEnvironment;

namespace {

using Statuses = std::vector<std::vector<int>>;

// One scripted case: the scenario string handed to the environment, the status history expected
// for each row, and the flags expected in the final TK_CB_FINISHED report.
struct RunCase {
    const wchar_t* scenario;
    Statuses statuses;
    int finishedFlags;
};

TEST(TorkSimulation, ScriptedRunsReportThroughTheCallback) {
    const std::vector<int> upToDate = {1, 2, 3};
    const std::vector<int> updated = {1, 2, 4, 5, 6, 7, 8};
    // Scenario strings are semicolon-separated tokens. Finishing flags combine by bitwise OR, as
    // in the last case, where both reboot and close are expected.
    std::vector<RunCase> cases = {
        {L"noupdates;delay=0", {upToDate, upToDate, upToDate}, 0},
        {L"update;delay=0", {updated, upToDate, upToDate}, 0},
        {L"failed;delay=0", {{1, 2, 4, 5, 9}, upToDate, {1, 2, 4, 10}}, 0},
        {L"reboot;delay=0", {updated, upToDate, upToDate}, TK_FINISHED_REBOOT},
        {L"update;close;delay=0", {updated, upToDate, upToDate}, TK_FINISHED_CLOSE},
        {L"offline;delay=0", {{1, 2, 11}, {1, 2, 11}, {1, 2, 11}}, 0},
        {L"slow;reboot;close;delay=0", {updated, upToDate, upToDate}, TK_FINISHED_REBOOT | TK_FINISHED_CLOSE},
    };
    for (const auto& c : cases) {
        // Tags every failure inside this iteration with the scenario text, so the failing case can
        // be told apart.
        SCOPED_TRACE(win::WideToUtf8(c.scenario));
        // Declared before the wrapper so it is destroyed after it, since locals are destroyed in
        // reverse order; the library is therefore unloaded while the scenario is still set.
        CLibraryEnvironment environment(c.scenario);
        CTorkWrapper library;
        ASSERT_TRUE(library.Load(torktest::FullLibrary()));
        ASSERT_EQ(library.TKCreate(), 0);
        CCallbackRecorder recorder;
        TKCallbackRecord record = recorder.Record();
        // TKDoAllUpdates only starts the run and the reports arrive through the callback, so
        // WaitUntilStopped must return true before the events are read.
        ASSERT_EQ(library.TKDoAllUpdates(&record), 0);
        ASSERT_TRUE(recorder.WaitUntilStopped());
        std::vector<CallbackEvent> events = recorder.Events();

        // Three events are the minimum for the stop, delete-row and finished checks below; ASSERT
        // keeps the indexing in range.
        ASSERT_GE(events.size(), 3u);
        // The stop event first, in the caller's thread; then the rows are cleared.
        EXPECT_EQ(events[0].code, TK_CB_STOP_EVENT);
        EXPECT_EQ(events[0].threadId, ::GetCurrentThreadId());
        EXPECT_EQ(events[1].code, TK_CB_DELETE_ROW);
        EXPECT_EQ(events[1].value, TK_ROW_ALL);
        // Completion is the last report.
        EXPECT_EQ(events.back().code, TK_CB_FINISHED);
        EXPECT_EQ(events.back().value, c.finishedFlags);
        // Compared as a whole, so an extra or missing status on any row fails the case.
        EXPECT_EQ(recorder.StatusesByRow(), c.statuses);

        std::vector<std::wstring> products;
        bool indeterminate = false;
        // Starting at -1 lets a first report of 0 count as rising; downloadRises stays true when
        // no download report appears at all.
        int lastDownload = -1;
        bool downloadRises = true;
        for (const auto& event : events) {
            // Only rows added with TK_ROW_APPEND contribute names, so the list records the order
            // in which rows were created.
            if (event.code == TK_CB_ROW && event.row == TK_ROW_APPEND) products.push_back(event.product);
            if (event.code == TK_CB_ROW && event.progress == TK_PROGRESS_INDETERMINATE) indeterminate = true;
            // Only non-negative progress on the row addressed as TK_ROW_LAST_DOWNLOADING counts.
            // Each value must exceed the previous one and stay at or below 100: for example 10,
            // 40, 100 passes, while 40, 40 fails.
            if (event.code == TK_CB_ROW && event.row == TK_ROW_LAST_DOWNLOADING && event.progress >= 0) {
                downloadRises = downloadRises && event.progress > lastDownload && event.progress <= 100;
                lastDownload = event.progress;
            }
        }
        EXPECT_EQ(products, (std::vector<std::wstring>{L"Kavendor", L"Velmora Update", L"Velmora Toolbox"}));
        EXPECT_TRUE(indeterminate);
        EXPECT_TRUE(downloadRises);
        // The download must reach 100 only when the first row's history ends in
        // TK_STATUS_COMPLETE; runs ending otherwise may stop short.
        if (c.statuses[0].back() == TK_STATUS_COMPLETE) {
            EXPECT_EQ(lastDownload, 100);
        }
        // A second run of the same instance starts afresh.
        CCallbackRecorder again;
        TKCallbackRecord againRecord = again.Record();
        ASSERT_EQ(library.TKDoAllUpdates(&againRecord), 0);
        ASSERT_TRUE(again.WaitUntilStopped());
        EXPECT_EQ(again.StatusesByRow(), c.statuses);
    }
}

// Stops a slow run from inside the callback once the last-downloading row reports at least 10, and
// checks that exactly two reports follow it.
TEST(TorkSimulation, ACallbackAnsweringOneStopsTheRun) {
    CLibraryEnvironment environment(L"slow;delay=0");
    CTorkWrapper library;
    ASSERT_TRUE(library.Load(torktest::FullLibrary()));
    ASSERT_EQ(library.TKCreate(), 0);
    CCallbackRecorder recorder;
    // The predicate decides on which report the recorder asks for the stop. The same predicate is
    // reused below to locate that report in the recorded list.
    recorder.m_pfnStopWhen = [](const CallbackEvent& event) {
        return event.code == TK_CB_ROW && event.row == TK_ROW_LAST_DOWNLOADING && event.progress >= 10;
    };
    TKCallbackRecord record = recorder.Record();
    ASSERT_EQ(library.TKDoAllUpdates(&record), 0);
    ASSERT_TRUE(recorder.WaitUntilStopped());

    std::vector<CallbackEvent> events = recorder.Events();
    size_t stopAt = 0;
    while (stopAt < events.size() && !recorder.m_pfnStopWhen(events[stopAt])) ++stopAt;
    ASSERT_LT(stopAt, events.size());
    // After the request: only the unfinished download marked as skipped, then completion.
    ASSERT_EQ(events.size(), stopAt + 3);
    EXPECT_EQ(events[stopAt + 1].code, TK_CB_ROW);
    EXPECT_EQ(events[stopAt + 1].row, 0);
    EXPECT_EQ(events[stopAt + 1].status, TK_STATUS_SKIPPED);
    EXPECT_EQ(events[stopAt + 2].code, TK_CB_FINISHED);
    EXPECT_EQ(events[stopAt + 2].value, 0);
    EXPECT_EQ(recorder.StatusesByRow(), (Statuses{{1, 2, 4, 5, 10}, {1, 2, 3}, {1, 2, 3}}));
}

// Covers rejection before TKCreate and of bad records, refusal of an overlapping start with code
// 3, and teardown by Unload with no finish report.
TEST(TorkSimulation, OneRunAtATimeAndArgumentsAreChecked) {
    CLibraryEnvironment environment(L"slow;delay=10000");
    CTorkWrapper library;
    ASSERT_TRUE(library.Load(torktest::FullLibrary()));
    // Without an instance there is nothing to run.
    CCallbackRecorder recorder;
    TKCallbackRecord record = recorder.Record();
    // No TKCreate has run yet, so the call must fail before anything reaches the recorder.
    EXPECT_NE(library.TKDoAllUpdates(&record), 0);
    ASSERT_EQ(library.TKCreate(), 0);
    EXPECT_NE(library.TKDoAllUpdates(nullptr), 0);
    // A record with both members null is refused like a null pointer.
    TKCallbackRecord empty{nullptr, nullptr};
    EXPECT_NE(library.TKDoAllUpdates(&empty), 0);
    // None of the refused calls may have reached the callback.
    EXPECT_TRUE(recorder.Events().empty());

    // The first run waits ten seconds between steps; a second start meanwhile is refused.
    ASSERT_EQ(library.TKDoAllUpdates(&record), 0);
    // delay=10000 keeps the first run paused, so this second start overlaps it and is refused with
    // the specific code 3.
    EXPECT_EQ(library.TKDoAllUpdates(&record), 3);
    // Deleting the instance ends the run without further reports and without waiting for it.
    library.Unload();
    std::vector<CallbackEvent> events = recorder.Events();
    // The stop event arrives when the run starts, so the list is non-empty even though the run was
    // cut short.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].code, TK_CB_STOP_EVENT);
    for (const auto& event : events) EXPECT_NE(event.code, TK_CB_FINISHED);
}

// In the createfails scenario TKCreate reports failure and the wrapper keeps no instance pointer.
TEST(TorkSimulation, CreateCanBeScriptedToFail) {
    CLibraryEnvironment environment(L"createfails");
    CTorkWrapper library;
    ASSERT_TRUE(library.Load(torktest::FullLibrary()));
    EXPECT_NE(library.TKCreate(), 0);
    EXPECT_EQ(library.Instance(), nullptr);
}

// Plays the settings dialog: picks a scenario, ticks the close box, types a pause, presses OK.
std::thread FillSettings(const wchar_t* scenario) {
    // Taken here, in the caller's thread, because the dialog to find is the one shown by the
    // thread that later calls TKShowUpdatesSettingsDialog.
    DWORD threadId = ::GetCurrentThreadId();
    // Copied so the lambda owns the text by value and does not depend on the caller's pointer.
    std::wstring name = scenario;
    return std::thread([=] {
        ULONGLONG start = ::GetTickCount64();
        // Polls every 20 ms for up to 60 seconds; if the dialog never appears, the thread ends
        // without acting.
        while (::GetTickCount64() - start < 60000) {
            HWND dialog = torktest::FindThreadWindow(threadId, L"Velmora Update Settings");
            if (dialog) {
                HWND combo = ::GetDlgItem(dialog, IDC_SIM_SCENARIO);
                // A start index of -1 searches the whole list. The found index goes straight to
                // CB_SETCURSEL.
                LRESULT index = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                               reinterpret_cast<LPARAM>(name.c_str()));
                ::SendMessageW(combo, CB_SETCURSEL, index, 0);
                ::SendMessageW(::GetDlgItem(dialog, IDC_SIM_CLOSE), BM_CLICK, 0, 0);
                ::SetDlgItemTextW(dialog, IDC_SIM_DELAY, L"0");
                ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
                return;
            }
            ::Sleep(20);
        }
    });
}

// The dialog stores the picked entry, the ticked close box and the typed pause together under
// SimScenario. A run must then honour that value, and a scenario set in the environment must
// override it.
TEST(TorkSimulation, SettingsDialogChoosesTheRunThroughTheRegistry) {
    CLibraryEnvironment environment(L"");
    CTorkWrapper library;
    ASSERT_TRUE(library.Load(torktest::FullLibrary()));
    ASSERT_EQ(library.TKCreate(), 0);
    std::thread player = FillSettings(L"reboot");
    // Blocks in this thread's dialog loop until the player thread presses OK.
    EXPECT_EQ(library.TKShowUpdatesSettingsDialog(nullptr), IDOK);
    player.join();
    win::RegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, environment.SettingsKey(), KEY_READ), ERROR_SUCCESS);
    // value_or turns an absent value into a marker string, so the failure message shows that
    // nothing was stored.
    EXPECT_EQ(key.ReadString(L"SimScenario").value_or(L"<absent>"), L"reboot;close;delay=0");

    CCallbackRecorder recorder;
    TKCallbackRecord record = recorder.Record();
    ASSERT_EQ(library.TKDoAllUpdates(&record), 0);
    ASSERT_TRUE(recorder.WaitUntilStopped());
    ASSERT_FALSE(recorder.Events().empty());
    EXPECT_EQ(recorder.Events().back().value, TK_FINISHED_REBOOT | TK_FINISHED_CLOSE);

    // The environment, when set, wins over the registry.
    environment.SetScenario(L"offline;delay=0");
    CCallbackRecorder offline;
    TKCallbackRecord offlineRecord = offline.Record();
    ASSERT_EQ(library.TKDoAllUpdates(&offlineRecord), 0);
    ASSERT_TRUE(offline.WaitUntilStopped());
    EXPECT_EQ(offline.StatusesByRow(), (Statuses{{1, 2, 11}, {1, 2, 11}, {1, 2, 11}}));
}

// Writes malformed SimScenario values and checks the finishing flags each run reports. The cases
// are an overflowing delay, 100000 separators before close, an unknown token among valid ones, and
// non-REG_SZ types, which are expected to yield no flags.
TEST(TorkSimulation, SettingsDataOfAnyShapeIsReadSafely) {
    CLibraryEnvironment environment(L"");
    // The registry type and raw text to write, and the finishing flags expected afterwards.
    struct Stored {
        DWORD type;
        std::wstring text;
        int finishedFlags;
    };
    std::vector<Stored> stored = {
        {REG_SZ, L"reboot;delay=99999999999999999999", TK_FINISHED_REBOOT},
        {REG_SZ, std::wstring(100000, L';') + L"close", 0},
        {REG_SZ, L"nonsense;close;delay=0", TK_FINISHED_CLOSE},
        {REG_BINARY, L"reboot;delay=0", 0},
        {REG_MULTI_SZ, L"reboot;delay=0", 0},
    };
    for (const auto& s : stored) {
        win::RegKey key;
        ASSERT_EQ(key.Create(HKEY_CURRENT_USER, environment.SettingsKey(), KEY_WRITE), ERROR_SUCCESS);
        // The size is in bytes and covers the wide text without its terminator: "reboot;delay=0"
        // has 14 characters, so 28 bytes are written.
        ASSERT_EQ(key.WriteRaw(L"SimScenario", s.type, s.text.c_str(), static_cast<DWORD>(s.text.size() * 2)),
                  ERROR_SUCCESS);
        CTorkWrapper library;
        ASSERT_TRUE(library.Load(torktest::FullLibrary()));
        ASSERT_EQ(library.TKCreate(), 0);
        CCallbackRecorder recorder;
        TKCallbackRecord record = recorder.Record();
        ASSERT_EQ(library.TKDoAllUpdates(&record), 0);
        // A pause that could not be read stays at its default, so this run takes a moment.
        ASSERT_TRUE(recorder.WaitUntilStopped());
        ASSERT_FALSE(recorder.Events().empty());
        // Only the first 40 characters appear in the message, which keeps the 100000-separator
        // case readable.
        EXPECT_EQ(recorder.Events().back().value, s.finishedFlags) << win::WideToUtf8(s.text.substr(0, 40));
    }
}

// Reads the library's window while it runs and closes it once the run has finished.
TEST(TorkSimulation, LibraryWindowShowsTheRunAndClosesOnRequest) {
    CLibraryEnvironment environment(L"failed;delay=0");
    CTorkWrapper library;
    ASSERT_TRUE(library.Load(torktest::FullLibrary()));
    // This thread runs DoAllUpdatesWithLibraryWindow below, so the window is looked for among its
    // windows.
    DWORD threadId = ::GetCurrentThreadId();
    std::vector<std::wstring> lines;
    std::thread player([&] {
        ULONGLONG start = ::GetTickCount64();
        while (::GetTickCount64() - start < 60000) {
            HWND window = torktest::FindThreadWindow(threadId, L"Velmora Update");
            wchar_t button[32] = {};
            if (window) ::GetDlgItemTextW(window, IDCANCEL, button, 32);
            // The cancel button reading Close marks the end of the run; the list is read only
            // then.
            if (window && std::wstring(button) == L"Close") {
                HWND list = ::GetDlgItem(window, IDC_SIM_LIST);
                LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
                for (LRESULT i = 0; i < count; ++i) {
                    wchar_t text[256] = {};
                    // Only lines shorter than 256 characters fit the buffer with their terminator;
                    // longer ones are recorded as empty strings.
                    if (::SendMessageW(list, LB_GETTEXTLEN, i, 0) < 256)
                        ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
                    lines.push_back(text);
                }
                ::SendMessageW(::GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
                return;
            }
            ::Sleep(20);
        }
    });
    // Blocks until the player clicks Close. lines is written only by the player and read only
    // after join.
    EXPECT_EQ(library.DoAllUpdatesWithLibraryWindow(), 0);
    player.join();
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"Kavendor: Update Failed", L"Velmora Update: No Updates Found",
                                                L"Velmora Toolbox: Update Skipped"}));
}

}  // namespace
