/*
 * Implements the hook chain. HookWindow registers a hook in the CSubclassWndMap singleton, which
 * puts HookWndProc in place of the window's procedure when the window's first hook arrives.
 * HookWndProc looks up the window's entry and calls its first hook; Default passes each message to
 * the next hook and finally to the saved original procedure. Removal unlinks a hook and restores
 * the original only while the window still runs HookWndProc.
 */
#include "ui/SubclassWnd.h"

#include "win/Result.h"

// Destroying a hook unhooks it, so the chain keeps no pointer to it.
CSubclassWnd::~CSubclassWnd() { Unhook(); }

bool CSubclassWnd::HookWindow(HWND hwnd) {
    CSubclassWndMap& map = CSubclassWndMap::Instance();
    if (hwnd) {
        // A hook already on this window reports success without being added twice; a hook on
        // another window fails.
        if (m_hWnd) return m_hWnd == hwnd;
        if (!::IsWindow(hwnd)) return false;
        map.Add(hwnd, this);
        return true;
    }
    // Unhooking a hook that is on no window does nothing and still returns true.
    if (m_hWnd) map.Remove(this);
    return true;
}

LRESULT CSubclassWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return Default(message, wParam, lParam);
}

LRESULT CSubclassWnd::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = m_hWnd;
    if (m_pNext) return m_pNext->WindowProc(message, wParam, lParam);
    WNDPROC original = m_pfnOldWndProc;
    return original ? ::CallWindowProcW(original, hwnd, message, wParam, lParam)
                    : ::DefWindowProcW(hwnd, message, wParam, lParam);
}

CSubclassWndMap& CSubclassWndMap::Instance() {
    static CSubclassWndMap map;
    return map;
}

void CSubclassWndMap::Add(HWND hwnd, CSubclassWnd* hook) {
    Entry& entry = m_map[hwnd];
    // A leftover entry with no hooks keeps its saved original, so a new hook joins that entry
    // without replacing the procedure again.
    if (!entry.original) {
        // The first hook of the window takes over its procedure.
        entry.original = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CSubclassWndMap::HookWndProc)));
    }
    hook->m_hWnd = hwnd;
    hook->m_pfnOldWndProc = entry.original;
    hook->m_pNext = entry.first;  // the newest hook sees messages first
    entry.first = hook;
}

void CSubclassWndMap::Remove(CSubclassWnd* hook) {
    HWND hwnd = hook->m_hWnd;
    auto found = m_map.find(hwnd);
    if (found != m_map.end()) {
        Entry& entry = found->second;
        // The loop walks the links by address, so the first hook and inner hooks are unlinked the
        // same way.
        for (CSubclassWnd** link = &entry.first; *link; link = &(*link)->m_pNext) {
            if (*link == hook) {
                *link = hook->m_pNext;
                break;
            }
        }
        if (!entry.first) {
            // Restore the procedure only while it is still ours; a later subclasser keeps its
            // place and messages pass through the empty entry to the original procedure.
            const auto current = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
            // For a window that no longer exists, the entry is dropped without restoring anything.
            if (!::IsWindow(hwnd) || current == &CSubclassWndMap::HookWndProc) {
                if (::IsWindow(hwnd)) ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.original));
                m_map.erase(found);
            }
        }
    }
    hook->m_hWnd = nullptr;
    hook->m_pNext = nullptr;
    hook->m_pfnOldWndProc = nullptr;
}

void CSubclassWndMap::RemoveAll(HWND hwnd) {
    auto found = m_map.find(hwnd);
    if (found == m_map.end()) return;
    // Every hook is detached, so a later Unhook or destructor finds it unhooked and changes
    // nothing.
    for (CSubclassWnd* hook = found->second.first; hook;) {
        CSubclassWnd* next = hook->m_pNext;
        hook->m_hWnd = nullptr;
        hook->m_pNext = nullptr;
        hook->m_pfnOldWndProc = nullptr;
        hook = next;
    }
    const auto current = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    if (current == &CSubclassWndMap::HookWndProc)
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(found->second.original));
    m_map.erase(found);
}

CSubclassWnd* CSubclassWndMap::Lookup(HWND hwnd) const {
    auto found = m_map.find(hwnd);
    return found == m_map.end() ? nullptr : found->second.first;
}

int CSubclassWndMap::CountHooks(HWND hwnd) const {
    int count = 0;
    for (CSubclassWnd* hook = Lookup(hwnd); hook; hook = hook->m_pNext) ++count;
    return count;
}

LRESULT CALLBACK CSubclassWndMap::HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CSubclassWndMap& map = Instance();
    auto found = map.m_map.find(hwnd);
    // Messages for a window without an entry go to DefWindowProc.
    if (found == map.m_map.end()) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    // The original procedure is copied first because RemoveAll erases the entry.
    const WNDPROC original = found->second.original;
    if (message == WM_NCDESTROY) {
        // Every hook goes before the window's own procedure sees its last message.
        map.RemoveAll(hwnd);
        return ::CallWindowProcW(original, hwnd, message, wParam, lParam);
    }
    if (CSubclassWnd* first = found->second.first) {
        try {
            return first->WindowProc(message, wParam, lParam);
        } catch (...) {
            KV_LOG_CAUGHT();
            return 0;  // nothing may unwind through user32
        }
    }
    return ::CallWindowProcW(original, hwnd, message, wParam, lParam);
}
