/*
 * Gives screen readers an IAccessible view of a CResultList. AnswerResultListObject builds one
 * CResultListAccessible on the first WM_GETOBJECT for the client area and keeps it in `held`;
 * LresultFromObject then hands it to the client. Each call reads the list afresh through
 * AccessibleRows(), so a child id is the row's current position plus one.
 * DisconnectResultListObject clears the object's list pointer and drops the list's reference. From
 * then on, calls that read the list return CO_E_OBJNOTCONNECTED while clients still hold the
 * object. The oleacc entry points are looked up once, on first use, and shared by every object.
 */
#include "uikit/ResultListAccessible.h"

#include <atomic>
#include <string>

#include "uikit/ResultList.h"
#include "win/ComValues.h"
#include "win/Platform.h"
#include "win/Result.h"

namespace uikit {
namespace {

// oleacc is loaded from the system folder when a client first asks, so a program that is never
// read by a screen reader (and -report) does not load it.
struct OleAcc {
    // Stays null when oleacc or the export is missing. Callers test it and fall back, for example
    // to returning 0 from WM_GETOBJECT.
    decltype(&::LresultFromObject) lresultFromObject = nullptr;
    decltype(&::CreateStdAccessibleObject) createStdAccessibleObject = nullptr;
};

// A function-local static, so the lookup runs once, on the first call, and C++ makes that first
// initialisation thread-safe. A failed load is not retried; both pointers then stay null for the
// rest of the process.
const OleAcc& LoadOleAcc() {
    static const OleAcc functions = [] {
        OleAcc loaded;
        // Kept for the life of the process: objects handed out call back into it.
        if (HMODULE module = win::LoadSystemLibrary(L"oleacc.dll")) {
            // The decltype of the declared function gives GetProcAddress's untyped result the
            // exact signature that callers use.
            loaded.lresultFromObject =
                reinterpret_cast<decltype(&::LresultFromObject)>(::GetProcAddress(module, "LresultFromObject"));
            loaded.createStdAccessibleObject = reinterpret_cast<decltype(&::CreateStdAccessibleObject)>(
                ::GetProcAddress(module, "CreateStdAccessibleObject"));
        }
        return loaded;
    }();
    return functions;
}

// Builds the spoken name of one row. A group reads as its caption (or its key when the caption is
// empty) plus a count. For example, key "Docs" with 2 of 5 checked reads "Docs, 2 of 5 item(s)
// selected". A sub-header reads as its name, else its caption. An item joins its caption and each
// non-empty cell with ", ", so caption "" with cells {"a", "", "b"} reads "a, b".
std::wstring RowName(const CResultList::AccessibleRow& row) {
    switch (row.kind) {
        case CResultList::AccessibleKind::Group: {
            // The cast depends on `kind` matching the real type of `row.row`.
            const auto* group = static_cast<const CRLIGroup*>(row.row);
            std::wstring name = group->m_strCaption.empty() ? group->m_strKey : group->m_strCaption;
            // swprintf writes at most 96 characters, terminator included, so a long count suffix
            // is cut rather than overrunning.
            wchar_t count[96];
            if (group->m_bCheckable)
                swprintf(count, 96, L", %d of %d item(s) selected", group->m_nCheckedTotal, group->m_nItemCount);
            else
                swprintf(count, 96, L", %d item(s)", group->m_nItemCount);
            return name + count;
        }
        case CResultList::AccessibleKind::SubHeader: {
            const auto* root = static_cast<const CRLIRoot*>(row.row);
            return root->m_strName.empty() ? root->m_strCaption : root->m_strName;
        }
        case CResultList::AccessibleKind::Item: {
            const auto* item = static_cast<const CRLItem*>(row.row);
            std::wstring name = item->m_strCaption;
            for (const auto& cell : item->m_arrColumns) {
                if (cell.empty()) continue;
                if (!name.empty()) name += L", ";
                name += cell;
            }
            return name;
        }
    }
    // A kind not handled above gives an empty name, which Text reports as S_FALSE.
    return {};
}

// The reference count starts at 1; that reference belongs to the list through `held`. Clients add
// their own references, so the object can outlive the list.
class CResultListAccessible final : public IAccessible {
public:
    explicit CResultListAccessible(CResultList& list) : m_pList(&list) {}

    // Called only while the list is being torn down. Methods that read the list test m_pList
    // first.
    void Disconnect() { m_pList = nullptr; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        // All three interfaces return the same pointer, and each success adds a reference the
        // caller must release.
        if (!object) return E_POINTER;
        // __uuidof: oleacc's import library names IID_IAccessible as a function thunk, not the GUID.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is read into a local because `this` may already be deleted when the value is
        // returned.
        const long left = --m_refs;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch: clients use the IAccessible methods directly.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    STDMETHODIMP get_accParent(IDispatch** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        // The parent is the system's standard object for the whole window (OBJID_WINDOW). Without
        // oleacc, S_FALSE is returned with a null parent.
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        const auto create = LoadOleAcc().createStdAccessibleObject;
        if (!create) return S_FALSE;
        return create(m_pList->m_hWnd, OBJID_WINDOW, IID_IDispatch, reinterpret_cast<void**>(parent));
    }
    STDMETHODIMP get_accChildCount(long* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        *count = static_cast<long>(m_pList->AccessibleRows().size());
        return S_OK;
    }
    STDMETHODIMP get_accChild(VARIANT child, IDispatch** dispatch) override {
        if (!dispatch) return E_POINTER;
        *dispatch = nullptr;
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        // Every child is a simple element, reached through this object with its id.
        return Row(child) ? S_FALSE : E_INVALIDARG;
    }
    STDMETHODIMP get_accName(VARIANT child, BSTR* name) override {
        return Text(child, name, [this](const CResultList::AccessibleRow* row) {
            // Child id 0 (the list itself) takes the list's own name. An empty result becomes
            // S_FALSE in Text.
            return row ? RowName(*row) : m_pList->AccessibleName();
        });
    }
    STDMETHODIMP get_accValue(VARIANT child, BSTR* value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        // Nothing in the list has a value. Description, help and keyboard shortcut reuse this
        // method, so all four return S_FALSE for the list or a valid row.
        return IsSelf(child) || Row(child) ? S_FALSE : E_INVALIDARG;
    }
    STDMETHODIMP get_accDescription(VARIANT child, BSTR* text) override { return get_accValue(child, text); }
    STDMETHODIMP get_accHelp(VARIANT child, BSTR* text) override { return get_accValue(child, text); }
    STDMETHODIMP get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
        if (file) *file = nullptr;
        if (topic) *topic = 0;
        return m_pList ? S_FALSE : CO_E_OBJNOTCONNECTED;
    }
    STDMETHODIMP get_accKeyboardShortcut(VARIANT child, BSTR* text) override { return get_accValue(child, text); }
    STDMETHODIMP get_accRole(VARIANT child, VARIANT* role) override {
        if (!role) return E_POINTER;
        ::VariantInit(role);
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        long value = 0;
        if (IsSelf(child)) {
            value = ROLE_SYSTEM_LIST;
        } else if (const auto* row = Row(child)) {
            // Groups read as groupings, sub-headers as row headers, and everything else as list
            // items.
            value = row->kind == CResultList::AccessibleKind::Group       ? ROLE_SYSTEM_GROUPING
                    : row->kind == CResultList::AccessibleKind::SubHeader ? ROLE_SYSTEM_ROWHEADER
                                                                   : ROLE_SYSTEM_LISTITEM;
        } else {
            return E_INVALIDARG;
        }
        role->vt = VT_I4;
        role->lVal = value;
        return S_OK;
    }
    STDMETHODIMP get_accState(VARIANT child, VARIANT* state) override {
        if (!state) return E_POINTER;
        ::VariantInit(state);
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        long value = 0;
        if (IsSelf(child)) {
            // The list is always focusable. It is marked focused only while it has the keyboard
            // focus, and invisible when its window is hidden.
            value = STATE_SYSTEM_FOCUSABLE | (m_pList->HasKeyboardFocus() ? STATE_SYSTEM_FOCUSED : 0);
            if (!::IsWindowVisible(m_pList->m_hWnd)) value |= STATE_SYSTEM_INVISIBLE;
        } else if (const auto* row = Row(child)) {
            // The list works out a row's state (check box, selection, focus) itself.
            value = m_pList->AccessibleRowState(*row);
        } else {
            return E_INVALIDARG;
        }
        state->vt = VT_I4;
        state->lVal = value;
        return S_OK;
    }
    STDMETHODIMP get_accFocus(VARIANT* focus) override {
        if (!focus) return E_POINTER;
        ::VariantInit(focus);
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        // While the list lacks keyboard focus there is no focused child. Otherwise
        // AccessibleFocusChild decides, and it may name the list itself.
        if (!m_pList->HasKeyboardFocus()) return S_FALSE;
        focus->vt = VT_I4;
        focus->lVal = m_pList->AccessibleFocusChild();
        return S_OK;
    }
    STDMETHODIMP get_accSelection(VARIANT* selection) override {
        if (!selection) return E_POINTER;
        ::VariantInit(selection);
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        const long focusChild = m_pList->AccessibleFocusChild();
        // Only the focus row is reported as selected, as a single VT_I4. With no focus row
        // (CHILDID_SELF), S_FALSE means nothing is selected.
        if (focusChild == CHILDID_SELF) return S_FALSE;
        selection->vt = VT_I4;
        selection->lVal = focusChild;
        return S_OK;
    }
    STDMETHODIMP get_accDefaultAction(VARIANT child, BSTR* action) override {
        return Text(child, action, [this](const CResultList::AccessibleRow* row) {
            // The list itself has no default action, so its text is empty and Text returns
            // S_FALSE.
            return row ? m_pList->AccessibleDefaultAction(*row) : std::wstring();
        });
    }
    STDMETHODIMP accSelect(long flags, VARIANT child) override {
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        const auto* row = Row(child);
        // Groups cannot be selected; sub-headers and items can.
        if (!row || row->kind == CResultList::AccessibleKind::Group) return E_INVALIDARG;
        // Taking the focus or the selection both move the list's focus row. Only SELFLAG_TAKEFOCUS
        // also moves keyboard focus to the window. Any other flag, such as adding to or extending
        // the selection, gives E_INVALIDARG.
        if (flags & (SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION)) {
            if (flags & SELFLAG_TAKEFOCUS) ::SetFocus(m_pList->m_hWnd);
            // AccessibleRow keeps a const pointer, but SetFocusRow needs a mutable one.
            m_pList->SetFocusRow(const_cast<CRLIBase*>(row->row));
            return S_OK;
        }
        return E_INVALIDARG;
    }
    STDMETHODIMP accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        if (!left || !top || !width || !height) return E_POINTER;
        *left = *top = *width = *height = 0;
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        RECT rect{};
        if (IsSelf(child)) {
            ::GetWindowRect(m_pList->m_hWnd, &rect);
        } else if (const auto* row = Row(child)) {
            // Both branches give screen coordinates. They are turned into a width and height
            // below, so a 10..30 by 5..25 rect becomes left 10, top 5, width 20, height 20.
            rect = m_pList->AccessibleRowScreenRect(*row);
        } else {
            return E_INVALIDARG;
        }
        *left = rect.left;
        *top = rect.top;
        *width = rect.right - rect.left;
        *height = rect.bottom - rect.top;
        return S_OK;
    }
    STDMETHODIMP accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_POINTER;
        ::VariantInit(end);
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        const long count = static_cast<long>(m_pList->AccessibleRows().size());
        long target = 0;
        if (IsSelf(start)) {
            // With no rows, count is 0. FIRSTCHILD gives 1 and LASTCHILD gives 0, and both are
            // turned away by the range check below.
            if (direction == NAVDIR_FIRSTCHILD) target = 1;
            else if (direction == NAVDIR_LASTCHILD) target = count;
            else return S_FALSE;  // siblings of the list itself: the system's window object answers
        } else if (Row(start)) {
            // Row() has already checked that `start` is a VT_I4 in range, so lVal is safe to use.
            // For example, child 3 with NAVDIR_NEXT gives 4, and child 1 with NAVDIR_PREVIOUS
            // gives 0, which becomes S_FALSE.
            if (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN) target = start.lVal + 1;
            else if (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP) target = start.lVal - 1;
            else return S_FALSE;
        } else {
            return E_INVALIDARG;
        }
        // Any step past either end, or into the list itself, means there is no element in that
        // direction.
        if (target < 1 || target > count) return S_FALSE;
        end->vt = VT_I4;
        end->lVal = target;
        return S_OK;
    }
    STDMETHODIMP accHitTest(long x, long y, VARIANT* child) override {
        if (!child) return E_POINTER;
        ::VariantInit(child);
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        RECT window{};
        ::GetWindowRect(m_pList->m_hWnd, &window);
        const POINT point{x, y};
        // A point outside the window is not ours. S_FALSE leaves `child` as VT_EMPTY.
        if (!::PtInRect(&window, point)) return S_FALSE;
        child->vt = VT_I4;
        child->lVal = CHILDID_SELF;
        // Every row is checked and a later match replaces an earlier one. A point in the window
        // that hits no row answers CHILDID_SELF.
        const auto& rows = m_pList->AccessibleRows();
        for (size_t i = 0; i < rows.size(); ++i) {
            const RECT rect = m_pList->AccessibleRowScreenRect(rows[i]);
            if (::PtInRect(&rect, point)) child->lVal = static_cast<long>(i + 1);
        }
        return S_OK;
    }
    STDMETHODIMP accDoDefaultAction(VARIANT child) override {
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        const auto* row = Row(child);
        // The list itself has no default action, so it gets DISP_E_MEMBERNOTFOUND rather than the
        // E_INVALIDARG a bad id gets.
        if (!row) return IsSelf(child) ? DISP_E_MEMBERNOTFOUND : E_INVALIDARG;
        return m_pList->DoAccessibleDefaultAction(*row) ? S_OK : DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // Only a VT_I4 of 0 counts as the list; other variant types are neither the list nor a row.
    static bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }
    // Maps child id n to rows[n - 1]: id 1 is the first row, and ids of 0 or below, or past the
    // end, give null. The pointer points into the list's own vector, so it is used only within the
    // same call.
    const CResultList::AccessibleRow* Row(const VARIANT& child) const {
        if (!m_pList || child.vt != VT_I4 || child.lVal < 1) return nullptr;
        const auto& rows = m_pList->AccessibleRows();
        const size_t index = static_cast<size_t>(child.lVal) - 1;
        return index < rows.size() ? &rows[index] : nullptr;
    }
    template <typename MakeText>
    HRESULT Text(const VARIANT& child, BSTR* out, MakeText make) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!m_pList) return CO_E_OBJNOTCONNECTED;
        const CResultList::AccessibleRow* row = Row(child);
        if (!row && !IsSelf(child)) return E_INVALIDARG;
        // An exception from make or from copying the string goes to KV_CATCH_RETURN with
        // E_OUTOFMEMORY as the result.
        try {
            const std::wstring text = make(row);
            // An empty string means there is no text: S_FALSE with a null BSTR.
            if (text.empty()) return S_FALSE;
            *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            return *out ? S_OK : E_OUTOFMEMORY;
        }
        KV_CATCH_RETURN(E_OUTOFMEMORY)
    }

    // Atomic, so AddRef and Release called on different threads do not lose counts.
    std::atomic<long> m_refs{1};
    CResultList* m_pList;  // null once the list is gone
};

}  // namespace

// lParam is compared as a LONG because OBJID_CLIENT is negative and LPARAM is wider on 64-bit. The
// object is built once and reused for later requests. LresultFromObject takes its own reference
// for the client, so `held` keeps only the list's reference.
LRESULT AnswerResultListObject(CResultList& list, WPARAM wParam, LPARAM lParam, IAccessible*& held) {
    if (static_cast<LONG>(lParam) != OBJID_CLIENT) return 0;
    const auto lresultFromObject = LoadOleAcc().lresultFromObject;
    if (!lresultFromObject) return 0;
    if (!held) {
        try {
            // If allocation throws, 0 is returned and the system answers instead.
            held = new CResultListAccessible(list);
        }
        KV_CATCH_RETURN(0)
    }
    return lresultFromObject(__uuidof(IAccessible), wParam, held);
}

void DisconnectResultListObject(IAccessible*& held) {
    if (!held) return;
    // Only AnswerResultListObject fills `held`, always with a CResultListAccessible, so the
    // downcast holds. Disconnecting before Release stops any object a client still holds from
    // touching the list.
    static_cast<CResultListAccessible*>(held)->Disconnect();
    held->Release();
    held = nullptr;
}

void AnnounceResultListFocus(const CResultList& list, int childId) {
    // Events name rows only. CHILDID_SELF and a list without a window announce nothing.
    if (!list.m_hWnd || childId == CHILDID_SELF) return;
    ::NotifyWinEvent(EVENT_OBJECT_FOCUS, list.m_hWnd, OBJID_CLIENT, childId);
    ::NotifyWinEvent(EVENT_OBJECT_SELECTION, list.m_hWnd, OBJID_CLIENT, childId);
}

void AnnounceResultListState(const CResultList& list, int childId) {
    if (!list.m_hWnd || childId == CHILDID_SELF) return;
    ::NotifyWinEvent(EVENT_OBJECT_STATECHANGE, list.m_hWnd, OBJID_CLIENT, childId);
}

}  // namespace uikit
