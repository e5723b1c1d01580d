// "Save report…": the file type picks the writer, the dialog's answer gets its ending, a report is
// written whole or not at all, and a failure is told to the user.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/Report.h"
#include "framework/ResourceString.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UiHarness.h"
#include "tests/ui/fixpages/FixPagesHost.h"
#include "ui/ReportSaver.h"
#include "ui/res/FixStringIds.h"
#include "uikit/XMessageBox.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace ui = kvtest::ui;
using kvtest::MakeRecord;

namespace {

struct RecordSet {
    std::vector<std::unique_ptr<CFileExtension>> records;
    ExtensionList list;
    RecordSet() {
        records.push_back(MakeRecord(L".kvok", L"Text", 0));
        records.push_back(MakeRecord(L".kvbad", L"Document", 1));
        records.push_back(MakeRecord(L".kvnew", L"Audio", 16));
        for (auto& record : records) list.push_back(record.get());
    }
};

// A top-level owner for the message boxes of the failures.
struct Owner {
    HWND hwnd = ::CreateWindowExW(0, L"STATIC", L"Kavendor", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ~Owner() { ::DestroyWindow(hwnd); }
};

// Runs `action` and answers its one message box with OK; returns the box's text.
std::wstring AnswerMessageBox(const std::function<void()>& action, DWORD waitMs = ui::kDefaultWaitMs) {
    std::wstring text;
    std::atomic<bool> done{false};
    ui::RunWithDriver<int>(
        [&] {
            action();
            // Pumps until the driver is done: it may still be asking this thread's windows for their texts.
            ui::PumpUntil([&] { return done.load(); }, 4 * ui::kDefaultWaitMs);
            return 0;
        },
        [&](DWORD thread) {
            HWND box = ui::WaitForThreadWindow(thread, L"Kavendor", L"#32770", waitMs);
            if (box) {
                text = ui::GetText(ui::FindChild(box, XMB_IDMESSAGE));
                ui::Click(ui::FindChild(box, IDOK));
                ui::WaitUntil([&] { return !::IsWindow(box); });
            }
            done = true;
        });
    return text;
}

TEST(ReportSaver, TheFileTypePicksTheWriter) {
    RecordSet results;
    kvtest::TempFolder folder;
    Owner owner;
    struct Case {
        const wchar_t* name;
        KVReportFormat format;
        const char* marker;  // something only that form holds
    };
    const Case cases[] = {
        {L"report.txt", KVReportFormat::Text, ".kvbad"},
        {L"report.CSV", KVReportFormat::Csv, ","},
        {L"report.json", KVReportFormat::Json, "\"extensions\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win::WideToUtf8(c.name));
        const std::wstring path = folder.File(c.name);
        ASSERT_TRUE(WriteReportFile(owner.hwnd, path, results.list));
        const std::string bytes = kvtest::ReadFileBytes(path);
        EXPECT_EQ(bytes, BuildReport(results.list, c.format));
        EXPECT_NE(bytes.find(c.marker), std::string::npos);
        for (const char* name : {".kvok", ".kvbad", ".kvnew"}) EXPECT_NE(bytes.find(name), std::string::npos) << name;
        EXPECT_EQ(::GetFileAttributesW((path + L".partial").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // The three forms differ.
    EXPECT_NE(kvtest::ReadFileBytes(folder.File(L"report.txt")), kvtest::ReadFileBytes(folder.File(L"report.CSV")));
    EXPECT_NE(kvtest::ReadFileBytes(folder.File(L"report.CSV")), kvtest::ReadFileBytes(folder.File(L"report.json")));
}

TEST(ReportSaver, TheDialogsAnswerGetsTheEndingOfTheChosenType) {
    EXPECT_EQ(ReportPathFor(L"C:\\r\\scan", 1), L"C:\\r\\scan.txt");
    EXPECT_EQ(ReportPathFor(L"C:\\r\\scan", 2), L"C:\\r\\scan.csv");
    EXPECT_EQ(ReportPathFor(L"C:\\r\\scan", 3), L"C:\\r\\scan.json");
    EXPECT_EQ(ReportPathFor(L"C:\\r\\scan.JSON", 1), L"C:\\r\\scan.JSON");  // a typed ending wins
    EXPECT_EQ(ReportPathFor(L"C:\\r\\scan.v2", 2), L"C:\\r\\scan.v2.csv");
}

TEST(ReportSaver, AFolderThatCannotBeWrittenIsToldAndLeavesNothingBehind) {
    RecordSet results;
    kvtest::TempFolder folder;
    Owner owner;
    // A "folder" that is a file: nothing can be created below it.
    const std::wstring notAFolder = folder.WriteFile(L"plain-file", "x");
    const std::wstring path = notAFolder + L"\\report.txt";
    bool written = true;
    const std::wstring text = AnswerMessageBox([&] { written = WriteReportFile(owner.hwnd, path, results.list); });
    EXPECT_FALSE(written);
    const std::wstring expectedStart =
        win::Format(fw::LoadResString(IDS_REPORT_SAVE_FAILED).c_str(), path.c_str(), L"");
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart) << win::WideToUtf8(text);
    EXPECT_NE(text.find(path), std::wstring::npos);
    EXPECT_EQ(kvtest::ReadFileBytes(notAFolder), "x");
}

TEST(ReportSaver, AFailedWriteKeepsTheEarlierReport) {
    RecordSet results;
    kvtest::TempFolder folder;
    Owner owner;
    const std::wstring path = folder.WriteFile(L"kept.csv", "earlier report");
    // Another program holds the earlier report open and lets nobody replace it, so the new
    // report, written whole beside it, cannot take its place.
    win::UniqueFileHandle held(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    bool written = true;
    const std::wstring text = AnswerMessageBox([&] { written = WriteReportFile(owner.hwnd, path, results.list); });
    EXPECT_FALSE(written);
    EXPECT_FALSE(text.empty());
    held.reset();
    EXPECT_EQ(kvtest::ReadFileBytes(path), "earlier report");
    // Nothing half-written is left beside it.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(folder.File(L"*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    EXPECT_EQ(names, std::vector<std::wstring>{L"kept.csv"});
}

// Fills the standard save dialog's file name (and type) and presses Save, from the driver thread.
void AnswerSaveDialog(DWORD thread, const std::wstring& name, int typeIndex) {
    HWND dialog = ui::WaitForThreadWindow(thread, fw::LoadResString(IDS_REPORT_SAVE_TITLE));
    ASSERT_NE(dialog, nullptr);
    HWND types = ui::FindChild(dialog, 0x470);  // the file type list
    if (types && typeIndex > 0) {
        ::SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(typeIndex - 1), 0);
        // What a choice in the list sends: the selection changes, then it is confirmed.
        for (WORD code : {static_cast<WORD>(CBN_SELCHANGE), static_cast<WORD>(CBN_SELENDOK)})
            ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(0x470, code), reinterpret_cast<LPARAM>(types));
    }
    HWND field = ui::FindChild(dialog, 0x47c);  // the file name box
    if (!field) field = ui::FindChild(dialog, 0x480);
    ASSERT_NE(field, nullptr);
    ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ui::WaitUntil([&] { return !::IsWindow(dialog); });
}

TEST(ReportSaver, TheSaveDialogsChoiceIsWrittenInTheChosenForm) {
    RecordSet results;
    kvtest::TempFolder folder;
    Owner owner;
    struct Case {
        const wchar_t* typed;
        int typeIndex;
        const wchar_t* written;
        KVReportFormat format;
    };
    const Case cases[] = {
        {L"typed.json", 1, L"typed.json", KVReportFormat::Json},
        {L"chosen", 2, L"chosen.csv", KVReportFormat::Csv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win::WideToUtf8(c.typed));
        const std::wstring typed = folder.File(c.typed);
        bool saved = false;
        ui::RunWithDriver<int>([&] { saved = SaveReportAs(owner.hwnd, results.list); return 0; },
                               [&](DWORD thread) { AnswerSaveDialog(thread, typed, c.typeIndex); });
        EXPECT_TRUE(saved);
        EXPECT_EQ(kvtest::ReadFileBytes(folder.File(c.written)), BuildReport(results.list, c.format));
    }
}

}  // namespace
