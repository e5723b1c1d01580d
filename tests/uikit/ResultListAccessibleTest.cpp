// What a screen reader reads of the result list: through oleacc, as a client asks, the list and
// its groups, sub-headers and rows with their names, roles and states; the focus and selection
// events of keyboard moves; the default action; and an object held past the list's end.
#include <gtest/gtest.h>
#include <oleacc.h>

#include <string>
#include <vector>

#include "tests/uikit/ListTestSupport.h"
#include "win/ComPtr.h"
#include "win/ComValues.h"

using kvtest::Data;
using kvtest::ListHost;
using kvtest::TestItem;

namespace {

// One session object holds the theme for all the tests in this program.
kvtest::GdiplusSession g_gdiplus;

// Asks oleacc for the list window's client object, as a screen reader would; an empty pointer
// means the request failed.
win::ComPtr<IAccessible> AccessibleOf(HWND hwnd) {
    win::ComPtr<IAccessible> accessible;
    const HRESULT hr = ::AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, __uuidof(IAccessible), accessible.put_void());
    const LRESULT direct = ::SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
    fprintf(stderr, "DEBUG hr=%08lx direct=%lld\n", static_cast<unsigned long>(hr), static_cast<long long>(direct));
    return accessible;
}

// A VT_I4 child id; CHILDID_SELF addresses the list itself, and 1 and up address its rows in
// display order.
VARIANT Child(long id) {
    VARIANT child;
    ::VariantInit(&child);
    child.vt = VT_I4;
    child.lVal = id;
    return child;
}

std::wstring NameOf(IAccessible& accessible, long id) {
    BSTR name = nullptr;
    if (accessible.get_accName(Child(id), &name) != S_OK || !name) return L"<none>";
    std::wstring text(name, ::SysStringLen(name));
    ::SysFreeString(name);
    return text;
}

// Shared by the role and state reads through a member pointer; -1 stands for a failed call or a
// value that is not VT_I4.
long LongOf(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*), IAccessible& accessible, long id) {
    VARIANT value;
    ::VariantInit(&value);
    if ((accessible.*get)(Child(id), &value) != S_OK || value.vt != VT_I4) return -1;
    return value.lVal;
}
long RoleOf(IAccessible& accessible, long id) { return LongOf(&IAccessible::get_accRole, accessible, id); }
long StateOf(IAccessible& accessible, long id) { return LongOf(&IAccessible::get_accState, accessible, id); }

// One group "Broken" with the sub-headers "Problems" (two rows, the first checked) and "Advice"
// (one row), and an unchecked group "Ignored" without check boxes.
void Fill(CResultList& list) {
    // Column 0 is free and column 1 is fixed at 200.
    list.AddColumn(false, 200);
    list.AddColumn(true, 200);
    list.AddSubHeader(L"Problems", false);
    list.AddSubHeader(L"Advice", false);
    CRLIGroup* broken = list.GetOrCreateGroup(L"Broken", true, nullptr);
    broken->m_strCaption = L"Broken associations";
    ASSERT_TRUE(list.InsertItem(new TestItem(L".abc", Data(1), {L"ABC Viewer", L"Program is missing"}), broken, 0));
    ASSERT_TRUE(list.InsertItem(new TestItem(L".def", Data(2), {L"", L"Type is missing"}), broken, 0));
    ASSERT_TRUE(list.InsertItem(new TestItem(L".ghi", Data(3), {L"Ghi", L"Needs a program"}), broken, 1));
    // The first row is checked directly, so RecomputeState and RecountChecked must follow to bring
    // the sub-header (mixed) and the group ("1 of 3") in line.
    broken->m_arrSubHeaders[0]->m_arrItems[0]->m_nCheckState = kCheckAll;
    broken->m_arrSubHeaders[0]->RecomputeState();
    broken->RecountChecked();
    CRLIGroup* ignored = list.GetOrCreateGroup(L"Ignored", false, nullptr);
    ignored->m_strCaption = L"Ignored";
    auto* row = new TestItem(L".jkl", Data(4), {L"Jkl Player"});
    // Without a check box this row has no default action, as the tests below expect.
    row->m_bShowCheckBox = 0;
    ASSERT_TRUE(list.InsertItem(row, ignored, 0));
}

// m_com is declared before m_host, so COM is set up before the list and released after it.
class ResultListAccessible : public testing::Test {
protected:
    win::ComInit m_com;
    ListHost m_host{600, 400};
};

TEST_F(ResultListAccessible, TheTreeNamesEveryGroupSubHeaderAndRowWithItsRoleAndState) {
    CResultList& list = m_host.List();
    Fill(list);
    list.SetAccessibleName(L"Scan results");
    auto accessible = AccessibleOf(m_host.ListWindow());
    ASSERT_TRUE(accessible);

    EXPECT_EQ(NameOf(*accessible.get(), CHILDID_SELF), L"Scan results");
    EXPECT_EQ(RoleOf(*accessible.get(), CHILDID_SELF), ROLE_SYSTEM_LIST);
    long count = 0;
    ASSERT_EQ(accessible->get_accChildCount(&count), S_OK);

    struct Expected {
        const wchar_t* name;
        long role;
        long stateBits;  // of CHECKED, MIXED, READONLY
        const wchar_t* defaultAction;
    };
    // The nine children flatten group, sub-header and row in display order. A row's name joins its
    // caption and non-empty columns with ", ", so ".def" skips its empty first column. The
    // unchecked group still lists its first sub-header, "Problems".
    const Expected expected[] = {
        {L"Broken associations, 1 of 3 item(s) selected", ROLE_SYSTEM_GROUPING, STATE_SYSTEM_READONLY, L"<none>"},
        {L"Problems", ROLE_SYSTEM_ROWHEADER, STATE_SYSTEM_MIXED, L"Check"},
        {L".abc, ABC Viewer, Program is missing", ROLE_SYSTEM_LISTITEM, STATE_SYSTEM_CHECKED, L"Uncheck"},
        {L".def, Type is missing", ROLE_SYSTEM_LISTITEM, 0, L"Check"},
        {L"Advice", ROLE_SYSTEM_ROWHEADER, 0, L"Check"},
        {L".ghi, Ghi, Needs a program", ROLE_SYSTEM_LISTITEM, 0, L"Check"},
        {L"Ignored, 1 item(s)", ROLE_SYSTEM_GROUPING, STATE_SYSTEM_READONLY, L"<none>"},
        {L"Problems", ROLE_SYSTEM_ROWHEADER, 0, L"<none>"},
        {L".jkl, Jkl Player", ROLE_SYSTEM_LISTITEM, 0, L"<none>"},
    };
    // Exactly the nine children of the table, no more.
    ASSERT_EQ(count, static_cast<long>(std::size(expected)));
    for (long id = 1; id <= count; ++id) {
        SCOPED_TRACE(id);
        const Expected& e = expected[id - 1];
        EXPECT_EQ(NameOf(*accessible.get(), id), e.name);
        EXPECT_EQ(RoleOf(*accessible.get(), id), e.role);
        // Only these three bits are compared, so focus and selection states do not affect the
        // result.
        EXPECT_EQ(StateOf(*accessible.get(), id) & (STATE_SYSTEM_CHECKED | STATE_SYSTEM_MIXED | STATE_SYSTEM_READONLY),
                  e.stateBits);
        BSTR action = nullptr;
        const HRESULT hr = accessible->get_accDefaultAction(Child(id), &action);
        EXPECT_EQ(hr == S_OK && action ? std::wstring(action) : std::wstring(L"<none>"), e.defaultAction);
        ::SysFreeString(action);
        // Every row has a place on the screen inside the list.
        long left = 0, top = 0, width = 0, height = 0;
        EXPECT_EQ(accessible->accLocation(&left, &top, &width, &height, Child(id)), S_OK);
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
    }
    // An id past the rows is refused, not read.
    EXPECT_EQ(NameOf(*accessible.get(), count + 1), L"<none>");
    // A negative id is refused like one past the end.
    EXPECT_EQ(RoleOf(*accessible.get(), -7), -1);
}

// Keyboard moves raise focus and selection events for the row that gets the focus, and the
// accessible focus follows.
std::vector<std::pair<DWORD, long>> g_events;
// Keeps only events about the client object, the one AccessibleOf returns.
void CALLBACK RecordEvent(HWINEVENTHOOK, DWORD event, HWND, LONG objectId, LONG childId, DWORD, DWORD) {
    if (objectId == OBJID_CLIENT) g_events.emplace_back(event, childId);
}

TEST_F(ResultListAccessible, KeyboardMovesAreAnnouncedAndTheDefaultActionTogglesTheCheckBox) {
    CResultList& list = m_host.List();
    Fill(list);
    auto accessible = AccessibleOf(m_host.ListWindow());
    ASSERT_TRUE(accessible);
    g_events.clear();
    // The event range from FOCUS to STATECHANGE includes the selection events; events from this
    // process only.
    HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_STATECHANGE, nullptr, &RecordEvent,
                                           ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    ::SetFocus(m_host.ListWindow());
    ::SendMessageW(m_host.ListWindow(), WM_KEYDOWN, VK_DOWN, 0);  // the first focusable row: "Problems"
    ::SendMessageW(m_host.ListWindow(), WM_KEYDOWN, VK_DOWN, 0);  // ".abc"
    ::SendMessageW(m_host.ListWindow(), WM_KEYDOWN, VK_DOWN, 0);  // ".def"
    VARIANT focus;
    ::VariantInit(&focus);
    ASSERT_EQ(accessible->get_accFocus(&focus), S_OK);
    EXPECT_EQ(focus.vt, VT_I4);
    // Three Down keys pass children 2 and 3 and stop on child 4, ".def".
    EXPECT_EQ(focus.lVal, 4);
    EXPECT_EQ(StateOf(*accessible.get(), 4) & (STATE_SYSTEM_FOCUSED | STATE_SYSTEM_SELECTED),
              STATE_SYSTEM_FOCUSED | STATE_SYSTEM_SELECTED);
    // The row left behind no longer reports the focus.
    EXPECT_EQ(StateOf(*accessible.get(), 3) & STATE_SYSTEM_FOCUSED, 0);

    // The default action checks ".def", and says so.
    EXPECT_EQ(accessible->accDoDefaultAction(Child(4)), S_OK);
    EXPECT_NE(StateOf(*accessible.get(), 4) & STATE_SYSTEM_CHECKED, 0);
    // With ".def" checked, both rows of "Problems" are checked, so the sub-header is fully
    // checked.
    EXPECT_EQ(list.Groups()[0]->m_arrSubHeaders[0]->m_nCheckState, kCheckAll);
    // A row without check box or link has no action.
    EXPECT_EQ(accessible->accDoDefaultAction(Child(9)), DISP_E_MEMBERNOTFOUND);
    auto saw = [&](DWORD event, long child) {
        for (const auto& e : g_events)
            if (e.first == event && e.second == child) return true;
        return false;
    };
    // Events reach a hook outside the sender's context through this thread's queue.
    const ULONGLONG deadline = ::GetTickCount64() + 10000;
    while (!saw(EVENT_OBJECT_STATECHANGE, 4) && ::GetTickCount64() < deadline) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    ::UnhookWinEvent(hook);

    // Every row the focus passed through must have raised both a focus and a selection event.
    for (long child : {2, 3, 4}) {
        SCOPED_TRACE(child);
        EXPECT_TRUE(saw(EVENT_OBJECT_FOCUS, child));
        EXPECT_TRUE(saw(EVENT_OBJECT_SELECTION, child));
    }
    EXPECT_TRUE(saw(EVENT_OBJECT_STATECHANGE, 4));
}

// The accessible object outlives its ListHost; afterwards every call must report the list as gone
// instead of reading freed rows.
TEST_F(ResultListAccessible, AnObjectHeldPastTheListsEndAnswersNotConnected) {
    win::ComPtr<IAccessible> accessible;
    {
        ListHost host(300, 200);
        Fill(host.List());
        accessible = AccessibleOf(host.ListWindow());
        ASSERT_TRUE(accessible);
        EXPECT_EQ(NameOf(*accessible.get(), 3), L".abc, ABC Viewer, Program is missing");
    }
    // Starts at -1, so the count read can be told apart from a written value.
    long count = -1;
    EXPECT_EQ(accessible->get_accChildCount(&count), CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(NameOf(*accessible.get(), 1), L"<none>");
    EXPECT_EQ(accessible->accDoDefaultAction(Child(3)), CO_E_OBJNOTCONNECTED);
}

}  // namespace
