// The result list's model (check states, groups, removal, columns, scroll maxima, keyboard focus)
// and its mouse handling and painting, on a list window of known client size.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/uikit/ListTestSupport.h"

using kvtest::Data;
using kvtest::ListHost;
using kvtest::TestItem;

namespace {

kvtest::GdiplusSession g_gdiplus;

// Geometry of the first group at 96 DPI, unscrolled: band 53, sub-header row 30, item rows 30.
constexpr int kFirstRootTop = 53;
int ItemRowMiddle(int rootTop, int index) { return rootTop + 30 + 30 * index + 15; }

struct CheckCase {
    const char* name;
    std::vector<int> initial;  // item states before the click
    int clickX;
    int clickRow;  // -1: the sub-header row; otherwise an item index
    int expectedResult;
    std::vector<int> expected;
    int expectedRootState;
};

class ResultListCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(ResultListCheckTest, ClickPropagatesBetweenRowsAndSubHeader) {
    const CheckCase& c = GetParam();
    ListHost host(600, 400);
    CResultList& list = host.List();
    list.AddColumn(false, 300);
    list.AddSubHeader(L"Problems", false);
    CRLIGroup* group = list.GetOrCreateGroup(L"Broken", true, nullptr);
    for (size_t i = 0; i < c.initial.size(); ++i)
        ASSERT_TRUE(list.InsertItem(new TestItem(L"row", Data(static_cast<int>(i))), group, 0));
    // The states the page set up (a row added to a fully checked sub-header would be checked).
    for (size_t i = 0; i < c.initial.size(); ++i)
        group->m_arrSubHeaders[0]->m_arrItems[i]->m_nCheckState = c.initial[i];
    group->m_arrSubHeaders[0]->RecomputeState();
    group->RecountChecked();
    const int y = c.clickRow < 0 ? kFirstRootTop + 15 : ItemRowMiddle(kFirstRootTop, c.clickRow);
    // A real click on the window, at the same point in pixels (96 DPI).
    ::SendMessageW(host.ListWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.clickX, y));
    CRLIRoot* root = group->m_arrSubHeaders[0];
    std::vector<int> states;
    int checked = 0;
    for (const CRLItem* item : root->m_arrItems) {
        states.push_back(item->m_nCheckState);
        checked += item->m_nCheckState ? 1 : 0;
    }
    EXPECT_EQ(states, c.expected);
    EXPECT_EQ(root->m_nCheckState, c.expectedRootState);
    EXPECT_EQ(root->m_nCheckedCount, checked);
    EXPECT_EQ(group->m_nCheckedTotal, checked);
    // The same point through the model call gives the recorded result class on a fresh copy of the states.
    for (size_t i = 0; i < c.initial.size(); ++i) root->m_arrItems[i]->m_nCheckState = c.initial[i];
    root->RecomputeState();
    EXPECT_EQ(list.ClickAt(c.clickX, y), c.expectedResult);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultListCheckTest,
    testing::Values(
        CheckCase{"CheckFirstOfNone", {0, 0, 0}, 36, 0, kHitChecked, {1, 0, 0}, kCheckSome},
        CheckCase{"CheckLastUnchecked", {1, 1, 0}, 36, 2, kHitChecked, {1, 1, 1}, kCheckAll},
        CheckCase{"UncheckOneOfAll", {1, 1, 1}, 36, 1, kHitChecked, {1, 0, 1}, kCheckSome},
        CheckCase{"UncheckOnlyChecked", {0, 1, 0}, 43, 1, kHitChecked, {0, 0, 0}, kCheckNone},
        CheckCase{"ZoneEdgeLeft", {0, 0, 0}, 30, 0, kHitChecked, {1, 0, 0}, kCheckSome},
        CheckCase{"LeftOfZoneIsRow", {0, 0, 0}, 29, 0, kHitRow, {0, 0, 0}, kCheckNone},
        CheckCase{"CaptionIsRow", {1, 0, 0}, 120, 0, kHitRow, {1, 0, 0}, kCheckSome},
        CheckCase{"HeaderZoneWithSomeUnchecksAll", {1, 0, 0}, 20, -1, kHitChecked, {0, 0, 0}, kCheckNone},
        CheckCase{"HeaderZoneWithAllUnchecksAll", {1, 1, 1}, 16, -1, kHitChecked, {0, 0, 0}, kCheckNone},
        CheckCase{"HeaderZoneWithNoneChecksAll", {0, 0, 0}, 29, -1, kHitChecked, {1, 1, 1}, kCheckAll},
        CheckCase{"HeaderOutsideZone", {1, 0, 0}, 200, -1, kHitRow, {1, 0, 0}, kCheckSome}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(ResultListModel, SpaceOnFocusRowTogglesLikeAClick) {
    ListHost host(600, 400);
    CResultList& list = host.List();
    list.AddColumn(false, 300);
    list.AddSubHeader(L"Problems", false);
    CRLIGroup* group = list.GetOrCreateGroup(L"Broken", true, nullptr);
    for (int i = 0; i < 2; ++i) list.InsertItem(new TestItem(L"row", Data(i)), group, 0);
    CRLIRoot* root = group->m_arrSubHeaders[0];
    HWND wnd = host.ListWindow();
    ::SendMessageW(wnd, WM_KEYDOWN, VK_HOME, 0);  // the sub-header row
    EXPECT_EQ(list.GetFocusRow(), root);
    ::SendMessageW(wnd, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(root->m_nCheckState, kCheckAll);
    EXPECT_EQ(group->m_nCheckedTotal, 2);
    ::SendMessageW(wnd, WM_KEYDOWN, VK_DOWN, 0);
    ::SendMessageW(wnd, WM_KEYDOWN, VK_SPACE, 0);  // uncheck the first row
    EXPECT_EQ(root->m_arrItems[0]->m_nCheckState, kCheckNone);
    EXPECT_EQ(root->m_nCheckState, kCheckSome);
    EXPECT_EQ(group->m_nCheckedTotal, 1);
    ::SendMessageW(wnd, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(static_cast<TestItem*>(root->m_arrItems[0])->m_nActivations, 1);
    std::vector<void*> checked;
    list.GetCheckedItems(checked);
    EXPECT_EQ(checked, std::vector<void*>{reinterpret_cast<void*>(Data(1))});
}

TEST(ResultListModel, GroupHeightsFollowTheirSubHeaders) {
    struct Case {
        std::vector<int> itemsPerSubHeader;
        int expectedHeight;
    };
    const Case cases[] = {
        {{0, 0}, 0},                              // no items: not shown at all
        {{1, 0}, 53 + 30 + 30 + 1},               // an empty sub-header takes no room
        {{0, 2}, 53 + 30 + 60 + 1},
        {{2, 3}, 53 + (30 + 60 + 1) + (30 + 90 + 1)},
    };
    for (const Case& c : cases) {
        ListHost host(600, 300);
        CResultList& list = host.List();
        list.AddSubHeader(L"A", false);
        list.AddSubHeader(L"B", false);
        CRLIGroup* group = list.GetOrCreateGroup(L"G", true, nullptr);
        int n = 0;
        for (size_t s = 0; s < c.itemsPerSubHeader.size(); ++s)
            for (int i = 0; i < c.itemsPerSubHeader[s]; ++i)
                list.InsertItem(new TestItem(L"r", Data(n++)), group, static_cast<int>(s));
        EXPECT_EQ(group->GetHeight(), c.expectedHeight);
        EXPECT_EQ(list.GetContentHeight(), c.expectedHeight ? c.expectedHeight + 1 : 0);
    }
}

TEST(ResultListModel, BadSubHeaderIndexIsRefusedWithoutAttachingAnything) {
    ListHost host(600, 300);
    CResultList& list = host.List();
    list.AddSubHeader(L"A", false);
    CRLIGroup* group = list.GetOrCreateGroup(L"G", true, nullptr);
    TestItem stray(L"stray", Data(99));
    EXPECT_THROW(group->AddItem(&stray, 1), std::invalid_argument);
    EXPECT_EQ(group->GetItemCount(), 0);
    EXPECT_FALSE(list.InsertItem(new TestItem(L"r", Data(1)), group, 5));
    EXPECT_FALSE(list.InsertItem(new TestItem(L"r", Data(2)), group, -1));
    EXPECT_FALSE(list.InsertItem(new TestItem(L"r", Data(3)), nullptr, 0));
    EXPECT_EQ(list.GetRowCount(), 0);
    EXPECT_EQ(group->m_arrSubHeaders[0]->GetItemCount(), 0);
    EXPECT_TRUE(list.AddItem(new TestItem(L"r", Data(4)), L"Other", 0));
    EXPECT_EQ(list.GetRowCount(), 1);
}

TEST(ResultListModel, NewRowsOfAFullyCheckedGroupStartChecked) {
    ListHost host(600, 300);
    CResultList& list = host.List();
    list.AddSubHeader(L"A", false);
    list.AddSubHeader(L"B", false);
    CRLIGroup* group = list.GetOrCreateGroup(L"G", true, nullptr);
    group->m_nCheckState = kCheckAll;  // the scan results page checks its problem groups
    list.InsertItem(new TestItem(L"a", Data(1)), group, 0);
    list.InsertItem(new TestItem(L"b", Data(2)), group, 0);
    list.InsertItem(new TestItem(L"c", Data(3)), group, 1);
    EXPECT_EQ(group->m_arrSubHeaders[0]->m_nCheckState, kCheckAll);
    EXPECT_EQ(group->m_arrSubHeaders[1]->m_nCheckState, kCheckAll);
    EXPECT_EQ(group->m_nCheckedTotal, 3);
    // A group that cannot be checked reports nothing as checked.
    CRLIGroup* plain = list.GetOrCreateGroup(L"Plain", false, nullptr);
    list.InsertItem(new TestItem(L"d", Data(4)), plain, 0);
    EXPECT_EQ(plain->m_arrSubHeaders[0]->m_arrItems[0]->m_bShowCheckBox, 0);
    std::vector<void*> checked;
    list.GetCheckedItems(checked);
    EXPECT_EQ(checked.size(), 3u);
}

TEST(ResultListModel, RemovingTheLastRowOfAGroupHidesItAndMovesTheNextUp) {
    ListHost host(600, 600);
    CResultList& list = host.List();
    list.AddColumn(false, 300);
    list.AddSubHeader(L"A", false);
    CRLIGroup* first = list.GetOrCreateGroup(L"First", true, nullptr);
    CRLIGroup* second = list.GetOrCreateGroup(L"Second", true, nullptr);
    auto* only = new TestItem(L"only", Data(1));
    only->m_nCheckState = kCheckAll;
    list.InsertItem(only, first, 0);
    list.InsertItem(new TestItem(L"x", Data(2)), second, 0);
    list.InsertItem(new TestItem(L"y", Data(3)), second, 0);
    const int firstHeight = first->GetHeight();
    EXPECT_EQ(first->m_nCheckedTotal, 1);

    EXPECT_FALSE(list.RemoveItem(reinterpret_cast<void*>(Data(42))));  // unknown: nothing changes
    EXPECT_EQ(list.GetRowCount(), 3);
    EXPECT_TRUE(list.RemoveItem(reinterpret_cast<void*>(Data(1))));
    EXPECT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(first->GetHeight(), 0);
    EXPECT_EQ(first->m_arrSubHeaders[0]->m_nCheckedCount, 0);
    EXPECT_EQ(list.GetContentHeight(), second->GetHeight() + 1);
    // The second group now starts at the top: its first row's check box is where the removed group was.
    ::SendMessageW(host.ListWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(36, ItemRowMiddle(kFirstRootTop, 0)));
    EXPECT_EQ(second->m_arrSubHeaders[0]->m_arrItems[0]->m_nCheckState, kCheckAll);
    // Below the remaining group nothing is hit, also where the old layout had rows.
    EXPECT_EQ(list.ClickAt(36, firstHeight + second->GetHeight() + 20), kHitNone);
    std::vector<void*> checked;
    list.GetCheckedItems(checked);
    EXPECT_EQ(checked, std::vector<void*>{reinterpret_cast<void*>(Data(2))});
}

TEST(ResultListModel, ColumnsFitTheWidthButNeverBelow200) {
    struct Case {
        int clientWidth;
        std::vector<std::pair<bool, int>> columns;  // fixed flag, width
        std::vector<int> expected;
    };
    const Case cases[] = {
        {600, {{true, 100}, {false, 0}, {false, 0}}, {100, 250, 250}},
        {600, {{true, 500}, {false, 0}, {false, 0}}, {500, 200, 200}},
        {600, {{true, 700}, {false, 0}}, {700, 200}},           // no free room at all
        {600, {{true, 100}, {true, 50}}, {100, 50}},            // nothing to fit
        {601, {{false, 0}, {false, 0}, {false, 0}}, {200, 200, 200}},
        {900, {{false, 10}, {true, 120}}, {780, 120}},
    };
    for (const Case& c : cases) {
        ListHost host(c.clientWidth, 200);
        CResultList& list = host.List();
        for (const auto& [fixed, width] : c.columns) list.AddColumn(fixed, width);
        list.Refit();
        std::vector<int> widths;
        int total = 0;
        for (int i = 0; i < list.GetColumnCount(); ++i) {
            widths.push_back(list.GetColumnWidth(i));
            total += widths.back();
        }
        EXPECT_EQ(widths, c.expected) << "client width " << c.clientWidth;
        EXPECT_EQ(list.GetTotalColumnWidth(), total);
        EXPECT_EQ(list.GetColumnWidth(c.columns.size()), -1);
    }
}

TEST(ResultListModel, ScrollMaximaFollowContentAndColumns) {
    struct Case {
        int groups;
        int itemsPerGroup;
        int clientHeight;
    };
    const Case cases[] = {{1, 3, 400}, {3, 10, 300}, {30, 10, 500}, {2, 1, 115}};
    for (const Case& c : cases) {
        ListHost host(700, c.clientHeight);
        CResultList& list = host.List();
        list.AddColumn(false, 0);
        list.AddSubHeader(L"A", false);
        int n = 0;
        for (int g = 0; g < c.groups; ++g) {
            CRLIGroup* group = list.GetOrCreateGroup(L"G" + std::to_wstring(g), true, nullptr);
            for (int i = 0; i < c.itemsPerGroup; ++i) list.InsertItem(new TestItem(L"r", Data(n++)), group, 0);
        }
        list.Refit();
        const int content = c.groups * (53 + 30 + 30 * c.itemsPerGroup + 1 + 1);
        EXPECT_EQ(list.GetContentHeight(), content);
        RECT client{};
        ::GetClientRect(host.ListWindow(), &client);
        const int expected = content > client.bottom ? std::max(1, static_cast<int>(content - client.bottom + 29) / 30) : 0;
        EXPECT_EQ(list.GetVScrollMax(), expected) << c.groups << " groups in " << client.bottom;
        // Scrolling to the end shows the last group's bottom line.
        list.SetScrollPos(1 << 20);
        EXPECT_EQ(list.GetScrollPos(), expected);
        if (expected > 0) {
            EXPECT_GE(expected * 30 + client.bottom, content);
        }
        // The one free column filled the width left beside the vertical bar, if any.
        EXPECT_EQ(list.GetColumnWidth(0), std::max(200, static_cast<int>(client.right)));
        EXPECT_EQ(list.GetHScrollMax(), 0);
    }
}

TEST(ResultListModel, VerticalBarNarrowsFreeColumnsAndWideColumnsScrollHorizontally) {
    ListHost host(500, 200);
    CResultList& list = host.List();
    list.AddColumn(false, 0);
    list.AddColumn(true, 100);
    list.AddSubHeader(L"A", false);
    list.Refit();
    EXPECT_EQ(list.GetColumnWidth(0), 400);
    CRLIGroup* group = list.GetOrCreateGroup(L"G", true, nullptr);
    for (int i = 0; i < 10; ++i) list.InsertItem(new TestItem(L"r", Data(i)), group, 0);
    ASSERT_GT(list.GetVScrollMax(), 0);
    const int bar = ::GetSystemMetrics(SM_CXVSCROLL);
    EXPECT_EQ(list.GetColumnWidth(0), std::max(200, 400 - bar));

    // Wider than the list: a horizontal maximum that reaches the right end of the last column.
    list.SetColumnWidth(1, 700);
    list.Refit();
    RECT client{};
    ::GetClientRect(host.ListWindow(), &client);
    const int total = list.GetTotalColumnWidth();
    ASSERT_GT(total, client.right);
    EXPECT_EQ(list.GetHScrollMax(), (total - client.right + 29) / 30);
    EXPECT_GE(list.GetHScrollMax() * 30 + client.right, total);
    // Scroll messages and the wheel clamp to the range.
    HWND wnd = host.ListWindow();
    ::SendMessageW(wnd, WM_HSCROLL, SB_PAGERIGHT, 0);
    EXPECT_EQ(list.GetHScrollPos(), 1);
    ::SendMessageW(wnd, WM_HSCROLL, SB_LINELEFT, 0);
    ::SendMessageW(wnd, WM_HSCROLL, SB_LINELEFT, 0);
    EXPECT_EQ(list.GetHScrollPos(), 0);
    ::SendMessageW(wnd, WM_MOUSEWHEEL, MAKEWPARAM(0, -240), 0);
    EXPECT_EQ(list.GetScrollPos(), std::min(2, list.GetVScrollMax()));
    ::SendMessageW(wnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);  // less than a notch still moves one step
    EXPECT_EQ(list.GetScrollPos(), std::min(2, list.GetVScrollMax()) - 1);
    ::SendMessageW(wnd, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(list.GetScrollPos(), std::min(list.GetVScrollMax(), std::min(2, list.GetVScrollMax()) - 1 + static_cast<int>(client.bottom - 5) / 30));
    for (int i = 0; i < 50; ++i) ::SendMessageW(wnd, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(list.GetScrollPos(), list.GetVScrollMax());
    // Fewer rows: the vertical bar goes and the free column widens again.
    for (int i = 0; i < 10; ++i) list.RemoveItem(reinterpret_cast<void*>(Data(i)));
    EXPECT_EQ(list.GetVScrollMax(), 0);
    EXPECT_EQ(list.GetScrollPos(), 0);
}

TEST(ResultListModel, KeyboardFocusMovesOverShownRowsOnly) {
    ListHost host(600, 200);
    CResultList& list = host.List();
    list.AddColumn(false, 0);
    list.AddSubHeader(L"A", false);
    list.AddSubHeader(L"B", false);
    CRLIGroup* first = list.GetOrCreateGroup(L"First", true, nullptr);
    CRLIGroup* emptied = list.GetOrCreateGroup(L"Emptied", true, nullptr);
    CRLIGroup* last = list.GetOrCreateGroup(L"Last", true, nullptr);
    list.InsertItem(new TestItem(L"a", Data(1)), first, 0);
    list.InsertItem(new TestItem(L"b", Data(2)), emptied, 0);
    list.InsertItem(new TestItem(L"c", Data(3)), last, 1);  // only the second sub-header has rows
    list.InsertItem(new TestItem(L"d", Data(4)), last, 1);
    list.RemoveItem(reinterpret_cast<void*>(Data(2)));
    HWND wnd = host.ListWindow();
    auto key = [&](UINT vk) { ::SendMessageW(wnd, WM_KEYDOWN, vk, 0); };

    EXPECT_EQ(list.GetFocusRow(), nullptr);
    key(VK_UP);  // the first key lands on the first row, even Up
    CRLIRoot* firstRoot = first->m_arrSubHeaders[0];
    EXPECT_EQ(list.GetFocusRow(), firstRoot);
    key(VK_UP);  // at the top it stays
    EXPECT_EQ(list.GetFocusRow(), firstRoot);
    key(VK_DOWN);
    EXPECT_EQ(list.GetFocusRow(), firstRoot->m_arrItems[0]);
    key(VK_DOWN);  // the emptied group and the empty sub-header A of "Last" are skipped
    CRLIRoot* lastRoot = last->m_arrSubHeaders[1];
    EXPECT_EQ(list.GetFocusRow(), lastRoot);
    key(VK_END);
    EXPECT_EQ(list.GetFocusRow(), lastRoot->m_arrItems[1]);
    // The last row is scrolled into view: its bottom is within the client area.
    RECT client{};
    ::GetClientRect(wnd, &client);
    const int lastBottom = (first->GetHeight() + 1) + 53 + 30 + 60;
    EXPECT_LE(lastBottom - list.GetScrollPos() * 30, client.bottom);
    key(VK_DOWN);
    EXPECT_EQ(list.GetFocusRow(), lastRoot->m_arrItems[1]);
    key(VK_PRIOR);
    EXPECT_EQ(list.GetFocusRow(), firstRoot);  // a page up from the end reaches the top of this short list
    EXPECT_EQ(list.GetScrollPos(), 0);         // with the group's header band in view
    key(VK_NEXT);
    EXPECT_EQ(list.GetFocusRow(), lastRoot->m_arrItems[1]);
    // Removing the focus row moves the focus to the row now in its place.
    list.RemoveItem(reinterpret_cast<void*>(Data(4)));
    EXPECT_EQ(list.GetFocusRow(), lastRoot->m_arrItems[0]);
    list.Clear(true);
    EXPECT_EQ(list.GetFocusRow(), nullptr);
    key(VK_DOWN);
    EXPECT_EQ(list.GetFocusRow(), nullptr);
}

// ---- painting ----

bool IsInk(COLORREF c, COLORREF background) { return c != background; }

TEST(ResultListPaint, EmptyListShowsItsTextFiftyPixelsDown) {
    ListHost host(400, 200);
    host.Capture();
    bool inkAbove = false, inkBelow = false;
    for (int y = 0; y < host.CaptureWidth() && y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            if (!IsInk(host.Pixel(x, y), RGB(255, 255, 255))) continue;
            if (y < 50) inkAbove = true;
            else if (y < 75) inkBelow = true;
        }
    EXPECT_FALSE(inkAbove);
    EXPECT_TRUE(inkBelow);
}

// Emptied by removing its rows (an ignored extension, say), the list says so as an empty one does.
TEST(ResultListPaint, ListWhoseRowsWereAllRemovedShowsTheEmptyText) {
    ListHost host(400, 200);
    CResultList& list = host.List();
    list.AddColumn(false, 0);
    list.AddSubHeader(L"Problems", false);
    CRLIGroup* group = list.GetOrCreateGroup(L"Broken", true, nullptr);
    list.InsertItem(new TestItem(L"x", Data(1), {}), group, 0);
    ASSERT_TRUE(list.RemoveItem(reinterpret_cast<void*>(Data(1))));
    ASSERT_EQ(group->GetItemCount(), 0);
    host.Capture();
    bool inkAbove = false, inkBelow = false;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            if (!IsInk(host.Pixel(x, y), RGB(255, 255, 255))) continue;
            if (y < 50) inkAbove = true;
            else if (y < 75) inkBelow = true;
        }
    EXPECT_FALSE(inkAbove);
    EXPECT_TRUE(inkBelow);
}

TEST(ResultListPaint, RowsSubHeadersAndGroupLineHaveTheirColours) {
    ListHost host(600, 300);
    CResultList& list = host.List();
    list.AddColumn(false, 0);
    list.AddColumn(true, 120);
    list.AddSubHeader(L"Problems", false);
    CRLIGroup* group = list.GetOrCreateGroup(L"Broken", true, nullptr);
    list.InsertItem(new TestItem(L"x", Data(1), {L""}), group, 0);
    list.InsertItem(new TestItem(L"y", Data(2), {L""}), group, 0);
    ::SendMessageW(host.ListWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(36, ItemRowMiddle(kFirstRootTop, 0)));
    host.Capture();
    EXPECT_EQ(host.Pixel(300, 20), RGB(255, 255, 255));                 // group band
    EXPECT_EQ(host.Pixel(300, kFirstRootTop), RGB(0x7D, 0x7D, 0x7D));    // sub-header top line
    EXPECT_EQ(host.Pixel(590, kFirstRootTop + 10), RGB(0xD3, 0xE2, 0xF1));
    EXPECT_EQ(host.Pixel(590, kFirstRootTop + 30), RGB(0xFF, 0xFF, 0xFF));  // row's top pixel stays white
    EXPECT_EQ(host.Pixel(10, kFirstRootTop + 40), RGB(0xF2, 0xF6, 0xFB));   // lead band
    EXPECT_EQ(host.Pixel(590, kFirstRootTop + 40), RGB(0xE3, 0xEE, 0xF8));  // row band
    // The tick of the checked row is dark; the unchecked box is light inside.
    int darkInFirst = 0, darkInSecond = 0;
    for (int y = 3; y < 9; ++y)  // inside the outline
        for (int x = 3; x < 9; ++x) {
            if (GetRValue(host.Pixel(31 + x, kFirstRootTop + 39 + y)) < 0x90) ++darkInFirst;
            if (GetRValue(host.Pixel(31 + x, kFirstRootTop + 69 + y)) < 0x90) ++darkInSecond;
        }
    EXPECT_GT(darkInFirst, 4);
    EXPECT_EQ(darkInSecond, 0);
    const int lineY = group->GetHeight();
    EXPECT_EQ(host.Pixel(300, lineY), RGB(0x7D, 0x7D, 0x7D));  // the group's closing line
    EXPECT_EQ(host.Pixel(300, lineY + 5), RGB(255, 255, 255));
}

// The first pixel column, left to right, where a row differs from its band colour.
int FirstInk(const ListHost& host, int y, int from, int to, COLORREF band) {
    for (int x = from; x < to; ++x)
        if (host.Pixel(x, y) != band) return x;
    return -1;
}

TEST(ResultListPaint, HorizontalScrollMovesEveryCellWithTheFirstColumn) {
    ListHost host(400, 300);
    CResultList& list = host.List();
    list.AddColumn(true, 250);
    list.AddColumn(true, 300);
    list.AddSubHeader(L"Problems", false);
    CRLIGroup* group = list.GetOrCreateGroup(L"Broken", true, nullptr);
    list.InsertItem(new TestItem(L"MMMM", Data(1), {L"MMMM"}), group, 0);
    ASSERT_GT(list.GetHScrollMax(), 1);
    const int rowY = ItemRowMiddle(kFirstRootTop, 0);
    const COLORREF band = RGB(0xE3, 0xEE, 0xF8);
    host.Capture();
    const int captionBefore = FirstInk(host, rowY, 44, 250, band);
    const int cellBefore = FirstInk(host, rowY, 250, 400, band);
    ::SendMessageW(host.ListWindow(), WM_HSCROLL, SB_LINERIGHT, 0);
    host.Capture();
    const int captionAfter = FirstInk(host, rowY, 14, 250, band);
    const int cellAfter = FirstInk(host, rowY, 220, 400, band);
    ASSERT_GT(captionBefore, 0);
    ASSERT_GT(cellBefore, 0);
    EXPECT_EQ(captionBefore - captionAfter, 30);
    EXPECT_EQ(cellBefore - cellAfter, 30);
}

}  // namespace
