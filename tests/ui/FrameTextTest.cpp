// What the frame and the home page make of texts from the user and from other processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ui/HomePage.h"
#include "ui/MainFrame.h"
#include "ui/res/FrameStringIds.h"
#include "ui/ScanResultsPage.h"

namespace {

// Blanks around the text are trimmed, a missing leading dot is added, and only the last extension
// of the last path element is kept with its case, e.g. "report.final.doc" gives ".doc" and "txt"
// gives ".txt".
TEST(HomePageFilter, TakesTheExtensionOfWhatWasTypedOrDropped) {
    const struct {
        const wchar_t* text;
        const wchar_t* filter;
    } cases[] = {
        {L"", L""},
        {L"   ", L""},
        {L"  mp3  ", L".mp3"},
        {L"txt", L".txt"},
        {L".txt", L".txt"},
        {L"report.final.doc", L".doc"},
        {L"C:\\Users\\me\\My.Files\\song.FLAC", L".FLAC"},
        // No extension in the last path element: the whole dotted text, which the engine refuses.
        {L"C:\\data.d\\README", L".C:\\data.d\\README"},
    };
    for (const auto& c : cases) EXPECT_EQ(CHomePage::FilterFromText(c.text), c.filter) << c.text;
}

// The struct points into `text`'s buffer and claims `bytes` of it, so the string must outlive it;
// a count below the buffer's size lets a case drop the terminator or split a character.
COPYDATASTRUCT Block(const std::wstring& text, DWORD bytes) {
    return COPYDATASTRUCT{0, bytes, const_cast<wchar_t*>(text.c_str())};
}

TEST(MainFrameCopyData, AcceptsOnlyWholeTerminatedTextsOfSensibleLength) {
    const std::wstring txt = L".txt";
    // The byte count of ".txt" with its terminator: (4 + 1) * 2 = 10.
    const DWORD whole = static_cast<DWORD>((txt.size() + 1) * sizeof(wchar_t));
    std::wstring text;

    COPYDATASTRUCT good = Block(txt, whole);
    ASSERT_TRUE(CMainFrame::ReadCopyDataText(&good, text));
    EXPECT_EQ(text, L".txt");
    // Bytes after the terminator are not part of the text.
    const std::wstring padded(L".txt\0garbage", 12);
    COPYDATASTRUCT trailing = Block(padded, static_cast<DWORD>(padded.size() * sizeof(wchar_t)));
    ASSERT_TRUE(CMainFrame::ReadCopyDataText(&trailing, text));
    EXPECT_EQ(text, L".txt");
    // "C:\" plus MAX_PATH - 3 letters makes MAX_PATH characters, the longest accepted; tooLong
    // below adds one more.
    const std::wstring path = L"C:\\" + std::wstring(MAX_PATH - 3, L'a');
    COPYDATASTRUCT longest = Block(path, static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    EXPECT_TRUE(CMainFrame::ReadCopyDataText(&longest, text));

    const std::wstring tooLong = path + L"b";
    const std::wstring control = L".t\txt";
    const std::wstring del = L".t\x7Fxt";
    // "odd byte count" claims 9 bytes, not a whole number of wchar_t; "unterminated" claims 8,
    // which stops before the terminator.
    const struct {
        const char* label;
        COPYDATASTRUCT data;
    } refused[] = {
        {"unterminated", Block(txt, static_cast<DWORD>(txt.size() * sizeof(wchar_t)))},
        {"odd byte count", Block(txt, whole - 1)},
        {"one byte", Block(txt, 1)},
        {"empty", Block(txt, 0)},
        {"no data", COPYDATASTRUCT{0, whole, nullptr}},
        {"longer than a path", Block(tooLong, static_cast<DWORD>((tooLong.size() + 1) * sizeof(wchar_t)))},
        {"control character", Block(control, static_cast<DWORD>((control.size() + 1) * sizeof(wchar_t)))},
        {"delete character", Block(del, static_cast<DWORD>((del.size() + 1) * sizeof(wchar_t)))},
    };
    for (const auto& r : refused) {
        // Reset before each case, to show that a refused block leaves the output as it was.
        text = L"unchanged";
        EXPECT_FALSE(CMainFrame::ReadCopyDataText(&r.data, text)) << r.label;
        EXPECT_EQ(text, L"unchanged") << r.label;
    }
    EXPECT_FALSE(CMainFrame::ReadCopyDataText(nullptr, text));
}

// Flags 1 and 2 share the association texts and 4 and 8 the open-with texts; 5 = 4 + 1 and 17 = 16
// + 1 combine flags of different texts and read as multiple problems.
TEST(ScanResultsStatus, EachStatusHasItsTextsAndSeveralFlagsReadAsMultipleProblems) {
    const struct {
        UINT status, text, description;
    } cases[] = {
        {0, IDS_STATUS_NO_PROBLEMS, IDS_DESC_NO_PROBLEMS},
        {1, IDS_STATUS_ASSOC_PROBLEM, IDS_DESC_ASSOC_PROBLEM},
        {2, IDS_STATUS_ASSOC_PROBLEM, IDS_DESC_ASSOC_PROBLEM},
        {4, IDS_STATUS_OPENWITH_PROBLEM, IDS_DESC_OPENWITH_PROBLEM},
        {8, IDS_STATUS_OPENWITH_PROBLEM, IDS_DESC_OPENWITH_PROBLEM},
        {16, IDS_STATUS_NEW_APP_REQUIRED, IDS_DESC_NEW_APP_REQUIRED},
        {5, IDS_STATUS_MULTIPLE_PROBLEMS, IDS_DESC_MULTIPLE_PROBLEMS},
        {17, IDS_STATUS_MULTIPLE_PROBLEMS, IDS_DESC_MULTIPLE_PROBLEMS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultStatusTextId(c.status), c.text) << c.status;
        EXPECT_EQ(ResultDescriptionId(c.status), c.description) << c.status;
    }
}

}  // namespace
