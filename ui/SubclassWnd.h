#pragma once
// Hooks that watch another object's window by replacing its window procedure. Several hooks on
// one window form a chain through a process-wide map from window to its first hook: each hook
// passes messages on to the next, the last to the procedure that was in place before the first
// hook. Hooks may be removed in any order; when the window is destroyed every hook of it is
// removed before the original procedure sees WM_NCDESTROY. User-interface thread only.
#include <windows.h>

#include <unordered_map>

class CSubclassWnd {
public:
    CSubclassWnd() = default;
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;
    virtual ~CSubclassWnd();

    // Hooks `hwnd` (null unhooks). False when the window does not exist or this hook is already
    // on another window.
    bool HookWindow(HWND hwnd);
    void Unhook() { HookWindow(nullptr); }
    bool IsHooked() const { return m_hWnd != nullptr; }
    HWND GetHwnd() const { return m_hWnd; }

protected:
    // Sees every message of the hooked window first; the default passes it on.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Passes a message to the next hook or to the procedure in place before the hooks.
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend class CSubclassWndMap;
    HWND m_hWnd = nullptr;
    WNDPROC m_pfnOldWndProc = nullptr;  // the procedure before the first hook of the window
    CSubclassWnd* m_pNext = nullptr;
};

// The process-wide chain map (window -> first hook). Windows whose hooks are all gone but whose
// procedure could not be restored (another subclasser came later) keep an entry without hooks,
// so their messages still reach the original procedure.
class CSubclassWndMap {
public:
    static CSubclassWndMap& Instance();
    void Add(HWND hwnd, CSubclassWnd* hook);
    void Remove(CSubclassWnd* hook);
    void RemoveAll(HWND hwnd);
    CSubclassWnd* Lookup(HWND hwnd) const;
    // Number of hooks on a window (tests and diagnostics).
    int CountHooks(HWND hwnd) const;

    static LRESULT CALLBACK HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    struct Entry {
        CSubclassWnd* first = nullptr;
        WNDPROC original = nullptr;
    };
    std::unordered_map<HWND, Entry> m_map;
};
