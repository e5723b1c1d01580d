// The front-end's checks of callback data, its settings values and its weekly trigger.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/RegistrySandbox.h"
#include "update/UpdateReport.h"
#include "update/UpdateSettings.h"
#include "update/UpdateTask.h"

namespace {

// Lets codes whose data is a plain value rather than a pointer (finish flags, a row to delete, an
// event handle) be fed as the `void*` the reader takes.
void* AsData(INT_PTR value) { return reinterpret_cast<void*>(value); }

TEST(UpdateReport, RowRecordsOutsideTheProtocolChangeNothing) {
    struct Case {
        int row, status, progress;
        bool accepted;
    };
    // The first five cases use forms the reader must accept: a plain index, the append and "last
    // downloading/installing" references, and the unchanged and indeterminate progress values. The
    // rest each break one range.
    const Case cases[] = {
        {0, TK_STATUS_DOWNLOADING, 40, true},
        {TK_ROW_APPEND, TK_STATUS_WAITING_TO_CHECK, 0, true},
        {TK_ROW_LAST_DOWNLOADING, TK_STATUS_UNCHANGED, TK_PROGRESS_UNCHANGED, true},
        {TK_ROW_LAST_INSTALLING, TK_STATUS_COMPLETE, 100, true},
        {2, TK_STATUS_CHECKING, TK_PROGRESS_INDETERMINATE, true},
        {-4, TK_STATUS_FAILED, 0, false},         // no such reference
        {0, TK_STATUS_FAILED, -3, false},         // progress below -2
        {0, TK_STATUS_FAILED, -100000, false},
        {0, TK_STATUS_FAILED, 101, false},        // beyond the bar
        {0, 12, 0, false},                        // unknown status
        {0, -1, 0, false},
    };
    for (const Case& c : cases) {
        TKRowRecord record{c.row, L"Kavendor", c.status, c.progress};
        // A fresh report for each case, so fields left by an earlier case cannot make a check
        // pass.
        UpdateReport report;
        EXPECT_EQ(ReadUpdateReport(TK_CB_ROW, &record, report), c.accepted)
            << c.row << " " << c.status << " " << c.progress;
        if (c.accepted) {
            EXPECT_EQ(report.nRow, c.row);
            EXPECT_EQ(report.nStatus, c.status);
            EXPECT_EQ(report.nProgress, c.progress);
            // The product name is read only for an appended row.
            EXPECT_EQ(report.strText, c.row == TK_ROW_APPEND ? L"Kavendor" : L"");
        }
    }
    // A null record is refused, not read.
    UpdateReport report;
    EXPECT_FALSE(ReadUpdateReport(TK_CB_ROW, nullptr, report));
}

// With a buffer of exactly TK_MAX_PRODUCT_CHARS characters and the terminator in the last slot,
// TK_MAX_PRODUCT_CHARS - 1 characters is the longest name the reader accepts.
TEST(UpdateReport, TextsMustEndWithinTheirLimit) {
    // Exactly the limit without a terminator: refused without reading past the buffer.
    std::vector<wchar_t> product(TK_MAX_PRODUCT_CHARS, L'P');
    TKRowRecord append{TK_ROW_APPEND, product.data(), TK_STATUS_CHECKING, 0};
    UpdateReport report;
    EXPECT_FALSE(ReadUpdateReport(TK_CB_ROW, &append, report));
    product.back() = L'\0';
    ASSERT_TRUE(ReadUpdateReport(TK_CB_ROW, &append, report));
    EXPECT_EQ(report.strText.size(), static_cast<size_t>(TK_MAX_PRODUCT_CHARS - 1));
    // A row that is not appended never has its name read, however long.
    std::vector<wchar_t> longName(TK_MAX_PRODUCT_CHARS, L'Q');
    // Row 1 is an update of an existing row, so the long unterminated name is never touched and
    // the record still passes.
    TKRowRecord update{1, longName.data(), TK_STATUS_CHECKING, 0};
    EXPECT_TRUE(ReadUpdateReport(TK_CB_ROW, &update, report));
    // Appending with no name gives an empty one.
    TKRowRecord unnamed{TK_ROW_APPEND, nullptr, TK_STATUS_CHECKING, 0};
    ASSERT_TRUE(ReadUpdateReport(TK_CB_ROW, &unnamed, report));
    EXPECT_EQ(report.strText, L"");

    // Messages follow the same rule with their own limit, TK_MAX_MESSAGE_CHARS, and a null message
    // is refused.
    std::vector<wchar_t> message(TK_MAX_MESSAGE_CHARS, L'M');
    EXPECT_FALSE(ReadUpdateReport(TK_CB_MESSAGE, message.data(), report));
    message.back() = L'\0';
    EXPECT_TRUE(ReadUpdateReport(TK_CB_MESSAGE, message.data(), report));
    EXPECT_FALSE(ReadUpdateReport(TK_CB_MESSAGE, nullptr, report));
}

TEST(UpdateReport, OtherCodesAndValues) {
    UpdateReport report;
    // None of these codes is one the reader knows, so each is refused whatever its data.
    for (int code : {0, 3, 7, -1, 1000}) EXPECT_FALSE(ReadUpdateReport(code, AsData(1), report)) << code;
    // The flags are kept as given: the test expects 3 for the two flags together.
    ASSERT_TRUE(ReadUpdateReport(TK_CB_FINISHED, AsData(TK_FINISHED_CLOSE | TK_FINISHED_REBOOT), report));
    EXPECT_EQ(report.nValue, 3);
    ASSERT_TRUE(ReadUpdateReport(TK_CB_DELETE_ROW, AsData(TK_ROW_ALL), report));
    EXPECT_EQ(report.nValue, TK_ROW_ALL);
    ASSERT_TRUE(ReadUpdateReport(TK_CB_DELETE_ROW, AsData(4), report));
    EXPECT_EQ(report.nValue, 4);
    // TK_ROW_ALL is accepted as a row to delete, but -2 is not.
    EXPECT_FALSE(ReadUpdateReport(TK_CB_DELETE_ROW, AsData(-2), report));
    EXPECT_FALSE(ReadUpdateReport(TK_CB_STOP_EVENT, nullptr, report));
    // The handle is only stored, never waited on, so any non-null value serves here.
    ASSERT_TRUE(ReadUpdateReport(TK_CB_STOP_EVENT, AsData(0x40), report));
    EXPECT_EQ(report.hEvent, AsData(0x40));
#ifdef _WIN64
    // Data wider than 32 bits is no row and no flag set.
    EXPECT_FALSE(ReadUpdateReport(TK_CB_DELETE_ROW, AsData(INT_PTR(1) << 40), report));
    EXPECT_FALSE(ReadUpdateReport(TK_CB_FINISHED, AsData(INT_PTR(1) << 40), report));
#endif
}

// Status texts run from 1 to 11; 0 and 12 give null, so callers must check before using the text.
TEST(UpdateReport, StatusTexts) {
    EXPECT_STREQ(UpdateStatusText(1), L"Waiting to Check for Updates");
    EXPECT_STREQ(UpdateStatusText(6), L"Updated Downloaded, Waiting to Install");
    EXPECT_STREQ(UpdateStatusText(11), L"No Internet Connection");
    EXPECT_EQ(UpdateStatusText(0), nullptr);
    EXPECT_EQ(UpdateStatusText(12), nullptr);
}

// Points CUpdateSettings at a key under the sandbox's path, so each test starts with nothing
// stored there.
class UpdateSettingsTest : public testing::Test {
protected:
    std::wstring Key() const { return m_sandbox.Path() + L"\\User\\Tork3\\Settings"; }
    // A new settings object for each call, so what one call wrote is seen by the next only through
    // the registry.
    CUpdateSettings Settings() const { return CUpdateSettings(HKEY_CURRENT_USER, Key()); }
    void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
        kvtest::RegistrySandbox::SetRaw(HKEY_CURRENT_USER, Key(), name, type, data, bytes);
    }
    kvtest::RegistrySandbox m_sandbox;
};

TEST_F(UpdateSettingsTest, TwelveHourRule) {
    // A fixed "now" makes each case an exact number of seconds away.
    const int64_t now = 1'800'000'000;
    // No key, no value: the window shows.
    EXPECT_TRUE(Settings().ShouldShowWindow(now));
    struct Case {
        int64_t stored;
        bool shows;
    };
    // The window is held back only while the stored time lies within 43200 seconds (twelve hours)
    // on either side of now. For example, now - 43200 hides it, while now - 43201 and now + 43201
    // show it.
    const Case cases[] = {
        {now - 43200, false},      // exactly twelve hours: not yet
        {now - 43201, true},
        {now - 60, false},
        {now, false},
        {now + 3600, false},       // a little ahead (clock adjusted): as recent
        {now + 43201, true},       // far ahead: the clock was put back; never hide for good
        {0, true},
    };
    for (const Case& c : cases) {
        // LastUpdate is the 8 raw bytes of the 64-bit time as REG_BINARY.
        SetRaw(L"LastUpdate", REG_BINARY, &c.stored, sizeof(c.stored));
        EXPECT_EQ(Settings().ShouldShowWindow(now), c.shows) << c.stored - now;
    }
    // A value of another type or size cannot hide the window.
    DWORD small = 5;
    SetRaw(L"LastUpdate", REG_BINARY, &small, sizeof(small));
    EXPECT_TRUE(Settings().ShouldShowWindow(now));
    // Even the right time with the right size counts for nothing unless its type is REG_BINARY.
    SetRaw(L"LastUpdate", REG_QWORD, &now, sizeof(now));
    EXPECT_TRUE(Settings().ShouldShowWindow(now));
}

TEST_F(UpdateSettingsTest, CloseBoxAndPlacement) {
    // With nothing stored, the close box defaults to checked and there is no placement.
    EXPECT_TRUE(Settings().ReadCloseUpdateWindow());
    EXPECT_FALSE(Settings().ReadWindowPlacement());
    Settings().WriteCloseUpdateWindow(false);
    EXPECT_FALSE(Settings().ReadCloseUpdateWindow());
    Settings().WriteCloseUpdateWindow(true);
    EXPECT_TRUE(Settings().ReadCloseUpdateWindow());

    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    placement.rcNormalPosition = RECT{120, 80, 600, 420};
    // SaveOnClose stores both the placement and the time passed, which then drives the twelve-hour
    // rule checked below.
    Settings().SaveOnClose(placement, 1'700'000'000);
    auto read = Settings().ReadWindowPlacement();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rcNormalPosition.left, 120);
    EXPECT_EQ(read->rcNormalPosition.top, 80);
    EXPECT_FALSE(Settings().ShouldShowWindow(1'700'000'000 + 100));
    EXPECT_TRUE(Settings().ShouldShowWindow(1'700'000'000 + 43201));
    win::RegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, Key(), KEY_READ), ERROR_SUCCESS);
    // 44 bytes is a whole WINDOWPLACEMENT; the close box is stored as a 4-byte value.
    EXPECT_EQ(key.ReadBinary(L"WindowPlacement")->size(), 44u);
    EXPECT_EQ(key.ReadBinary(L"LastUpdate")->size(), 8u);
    EXPECT_EQ(key.ReadBinary(L"CloseUpdateWindow")->size(), 4u);

    // A placement of the wrong size, or one that claims another length, is not used.
    SetRaw(L"WindowPlacement", REG_BINARY, &placement, 40);
    EXPECT_FALSE(Settings().ReadWindowPlacement());
    placement.length = 12;
    SetRaw(L"WindowPlacement", REG_BINARY, &placement, sizeof(placement));
    EXPECT_FALSE(Settings().ReadWindowPlacement());
}

// Stands in for a random source: it hands out the three values in turn, cycling, and the index is
// reset before each case.
int g_randomValues[3];
int g_randomIndex = 0;
int ScriptedRandom() { return g_randomValues[g_randomIndex++ % 3]; }

TEST(UpdateTrigger, RandomWeeklyRunInTheNightHours) {
    SYSTEMTIME today{};
    today.wYear = 2026;
    today.wMonth = 12;
    today.wDay = 12;
    struct Case {
        int hour, minute, day;
        WORD expectHour, expectMinute, expectDays;
    };
    // The values are drawn in the order hour, minute, day, and are reduced as hour % 6, minute %
    // 60 and the day bit 1 << (day % 7). So {6, 60, 7} wraps to 00:00 on Sunday. 32767 gives hour
    // 1, minute 7 and day 0, which is Sunday.
    const Case cases[] = {{0, 0, 0, 0, 0, TASK_SUNDAY},
                          {5, 59, 6, 5, 59, TASK_SATURDAY},
                          {6, 60, 7, 0, 0, TASK_SUNDAY},
                          {32767, 32767, 32767, 32767 % 6, 32767 % 60, static_cast<WORD>(1u << (32767 % 7))}};
    for (const Case& c : cases) {
        g_randomValues[0] = c.hour;
        g_randomValues[1] = c.minute;
        g_randomValues[2] = c.day;
        g_randomIndex = 0;
        TASK_TRIGGER trigger = MakeUpdateTrigger(today, &ScriptedRandom);
        // 48 is sizeof(TASK_TRIGGER), as the scheduler requires in that field.
        EXPECT_EQ(trigger.cbTriggerSize, 48);
        // The trigger begins on the day passed in, not on the day the test runs.
        EXPECT_EQ(trigger.wBeginYear, 2026);
        EXPECT_EQ(trigger.wBeginMonth, 12);
        EXPECT_EQ(trigger.wBeginDay, 12);
        EXPECT_EQ(trigger.TriggerType, TASK_TIME_TRIGGER_WEEKLY);
        EXPECT_EQ(trigger.Type.Weekly.WeeksInterval, 1);
        EXPECT_EQ(trigger.wStartHour, c.expectHour);
        EXPECT_EQ(trigger.wStartMinute, c.expectMinute);
        EXPECT_EQ(trigger.Type.Weekly.rgfDaysOfTheWeek, c.expectDays);
    }
}

}  // namespace
